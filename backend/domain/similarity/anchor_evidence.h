// Anchor evidence of a paragraph pair: the runs that support it, the longest and
// the total effective anchor, the coverage of the longer text, the evidence tier
// ("red", "orange", "blue" or none) with its reason code, and the difference
// spans of the two compare-clean texts. A pair whose shared text covers less
// than half of the longer text is judged sentence by sentence instead (see
// sentence_blocks.h).
//
// Offsets are half-open rune offsets into the compare-clean texts. Nothing here
// fails: texts that share no run give no evidence. Pure functions; an index is
// only read, so any number of threads may score pairs of one index.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/similarity/anchor_fact.h"
#include "backend/domain/similarity/myers_runs.h"

namespace tendra::similarity {

inline constexpr const char* kTierRed = "red";
inline constexpr const char* kTierOrange = "orange";
inline constexpr const char* kTierBlue = "blue";

// Below this coverage a paragraph pair is judged per sentence.
inline constexpr double kSentenceScopeCoverage = 0.5;

// One block of sentence-scoped evidence: a sentence pair, or neighbouring
// identical sentence pairs joined.
struct SentenceTierBlock {
  std::vector<AnchorRun> AnchorRuns;     // kept runs, in paragraph offsets
  std::vector<AnchorRun> SecAnchorRuns;  // always empty here
  int MaxAnchor = 0;
  int AnchorTotal = 0;
  int SecRuns = 0;
  std::string Tier;  // never empty in a kept block
  std::string Reason;
  RuneSpan SpanA;  // the sentence (or joined sentences) on A, clean paragraph offsets
  RuneSpan SpanB;
};

struct AnchorEvidence {
  // Paragraph scope: every merged run, including those the effective filter
  // dropped. Sentence scope: the runs of the chosen block, or none.
  std::vector<AnchorRun> AnchorRuns;
  int MaxAnchor = 0;    // largest effective anchor of the paragraph pair
  int AnchorTotal = 0;  // summed effective length (sentence scope: the chosen block's)
  int SecRuns = 0;
  double Coverage = 0;  // AnchorTotal of the paragraph over the longer rune count; 1 when exact
  std::string Tier;
  std::string Reason;  // "exact:" N or "anchor:" N; empty exactly when Tier is
  bool SentenceScoped = false;
  std::vector<SentenceTierBlock> SentenceBlocks;  // sentence scope only

  // The difference spans of the two compare-clean texts. Most scored pairs are
  // never shown, so their difference (the costliest part of scoring) may be
  // owed and is then taken on first read. The first read of an owed
  // difference changes the record: it is not safe from two threads at once
  // (ResolveDiff before sharing).
  const std::vector<DiffSpan>& DiffStruct() const;
  void SetDiffStruct(std::vector<DiffSpan> spans);  // cancels an owed one
  void ClearDiffStruct() { SetDiffStruct({}); }
  void OweDiffStruct(IndexedParaPtr a, IndexedParaPtr b);
  void ResolveDiff() const { (void)DiffStruct(); }

 private:
  mutable std::vector<DiffSpan> diff_;
  mutable IndexedParaPtr owedA_, owedB_;
};

struct TierReason {
  std::string Tier;
  std::string Reason;
};

// By effective anchor length, minN 8 when not positive: minN + 20 "red",
// minN + 5 "orange", minN "blue", each with "anchor:" N; below minN none.
TierReason tierFromEvidence(int anchorLen, int minN);
// The same bands for table texts, but never without a tier ("blue" below
// minN + 5); the caller applies the gate first.
TierReason tableTierOf(int anchorLen, int minN);

// The evidence of a fact; difference spans only when wantDiff (sentence scope
// always sets them when a block is kept). ix is the index the fact's texts
// belong to.
std::shared_ptr<AnchorEvidence> finishAnchorEvidenceFromFact(const InvertedIndex& ix, const pairMainAnchorFact& fact,
                                                             bool wantDiff);

// The evidence of two paragraphs of an index, with difference spans; null when
// they have no anchor fact.
std::shared_ptr<AnchorEvidence> anchorEvidence(const InvertedIndex& ix, const IndexedParaPtr& a,
                                               const IndexedParaPtr& b);

// The full evidence of two clean texts through a pair index of their own, with
// difference spans (and sentence blocks in sentence scope); null when they
// share no run.
std::shared_ptr<AnchorEvidence> ScorePairAnchorsForDiag(int minOverlap, std::string_view cleanA,
                                                        std::string_view cleanB, bool tblA, bool tblB);

}  // namespace tendra::similarity
