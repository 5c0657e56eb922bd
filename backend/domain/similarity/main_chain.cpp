/*
 * Picks the paragraphs that take part in comparison and finishes a match list in place. Selection
 * has two steps: the skip test fills one flag per paragraph across threads, then a plain loop
 * collects the flagged ones, so the result keeps list order whatever the thread count. The two
 * finishing passes write through a match's shared evidence record, created only once there is
 * something to put in it, and neither removes or reorders matches.
 */
#include "backend/domain/similarity/main_chain.h"

#include <memory>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/myers_runs.h"
#include "backend/domain/similarity/table_cell.h"

namespace tendra::similarity {
namespace {

// Paragraphs a thread tests at a time.
constexpr size_t kFlagGrain = 64;

bool HasWhiteSpace(std::string_view s) {
  bool found = false;
  utf8::ForEachRune(s, [&](char32_t r, size_t, size_t) {
    if (r == U' ' || r == U'\t' || r == U'\n' || r == U'\r' || r == U'\u3000') found = true;
  });
  return found;
}

AnchorEvidence& EvidenceOf(SegmentMatch& m) {
  if (!m.AnchorEvidence) m.AnchorEvidence = std::make_shared<AnchorEvidence>();
  return *m.AnchorEvidence;
}

}  // namespace

std::vector<char> ComparedFlags(std::span<const normalize::Paragraph> paragraphs, int threads) {
  // One char per paragraph, not vector<bool>, whose packed bits would make threads working on
  // neighbouring runs write the same byte.
  std::vector<char> compared(paragraphs.size());
  ForEachRun(threads, paragraphs.size(), kFlagGrain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) compared[i] = !normalize::SkipCompareParagraph(paragraphs[i]);
  });
  return compared;
}

namespace {

// The compared paragraphs that keep also accepts, in order.
template <class Keep>
std::vector<normalize::Paragraph> comparedWhere(const std::vector<normalize::Paragraph>& paragraphs, int threads,
                                                Keep keep) {
  const std::vector<char> compared = ComparedFlags(paragraphs, threads);
  std::vector<normalize::Paragraph> out;
  for (size_t i = 0; i < paragraphs.size(); ++i)
    if (compared[i] && keep(paragraphs[i])) out.push_back(paragraphs[i]);
  return out;
}

}  // namespace

std::vector<const normalize::Paragraph*> ComparableParagraphsOn(const std::vector<normalize::Paragraph>& paragraphs,
                                                                int threads) {
  // The result points into the caller's list, so that list must outlive it and must not grow or
  // shrink meanwhile.
  const std::vector<char> compared = ComparedFlags(paragraphs, threads);
  std::vector<const normalize::Paragraph*> out;
  for (size_t i = 0; i < paragraphs.size(); ++i)
    if (compared[i]) out.push_back(&paragraphs[i]);
  return out;
}

std::vector<normalize::Paragraph> paragraphsForMainChain(const std::vector<normalize::Paragraph>& paragraphs,
                                                         int threads) {
  return comparedWhere(paragraphs, threads, [](const normalize::Paragraph& p) { return !isTableCellPara(p); });
}

void AttachDiffStructGlobal(std::vector<SegmentMatch>& matches) {
  for (SegmentMatch& m : matches) {
    if (m.AnchorEvidence && !m.AnchorEvidence->DiffStruct().empty()) continue;
    if (m.TextA.empty() || m.TextB.empty() || m.TextA == m.TextB) continue;
    if (!m.IsDualEvidence && !m.IsTableCellMatch && !m.IsTableRowMatch && !m.IsShortExact && !m.AnchorEvidence) {
      continue;
    }
    // The spans are taken on the cleaned forms, so their offsets count runes there, not in TextA
    // or TextB. Texts that differ only in what cleaning drops, such as "投标 人" and "投标人", give no
    // spans and get no evidence record.
    std::vector<DiffSpan> spans = DiffSpansForShortTexts(CompareClean(m.TextA), CompareClean(m.TextB));
    if (spans.empty()) continue;
    EvidenceOf(m).SetDiffStruct(std::move(spans));
  }
}

std::vector<SegmentMatch>& enforceExactRedFinal(int minN, std::vector<SegmentMatch>& matches) {
  // Must come before the casts below: a negative minN turned into size_t would be a huge bound
  // that no text reaches.
  if (minN < 1) minN = kDefaultMinOverlapRunes;
  for (SegmentMatch& m : matches) {
    if (m.IsHeadingMatch) continue;
    if (m.TextA.empty() || m.TextA != m.TextB) continue;
    if (utf8::RuneCount(m.TextA) < static_cast<size_t>(minN)) continue;
    // Spaces must not carry a text over the bound: "投标报价 一览表" has 8 runes but 7 once cleaned, so
    // it fails at minN 8. Cleaning is paid for only when there is white space.
    if (HasWhiteSpace(m.TextA) && utf8::RuneCount(CompareClean(m.TextA)) < static_cast<size_t>(minN)) continue;
    m.EvidenceTier = kTierRed;
    // Replaces an earlier reason, and does so for each copy of the match that shares the record,
    // while the tier above is set on this match alone.
    EvidenceOf(m).Reason = kReasonExactRed;
  }
  return matches;
}

}  // namespace tendra::similarity
