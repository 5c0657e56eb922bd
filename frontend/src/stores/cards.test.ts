import { describe, expect, test } from "vitest";
import {
  cardMatchesFilter,
  cardTag,
  cardTarget,
  defaultProjectName,
  mergeCardStatus,
  nameMatchesSearch,
  toProjectCard,
  type CardFilter,
} from "./cards";

describe("card status", () => {
  test.each([
    // own, latest job, merged
    ["cancelled", "completed", "cancelled"],
    ["completed", "cancelled", "cancelled"],
    ["queued", "cancelled", "cancelled"],
    ["running", "queued", "queued"],
    ["draft", "queued", "queued"],
    ["queued", undefined, "queued"],
    ["running", "running", "running"],
    ["completed", "completed", "completed"],
    ["failed", "completed", "failed"],
    ["draft", undefined, "draft"],
    ["pending", "failed", "failed"],
    ["pending", "running", "draft"],
    [undefined, "failed", "failed"],
    [undefined, undefined, "draft"],
    ["weird", "completed", "draft"],
  ] as const)("%s with job %s is %s", (own, job, merged) => {
    expect(mergeCardStatus(own, job)).toBe(merged);
  });
});

describe("card tags and click targets", () => {
  const job = (status: string) => ({ jobId: "j1", status, createdAt: 1, pairCount: 0 });
  test.each([
    [{ projectId: "p", status: "draft" }, "未分析", "project-detail"],
    [{ projectId: "p", status: "running", progress: 40, latestJob: job("running") }, "进行中", "project-progress"],
    [{ projectId: "p", status: "queued", latestJob: job("queued") }, "排队中", "project-progress"],
    [{ projectId: "p", status: "running", latestJob: job("queued") }, "排队中", "project-progress"],
    [{ projectId: "p", status: "failed", latestJob: job("cancelled") }, "已取消", "project-detail"],
    [{ projectId: "p", status: "failed", latestJob: job("failed") }, "失败", "project-detail"],
    [{ projectId: "p", status: "completed", latestJob: job("completed") }, "待核对", "project-analysis"],
    [{ projectId: "p", status: "completed", riskLevel: "pending", pairCount: 3 }, "待核对", "project-analysis"],
    [{ projectId: "p", status: "completed", riskLevel: "high" }, "紧急核查", "project-analysis"],
    [{ projectId: "p", status: "completed", riskLevel: "medium" }, "建议核查", "project-analysis"],
    [{ projectId: "p", status: "completed", riskLevel: "low" }, "低关注", "project-analysis"],
    [{ projectId: "p", status: "completed", riskLevel: "unheard" }, "待核对", "project-analysis"],
  ])("%j", (dto, tag, target) => {
    const card = toProjectCard(dto);
    expect([cardTag(card), cardTarget(card)]).toEqual([tag, target]);
  });

  test("the back end's medium is the store's mid, and only completed cards keep their figures", () => {
    expect(toProjectCard({ projectId: "p", status: "completed", riskLevel: "medium", repeatRate: 12.5, pairCount: 3 })).toEqual(
      { projectId: "p", status: "completed", riskLevel: "mid", repeatRate: 12.5, highSegmentCount: undefined, pairCount: 3 },
    );
    expect(toProjectCard({ projectId: "p", status: "running", riskLevel: "high", pairCount: 3, progress: 7 })).toEqual({
      projectId: "p",
      status: "running",
      progress: 7,
    });
  });
});

describe("list filters and search", () => {
  const cards = [
    { status: "draft" },
    { status: "running" },
    { status: "queued" },
    { status: "completed", riskLevel: "high" },
    { status: "completed", riskLevel: "mid" },
    { status: "failed" },
  ] as const;
  test.each([
    ["全部", [0, 1, 2, 3, 4, 5]],
    ["进行中", [1, 2]],
    ["已完成", [3, 4]],
    ["紧急核查", [3]],
  ] as const)("%s", (filter, shown) => {
    const kept = cards.flatMap((c, i) => (cardMatchesFilter(c, filter as CardFilter) ? [i] : []));
    expect(kept).toEqual(shown);
  });

  test.each([
    ["城南二标段", "", true],
    ["城南二标段", "  ", true],
    ["城南二标段", "二标", true],
    ["Road Works A", " works ", true],
    ["城南二标段", "三标", false],
  ])("%s searched for %j: %s", (name, search, found) => {
    expect(nameMatchesSearch(name, search)).toBe(found);
  });
});

test.each([
  [new Date(2026, 0, 5, 23, 59), "查重项目 2026-01-05"],
  [new Date(2026, 11, 31, 0, 0), "查重项目 2026-12-31"],
])("the create dialog proposes %s", (date, name) => {
  expect(defaultProjectName(date)).toBe(name);
});
