/*
 * Grades a paragraph pair from its anchor fact and packs the figures, tier and difference spans
 * into one evidence record. The fact is computed first, then finished along one of four paths:
 * exact texts are red at once, table texts pass a gate and then length bands, thinly covered pairs
 * go to the sentence tier, and the rest use length bands with a boundary check on blue. The
 * difference is only owed while scoring, and the first read takes it and stores it.
 */
#include "backend/domain/similarity/anchor_evidence.h"

#include <algorithm>

#include "backend/domain/similarity/records.h"
#include "backend/domain/similarity/sentence_blocks.h"

namespace tendra::similarity {
namespace {

// Margins are added to minN, so the bands move with it: minN 12 gives red from 32 and orange from
// 17.
constexpr int kRedMargin = 20;
constexpr int kOrangeMargin = 5;

std::string AnchorReason(int n) { return "anchor:" + std::to_string(n); }

}  // namespace

TierReason tierFromEvidence(int anchorLen, int minN) {
  if (minN <= 0) minN = kDefaultMinOverlapRunes;
  if (anchorLen >= minN + kRedMargin) return {kTierRed, AnchorReason(anchorLen)};
  if (anchorLen >= minN + kOrangeMargin) return {kTierOrange, AnchorReason(anchorLen)};
  if (anchorLen >= minN) return {kTierBlue, AnchorReason(anchorLen)};
  return {};
}

TierReason tableTierOf(int anchorLen, int minN) {
  if (minN <= 0) minN = kDefaultMinOverlapRunes;
  if (anchorLen >= minN + kRedMargin) return {kTierRed, AnchorReason(anchorLen)};
  if (anchorLen >= minN + kOrangeMargin) return {kTierOrange, AnchorReason(anchorLen)};
  return {kTierBlue, AnchorReason(anchorLen)};
}

const std::vector<DiffSpan>& AnchorEvidence::DiffStruct() const {
  if (owedA_ && owedB_) {
    diff_ = DiffSpansForShortTexts(std::u32string_view(owedA_->cr), std::u32string_view(owedB_->cr));
    // Released only now, because the views passed above point into these paragraphs' runes.
    owedA_.reset();
    owedB_.reset();
  }
  return diff_;
}

void AnchorEvidence::SetDiffStruct(std::vector<DiffSpan> spans) {
  diff_ = std::move(spans);
  owedA_.reset();
  owedB_.reset();
}

void AnchorEvidence::OweDiffStruct(IndexedParaPtr a, IndexedParaPtr b) {
  // Old spans must go, or a null paragraph here would leave them to be returned as this pair's
  // difference.
  diff_.clear();
  owedA_ = std::move(a);
  owedB_ = std::move(b);
}

std::shared_ptr<AnchorEvidence> finishAnchorEvidenceFromFact(const InvertedIndex& ix, const pairMainAnchorFact& fact,
                                                             bool wantDiff) {
  auto ev = std::make_shared<AnchorEvidence>();
  ev->AnchorRuns = fact.runs;
  const indexedPara& a = *fact.a;
  const indexedPara& b = *fact.b;
  if (wantDiff) ev->OweDiffStruct(fact.a, fact.b);
  // Coverage is set, not divided: maxEff leaves out blanks, so 16 counted runes of 17 would give
  // less than 1.
  if (fact.exact) {
    ev->MaxAnchor = ev->AnchorTotal = fact.maxEff;
    ev->Coverage = 1;
    ev->Tier = kTierRed;
    ev->Reason = "exact:" + std::to_string(fact.maxEff);
    return ev;
  }
  ev->MaxAnchor = fact.maxEff;
  ev->AnchorTotal = fact.sumEff;
  const int longer = std::max(a.clen, b.clen);
  ev->Coverage = longer < 1 ? 0.0 : static_cast<double>(fact.sumEff) / longer;
  // Tested before coverage, so a table pair at 10/22 still gets its band instead of going to the
  // sentence tier.
  if (a.isTbl || b.isTbl) {
    if (fact.maxEff >= fact.blueGate) {
      TierReason t = tableTierOf(fact.maxEff, fact.minN);
      ev->Tier = std::move(t.Tier);
      ev->Reason = std::move(t.Reason);
    }
    return ev;
  }
  // The paragraphs' difference was taken above when wanted; the sentence tier
  // keeps it rather than taking the same one again.
  if (ev->Coverage < kSentenceScopeCoverage) return finishSentenceTier(ix, std::move(ev), fact.minN, a, b, wantDiff);
  TierReason t = tierFromEvidence(fact.maxEff, fact.minN);
  // One kept run with a boundary on either side is enough; otherwise the figures stay and the tier
  // is empty.
  if (t.Tier == kTierBlue && !blueWindowBoundaryOK(a.cr, b.cr, fact.kept, fact.keptEff)) return ev;
  ev->Tier = std::move(t.Tier);
  ev->Reason = std::move(t.Reason);
  return ev;
}

std::shared_ptr<AnchorEvidence> anchorEvidence(const InvertedIndex& ix, const IndexedParaPtr& a,
                                               const IndexedParaPtr& b) {
  if (!a || !b) return nullptr;
  std::optional<pairMainAnchorFact> fact = computePairMainAnchorFactFromParas(ix, a, b);
  if (!fact) return nullptr;
  return finishAnchorEvidenceFromFact(ix, *fact, true);
}

std::shared_ptr<AnchorEvidence> ScorePairAnchorsForDiag(int minOverlap, std::string_view cleanA,
                                                        std::string_view cleanB, bool tblA, bool tblB) {
  // The pair dies on return, but the evidence shares ownership of both paragraphs, so the owed
  // difference can still be read.
  const IndexedCleanPair pair = buildIndexedCleanPair(minOverlap, cleanA, cleanB, tblA, tblB, false);
  return anchorEvidence(pair.ix, pair.a, pair.b);
}

}  // namespace tendra::similarity
