import { describe, expect, it } from "vitest";
import { similarityPercent } from "./percent";

describe("similarityPercent", () => {
  it("shows the overall score with one decimal wherever a pair's similarity appears", () => {
    const cases: [number | undefined, string][] = [
      [0.276, "27.6%"],
      [0.2765, "27.7%"],
      [0.28, "28.0%"],
      [1, "100.0%"],
      [1.3, "1.3%"],
      [45.66, "45.7%"],
      [-0.2, "0.0%"],
      [undefined, "0.0%"],
    ];
    for (const [score, want] of cases) expect(similarityPercent(score)).toBe(want);
  });
});
