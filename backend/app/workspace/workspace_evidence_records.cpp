/*
 * Turns the display matches into three things: the matches themselves completed in place, one
 * navigator record per passage, and the labelled rows of the pair workbook. enrichMatchFourTuple
 * has to run before buildEvidenceRecords, because the records copy Tier, Scale and Source as they
 * find them and the best match of a passage is chosen by Tier. Between the two, passageGroups
 * places each match as rune ranges on both sides and joins the overlapping ones, and
 * navigatorLabel cuts the readable label from the paragraph. ProjectEvidenceRow stands apart: it
 * works only from its own input and needs neither step.
 */
#include "backend/app/workspace/workspace_evidence_records.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "backend/app/workspace/workspace_evidence.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/report/export_file.h"
#include "backend/domain/report/export_rows.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/myers_runs.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::app {

namespace {

std::string trimLower(std::string_view s) { return text::AsciiLower(text::TrimSpace(s)); }

// Only s is folded, so want must already be lower case. Blanks around s are kept and make the
// comparison fail, unlike with trimLower.
bool equalsIgnoringCase(std::string_view s, std::string_view want) { return text::AsciiLower(s) == want; }

bool isSentenceBody(std::string_view blockKind, std::string_view bodyRange) {
  return equalsIgnoringCase(blockKind, "body") && equalsIgnoringCase(bodyRange, "sentence");
}

std::string cut80(std::string_view s) { return report::trimRunes(s, kEvidencePreviewRunes); }

// The navigator's copy: lists copied, an empty list written as null, no spans.
MatchEvidenceDTO navigatorEvidence(const MatchEvidenceDTO& e) {
  MatchEvidenceDTO out;
  if (e.ReasonCodes && !e.ReasonCodes->empty()) out.ReasonCodes = *e.ReasonCodes;
  out.LexiconHits = e.LexiconHits;
  out.FeatureCodes = e.FeatureCodes;
  out.Anchor = e.Anchor;
  out.Coverage = e.Coverage;
  out.SegA = e.SegA;
  out.SegB = e.SegB;
  out.Pages = e.Pages;
  return out;
}

// A rune of a number or of a Latin (non-Han) word: no label starts or ends inside a run of them.
bool wordRune(char32_t r) { return unicode::IsNumber(r) || (unicode::IsLetter(r) && !unicode::IsHan(r)); }

// Marks that join the runes either side into one word or figure: 1,200.50, 12:30, COVID-19, it's.
bool joinerRune(char32_t r) {
  // A joiner counts only between two word runes. The full-width comma joins in "1，200" but not in
  // "元，总", where Han stands on both sides.
  return r == U'.' || r == U',' || r == U':' || r == U'-' || r == U'\'' || r == U'／' || r == U'/' || r == U'．' ||
         r == U'，';
}

// Whether the text may be cut between runes[i-1] and runes[i].
bool breakableAt(const std::u32string& runes, size_t i) {
  // Both ends of the text are open to a cut. The early return also keeps runes[i - 1] and runes[i]
  // in range below.
  if (i == 0 || i >= runes.size()) return true;
  const char32_t before = runes[i - 1];
  const char32_t after = runes[i];
  if (wordRune(before) && wordRune(after)) return false;
  // This test and the next guard the two sides of a joiner. In "1,250" a cut at 2 is refused here,
  // since the comma lies between 1 and 2, and a cut at 1 is refused by the next test.
  if (joinerRune(before) && i >= 2 && wordRune(runes[i - 2]) && wordRune(after)) return false;
  if (joinerRune(after) && i + 1 < runes.size() && wordRune(before) && wordRune(runes[i + 1])) return false;
  return true;
}

// A sentence or clause may begin at i: the paragraph's start, or right after a
// blank or a punctuation mark that does not join a word or figure.
bool clauseStartAt(const std::u32string& runes, size_t i) {
  if (i == 0) return true;
  const char32_t before = runes[i - 1];
  // Being punctuation is not enough: the point in "12.50" is punctuation too, and only breakableAt
  // keeps a clause from starting at the 5.
  return (text::IsSpace(before) || unicode::IsPunct(before)) && breakableAt(runes, i);
}

}  // namespace

