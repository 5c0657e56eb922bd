// The window door: the real program under a virtual display (xvfb-run), driven
// through its bridge with the test hooks and scripted dialog answers.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.env.VARNEL_BINARY ?? resolve(here, "../../build/main/varnel");

function found(program) {
  try {
    execFileSync("sh", ["-c", 'command -v "$0"', program], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}
const skip = found("xvfb-run") ? false : "xvfb-run is not installed";

// Starts the program (under xvfb-run when asked) and collects its output.
function start({ config, display, answers }) {
  const env = { ...process.env, XDG_CONFIG_HOME: config, VARNEL_TEST_HOOKS: "1", NO_AT_BRIDGE: "1" };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  if (answers) env.VARNEL_DIALOG_SCRIPT = answers;
  // Under xvfb-run a shell prints the program's own process id first, then
  // becomes the program.
  const child = display
    ? spawn("xvfb-run", ["-a", "sh", "-c", 'echo "pid=$$"; exec "$0"', binary], { env, stdio: ["ignore", "pipe", "pipe"] })
    : spawn(binary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (out += d));
  const exited = new Promise((r) => child.on("exit", (code) => r(code)));
  const address = (async () => {
    for (let i = 0; i < 600; i++) {
      const m = out.match(/^Varnel: (\S+)$/m);
      if (m) return new URL(m[1]);
      if (child.exitCode !== null) break;
      await sleep(100);
    }
    throw new Error(`no address:\n${out}`);
  })();
  address.catch(() => {}); // a run that fails on purpose never prints one
  const pid = () => Number((out.match(/^pid=(\d+)$/m) ?? [])[1] ?? child.pid);
  return { child, exited, address, pid, output: () => out };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function call(address, service, method, args = []) {
  const r = await fetch(`${address.origin}/__bridge/call/${service}/${method}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Varnel-Token": address.searchParams.get("launch") },
    body: JSON.stringify(args),
  });
  const reply = await r.json();
  if (reply.error) throw new Error(reply.error);
  return reply.result;
}

async function until(what, check) {
  for (let i = 0; i < 300; i++) {
    if (await check()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

function tempConfig() {
  return mkdtempSync(join(tmpdir(), "varnel-window-"));
}

test("the window shows the page, and the close guard keeps it open during an analysis", { skip }, async () => {
  const config = tempConfig();
  const answers = join(config, "answers.json");
  const run = start({ config, display: true, answers });
  try {
    const address = await run.address;
    // The page inside the window calls App.Greet once it has loaded.
    await until("the page's bound call", async () => (await call(address, "Test", "GreetCount")) >= 1);

    await call(address, "Test", "SetActiveAnalysis", [true]);
    writeFileSync(answers, JSON.stringify({ question: ["继续分析"] }));
    await call(address, "Test", "RequestClose");
    await until("the close question", () => JSON.parse(readFileSync(answers, "utf8")).question.length === 0);
    assert.equal(await call(address, "App", "Greet", ["还在"]), "Hello 还在!");
    assert.equal(run.child.exitCode, null, "the window stays open");

    writeFileSync(answers, JSON.stringify({ question: ["仍要退出"] }));
    await call(address, "Test", "RequestClose");
    assert.equal(await run.exited, 0, run.output());
    assert.match(run.output(), /msg="tendra shutdown"/);
  } finally {
    run.child.kill("SIGKILL");
    rmSync(config, { recursive: true, force: true });
  }
});

test("a stop signal closes the window cleanly", { skip }, async () => {
  const config = tempConfig();
  const run = start({ config, display: true });
  try {
    const address = await run.address;
    await until("the page's bound call", async () => (await call(address, "Test", "GreetCount")) >= 1);
    process.kill(run.pid(), "SIGTERM");
    assert.equal(await run.exited, 0, run.output());
    assert.match(run.output(), /msg="stop signal" signal=Terminated[^]*msg="tendra shutdown"/);
  } finally {
    run.child.kill("SIGKILL");
    rmSync(config, { recursive: true, force: true });
  }
});

test("broken settings show the failure in a box on the desktop", { skip }, async () => {
  const config = tempConfig();
  mkdirSync(join(config, "varnel"), { recursive: true });
  writeFileSync(join(config, "varnel", "settings.json"), "{broken");
  const run = start({ config, display: true });
  try {
    assert.equal(await run.exited, 1, run.output());
    assert.match(run.output(), /初始化失败：load settings: parse settings: /);
    assert.match(run.output(), /msg="startup failure shown" via=gtk/);
    const log = readFileSync(join(config, "varnel", "data", "tendra.log"), "utf8");
    assert.equal(log.split("初始化失败：").length - 1, 1, log);
  } finally {
    run.child.kill("SIGKILL");
    rmSync(config, { recursive: true, force: true });
  }
});

test("without a display the bridge serves alone", async () => {
  const config = tempConfig();
  const run = start({ config, display: false });
  try {
    const address = await run.address;
    assert.equal(await call(address, "App", "Greet", [""]), "Hello tendra!");
    run.child.kill("SIGTERM");
    assert.equal(await run.exited, 0, run.output());
  } finally {
    run.child.kill("SIGKILL");
    rmSync(config, { recursive: true, force: true });
  }
});
