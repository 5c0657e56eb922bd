import { createPinia, setActivePinia } from "pinia";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

const api = vi.hoisted(() => ({
  listProjects: vi.fn(),
  createProject: vi.fn(),
  deleteProject: vi.fn(),
  listProjectCardSummaries: vi.fn(),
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
  projectApi: { listProjects: api.listProjects, createProject: api.createProject, deleteProject: api.deleteProject },
  compareApi: { listProjectCardSummaries: api.listProjectCardSummaries },
}));

import { CodedError } from "../api/errors";
import { cardTag } from "./cards";
import { CACHE_MS, SETTLE_RETRY_MS, SUMMARY_TIMEOUT_MS, useProjectsStore } from "./projects";

const project = (id: string, name = id) => ({ id, name, docCount: 0, settings: {}, createdAt: 1, updatedAt: 1 });

describe("projects store", () => {
  beforeEach(() => {
    events.clear();
    setActivePinia(createPinia());
    vi.useFakeTimers();
    Object.values(api).forEach((f) => f.mockReset());
    api.listProjects.mockResolvedValue([project("p1", "甲"), project("p2", "乙")]);
    api.listProjectCardSummaries.mockResolvedValue([
      { projectId: "p1", status: "completed", riskLevel: "high", latestJob: { jobId: "j1", status: "completed" } },
    ]);
  });
  afterEach(() => vi.useRealTimers());

  test("loads once a minute unless forced, and creating a project forces it", async () => {
    const store = useProjectsStore();
    await store.load();
    await store.load();
    expect(api.listProjects).toHaveBeenCalledTimes(1);
    expect(api.listProjectCardSummaries).toHaveBeenCalledWith(["p1", "p2"]);
    expect([cardTag(store.cardOf("p1")), cardTag(store.cardOf("p2"))]).toEqual(["紧急核查", "未分析"]);
    expect(store.jobProjects).toEqual({ j1: "p1" });
    expect(store.projectName("p2")).toBe("乙");

    vi.advanceTimersByTime(CACHE_MS + 1);
    await store.load();
    expect(api.listProjects).toHaveBeenCalledTimes(2);

    api.createProject.mockResolvedValue(project("p3"));
    await store.create("  新项目 ");
    expect(api.createProject).toHaveBeenCalledWith("新项目");
    expect(api.listProjects).toHaveBeenCalledTimes(3);
  });

  test("a blank name is refused before anything is sent", async () => {
    await expect(useProjectsStore().create("   ")).rejects.toThrow("项目名称不能为空");
    expect(api.createProject).not.toHaveBeenCalled();
  });

  test("summaries slower than the time-out leave every card a draft", async () => {
    api.listProjectCardSummaries.mockReturnValue(new Promise(() => {}));
    const store = useProjectsStore();
    const loading = store.load();
    await vi.advanceTimersByTimeAsync(SUMMARY_TIMEOUT_MS);
    await loading;
    expect([store.cardOf("p1").status, store.cardOf("p2").status]).toEqual(["draft", "draft"]);
    expect(store.loadingSummaries).toBe(false);
  });

  test("a failed summary request leaves every card a draft, a failed list is the store's error", async () => {
    const store = useProjectsStore();
    await store.load();
    api.listProjectCardSummaries.mockRejectedValue(new CodedError("ERR_INTERNAL", "boom"));
    await store.load({ force: true });
    expect(store.cardOf("p1").status).toBe("draft");
    expect(store.error).toBeNull();

    api.listProjects.mockRejectedValue(new CodedError("ERR_INTERNAL", "service not ready: ProjectService"));
    await store.load({ force: true });
    expect(store.error?.message).toBe("service not ready: ProjectService");
    expect(store.projects.map((p) => p.id)).toEqual(["p1", "p2"]);
  });

  test("live progress moves the card of a known job until that job ended; the end reloads its summary", async () => {
    const store = useProjectsStore();
    await store.load();
    store.trackJob("j2", "p2");
    emit("compare:progress", { jobId: "j2", stage: "queued", percent: 0 });
    expect(cardTag(store.cardOf("p2"))).toBe("排队中");
    emit("compare:progress", { jobId: "j2", stage: "ngram_match", percent: 41.6 });
    expect(store.cardOf("p2")).toMatchObject({ status: "running", progress: 42 });
    // Unknown jobs, malformed events and a job already completed change nothing.
    emit("compare:progress", { jobId: "j9", stage: "normalize", percent: 5 });
    emit("compare:progress", null);
    emit("compare:progress", { jobId: "j1", stage: "persist", percent: 99 });
    expect(cardTag(store.cardOf("p1"))).toBe("紧急核查");

    api.listProjectCardSummaries.mockResolvedValue([
      { projectId: "p2", status: "completed", riskLevel: "low", latestJob: { jobId: "j2", status: "completed" } },
    ]);
    // The list read before the bids were imported counts none; the end reads it again.
    api.listProjects.mockResolvedValue([project("p1", "甲"), { ...project("p2", "乙"), docCount: 3 }]);
    emit("compare:completed", { jobId: "j2" });
    await vi.waitFor(() => expect(cardTag(store.cardOf("p2"))).toBe("低关注"));
    expect(api.listProjectCardSummaries).toHaveBeenCalledWith(["p2"]);
    await vi.waitFor(() => expect(store.projects.find((p) => p.id === "p2")?.docCount).toBe(3));
    emit("compare:progress", { jobId: "j2", stage: "persist", percent: 99 });
    expect(cardTag(store.cardOf("p2"))).toBe("低关注");
  });

  test("a card the end event finds without its level is read again until the level is there, and no longer", async () => {
    const store = useProjectsStore();
    await store.load();
    store.trackJob("j2", "p2");
    const pending = { projectId: "p2", status: "completed", riskLevel: "pending", latestJob: { jobId: "j2", status: "completed" } };
    const ready = { ...pending, riskLevel: "high" };
    api.listProjectCardSummaries.mockReset();
    api.listProjectCardSummaries
      .mockResolvedValueOnce([pending]) // the list's reload
      .mockResolvedValueOnce([pending])
      .mockResolvedValueOnce([pending])
      .mockResolvedValue([ready]);
    emit("compare:completed", { jobId: "j2" });
    await vi.waitFor(() => expect(api.listProjectCardSummaries).toHaveBeenCalledTimes(2));
    expect(cardTag(store.cardOf("p2"))).toBe("待核对");
    await vi.advanceTimersByTimeAsync(SETTLE_RETRY_MS[0]);
    expect(cardTag(store.cardOf("p2"))).toBe("待核对");
    await vi.advanceTimersByTimeAsync(SETTLE_RETRY_MS[1]);
    expect(cardTag(store.cardOf("p2"))).toBe("紧急核查");
    const asked = api.listProjectCardSummaries.mock.calls.length;
    await vi.advanceTimersByTimeAsync(SETTLE_RETRY_MS.reduce((a, b) => a + b, 0));
    expect(api.listProjectCardSummaries).toHaveBeenCalledTimes(asked);

    // A level that never comes is asked for a bounded number of times.
    api.listProjectCardSummaries.mockReset();
    api.listProjectCardSummaries.mockResolvedValue([pending]);
    emit("compare:completed", { jobId: "j2" });
    await vi.advanceTimersByTimeAsync(SETTLE_RETRY_MS.reduce((a, b) => a + b, 0) + 1_000);
    expect(api.listProjectCardSummaries).toHaveBeenCalledTimes(2 + SETTLE_RETRY_MS.length);
    expect(cardTag(store.cardOf("p2"))).toBe("待核对");
  });
});
