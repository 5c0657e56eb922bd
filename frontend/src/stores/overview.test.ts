import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createPinia, setActivePinia } from "pinia";
import fixture from "./testdata/overview-result.json";
import type { PairSummaryDTO } from "../api/types";

const api = vi.hoisted(() => ({ getLatestResult: vi.fn(), getResultByJob: vi.fn() }));
vi.mock("../api/client", () => ({ compareApi: api }));

import {
  FOREIGN_RESULT_TEXT,
  dimensionCounts,
  exclusionStatLine,
  fillPair,
  fillResult,
  leftOutLines,
  filterPairs,
  levelStats,
  rankPairs,
  useOverviewStore,
} from "./overview";
import { useToastStore } from "./toasts";

function pair(pairId: string, riskLevel: string, segmentCount: number, focusKeywordHitCount = 0): PairSummaryDTO {
  return fillPair({ pairId, riskLevel, segmentCount, focusKeywordHitCount });
}

describe("ranking", () => {
  test.each([
    ["a low pair with many matches stays below every medium pair", [pair("l", "low", 15), pair("m", "medium", 1)], ["m", "l"]],
    ["equal levels rank by content matches", [pair("x", "high", 2), pair("y", "high", 9)], ["y", "x"]],
    ["equal levels and matches rank by focus hits", [pair("x", "high", 5, 1), pair("y", "high", 5, 3)], ["y", "x"]],
    ["a full tie ranks by pair id", [pair("b", "medium", 5, 1), pair("a", "medium", 5, 1)], ["a", "b"]],
    ["tiers read as levels", [pair("o", "orange", 0), pair("r", "red", 0), pair("x", "unknown", 99)], ["r", "o", "x"]],
  ])("%s", (_name, pairs, order) => {
    expect(rankPairs(pairs).map((p) => p.pairId)).toEqual(order);
  });

  test("the fixture ranks high before medium before low, ties by focus hits", () => {
    const ranked = rankPairs(fillResult(fixture).topPairs);
    expect(ranked.map((p) => p.pairId)).toEqual(["pair-high-a", "pair-high-b", "pair-medium", "pair-low"]);
  });

  test.each([
    ["all", ["pair-high-a", "pair-high-b", "pair-medium", "pair-low"]],
    ["medium", ["pair-medium"]],
    ["high", ["pair-high-a", "pair-high-b"]],
  ] as const)("filter %s", (filter, ids) => {
    expect(filterPairs(rankPairs(fillResult(fixture).topPairs), filter).map((p) => p.pairId)).toEqual(ids);
  });
});

describe("filling missing fields", () => {
  test.each([
    ["pair id from the id field", { id: "p1" }, { pairId: "p1" }],
    ["scores from the overall score", { pairId: "p", overallScore: 0.5 }, { scores: expect.objectContaining({ overall: 0.5, flag: "none" }) }],
    ["overall score from the scores", { pairId: "p", scores: { overall: 0.4 } }, { overallScore: 0.4 }],
    ["flag none for a low pair", { pairId: "p", riskLevel: "low" }, { flag: "none" }],
    ["flag from a high level", { pairId: "p", riskLevel: "high" }, { flag: "high" }],
    ["counts 0", { pairId: "p" }, { segmentCount: 0, focusKeywordHitCount: 0, imageExactCount: 0, metadataSameCount: 0 }],
    ["no metadata flags as an empty list", { pairId: "p", metadataFlags: null }, { metadataFlags: [] }],
    ["a number that is not one", { pairId: "p", segmentCount: "12", overallScore: Number.NaN }, { segmentCount: 0, overallScore: 0 }],
    ["missing level reads low", { pairId: "p" }, { riskLevel: "low" }],
  ])("%s", (_name, given, want) => {
    expect(fillPair(given)).toMatchObject(want);
  });

  test("a result without lists gets empty ones and counts from what it holds", () => {
    const r = fillResult({ jobId: "j", topPairs: [{ pairId: "a" }], documents: [{ id: "d1" }] }, "p-asked");
    expect(r).toMatchObject({ projectId: "p-asked", pairCount: 1, selectedDocCount: 1, matrix: [], sameFilePairs: [] });
    expect(r.documents).toEqual([{ id: "d1", name: "d1", fileHash: "" }]);
    expect(r.tenderExclusion).toBeUndefined();
    expect(r.leftOutDocuments).toEqual([]);
    expect(r.failedPairs).toEqual([]);
    expect(fillResult(null).topPairs).toEqual([]);
  });

  test("what the analysis left out is filled and said in the workbook's words", () => {
    const r = fillResult({
      leftOutDocuments: [{ docId: "d9", reason: "解析超时" }, "not a record"],
      failedPairs: [{ docAId: "a", docBId: "b", docAName: "甲.docx", error: 7 }],
    });
    expect(r.leftOutDocuments).toEqual([
      { docId: "d9", fileName: "d9", reason: "解析超时" },
      { docId: "", fileName: "", reason: "" },
    ]);
    expect(r.failedPairs).toEqual([{ docAId: "a", docBId: "b", docAName: "甲.docx", docBName: "b", error: "" }]);
    expect(leftOutLines(fillResult(fixture))).toEqual([
      "未参与比对：戊公司投标书.docx：解析超时",
      "比对失败，已略过：丙公司投标书.docx ↔ 甲公司投标书.docx：broken table",
    ]);
    expect(leftOutLines(null)).toEqual([]);
  });

  test("documents removed since the analysis are named with the pairs that hold them", () => {
    const r = fillResult({ topPairs: [{ pairId: "a", docRemoved: true }, { pairId: "b" }], removedDocIds: ["d2", 7] });
    expect(r.removedDocIds).toEqual(["d2"]);
    expect(r.topPairs.map((p) => p.docRemoved === true)).toEqual([true, false]);
    expect(fillResult({ topPairs: [] }).removedDocIds).toBeUndefined();
  });
});

