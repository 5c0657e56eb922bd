#include "backend/domain/parse/text_checks.h"

#include <algorithm>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/html_entities.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse {

namespace {

using regex::Regex;

// The patterns, compiled on first use and shared read-only afterwards.
const Regex& BookmarkLinkRe() {
  static const Regex re = Regex::MustCompile(R"(\[([^\]]*)\]\((?:#_?)?_Toc\d+\))");
  return re;
}
const Regex& EmptyBookmarkLinkRe() {
  static const Regex re = Regex::MustCompile(R"(\[\]\((?:#_?)?_Toc\d+\))");
  return re;
}
const Regex& PageRefRe() {
  static const Regex re = Regex::MustCompile(R"((?i)PAGEREF\s+_Toc\d+\s*(?:\\[a-z]+\s*)*)");
  return re;
}
const Regex& HyperlinkRe() {
  static const Regex re = Regex::MustCompile(R"((?i)HYPERLINK\s+\\l\s+"?_Toc\d+"?)");
  return re;
}
const Regex& BareBookmarkRe() {
  static const Regex re = Regex::MustCompile(R"(_Toc\d{4,})");
  return re;
}
const Regex& TOCSwitchesRe() {
  static const Regex re = Regex::MustCompile(R"((?i)\\o\s+"[^"]*"\s*\\h\\z\\u)");
  return re;
}
const Regex& WordParagraphRe() {
  static const Regex re = Regex::MustCompile(R"((?is)<w:p\b[^>]*>(.*?)</w:p>)");
  return re;
}
const Regex& WordTextRunRe() {
  static const Regex re = Regex::MustCompile(R"((?is)<w:t\b[^>]*>(.*?)</w:t>)");
  return re;
}
const Regex& AnyTagRe() {
  static const Regex re = Regex::MustCompile(R"(<[^>]+>)");
  return re;
}

bool IsLeader(char32_t r) { return r == U'.' || r == U'\u00B7' || r == U'\u2026' || r == U'\uFF0E'; }
bool IsDigit(char32_t r) { return unicode::IsDecimalDigit(r); }
bool IsRomanRune(char32_t r) {
  return r == U'I' || r == U'V' || r == U'X' || r == U'i' || r == U'v' || r == U'x' ||
         (r >= U'\u2160' && r <= U'\u2162') || (r >= U'\u2170' && r <= U'\u2172');
}
bool IsChineseNumeral(char32_t r) {
  static constexpr std::u32string_view kNumerals = U"一二三四五六七八九十";
  return kNumerals.find(r) != std::u32string_view::npos;
}

std::u32string TrimmedRunes(std::string_view s) { return utf8::ToRunes(text::TrimSpace(s)); }

std::u32string TrimRunes(std::u32string_view r) {
  size_t b = 0, e = r.size();
  while (b < e && text::IsSpace(r[b])) ++b;
  while (e > b && text::IsSpace(r[e - 1])) --e;
  return std::u32string(r.substr(b, e - b));
}

size_t TrailingCount(std::u32string_view r, bool (*pred)(char32_t)) {
  size_t n = 0;
  while (n < r.size() && pred(r[r.size() - 1 - n])) ++n;
  return n;
}

bool AllRunes(std::u32string_view r, bool (*pred)(char32_t)) {
  return std::all_of(r.begin(), r.end(), pred);
}

bool Contains(std::u32string_view r, char32_t c) { return r.find(c) != std::u32string_view::npos; }

bool IsAllDigitRunes(std::u32string_view r) { return !r.empty() && AllRunes(r, IsDigit); }

bool PageFractionRunes(std::u32string_view r) {
  std::vector<std::u32string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= r.size(); ++i) {
    if (i == r.size() || r[i] == U'/' || r[i] == U'\uFF0F') {
      if (i > start) pieces.push_back(r.substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() != 2) return false;
  for (auto p : pieces)
    if (!IsAllDigitRunes(p) || p.size() >= 5) return false;
  return true;
}

void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  utf8::AppendRune(out, HTMLNumericReplacement(static_cast<char32_t>(cp)));
}

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the reference at s[i] == '&'; appends its value and returns the index
// after it, or returns i when nothing there is a reference.
size_t DecodeReference(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    size_t digitsStart = j;
    uint32_t cp = 0;
    // Saturates past the last code point, so a long run of digits is still one
    // (invalid) reference and not an overflow.
    for (; j < s.size(); ++j) {
      int v = hex ? HexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
      if (v < 0) break;
      if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    if (j == digitsStart) return i;
    if (j < s.size() && s[j] == ';') ++j;
    AppendCodePoint(out, cp);
    return j;
  }
  while (j < s.size() && IsAsciiAlnum(s[j])) ++j;
  if (j == i + 1) return i;
  if (j < s.size() && s[j] == ';') ++j;
  std::string_view name = s.substr(i + 1, j - i - 1);
  if (std::string_view v = LookupHTMLEntity(name); !v.empty()) {
    out += v;
    return j;
  }
  // Legacy names (at most six characters) also match as a prefix: "&ampx" is "&x".
  size_t maxLen = std::min<size_t>(name.size() - 1, 6);
  for (size_t len = maxLen; len > 1; --len) {
    if (std::string_view v = LookupHTMLEntity(name.substr(0, len)); !v.empty()) {
      out += v;
      return i + 1 + len;
    }
  }
  return i;
}

constexpr std::string_view kLeaderForms[] = {".", "\u00B7", "\u2026", "\uFF0E"};

bool LeaderAt(std::string_view s, size_t pos) {
  for (std::string_view l : kLeaderForms) {
    if (s.substr(pos, l.size()) == l) return true;
  }
  return false;
}

bool HasAdjacentLeaders(std::string_view s) {
  for (std::string_view l : kLeaderForms) {
    for (size_t pos = s.find(l); pos != std::string_view::npos; pos = s.find(l, pos + 1)) {
      if (LeaderAt(s, pos + l.size())) return true;
    }
  }
  return false;
}

bool IsSpaceRune(char32_t r) {
  // No white space rune lies above U+3000, where Han text lives.
  if (r < 0x80) return r == ' ' || (r >= 0x09 && r <= 0x0D);
  return r <= 0x3000 && text::IsSpace(r);
}

// Every residue pattern holds "_Toc" (in any case) or a backslash; a text with
// neither is left alone by all of them.
bool MayHoldFieldResidue(std::string_view s) {
  if (s.find('\\') != std::string_view::npos) return true;
  for (size_t pos = s.find('_'); pos != std::string_view::npos; pos = s.find('_', pos + 1)) {
    if (pos + 3 < s.size() && (s[pos + 1] | 0x20) == 't' && (s[pos + 2] | 0x20) == 'o' && (s[pos + 3] | 0x20) == 'c') {
      return true;
    }
  }
  return false;
}

// True when splitting into lines and words and joining them again gives s back:
// every white space rune is a lone ' ' between two other runes.
bool WordSpacingIsCanonical(std::string_view s) {
  bool prevSpace = true;  // the start counts as space: s may not begin with one
  for (size_t pos = 0; pos < s.size();) {
    const utf8::Decoded d = utf8::DecodeAt(s, pos);
    const bool space = d.valid && IsSpaceRune(d.rune);
    if (space && (d.rune != U' ' || prevSpace)) return false;
    prevSpace = space;
    pos += d.width;
  }
  return !prevSpace || s.empty();
}

bool HasWordTag(std::string_view decoded) {
  std::string lower = text::AsciiLower(decoded);
  return lower.find("<w:") != std::string::npos || lower.find("<w ") != std::string::npos;
}

}  // namespace

std::string UnescapeHTML(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    size_t next = DecodeReference(s, amp, out);
    if (next == amp) {
      out.push_back('&');
      next = amp + 1;
    }
    i = next;
  }
  return out;
}

