// Marks arrive as rune (code point) offsets; JavaScript strings index UTF-16 code
// units, where a character beyond the basic plane takes two. This maps one frame
// onto the other.

// table[r] = the UTF-16 position of rune r; table[runeCount] = text.length.
export function runeToUtf16Table(text: string): number[] {
  const table: number[] = [];
  let pos = 0;
  for (const ch of text) {
    table.push(pos);
    pos += ch.length;
  }
  table.push(pos);
  return table;
}

export function runeLength(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

// The UTF-16 position of rune offset r, clamped to the text.
export function utf16At(table: readonly number[], r: number): number {
  if (!Number.isFinite(r) || r <= 0) return 0;
  const last = table.length - 1;
  return table[Math.min(Math.floor(r), last)]!;
}

// A rune range as a UTF-16 range, clamped to the text; null when nothing of it is left.
export function runeRangeToUtf16(
  table: readonly number[],
  start: number,
  end: number,
): { start: number; end: number } | null {
  const s = utf16At(table, start);
  const e = utf16At(table, end);
  return s < e ? { start: s, end: e } : null;
}