std::string navigatorLabel(std::string_view paragraph, int passageStart, int limit) {
  const std::u32string runes = utf8::ToRunes(paragraph);
  // An empty text has to leave here, because the clamp below would get an upper bound of -1, under
  // its lower bound of 0, which std::clamp does not allow.
  if (runes.empty()) return "";
  // A start past the end is taken for the last rune, so the label is never empty.
  size_t start = static_cast<size_t>(std::clamp(passageStart, 0, static_cast<int>(runes.size()) - 1));
  while (start > 0 && !clauseStartAt(runes, start)) --start;
  while (start < runes.size() && text::IsSpace(runes[start])) ++start;
  // Trailing blanks go before the length is compared with limit, so they never cause a cut. end
  // stops at start, which keeps the unsigned end - start from wrapping.
  size_t end = runes.size();
  while (end > start && text::IsSpace(runes[end - 1])) --end;
  // A limit of zero or less means no limit.
  if (limit <= 0 || end - start <= static_cast<size_t>(limit)) return utf8::FromRunes(std::u32string_view(runes).substr(start, end - start));

  // Cut after the last clause in the second half of the room, else at the last
  // place that splits no word or figure.
  const size_t room = start + static_cast<size_t>(limit);
  // Zero stands for "no cut found yet". Both loops stay above start, so a real cut can't be zero.
  size_t cut = 0;
  // Searching backwards finds the latest clause that fits. With limit 10, six Han runes, a
  // full-width comma and six more, i runs from 10 down to 6 and stops at 7, right after the comma.
  // room is a valid index because the text is longer than limit.
  for (size_t i = room; i > start + static_cast<size_t>(limit) / 2 && cut == 0; --i)
    if (clauseStartAt(runes, i)) cut = i;
  // With seven Han runes followed by "12345" and limit 10, positions 10, 9 and 8 lie inside the
  // figure, so the cut falls at 7.
  for (size_t i = room; i > start && cut == 0; --i)
    if (breakableAt(runes, i)) cut = i;
  // One unbroken word fills the whole room, so it has to be split.
  if (cut == 0) cut = room;
  while (cut > start && text::IsSpace(runes[cut - 1])) --cut;
  // The ellipsis comes on top of limit: a cut label can hold limit + 1 runes.
  return utf8::FromRunes(std::u32string_view(runes).substr(start, cut - start)) + "…";
}

// The block kind decides first, then the table-row flag, and the stored scale last. A body match
// flagged as a table row is therefore still "paragraph", and an unknown stored scale such as
// "fragment" also ends as "paragraph".
std::string normalizedEvidenceScale(const MatchAnchorDTO& m) {
  const std::string kind = trimLower(m.BlockKind);
  if (kind == "toc") return "toc";
  if (kind == "body") return trimLower(m.BodyRange) == "sentence" ? "sentence" : "paragraph";
  if (kind == "table") return "table-row";
  if (kind == "heading") return "chapter";
  if (m.IsTableRowMatch) return "table-row";
  const std::string scale = trimLower(m.EvidenceScale);
  for (std::string_view known : {"toc", "chapter", "sentence", "paragraph", "table-row"})
    if (scale == known) return scale;
  return "paragraph";
}

std::string derivedEvidenceSource(const MatchAnchorDTO& m) {
  if (!m.EntityKinds.empty()) return "entity";
  if (m.IsTableRowMatch) return "table";
  // This reads the stored EvidenceScale, not Scale. A heading block stored with "paragraph" has
  // the scale "chapter" but is not given the source "heading".
  if (equalsIgnoringCase(m.EvidenceScale, kScaleChapter)) return "heading";
  if (containsReasonCodeDTO(m.Evidence, "fingerprint:")) return "fingerprint";
  return "content";
}

void enrichMatchFourTuple(std::vector<MatchAnchorDTO>& matches) {
  for (auto& m : matches) {
    // Blanks are removed but the case is kept; tierRank folds the case when it compares.
    m.Tier = std::string(text::TrimSpace(m.EvidenceTier));
    m.Scale = normalizedEvidenceScale(m);
    // This must stay between the two derivations. A heading block with an empty stored scale
    // becomes "chapter" here, and derivedEvidenceSource then reads that value and answers
    // "heading".
    if (m.EvidenceScale.empty()) m.EvidenceScale = m.Scale;
    m.Source = derivedEvidenceSource(m);
    if (!m.Evidence) m.Evidence.emplace();
    auto& e = *m.Evidence;
    if (!e.ReasonCodes) e.ReasonCodes.emplace();
    e.SegA = m.SegAIndex;
    e.SegB = m.SegBIndex;
    // Overlap, coverage and pages replace stored values only when the match has a positive one,
    // whereas the segment indexes above are overwritten every time.
    if (m.OverlapRunes > 0) e.Anchor = m.OverlapRunes;
    if (m.PaintCoverage > 0) e.Coverage = m.PaintCoverage;
    if (m.PageA > 0 || m.PageB > 0) e.Pages = EvidencePagesDTO{m.PageA, m.PageB};
  }
}

