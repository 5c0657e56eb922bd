// Row-wise reading of table rows: a row shows as one line on its leader (the first
// cell's first paragraph), the bodies of one cell joined by a space and the cells
// by ROW_SEPARATOR. Marks still sitting on other members of the row move to their
// member's place in that line; marks already on the leader are in the line's frame.
import type { DisplayMarkDTO, ParagraphManifestDTO, TableRowViewDTO, TableRowViewRowDTO } from "./types";
import { runeLength } from "./utf16";

export const ROW_SEPARATOR = "  ·  ";

export interface RowLine {
  leader: number;
  members: number[];
  text: string;
  marks: DisplayMarkDTO[];
}

// The paragraph's full body, or null while only its preview has been loaded
// (a large pair's first answer carries previews for most paragraphs).
export function fullBody(m: ParagraphManifestDTO | undefined): string | null {
  if (!m) return null;
  const display = (m.displayText ?? "").trim();
  const body = display !== "" ? display : (m.text ?? "").trim();
  if (body === "") return (m.textPreview ?? "").trim() === "" ? "" : null;
  return body;
}

// Whether a manifest already carries its text (an empty paragraph counts as loaded).
export function isLoaded(m: ParagraphManifestDTO | undefined): boolean {
  return fullBody(m) !== null;
}

function markKey(m: DisplayMarkDTO): string {
  return `${m.start}:${m.end}:${m.kind ?? ""}:${m.matchId ?? ""}`;
}

export function dedupeMarks(marks: readonly DisplayMarkDTO[]): DisplayMarkDTO[] {
  const seen = new Set<string>();
  const out: DisplayMarkDTO[] = [];
  for (const m of marks) {
    const k = markKey(m);
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(m);
  }
  return out;
}

// The line of one row, or null when a member is not loaded yet (the pane then
// shows the row's paragraphs one by one until it is).
export function rowLine(row: TableRowViewRowDTO, byIndex: ReadonlyMap<number, ParagraphManifestDTO>): RowLine | null {
  const cells = [...(row.cells ?? [])].sort((a, b) => a.col - b.col);
  const members: number[] = [];
  const groups: { index: number; body: string }[][] = [];
  for (const cell of cells) {
    const group: { index: number; body: string }[] = [];
    for (const idx of cell.segIndexes ?? []) {
      if (members.includes(idx)) continue;
      const body = fullBody(byIndex.get(idx));
      if (body === null) return null;
      members.push(idx);
      group.push({ index: idx, body });
    }
    groups.push(group);
  }
  for (const idx of row.memberSegIndexes ?? []) {
    if (!members.includes(idx)) return null; // a member no cell names: the layout cannot be trusted
  }
  const leader = row.leaderSegIndex;
  if (!members.includes(leader)) return null;

  const offsets = new Map<number, number>();
  const parts: string[] = [];
  let at = 0;
  const sepLen = runeLength(ROW_SEPARATOR);
  for (const group of groups) {
    const bodies = group.filter((g) => g.body !== "");
    if (bodies.length === 0) continue;
    if (parts.length > 0) at += sepLen;
    let inner = at;
    const texts: string[] = [];
    for (const g of bodies) {
      if (texts.length > 0) inner += 1;
      offsets.set(g.index, inner);
      inner += runeLength(g.body);
      texts.push(g.body);
    }
    const joined = texts.join(" ");
    parts.push(joined);
    at += runeLength(joined);
  }
  const text = parts.join(ROW_SEPARATOR);
  const total = runeLength(text);

  const marks: DisplayMarkDTO[] = [];
  for (const m of byIndex.get(leader)?.marks ?? []) {
    const start = Math.max(0, m.start);
    const end = Math.min(total, m.end);
    if (start < end) marks.push({ ...m, start, end });
  }
  for (const idx of members) {
    if (idx === leader) continue;
    const off = offsets.get(idx);
    const m0 = byIndex.get(idx);
    if (off === undefined || !m0) continue;
    const len = runeLength(fullBody(m0) ?? "");
    for (const m of m0.marks ?? []) {
      if (m.start < 0 || m.start >= m.end) continue;
      const s = Math.min(m.start, len);
      const e = Math.max(s, Math.min(m.end, len));
      if (s < e) marks.push({ ...m, start: off + s, end: off + e });
    }
  }
  return { leader, members, text, marks: dedupeMarks(marks) };
}

// Every row of a side's table views by its leader, and the members each leader hides.
export function rowsByLeader(views: readonly TableRowViewDTO[] | null | undefined): Map<number, TableRowViewRowDTO> {
  const out = new Map<number, TableRowViewRowDTO>();
  for (const v of views ?? []) {
    for (const r of v.rows ?? []) out.set(r.leaderSegIndex, r);
  }
  return out;
}
