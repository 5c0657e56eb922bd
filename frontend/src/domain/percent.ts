// The similarity of a pair as every view shows it: the overall score (0..1) in
// per cent with one decimal, rounded as the back end rounds the figure it
// writes into the project cards and workbooks. Values above 1 are taken as
// per cent already.
export function similarityPercent(score: number | undefined): string {
  const s = score ?? 0;
  const tenths = s <= 1 ? Math.round(s * 1000) : Math.round(s * 10);
  const v = Math.min(1000, Math.max(0, tenths)) / 10;
  return `${v.toFixed(1)}%`;
}
