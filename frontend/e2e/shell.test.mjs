// The real program in a real browser: build/main/varnel started with a temporary
// configuration folder, Debian's chromium driven headless through playwright-core.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, pageCall, startProgram, stopProgram } from "./program.mjs";

let configDir;
let program;
let browser;

before(async () => {
  configDir = mkdtempSync(join(tmpdir(), "varnel-e2e-"));
  program = startProgram(configDir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  const code = await stopProgram(program);
  assert.equal(code, 0, "varnel ends cleanly on SIGTERM");
  rmSync(configDir, { recursive: true, force: true });
});

test("the app's shell talks to the back end and hears its events", async () => {
  const address = await program.address;
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(err.message));
  page.on("console", (msg) => msg.type() === "error" && problems.push(msg.text()));

  await page.goto(address);
  // The launch token left the address for the session cookie.
  assert.equal(new URL(page.url()).search, "");
  await page.waitForSelector('.shell[data-bridge="ready"]');
  assert.equal(new URL(page.url()).hash, "#/home");
  assert.equal(await page.textContent(".titlebar .brand"), "Varnel 瓦讷");
  assert.equal(await page.textContent(".titlebar .local-note"), "全本地运行 · 数据不出本机");
  assert.equal((await page.textContent(".titlebar .breadcrumb")).trim(), "首页");
  const nav = await page.$$eval('nav[aria-label="主导航"] a', (links) => links.map((a) => a.textContent.trim()));
  assert.deepEqual(nav, ["首页", "项目", "参考库", "设置"]);

  // A fresh data folder holds no project yet.
  await page.waitForSelector('[data-page="home"] [data-state="empty"]');

  // A link with a placeholder project id lands on the project list.
  await page.goto(new URL(address).origin + "/#/projects/undefined/progress");
  await page.waitForFunction(() => location.hash === "#/projects");
  await page.waitForSelector('[data-page="projects"] [data-state="empty"]');
  await page.click('[data-page="projects"] >> text=新建项目');
  const today = new Date();
  const two = (n) => String(n).padStart(2, "0");
  const proposed = `查重项目 ${today.getFullYear()}-${two(today.getMonth() + 1)}-${two(today.getDate())}`;
  assert.equal(await page.inputValue('input[name="project-name"]'), proposed);
  await page.fill('input[name="project-name"]', "   ");
  await page.click('.dialog >> text=创建');
  assert.equal(await page.textContent(".field-problem"), "项目名称不能为空");
  await page.fill('input[name="project-name"]', "城南二标段");
  await page.click('.dialog >> text=创建');
  // The new project's workbench opens; back on the list its card stands.
  await page.waitForFunction(() => /^#\/projects\/[0-9a-f-]{36}/.test(location.hash));
  await page.click('nav[aria-label="主导航"] >> text=项目');
  const card = await page.waitForSelector('[data-page="projects"] [data-state="ready"] .card-name');
  assert.equal((await card.textContent()).trim(), "城南二标段");
  const stored = await pageCall(page, "ProjectService", "ListProjects", []);
  assert.deepEqual(stored.result.map((p) => p.name), ["城南二标段"]);

  await page.click('nav[aria-label="主导航"] >> text=设置');
  await page.waitForFunction(() => document.querySelector(".titlebar .breadcrumb")?.textContent.trim() === "设置");

  assert.deepEqual(await pageCall(page, "App", "Greet", ["浏览器"]), { result: "Hello 浏览器!" });
  // The analysis methods are bound: a start names its project.
  assert.deepEqual(await pageCall(page, "CompareService", "StartCompare", [{}]), {
    error: "[ERR_INVALID_ARG] 项目 ID 不能为空",
  });

  // Events sent before the stream is open are dropped, so send until one arrives.
  const event = await page.evaluate(async () => {
    const stream = new EventSource("/__bridge/events");
    let got = null;
    stream.onmessage = (m) => {
      const e = JSON.parse(m.data);
      if (e.name === "compare:progress") got = e.data;
    };
    for (let i = 0; i < 100 && got === null; i++) {
      await fetch("/__bridge/call/Test/PublishCompareProgress", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(["job-1", "normalize", 5, "准备文档"]),
      });
      await new Promise((r) => setTimeout(r, 200));
    }
    stream.close();
    return got;
  });
  assert.deepEqual(event, { jobId: "job-1", stage: "normalize", percent: 5, message: "准备文档" });
  assert.deepEqual(problems, []);
  await page.close();
});

test("a page without the session cookie reaches no bound method", async () => {
  const address = await program.address;
  const origin = new URL(address).origin;
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(origin + "/");
  await page.waitForSelector('.shell[data-bridge="error"]');
  const status = await page.evaluate(async () => {
    const r = await fetch("/__bridge/call/App/Greet", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: '["x"]',
    });
    return r.status;
  });
  assert.equal(status, 403);
  await context.close();
});
