import { describe, expect, it } from "vitest";
import { EMPTY_FILTER, countLabel, filterItems, navigatorItems, nextId, nextUnreadId, previousId, type NavigatorFilter } from "./navigator";
import { compareMetadata, metadataStatus } from "./metadata";
import type { MatchAnchorDTO } from "./types";

function m(id: string, over: Partial<MatchAnchorDTO>): MatchAnchorDTO {
  return { id, segAIndex: 0, segBIndex: 0, score: 0.5, ...over };
}

const matches: MatchAnchorDTO[] = [
  m("r1", { evidenceTier: "red", evidenceScale: "paragraph", overlapRunes: 40, score: 0.9, sectionId: "s1", textAPreview: "项目经理负责制" }),
  m("o1", { evidenceTier: "orange", evidenceScale: "sentence", overlapRunes: 12, score: 0.6, sectionId: "s1", textBPreview: "施工组织设计" }),
  m("b1", { tier: "blue", scale: "sentence", overlapRunes: 8, score: 0.3, sectionId: "s2", overlapPreview: "质量保证体系" }),
  m("x1", { evidenceTier: "red", overlapRunes: 99, score: 1, excludedByTender: true }),
];

describe("navigator filters and counts", () => {
  const items = navigatorItems(matches);
  it.each<{ name: string; filter: Partial<NavigatorFilter>; want: string[] }>([
    { name: "no filter keeps everything outside the tender exclusion", filter: {}, want: ["r1", "o1", "b1"] },
    { name: "tier", filter: { tiers: ["red", "blue"] }, want: ["r1", "b1"] },
    { name: "scale, read from either field", filter: { scale: "sentence" }, want: ["o1", "b1"] },
    { name: "minimum overlap is inclusive", filter: { minOverlap: 12 }, want: ["r1", "o1"] },
    { name: "similarity", filter: { minSimilarity: 0.6 }, want: ["r1", "o1"] },
    { name: "chapter", filter: { chapter: "s2" }, want: ["b1"] },
    { name: "keyword in either side's preview or the overlap", filter: { keyword: " 施工 " }, want: ["o1"] },
    { name: "filters combine", filter: { chapter: "s1", tiers: ["orange"], minOverlap: 20 }, want: [] },
  ])("$name", ({ filter, want }) => {
    const shown = filterItems(items, { ...EMPTY_FILTER, ...filter });
    expect(shown.map((x) => x.id)).toEqual(want);
    expect(countLabel(shown.length, items.length)).toBe(`筛选后 ${want.length} / 总数 3`);
  });
});

describe("one entry per evidence record", () => {
  it("lists the records' matches in the records' order with their labels, once each", () => {
    const items = navigatorItems(matches, [
      { id: "b1", segAIndex: 0, segBIndex: 0, navLabel: "质量保证体系" },
      { id: "r1", segAIndex: 0, segBIndex: 0, navLabel: "实行项目经理负责制" },
      { id: "r1", segAIndex: 0, segBIndex: 0, navLabel: "重复" },
      { id: "x1", segAIndex: 0, segBIndex: 0, navLabel: "招标文件原文" }, // tender text stays out
      { id: "gone", segAIndex: 0, segBIndex: 0, navLabel: "无对应" },
    ]);
    expect(items.map((x) => [x.id, x.navLabel])).toEqual([
      ["b1", "质量保证体系"],
      ["r1", "实行项目经理负责制"],
    ]);
    // o1 is covered by a record of another match: no entry of its own.
    expect(filterItems(items, { ...EMPTY_FILTER, keyword: "负责制" }).map((x) => x.id)).toEqual(["r1"]);
  });

  it("without records every match is an entry, labelled by its side previews", () => {
    expect(navigatorItems(matches).map((x) => x.navLabel)).toEqual(["项目经理负责制", "施工组织设计", ""]);
  });
});

describe("steps", () => {
  const ids = ["a", "b", "c", "d"];
  it.each([
    { current: null, next: "a", previous: "d" },
    { current: "b", next: "c", previous: "a" },
    { current: "d", next: null, previous: "c" },
    { current: "a", next: "b", previous: null },
    { current: "gone", next: "a", previous: "d" },
  ])("from $current", ({ current, next, previous }) => {
    expect(nextId(ids, current)).toBe(next);
    expect(previousId(ids, current)).toBe(previous);
  });

  it.each([
    { current: "a", read: ["a", "b"], want: "c" },
    { current: "c", read: ["c", "d"], want: "a" }, // goes round
    { current: null, read: [], want: "a" },
    { current: "b", read: ["a", "c", "d"], want: "b" }, // only the current one is left
    { current: "b", read: ["a", "b", "c", "d"], want: null },
  ])("next unread from $current with $read read", ({ current, read, want }) => {
    expect(nextUnreadId(ids, current, new Set(read))).toBe(want);
  });

  it("nothing to step through", () => {
    expect(nextId([], null)).toBeNull();
    expect(previousId([], "a")).toBeNull();
    expect(nextUnreadId([], null, new Set())).toBeNull();
  });
});

describe("metadata labels", () => {
  it.each([
    { key: "author", a: "", b: "", flags: [], want: "无" },
    { key: "author", a: "张三", b: "", flags: [], want: "仅 A" },
    { key: "author", a: "", b: "李四", flags: [], want: "仅 B" },
    { key: "creator_tool", a: "Microsoft Word", b: "microsoft word", flags: [], want: "相同" },
    { key: "create_time", a: "2024-01-01T10:00:00Z", b: "2024-01-01T10:03:00Z", flags: ["close_create_time"], want: "接近" },
    { key: "create_time", a: "2024-01-01T10:00:00Z", b: "2024-05-01T10:00:00Z", flags: [], want: "不同" },
    { key: "author", a: "张三", b: "李四", flags: ["close_create_time"], want: "不同" }, // a close flag speaks only for its key
  ])("$key: '$a' / '$b' is $want", ({ key, a, b, flags, want }) => {
    expect(metadataStatus(key, a, b, flags)).toBe(want);
  });

  it("lists known keys first in their order, then other keys, and joins repeated values", () => {
    const rows = compareMetadata(
      [
        { key: "zz_custom", value: "x" },
        { key: "author", value: "张三" },
        { key: "author", value: " 张三 " },
        { key: "company", value: "甲公司" },
      ],
      [{ key: "author", value: "张三" }, { key: "company", value: "乙公司" }],
      null,
    );
    const byKey = Object.fromEntries(rows.map((r) => [r.key, r]));
    expect(rows[0]!.key).toBe("author");
    expect(rows.at(-1)!.key).toBe("zz_custom");
    expect(byKey.author!.status).toBe("相同");
    expect(byKey.company!.status).toBe("不同");
    expect(byKey.zz_custom!).toMatchObject({ label: "其他属性", status: "仅 A" });
    expect(byKey.title!.status).toBe("无");
  });
});
