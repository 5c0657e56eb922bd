import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  getPairWorkspace: vi.fn(),
  getPairFormatCompare: vi.fn(),
  getPairImageCompare: vi.fn(),
  getPairImagePreview: vi.fn(),
  getParagraphRange: vi.fn(),
  getParagraphsFull: vi.fn(),
  getLatestResult: vi.fn(),
  exportPairExcel: vi.fn(),
  getDocumentFigure: vi.fn(),
  getDocumentPreviewInfo: vi.fn(),
  getDocumentPreview: vi.fn(),
}));
vi.mock("../workspace/api", async (orig) => ({ ...(await orig<typeof import("../workspace/api")>()), workspaceApi: api }));

import { CodedError } from "../api/errors";
import { LONG_SIDE, rangeAnswer, workspaceFixture } from "../workspace/fixture.test-data";
import { fillResult, useOverviewStore } from "./overview";
import { useWorkspaceStore } from "./workspace";

const settle = () => new Promise((r) => setTimeout(r, 0));
const unknownMethod = (m: string) => new CodedError("ERR_INVALID_ARG", `unknown method CompareService.${m}`);

beforeEach(() => {
  setActivePinia(createPinia());
  for (const f of Object.values(api)) f.mockReset();
  api.getPairWorkspace.mockResolvedValue(workspaceFixture());
  api.getPairFormatCompare.mockResolvedValue({ overallScore: 0.5, dimensions: [] });
  api.getPairImageCompare.mockImplementation(async (_p: string, thumbs: boolean) => ({
    ...workspaceFixture().imageCompare,
    matches: [{ matchType: "exact", sha256A: "ab", sha256B: "ab", thumbRefA: thumbs ? "ab".repeat(32) : undefined }],
  }));
  api.getParagraphRange.mockImplementation(async (_p: string, _s: string, start: number, end: number) => rangeAnswer(start, end));
  api.getLatestResult.mockResolvedValue({ projectId: "p1", topPairs: [] });
});

describe("opening a pair", () => {
  it("asks the light workspace, then the format panel, then the images without and with thumbnails", async () => {
    const ws = useWorkspaceStore();
    await ws.open("pair-1", "p1");
    await settle();
    expect(api.getPairWorkspace).toHaveBeenCalledWith("pair-1");
    const order = [api.getPairWorkspace, api.getPairFormatCompare, api.getPairImageCompare].map(
      (f) => f.mock.invocationCallOrder[0]!,
    );
    expect(order).toEqual([...order].sort((a, b) => a - b));
    expect(api.getPairImageCompare.mock.calls.map((c) => c[1])).toEqual([false, true]);
    expect(ws.thumbsLoaded).toBe(true);
    expect(ws.imageCompare?.matches?.[0]?.thumbRefA).toBe("ab".repeat(32));
  });

  it("a workspace call the back end lacks leaves its coded error and no half-open pair", async () => {
    api.getPairWorkspace.mockRejectedValue(unknownMethod("GetPairWorkspace"));
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    expect(ws.workspace).toBeNull();
    expect(ws.error?.code).toBe("ERR_INVALID_ARG");
    expect(ws.error?.message).toContain("GetPairWorkspace");
    expect(api.getPairFormatCompare).not.toHaveBeenCalled();
  });

  it("a failing side panel shows its error while the panes stay usable", async () => {
    api.getPairFormatCompare.mockRejectedValue(unknownMethod("GetPairFormatCompare"));
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    await settle();
    expect(ws.formatError).toContain("[ERR_INVALID_ARG]");
    expect(ws.workspace).not.toBeNull();
    expect(ws.imageCompare).not.toBeNull();
  });

  it("an answer for a pair left behind does not overwrite the pair opened since", async () => {
    let release!: (v: unknown) => void;
    api.getPairWorkspace.mockImplementationOnce(() => new Promise((r) => (release = r)));
    const ws = useWorkspaceStore();
    const first = ws.open("old");
    await ws.open("pair-1");
    release({ ...workspaceFixture(), pairId: "old" });
    await first;
    expect(ws.workspace?.pairId).toBe("pair-1");
  });
});

