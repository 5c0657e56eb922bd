/*
 * Applies the configured exclusions to pages and paragraphs, tidies pages by length and cuts text
 * into sentences. Exact texts, hashes and templates are compared through CleanText, so
 * configuration and page text must be reduced by that one function to meet; the whitelist folds
 * only case. An exclusion by configuration or index is a mark on a unit that stays in its list,
 * whereas the whitelist and the length rule return a new list without the dropped pages.
 * FilterAndSplitLongPages takes its pieces from splitBySentence and hands a short sentence ending
 * to the page before when ContinuesPageBefore allows it.
 */
#include "backend/domain/normalize/cleaner.h"

#include <utility>

#include "backend/base/hash.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/engine/clean.h"
#include "backend/domain/normalize/block_ids.h"
#include "backend/domain/normalize/line_merge.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {

namespace {

// The pattern is a local static: compiled on the first call, with initialization that the language
// makes thread-safe, and shared by later calls. The anchors make it cover the whole text, here two
// to four Han characters or middle dots.
const regex::Regex& NamePattern() {
  static const regex::Regex re = regex::Regex::MustCompile(R"(^[\p{Han}·]{2,4}$)");
  return re;
}
const regex::Regex& MobilePattern() {
  static const regex::Regex re = regex::Regex::MustCompile(R"(^1[3-9]\d{9}$)");
  return re;
}
// 18 characters in all: 2, then 6 digits, then 10. The letter classes leave out I, O, S, V and Z,
// and (?i) admits lower case.
const regex::Regex& CreditCodePattern() {
  static const regex::Regex re =
      regex::Regex::MustCompile(R"((?i)^[0-9A-HJ-NPQRTUWXY]{2}\d{6}[0-9A-HJ-NPQRTUWXY]{10}$)");
  return re;
}

// Holds both the full-width and the ASCII forms. Commas and colons are not in the list, so they
// never cut a sentence.
bool IsSentenceEnder(char32_t r) {
  switch (r) {
    case U'。': case U'！': case U'？': case U'.': case U'!': case U'?': case U'；': case U';':
      return true;
    default:
      return false;
  }
}

int Runes(std::string_view s) { return static_cast<int>(utf8::RuneCount(s)); }

bool EqualsFoldAscii(std::string_view a, std::string_view b) { return text::AsciiLower(a) == text::AsciiLower(b); }

// textPageFromItem + copyTextPageMeta: a fresh page with the given text and the
// source's page, label through table grid; RawText empty, HardBreak false.
TextPage CopyMeta(const TextPage& src, std::string text) {
  TextPage p = src;
  p.Text = std::move(text);
  p.RawText.clear();
  p.HardBreak = false;
  return p;
}

// A short page that ends the sentence the page kept just before it leaves open:
// the last line of a wrapped paragraph that the line merge could not take (PDF
// lines merge two at a time), such as "实施。". Its text belongs to that page;
// dropped as a short page, the paragraph would lose its end. before is the kept
// copy of source, the page just before page; a hard paragraph end on either
// side, which the copy no longer carries, keeps the two apart.
bool ContinuesPageBefore(const TextPage& before, const TextPage& source, const TextPage& page, std::string_view text) {
  auto barrierOrCell = [](const TextPage& p) {
    return p.IsHeading || p.TocHint || p.HardBreak || keepFigureReadingParagraph(p) || keepTableCellParagraph(p);
  };
  if (barrierOrCell(source) || barrierOrCell(page)) return false;
  // A page number below 1 sets no limit. Otherwise the tail must be on the same page or the next:
  // 2 then 3 joins, 2 then 4 does not.
  const bool pagesOk = page.Page == before.Page || page.Page == before.Page + 1 || page.Page < 1 || before.Page < 1;
  // before.Text is the text as kept so far, including a tail appended earlier, so a sentence that
  // has been completed takes no further tail.
  return pagesOk && EndsWithSentenceTerminator(text) && !EndsWithSentenceTerminator(before.Text) &&
         sameExclusionSide(before, page);
}

}  // namespace

std::string CleanText(std::string_view text) { return engine::CleanDisplay(text::TrimSpace(text)).text; }

