// What the browser tests share: the real program started with a temporary
// configuration folder (and, when asked, a dialog answer file and more
// environment), Debian's chromium, and bound calls made the way the page makes them.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
export const binary = process.env.VARNEL_BINARY ?? resolve(here, "../../build/main/varnel");
export const repoRoot = resolve(here, "../..");
const browserPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

// Starts the program; `address` resolves with the launch address from its one
// "Varnel: <address>" line.
export function startProgram(configDir, extraEnv = {}) {
  const child = spawn(binary, ["--no-window"], {
    env: { ...process.env, XDG_CONFIG_HOME: configDir, VARNEL_TEST_HOOKS: "1", ...extraEnv },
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

// Ends the program with SIGTERM and resolves with its exit code.
export async function stopProgram(program) {
  if (!program || program.child.exitCode !== null) return program?.child.exitCode ?? 0;
  const ended = new Promise((r) => program.child.once("exit", (code) => r(code)));
  program.child.kill("SIGTERM");
  return ended;
}

export function launchBrowser() {
  // Chromium's sandbox cannot start as root (CI runs as root); only then is it off.
  const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
  return chromium.launch({ executablePath: browserPath, headless: true, args });
}

// A page on the program's launch address, once the bridge is ready; page
// errors are pushed onto problems.
export async function openProgramPage(browser, program, problems) {
  const page = await browser.newPage();
  page.on("pageerror", (err) => problems.push(err.message));
  await page.goto(await program.address);
  await page.waitForSelector('.shell[data-bridge="ready"]');
  return page;
}

// Closes the browser, stops the program and removes the test's folder; resolves
// with the program's exit code.
export async function endRun(browser, program, root) {
  await browser?.close();
  const code = await stopProgram(program);
  if (root) rmSync(root, { recursive: true, force: true });
  return code;
}

// The answers the next dialogs get: {files: [[…]], folder: […], save: […], question: […]}.
export function answerDialogs(file, answers) {
  writeFileSync(file, JSON.stringify(answers));
}

// A bound call as the page makes it: the session cookie authenticates it.
export function pageCall(page, service, method, args = []) {
  return page.evaluate(
    async ([service, method, args]) => {
      const r = await fetch(`/__bridge/call/${service}/${method}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return r.json();
    },
    [service, method, args],
  );
}

// One program and one browser for a test file, started before its tests and
// ended after them; the returned record fills in once they run.
export function programSuite(prefix, env = {}, { before, after }) {
  const suite = { work: "", program: null, browser: null };
  before(async () => {
    suite.work = mkdtempSync(join(tmpdir(), prefix));
    suite.program = startProgram(join(suite.work, "config"), env);
    suite.browser = await launchBrowser();
  });
  after(async () => {
    const code = await endRun(suite.browser, suite.program, suite.work);
    if (code !== 0) throw new Error(`varnel ended with ${code} on SIGTERM`);
  });
  return suite;
}

// A new page whose script errors and console errors are collected in `problems`.
export async function watchedPage(browser) {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(err.message));
  page.on("console", (msg) => msg.type() === "error" && problems.push(msg.text()));
  return { page, problems };
}

// Polls read() until its value passes ok (for limitMs at most) and gives that value.
export async function until(read, ok, limitMs = 30_000) {
  for (const end = Date.now() + limitMs; ; ) {
    const v = await read();
    if (ok(v)) return v;
    assert.ok(Date.now() < end, `still ${JSON.stringify(v)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}
