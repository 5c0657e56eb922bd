/*
 * Folds a list of match anchors from left to right, joining each to the running anchor before it
 * when the two read as one passage, then applies a length filter. The decision tests section,
 * segment indexes and table row first, and only then the gap between the spans on both sides.
 * Spans in one block are compared by rune offsets into the display text, spans in different blocks
 * by their clean offsets. Nothing is sorted, so anchors that belong together must already be
 * neighbours in the input.
 */
#include "backend/domain/compare/span_merge.h"

#include <algorithm>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/platform/regex/regex.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::compare {

namespace {

constexpr int kDefaultMaxGap = 12;
constexpr int kDefaultMinLen = 8;
// The normalized full text holds two line feeds between neighbouring paragraphs.
constexpr int kParagraphSeparatorBytes = 2;

// One or more markers must fill the whole text, so "⑤十二、" matches as two. Plain and Chinese
// numbers need a mark after them: "2、" matches, "7" does not.
const regex::Regex& listMarkerRe() {
  static const regex::Regex re = regex::Regex::MustCompile(
      R"(^(?:\d{1,2}[\.．、]|[（(]\d{1,3}[）)]|[①②③④⑤⑥⑦⑧⑨⑩]|[一二三四五六七八九十百]+[、．.])+$)");
  return re;
}
// Compiled at start-up, so that a broken pattern shows at once.
[[maybe_unused]] const regex::Regex& kListMarkerAtStart = listMarkerRe();

// A missing span has length 0 and so fails a positive minimum.
int spanLen(const std::optional<MatchSpan>& s) { return s ? s->LocalEnd - s->LocalStart : 0; }

// The result covers both spans and the gap between them: [0, 10) and [11, 21) give [0, 21). When
// one span is missing the other is returned unchanged, and the earlier block id stays unless it is
// empty.
std::optional<MatchSpan> mergeSpans(const std::optional<MatchSpan>& a, const std::optional<MatchSpan>& b) {
  if (!a) return b;
  if (!b) return a;
  MatchSpan m = *a;
  m.LocalStart = std::min(a->LocalStart, b->LocalStart);
  m.CleanStart = std::min(a->CleanStart, b->CleanStart);
  m.LocalEnd = std::max(a->LocalEnd, b->LocalEnd);
  m.CleanEnd = std::max(a->CleanEnd, b->CleanEnd);
  if (m.ParseBlockID.empty()) m.ParseBlockID = b->ParseBlockID;
  return m;
}

const std::string& longerInRunes(const std::string& earlier, const std::string& later) {
  return utf8::RuneCount(later) > utf8::RuneCount(earlier) ? later : earlier;
}

}  // namespace

std::optional<std::string> tableRowFromPath(std::string_view blockID) {
  auto id = text::TrimSpace(blockID);
  auto pos = id.find("/r/");
  if (pos == std::string_view::npos) return std::nullopt;
  auto rest = id.substr(pos + 3);
  // Without a further slash find gives npos and substr takes the whole rest, so "t/1/r/12" yields
  // "12".
  auto row = rest.substr(0, rest.find('/'));
  if (row.empty()) return std::nullopt;
  return std::string(row);
}

bool sameTableRowOrNonTable(const std::optional<MatchSpan>& a, const std::optional<MatchSpan>& b) {
  // A missing span passes here; interstitialGap refuses it later.
  if (!a || !b) return true;
  auto ra = tableRowFromPath(a->ParseBlockID);
  auto rb = tableRowFromPath(b->ParseBlockID);
  if (!ra && !rb) return true;
  // A table row does not pair with body text. Only the row part is compared, so row 2 of two
  // different tables counts as the same.
  return ra && rb && *ra == *rb;
}

bool isStructuralListMarkerGap(std::string_view t) { return listMarkerRe().FullMatch(t); }