std::string TextHash(std::string_view text) {
  const std::string c = CleanText(text);
  // The empty string has a valid SHA-256 digest too; without this check all blank texts would
  // share one hash and could be excluded together.
  if (c.empty()) return "";
  return hash::Sha256Hex(c);
}

bool IsExcluded(const Paragraph& p) { return p.Excluded || p.ExcludedByTender; }
bool IsExcluded(const TextPage& p) { return p.Excluded || p.ExcludedByTender; }

// A new reason replaces the old one, and an empty reason leaves it alone. ExcludedByTender is set
// here but not cleared, so a paragraph marked "tender" and later "index" keeps that flag.
void MarkExcluded(Paragraph& p, std::string_view reason) {
  p.Excluded = true;
  if (!reason.empty()) p.ExcludedReason = std::string(reason);
  if (reason == "tender") p.ExcludedByTender = true;
}

bool containsWhitelist(std::string_view text, const std::vector<std::string>& whitelist) {
  const std::string lower = unicode::ToLower(text);
  for (const std::string& entry : whitelist) {
    const std::string_view e = text::TrimSpace(entry);
    // An empty string is found in every text, so a blank entry would hit all pages.
    if (e.empty()) continue;
    if (lower.find(unicode::ToLower(e)) != std::string::npos) return true;
  }
  return false;
}

std::vector<TextPage> FilterWhitelistPages(const std::vector<TextPage>& pages,
                                           const std::vector<std::string>& whitelist) {
  if (whitelist.empty()) return pages;
  std::vector<TextPage> out;
  out.reserve(pages.size());
  for (const TextPage& p : pages) {
    // A hit takes the page out of the result instead of marking it, so the caller finds no trace
    // of it there.
    if (!containsWhitelist(p.Text, whitelist)) out.push_back(p);
  }
  return out;
}

std::unordered_set<std::string> exactExcludeSet(const std::vector<std::string>& texts) {
  std::unordered_set<std::string> out;
  for (const std::string& t : texts) {
    // Entries that clean to nothing are left out; otherwise each blank page would match one.
    if (std::string c = CleanText(t); !c.empty()) out.insert(std::move(c));
  }
  return out;
}

std::unordered_set<std::string> hashExcludeSet(const std::vector<std::string>& hashes) {
  std::unordered_set<std::string> out;
  for (const std::string& h : hashes) {
    // The computed hashes have lowercase digits, so configured ones are lowered to compare equal.
    if (std::string t = text::AsciiLower(text::TrimSpace(h)); !t.empty()) out.insert(std::move(t));
  }
  return out;
}

std::vector<std::string> templateSubstringSet(const std::vector<std::string>& templates) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& t : templates) {
    std::string c = CleanText(text::TrimSpace(t));
    // The length is taken after cleaning, so padding cannot lift a passage over the limit: 29
    // clean runes are ignored, 30 are used.
    if (Runes(c) < kMinTemplateRunes || seen.contains(c)) continue;
    // The copy into seen must come before the move into out, which empties c.
    seen.insert(c);
    out.push_back(std::move(c));
  }
  return out;
}

bool matchesTemplateSubstring(std::string_view clean, const std::vector<std::string>& templates) {
  for (const std::string& t : templates) {
    if (clean.find(t) != std::string_view::npos) return true;
  }
  return false;
}

int FilterConfigExcludePages(std::vector<TextPage>& pages, const std::vector<std::string>& exactTexts,
                             const std::vector<std::string>& hashes, const std::vector<std::string>& templates) {
  const auto exact = exactExcludeSet(exactTexts);
  const auto hashSet = hashExcludeSet(hashes);
  const auto templ = templateSubstringSet(templates);
  // With nothing usable configured, no page is cleaned or hashed.
  if (exact.empty() && hashSet.empty() && templ.empty()) return 0;
  int count = 0;
  for (TextPage& p : pages) {
    // An earlier exclusion keeps its own reason and is not counted.
    if (IsExcluded(p)) continue;
    const std::string clean = CleanText(p.Text);
    // The tests run from cheap to costly: set lookups on the raw and the clean text, then a hash
    // only if hashes are configured, then the search for each template.
    bool hit = exact.contains(p.Text) || exact.contains(clean);
    if (!hit && !hashSet.empty()) {
      const std::string h = clean.empty() ? std::string() : hash::Sha256Hex(clean);
      hit = !h.empty() && hashSet.contains(h);
    }
    if (!hit) hit = !clean.empty() && matchesTemplateSubstring(clean, templ);
    if (hit) {
      p.Excluded = true;
      p.ExcludedReason = "config";
      ++count;
    }
  }
  return count;
}

