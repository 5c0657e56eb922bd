import { describe, expect, it } from "vitest";
import { FLUSH_AFTER_MS, FLUSH_AT, FLUSH_NOW_AT, createDiagLogger, type DiagMode } from "./logger";

// A hand-driven clock: timers run only when the test says so.
function rig(mode: DiagMode = "full") {
  const timers: { fn: () => void; ms: number; live: boolean }[] = [];
  const sent: string[] = [];
  let fail = false;
  const logger = createDiagLogger({
    mode,
    build: "test",
    now: () => new Date(Date.UTC(2026, 0, 2, 3, 4, 5)),
    sink: async (text) => {
      if (fail) throw new Error("sink down");
      sent.push(text);
    },
    setTimer: (fn, ms) => {
      const t = { fn, ms, live: true };
      timers.push(t);
      return t;
    },
    clearTimer: (h) => {
      (h as { live: boolean }).live = false;
    },
  });
  const fire = async (ms: number) => {
    for (const t of timers.filter((x) => x.live && x.ms === ms)) {
      t.live = false;
      t.fn();
    }
    await new Promise((r) => setTimeout(r, 0));
  };
  const logMany = (n: number, from = 0) => {
    for (let i = 0; i < n; i++) logger.log("e", { i: from + i });
  };
  const lines = () => sent.flatMap((t) => t.split("\n").filter((l) => l !== "")).map((l) => JSON.parse(l).i as number);
  return { logger, sent, timers, fire, logMany, lines, setFail: (v: boolean) => (fail = v) };
}

describe("diagnostics logger", () => {
  it("off records nothing and sets no timer", () => {
    const r = rig("off");
    r.logMany(3000);
    expect(r.logger.waiting()).toHaveLength(0);
    expect(r.timers).toHaveLength(0);
  });

  it("perf keeps lines in memory and never sends", async () => {
    const r = rig("perf");
    r.logMany(FLUSH_NOW_AT + 1);
    await r.fire(0);
    expect(r.logger.kept()).toHaveLength(FLUSH_NOW_AT + 1);
    expect(r.sent).toHaveLength(0);
  });

  it("writes one JSON line per event led by time, build and event", async () => {
    const r = rig();
    r.logger.log("open", { pair: "p1", event: "spoofed" });
    await r.fire(FLUSH_AFTER_MS);
    expect(r.sent).toEqual(['{"t":"2026-01-02T03:04:05.000Z","build":"test","event":"open","pair":"p1"}\n']);
  });

  it.each([
    { name: "a few lines wait for the timer", count: 3, fireMs: null, sentBefore: 0 },
    { name: "a full batch goes on the next turn", count: FLUSH_AT, fireMs: 0, sentBefore: 0 },
    { name: "a flood goes at once", count: FLUSH_NOW_AT, fireMs: null, sentBefore: 1 },
  ])("$name", async ({ count, fireMs, sentBefore }) => {
    const r = rig();
    r.logMany(count);
    await new Promise((res) => setTimeout(res, 0));
    expect(r.sent).toHaveLength(sentBefore);
    if (fireMs !== null) await r.fire(fireMs);
    await r.fire(FLUSH_AFTER_MS);
    expect(r.lines()).toEqual(Array.from({ length: count }, (_, i) => i));
  });

  it("a failed flush puts its lines back in front of lines logged meanwhile, and the next try sends all in order", async () => {
    const texts: string[] = [];
    let reject!: (e: Error) => void;
    let calls = 0;
    const timers: (() => void)[] = [];
    const logger = createDiagLogger({
      mode: "full",
      build: "test",
      sink: (text) => {
        calls++;
        if (calls === 1) return new Promise((_, rej) => (reject = rej));
        texts.push(text);
        return Promise.resolve();
      },
      setTimer: (fn) => (timers.push(fn), timers.length),
      clearTimer: () => {},
    });
    for (let i = 0; i < 3; i++) logger.log("e", { i });
    void logger.flush(); // in flight with lines 0..2
    for (let i = 3; i < 5; i++) logger.log("e", { i });
    reject(new Error("sink down"));
    await new Promise((r) => setTimeout(r, 0));
    expect(logger.waiting().map((l) => JSON.parse(l).i)).toEqual([0, 1, 2, 3, 4]);
    await logger.flush();
    expect(texts).toHaveLength(1);
    expect(texts[0]!.split("\n").filter(Boolean).map((l) => JSON.parse(l).i)).toEqual([0, 1, 2, 3, 4]);
  });

  it("a failing sink is not hammered: after a failure the next try waits for the timer", async () => {
    const r = rig();
    r.setFail(true);
    r.logMany(FLUSH_NOW_AT);
    await new Promise((res) => setTimeout(res, 0));
    const armed = r.timers.filter((t) => t.live);
    expect(armed.map((t) => t.ms)).toEqual([FLUSH_AFTER_MS]);
    expect(r.logger.waiting()).toHaveLength(FLUSH_NOW_AT);
  });
});
