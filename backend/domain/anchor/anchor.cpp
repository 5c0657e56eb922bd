/*
 * Converts between byte ranges of a whole document and rune ranges of single paragraphs, along two
 * routes. The range route finds the paragraph by binary search and counts runes up to each end;
 * the text route searches a paragraph's runes for the overlap and turns the hit back into document
 * bytes. BuildMatchSpan goes by text and then through the index, while MatchSpanFromClean tries
 * the known range first and falls back to the text. Both routes strip markup from the paragraph on
 * each call, so local offsets refer to the same form of the text.
 */
#include "backend/domain/anchor/anchor.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"

namespace tendra::anchor {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
// Serves both as the limit for the shortish flag and as the length up to which a lower coverage
// already counts as wide.
constexpr int kShortParagraphRunes = 40;

// Callers subtract and add in 64 bits and narrow here, so extreme offsets cannot overflow and
// negative ones become 0.
int ClampToInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, std::numeric_limits<int>::max())); }

// The leftmost occurrence of needle's runes in hay's runes. Boyer-Moore keeps
// the search linear on long, repetitive paragraphs.
std::optional<RuneRange> FindRunes(const std::u32string& hay, std::string_view needleText) {
  // Comparing runes instead of bytes makes the hit's position a rune offset without further
  // conversion.
  const std::u32string needle = utf8::ToRunes(needleText);
  if (needle.empty() || needle.size() > hay.size()) return std::nullopt;
  // A copied passage most often is the paragraph, or begins it: no searcher
  // to build for that.
  if (hay.compare(0, needle.size(), needle) == 0) return RuneRange{0, static_cast<int>(needle.size())};
  // With equal lengths the only possible place was the start, which has just failed.
  if (needle.size() == hay.size()) return std::nullopt;
  auto it = std::search(hay.begin(), hay.end(), std::boyer_moore_searcher(needle.begin(), needle.end()));
  if (it == hay.end()) return std::nullopt;
  const auto j = static_cast<int>(it - hay.begin());
  return RuneRange{j, j + static_cast<int>(needle.size())};
}

// The search of FindOverlapInParagraph over a text already stripped of markup,
// so that the offsets count runes of exactly that text.
std::optional<RuneRange> FindInStripped(std::string_view stripped, std::string_view overlap) {
  if (stripped.empty() || overlap.empty()) return std::nullopt;
  const std::u32string hay = utf8::ToRunes(stripped);
  if (auto hit = FindRunes(hay, overlap)) return hit;
  // The full form goes first so that an ellipsis present in the paragraph is part of the span. The
  // size removed is in bytes, as substr needs. An overlap of nothing but the ellipsis becomes
  // empty here, and FindRunes refuses it.
  if (overlap.ends_with(kEllipsis)) {
    if (auto hit = FindRunes(hay, overlap.substr(0, overlap.size() - kEllipsis.size()))) return hit;
  }
  return std::nullopt;
}