// ---- TOC evidence ----------------------------------------------------------------

bool IsPDFCatalogTitleText(std::string_view textIn) {
  // Simple case mapping turns each rune (or invalid byte) into exactly one, and no
  // rune is longer than four bytes: without its spaces, a text of more than 60
  // bytes has more runes than the longest title (15) and cannot become one. Most
  // lines are long body text, so this saves lower-casing them whole.
  constexpr size_t kMaxTitleBytes = 15 * 4;
  std::string_view trimmed = text::TrimSpace(textIn);
  size_t titleBytes = 0;
  for (char c : trimmed) {
    if (c != ' ' && ++titleBytes > kMaxTitleBytes) return false;
  }
  std::string t = text::ReplaceAll(trimmed, " ", "");
  t = unicode::ToLower(t);
  return t == "目录" || t == "目次" || t == "contents" || t == "tableofcontents";
}

bool hasContinuousLeaderRun(std::string_view t) {
  for (std::string_view fixed : {"........", "\u2026\u2026", "\u00B7\u00B7\u00B7", "\uFF0E\uFF0E\uFF0E\uFF0E"})
    if (t.find(fixed) != std::string_view::npos) return true;
  // A run of three needs two leader runes side by side. Every leader is a valid
  // rune whose first byte can only start a rune, so adjacent runes are adjacent
  // encodings: finding no such pair in the bytes (most body text) settles it.
  if (!HasAdjacentLeaders(t)) return false;
  int run = 0;
  char32_t prev = 0;
  bool found = false;
  utf8::ForEachRune(t, [&](char32_t r, size_t, size_t) {
    if (found) return;
    if (IsLeader(r)) {
      if (run == 0 || r == prev || prev == U'\u2026') {
        ++run;
      } else {
        run = 1;
      }
      prev = r;
      if (run >= 3) found = true;
    } else {
      run = 0;
      prev = 0;
    }
  });
  return found;
}

