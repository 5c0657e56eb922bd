// The project workbench against the real program: two generated DOCX bids
// picked in a scripted file dialog (opened by a drop and by the button), imported, parsed, the project's settings
// saved, and an analysis started.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { bidParagraphs, writeDocx } from "./docx.mjs";
import { launchBrowser, pageCall, startProgram, stopProgram } from "./program.mjs";

let work;
let answers;
let template;
let program;
let browser;
const bids = [];

before(async () => {
  work = mkdtempSync(join(tmpdir(), "varnel-workbench-"));
  for (const [bidder, own] of [
    ["甲公司", "甲公司承诺工期一百八十日历天，并配备摊铺机两台、压路机四台投入本工程使用。"],
    ["乙公司", "乙公司承诺工期一百六十日历天，项目部设在标段中部，材料堆场与拌和站分开布置。"],
  ]) {
    const path = join(work, `${bidder}投标文件.docx`);
    writeDocx(path, bidParagraphs(bidder, own));
    bids.push(path);
  }
  template = join(work, "招标文件范本.docx");
  writeDocx(template, [
    { text: "第一章 投标人须知", heading: true },
    { text: "投标人应当按照招标文件的要求编制投标文件，并对招标文件提出的实质性要求和条件作出响应。" },
    { text: "第二章 评标办法", heading: true },
    { text: "评标委员会按照招标文件规定的评标标准和方法，对投标文件进行评审和比较。" },
  ]);
  answers = join(work, "answers.json");
  writeFileSync(answers, JSON.stringify({ files: [[bids[0]], [bids[1]], [template]] }));
  program = startProgram(join(work, "config"), { VARNEL_DIALOG_SCRIPT: answers });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  assert.equal(await stopProgram(program), 0, "varnel ends cleanly on SIGTERM");
  rmSync(work, { recursive: true, force: true });
});

const saveState = (page) => page.textContent('[data-role="save-state"]');