void EmitSpanDiagnostics(const normalize::Paragraph& p, std::string_view t, int n, std::string_view overlap,
                         const std::optional<RuneRange>& hit) {
  // Leaves before any preview or count is made, so matching pays little while the log is off.
  if (!handtestdiag::Enabled()) return;
  const bool pdf = isPDFParagraph(p);
  const bool shortish = n >= 1 && n <= kShortParagraphRunes;
  const bool listish = handtestdiag::LooksListish(t);
  if (hit) {
    const int spanRunes = hit->End - hit->Start;
    const double coverage = (n < 1 || spanRunes < 1) ? 0.0 : static_cast<double>(spanRunes) / n;
    // A hit is logged only if it covers much of the paragraph: 70 % in general, 50 % up to 40
    // runes. 20 of 40 runes is logged, 20 of 41 is not.
    if (!(coverage >= 0.7 || (n <= kShortParagraphRunes && coverage >= 0.5))) return;
    Json f = Json::object();
    f["layer"] = "anchor.SpanForOverlap";
    f["paraIndex"] = p.Index;
    f["blockID"] = p.BlockID;
    f["pathKey"] = p.PathKey;
    f["pdf"] = pdf;
    f["paraRunes"] = n;
    f["spanRunes"] = spanRunes;
    f["localStart"] = hit->Start;
    f["localEnd"] = hit->End;
    f["coverage"] = coverage;
    f["listish"] = listish;
    f["shortish"] = shortish;
    f["mergedBlock"] = p.BlockID.find('+') != std::string::npos;
    f["paraPreview"] = handtestdiag::Preview(t, 48);
    f["ovPreview"] = handtestdiag::Preview(overlap, 48);
    handtestdiag::Emit(pdf ? "pdf.hl.span.wide" : "span.wide", f);
    return;
  }
  // A miss has no span to measure, so it records the overlap's length in place of coverage and
  // offsets.
  Json f = Json::object();
  f["layer"] = "anchor.SpanForOverlap";
  f["paraIndex"] = p.Index;
  f["blockID"] = p.BlockID;
  f["pathKey"] = p.PathKey;
  f["pdf"] = pdf;
  f["paraRunes"] = n;
  f["overlapRunes"] = static_cast<int64_t>(utf8::RuneCount(overlap));
  f["listish"] = listish;
  f["shortish"] = shortish;
  f["paraPreview"] = handtestdiag::Preview(t, 48);
  f["ovPreview"] = handtestdiag::Preview(overlap, 48);
  handtestdiag::Emit(pdf ? "pdf.hl.span.miss" : "span.miss", f);
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------

int byteOffsetToRune(std::string_view text, int b) {
  if (b <= 0) return 0;
  // b is positive here, so the cast to an unsigned type keeps its value.
  if (static_cast<size_t>(b) >= text.size()) return static_cast<int>(utf8::RuneCount(text));
  return static_cast<int>(utf8::RuneCount(text.substr(0, static_cast<size_t>(b))));
}

int runeOffsetToByte(std::string_view text, int r) {
  if (r <= 0) return 0;
  return static_cast<int>(utf8::ByteOffsetOfRune(text, static_cast<size_t>(r)));
}

bool isPDFParagraph(const normalize::Paragraph& p) {
  // ParseNodeID counts only when PathKey is blank: a PathKey of p/3 decides for false even beside
  // a ParseNodeID of pdf/1/1.
  std::string_view key = text::TrimSpace(p.PathKey);
  if (key.empty()) key = text::TrimSpace(p.ParseNodeID);
  return key.starts_with("pdf/");
}

// ---- offset index ----------------------------------------------------------------------

OffsetIndex::OffsetIndex(const std::vector<normalize::Paragraph>& paragraphs) {
  entries_.reserve(paragraphs.size());
  // The values follow the order of Entry's fields. Nothing is sorted here; both searches below
  // rely on the list already ascending by Start.
  for (const auto& p : paragraphs) entries_.push_back({p.Start, p.End, p.Index, p.BlockID, p.Text});
}

std::shared_ptr<const OffsetIndex> NewOffsetIndex(const normalize::NormalizedDocument* doc) {
  if (doc == nullptr) return nullptr;
  return std::make_shared<const OffsetIndex>(doc->Paragraphs);
}

// Each paragraph covers [Start, End). With [2, 17) and [19, 41), x = 18 goes left of the second
// and right of the first, and the search ends with null. The pointer leads into entries_ and lives
// as long as the index.
const OffsetIndex::Entry* OffsetIndex::findParagraph(int x) const {
  size_t lo = 0;
  size_t hi = entries_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const Entry& e = entries_[mid];
    if (x < e.Start) {
      hi = mid;
    } else if (x >= e.End) {
      lo = mid + 1;
    } else {
      return &e;
    }
  }
  return nullptr;
}

const OffsetIndex::Entry* OffsetIndex::firstAfter(int x) const {
  // Strictly after x: an empty paragraph starting at x itself is passed over, which
  // MapCleanRangeMulti needs to move on.
  auto it = std::upper_bound(entries_.begin(), entries_.end(), x, [](int v, const Entry& e) { return v < e.Start; });
  return it == entries_.end() ? nullptr : &*it;
}

std::optional<LocalSpan> OffsetIndex::MapCleanRange(int start, int end) const {
  if (start < 0 || start >= end) return std::nullopt;
  const Entry* p = findParagraph(start);
  if (p == nullptr) return std::nullopt;
  const std::string t = parse::StripLegacyMarkup(p->Text);
  const int n = static_cast<int>(utf8::RuneCount(t));
  // For a paragraph starting at byte 2, a start of 8 is 6 bytes in, which is 2 runes of three-byte
  // Han text.
  const int ls = byteOffsetToRune(t, ClampToInt(int64_t{start} - p->Start));
  const int ge = byteOffsetToRune(t, ClampToInt(int64_t{end} - p->Start));
  if (ls >= n) return std::nullopt;
  // An end that cuts the last character can count more runes than the text has: two bytes of a
  // lone three-byte character count as 2, so the minimum brings it back to 1.
  const int le = std::min(n, ge);
  LocalSpan s;
  s.BlockID = p->BlockID;
  s.ParaIndex = p->Index;
  s.LocalStart = ls;
  s.LocalEnd = le;
  s.CleanStart = start;
  // Recomputed from the rune end, so it can differ from the requested end. In "abc技术参数" from byte
  // 43, an end of 50 takes one byte of 术, gives 5 runes and moves to 52.
  s.CleanEnd = ClampToInt(int64_t{p->Start} + runeOffsetToByte(t, le));
  return s;
}