std::string joinParagraphTexts(const std::vector<Paragraph>& paragraphs) {
  std::string out;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += paragraphs[i].Text;
  }
  return out;
}

// The numbers are matched against the Index field, not the position in the list, and unknown ones
// have no effect. Marked paragraphs stay in the list, and their text stays in the returned string,
// so paragraph offsets into that text are not shifted by an exclusion.
std::string DropParagraphsByIndex(std::vector<Paragraph>& paragraphs, const std::vector<int>& indexes) {
  if (!paragraphs.empty() && !indexes.empty()) {
    const std::unordered_set<int> drop(indexes.begin(), indexes.end());
    for (Paragraph& p : paragraphs) {
      if (drop.contains(p.Index)) MarkExcluded(p, "index");
    }
  }
  return joinParagraphTexts(paragraphs);
}

bool keepShortSensitiveParagraph(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  // The mobile and credit-code forms have 11 and 18 characters, so under the short-page limit of 7
  // only the name pattern can match.
  return NamePattern().Matches(t) || MobilePattern().Matches(t) || CreditCodePattern().Matches(t);
}

bool keepFigureReadingParagraph(const TextPage& page) {
  return page.FigureOrdinal > 0 || EqualsFoldAscii(text::TrimSpace(page.BlockType), "figure") ||
         text::TrimSpace(page.Text) == "[图]";
}

bool keepTableCellParagraph(const TextPage& page) {
  return page.TableCols > 0 || page.TableRows > 0 || EqualsFoldAscii(text::TrimSpace(page.BlockType), "table");
}

// The order of the branches matters. Headings of two or more runes go first, so they are neither
// dropped as short nor split as long; a one-rune heading falls through to the short rule. Kept
// pages get trimmed text.
std::vector<TextPage> FilterAndSplitLongPages(const std::vector<TextPage>& pages) {
  std::vector<TextPage> out;
  out.reserve(pages.size());
  bool lastKeptIsPrevious = false;  // the last page of out comes from the page just before
  for (size_t i = 0; i < pages.size(); ++i) {
    const TextPage& page = pages[i];
    const std::string_view t = text::TrimSpace(page.Text);
    const int runes = Runes(t);
    // Reads the outcome of the page before and assumes that this one will be kept; the branches
    // that drop a page set the flag back to false.
    const bool afterKept = std::exchange(lastKeptIsPrevious, true);
    if (page.IsHeading && runes > 1) {
      out.push_back(CopyMeta(page, std::string(t)));
    } else if (runes <= kShortPageRunes) {
      const bool cell = keepTableCellParagraph(page);
      if (!keepShortSensitiveParagraph(t) && !keepFigureReadingParagraph(page) && !cell) {
        if (afterKept && !out.empty() && !t.empty() && ContinuesPageBefore(out.back(), pages[i - 1], page, t)) {
          // The flag stays true here because the tail now lives in out.back(). The next page is
          // then checked against this tail as its source page.
          absorbContinuationPage(out.back(), page);
        } else {
          lastKeptIsPrevious = false;
        }
        continue;
      }
      // An empty table cell is kept with a single blank as its text instead of an empty string.
      out.push_back(CopyMeta(page, t.empty() && cell ? std::string(" ") : std::string(t)));
    } else if (runes > kLongPageRunes) {
      // Found once before the cut, so that all pieces name the same source block and
      // BuildBlockSegMap can group them.
      std::string source(text::TrimSpace(page.SourceParseBlockID));
      if (source.empty()) source = PrimarySourceBlockID(page.BlockID);
      int k = 0;
      // The cut falls only at sentence enders. A long page without one comes out as a single
      // piece, still over the limit, with SplitPart 1.
      for (std::string& piece : splitBySentence(t)) {
        if (Runes(piece) <= kShortPageRunes) continue;
        TextPage p = CopyMeta(page, std::move(piece));
        p.BlockID = SplitBlockID(page.BlockID, k);
        p.SourceParseBlockID = source;
        p.SplitPart = k + 1;
        out.push_back(std::move(p));
        // Only kept pieces use up a number, so block ids and SplitPart run without gaps: "P" with
        // part 1, "P#1" with part 2.
        ++k;
      }
      if (k == 0) lastKeptIsPrevious = false;
    } else {
      out.push_back(CopyMeta(page, std::string(t)));
    }
  }
  return out;
}

