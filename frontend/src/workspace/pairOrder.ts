// The previous-pair and next-pair steps of the workspace, over the pair ids in
// the risk overview's order (the overview's ranking makes that order).
export function neighbourPairs(orderedIds: readonly string[], current: string): { previous: string | null; next: string | null } {
  const i = orderedIds.indexOf(current);
  if (i < 0) return { previous: null, next: null };
  return { previous: i > 0 ? orderedIds[i - 1]! : null, next: i + 1 < orderedIds.length ? orderedIds[i + 1]! : null };
}