describe("summaries of the fixture", () => {
  const result = fillResult(fixture);

  test("level counts with their shares", () => {
    expect(levelStats(result.topPairs)).toEqual([
      { level: "high", count: 2, share: 50 },
      { level: "medium", count: 1, share: 25 },
      { level: "low", count: 1, share: 25 },
    ]);
    expect(levelStats([])).toEqual([
      { level: "high", count: 0, share: 0 },
      { level: "medium", count: 0, share: 0 },
      { level: "low", count: 0, share: 0 },
    ]);
  });

  test("six dimensions count the pairs with evidence in each", () => {
    const counts = Object.fromEntries(dimensionCounts(result.topPairs).map((d) => [d.label, d.count]));
    expect(counts).toEqual({ 关键信息: 2, 内容: 4, 指纹提示: 1, 元数据: 2, 格式: 2, 图片: 2 });
  });

  test("the exclusion line", () => {
    expect(exclusionStatLine(result.tenderExclusion)).toBe(
      "排除统计：配置引用 2 · 精确/模板排除 5 · 索引排除 4 · 模板段落 120 · 跳过段落 37 · 排除相似片段 9 · 比对文档对 6",
    );
    expect(exclusionStatLine(undefined)).toBe("");
  });
});

describe("overview store", () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    api.getLatestResult.mockReset();
    api.getResultByJob.mockReset();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  test("one request per project and job; a forced load asks again", async () => {
    let release: (v: unknown) => void = () => {};
    api.getLatestResult.mockImplementation(() => new Promise((r) => (release = r)));
    const store = useOverviewStore();
    const first = store.load({ projectId: "p-road" });
    const second = store.load({ projectId: "p-road" });
    expect(api.getLatestResult).toHaveBeenCalledTimes(1);
    release(fixture);
    await Promise.all([first, second]);
    await store.load({ projectId: "p-road" });
    expect(api.getLatestResult).toHaveBeenCalledTimes(1);
    expect(store.resultFor("p-road")?.topPairs).toHaveLength(4);

    api.getLatestResult.mockResolvedValue(fixture);
    await store.load({ projectId: "p-road", force: true });
    expect(api.getLatestResult).toHaveBeenCalledTimes(2);

    api.getResultByJob.mockResolvedValue(fixture);
    await store.load({ projectId: "p-road", jobId: "7c1f3a9e" });
    expect(api.getResultByJob).toHaveBeenCalledWith("7c1f3a9e");
  });

  test("a result of another project is dropped with a warning", async () => {
    api.getLatestResult.mockResolvedValue(fixture);
    const store = useOverviewStore();
    await store.load({ projectId: "p-other" });
    expect(store.resultFor("p-other")).toBeNull();
    expect(useToastStore().toasts.map((t) => [t.kind, t.text])).toEqual([["warning", FOREIGN_RESULT_TEXT]]);
  });

  test("a failed load keeps its error and shows no other project's result", async () => {
    api.getLatestResult.mockResolvedValueOnce(fixture).mockRejectedValueOnce(new Error("[ERR_NOT_FOUND] 无比对结果"));
    const store = useOverviewStore();
    await store.load({ projectId: "p-road" });
    await store.load({ projectId: "p-empty" });
    expect(store.resultFor("p-empty")).toBeNull();
    expect(store.error?.message).toBe("无比对结果");
  });
});