namespace {

using Extent = std::vector<std::pair<int, int>>;  // global rune ranges, end exclusive

// Where a match lies on one side of the pair. A sentence row shares its
// segment's paragraph span, so its own equal text places it; a match without a
// placed span has no extent and stands alone.
Extent sideExtent(const MatchAnchorDTO& m, bool sideA) {
  const auto& span = sideA ? m.SpanA : m.SpanB;
  Extent out;
  if (!span) return out;
  const auto& sentence = sideA ? m.EqualDisplaySpansA : m.EqualDisplaySpansB;
  if (isSentenceBody(m.BlockKind, m.BodyRange) && !sentence.empty()) {
    // Sentence offsets count from the paragraph's start, and base is that start in global runes.
    // With GlobalStart 110 and LocalStart 10, base is 100 and the sentence 10..17 lies at
    // 110..117.
    const int base = span->GlobalStart - span->LocalStart;
    for (const auto& s : sentence)
      if (s.End > s.Start) out.emplace_back(base + s.Start, base + s.End);
    // If every sentence span was empty, the whole paragraph span places the match instead.
    if (!out.empty()) return out;
  }
  // Empty ranges must be left out: 5..5 would pass the test in extentsOverlap against 0..10
  // although it covers no text.
  if (span->GlobalEnd > span->GlobalStart) out.emplace_back(span->GlobalStart, span->GlobalEnd);
  for (const auto& s : sideA ? m.ExtraSpansA : m.ExtraSpansB)
    if (s.GlobalEnd > s.GlobalStart) out.emplace_back(s.GlobalStart, s.GlobalEnd);
  return out;
}

// Ranges that only touch do not overlap: for 0..30 and 30..40 the test 30 < 30 fails. An empty
// extent overlaps nothing.
bool extentsOverlap(const Extent& x, const Extent& y) {
  for (const auto& [xs, xe] : x)
    for (const auto& [ys, ye] : y)
      if (xs < ye && ys < xe) return true;
  return false;
}

// An empty or unknown tier ranks below blue.
int tierRank(std::string_view tier) {
  const std::string t = trimLower(tier);
  return t == "red" ? 3 : t == "orange" ? 2 : t == "blue" ? 1 : 0;
}

// Which match of a passage stands for it: the strongest tier, then the longest overlap, then the first.
bool standsBefore(const MatchAnchorDTO& x, const MatchAnchorDTO& y) {
  if (tierRank(x.Tier) != tierRank(y.Tier)) return tierRank(x.Tier) > tierRank(y.Tier);
  // The comparison is strict, so two equal matches give false both ways and the scan in
  // buildEvidenceRecords keeps the earlier one.
  return x.OverlapRunes > y.OverlapRunes;
}

// The label of one side: the paragraph's text from where the clause holding the passage's start begins.
std::string sideLabel(const MatchAnchorDTO& m, bool sideA) {
  const std::string& text = sideA ? m.TextA : m.TextB;
  const auto& span = sideA ? m.SpanA : m.SpanB;
  const auto& sentence = sideA ? m.EqualDisplaySpansA : m.EqualDisplaySpansB;
  if (isSentenceBody(m.BlockKind, m.BodyRange)) {
    // The span of a sentence row covers the whole paragraph, so the first equal display span tells
    // where the passage starts.
    if (!text.empty() && !sentence.empty()) return navigatorLabel(text, sentence.front().Start, kEvidencePreviewRunes);
    // Without paragraph text or sentence offsets there is nothing to widen, and the equal text is
    // labelled from its own start.
    return navigatorLabel(sideA ? m.EqualTextA : m.EqualTextB, 0, kEvidencePreviewRunes);
  }
  if (!text.empty()) return navigatorLabel(text, span ? span->LocalStart : 0, kEvidencePreviewRunes);
  return navigatorLabel(sideA ? m.TextAPreview : m.TextBPreview, 0, kEvidencePreviewRunes);
}

// Groups of matches that overlap on both sides, joined transitively; tender
// text is never grouped with the bidders' own. Each group lists its members in
// match order; the groups come in the order of their first member.
std::vector<std::vector<size_t>> passageGroups(const std::vector<MatchAnchorDTO>& matches) {
  const size_t n = matches.size();
  // The extents are worked out once per match, because the pair loop below reads them again for
  // each partner.
  std::vector<Extent> a(n), b(n);
  for (size_t i = 0; i < n; ++i) {
    a[i] = sideExtent(matches[i], true);
    b[i] = sideExtent(matches[i], false);
  }
  // A union-find forest: root[i] leads towards the group's root, and a match that is its own root
  // starts as a group of one.
  std::vector<size_t> root(n);
  for (size_t i = 0; i < n; ++i) root[i] = i;
  // Halves the path while climbing, so later lookups get shorter.
  const auto find = [&](size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      if (matches[i].ExcludedByTender != matches[j].ExcludedByTender) continue;
      // Overlap is required on both sides: one paragraph of A copied to two places in B stays two
      // passages.
      if (!extentsOverlap(a[i], a[j]) || !extentsOverlap(b[i], b[j])) continue;
      const size_t ri = find(i), rj = find(j);
      // The smaller index becomes the root, so a root is also its group's first member. With
      // ranges 0..10, 20..50 and 5..25 on both sides, match 2 joins 0, then match 1 meets 2 and
      // joins 0 as well.
      if (ri != rj) root[std::max(ri, rj)] = std::min(ri, rj);
    }
  std::vector<std::vector<size_t>> groups;
  // Maps a root to its place in groups, -1 until its first member is met. Walking i upwards gives
  // both the member order and the group order.
  std::vector<int> slot(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const size_t r = find(i);
    if (slot[r] < 0) {
      slot[r] = static_cast<int>(groups.size());
      groups.emplace_back();
    }
    groups[static_cast<size_t>(slot[r])].push_back(i);
  }
  return groups;
}

}  // namespace