bool isProtectedSentenceDot(std::u32string_view runes, size_t i) {
  // A full stop at either end of the text lacks a neighbour and is never protected.
  if (i == 0 || i + 1 >= runes.size()) return false;
  const char32_t next = runes[i + 1];
  return unicode::IsDecimalDigit(runes[i - 1]) && (unicode::IsDecimalDigit(next) || unicode::IsLetter(next));
}

// Works in two ways with one result: slices for valid UTF-8, a rune list for the rest. The rule
// for the protected full stop is written out in the first and sits in isProtectedSentenceDot for
// the second, so a change must be made in both.
std::vector<std::string> splitBySentence(std::string_view text) {
  std::vector<std::string> out;
  if (utf8::Valid(text)) {
    // Valid text re-encodes to its own bytes, so each sentence is a slice of
    // it: no rune list, no piece grown rune by rune.
    size_t start = 0;
    auto end = [&](size_t to) {
      const std::string_view t = text::TrimSpace(text.substr(start, to - start));
      if (!t.empty()) out.emplace_back(t);
      // Moves on even when the piece was blank, so the skipped blanks do not return in the next
      // one.
      start = to;
    };
    char32_t prev = 0;
    bool hasPrev = false;
    for (size_t pos = 0; pos < text.size();) {
      const utf8::Decoded d = utf8::DecodeAt(text, pos);
      const char32_t r = d.rune;
      const size_t next = pos + d.width;
      if (IsSentenceEnder(r)) {
        bool protectedDot = false;
        if (r == U'.' && hasPrev && next < text.size()) {
          const char32_t after = utf8::DecodeAt(text, next).rune;
          protectedDot = unicode::IsDecimalDigit(prev) && (unicode::IsDecimalDigit(after) || unicode::IsLetter(after));
        }
        if (!protectedDot) end(next);
      }
      prev = r;
      hasPrev = true;
      pos = next;
    }
    // Takes what follows the last ender; text without a closing mark still makes a sentence.
    end(text.size());
    return out;
  }
  // Decoding replaces invalid bytes with the replacement character, so the pieces cannot be slices
  // of the input and are built again from runes.
  const std::u32string runes = utf8::ToRunes(text);
  std::string piece;
  auto end = [&]() {
    const std::string_view t = text::TrimSpace(piece);
    if (!t.empty()) out.emplace_back(t);
    piece.clear();
  };
  for (size_t i = 0; i < runes.size(); ++i) {
    utf8::AppendRune(piece, runes[i]);
    if (IsSentenceEnder(runes[i]) && !(runes[i] == U'.' && isProtectedSentenceDot(runes, i))) end();
  }
  end();
  return out;
}

std::vector<std::string> SplitSentencesMin(std::string_view text, int minimum) {
  if (minimum <= 0) minimum = kDefaultSentenceRunes;
  std::vector<std::string> out;
  std::string carry;
  for (const std::string& piece : splitBySentence(text)) {
    const std::string_view t = text::TrimSpace(piece);
    if (t.empty()) continue;
    // Pieces are joined without the blank that splitting trimmed away. The length test is on the
    // joined text, so several short pieces can gather before one is put out.
    std::string s = carry;
    s += t;
    if (Runes(s) < minimum) {
      carry = std::move(s);
    } else {
      out.push_back(std::move(s));
      carry.clear();
    }
  }
  // A short rest goes onto the last sentence, or stands alone when there is none, so no text is
  // lost.
  if (!carry.empty()) {
    if (out.empty()) {
      out.push_back(std::move(carry));
    } else {
      out.back() += carry;
    }
  }
  return out;
}

std::vector<std::string> SplitSentences(std::string_view text) { return SplitSentencesMin(text, kDefaultSentenceRunes); }

}  // namespace tendra::normalize
