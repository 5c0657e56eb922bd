// The real program for the browser tests: build/main/varnel started without a
// window on a temporary configuration folder, and Debian's chromium.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.env.VARNEL_BINARY ?? resolve(here, "../../build/main/varnel");
const browserPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

// Starts the program and resolves with its launch address, read from the one
// "Varnel: <address>" line it prints.
export function startProgram(configDir, env = {}) {
  const child = spawn(binary, ["--no-window"], {
    env: { ...process.env, XDG_CONFIG_HOME: configDir, VARNEL_TEST_HOOKS: "1", ...env },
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

// Ends the program with a stop signal; it must end cleanly.
export async function stopProgram(program) {
  if (!program || program.child.exitCode !== null) return;
  const ended = new Promise((r) => program.child.once("exit", (code, signal) => r({ code, signal })));
  program.child.kill("SIGTERM");
  const { code } = await ended;
  assert.equal(code, 0, "varnel ends cleanly on SIGTERM");
}

export function launchBrowser() {
  // Chromium's sandbox cannot start as root (CI runs as root); only then is it off.
  const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
  return chromium.launch({ executablePath: browserPath, headless: true, args });
}

// A bound call as the page makes it: the session cookie authenticates it.
export function pageCall(page, service, method, args) {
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
    await suite.browser?.close();
    await stopProgram(suite.program);
    rmSync(suite.work, { recursive: true, force: true });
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
