import { describe, expect, it } from "vitest";
import { ROW_SEPARATOR, rowLine } from "./rows";
import type { DisplayMarkDTO, ParagraphManifestDTO, TableRowViewRowDTO } from "./types";

function para(index: number, text: string, marks: DisplayMarkDTO[] = [], preview = text): ParagraphManifestDTO {
  return { index, text, displayText: text, textPreview: preview, matched: marks.length > 0, marks };
}

// Row of three cells: cell 0 holds paragraphs 10 and 11, cell 1 paragraph 12, cell 2 paragraph 13.
const row: TableRowViewRowDTO = {
  row: 1,
  leaderSegIndex: 10,
  memberSegIndexes: [10, 11, 12, 13],
  cells: [
    { col: 1, segIndexes: [12] },
    { col: 0, segIndexes: [10, 11] },
    { col: 2, segIndexes: [13] },
  ],
};

function byIndex(list: ParagraphManifestDTO[]) {
  return new Map(list.map((m) => [m.index, m]));
}

describe("row-wise table text", () => {
  it("leads with the first cell, joins paragraphs of a cell by a space and cells by the separator", () => {
    const line = rowLine(row, byIndex([para(10, "名称"), para(11, "规格"), para(12, "数量"), para(13, "单价")]))!;
    expect(line.text).toBe(`名称 规格${ROW_SEPARATOR}数量${ROW_SEPARATOR}单价`);
    expect(line.leader).toBe(10);
    expect(line.members).toEqual([10, 11, 12, 13]);
  });

  it("leaves empty cells out without doubling the separator", () => {
    const line = rowLine(row, byIndex([para(10, "名称"), para(11, ""), para(12, "", [], ""), para(13, "单价")]))!;
    expect(line.text).toBe(`名称${ROW_SEPARATOR}单价`);
  });

  const cases: { name: string; marks: Record<number, DisplayMarkDTO[]>; want: [number, number, string][] }[] = [
    {
      name: "a mark on the second paragraph of the first cell moves past the leader and a space",
      marks: { 11: [{ start: 0, end: 2, matchId: "m", evidenceTier: "red" }] },
      want: [[3, 5, "规格"]],
    },
    {
      name: "a mark in the second cell moves past the first cell and one separator",
      marks: { 12: [{ start: 1, end: 2, matchId: "m" }] },
      want: [[11, 12, "量"]],
    },
    {
      name: "a mark past its member's end is cut there; one starting at the end is dropped",
      marks: { 13: [{ start: 1, end: 9, matchId: "a" }, { start: 2, end: 5, matchId: "b" }] },
      want: [[18, 19, "价"]],
    },
    {
      name: "the leader's marks stay, even when they already reach into later cells",
      marks: { 10: [{ start: 0, end: 1, matchId: "x" }, { start: 10, end: 12, matchId: "y" }] },
      want: [
        [0, 1, "名"],
        [10, 12, "数量"],
      ],
    },
    {
      name: "a member mark that lands where the leader already has one is kept once",
      marks: { 10: [{ start: 10, end: 12, kind: "match", matchId: "y" }], 12: [{ start: 0, end: 2, kind: "match", matchId: "y" }] },
      want: [[10, 12, "数量"]],
    },
  ];
  it.each(cases)("$name", ({ marks, want }) => {
    const texts: [number, string][] = [
      [10, "名称"],
      [11, "规格"],
      [12, "数量"],
      [13, "单价"],
    ];
    const line = rowLine(row, byIndex(texts.map(([i, t]) => para(i, t, marks[i] ?? []))))!;
    const chars = [...line.text];
    expect(line.marks.map((m) => [m.start, m.end, chars.slice(m.start, m.end).join("")])).toEqual(want);
  });

  it("counts a supplementary character as one rune when shifting", () => {
    const line = rowLine(
      row,
      byIndex([para(10, "𠀀"), para(11, "乙"), para(12, "丙丁", [{ start: 1, end: 2, matchId: "m" }]), para(13, "戊")]),
    )!;
    expect([...line.text].slice(line.marks[0]!.start, line.marks[0]!.end).join("")).toBe("丁");
  });

  it.each([
    { name: "a member not loaded yet", list: [para(10, "名称"), para(11, "规格"), para(13, "单价")] },
    { name: "a member with only its preview", list: [para(10, "名称"), para(11, "规格"), para(12, "", [], "数量很长…"), para(13, "单价")] },
  ])("no row line with $name", ({ list }) => {
    expect(rowLine(row, byIndex(list))).toBeNull();
  });
});