// A record is filled from the best match alone; the codes, spans and pages of the other members
// are not merged into it.
std::optional<std::vector<EvidenceRecordDTO>> buildEvidenceRecords(const std::vector<MatchAnchorDTO>& matches) {
  if (matches.empty()) return std::nullopt;
  std::vector<EvidenceRecordDTO> out;
  const auto groups = passageGroups(matches);
  out.reserve(groups.size());
  for (const auto& group : groups) {
    size_t best = group.front();
    for (size_t i : group)
      if (standsBefore(matches[i], matches[best])) best = i;
    const MatchAnchorDTO& m = matches[best];
    EvidenceRecordDTO r;
    r.ID = m.ID;
    r.Tier = m.Tier;
    r.Scale = m.Scale;
    r.Source = m.Source;
    r.HighlightLevel = m.HighlightLevel;
    r.MatchTier = m.MatchTier;
    r.EvidenceTier = m.EvidenceTier;
    r.EvidenceScale = m.EvidenceScale;
    r.Score = m.Score;
    r.OverlapRunes = m.OverlapRunes;
    r.SegAIndex = m.SegAIndex;
    r.SegBIndex = m.SegBIndex;
    r.PageA = m.PageA;
    r.PageB = m.PageB;
    // A sentence row shows its equal texts even when they are empty, with no fallback to the
    // stored previews. The other rows fall back to the overlap preview for a blank side.
    if (isSentenceBody(m.BlockKind, m.BodyRange)) {
      r.TextAPreview = cut80(m.EqualTextA);
      r.TextBPreview = cut80(m.EqualTextB);
      r.OverlapPreview = r.TextAPreview;
    } else {
      r.TextAPreview = shortestPreview(m.TextAPreview, m.OverlapPreview);
      r.TextBPreview = shortestPreview(m.TextBPreview, m.OverlapPreview);
      // Unlike the side previews this one is not trimmed, so a leading blank counts towards the 80
      // runes.
      r.OverlapPreview = cut80(m.OverlapPreview);
    }
    // Side A supplies the label when it has a preview, otherwise side B; with neither, the label
    // stays empty.
    if (!r.TextAPreview.empty()) r.NavLabel = sideLabel(m, true);
    else if (!r.TextBPreview.empty()) r.NavLabel = sideLabel(m, false);
    if (m.Evidence) r.Evidence = navigatorEvidence(*m.Evidence);
    r.IsTableRowMatch = m.IsTableRowMatch;
    r.BlockKind = m.BlockKind;
    r.BodyRange = m.BodyRange;
    r.SentenceSpansA = m.SentenceSpansA;
    r.SentenceSpansB = m.SentenceSpansB;
    r.EqualTextA = m.EqualTextA;
    r.EqualTextB = m.EqualTextB;
    r.EqualSpansA = m.EqualSpansA;
    r.EqualSpansB = m.EqualSpansB;
    out.push_back(std::move(r));
  }
  return out;
}

