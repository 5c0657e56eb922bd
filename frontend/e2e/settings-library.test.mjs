// The settings page and the reference library against the real program: a
// reference document imported through scripted dialog answers, shown and
// deleted; settings saved and read back; the data folder copied into an empty
// folder; an update check against a loopback HTTPS server the program must not trust.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { answerDialogs, endRun, launchBrowser, openProgramPage, pageCall, repoRoot, startProgram } from "./program.mjs";
import { startHttpsServer, testCertificates } from "./tls.mjs";

let root;
let configDir;
let answers;
let program;
let browser;
let page;
let server;
const problems = [];

const requests = [];

before(async () => {
  root = mkdtempSync(join(tmpdir(), "varnel-e2e-settings-"));
  configDir = join(root, "config");
  mkdirSync(configDir);
  answers = join(root, "answers.json");
  answerDialogs(answers, {});
  const extraEnv = { VARNEL_DIALOG_SCRIPT: answers };
  // The program is not given the server's authority, so it must not trust it.
  server = await startHttpsServer(testCertificates(root), (req, res) => {
    requests.push(req.url);
    res.writeHead(200, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ version: "9.9.9", downloadUrl: "https://127.0.0.1/x.zip", sha256: "00" }));
  });
  extraEnv.VARNEL_UPDATE_HOST = server.host;
  program = startProgram(configDir, extraEnv);
  browser = await launchBrowser();
  page = await openProgramPage(browser, program, problems);
});

after(async () => {
  server?.stop();
  assert.equal(await endRun(browser, program, root), 0, "varnel ends cleanly on SIGTERM");
});

async function toastWith(text) {
  await page.waitForFunction(
    (t) => [...document.querySelectorAll(".toast")].some((el) => el.textContent.trim() === t),
    text,
  );
}

test("a reference document is imported, shown and deleted", async () => {
  const file = join(repoRoot, "testdata/documents/bid_road_original.docx");
  await page.click('nav[aria-label="主导航"] >> text=参考库');
  await page.waitForSelector('[data-page="reference-library"] [data-state="empty"]');

  answerDialogs(answers, { files: [[file]] });
  await page.click('[data-page="reference-library"] button.import');
  await page.click('[data-dialog="reference-import"] button.pick');
  // The call parses before it returns; the dialog lists what it indexed.
  await page.waitForSelector('[data-dialog="reference-import"] .imported >> text=bid_road_original.docx');
  assert.equal(await page.textContent('[data-dialog="reference-import"] .imported .tag'), "已索引");
  await page.click('[data-dialog="reference-import"] >> text=关闭');

  const row = '[data-page="reference-library"] tr[data-doc]';
  await page.waitForSelector(row);
  assert.equal((await page.textContent(`${row} .file-name`)).trim(), "bid_road_original.docx");
  assert.equal((await page.textContent(`${row} .status`)).trim(), "已索引");
  const listed = await pageCall(page, "ReferenceService", "ListReferenceDocuments");
  assert.equal(listed.result.length, 1);
  assert.ok(listed.result[0].paragraphCount > 0);

  // The category filters: the import is a standard template.
  await page.click('[data-page="reference-library"] .filters >> text=法规条文');
  await page.waitForSelector('[data-page="reference-library"] [data-state="empty"]');
  await page.click('[data-page="reference-library"] .filters >> text=标准模板');
  await page.waitForSelector(row);

  await page.click(`${row} button.show`);
  await page.waitForSelector('[data-panel="reference-structure"] .section');
  const paragraphs = await page.$$eval('[data-panel="reference-structure"] .paras li', (els) => els.length);
  assert.ok(paragraphs > 0, "the structure lists paragraphs");
  // Each count says what it counts: the list's is of the indexed paragraphs, the
  // panel's of all of them, and the panel names both.
  assert.equal((await page.textContent('[data-page="reference-library"] thead th:nth-child(6)')).trim(), "入库段落");
  const indexed = Number((await page.textContent(`${row} .paragraph-count`)).trim());
  assert.equal(indexed, listed.result[0].paragraphCount);
  assert.equal(
    (await page.textContent('[data-panel="reference-structure"] .structure-count')).trim().replace(/^\d+ 个章节 · /, ""),
    `${paragraphs} 个段落（入库 ${indexed} 段）`,
  );

  await page.click(`${row} button.delete`);
  const question = await page.textContent(".dialog-message");
  assert.equal(question, "确定删除「bid_road_original.docx」？关联段落将一并移除。");
  await page.click('.dialog button.danger');
  await page.waitForSelector('[data-page="reference-library"] [data-state="empty"]');
  assert.equal(await page.$('[data-panel="reference-structure"]'), null);
  assert.deepEqual((await pageCall(page, "ReferenceService", "ListReferenceDocuments")).result, []);
  const copies = join(configDir, "varnel/data/reference");
  assert.deepEqual(existsSync(copies) ? readdirSync(copies) : [], []);
});

