import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

const api = vi.hoisted(() => ({
  getDefaultConfig: vi.fn(),
  startCompare: vi.fn(),
  getJobStatus: vi.fn(),
  cancelJob: vi.fn(),
  listCompareJobs: vi.fn(),
}));
const events = vi.hoisted(() => new Map<string, Array<(data: unknown) => void>>());
vi.mock("../runtime/events", () => ({
  onBackendEvent: (name: string, handler: (data: unknown) => void) => {
    events.set(name, [...(events.get(name) ?? []), handler]);
    return () => {};
  },
}));
const emit = (name: string, data: unknown) => (events.get(name) ?? []).forEach((h) => h(data));
vi.mock("../api/client", () => ({
  jobApi: api,
  projectApi: {},
  compareApi: { listProjectCardSummaries: vi.fn().mockResolvedValue([]) },
}));

import { CodedError } from "../api/errors";
import { DEFAULT_START_CONFIG, JOB_STARTED_KEY_PREFIX, resolveStartedAt, useCompareStore } from "./compare";
import { useProjectsStore } from "./projects";

class MemoryStorage {
  private items = new Map<string, string>();
  getItem(k: string) {
    return this.items.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.items.set(k, String(v));
  }
  removeItem(k: string) {
    this.items.delete(k);
  }
}

const backendDefaults = { ...DEFAULT_START_CONFIG, maxDiffPairs: 99, ignoreTables: undefined };

describe("compare store", () => {
  beforeEach(() => {
    events.clear();
    vi.stubGlobal("sessionStorage", new MemoryStorage());
    setActivePinia(createPinia());
    Object.values(api).forEach((f) => f.mockReset());
    api.getDefaultConfig.mockResolvedValue(backendDefaults);
    api.startCompare.mockResolvedValue("job-1");
  });
  afterEach(() => vi.unstubAllGlobals());

  test("the start configuration is the back end's, or this page's defaults when it fails", async () => {
    const store = useCompareStore();
    expect((await store.loadConfig()).maxDiffPairs).toBe(99);

    setActivePinia(createPinia());
    api.getDefaultConfig.mockRejectedValue(new CodedError("ERR_INVALID_ARG", "unknown method CompareService.GetDefaultConfig"));
    const fallback = await useCompareStore().loadConfig();
    expect(fallback).toEqual({
      simHashMaxDistance: 5,
      minHashThreshold: 0.38,
      ngramThreshold: 0.5,
      maxDiffPairs: 150,
      ignoreHeaders: false,
      ignoreTables: false,
      whitelistTexts: [],
      screeningMode: false,
      analysisMode: "strict",
      segmentMatchThreshold: 0.25,
      minOverlapRunes: 8,
      minMergedSpanRunes: 8,
      enableCompareOffsetMap: false,
      enableExactRunsPass: true,
      enableTableRowMatch: true,
    });
    expect(api.getDefaultConfig).toHaveBeenCalledTimes(2);
  });

  test("a start sends the chosen thresholds over the configuration, reads as running and polls once", async () => {
    api.getJobStatus.mockResolvedValue({ jobId: "job-1", status: "running", stage: "fingerprint", percent: 12, message: "提取指纹", startedAt: 5_000 });
    const store = useCompareStore();
    const { entry, toast } = await store.start({
      projectId: "p1",
      docIds: ["a", "b", "c"],
      tenderDocId: "t",
      thresholds: { minOverlapRunes: 12, minMergedSpanRunes: 10, ngramThreshold: 0.55, segmentMatchThreshold: 0, minHashThreshold: Number.NaN },
    });
    const request = api.startCompare.mock.calls[0]![0];
    expect(request).toMatchObject({ projectId: "p1", docIds: ["a", "b", "c"], tenderDocId: "t" });
    expect(request.config).toEqual({ ...backendDefaults, minOverlapRunes: 12, minMergedSpanRunes: 10, ngramThreshold: 0.55 });
    expect(api.getJobStatus).toHaveBeenCalledTimes(1);
    expect(entry).toMatchObject({ jobId: "job-1", status: "running", stage: "fingerprint", percent: 12, startedAtMs: 5_000 });
    expect(toast).toBe("分析已启动：3 份文档 → 3 对组合");
    expect(useProjectsStore().jobProjects).toEqual({ "job-1": "p1" });
    expect(sessionStorage.getItem(JOB_STARTED_KEY_PREFIX + "job-1")).toBe("5000");
    expect(store.lastStartOf("p1")?.docIds).toEqual(["a", "b", "c"]);
  });

  test("a queued start says its place; a failed poll leaves the local running status", async () => {
    api.getJobStatus.mockResolvedValueOnce({ jobId: "job-1", status: "queued", stage: "queued", percent: 0, message: "排队等待分析（第 2 位）", queuePosition: 2 });
    const store = useCompareStore();
    expect((await store.start({ projectId: "p1", docIds: ["a", "b"] })).toast).toBe("已加入排队（第 2 位）：2 份文档 → 1 对组合");
    expect(api.startCompare.mock.calls[0]![0]).not.toHaveProperty("tenderDocId");

    api.startCompare.mockResolvedValue("job-2");
    api.getJobStatus.mockRejectedValueOnce(new Error("[ERR_NOT_FOUND] 任务不存在"));
    const { entry, toast } = await store.start({ projectId: "p2", docIds: ["a", "b"] });
    expect(entry).toMatchObject({ jobId: "job-2", status: "running", stage: "normalize", percent: 0, message: "启动中…" });
    expect(toast).toBe("分析已启动：2 份文档 → 1 对组合");
  });

  test("a refused start leaves no entry and says why", async () => {
    api.startCompare.mockRejectedValue(new CodedError("ERR_JOB_RUNNING", "已有运行中的比对任务"));
    const store = useCompareStore();
    await expect(store.start({ projectId: "p1", docIds: ["a", "b"] })).rejects.toMatchObject({ code: "ERR_JOB_RUNNING" });
    expect(store.entryOf("p1")).toBeUndefined();
    expect(store.starting).toBe(false);
  });

  test("events move a job until it ended; later progress of an ended job changes nothing", async () => {
    api.getJobStatus.mockResolvedValue({ jobId: "job-1", status: "queued", stage: "queued", percent: 0, message: "排队", queuePosition: 1 });
    const store = useCompareStore();
    await store.start({ projectId: "p1", docIds: ["a", "b"] });
    emit("compare:progress", { jobId: "other", stage: "persist", percent: 90, message: "" });
    expect(store.entryOf("p1")).toMatchObject({ status: "queued", queuePosition: 1 });

    emit("compare:progress", { jobId: "job-1", stage: "normalize", percent: 0, message: "排队已轮到，正在启动…" });
    expect(store.entryOf("p1")).toMatchObject({ status: "running", stage: "normalize", message: "排队已轮到，正在启动…" });
    expect(store.entryOf("p1")).not.toHaveProperty("queuePosition");

    emit("compare:progress", { jobId: "job-1", stage: "ngram_match", percent: 55, message: "精算" });
    emit("compare:completed", { jobId: "job-1", projectId: "p1" });
    emit("compare:progress", { jobId: "job-1", stage: "persist", percent: 95, message: "迟到的进度" });
    emit("compare:failed", { jobId: "job-1", errorMsg: "迟到的失败" });
    expect(store.entryOf("p1")).toMatchObject({ status: "completed", stage: "completed", percent: 100, message: "精算" });
  });

  test("a page opened on a running job adopts it from the job list", async () => {
    api.listCompareJobs.mockResolvedValue([
      { jobId: "job-9", status: "running", createdAt: 1_000, startedAt: 2_000, pairCount: 0 },
      { jobId: "job-8", status: "completed", createdAt: 500, pairCount: 3 },
    ]);
    api.getJobStatus.mockResolvedValue({ jobId: "job-9", status: "running", stage: "minhash_screen", percent: 30, message: "粗筛" });
    const store = useCompareStore();
    const entry = await store.adopt("p1");
    expect(api.listCompareJobs).toHaveBeenCalledWith("p1", 20);
    expect(entry).toMatchObject({ jobId: "job-9", stage: "minhash_screen", startedAtMs: 2_000 });
    expect(store.history.p1).toHaveLength(2);

    api.listCompareJobs.mockResolvedValue([{ jobId: "job-8", status: "completed", createdAt: 500, pairCount: 3 }]);
    expect(await useCompareStore().adopt("p2")).toBeUndefined();
  });

  test("cancelling asks the back end and reads the job again", async () => {
    api.getJobStatus.mockResolvedValueOnce({ jobId: "job-1", status: "queued", stage: "queued", percent: 0, message: "" });
    const store = useCompareStore();
    await store.start({ projectId: "p1", docIds: ["a", "b"] });
    api.getJobStatus.mockResolvedValueOnce({ jobId: "job-1", status: "cancelled", stage: "cancelled", percent: 0, message: "已取消排队", errorMsg: "[ERR_JOB_QUEUE_CANCELLED] 已取消排队" });
    await store.cancel("p1");
    expect(api.cancelJob).toHaveBeenCalledWith("job-1");
    expect(store.entryOf("p1")).toMatchObject({ status: "cancelled", message: "已取消排队" });
    store.reset("p1");
    expect(store.entryOf("p1")).toBeUndefined();
    expect(sessionStorage.getItem(JOB_STARTED_KEY_PREFIX + "job-1")).toBeNull();
  });
});

