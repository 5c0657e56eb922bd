// The keyword fields' rule, one for the workbench and the settings page.
export const MIN_KEYWORD_CHARS = 2;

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