test("settings are saved and read back", async () => {
  await page.click('nav[aria-label="主导航"] >> text=设置');
  await page.waitForSelector('[data-page="settings"] .data-dir');
  assert.equal((await page.textContent('[data-page="settings"] .data-dir')).trim(), join(configDir, "varnel/data"));
  assert.equal((await page.textContent('[data-page="settings"] .app-version')).trim(), "v3.7.6");

  await page.click('[data-page="settings"] [data-preset="strict"]');
  assert.equal((await page.textContent('[data-page="settings"] .preset-label')).trim(), "严格");
  await page.fill('[data-page="settings"] input[name="min-overlap"]', "10");
  await page.press('[data-page="settings"] input[name="min-overlap"]', "Tab");
  assert.equal((await page.textContent('[data-page="settings"] .preset-label')).trim(), "已调整");
  await page.fill('textarea[name="focus-keywords"]', "投标保证金\n甲\n项目经理");
  assert.equal(
    (await page.textContent('[data-page="settings"] [data-hint="exclusion-keywords"]')).trim(),
    "仅保存备查，不参与分析：比对不按这些词排除段落",
  );
  await page.fill('textarea[name="exclusion-keywords"]', "招标文件，盖章");
  await page.fill('textarea[name="exclusion-texts"]', "投标人须知前附表\n\n本项目不接受联合体投标");
  await page.click('[data-page="settings"] button.save');
  await toastWith("已忽略过短词（至少 2 字）：甲");
  await toastWith("设置已保存");

  const saved = (await pageCall(page, "SettingsService", "GetAppSettings")).result;
  assert.deepEqual(saved.defaultFocusKeywords, ["投标保证金", "项目经理"]);
  assert.deepEqual(saved.defaultExclusionKeywords, ["招标文件", "盖章"]);
  assert.deepEqual(saved.defaultExclusionTexts, ["投标人须知前附表", "本项目不接受联合体投标"]);
  const local = await page.evaluate(() => JSON.parse(localStorage.getItem("tendra.globalSettings")));
  assert.equal(local.analysisMode, "strict");
  assert.equal(local.defaultThresholds.minOverlapRunes, 10);
  assert.equal(local.defaultThresholds.minMergedSpanRunes, 10);

  // A fresh page reads the same values back.
  await page.reload();
  await page.waitForSelector('.shell[data-bridge="ready"]');
  await page.waitForFunction(() => document.querySelector('textarea[name="focus-keywords"]')?.value !== "");
  assert.equal(await page.inputValue('textarea[name="focus-keywords"]'), "投标保证金\n项目经理");
  assert.equal(await page.inputValue('input[name="min-overlap"]'), "10");
});

test("the data folder is copied into an empty folder and asks for a restart", async () => {
  const target = join(root, "new-data");
  mkdirSync(target);
  await page.click('nav[aria-label="主导航"] >> text=设置');
  await page.click('[data-page="settings"] button.migrate');

  // A folder with entries is refused with the preview's reason.
  answerDialogs(answers, { folder: [configDir] });
  await page.click('[data-dialog="migration"] >> text=浏览…');
  await page.waitForSelector('[data-dialog="migration"] .blocked');
  assert.equal((await page.textContent('[data-dialog="migration"] .blocked')).trim(), "目标目录非空，请选择空文件夹");
  assert.equal(await page.isDisabled('[data-dialog="migration"] button.start'), true);

  answerDialogs(answers, { folder: [target] });
  await page.click('[data-dialog="migration"] >> text=浏览…');
  await page.waitForSelector('[data-dialog="migration"] [data-can-migrate="true"]');
  await page.click('[data-dialog="migration"] button.start');
  await page.waitForSelector('[data-dialog="migration"] .migration-message');
  assert.equal(
    (await page.textContent('[data-dialog="migration"] .migration-message')).trim(),
    "数据已迁移到新目录，请重启应用后生效",
  );
  assert.ok(existsSync(join(target, "tendra.db")), "the database was copied");
  await page.click('[data-dialog="migration"] >> text=完成');
  await page.waitForSelector('[data-page="settings"] [data-state="restart"]');
  // This process keeps its folder; the settings file names the new one.
  assert.equal((await page.textContent('[data-page="settings"] .data-dir')).trim(), join(configDir, "varnel/data"));
  const file = JSON.parse(readFileSync(join(configDir, "varnel/settings.json"), "utf8"));
  assert.equal(file.dataDir, target);

  // A later save keeps the new folder.
  await page.click('[data-page="settings"] button.save');
  await toastWith("设置已保存");
  assert.equal((await pageCall(page, "SettingsService", "GetAppSettings")).result.configuredDataDir, target);
});

test("an update check shows its result; a server without a trusted certificate is not believed", async () => {
  await page.click('nav[aria-label="主导航"] >> text=设置');
  await page.click('[data-page="settings"] button.check-update');
  await page.waitForSelector('[data-page="settings"] .update-check-message');
  assert.equal(
    (await page.textContent('[data-page="settings"] .update-check-message')).trim(),
    "无法连接更新服务器，请稍后重试",
  );
  assert.equal(await page.$('[data-dialog="update-prompt"]'), null);
  // The program reached the test's server, refused its certificate and read nothing.
  assert.ok(server.refused > 0, "the check reached the loopback server");
  assert.deepEqual(requests, []);
  const local = await page.evaluate(() => JSON.parse(localStorage.getItem("tendra.globalSettings")));
  assert.equal(local.lastUpdateCheck.hasUpdate, false);
  assert.deepEqual(problems, []);
});