describe("a job's start time", () => {
  beforeEach(() => vi.stubGlobal("sessionStorage", new MemoryStorage()));
  afterEach(() => vi.unstubAllGlobals());

  test.each([
    ["the status's start", 7_000, "3000", 2_000, 7_000],
    ["the stored start when the status has none", 0, "3000", 2_000, 3_000],
    ["the stored start when the status's is negative", -1, "3000", undefined, 3_000],
    ["the entry's when nothing is stored", undefined, null, 2_000, 2_000],
    ["the entry's when the stored value is broken", undefined, "abc", 2_000, 2_000],
    ["now when nothing is known", undefined, null, undefined, 9_000],
  ])("is %s", (_what, statusStart, stored, entryStart, expected) => {
    if (stored !== null) sessionStorage.setItem(JOB_STARTED_KEY_PREFIX + "j", stored);
    expect(resolveStartedAt("j", statusStart, entryStart, 9_000)).toBe(expected);
  });

  test("a page reload keeps the start: a new store reads it back", async () => {
    api.getDefaultConfig.mockResolvedValue(backendDefaults);
    api.startCompare.mockResolvedValue("job-r");
    api.getJobStatus.mockResolvedValue({ jobId: "job-r", status: "running", stage: "normalize", percent: 0, message: "" });
    vi.spyOn(Date, "now").mockReturnValue(4_000);
    setActivePinia(createPinia());
    await useCompareStore().start({ projectId: "p1", docIds: ["a", "b"] });
    vi.spyOn(Date, "now").mockReturnValue(60_000);
    setActivePinia(createPinia());
    api.listCompareJobs.mockResolvedValue([{ jobId: "job-r", status: "running", createdAt: 3_000, pairCount: 0 }]);
    expect((await useCompareStore().adopt("p1"))?.startedAtMs).toBe(4_000);
    vi.restoreAllMocks();
  });
});
