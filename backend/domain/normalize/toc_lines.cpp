/*
 * Tells catalog lines from running text by the shape of a single line, and links catalog
 * paragraphs to their targets. Most public tests trim the line and hand it to a Trimmed helper,
 * which relies on that because its patterns are anchored at the first rune. BodyTrimmed acts as a
 * veto: the entry, continuation, page-first and seed tests ask it before looking for catalog
 * marks, so loosening it widens them all. ResolveTOCTargets reads no line text; it needs TocHint,
 * anchors, bookmarks and NormalizedID to be set beforehand.
 */
#include "backend/domain/normalize/toc_lines.h"

#include <map>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {
namespace {

using tendra::regex::Regex;

// The digits need a separator directly before them: "总则 12", "总则..12" and "总则…12" match, while
// "总则12" and "总则 12345" do not.
const Regex& TrailingPagePattern() {
  static const Regex re = Regex::MustCompile(R"((?:\.{2,}|…{1,}|·{2,}|\s)\d{1,4}\s*$)");
  return re;
}
const Regex& PagePrefixPattern() {
  static const Regex re = Regex::MustCompile(R"(^(\d{1,3})\s+(\S.*)$)");
  return re;
}
const Regex& PartPattern() {
  static const Regex re = Regex::MustCompile(R"(^第\s*[一二三四五六七八九十百千\d]+\s*部分)");
  return re;
}
const Regex& ItemPrefixPattern() {
  static const Regex re = Regex::MustCompile(
      R"(^(?:[一二三四五六七八九十百千]+|\(\s*[一二三四五六七八九十\d]+\s*\)|（\s*[一二三四五六七八九十\d]+\s*）)[、．.:：]?)");
  return re;
}
const Regex& ChapterWordPattern() {
  static const Regex re = Regex::MustCompile("^章[\\s\\t\u3000]+.{2,40}$");
  return re;
}
const Regex& SpacedNumberedTitlePattern() {
  static const Regex re = Regex::MustCompile(R"(^\d+(?:\.\d+)+\s+\S.{0,40}$)");
  return re;
}
// The gap is optional here, so "3.1总则" matches, which the spaced form refuses. A bare "1.23"
// matches as well: the pattern gives its last digit to \S.
const Regex& DottedNumberPattern() {
  static const Regex re = Regex::MustCompile(R"(^\d+(?:\.\d+)+\s*\S.{0,40}$)");
  return re;
}
const Regex& ListNumberPattern() {
  static const Regex re = Regex::MustCompile(
      R"(^(?:\d{1,2}\)|\(\s*[一二三四五六七八九十\d]+\s*\)|（\s*[一二三四五六七八九十\d]+\s*）))");
  return re;
}
const Regex& LeadingNumberPattern() {
  static const Regex re = Regex::MustCompile(R"(^\d+[\.、．]\s*\S)");
  return re;
}
const Regex& CatalogTitlePattern() {
  static const Regex re = Regex::MustCompile(R"(^(目录|contents|table of contents)$)");
  return re;
}

// The trailing page pattern ends in an ASCII digit and then only \s (ASCII
// white space, no \v) at the very end; most lines end otherwise and skip the scan.
bool MayEndWithPageNumber(std::string_view t) {
  size_t end = t.size();
  while (end > 0 && (t[end - 1] == ' ' || t[end - 1] == '\t' || t[end - 1] == '\n' || t[end - 1] == '\f' ||
                     t[end - 1] == '\r')) {
    --end;
  }
  return end > 0 && t[end - 1] >= '0' && t[end - 1] <= '9';
}

bool TrailingPageMatches(std::string_view t) { return MayEndWithPageNumber(t) && TrailingPagePattern().Matches(t); }

// Longer runs than the trailing page pattern asks for, because these count anywhere in a line and
// without a page number: "总则..5" has no leader here, yet its ending still matches that pattern.
constexpr std::string_view kLeaders[] = {"....", "……", "···"};

bool HoldsLeader(std::string_view t) {
  for (std::string_view l : kLeaders) {
    if (t.find(l) != std::string_view::npos) return true;
  }
  return false;
}

bool Holds(std::string_view t, std::string_view sub) { return t.find(sub) != std::string_view::npos; }

// Han ideographs of the basic block, or ASCII A..z (the six signs between Z and a
// included): what a title in front of a page number holds.
bool HoldsTitleRune(std::string_view t) {
  bool found = false;
  utf8::ForEachRune(t, [&](char32_t r, size_t, size_t) {
    if ((r >= 0x4E00 && r <= 0x9FFF) || (r >= 0x41 && r <= 0x7A)) found = true;
  });
  return found;
}

// Body test on text already trimmed.
bool BodyTrimmed(std::string_view t) {
  if (t.empty()) return false;
  const size_t n = utf8::RuneCountUpTo(t, 72);  // exact below the cut, which is all the tests after it read
  if (n > 72 || Holds(t, "。") || Holds(t, "；") || (Holds(t, "我方") && n > 18)) return true;
  // "1.2 总则" also satisfies the leading number pattern ("1." followed by "2"), so spaced dotted
  // titles are exempted. A clause such as "3、..." becomes body text from 25 runes on.
  return LeadingNumberPattern().Matches(t) && !SpacedNumberedTitlePattern().Matches(t) && n > 24;
}

bool BidEntryTrimmed(std::string_view t) {
  if (t.empty() || BodyTrimmed(t)) return false;
  const size_t n = utf8::RuneCountUpTo(t, 80);
  if (n > 80) return false;
  // A part line may run up to the body limit. The mark after an item numeral is optional, so the
  // 28-rune cap is what holds back longer sentences that merely begin with one.
  return PartPattern().Matches(t) || (ItemPrefixPattern().Matches(t) && n <= 28);
}

bool ContinuationTrimmed(std::string_view t) {
  if (t.empty() || BodyTrimmed(t)) return false;
  const size_t n = utf8::RuneCountUpTo(t, 80);
  if (n > 80) return false;
  return ChapterWordPattern().Matches(t) || (SpacedNumberedTitlePattern().Matches(t) && n <= 48);
}

}  // namespace

