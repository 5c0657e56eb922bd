import { afterEach, describe, expect, test, vi } from "vitest";
import { documentApi, isMissingMethod, jobApi } from "./client";
import { CodedError, INVALID_PROJECT_LINK } from "./errors";

describe("workbench and job calls", () => {
  afterEach(() => vi.unstubAllGlobals());

  test.each([
    ["listDocuments", () => documentApi.listDocuments("undefined")],
    ["importDocuments", () => documentApi.importDocuments(" ", ["/a.docx"])],
    ["removeDocument", () => documentApi.removeDocument("NEW", "d1")],
    ["startCompare", () => jobApi.startCompare({ projectId: "null", config: {} as never })],
    ["listCompareJobs", () => jobApi.listCompareJobs("")],
  ])("%s refuses a placeholder project id before anything is sent", async (_name, call) => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    await expect(call()).rejects.toMatchObject({ code: "ERR_INVALID_ARG", message: INVALID_PROJECT_LINK });
    expect(fetch).not.toHaveBeenCalled();
  });

  test.each([
    ["[ERR_INVALID_ARG] unknown method DocumentService.CancelParse", true],
    ["[ERR_INVALID_ARG] 文档 ID 不能为空", false],
    ["[ERR_INTERNAL] service not ready: DocumentService (Failed to fetch)", false],
  ])("%s is a missing method: %s", (text, missing) => {
    expect(isMissingMethod(new Error(text))).toBe(missing);
    expect(isMissingMethod(new CodedError("", text))).toBe(missing);
  });
});