describe("paging a long side", () => {
  it("starts with the partial first answer and pages to the end with progress", async () => {
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    const a = () => ws.panes.a.paras;
    expect(a().loadedCount()).toBe(80);
    expect(ws.blocksA.at(-1)).toEqual({ kind: "gap", start: 80, end: LONG_SIDE });
    let guard = 0;
    while (!a().complete() && guard++ < 10) await ws.loadNextPage("a");
    expect(a().progress()).toBe(1);
    expect(ws.blocksA.some((b) => b.kind === "gap")).toBe(false);
    for (const call of api.getParagraphRange.mock.calls) {
      expect(call[1]).toBe("a");
      expect(call[3] - call[2]).toBeLessThanOrEqual(150);
    }
    expect(api.getParagraphsFull).not.toHaveBeenCalled();
  });

  it("a missing paging call shows its coded error in the pane and keeps what was there", async () => {
    api.getParagraphRange.mockRejectedValue(unknownMethod("GetWorkspaceParagraphRange"));
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    await ws.loadNextPage("a");
    expect(ws.panes.a.error).toBe("[ERR_INVALID_ARG] unknown method CompareService.GetWorkspaceParagraphRange");
    expect(ws.panes.a.paras.loadedCount()).toBe(80);
    expect(ws.panes.a.busy).toBe(false);
  });

  it("an empty answer for a range inside the side does not make the pane ask again forever", async () => {
    api.getParagraphRange.mockResolvedValue([]);
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    await ws.loadNextPage("a");
    await ws.loadNextPage("a");
    await ws.loadNextPage("a");
    expect(api.getParagraphRange.mock.calls.map((c) => c[2])).toEqual([80, 230, 380]);
  });

  it("all paragraphs at once only when asked", async () => {
    api.getParagraphsFull.mockResolvedValue(rangeAnswer(0, LONG_SIDE));
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    await ws.loadAll("a");
    expect(api.getParagraphsFull).toHaveBeenCalledWith("pair-1", "a");
    expect(ws.panes.a.paras.complete()).toBe(true);
  });

  it("selecting a match far down loads the page that holds it on that side", async () => {
    const fx = workspaceFixture();
    fx.matches = [{ id: "far", segAIndex: 350, segBIndex: 1, score: 0.8, evidenceTier: "red" }];
    api.getPairWorkspace.mockResolvedValue(fx);
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    ws.select("far");
    await settle();
    expect(api.getParagraphRange).toHaveBeenCalledWith("pair-1", "a", 350, 500);
    expect(api.getParagraphRange.mock.calls.some((c) => c[1] === "b")).toBe(false); // B's paragraph is already there
    expect(ws.read.has("far")).toBe(true);
  });
});

describe("a jump to a passage beyond what a pane holds", () => {
  async function farPair() {
    const fx = workspaceFixture();
    fx.matches = [{ id: "far", segAIndex: 350, segBIndex: 1, score: 0.8, evidenceTier: "red" }];
    api.getPairWorkspace.mockResolvedValue(fx);
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    return ws;
  }

  it("waits for the page the pane is already loading, then loads the passage's page and asks both panes to go there", async () => {
    const ws = await farPair();
    let release: () => void = () => {};
    api.getParagraphRange.mockImplementationOnce(
      (_p: string, _s: string, start: number, end: number) => new Promise((r) => (release = () => r(rangeAnswer(start, end)))),
    );
    void ws.loadNextPage("a"); // scrolling pages in the next stretch
    ws.select("far");
    await settle();
    expect(ws.reveal.a.index).toBeNull(); // not before its paragraph is there
    release();
    await vi.waitFor(() => expect(ws.reveal.a).toEqual({ index: 350, seq: 1 }));
    expect(api.getParagraphRange.mock.calls.map((c) => [c[1], c[2]])).toEqual([["a", 80], ["a", 350]]);
    expect(ws.panes.a.paras.isLoadedAt(350)).toBe(true);
    expect(ws.reveal.b).toEqual({ index: 1, seq: 1 });
  });

  it("a second jump to the same passage asks again, and a jump on one side leaves the other alone", async () => {
    const ws = await farPair();
    ws.select("far");
    await vi.waitFor(() => expect(ws.reveal.a.seq).toBe(1));
    ws.select("far");
    await vi.waitFor(() => expect(ws.reveal.a.seq).toBe(2));
    await ws.jumpTo({ b: 4 });
    expect(ws.reveal).toEqual({ a: { index: 350, seq: 2 }, b: { index: 4, seq: 3 } });
  });
});