bool hasTrailingPageNumber(std::string_view text) { return TrailingPageMatches(text); }

// Removes the matched separator with the digits, but only the blank next to them: "总则  12" with
// two blanks keeps one, so callers that need a bare title trim the result.
std::string stripTrailingPageNumber(std::string_view text) {
  if (!MayEndWithPageNumber(text)) return std::string(text);
  return TrailingPagePattern().ReplaceAllLiteral(text, "");
}

// These three test the text as given, without trimming; a leading blank defeats the anchored
// patterns.
bool matchesDottedNumber(std::string_view text) { return DottedNumberPattern().Matches(text); }
bool matchesListNumber(std::string_view text) { return ListNumberPattern().Matches(text); }
bool matchesPartLine(std::string_view text) { return PartPattern().Matches(text); }

bool isCatalogTitleLine(std::string_view text) {
  std::string_view trimmed = text::TrimSpace(text);
  // Simple lower-casing maps each rune (an invalid byte counts as one) to one rune
  // and maps no other rune to a space, so a line with more non-space runes than
  // the longest title cannot match; most lines are body text and skip the copy.
  constexpr size_t kMaxTitleRunes = 17;  // "table of contents"
  size_t titleRunes = 0;
  for (size_t pos = 0; pos < trimmed.size();) {
    const utf8::Decoded d = utf8::DecodeAt(trimmed, pos);
    pos += d.width;
    if (d.rune != U' ' && d.rune != U'\u3000' && ++titleRunes > kMaxTitleRunes) return false;
  }
  std::string lower = unicode::ToLower(trimmed);
  std::string squeezed;
  squeezed.reserve(lower.size());
  // Only these two blanks are dropped, so "目 录" matches while a tab between the two runes stays
  // and prevents it.
  utf8::ForEachRune(lower, [&](char32_t r, size_t, size_t) {
    if (r != U' ' && r != U'\u3000') utf8::AppendRune(squeezed, r);
  });
  if (squeezed.empty()) return false;
  return CatalogTitlePattern().Matches(squeezed);
}

bool LooksLikeBodyNotCatalog(std::string_view text) { return BodyTrimmed(text::TrimSpace(text)); }

PDFPagePrefix StripPDFTOCPagePrefix(std::string_view text) {
  // Every failure returns this value, which holds the input untrimmed.
  PDFPagePrefix none{std::string(text), 0, false};
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return none;
  regex::Match m;
  if (!PagePrefixPattern().Find(t, &m)) return none;
  std::string_view digits = m.Group(t, 1);
  int page = 0;
  // The pattern admits at most three digits, so the sum cannot overflow; "000" gives 0 and is
  // refused below.
  for (char c : digits) page = page * 10 + (c - '0');
  if (page < 1 || page > 999) return none;
  std::string_view rest = text::TrimSpace(m.Group(t, 2));
  // Drops a single closing dot: "12 总则." gives page 12 and "总则". A line with nothing else after
  // its number, "12 .", ends up empty and counts as not found.
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  rest = text::TrimSpace(rest);
  if (rest.empty()) return none;
  return PDFPagePrefix{std::string(rest), page, true};
}

