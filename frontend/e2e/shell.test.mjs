// The real program in a real browser: build/main/varnel started with a temporary
// configuration folder, Debian's chromium driven headless through playwright-core.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.env.VARNEL_BINARY ?? resolve(here, "../../build/main/varnel");
const browserPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

// Starts the program and resolves with its launch address, read from the one
// "Varnel: <address>" line it prints.
function startProgram(configDir) {
  const child = spawn(binary, ["--no-window"], {
    env: { ...process.env, XDG_CONFIG_HOME: configDir, VARNEL_TEST_HOOKS: "1" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const address = new Promise((resolveAddress, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const m = out.match(/^Varnel: (\S+)$/m);
      if (m) resolveAddress(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`varnel ended early (${code}):\n${out}`)));
  });
  return { child, address };
}

let configDir;
let program;
let browser;

before(async () => {
  configDir = mkdtempSync(join(tmpdir(), "varnel-e2e-"));
  program = startProgram(configDir);
  // Chromium's sandbox cannot start as root (CI runs as root); only then is it off.
  const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args });
});

after(async () => {
  await browser?.close();
  if (program && program.child.exitCode === null) {
    const ended = new Promise((r) => program.child.once("exit", (code, signal) => r({ code, signal })));
    program.child.kill("SIGTERM");
    const { code } = await ended;
    assert.equal(code, 0, "varnel ends cleanly on SIGTERM");
  }
  rmSync(configDir, { recursive: true, force: true });
});

test("the placeholder page talks to the back end and hears its events", async () => {
  const address = await program.address;
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(err.message));
  page.on("console", (msg) => msg.type() === "error" && problems.push(msg.text()));

  await page.goto(address);
  // The launch token left the address for the session cookie.
  assert.equal(new URL(page.url()).search, "");
  await page.waitForSelector('#status[data-state="ready"]');
  assert.equal(await page.textContent("#status"), "后端已连接");

  const greeting = await page.evaluate(async () => {
    const { App } = await import("/runtime/bridge.js");
    return [await App().Greet(""), await App().Greet("浏览器")];
  });
  assert.deepEqual(greeting, ["Hello tendra!", "Hello 浏览器!"]);

  const notReady = await page.evaluate(async () => {
    const { CompareService } = await import("/runtime/bridge.js");
    return CompareService()
      .StartCompare({})
      .then(
        () => "resolved",
        (err) => err.message,
      );
  });
  assert.equal(notReady, "[ERR_INTERNAL] service not ready: CompareService");

  // Events sent before the stream is open are dropped, so send until one arrives.
  const event = await page.evaluate(async () => {
    const { EventsOn, EventsOff } = await import("/runtime/bridge.js");
    const received = new Promise((r) => EventsOn("compare:progress", r));
    let got = null;
    received.then((data) => (got = data));
    for (let i = 0; i < 100 && got === null; i++) {
      await fetch("/__bridge/call/Test/PublishCompareProgress", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(["job-1", "normalize", 5, "准备文档"]),
      });
      await new Promise((r) => setTimeout(r, 200));
    }
    EventsOff("compare:progress");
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
  await page.waitForSelector('#status[data-state="error"]');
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
