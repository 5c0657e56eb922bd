/*
 * Sorts extracted PDF lines into block types, filters out noise and rebuilds readable text,
 * working from character patterns and simple geometry. ClassifyPDFBlockType tests the whole block
 * for a table, then its first line for a list or a heading. The noise tests build on each other:
 * isNoisePDFLine relaxes isNoisePDFParagraph, which relies on isPDFPageMarker.
 * continuesWrappedLine and joinRowFragments use positions as well as text. The functions keep no
 * state between calls apart from the compiled patterns held in function-local statics.
 */
#include "backend/domain/parse/pdf/line_text.h"

#include <algorithm>
#include <cmath>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::pdf {

namespace {

using regex::Regex;

const Regex& PageFractionRe() {
  static const Regex re = Regex::MustCompile(R"(^\d{1,4}/\d{1,4}$)");
  return re;
}
const Regex& DotRunRe() {
  static const Regex re = Regex::MustCompile(R"(\.{3,})");
  return re;
}
// The number must close the text and have at most four digits, so "..12" matches while "..12345"
// does not.
const Regex& LeaderPageRe() {
  static const Regex re = Regex::MustCompile(R"((\.{2,})\s*\d{1,4}\s*$)");
  return re;
}

// substr clamps its count to the length of s, so an s shorter than the prefix compares unequal
// instead of reading past its end.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsNumberMark(char32_t r) { return r == U'.' || r == U'、' || r == U'．'; }

bool IsChineseNumeral(char32_t r) {
  static constexpr std::u32string_view kNumerals = U"一二三四五六七八九十百千";
  return kNumerals.find(r) != std::u32string_view::npos;
}

size_t CountOf(std::string_view s, char c) { return static_cast<size_t>(std::count(s.begin(), s.end(), c)); }

}  // namespace

BlockType ClassifyPDFBlockType(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return kBlockParagraph;
  if (looksLikePDFTable(t)) return kBlockTable;
  // Only the first line decides between list and heading, so "一、总则" followed by body text is typed
  // as a heading as a whole.
  std::string first = firstLine(t);
  // The list test comes first: "1、总则" is a list line, "一、总则" a heading.
  if (isPDFListLine(first)) return kBlockList;
  if (isPDFHeadingLine(first)) return kBlockHeading;
  return kBlockParagraph;
}

bool looksLikePDFTable(std::string_view text) {
  std::vector<std::string_view> lines = text::Split(text, "\n");
  if (lines.size() < 2) return false;
  size_t hits = 0;
  for (std::string_view line : lines) {
    // Tabs and bars are counted apart, and more than one of the same kind is needed: "a|b|c" is a
    // hit, "a|b" is not, nor is a line with one tab and one bar.
    if (CountOf(line, '\t') > 1 || CountOf(line, '|') > 1) ++hits;
  }
  return hits >= 2;
}

bool isPDFHeadingLine(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  std::u32string runes = utf8::ToRunes(t);
  if (runes.size() > 80) return false;
  if (t == "目录" || unicode::ToLower(t) == "contents") return true;
  // This branch settles the matter for chapter-style lines, with a tighter limit than the general
  // 80 runes. "第一期工程" holds none of the four unit characters and falls through to the tests below.
  if (StartsWith(t, "第") &&
      (text::Contains(t, "章") || text::Contains(t, "节") || text::Contains(t, "篇") || text::Contains(t, "部"))) {
    return runes.size() <= 48;
  }
  if (runes.size() >= 2 && IsChineseNumeral(runes[0]) && IsNumberMark(runes[1])) return true;
  // Inside ClassifyPDFBlockType the list test has already taken such lines, so this branch matters
  // only to direct callers.
  if (runes.size() >= 2 && unicode::IsDecimalDigit(runes[0]) && IsNumberMark(runes[1])) return true;
  return false;
}

bool isPDFListLine(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  std::u32string runes = utf8::ToRunes(t);
  if (runes.size() > 160) return false;
  if (runes.size() >= 2 && unicode::IsDecimalDigit(runes[0]) &&
      (runes[1] == U')' || runes[1] == U'.' || runes[1] == U'、' || runes[1] == U'．')) {
    return true;
  }
  if (runes.size() >= 3 && runes[0] == U'（' && unicode::IsDecimalDigit(runes[1]) && runes[2] == U'）') return true;
  // The blank after the bullet is required, so "-条目" is no list line. A bare "- " fails too,
  // because trimming has already removed its blank.
  return StartsWith(t, "- ") || StartsWith(t, "• ");
}

bool IsPDFTOCEntry(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  std::string first = firstLine(t);
  // The catalog heading counts only on the first line; the loop below looks at further lines for
  // strong TOC evidence alone.
  if (isCatalogHeading(first) || IsEvidenceTOCLine(first)) return true;
  for (std::string_view line : text::Split(t, "\n")) {
    std::string_view l = text::TrimSpace(line);
    if (!l.empty() && IsEvidenceTOCLine(l)) return true;
  }
  return false;
}

bool isCatalogHeading(std::string_view text) {
  std::string lower = unicode::ToLower(text);
  std::string_view t = text::TrimSpace(lower);
  return t == "目录" || t == "contents" || t == "table of contents";
}

std::string trailingPageFromTOCLine(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (utf8::RuneCount(t) < 2) return "";
  // Stepping back byte by byte cannot split a character, since the bytes of a multi-byte UTF-8
  // sequence are never ASCII digits. A full-width digit therefore ends the scan.
  size_t start = t.size();
  while (start > 0 && text::IsAsciiDigit(static_cast<unsigned char>(t[start - 1]))) --start;
  return std::string(t.substr(start));
}

