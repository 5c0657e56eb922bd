import { describe, expect, it } from "vitest";
import { pairQuery } from "./PairWorkspaceSwitch";

describe("the analysis route's pair query", () => {
  it.each([
    { query: {}, want: "" },
    { query: { pair: "" }, want: "" },
    { query: { pair: "  p-1 " }, want: "p-1" },
    { query: { pair: ["p-2", "p-3"] }, want: "p-2" },
    { query: { pair: null }, want: "" },
  ])("$query", ({ query, want }) => {
    expect(pairQuery(query)).toBe(want);
  });
});
