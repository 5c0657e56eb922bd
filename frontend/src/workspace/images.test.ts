import { describe, expect, it } from "vitest";
import { withPlaces } from "./images";
import type { ImageCompareDTO } from "./types";

const counts = { exactCount: 2, similarCount: 0, countA: 2, countB: 2 };

describe("image comparison places", () => {
  it("keeps the paragraphs of the answer without thumbnails once the thumbnails arrive", () => {
    const placed: ImageCompareDTO = {
      ...counts,
      matches: [
        { matchType: "exact", sha256A: "x", sha256B: "x", segAIndex: 7, segBIndex: 9, figureOrdinalA: 1, figureOrdinalB: 2, pageA: 3 },
        { matchType: "exact", sha256A: "y", sha256B: "y", segAIndex: -1, segBIndex: 4 },
      ],
    };
    const thumbs: ImageCompareDTO = {
      ...counts,
      matches: [
        { matchType: "exact", sha256A: "y", sha256B: "y", thumbRefA: "t-y", segBIndex: 2 },
        { matchType: "exact", sha256A: "x", sha256B: "x", thumbRefA: "t-x", segAIndex: 1, figureOrdinalA: 1 },
        { matchType: "exact", sha256A: "z", sha256B: "z", thumbRefA: "t-z", segAIndex: 5 },
      ],
    };
    const got = withPlaces(thumbs, placed).matches!;
    expect(got.map((m) => [m.thumbRefA, m.segAIndex, m.segBIndex, m.pageA])).toEqual([
      ["t-y", -1, 4, undefined],
      ["t-x", 7, 9, 3],
      ["t-z", 5, undefined, undefined],
    ]);
    expect(got[1]!.figureOrdinalB).toBe(2);
    expect(withPlaces(thumbs, null).matches).toEqual(thumbs.matches);
  });
});