std::string normalizePDFText(std::string_view text) {
  // The hyphen goes before CRLF is unified, so "-\r\n" keeps its hyphen.
  std::string s = text::ReplaceAll(text, "-\n", "");
  s = text::ReplaceAll(s, "\r\n", "\n");
  std::vector<std::string> kept;
  for (std::string_view line : text::Split(s, "\n")) {
    std::string_view l = text::TrimSpace(line);
    if (!l.empty()) kept.emplace_back(l);
  }
  return std::string(text::TrimSpace(text::Join(kept, "\n")));
}

bool isNoisePDFParagraph(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return true;
  // This must precede the length test at the end: "目录" has two runes and would otherwise be
  // dropped as noise.
  if (isCatalogHeading(t)) return false;
  if (isPDFPageMarker(t) || isFooterOrPureNumberLine(t)) return true;
  return utf8::RuneCount(t) <= 4;
}

bool isNoisePDFLine(std::string_view text, bool inParagraph) {
  if (!isNoisePDFParagraph(text)) return false;
  // Outside a paragraph the verdict stands. Inside one, the marker and footer tests are repeated
  // without the four-rune rule, which is the only one being lifted.
  if (!inParagraph) return true;
  std::string_view t = text::TrimSpace(text);
  return t.empty() || isPDFPageMarker(t) || isFooterOrPureNumberLine(t);
}

bool continuesWrappedLine(const PositionedLine& prev, const PositionedLine& line, double lineGap) {
  std::string_view p = text::TrimSpace(prev.text);
  if (utf8::RuneCount(p) < kWrapMinRunes) return false;
  static constexpr std::u32string_view kEnds = U".!?;:。！？；：";
  // Several of the closing marks take three bytes in UTF-8, so the last whole rune is decoded
  // rather than the last byte compared.
  auto endsClause = [](std::string_view t) {
    return !t.empty() && kEnds.find(utf8::DecodeAt(t, utf8::FloorRuneBoundary(t, t.size() - 1)).rune) !=
                             std::u32string_view::npos;
  };
  if (endsClause(p)) return false;
  // Positions and sizes are rounded by the reader: a point of slack.
  constexpr double kSlack = 1.0;
  if (prev.size <= 0 || std::abs(prev.size - line.size) > kSlack) return false;
  // Starting further left is allowed by any amount, as happens after an indented first line.
  if (line.x > prev.x + kSlack) return false;
  // The drop is positive when line lies lower. At size 12, a drop of 20 passes outright (below
  // 24), while a drop of 30 needs a lineGap of at least 30 and a closing mark on line. With
  // lineGap 0 only the first way is open.
  const double drop = prev.y - line.y;
  // Further down, only a rest that ends its sentence: a short line in the body
  // font that ends none is as likely a heading the paragraph does not hold.
  return drop > 0 && (drop < 2 * prev.size || (drop <= lineGap && endsClause(text::TrimSpace(line.text))));
}

bool isPDFPageMarker(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return true;
  if (PageFractionRe().Matches(t)) return true;
  // The limit is in bytes: "12345" passes with 5, while "１２/３" takes 10 and fails. Longer
  // fractions such as "1234/5678" are caught by the pattern above.
  return t.size() <= 6 && onlyDigitsAndSlash(t);
}

bool onlyDigitsAndSlash(std::string_view text) {
  bool ok = true;
  utf8::ForEachRune(text, [&](char32_t r, size_t, size_t) {
    if (r != U'/' && !unicode::IsDecimalDigit(r)) ok = false;
  });
  return ok;
}

std::string firstLine(std::string_view text) {
  // Trimming before the search skips leading blank lines, so "\n\nA\nB" yields "A" and not an
  // empty text.
  std::string_view t = text::TrimSpace(text);
  size_t lf = t.find('\n');
  if (lf == std::string_view::npos) return std::string(t);
  return std::string(text::TrimSpace(t.substr(0, lf)));
}

std::string stripPDFLineNoise(std::string_view text) {
  // The order decides whether the page number survives: "概述......12" loses only its dots and
  // becomes "概述12". Run first, the leader pattern would take the number too, as it does for
  // "概述..12".
  std::string s = DotRunRe().ReplaceAllLiteral(text, "");
  s = LeaderPageRe().ReplaceAllLiteral(s, "");
  return std::string(text::TrimSpace(s));
}

std::string joinRowFragments(const std::vector<rowFragment>& fragments) {
  std::string out;
  double rightEdge = -1;
  bool wrote = false;
  for (const rowFragment& f : fragments) {
    if (f.S.empty()) continue;
    if (wrote && rightEdge >= 0 && f.X > rightEdge + 1.5) out.push_back(' ');
    out += f.S;
    wrote = true;
    // The edge never moves back, so a narrow fragment lying within a wide one opens no false gap.
    // With "wide" reaching 100 and "x" ending at 12, a fragment at 101 still joins without a
    // blank.
    rightEdge = std::max(rightEdge, f.X + fragmentWidth(f.S, f.X, f.W));
  }
  return std::string(text::TrimSpace(out));
}

double fragmentWidth(std::string_view s, double /*x*/, double w) {
  if (w > 0) return w;
  // One rune would give 3.5 and is raised to 4; two runes give 7.
  return std::max(3.5 * static_cast<double>(utf8::RuneCount(s)), 4.0);
}

}  // namespace tendra::parse::pdf
