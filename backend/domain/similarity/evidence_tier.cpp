/*
 * Gives matches their tier, reason codes and scale, and drops those that show too little shared
 * text. The slice function annotates a match first and gates it second, because the drop test
 * reads the tier just set. A match without a special kind falls through to the comparison of its
 * two texts, where equality is judged on the compare-clean forms. Marking exact literals is a
 * separate pass that changes one flag. Threads share no state beyond the lists, in which each
 * index belongs to one run.
 */
#include "backend/domain/similarity/evidence_tier.h"

#include <cstdio>

#include "backend/base/parallel.h"

#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/exact_literal.h"
#include "backend/domain/similarity/match_overlap.h"

namespace tendra::similarity {
namespace {

// Matches a thread annotates at a time: a pair's list of a few hundred spreads,
// a short one stays on the caller.
constexpr size_t kAnnotateGrain = 64;

// A positive value comes back unchanged, so a minimum that was already gated can be gated again
// with the same result.
int Gate(int minN) { return minN <= 0 ? kDefaultMinOverlapRunes : minN; }

MatchEvidence OneCode(std::string code) {
  MatchEvidence e;
  e.ReasonCodes.push_back(std::move(code));
  return e;
}

bool AnyCodeStartsWith(const std::vector<std::string>& codes, std::string_view prefix) {
  for (const std::string& c : codes)
    if (std::string_view(c).starts_with(prefix)) return true;
  return false;
}

std::string CoverageCode(double coverage) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "coverage:%.2f", coverage);
  return buf;
}

}  // namespace

ClassifiedEvidence ClassifyEvidenceByMinOverlap(std::string_view a, std::string_view b, int minOverlap) {
  const std::string ca = CompareClean(a);
  const std::string cb = CompareClean(b);
  const int minN = Gate(minOverlap);
  // Two texts that clean to nothing are equal too, but that is no evidence, so they are kept out
  // of the exact branch.
  if (!ca.empty() && ca == cb) {
    const int count = NonSpaceRuneCount(ca);
    // Equal texts that are too short end here without a tier; the anchor bands are not tried for
    // them.
    if (count < minN) return {};
    return {kTierRed, OneCode("exact:" + std::to_string(count))};
  }
  const std::optional<pairMainAnchorFact> fact = computePairMainAnchorFact(minN, ca, cb, false, false);
  TierReason t = tierFromEvidence(fact ? fact->maxEff : 0, minN);
  if (t.Tier.empty()) return {};
  return {std::move(t.Tier), OneCode(std::move(t.Reason))};
}

SegmentMatch annotateEvidenceTier(int minOverlap, SegmentMatch m) {
  if (m.IsHeadingMatch) {
    m.EvidenceTier = kTierBlue;
    m.Evidence = OneCode(kReasonChapterHeading);
    m.EvidenceScale = kScaleChapter;
    return m;
  }
  // The hint rule is for matches that have only the winnow score behind them. A score on a dual,
  // short exact or table-cell match does not stop the later rules from judging it.
  if (m.WinnowScore > 0 && !m.IsDualEvidence && !m.IsShortExact && !m.IsTableCellMatch) {
    m.EvidenceTier = kTierBlue;
    m.Evidence = OneCode(kReasonFingerprintHint);
    m.EvidenceScale = kScaleParagraph;
    return m;
  }
  m.EvidenceScale = kScaleParagraph;
  // Dual evidence keeps the tier it came with, and a code is added only when no present code
  // starts with it, so annotating the match twice gives the same list.
  if (m.IsDualEvidence) {
    if (m.EvidenceTier.empty()) m.EvidenceTier = kTierBlue;
    if (!m.Evidence) m.Evidence = MatchEvidence{};
    if (m.AnchorEvidence) {
      std::vector<std::string>& codes = m.Evidence->ReasonCodes;
      const std::string& reason = m.AnchorEvidence->Reason;
      if (!reason.empty() && !AnyCodeStartsWith(codes, reason)) codes.push_back(reason);
      if (m.AnchorEvidence->Coverage > 0 && !AnyCodeStartsWith(codes, "coverage:")) {
        codes.push_back(CoverageCode(m.AnchorEvidence->Coverage));
      }
    }
    return m;
  }
  if (m.IsTableCellMatch) {
    const std::string ca = CompareClean(m.TextA);
    const std::string cb = CompareClean(m.TextB);
    const int count = NonSpaceRuneCount(ca);
    if (!ca.empty() && ca == cb && count >= Gate(minOverlap)) {
      m.EvidenceTier = kTierRed;
      m.Evidence = OneCode("cell-exact:" + std::to_string(count));
    } else {
      // Clearing matters: a tier set earlier would otherwise carry a differing or short cell past
      // the drop test of the slice.
      m.EvidenceTier.clear();
      m.Evidence.reset();
    }
    return m;
  }
  ClassifiedEvidence c = ClassifyEvidenceByMinOverlap(m.TextA, m.TextB, minOverlap);
  m.EvidenceTier = std::move(c.Tier);
  m.Evidence = std::move(c.Evidence);
  return m;
}

std::vector<SegmentMatch> annotateEvidenceTierSlice(int minOverlap, std::vector<SegmentMatch> matches,
                                                    int threads) {
  const int minN = Gate(minOverlap);
  // Each match is annotated in its own slot and the kept ones are closed up
  // in order afterwards.
  std::vector<char> kept(matches.size(), 0);
  parallel::ForEachRun(threads, matches.size(), kAnnotateGrain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      SegmentMatch m = annotateEvidenceTier(minOverlap, std::move(matches[i]));
      // The table-cell test is needed beside the gate: a cell with a winnow score passes the gate
      // and the last condition even with no tier. The flags are chars because vector<bool> packs
      // bits together, and threads writing neighbouring flags would race.
      kept[i] = !(evidenceBelowMinGate(minN, m) || (m.IsTableCellMatch && m.EvidenceTier.empty()) ||
                  (m.EvidenceTier.empty() && !m.IsHeadingMatch && m.WinnowScore == 0 && !m.IsDualEvidence));
      matches[i] = std::move(m);
    }
  });
  size_t keep = 0;
  for (size_t i = 0; i < matches.size(); ++i)
    if (kept[i]) {
      // Moving a match onto itself could leave its strings in an unspecified state.
      if (keep != i) matches[keep] = std::move(matches[i]);
      ++keep;
    }
  matches.resize(keep);
  return matches;
}

bool evidenceBelowMinGate(int minN, const SegmentMatch& m) {
  if (m.IsHeadingMatch || m.WinnowScore > 0) return false;
  minN = Gate(minN);
  const std::string ca = CompareClean(m.TextA);
  const std::string cb = CompareClean(m.TextB);
  // Identical texts are decided by their count alone; a long stored anchor cannot lift them over
  // the gate.
  if (!ca.empty() && ca == cb) return NonSpaceRuneCount(ca) < minN;
  if (m.AnchorEvidence && m.AnchorEvidence->MaxAnchor >= minN) return false;
  return ExtractMatchOverlap(m.TextA, m.TextB).Runes < minN;
}

SegmentMatch annotateExactLiteral(SegmentMatch m) {
  if (!m.TextA.empty() && !m.TextB.empty() && exactLiteralEqualAfterPrefix(m.TextA, m.TextB)) m.IsExactLiteral = true;
  return m;
}

void annotateExactLiterals(std::vector<SegmentMatch>& matches, int threads) {
  parallel::ForEachRun(threads, matches.size(), kAnnotateGrain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) matches[i] = annotateExactLiteral(std::move(matches[i]));
  });
}

}  // namespace tendra::similarity