bool hasTrailingPageTokenEvidence(std::string_view textIn) {
  std::u32string r = TrimmedRunes(textIn);
  if (r.size() < 2) return false;
  size_t digits = TrailingCount(r, IsDigit);
  if (digits >= 1 && digits <= 4) return true;
  if (r.back() == U'页' && Contains(r, U'第')) return true;
  size_t roman = TrailingCount(r, IsRomanRune);
  return roman >= 1 && roman <= 6;
}

bool hasNonDigitTitleBody(std::string_view textIn) {
  std::u32string r = TrimmedRunes(textIn);
  r.resize(r.size() - TrailingCount(r, IsDigit));
  r = TrimRunes(r);
  std::erase_if(r, IsLeader);
  r = TrimRunes(r);
  if (r.empty()) return false;
  return std::any_of(r.begin(), r.end(),
                     [](char32_t c) { return unicode::IsLetter(c) || (c >= U'\u4E00' && c <= U'\u9FFF'); });
}

bool isAllDigits(std::string_view t) { return IsAllDigitRunes(utf8::ToRunes(t)); }

bool isPageFractionForm(std::string_view t) { return PageFractionRunes(utf8::ToRunes(t)); }

// Runes a footer or page-number line is made of (besides spaces): a line holding
// any other rune is neither, whatever else it holds.
bool IsFooterRune(char32_t c) {
  switch (c) {
    case U' ': case U'\u3000': case U'/': case U'\uFF0F': case U'(': case U')': case U'-':
    case U'共': case U'第': case U'页': case U'（': case U'）':
      return true;
    default:
      return IsDigit(c);
  }
}

