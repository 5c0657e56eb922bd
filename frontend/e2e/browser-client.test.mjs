// The page as the whole client, as a user runs it without a display: no window
// and no scripted dialog answers. Bids go up through the file input and by a
// drop, a scanned bid among them (read by OCR), the analysis runs, and both
// workbooks and the HTML report come down as downloads under the names the save
// dialog would propose, while the program keeps them in "reports" in its data
// folder, whose path the page shows.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";
import { pageCall, programSuite, repoRoot, watchedPage } from "./program.mjs";

const suite = programSuite("varnel-e2e-browser-", { VARNEL_OCR_ENGINE: "auto" }, { before, after });
const documents = join(repoRoot, "testdata/documents");

async function call(page, service, method, args = []) {
  const r = await pageCall(page, service, method, args);
  assert.equal(r.error ?? undefined, undefined, `${method}: ${r.error}`);
  return r.result;
}

// Polls read() until its value passes ok (for limitMs at most) and gives that value.
async function until(read, ok, limitMs) {
  for (const end = Date.now() + limitMs; ; ) {
    const v = await read();
    if (ok(v)) return v;
    assert.ok(Date.now() < end, `still ${JSON.stringify(v)}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

// The download a click starts: its suggested name and its bytes.
async function downloadOf(page, click) {
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 120_000 }), click()]);
  const path = await download.path();
  return { name: download.suggestedFilename(), bytes: readFileSync(path) };
}

test("a browser imports by file input and drop, analyses, and downloads every export", async () => {
  const { page, problems } = await watchedPage(suite.browser);
  await page.goto(await suite.program.address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const info = await call(page, "App", "GetRuntimeInfo");
  assert.equal(info.browser, true);
  const reports = info.reportsDir;

  const project = await call(page, "ProjectService", "CreateProject", ["城区主干道路改造"]);
  await page.goto(new URL(page.url()).origin + `/#/projects/${project.id}`);
  await page.waitForSelector('[data-page="workbench"] [data-state="no-documents"]');

  // The file input: the text bid and its scanned twin.
  await page.setInputFiles('[data-role="import-file"]', [
    join(documents, "bid_road_original.docx"),
    join(documents, "bid_road_original_scan.pdf"),
  ]);
  await page.waitForFunction(() => document.querySelectorAll('[data-role="documents"] tbody tr').length === 2, null, {
    timeout: 60_000,
  });
  // A drop: the edited bid, and a file of a kind the import does not take.
  const edited = readFileSync(join(documents, "bid_road_edited.docx")).toString("base64");
  const dropped = await page.evaluateHandle((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], "乙公司投标文件.docx"));
    data.items.add(new File(["notes"], "说明.txt"));
    return data;
  }, edited);
  await page.dispatchEvent('[data-role="drop-zone"]', "drop", { dataTransfer: dropped });
  const parsed = await until(
    async () => (await call(page, "DocumentService", "ListDocuments", [project.id])) ?? [],
    (docs) => docs.length === 3 && docs.every((d) => d.status === "parsed" || d.status === "failed"),
    240_000,
  );
  assert.deepEqual(
    parsed.map((d) => [d.fileName, d.status, d.errorMsg ?? ""]).sort(),
    [
      ["bid_road_original.docx", "parsed", ""],
      ["bid_road_original_scan.pdf", "parsed", ""],
      ["乙公司投标文件.docx", "parsed", ""],
    ],
  );
  // Without a dialog no path of the page's own is importable.
  const own = await pageCall(page, "DocumentService", "ImportDocuments", [project.id, [join(documents, "bid_hospital_other.docx")]]);
  assert.equal(own.error, "[ERR_INVALID_ARG] 只能导入文件对话框选择的文件");

  const config = await call(page, "CompareService", "GetDefaultConfig");
  const jobId = await call(page, "CompareService", "StartCompare", [{ projectId: project.id, config }]);
  const status = await until(
    () => call(page, "CompareService", "GetJobStatus", [jobId]),
    (s) => ["completed", "failed", "cancelled"].includes(s?.status),
    240_000,
  );
  assert.equal(status.status, "completed", JSON.stringify(status));

  // The scan compares with its text twin: their pair leads, with copied passages.
  const result = await call(page, "CompareService", "GetLatestResult", [project.id]);
  const names = (p) => [p.docAName, p.docBName].sort().join(" | ");
  const twin = result.topPairs.find((p) => names(p) === "bid_road_original.docx | bid_road_original_scan.pdf");
  assert.ok(twin, JSON.stringify(result.topPairs.map(names)));
  assert.ok(twin.segmentCount > 5, JSON.stringify(twin));

  // The overview: both of its exports download and stay in the reports folder.
  await page.goto(new URL(page.url()).origin + `/#/projects/${project.id}/analysis`);
  await page.waitForSelector('[data-page="overview"] [data-pair]');
  assert.equal((await page.textContent('[data-role="reports-dir"]')).trim(), `导出的文件会下载，并保存在：${reports}`);
  const workbook = await downloadOf(page, () => page.click('[data-role="export-xlsx"]'));
  assert.equal(workbook.bytes.subarray(0, 2).toString("latin1"), "PK", "the project workbook is a package");
  assert.match(workbook.name, /\.xlsx$/);
  assert.ok(readFileSync(join(reports, workbook.name)).equals(workbook.bytes));
  const report = await downloadOf(page, () => page.click('[data-page="overview"] button.export'));
  assert.match(report.name, /\.html$/);
  assert.ok(report.bytes.toString("utf8").includes("<title>分析报告 · 城区主干道路改造</title>"));
  assert.ok(readFileSync(join(reports, report.name)).equals(report.bytes));

  // The pair's evidence workbook from its console.
  await page.click(`[data-pair="${twin.pairId ?? twin.id}"]`);
  const ws = '[data-page="pair-workspace"]';
  await page.waitForSelector(`${ws} .workspace-head`, { timeout: 60_000 });
  const evidence = await downloadOf(page, () => page.click(`${ws} .ws-actions button.primary`));
  assert.equal(evidence.bytes.subarray(0, 2).toString("latin1"), "PK", "the pair workbook is a package");
  assert.ok(existsSync(join(reports, evidence.name)), basename(evidence.name));

  assert.deepEqual(problems, []);
  await page.close();
});