bool isBlankOrPunctGap(std::string_view raw) {
  auto t = text::TrimSpace(raw);
  if (t.empty() || isStructuralListMarkerGap(t)) return true;
  bool ok = true;
  // A single letter or digit spoils the gap. List numbers have to be accepted before this loop,
  // since their digits would fail it.
  utf8::ForEachRune(t, [&](char32_t r, size_t, size_t) {
    if (unicode::IsHan(r) || unicode::IsLetter(r) || unicode::IsDecimalDigit(r)) ok = false;
    else if (!(text::IsSpace(r) || unicode::IsPunct(r) || unicode::IsSymbol(r))) ok = false;
  });
  return ok;
}

bool gapBridgeOK(std::string_view gapA, std::string_view gapB) {
  if (isBlankOrPunctGap(gapA) && (gapB.empty() || isBlankOrPunctGap(gapB))) return true;
  // Failing that, both gaps must clean away to nothing in the compare form.
  return normalize::CleanPlainTextForCompareWithMap(gapA).text.empty() &&
         normalize::CleanPlainTextForCompareWithMap(gapB).text.empty();
}

std::pair<std::string, bool> interstitialGap(const std::optional<MatchSpan>& earlier,
                                             const std::optional<MatchSpan>& later, std::string_view txt,
                                             int maxGapRunes) {
  if (!earlier || !later) return {"", false};
  if (!earlier->ParseBlockID.empty() && earlier->ParseBlockID == later->ParseBlockID) {
    // Spans [0, 10) and [12, 22) leave a gap of 2, and runes 10 and 11 of txt are returned.
    // Touching or overlapping spans give an empty, usable gap.
    const int gap = later->LocalStart - earlier->LocalEnd;
    if (gap <= 0) return {"", true};
    if (gap > maxGapRunes) return {"", false};
    // With no text to read, the gap is accepted on its width alone.
    if (txt.empty()) return {"", true};
    const size_t n = utf8::RuneCount(txt);
    // The offsets may reach outside txt, so both ends are clamped; nothing left between them
    // counts as an empty gap.
    const size_t from = static_cast<size_t>(std::max(earlier->LocalEnd, 0));
    const size_t to = std::min(static_cast<size_t>(std::max(later->LocalStart, 0)), n);
    if (from >= to) return {"", true};
    // Offsets count runes but substr counts bytes: one "，" is three bytes in UTF-8.
    const size_t b0 = utf8::ByteOffsetOfRune(txt, from);
    const size_t b1 = utf8::ByteOffsetOfRune(txt, to);
    return {std::string(txt.substr(b0, b1 - b0)), true};
  }
  // Local offsets of different blocks have no common origin, so the clean ones decide. An offset
  // of 0 does not qualify as a position.
  if (earlier->CleanEnd > 0 && later->CleanStart > 0 && later->CleanStart <= earlier->CleanEnd) return {"", true};
  // A later span that opens its paragraph, with only the paragraph separator of
  // the full text between it and the earlier one: the earlier span closes the
  // paragraph before, and the copy runs on across the paragraph end.
  if (earlier->CleanEnd > 0 && later->LocalStart == 0 &&
      later->CleanStart - earlier->CleanEnd == kParagraphSeparatorBytes) {
    return {"", true};
  }
  return {"", false};
}

bool shouldMergeSpanPair(int maxGapRunes, const MatchAnchor& e, const MatchAnchor& l) {
  // The test is one-sided: an earlier anchor without a section may join any later one, while one
  // with a section refuses a later anchor that has none.
  if (!e.SectionID.empty() && e.SectionID != l.SectionID) return false;
  if (e.SegAIndex < 0 || e.SegBIndex < 0 || l.SegAIndex < 0 || l.SegBIndex < 0) return false;
  // A merged anchor keeps the indexes of its first member, so in a chain the distance counts from
  // there: 3 and 5 join, but 7 is then 4 away and starts a new anchor.
  const int da = l.SegAIndex - e.SegAIndex;
  const int db = l.SegBIndex - e.SegBIndex;
  if (da < 0 || da > 2 || db < 0 || db > 2) return false;
  if (!sameTableRowOrNonTable(e.SpanA, l.SpanA) || !sameTableRowOrNonTable(e.SpanB, l.SpanB)) return false;
  auto [gapA, okA] = interstitialGap(e.SpanA, l.SpanA, e.TextA, maxGapRunes);
  if (!okA) return false;
  auto [gapB, okB] = interstitialGap(e.SpanB, l.SpanB, l.TextB, maxGapRunes);
  if (!okB) return false;
  return gapBridgeOK(gapA, gapB);
}

