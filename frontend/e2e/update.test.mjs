// The update prompt and dialog against the real program and a loopback HTTPS
// server it trusts through its authorities file: the check shows the prompt,
// one download that the server holds open is cancelled, and one whose bytes do
// not match the offered hash ends in the failure text.
//
// Nothing real is ever started: the offered hash belongs to bytes the server
// never sends, so no download verifies and nothing reaches the launch; and the
// desktop's openers (xdg-open, dbus-send) are stand-ins in the test's folder,
// first on the program's PATH, that only write down what they were asked to open.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { endRun, launchBrowser, openProgramPage, startProgram } from "./program.mjs";
import { startHttpsServer, testCertificates } from "./tls.mjs";

const PACKAGE_PATH = "/download/varnel-9.9.9.zip";
const PACKAGE_SIZE = 1024 * 1024;
// What the server sends: never the bytes whose hash it offers.
const served = Buffer.alloc(PACKAGE_SIZE, "served ");
const offeredHash = createHash("sha256").update(Buffer.alloc(PACKAGE_SIZE, "offered ")).digest("hex");

let root;
let downloads;
let openedLog;
let program;
let browser;
let page;
let server;
const problems = [];
const requests = [];

// How the next package request is answered: "hold" sends the length and the
// first eighth, then keeps the response open until the client goes away;
// "whole" sends every byte at once.
let packageMode = "hold";
let heldClosedResolve;
const heldClosed = new Promise((r) => (heldClosedResolve = r));

function servePackage(res) {
  res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": String(PACKAGE_SIZE) });
  if (packageMode === "whole") {
    res.end(served);
    return;
  }
  res.on("close", () => heldClosedResolve());
  res.write(served.subarray(0, PACKAGE_SIZE / 8));
}

// A stand-in opener that appends "<name> <arguments>" to the log and exits.
function standIn(bin, name) {
  const file = join(bin, name);
  writeFileSync(file, `#!/bin/sh\nprintf '%s %s\\n' '${name}' "$*" >> '${openedLog}'\n`);
  chmodSync(file, 0o755);
}

function openedLines() {
  return existsSync(openedLog) ? readFileSync(openedLog, "utf8").split("\n").filter(Boolean) : [];
}

// The stand-ins run detached from the program, so their lines arrive a little
// after the event that follows the call.
async function waitForOpened(count) {
  const deadline = Date.now() + 10_000;
  while (openedLines().length < count) {
    if (Date.now() > deadline) assert.fail(`waited for ${count} opened targets, saw ${JSON.stringify(openedLines())}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  return openedLines();
}

// The update's files in the program's temporary folder.
function downloadedFiles() {
  return readdirSync(downloads, { recursive: true, withFileTypes: true })
    .filter((e) => !e.isDirectory() && e.name.startsWith("varnel-update-"))
    .map((e) => e.name);
}

const dialog = '[data-dialog="update"]';

async function waitForPhase(phase) {
  await page.waitForSelector(`${dialog} [data-phase="${phase}"]`);
  return {
    label: (await page.textContent(`${dialog} .phase-label`)).trim(),
    message: (await page.textContent(`${dialog} .update-message`)).trim(),
    percent: (await page.textContent(`${dialog} .percent`)).trim(),
  };
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "varnel-e2e-update-"));
  const configDir = join(root, "config");
  const bin = join(root, "bin");
  downloads = join(root, "tmp");
  openedLog = join(root, "opened.log");
  for (const dir of [configDir, bin, downloads]) mkdirSync(dir);
  standIn(bin, "xdg-open");
  standIn(bin, "dbus-send");

  const tls = testCertificates(root);
  server = await startHttpsServer(tls, (req, res) => {
    requests.push(req.url);
    if (req.url === "/api/version.json") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({
        version: "9.9.9",
        downloadUrl: `https://${server.host}${PACKAGE_PATH}`,
        sha256: offeredHash,
        releaseNotes: "修复若干问题",
        fileSizeBytes: PACKAGE_SIZE,
      }));
    } else if (req.url === PACKAGE_PATH) {
      servePackage(res);
    } else {
      res.writeHead(404).end();
    }
  });

  program = startProgram(configDir, {
    VARNEL_UPDATE_HOST: server.host,
    VARNEL_UPDATE_CA_FILE: tls.caFile,
    TMPDIR: downloads,
    PATH: `${bin}:${process.env.PATH}`,
  });
  browser = await launchBrowser();
  page = await openProgramPage(browser, program, problems);
});