std::string shortestPreview(std::string_view first, std::string_view second) {
  std::string_view a = text::TrimSpace(first);
  std::string_view b = text::TrimSpace(second);
  return cut80(a.empty() ? b : a);
}

std::string evidenceTierLabelFrom(std::string_view tier) {
  const std::string t = trimLower(tier);
  if (t == "red") return "高度雷同";
  if (t == "orange") return "相似";
  return "低置信提示";
}

// Only the block kind and body range are read. An unknown kind gives a dash here, where
// normalizedEvidenceScale would settle on "paragraph".
std::string evidenceClassScaleLabel(std::string_view blockKind, std::string_view bodyRange) {
  const std::string kind = trimLower(blockKind);
  if (kind == "toc") return "目录";
  if (kind == "body") return trimLower(bodyRange) == "sentence" ? "句子" : "段落";
  if (kind == "table") return "表格";
  if (kind == "heading") return "标题";
  return "—";
}

// The table-row flag matters only for sources other than "table" and "heading": an "entity" match
// in a table row is labelled 表格.
std::string evidenceSourceLabelFrom(std::string_view source, bool isTableRow) {
  const std::string s = trimLower(source);
  if (s == "table") return "表格";
  if (s == "heading") return "标题";
  return isTableRow ? "表格" : "正文";
}

std::string exportSameText(std::string_view bodyRange, std::string_view equalTextA, std::string_view equalTextB,
                           std::string_view textA, std::string_view textB) {
  std::string same = trimLower(bodyRange) == "sentence" ? similarity::SharedEqualText(equalTextA, equalTextB)
                                                        : similarity::SharedEqualText(textA, textB);
  if (same.empty()) return "—";
  // This cut adds no ellipsis, unlike the one in cut80.
  return report::truncateRunes(same, kSameTextMaxRunes);
}

report::PairMatchRow ProjectEvidenceRow(const EvidenceRowInput& in) {
  std::string a(text::TrimSpace(in.TextA));
  std::string b(text::TrimSpace(in.TextB));
  const std::string_view p = text::TrimSpace(in.OverlapPreview);
  // Both row texts being just the shared run means the surrounding text is absent. Each side is
  // then replaced on its own, and only by a match text with more runes.
  if (!p.empty() && a == p && b == p) {
    const std::string_view matchA = text::TrimSpace(in.MatchTextA);
    const std::string_view matchB = text::TrimSpace(in.MatchTextB);
    const size_t sideRunes = utf8::RuneCount(p);
    if (utf8::RuneCount(matchA) > sideRunes) a = std::string(matchA);
    if (utf8::RuneCount(matchB) > sideRunes) b = std::string(matchB);
  }
  int overlap = in.OverlapRunes;
  // A stored overlap of at least 1 is kept. Otherwise the shared run is measured, and if that also
  // gives less than 1, the rune count of the shorter text is used, which is 0 when a side is
  // empty.
  if (overlap < 1 && !a.empty() && !b.empty()) overlap = similarity::ExtractMatchOverlap(a, b).Runes;
  if (overlap < 1)
    overlap = static_cast<int>(std::min(utf8::RuneCount(a), utf8::RuneCount(b)));

  const auto orDash = [](std::string_view v) {
    return text::TrimSpace(v).empty() ? std::string("—") : std::string(v);
  };
  report::PairMatchRow row;
  row.Tier = evidenceTierLabelFrom(in.Tier);
  row.Scale = evidenceClassScaleLabel(in.BlockKind, in.BodyRange);
  row.Source = evidenceSourceLabelFrom(in.Source, in.IsTableRow);
  row.SectionA = orDash(in.SectionA);
  row.SectionB = orDash(in.SectionB);
  row.PageA = orDash(in.PageA);
  row.PageB = orDash(in.PageB);
  // Has to come before the moves below, which empty a and b.
  row.SameText = exportSameText(in.BodyRange, in.EqualTextA, in.EqualTextB, a, b);
  row.TextA = std::move(a);
  row.TextB = std::move(b);
  row.OverlapRunes = overlap;
  row.ScorePct = report::roundedPercent(in.Score);
  return row;
}

}  // namespace tendra::app
