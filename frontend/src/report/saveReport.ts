// Saving the HTML report: the save dialog proposes the report's file name, and
// the page is written only to the path the user chose there.
import { settingsApi } from "../api/client";
import { REPORT_PATTERN, buildReportHtml, reportFileName, type ReportInput } from "./riskReport";

export const savedReportText = (path: string) => `报告已保存至：${path}`;

// The chosen path, or "" when the dialog was cancelled (then nothing is written).
export async function saveReport(
  input: ReportInput,
  api: Pick<typeof settingsApi, "pickSaveFile" | "writeTextFile"> = settingsApi,
): Promise<string> {
  const path = await api.pickSaveFile(reportFileName(input.projectName, input.result.jobId), REPORT_PATTERN);
  if (!path || path.trim() === "") return "";
  await api.writeTextFile(path, buildReportHtml(input));
  return path;
}