std::string HighlightLevel(double score) {
  if (score >= 0.8) return "high";
  if (score >= 0.6) return "medium";
  return "low";
}

std::string PreviewText(std::string_view text, size_t limit) {
  // Counting up to limit + 1 is enough to tell that the text is too long.
  if (utf8::RuneCountUpTo(text, limit + 1) <= limit) return std::string(text);
  return std::string(text.substr(0, utf8::ByteOffsetOfRune(text, limit))) + "\u2026";
}

int CountVisibleMatchAnchors(const std::vector<MatchAnchor>& anchors) {
  return static_cast<int>(
      std::count_if(anchors.begin(), anchors.end(), [](const MatchAnchor& a) { return !a.ExcludedByTender; }));
}

std::string StrongerEvidenceTier(std::string_view a, std::string_view b) {
  const int ra = similarity::EvidenceTierRank(a);
  const int rb = similarity::EvidenceTierRank(b);
  // The second test matters when both ranks are 0; an unranked b does not displace a ranked a.
  if (ra < rb || ra == 0) return std::string(text::TrimSpace(b));
  return std::string(text::TrimSpace(a));
}

// Whatever is not set below comes from the earlier anchor, including the id, indexes, section and
// IsTableRowMatch, which the length filter reads.
MatchAnchor mergeSpanPair(const MatchAnchor& e, const MatchAnchor& l) {
  MatchAnchor m = e;
  m.Score = std::max(e.Score, l.Score);
  m.SpanA = mergeSpans(e.SpanA, l.SpanA);
  m.SpanB = mergeSpans(e.SpanB, l.SpanB);
  m.OverlapPreview = l.OverlapPreview.size() > e.OverlapPreview.size() ? l.OverlapPreview : e.OverlapPreview;
  m.OverlapRunes = std::max(e.OverlapRunes, l.OverlapRunes);
  m.TextA = longerInRunes(e.TextA, l.TextA);
  m.TextB = longerInRunes(e.TextB, l.TextB);
  m.EvidenceTier = StrongerEvidenceTier(e.EvidenceTier, l.EvidenceTier);
  // Both were copied from the earlier anchor and would describe only its part of the joined
  // passage.
  m.DiffStructJSON.clear();
  m.SentenceBlocksJSON.clear();
  return m;
}

std::vector<MatchAnchor> MergeAdjacentSpanMatches(const std::vector<MatchAnchor>& anchors, int maxGapRunes,
                                                  std::optional<int> minLen) {
  // front() below needs at least one anchor.
  if (anchors.empty()) return anchors;
  if (maxGapRunes < 0) maxGapRunes = kDefaultMaxGap;
  const int minimum = minLen.value_or(kDefaultMinLen);
  std::vector<MatchAnchor> merged;
  MatchAnchor cur = anchors.front();
  for (size_t i = 1; i < anchors.size(); ++i) {
    // The comparison is with the merged anchor so far, not the previous input, so a run can grow
    // over many anchors.
    if (shouldMergeSpanPair(maxGapRunes, cur, anchors[i])) {
      cur = mergeSpanPair(cur, anchors[i]);
    } else {
      merged.push_back(std::move(cur));
      cur = anchors[i];
    }
  }
  // The last run has no successor to push it out.
  merged.push_back(std::move(cur));
  if (minimum <= 0) return merged;
  // Filtering comes after merging, so short neighbours count with their joined length: [0, 5) and
  // [6, 11) become 11 runes and pass a minimum of 8.
  std::vector<MatchAnchor> out;
  for (auto& a : merged)
    if (a.IsTableRowMatch || (spanLen(a.SpanA) >= minimum && spanLen(a.SpanB) >= minimum)) out.push_back(std::move(a));
  return out;
}

}  // namespace tendra::compare
