// The order of the ranked pairs on the risk overview, for the previous-pair and
// next-pair steps of the workspace.
export interface RankedPair {
  pairId: string;
  riskLevel?: string;
  segmentCount?: number;
  focusKeywordHitCount?: number;
}

function levelRank(level: string | undefined): number {
  if (level === "high") return 3;
  if (level === "medium") return 2;
  return 1;
}

export function rankPairs<T extends RankedPair>(pairs: readonly T[]): T[] {
  return [...pairs].sort(
    (a, b) =>
      levelRank(b.riskLevel) - levelRank(a.riskLevel) ||
      (b.segmentCount ?? 0) - (a.segmentCount ?? 0) ||
      (b.focusKeywordHitCount ?? 0) - (a.focusKeywordHitCount ?? 0) ||
      (a.pairId < b.pairId ? -1 : a.pairId > b.pairId ? 1 : 0),
  );
}

export function neighbourPairs(orderedIds: readonly string[], current: string): { previous: string | null; next: string | null } {
  const i = orderedIds.indexOf(current);
  if (i < 0) return { previous: null, next: null };
  return { previous: i > 0 ? orderedIds[i - 1]! : null, next: i + 1 < orderedIds.length ? orderedIds[i + 1]! : null };
}
