// The keyword fields' rule, one for the workbench and the settings page.
export const MIN_KEYWORD_CHARS = 2;

// What the exclusion keyword fields say of themselves, on the workbench and the
// settings page alike: the words are kept, but no analysis reads them (the
// excluded paragraphs and reference templates are what leave text out).
export const EXCLUSION_KEYWORDS_HINT = "仅保存备查，不参与分析：比对不按这些词排除段落";

export function shortWordsText(words: readonly string[]): string {
  return `已忽略过短词（至少 ${MIN_KEYWORD_CHARS} 字）：${words.join("、")}`;
}

// A keyword field's words: split at commas, enumeration marks, semicolons and
// white space; words under two characters are dropped (and reported); a word
// repeated in other letter case is kept once, as first written.
export function parseKeywords(text: string): { kept: string[]; tooShort: string[] } {
  const kept: string[] = [];
  const tooShort: string[] = [];
  const seen = new Set<string>();
  for (const raw of text.split(/[\s,，、;；]+/u)) {
    const word = raw.trim();
    if (word === "") continue;
    if (Array.from(word).length < MIN_KEYWORD_CHARS) {
      if (!tooShort.includes(word)) tooShort.push(word);
      continue;
    }
    const key = word.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(word);
  }
  return { kept, tooShort };
}
