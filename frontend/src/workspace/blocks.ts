// What a reading pane shows, block by block: paragraphs, table rows read as one
// line on their leader, and the stretches not loaded yet.
import type { PaneParagraphs } from "./paging";
import { fullBody, rowLine } from "./rows";
import type { DisplayMarkDTO, TableRowViewRowDTO } from "./types";

export type PaneBlock =
  | {
      kind: "para";
      index: number;
      text: string;
      marks: DisplayMarkDTO[];
      heading: number; // heading level, 0 for body text
      page: number;
      figure: number; // figure ordinal, 0 when none
      excluded: boolean;
      tenderSource: string; // the tender paragraph an excluded paragraph repeats, "" when unknown
      matchIds: string[];
    }
  | { kind: "row"; index: number; members: number[]; text: string; marks: DisplayMarkDTO[]; page: number; matchIds: string[] }
  | { kind: "gap"; start: number; end: number };

export function paneBlocks(paras: PaneParagraphs, rows: ReadonlyMap<number, TableRowViewRowDTO>): PaneBlock[] {
  const byIndex = paras.map();
  const hidden = new Set<number>();
  const lines = new Map<number, ReturnType<typeof rowLine>>();
  for (const [leader, row] of rows) {
    const line = rowLine(row, byIndex);
    if (!line) continue;
    lines.set(leader, line);
    for (const m of line.members) if (m !== leader) hidden.add(m);
  }
  const out: PaneBlock[] = [];
  let gapStart = -1;
  const closeGap = (end: number) => {
    if (gapStart >= 0) out.push({ kind: "gap", start: gapStart, end });
    gapStart = -1;
  };
  for (let i = 0; i < paras.total; i++) {
    if (hidden.has(i)) continue;
    const m = byIndex.get(i);
    if (!m || !paras.isLoadedAt(i)) {
      if (gapStart < 0) gapStart = i;
      continue;
    }
    closeGap(i);
    const body = fullBody(m) ?? "";
    const ids = [...new Set([...(m.matchIds ?? []), ...(m.matchId ? [m.matchId] : [])])];
    const line = lines.get(i);
    if (line) {
      const memberIds = line.members.flatMap((x) => byIndex.get(x)?.matchIds ?? []);
      out.push({ kind: "row", index: i, members: line.members, text: line.text, marks: line.marks, page: m.page ?? 0, matchIds: [...new Set([...ids, ...memberIds])] });
      continue;
    }
    out.push({
      kind: "para",
      index: i,
      text: body,
      marks: m.marks ?? [],
      heading: m.isHeading ? Math.max(1, m.headingLevel ?? 1) : 0,
      page: m.page ?? 0,
      figure: m.figureOrdinal ?? 0,
      excluded: !!(m.excluded || m.excludedByTender),
      tenderSource: m.tenderSource ?? "",
      matchIds: ids,
    });
  }
  closeGap(paras.total);
  return out;
}

// What the struck-through style of a left-out paragraph means.
export const EXCLUDED_LEGEND = "招标文件原文，不计雷同";

// The hover text of a left-out paragraph: the legend, and the tender paragraph
// it was found in when the back end names one.
export function excludedTitle(tenderSource: string): string {
  const source = tenderSource.trim();
  return source ? `${EXCLUDED_LEGEND}\n招标文件段落：${source}` : EXCLUDED_LEGEND;
}

// The block that shows paragraph `index` (a row member is shown by its leader's line).
export function blockOf(blocks: readonly PaneBlock[], index: number): PaneBlock | undefined {
  return blocks.find((b) =>
    b.kind === "gap" ? index >= b.start && index < b.end : b.kind === "row" ? b.members.includes(index) : b.index === index,
  );
}
