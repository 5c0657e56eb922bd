// The evidence navigator: the pair's display matches outside the tender exclusion,
// narrowed by the reader's filters, and the steps through them.
import type { EvidenceRecordDTO, MatchAnchorDTO, Tier } from "./types";
import { normalTier } from "./paint";

export interface NavigatorFilter {
  tiers: Tier[]; // empty: every tier
  scale: "" | "sentence" | "paragraph";
  minOverlap: number; // runes
  minSimilarity: number; // 0..1
  chapter: string; // section id; "" for all
  keyword: string;
}

export const EMPTY_FILTER: NavigatorFilter = { tiers: [], scale: "", minOverlap: 0, minSimilarity: 0, chapter: "", keyword: "" };

export function matchTier(m: MatchAnchorDTO): Tier {
  return normalTier(m.evidenceTier || m.tier);
}

export function matchScale(m: MatchAnchorDTO): string {
  return m.evidenceScale || m.scale || "";
}

// A navigator entry: the match that stands for one passage, with the passage's label.
export type NavigatorItem = MatchAnchorDTO & { navLabel: string };

// One entry per evidence record, in the records' order: the workspace gives
// one record per passage, so matches that cover a passage twice list it once.
// Without records every match is an entry.
export function navigatorItems(
  matches: readonly MatchAnchorDTO[] | null | undefined,
  records?: readonly EvidenceRecordDTO[] | null,
): NavigatorItem[] {
  const shown = (matches ?? []).filter((m) => !m.excludedByTender && m.id !== "");
  if (!records) return shown.map((m) => ({ ...m, navLabel: m.textAPreview || m.textBPreview || "" }));
  const byId = new Map(shown.map((m) => [m.id, m]));
  const out: NavigatorItem[] = [];
  for (const r of records) {
    const m = byId.get(r.id);
    if (!m) continue;
    byId.delete(r.id);
    out.push({ ...m, navLabel: r.navLabel ?? "" });
  }
  return out;
}

export function matchesFilter(m: MatchAnchorDTO, f: NavigatorFilter): boolean {
  if (f.tiers.length > 0 && !f.tiers.includes(matchTier(m))) return false;
  if (f.scale !== "" && matchScale(m) !== f.scale) return false;
  if ((m.overlapRunes ?? 0) < f.minOverlap) return false;
  if ((m.score ?? 0) < f.minSimilarity) return false;
  if (f.chapter !== "" && (m.sectionId ?? "") !== f.chapter) return false;
  const kw = f.keyword.trim().toLowerCase();
  if (kw !== "") {
    const hay = [(m as Partial<NavigatorItem>).navLabel, m.textAPreview, m.textBPreview, m.overlapPreview, m.sectionTitle].map((s) => (s ?? "").toLowerCase());
    if (!hay.some((s) => s.includes(kw))) return false;
  }
  return true;
}

export function filterItems<T extends MatchAnchorDTO>(items: readonly T[], f: NavigatorFilter): T[] {
  return items.filter((m) => matchesFilter(m, f));
}

export function countLabel(shown: number, total: number): string {
  return `筛选后 ${shown} / 总数 ${total}`;
}

// The chapters the filter offers: every section the items name, in first-seen order.
export function chapterOptions(items: readonly MatchAnchorDTO[]): { id: string; title: string; count: number }[] {
  const out = new Map<string, { id: string; title: string; count: number }>();
  for (const m of items) {
    const id = m.sectionId ?? "";
    if (id === "") continue;
    const e = out.get(id) ?? { id, title: m.sectionTitle || id, count: 0 };
    e.count++;
    out.set(id, e);
  }
  return [...out.values()];
}

// Next after the current id; from nothing (or an id filtered away) the first. Stops at the end.
export function nextId(ids: readonly string[], current: string | null): string | null {
  if (ids.length === 0) return null;
  const i = current === null ? -1 : ids.indexOf(current);
  if (i < 0) return ids[0]!;
  return i + 1 < ids.length ? ids[i + 1]! : null;
}

// Previous before the current id; from nothing (or an id filtered away) the last. Stops at the start.
export function previousId(ids: readonly string[], current: string | null): string | null {
  if (ids.length === 0) return null;
  const i = current === null ? -1 : ids.indexOf(current);
  if (i < 0) return ids[ids.length - 1]!;
  return i > 0 ? ids[i - 1]! : null;
}

// The first unread id after the current one, going round once; null when all are read.
export function nextUnreadId(ids: readonly string[], current: string | null, read: ReadonlySet<string>): string | null {
  const n = ids.length;
  const from = current === null ? -1 : ids.indexOf(current);
  for (let step = 1; step <= n; step++) {
    const id = ids[(((from + step) % n) + n) % n]!;
    if (!read.has(id)) return id;
  }
  return null;
}
