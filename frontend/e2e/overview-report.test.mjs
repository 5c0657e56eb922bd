// The risk overview and its HTML report in the real program. The compare
// service does not serve results yet, so the page's one result call is
// answered by the test with an overview in the service's shape; everything
// else (the project, the save dialog with its scripted answer, the file
// written) is the program's own.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { answerDialogs, launchBrowser, pageCall, startProgram, stopProgram } from "./program.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fixture = JSON.parse(readFileSync(join(here, "../src/stores/testdata/overview-result.json"), "utf8"));

let root;
let answers;
let program;
let browser;

before(async () => {
  root = mkdtempSync(join(tmpdir(), "varnel-e2e-overview-"));
  mkdirSync(join(root, "config"));
  answers = join(root, "answers.json");
  answerDialogs(answers, {});
  program = startProgram(join(root, "config"), { VARNEL_DIALOG_SCRIPT: answers });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  const code = await stopProgram(program);
  rmSync(root, { recursive: true, force: true });
  assert.equal(code, 0, "varnel ends cleanly on SIGTERM");
});

test("the overview's report is saved where the dialog says, its names escaped", async () => {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(err.message));
  await page.goto(await program.address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  const project = (await pageCall(page, "ProjectService", "CreateProject", ["城南<二>标段 & 附属"])).result;

  const result = structuredClone(fixture);
  result.projectId = project.id;
  const hostile = `<img src=x onerror="window.__hit=1">'.docx`;
  result.topPairs[3].docAName = hostile;
  result.documents[0].name = hostile;
  result.topPairs[3].riskTriggers = ["报价 & 工期雷同"];
  await page.route("**/__bridge/call/CompareService/GetLatestResult", (route) =>
    route.fulfill({ contentType: "application/json", body: JSON.stringify({ result }) }),
  );

  await page.goto(new URL(await program.address).origin + `/#/projects/${project.id}/analysis`);
  await page.waitForSelector('[data-page="overview"] [data-part="stats"]');
  const order = await page.$$eval("[data-pair]", (els) => els.map((el) => el.dataset.pair));
  assert.deepEqual(order, ["pair-high-a", "pair-high-b", "pair-medium", "pair-low"]);
  assert.equal((await page.textContent('[data-pair="pair-high-a"] .doc-a')).trim(), hostile);
  await page.click('[data-page="overview"] [data-filter="high"]');
  assert.equal(await page.$$eval("[data-pair]", (els) => els.length), 2);

  // A cancelled dialog writes nothing and says nothing.
  answerDialogs(answers, { save: [""] });
  await page.click('[data-page="overview"] button.export');
  await page.waitForFunction(() => !document.querySelector('[data-page="overview"] button.export').disabled);
  assert.equal(await page.$(".toast"), null);

  const target = join(root, "reports", "风险报告.html");
  answerDialogs(answers, { save: [target] });
  await page.click('[data-page="overview"] button.export');
  await page.waitForFunction(
    (t) => [...document.querySelectorAll(".toast")].some((el) => el.textContent.trim() === t),
    `报告已保存至：${target}`,
  );
  const html = readFileSync(target, "utf8");
  assert.ok(html.includes("<title>分析报告 · 城南&lt;二&gt;标段 &amp; 附属</title>"));
  assert.ok(html.includes("&lt;img src=x onerror=&quot;window.__hit=1&quot;&gt;&#39;.docx"));
  assert.ok(html.includes("报价 &amp; 工期雷同"));
  assert.ok(!html.includes("<img"));
  assert.ok(html.includes("报告由 Varnel 瓦讷 v3.7.6 自动生成 · 任务 7c1f3a9e"));

  // Shown in a browser, the saved page runs nothing from the bids.
  const report = await browser.newPage();
  await report.setContent(html);
  assert.equal(await report.evaluate(() => window.__hit), undefined);
  assert.equal(await report.$$eval("img, script", (els) => els.length), 0);
  await report.close();

  // A pair opens its evidence console.
  await page.click('[data-pair="pair-high-b"]');
  await page.waitForFunction(() => location.hash.endsWith("?pair=pair-high-b"));
  assert.equal((await page.textContent(".titlebar .breadcrumb .crumb:last-child")).trim(), "证据控制台");
  assert.deepEqual(problems, []);
  await page.close();
});
