// The paragraphs of one reading pane: what the workspace brought, what paging has
// added since, and which page to ask for next.
import type { ParagraphManifestDTO } from "./types";
import { isLoaded } from "./rows";

export const PAGE_SIZE = 150;

export class PaneParagraphs {
  readonly total: number;
  // Members are not private so that a reactive store can hold an instance.
  readonly byIndex = new Map<number, ParagraphManifestDTO>();
  // Indexes a paging answer has delivered: they are final whatever their text looks like.
  readonly fetched = new Set<number>();

  constructor(total: number, initial: readonly ParagraphManifestDTO[] | null | undefined) {
    this.total = Math.max(0, Math.floor(total) || 0, (initial ?? []).length);
    this.merge(initial ?? [], false);
  }

  // Later answers replace earlier entries of the same index; indexes outside the side are dropped.
  merge(list: readonly ParagraphManifestDTO[], fromPaging = true): void {
    for (const m of list) {
      if (!m || !Number.isInteger(m.index) || m.index < 0 || m.index >= this.total) continue;
      if (!fromPaging && this.fetched.has(m.index)) continue;
      this.byIndex.set(m.index, m);
      if (fromPaging) this.fetched.add(m.index);
    }
  }

  isLoadedAt(index: number): boolean {
    return this.fetched.has(index) || isLoaded(this.byIndex.get(index));
  }

  get(index: number): ParagraphManifestDTO | undefined {
    return this.byIndex.get(index);
  }

  map(): ReadonlyMap<number, ParagraphManifestDTO> {
    return this.byIndex;
  }

  loadedCount(): number {
    let n = 0;
    for (const i of this.byIndex.keys()) if (this.isLoadedAt(i)) n++;
    return n;
  }

  // Share of the side's paragraphs that carry their text, 0..1 (1 for an empty side).
  progress(): number {
    return this.total === 0 ? 1 : this.loadedCount() / this.total;
  }

  complete(): boolean {
    return this.loadedCount() >= this.total;
  }

  // The page range holding the first paragraph at or after `from` without its text, or null.
  nextGap(from = 0): { start: number; end: number } | null {
    for (let i = Math.max(0, from); i < this.total; i++) {
      if (!this.isLoadedAt(i)) return { start: i, end: Math.min(this.total, i + PAGE_SIZE) };
    }
    return from > 0 ? this.nextGap(0) : null;
  }
}
