// Paint runs of one paragraph: its display marks (rune offsets) become runs that
// cover the text end to end in UTF-16 positions. Where marks overlap the stronger
// tier shows (red over orange over blue); every run keeps the ids of all marks
// that cover it so a click can reach each of them.
import type { DisplayMarkDTO, Tier } from "./types";
import { runeRangeToUtf16, runeToUtf16Table } from "./utf16";

export interface PaintRun {
  start: number; // UTF-16, end exclusive
  end: number;
  text: string;
  tier: Tier | null;
  matchIds: string[];
}

const RANK: Record<string, number> = { red: 3, orange: 2, blue: 1 };

export function tierRank(tier: string | undefined): number {
  return RANK[tier ?? ""] ?? 0;
}

// An unknown or missing tier paints as the weakest one: a mark is still a mark.
export function normalTier(tier: string | undefined): Tier {
  return tier === "red" || tier === "orange" ? tier : "blue";
}

export function paintRuns(text: string, marks: readonly DisplayMarkDTO[] | null | undefined): PaintRun[] {
  const table = runeToUtf16Table(text);
  const spans: { start: number; end: number; tier: Tier; id: string }[] = [];
  for (const m of marks ?? []) {
    const r = runeRangeToUtf16(table, m.start, m.end);
    if (r) spans.push({ ...r, tier: normalTier(m.evidenceTier), id: m.matchId ?? "" });
  }
  const cuts = new Set<number>([0, text.length]);
  for (const s of spans) {
    cuts.add(s.start);
    cuts.add(s.end);
  }
  const points = [...cuts].sort((a, b) => a - b);
  const runs: PaintRun[] = [];
  for (let i = 0; i + 1 < points.length; i++) {
    const start = points[i]!;
    const end = points[i + 1]!;
    let tier: Tier | null = null;
    const ids: string[] = [];
    for (const s of spans) {
      if (s.start <= start && end <= s.end) {
        if (tier === null || tierRank(s.tier) > tierRank(tier)) tier = s.tier;
        if (s.id !== "" && !ids.includes(s.id)) ids.push(s.id);
      }
    }
    const prev = runs[runs.length - 1];
    if (prev && prev.tier === tier && sameIds(prev.matchIds, ids)) {
      prev.end = end;
      prev.text = text.slice(prev.start, end);
    } else {
      runs.push({ start, end, text: text.slice(start, end), tier, matchIds: ids });
    }
  }
  return runs;
}

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}