test("bids are imported through the dialog, parsed, the settings saved and an analysis started", async () => {
  const address = await program.address;
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(err.message));
  page.on("console", (msg) => msg.type() === "error" && problems.push(msg.text()));

  await page.goto(address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  await page.click('nav[aria-label="主导航"] >> text=项目');
  await page.click('[data-page="projects"] >> text=新建项目');
  await page.fill('input[name="project-name"]', "城东道路改造");
  await page.click(".dialog >> text=创建");
  await page.waitForSelector('[data-page="workbench"] [data-state="no-documents"]');
  const projectId = new URL(page.url()).hash.split("/")[2];
  assert.match(projectId, /^[0-9a-f-]{36}$/);
  assert.equal(await saveState(page), "配置已同步");
  assert.equal(await page.textContent('[data-role="preset-label"]'), "标准");

  // A drop in the browser opens the file dialog; the import button does too.
  // The dialog answers with one bid each time; both parse in the background.
  // Dropped text is no import: the dialog stays shut (its answers are counted below).
  const text = await page.evaluateHandle(() => {
    const data = new DataTransfer();
    data.setData("text/plain", "一段文字");
    return data;
  });
  await page.dispatchEvent('[data-role="drop-zone"]', "drop", { dataTransfer: text });
  const dropped = await page.evaluateHandle(() => {
    const data = new DataTransfer();
    data.items.add(new File(["PK"], "甲公司投标文件.docx"));
    return data;
  });
  await page.dispatchEvent('[data-role="drop-zone"]', "drop", { dataTransfer: dropped });
  await page.waitForSelector('[data-role="documents"] tbody tr');
  await page.click('[data-role="import"]');
  await page.waitForFunction(() => document.querySelectorAll('[data-role="documents"] tbody tr[data-status="parsed"]').length === 2, null, {
    timeout: 60_000,
  });
  assert.deepEqual(JSON.parse(readFileSync(answers, "utf8")).files, [[template]], "the dialog was asked twice");
  const rows = await page.$$eval('[data-role="documents"] tbody tr', (trs) =>
    trs.map((tr) => [tr.querySelector(".file-name span").textContent, tr.querySelector(".status-label").textContent, tr.querySelector("input").checked]),
  );
  assert.deepEqual(rows.map((r) => r.slice(1)), [
    ["已解析", true],
    ["已解析", true],
  ]);
  assert.deepEqual(rows.map((r) => r[0]).sort(), ["乙公司投标文件.docx", "甲公司投标文件.docx"]);

  // Sensitivity, keywords and a pasted exclusion paragraph wait for the save.
  await page.click('[data-preset="strict"]');
  assert.equal(await page.textContent('[data-role="preset-label"]'), "严格");
  assert.equal(await saveState(page), "等待保存…");
  // Exclusion keywords are kept with the project but take no part in an
  // analysis, and the field says so (as the settings page's does).
  const exclusionHint = await page.textContent('.keyword-field:has(input[name="exclusion-keywords"]) .field-hint');
  assert.equal(exclusionHint.trim(), "仅保存备查，不参与分析：比对不按这些词排除段落");
  assert.ok(!(await page.textContent('[data-page="workbench"]')).includes("不计雷同"));
  await page.fill('input[name="focus-keywords"]', "工期 a 摊铺机");
  await page.press('input[name="focus-keywords"]', "Enter");
  assert.equal(await page.textContent(".keyword-field .field-problem"), "已忽略过短词（至少 2 字）：a");
  await page.fill('textarea[name="exclusion-paste"]', "投标人须知前附表所列条款。\n\n招标文件通用条款第一条。");
  await page.click("text=添加段落");

  // A whole chapter of one bid picked from its structure.
  await page.click('[data-role="documents"] tbody tr:first-child >> text=结构');
  await page.waitForSelector('[data-role="structure"] .paragraphs li label');
  await page.click('[data-role="structure"] .outline-row:has-text("第二章") >> text=排除整章');
  await page.click('[data-role="structure"] >> text=关闭');
  const picked = await page.locator('[data-role="exclusions"] li[data-kind="ref"]').count();
  assert.ok(picked >= 2, `the chapter's paragraphs are listed (${picked})`);

  // A library document, whole and by one chapter, as exclusion templates.
  const [libraryPath] = (await pageCall(page, "ReferenceService", "OpenImportDialog", [])).result;
  assert.equal(libraryPath, template);
  const [libraryDoc] = (await pageCall(page, "ReferenceService", "ImportReferenceDocuments", [[template]])).result;
  await page.click("text=从参考库选取");
  await page.click('[data-role="library-picker"] li:has-text("招标文件范本.docx") >> text=整份作为模板');
  await page.click("text=从参考库选取");
  await page.click('[data-role="library-picker"] li:has-text("招标文件范本.docx") >> text=按章节或段落选取');
  await page.click('[data-role="structure"] .outline-row:has-text("第二章 评标办法") >> text=整章作为模板');
  await page.click('[data-role="structure"] >> text=关闭');

  await page.click('[data-role="save"]');
  await page.waitForFunction(() => {
    const t = document.querySelector('[data-role="save-state"]')?.textContent;
    return t === "已自动保存" || t === "配置已同步";
  });
  const stored = (await pageCall(page, "ProjectService", "GetProject", [projectId])).result.settings;
  assert.equal(stored.minOverlapRunes, 12);
  assert.equal(stored.minMergedSpanRunes, 10);
  assert.deepEqual(stored.focusKeywords, ["工期", "摊铺机"]);
  assert.deepEqual(stored.exclusionTexts, ["投标人须知前附表所列条款。", "招标文件通用条款第一条。"]);
  const fromBid = stored.exclusionRefs.filter((r) => r.source === "project");
  assert.equal(fromBid.length, picked);
  assert.ok(fromBid.every((r) => r.sectionId));
  assert.ok(fromBid.some((r) => r.text.startsWith("建立以项目经理为第一责任人的质量管理体系")));
  const templates = stored.exclusionRefs.filter((r) => r.source === "reference");
  assert.deepEqual(
    templates.map((r) => [r.docId, r.templateMode, r.paraIndex, Boolean(r.sectionId)]),
    [
      [libraryDoc.id, "whole", -1, false],
      [libraryDoc.id, "sections", -1, true],
    ],
  );
  assert.ok(fromBid.every((r) => r.textHash), "the back end fills each passage's text hash");
  // The settings read back unchanged: nothing waits for a save after a reload.
  await page.reload();
  await page.waitForSelector('[data-page="workbench"] [data-role="documents"]');
  assert.equal(await saveState(page), "配置已同步");
  assert.equal(await page.textContent('[data-role="preset-label"]'), "严格");

  // Start: the progress page opens and follows the real analysis to its end,
  // which opens the overview.
  const visited = [];
  page.on("framenavigated", (frame) => frame === page.mainFrame() && visited.push(new URL(frame.url()).hash));
  await page.click('[data-role="start"]');
  await page.waitForSelector('.toast.success:has-text("分析已启动：2 份文档 → 1 对组合"), .toast.success:has-text("已加入排队")');
  await page.waitForFunction(() => location.hash.endsWith("/analysis"), null, { timeout: 120_000 });
  assert.ok(visited.includes(`#/projects/${projectId}/progress`), visited.join(" "));
  // The page kept the job's start time under its id.
  const jobId = await page.evaluate(() =>
    Object.keys(sessionStorage).find((k) => k.startsWith("varnel.jobStartedAtMs."))?.slice("varnel.jobStartedAtMs.".length),
  );
  const status = await pageCall(page, "CompareService", "GetJobStatus", [jobId ?? ""]);
  assert.equal(status.result?.status, "completed", JSON.stringify(status));
  assert.deepEqual(problems, []);
  await page.close();
});

