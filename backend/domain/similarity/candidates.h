// Candidate paragraph pairs of one document pair: which pairs enter the pick as
// main matches and which are kept aside as fingerprint-hint candidates.
// Headings are compared only with headings of the same level, by paragraph
// score; body paragraphs only with their index candidates, accepted on anchor
// evidence; pairs that fail may still be hints by their winnowing hashes. The
// fallback finds hint pairs that share a winnowing hash but were never
// candidates.
//
// Runs inside one pair's matching; with more than one thread given, blocks of A
// paragraphs are collected at once and joined in A order. The index's
// statistics and the clean-text cache are written by the calling thread only. Cancellation is no error: collection returns
// what it gathered, the fallback nothing, and the caller checks the token.
#pragma once

#include <span>
#include <unordered_map>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/paragraph_index.h"
#include "backend/domain/similarity/paragraph_score.h"
#include "backend/domain/similarity/records.h"
#include "backend/domain/similarity/repeated_pairs.h"

namespace tendra::similarity {

// Paragraph Index -> that paragraph's winnowing hashes (pointing into a
// fingerprint that outlives the map).
using WinnowMap = std::unordered_map<int, const fingerprint::HashSet*>;

// The winnowing map of a fingerprint (empty for a null one).
WinnowMap WinnowMapOf(const fingerprint::Fingerprint* fp);

struct CollectedMatches {
  std::vector<SegmentMatch> main;   // A paragraph order, then candidate order
  std::vector<SegmentMatch> hints;  // the same order
};

struct CollectInputs {
  int minN = kDefaultMinOverlapRunes;
  bool crossFormat = false;
  double segmentThreshold = kDefaultSegmentMatchThreshold;  // S
  double ngramThreshold = kDefaultNgramThreshold;           // G
  const WinnowMap* winnowA = nullptr;
  const WinnowMap* winnowB = nullptr;
  bool haveFingerprints = false;
  CleanTextCache* cache = nullptr;
  bool exhaustive = false;
  int threads = 1;  // threads the A paragraphs' blocks may run on; the outcome is the same for any
};

CollectedMatches collectParagraphMatches(const CancelToken& ctx, const std::vector<normalize::Paragraph>& parasA,
                                         const std::vector<normalize::Paragraph>& parasB, InvertedIndex& ix,
                                         const CollectInputs& in);

// The same with the main matches held once per content: the occurrences of
// one text pair (a grid when a boilerplate paragraph recurs on both sides)
// are cells of one content. Contents are numbered in the order of their first
// cell.
struct CollectedCells {
  MatchCells main;
  std::vector<SegmentMatch> hints;
};
CollectedCells collectParagraphMatchCells(const CancelToken& ctx, const std::vector<normalize::Paragraph>& parasA,
                                          const std::vector<normalize::Paragraph>& parasB, InvertedIndex& ix,
                                          const CollectInputs& in);

// Hints of pairs that share a winnowing hash, are no main match and reach the
// threshold (and 0.2); A paragraph order, B paragraphs ascending by Index.
// The A paragraphs may spread over `threads` threads; the list is the same.
std::vector<SegmentMatch> collectWinnowHintFallback(const CancelToken& ctx,
                                                    std::span<const normalize::Paragraph> parasA,
                                                    std::span<const normalize::Paragraph> parasB,
                                                    const WinnowMap& winnowA, double threshold,
                                                    const WinnowMap& winnowB, std::span<const SegmentMatch> main,
                                                    int threads = 1);
// The same with the main matches as cells.
std::vector<SegmentMatch> collectWinnowHintFallbackOfCells(const CancelToken& ctx,
                                                           std::span<const normalize::Paragraph> parasA,
                                                           std::span<const normalize::Paragraph> parasB,
                                                           const WinnowMap& winnowA, double threshold,
                                                           const WinnowMap& winnowB, std::span<const MatchCell> main,
                                                           int threads = 1);

}  // namespace tendra::similarity