after(async () => {
  server?.stop();
  assert.equal(await endRun(browser, program, root), 0, "varnel ends cleanly on SIGTERM");
});

test("a check against the trusted server shows the prompt and the dialog offers the update", async () => {
  await page.click('nav[aria-label="主导航"] >> text=设置');
  await page.click('[data-page="settings"] button.check-update');
  const prompt = '[data-dialog="update-prompt"]';
  await page.waitForSelector(prompt);
  assert.equal((await page.textContent(`${prompt} h3`)).trim(), "发现新版本");
  assert.equal((await page.textContent(`${prompt} .version`)).trim(), "v9.9.9");
  assert.equal((await page.textContent(`${prompt} .notes`)).trim(), "修复若干问题");
  assert.equal((await page.textContent('[data-page="settings"] .update-check-message')).trim(), "发现新版本 9.9.9");
  assert.equal(server.refused, 0, "the program trusts the server through the authorities file");
  assert.deepEqual(requests, ["/api/version.json"]);

  await page.click(`${prompt} >> text=查看更新`);
  await page.waitForSelector(dialog);
  assert.equal(await page.$(prompt), null);
  assert.equal(await page.getAttribute(`${dialog} .dialog`, "data-phase"), "");
  assert.equal((await page.textContent(`${dialog} button.primary`)).trim(), "开始更新");
});

test("a download the server holds open shows its progress and is cancelled", async () => {
  packageMode = "hold";
  await page.click(`${dialog} button.primary`);
  // The first read reports: some bytes of the whole, against the served length.
  await page.waitForFunction((d) => {
    const el = document.querySelector(`${d} [data-phase="downloading"] .percent`);
    return el !== null && Number.parseFloat(el.textContent) > 0;
  }, dialog);
  const downloading = await waitForPhase("downloading");
  assert.equal(downloading.label, "下载中");
  assert.equal(downloading.message, "正在下载安装包…");
  assert.ok(Number.parseFloat(downloading.percent) <= 12.5, `at most the sent eighth: ${downloading.percent}`);
  assert.match(await page.textContent(`${dialog} .figures`), / \/ 1\.0 MB$/);
  // While it downloads the dialog offers only the cancel.
  assert.deepEqual(await page.$$eval(`${dialog} .dialog-actions button`, (els) => els.map((b) => b.textContent.trim())), ["取消更新"]);
  assert.equal(downloadedFiles().length, 1, "the package is being written to the temporary folder");

  await page.click(`${dialog} button.cancel-update`);
  const cancelled = await waitForPhase("cancelled");
  assert.equal(cancelled.label, "已取消");
  assert.equal(cancelled.message, "已取消更新");
  assert.ok(Number.parseFloat(cancelled.percent) > 0, "a cancelled download keeps the percent it showed");
  await heldClosed;
  assert.deepEqual(downloadedFiles(), [], "the partial package is deleted");
  assert.equal((await page.textContent(`${dialog} button.primary`)).trim(), "重试");
});

test("a package whose bytes do not match the offered hash ends in the failure text", async () => {
  packageMode = "whole";
  await page.click(`${dialog} button.primary`);
  const failed = await waitForPhase("failed");
  assert.equal(failed.label, "失败");
  assert.equal(failed.message, "自动更新失败（SHA256 校验失败），已打开下载页");
  assert.deepEqual(requests, ["/api/version.json", PACKAGE_PATH, PACKAGE_PATH]);
  assert.deepEqual(downloadedFiles(), [], "the refused package is deleted");
  // Only the download page was opened: the cancel opened nothing, and no package was shown or started.
  assert.deepEqual(await waitForOpened(1), [`xdg-open https://${server.host}/download.html`]);

  await page.click(`${dialog} >> text=关闭`);
  await page.waitForSelector(dialog, { state: "detached" });
  assert.deepEqual(problems, []);
});