bool isFooterOrPureNumberLine(std::string_view textIn) {
  const std::string_view trimmed = text::TrimSpace(textIn);
  for (size_t pos = 0; pos < trimmed.size();) {
    const utf8::Decoded d = utf8::DecodeAt(trimmed, pos);
    if (!IsFooterRune(d.rune)) return false;
    pos += d.width;
  }
  std::u32string r = utf8::ToRunes(trimmed);
  if (r.empty()) return true;
  std::erase_if(r, [](char32_t c) { return c == U' ' || c == U'\u3000'; });
  if (AllRunes(r, IsDigit) && r.size() < 5) return true;
  if (PageFractionRunes(r)) return true;
  if (!r.empty() && r.front() == U'第' && Contains(r, U'页')) {
    static constexpr std::u32string_view kAllowed = U"()-/共第页（）";
    return std::all_of(r.begin(), r.end(), [](char32_t c) {
      return IsDigit(c) || kAllowed.find(c) != std::u32string_view::npos;
    });
  }
  return false;
}

bool IsEvidenceTOCLine(std::string_view textIn) {
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty()) return false;
  if (IsPDFCatalogTitleText(t)) return true;
  if (isFooterOrPureNumberLine(t)) return false;
  return hasContinuousLeaderRun(t) && hasTrailingPageTokenEvidence(t) && hasNonDigitTitleBody(t);
}

bool IsWeakPDFTOCCandidate(std::string_view textIn) {
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty() || isFooterOrPureNumberLine(t)) return false;
  return looksLikePDFPagePrefixTOC(t);
}

bool looksLikePDFPagePrefixTOC(std::string_view textIn) {
  std::u32string r = TrimmedRunes(textIn);
  if (r.empty() || r.size() > 100 || Contains(r, U'。') || Contains(r, U'；')) return false;
  size_t d = 0;
  while (d < r.size() && IsDigit(r[d])) ++d;
  if (d < 1 || d > 3 || d >= r.size()) return false;
  char32_t sep = r[d];
  if (sep != U' ' && sep != U'\t' && sep != U'\u3000') return false;
  std::u32string rest = TrimRunes(std::u32string_view(r).substr(d));
  if (rest.empty() || rest.size() > 80) return false;
  if (rest.front() == U'第' || Contains(rest, U'、') || Contains(rest, U'.')) return true;
  return rest.size() >= 2 && (IsDigit(rest.front()) || IsChineseNumeral(rest.front()));
}

bool IsLikelyPDFFooterGeometry(std::string_view textIn, double y, double pageHeight) {
  if (pageHeight <= 0) return isFooterOrPureNumberLine(textIn);
  if (y > 0.12 * pageHeight && y > 72) return false;
  std::string_view t = text::TrimSpace(textIn);
  if (utf8::RuneCount(t) > 24) return false;
  if (isFooterOrPureNumberLine(t)) return true;
  if (hasTrailingPageTokenEvidence(t)) return !hasNonDigitTitleBody(t);
  return false;
}

// ---- Word field residue ---------------------------------------------------------------

std::string StripWordFieldJunk(std::string_view textIn) {
  if (textIn.empty()) return {};
  // Most text carries no field residue and is already spaced as the rebuild
  // below would space it; both checks are exact, so skip the copies.
  if (!MayHoldFieldResidue(textIn) && WordSpacingIsCanonical(textIn)) return std::string(textIn);
  std::string s = BookmarkLinkRe().ReplaceAll(textIn, "$1");
  for (const Regex* re : {&EmptyBookmarkLinkRe(), &PageRefRe(), &HyperlinkRe(), &BareBookmarkRe(), &TOCSwitchesRe()})
    s = re->ReplaceAllLiteral(s, "");
  std::vector<std::string> lines;
  for (std::string_view line : text::Split(s, "\n")) {
    std::vector<std::string> words;
    for (std::string_view w : text::Fields(line)) words.emplace_back(w);
    lines.push_back(text::Join(words, " "));
  }
  return std::string(text::TrimSpace(text::Join(lines, "\n")));
}

// What a field code leaves behind once its keywords and switches are stripped:
// braces, switch backslashes and quotes around switch arguments.
namespace {
bool IsFieldResidueRune(char32_t r) { return r == U'{' || r == U'}' || r == U'\\' || r == U'"' || text::IsSpace(r); }
}  // namespace

