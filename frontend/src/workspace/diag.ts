// The page's diagnostics logger. The mode is a build setting; this build logs nothing.
import { compareApi } from "../api/client";
import { createDiagLogger, type DiagMode } from "./logger";

export const DIAG_MODE: DiagMode = "off";
const BUILD = "web";

export const diag = createDiagLogger({
  mode: DIAG_MODE,
  build: BUILD,
  sink: (text) => compareApi.appendDiagLog(text),
});