std::vector<LocalSpan> OffsetIndex::MapCleanRangeMulti(int start, int end) const {
  std::vector<LocalSpan> out;
  if (start < 0 || start >= end) return out;
  int a = start;
  // a grows strictly on every turn, so even a damaged paragraph list ends the walk.
  while (a < end) {
    const Entry* p = findParagraph(a);
    if (p == nullptr) {
      // a lies in a gap, so the walk jumps to the next paragraph unless that begins at or after
      // end.
      p = firstAfter(a);
      if (p == nullptr || p->Start >= end) break;
      a = p->Start;
    }
    const int c = std::min(p->End, end);
    // Only reached after a jump, since a paragraph found by findParagraph ends after a. The jump
    // has already moved a forward, so the loop still progresses.
    if (c <= a) continue;  // an empty paragraph holds nothing
    if (auto s = MapCleanRange(a, c)) out.push_back(std::move(*s));
    // Advances by the paragraph's own end and not by the span's CleanEnd, so the walk goes on even
    // when no span came back.
    a = c;
  }
  return out;
}

// ---- overlap placement -------------------------------------------------------------------

std::optional<RuneRange> FindOverlapInParagraph(std::string_view paragraphText, std::string_view overlap) {
  return FindInStripped(parse::StripLegacyMarkup(paragraphText), overlap);
}

LocalSpan SpanForOverlap(std::string_view overlap, const normalize::Paragraph& p) {
  const std::string t = parse::StripLegacyMarkup(p.Text);
  const int n = static_cast<int>(utf8::RuneCount(t));
  const std::optional<RuneRange> hit = FindInStripped(t, overlap);
  EmitSpanDiagnostics(p, t, n, overlap, hit);
  // On a miss the offsets keep their zeros, but the block and index still name p.
  LocalSpan s;
  s.BlockID = p.BlockID;
  s.ParaIndex = p.Index;
  if (hit) {
    s.LocalStart = hit->Start;
    s.LocalEnd = hit->End;
    // A hit at runes [4, 6) of "第二章 合同条款" from byte 19 begins 10 bytes in and ends 16 in, giving
    // [29, 35).
    s.CleanStart = ClampToInt(int64_t{p.Start} + runeOffsetToByte(t, hit->Start));
    s.CleanEnd = ClampToInt(int64_t{p.Start} + runeOffsetToByte(t, hit->End));
  }
  return s;
}

LocalSpan BuildMatchSpan(std::string_view overlap, const OffsetIndex* index, const normalize::Paragraph& p) {
  LocalSpan s = SpanForOverlap(overlap, p);
  // A miss has equal clean offsets and skips the index. A mapped span names the paragraph the
  // index finds, which replaces the one taken from p.
  if (index != nullptr && s.CleanStart < s.CleanEnd) {
    if (auto mapped = index->MapCleanRange(s.CleanStart, s.CleanEnd)) return *mapped;
  }
  return s;
}

LocalSpan MatchSpanFromClean(int start, int end, const OffsetIndex* index, std::string_view overlap,
                             const normalize::Paragraph& p) {
  // A clean start of 0 is how callers say they know no range.
  if (start > 0 && start < end) {
    if (index != nullptr) {
      // The index answers from the range alone; neither the overlap nor p is compared with its
      // result.
      if (auto mapped = index->MapCleanRange(start, end)) return *mapped;
    }
    LocalSpan byText = SpanForOverlap(overlap, p);
    // The leftmost occurrence may be a different one from the range asked for, so the text's span
    // is taken only when both ends agree.
    if (byText.CleanStart == start && byText.CleanEnd == end) return byText;
    // With both ends inside p, the subtractions below cannot go negative.
    if (p.Start <= start && end <= p.End) {
      const std::string t = parse::StripLegacyMarkup(p.Text);
      LocalSpan s;
      s.BlockID = p.BlockID;
      s.ParaIndex = p.Index;
      s.LocalStart = byteOffsetToRune(t, start - p.Start);
      s.LocalEnd = byteOffsetToRune(t, end - p.Start);
      s.CleanStart = start;
      s.CleanEnd = end;
      return s;
    }
  }
  return BuildMatchSpan(overlap, index, p);
}

std::optional<normalize::Paragraph> ParagraphByIndex(const std::vector<normalize::Paragraph>& paragraphs, int index) {
  // Compares the Index field, not the position in the list, so it scans in order and the first of
  // several duplicates wins.
  for (const auto& p : paragraphs) {
    if (p.Index == index) return p;
  }
  return std::nullopt;
}

}  // namespace tendra::anchor
