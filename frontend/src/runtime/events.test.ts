import { expect, test, vi } from "vitest";

vi.mock("./bridge.js", () => ({ EventsOn: vi.fn() }));

import { BACKEND_EVENTS, onBackendEvent, subscribeBackendEvents } from "./events";

test("one subscription per event reaches every handler and is dropped whole", () => {
  const live = new Map<string, (data: unknown) => void>();
  const on = (name: string, cb: (data: unknown) => void) => {
    expect(live.has(name)).toBe(false);
    live.set(name, cb);
    return () => live.delete(name);
  };
  const stop = subscribeBackendEvents(on);
  expect([...live.keys()]).toEqual([...BACKEND_EVENTS]);

  const seen: unknown[] = [];
  const off = onBackendEvent("compare:progress", (d) => seen.push(d));
  onBackendEvent("compare:progress", () => {
    throw new Error("a failing handler stops no other");
  });
  const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
  live.get("compare:progress")!({ jobId: "j1" });
  live.get("compare:failed")!({ jobId: "j1" });
  off();
  live.get("compare:progress")!({ jobId: "j2" });
  quiet.mockRestore();
  expect(seen).toEqual([{ jobId: "j1" }]);

  stop();
  expect(live.size).toBe(0);
});
