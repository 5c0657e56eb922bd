// The paragraphs of one reading pane: what the workspace brought, what paging has
// added since, and which page to ask for next.
import type { ParagraphManifestDTO } from "./types";
import { isLoaded } from "./rows";

export const PAGE_SIZE = 150;

export class PaneParagraphs {
  readonly total: number;
  private byIndex = new Map<number, ParagraphManifestDTO>();

  constructor(total: number, initial: readonly ParagraphManifestDTO[] | null | undefined) {
    this.total = Math.max(0, Math.floor(total) || 0, (initial ?? []).length);
    this.merge(initial ?? []);
  }

  // Later answers replace earlier entries of the same index; indexes outside the side are dropped.
  merge(list: readonly ParagraphManifestDTO[]): void {
    for (const m of list) {
      if (!Number.isInteger(m.index) || m.index < 0 || m.index >= this.total) continue;
      const old = this.byIndex.get(m.index);
      if (old && isLoaded(old) && !isLoaded(m)) continue;
      this.byIndex.set(m.index, m);
    }
  }

  get(index: number): ParagraphManifestDTO | undefined {
    return this.byIndex.get(index);
  }

  map(): ReadonlyMap<number, ParagraphManifestDTO> {
    return this.byIndex;
  }

  loadedCount(): number {
    let n = 0;
    for (const m of this.byIndex.values()) if (isLoaded(m)) n++;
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
      if (!isLoaded(this.byIndex.get(i))) return { start: i, end: Math.min(this.total, i + PAGE_SIZE) };
    }
    return from > 0 ? this.nextGap(0) : null;
  }
}