describe("panes of the fixture", () => {
  it("a table row reads as one line on its leader with the cell's mark moved to its place", async () => {
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    const row = ws.blocksA.find((b) => b.kind === "row")!;
    expect(row).toMatchObject({ index: 2, members: [2, 3], text: "项目经理  ·  张三 高级工程师" });
    const chars = [...(row.kind === "row" ? row.text : "")];
    expect(row.kind === "row" && row.marks.map((m) => chars.slice(m.start, m.end).join(""))).toEqual(["高级工程师"]);
    expect(ws.blocksA.some((b) => b.kind === "para" && b.index === 3)).toBe(false);
  });

  it("the navigator leaves the tender-excluded match out and a filter changes the count", async () => {
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    expect(ws.items.map((m) => m.id)).toEqual(["s1", "s2", "t1"]);
    ws.filter = { ...ws.filter, tiers: ["red"] };
    expect(ws.shown.map((m) => m.id)).toEqual(["s1"]);
  });
});

describe("previous and next pair", () => {
  it.each([
    {
      name: "level, then segments, then focus hits",
      topPairs: [
        { pairId: "low-1", riskLevel: "low", segmentCount: 50 },
        { pairId: "pair-1", riskLevel: "medium", segmentCount: 3 },
        { pairId: "high-1", riskLevel: "high", segmentCount: 1 },
        { pairId: "mid-0", riskLevel: "medium", segmentCount: 3, focusKeywordHitCount: 1 },
      ],
      neighbours: { previous: "mid-0", next: "low-1" },
    },
    {
      name: "a level in any of its spellings",
      topPairs: [
        { pairId: "a-low", riskLevel: "low", segmentCount: 9 },
        { pairId: "b-red", riskLevel: "red", segmentCount: 1 },
        { pairId: "pair-1", riskLevel: "mid", segmentCount: 2 },
        { pairId: "c-orange", riskLevel: "orange", segmentCount: 2, focusKeywordHitCount: 3 },
      ],
      neighbours: { previous: "c-orange", next: "a-low" },
    },
  ])("follow the overview's ranking of the project's pairs: $name", async ({ topPairs, neighbours }) => {
    api.getLatestResult.mockResolvedValue({ projectId: "p1", topPairs });
    const ws = useWorkspaceStore();
    await ws.open("pair-1", "p1");
    await settle();
    expect(ws.neighbours).toEqual(neighbours);
  });

  it("an overview already loaded for the project is used as it stands", async () => {
    const overview = useOverviewStore();
    overview.result = fillResult({ projectId: "p1", topPairs: [{ pairId: "pair-1", riskLevel: "high" }, { pairId: "after" }] });
    overview.loadedProjectId = "p1";
    const ws = useWorkspaceStore();
    await ws.open("pair-1", "p1");
    await settle();
    expect(api.getLatestResult).not.toHaveBeenCalled();
    expect(ws.neighbours).toEqual({ previous: null, next: "after" });
  });

  it("a result of another project is ignored", async () => {
    api.getLatestResult.mockResolvedValue({ projectId: "other", topPairs: [{ pairId: "pair-1" }, { pairId: "x" }] });
    const ws = useWorkspaceStore();
    await ws.open("pair-1", "p1");
    await settle();
    expect(ws.neighbours).toEqual({ previous: null, next: null });
  });
});

describe("workbook export", () => {
  it("is busy while it runs, keeps the written path, and a cancelled dialog keeps nothing", async () => {
    let done!: (v: string) => void;
    api.exportPairExcel.mockImplementationOnce(() => new Promise((r) => (done = r)));
    const ws = useWorkspaceStore();
    await ws.open("pair-1");
    const run = ws.exportExcel();
    expect(ws.exporting).toBe(true);
    expect(await ws.exportExcel()).toBe(""); // a second click while busy does nothing
    done("/tmp/证据.xlsx");
    expect(await run).toBe("/tmp/证据.xlsx");
    expect(ws.exporting).toBe(false);
    expect(ws.exportedPath).toBe("/tmp/证据.xlsx");
    api.exportPairExcel.mockResolvedValueOnce("");
    expect(await ws.exportExcel()).toBe("");
    expect(api.exportPairExcel).toHaveBeenCalledTimes(2);
  });
});