bool LooksLikePDFPagePrefixTOCLine(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty() || BodyTrimmed(t)) return false;
  PDFPagePrefix prefix = StripPDFTOCPagePrefix(t);
  if (!prefix.found) return false;
  const std::string& rest = prefix.rest;
  // The title is tested again by itself because the page number hides its start: in "12 3、..." the
  // clause number "3、" is at the front only once "12" is gone.
  if (BodyTrimmed(rest)) return false;
  const size_t r = utf8::RuneCountUpTo(rest, 80);
  if (r == 0 || r > 80) return false;
  if (HoldsLeader(rest)) return true;
  if (TrailingPageMatches(rest) || BidEntryTrimmed(rest) || ContinuationTrimmed(rest)) {
    return true;
  }
  if (DottedNumberPattern().Matches(rest) && r <= 48) return true;
  return ListNumberPattern().Matches(rest) && r <= 40;
}

bool LooksLikeTOCLine(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  // Must come before the accepting tests, since a footer or the catalog title could otherwise pass
  // one of them.
  if (parse::isFooterOrPureNumberLine(t) || parse::IsPDFCatalogTitleText(t)) return false;
  if (parse::IsEvidenceTOCLine(t)) return true;
  const bool trailing = TrailingPageMatches(t);
  if (!trailing && utf8::RuneCountUpTo(t, 120) > 120) return false;
  // A trailing page number or a dot or ellipsis leader outweighs the body signs, so a long title
  // or one holding "；" still counts when it ends in " 12".
  if (!trailing && BodyTrimmed(t) && !Holds(t, "....") && !Holds(t, "……")) return false;
  if (HoldsLeader(t)) return true;
  // Figures alone, such as "3.5 12", also end like a page reference; a Han rune or letter is
  // needed to make a title.
  if (trailing) return HoldsTitleRune(t);
  return LooksLikePDFPagePrefixTOCLine(t);
}

bool LooksLikeBidCatalogEntry(std::string_view text) { return BidEntryTrimmed(text::TrimSpace(text)); }

bool LooksLikeCatalogContinuation(std::string_view text) {
  return ContinuationTrimmed(text::TrimSpace(text));
}

std::string BidCatalogPartKey(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty() || !PartPattern().Matches(t)) return {};
  return std::string(text::TrimSpace(stripTrailingPageNumber(t)));
}

bool IsStrongCatalogSeed(const Paragraph& p) {
  std::string_view t = text::TrimSpace(p.Text);
  // Stricter than LooksLikeTOCLine: text that reads as body is refused here even with a page
  // number at its end or a catalog block type.
  if (t.empty() || BodyTrimmed(t)) return false;
  if (isCatalogTitleLine(t) || LooksLikeTOCLine(t) || PartPattern().Matches(t)) return true;
  const std::string type = unicode::ToLower(text::TrimSpace(p.BlockType));
  if (type == "toc" || type == "catalog" || p.TocHint) {
    // The block type or hint stands in for a visible catalog mark, so being short, 48 runes at
    // most, is enough.
    return BidEntryTrimmed(t) || utf8::RuneCountUpTo(t, 48) <= 48;
  }
  return false;
}

void ResolveTOCTargets(std::vector<Paragraph>& paragraphs) {
  if (paragraphs.empty()) return;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> byBookmark;
  for (const Paragraph& p : paragraphs) {
    if (p.NormalizedID.empty()) continue;
    for (const std::string& name : p.BookmarkNames) {
      std::string_view key = text::TrimSpace(name);
      if (key.empty()) continue;
      byBookmark.emplace(std::string(key), p.NormalizedID);  // the first claim stays
    }
  }
  // A second pass, since a catalog entry usually precedes the paragraph it points at and all
  // bookmarks must be known first. An anchor that matches none leaves TocTargetNormID as it was.
  for (Paragraph& p : paragraphs) {
    if (!p.TocHint) continue;
    std::string_view anchor = text::TrimSpace(p.TOCTargetAnchor);
    if (anchor.empty()) continue;
    auto it = byBookmark.find(anchor);
    if (it != byBookmark.end()) p.TocTargetNormID = it->second;
  }
}

}  // namespace tendra::normalize
