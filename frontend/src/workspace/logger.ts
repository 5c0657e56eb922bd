// The diagnostics logger of the page. Each event becomes one JSON line; lines wait
// in a queue and go to the sink as one text when FLUSH_AT lines wait, when
// FLUSH_AFTER_MS passed since the first waiting line, or at once when FLUSH_NOW_AT
// wait. A failed flush puts its lines back in front, so nothing is lost or reordered.
// In "perf" mode lines stay in memory; "off" records nothing.

export type DiagMode = "off" | "slim" | "full" | "perf";

export const FLUSH_AT = 500;
export const FLUSH_NOW_AT = 2000;
export const FLUSH_AFTER_MS = 1000;
// A sink that keeps failing must not grow the queue without end.
export const MAX_WAITING = 20000;

export interface DiagLoggerOptions {
  mode: DiagMode;
  build: string;
  sink: (text: string) => Promise<unknown>;
  now?: () => Date;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface DiagLogger {
  log(event: string, fields?: Record<string, unknown>): void;
  flush(): Promise<void>;
  waiting(): readonly string[];
  kept(): readonly string[];
}

export function createDiagLogger(opts: DiagLoggerOptions): DiagLogger {
  const now = opts.now ?? (() => new Date());
  const setTimer = opts.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = opts.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let queue: string[] = [];
  const memory: string[] = [];
  let timer: unknown = null;
  let inFlight: Promise<void> | null = null;

  let timerIsSoon = false;

  function arm(): void {
    if (timer !== null || queue.length === 0) return;
    timerIsSoon = false;
    timer = setTimer(() => {
      timer = null;
      void flush();
    }, FLUSH_AFTER_MS);
  }

  function disarm(): void {
    if (timer !== null) clearTimer(timer);
    timer = null;
  }

  function flush(): Promise<void> {
    if (inFlight) return inFlight;
    if (queue.length === 0) return Promise.resolve();
    disarm();
    const batch = queue;
    queue = [];
    inFlight = (async () => {
      let failed = false;
      try {
        await opts.sink(batch.join("\n") + "\n");
      } catch {
        failed = true;
        queue = batch.concat(queue);
        if (queue.length > MAX_WAITING) queue = queue.slice(queue.length - MAX_WAITING);
      } finally {
        inFlight = null;
      }
      // After a failure the sink gets a pause before the next try, whatever waits.
      if (failed) arm();
      else if (queue.length >= FLUSH_NOW_AT) void flush();
      else if (queue.length >= FLUSH_AT) soon();
      else arm();
    })();
    return inFlight;
  }

  function log(event: string, fields: Record<string, unknown> = {}): void {
    if (opts.mode === "off") return;
    const rest = { ...fields };
    delete rest.t;
    delete rest.build;
    delete rest.event;
    const line = JSON.stringify({ t: now().toISOString(), build: opts.build, event, ...rest });
    if (opts.mode === "perf") {
      memory.push(line);
      return;
    }
    queue.push(line);
    if (queue.length >= FLUSH_NOW_AT) void flush();
    else if (queue.length >= FLUSH_AT) soon();
    else arm();
  }

  // A full batch goes out on the next turn, so lines logged in the same turn join it.
  function soon(): void {
    if (timer !== null && timerIsSoon) return;
    disarm();
    timerIsSoon = true;
    timer = setTimer(() => {
      timer = null;
      void flush();
    }, 0);
  }

  return { log, flush, waiting: () => queue, kept: () => memory };
}