// The compare service's answers come from the test here, so the page can be
// followed through the queue, the stages and the end of a job whatever the
// back end would decide; progress events come from the real event stream.
test("the progress page follows a job from the queue to its end", async () => {
  const address = await program.address;
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(err.message));
  await page.goto(address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const projectId = (await pageCall(page, "ProjectService", "CreateProject", ["进度页项目"])).result.id;

  const jobId = "job-progress-e2e";
  let job = { jobId, status: "queued", stage: "queued", percent: 0, message: "排队等待分析（第 2 位）", queuePosition: 2, startedAt: Date.now() - 65_000 };
  const asked = [];
  await page.route("**/__bridge/call/CompareService/*", async (route) => {
    const method = new URL(route.request().url()).pathname.split("/").pop();
    asked.push(method);
    const answers = {
      ListCompareJobs: [{ jobId, status: job.status, createdAt: job.startedAt, pairCount: 0 }],
      GetJobStatus: job,
      GetLatestResult: { projectId, jobId },
    };
    if (!(method in answers)) return route.continue();
    await route.fulfill({ contentType: "application/json", body: JSON.stringify({ result: answers[method] }) });
  });
  const publish = (stage, percent, message) => pageCall(page, "Test", "PublishCompareProgress", [jobId, stage, percent, message]);
  const groupStates = () => page.$$eval('[data-role="stage-groups"] li', (lis) => lis.map((li) => li.dataset.state));

  await page.goto(`${new URL(address).origin}/#/projects/${projectId}/progress`);
  assert.equal(await (await page.waitForSelector('[data-role="queue-title"]')).textContent(), "排队中（第 2 位）");
  await page.waitForSelector("text=其他项目正在分析。可取消排队，或等待自动开始。");
  assert.match(await page.textContent('[data-role="elapsed"]'), /^已用时 1 分 0\d 秒$/);
  await page.click('[data-role="cancel"]');
  assert.equal(await page.textContent(".dialog-message"), "确定取消排队吗？取消后不会开始分析。");
  await page.click('.dialog button:text-is("取消")');

  // Promoted, then into the matching stages.
  job = { ...job, status: "pending", stage: "normalize", message: "排队已轮到，正在启动…", queuePosition: undefined };
  await publish("normalize", 0, "排队已轮到，正在启动…");
  await page.waitForSelector('[data-role="stage-message"]:has-text("排队已轮到，正在启动…")');
  assert.deepEqual(await groupStates(), ["current", "waiting", "waiting", "waiting"]);
  job = { ...job, status: "running", stage: "ngram_match", percent: 60, message: "片段精算 3/5" };
  await publish("ngram_match", 60, "片段精算 3/5");
  await page.waitForSelector('[data-role="stage-message"]:has-text("片段精算 3/5")');
  assert.deepEqual(await groupStates(), ["done", "done", "current", "waiting"]);
  await page.click('[data-role="cancel"]');
  assert.equal(await page.textContent(".dialog-message"), "确定要停止当前检测吗？已完成的段落会保留。");
  await page.click('.dialog button:text-is("取消")');

  // The end: the next status poll finds the job completed and the overview opens.
  job = { ...job, status: "completed", stage: "completed", percent: 100, message: "分析完成" };
  await page.waitForFunction((id) => location.hash === `#/projects/${id}/analysis`, projectId);
  assert.ok(asked.includes("GetLatestResult"));
  assert.ok(!asked.includes("CancelJob"), "a dismissed question cancels nothing");
  assert.deepEqual(problems, []);
  await page.close();
});
