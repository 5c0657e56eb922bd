import { describe, expect, it } from "vitest";
import { paintRuns } from "./paint";
import { runeRangeToUtf16, runeToUtf16Table } from "./utf16";

describe("rune offsets to UTF-16 positions", () => {
  it.each([
    { text: "甲乙丙", start: 1, end: 2, want: "乙" },
    { text: "𠀀甲乙", start: 1, end: 2, want: "甲" }, // one supplementary character before the mark
    { text: "a😀b😀c", start: 3, end: 5, want: "😀c" },
    { text: "𠀀𠀁𠀂", start: 1, end: 3, want: "𠀁𠀂" },
    { text: "甲乙", start: 1, end: 99, want: "乙" }, // past the end is cut at the end
  ])("$text [$start, $end) is $want", ({ text, start, end, want }) => {
    const r = runeRangeToUtf16(runeToUtf16Table(text), start, end)!;
    expect(text.slice(r.start, r.end)).toBe(want);
  });

  it.each([
    { start: 2, end: 2 },
    { start: 3, end: 1 },
    { start: 5, end: 9 },
  ])("an empty range [$start, $end) gives nothing", ({ start, end }) => {
    expect(runeRangeToUtf16(runeToUtf16Table("𠀀甲"), start, end)).toBeNull();
  });
});

describe("paint runs", () => {
  const view = (text: string, marks: Parameters<typeof paintRuns>[1]) =>
    paintRuns(text, marks).map((r) => `${r.text}:${r.tier ?? "-"}:${r.matchIds.join("+")}`);

  it.each([
    {
      name: "a mark after a supplementary character lands on its own runes",
      text: "𠀀甲乙丙",
      marks: [{ start: 2, end: 3, evidenceTier: "red", matchId: "m1" }],
      want: ["𠀀甲:-:", "乙:red:m1", "丙:-:"],
    },
    {
      name: "red shows over orange over blue where they overlap",
      text: "一二三四五六",
      marks: [
        { start: 0, end: 6, evidenceTier: "blue", matchId: "b" },
        { start: 1, end: 4, evidenceTier: "orange", matchId: "o" },
        { start: 2, end: 3, evidenceTier: "red", matchId: "r" },
      ],
      want: ["一:blue:b", "二:orange:b+o", "三:red:b+o+r", "四:orange:b+o", "五六:blue:b"],
    },
    {
      name: "a weaker mark listed later does not cover a stronger one",
      text: "一二三",
      marks: [
        { start: 0, end: 3, evidenceTier: "red", matchId: "r" },
        { start: 0, end: 3, evidenceTier: "blue", matchId: "b" },
      ],
      want: ["一二三:red:r+b"],
    },
    {
      name: "an unknown tier paints blue and bad ranges are dropped",
      text: "一二三",
      marks: [
        { start: 1, end: 2, evidenceTier: "purple", matchId: "x" },
        { start: 2, end: 1, evidenceTier: "red", matchId: "bad" },
        { start: -4, end: 0, evidenceTier: "red", matchId: "bad2" },
      ],
      want: ["一:-:", "二:blue:x", "三:-:"],
    },
    { name: "no marks: one plain run", text: "一二", marks: null, want: ["一二:-:"] },
  ])("$name", ({ text, marks, want }) => {
    expect(view(text, marks)).toEqual(want);
  });

  it("runs cover the text end to end", () => {
    const text = "😀甲😀乙";
    const runs = paintRuns(text, [{ start: 1, end: 3, evidenceTier: "orange" }]);
    expect(runs.map((r) => r.text).join("")).toBe(text);
    expect(runs[0]!.start).toBe(0);
    expect(runs.at(-1)!.end).toBe(text.length);
  });
});