bool IsWordFieldJunk(std::string_view textIn) {
  // Without anything the patterns could remove, stripping only respaces the text,
  // which turns no rune into residue or back: the text itself can be tested.
  const bool strip = MayHoldFieldResidue(textIn);
  const std::string stripped = strip ? StripWordFieldJunk(textIn) : std::string();
  const std::string_view s = strip ? std::string_view(stripped) : textIn;
  // Marks without a letter or digit ("/", "√", "×", "—", "○", "★") are the answers
  // of compliance and price tables, so they count as text like letters do.
  for (size_t pos = 0; pos < s.size();) {
    const utf8::Decoded d = utf8::DecodeAt(s, pos);
    if (!IsFieldResidueRune(d.rune)) return false;
    pos += d.width;
  }
  return true;
}

// ---- leftover WordprocessingML ---------------------------------------------------------

bool ContainsLegacyMarkup(std::string_view textIn) {
  if (textIn.empty()) return false;
  std::string decoded = UnescapeHTML(textIn);
  if (decoded.find('<') == std::string::npos) return false;
  return HasWordTag(decoded) || decoded.find("</") != std::string::npos;
}

std::string StripLegacyMarkup(std::string_view textIn) {
  std::string decoded = UnescapeHTML(textIn);
  std::string_view t = text::TrimSpace(decoded);
  if (t.empty()) return {};
  if (HasWordTag(t)) return ExtractWordPlainText(t);
  if (t.find('<') == std::string_view::npos || t.find('>') == std::string_view::npos) return StripWordFieldJunk(t);
  std::string untagged = AnyTagRe().ReplaceAllLiteral(t, "");
  return StripWordFieldJunk(text::TrimSpace(untagged));
}

std::string ExtractWordPlainText(std::string_view textIn) {
  std::string decoded = UnescapeHTML(textIn);
  std::string_view t = text::TrimSpace(decoded);
  if (t.empty()) return {};
  if (t.find('<') == std::string_view::npos) return StripWordFieldJunk(t);
  std::vector<std::string> paragraphs;
  for (const auto& m : WordParagraphRe().FindAll(t)) {
    std::string p = joinWordTextRuns(m.Group(t, 1));
    if (!p.empty()) paragraphs.push_back(std::move(p));
  }
  if (!paragraphs.empty()) return StripWordFieldJunk(text::Join(paragraphs, "\n"));
  std::string all = joinWordTextRuns(t);
  if (!all.empty()) return StripWordFieldJunk(all);
  std::string untagged = AnyTagRe().ReplaceAllLiteral(t, "");
  return StripWordFieldJunk(text::TrimSpace(untagged));
}

std::string joinWordTextRuns(std::string_view fragment) {
  std::string out;
  for (const auto& m : WordTextRunRe().FindAll(fragment)) {
    std::string run = UnescapeHTML(m.Group(fragment, 1));
    out += text::TrimSpace(run);
  }
  return out;
}

namespace {

// A letter in the blocks of the Latin script (Basic Latin, Latin-1, Extended-A
// and -B, IPA, Extended Additional, and the full-width forms).
bool IsLatinLetter(char32_t r) {
  const bool latinBlock = r < 0x2B0 || (r >= 0x1E00 && r <= 0x1EFF) || (r >= 0x2C60 && r <= 0x2C7F) ||
                          (r >= 0xA720 && r <= 0xA7FF) || (r >= 0xFF21 && r <= 0xFF5A);
  return latinBlock && unicode::IsLetter(r);
}

}  // namespace

bool LineJoinNeedsBlank(char32_t last, char32_t first) {
  if (unicode::IsDecimalDigit(last) && unicode::IsDecimalDigit(first)) return true;
  return IsLatinLetter(last) && IsLatinLetter(first);
}

}  // namespace tendra::parse
