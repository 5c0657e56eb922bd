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

#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/hash_ranges.h"
#include "backend/domain/similarity/paragraph_index.h"
#include "backend/domain/similarity/paragraph_score.h"
#include "backend/domain/similarity/records.h"
#include "backend/domain/similarity/repeated_pairs.h"
#include "backend/domain/similarity/table_cell.h"

namespace tendra::similarity {

// Paragraph Index -> that paragraph's winnowing hashes (pointing into a
// fingerprint that outlives the map).
using WinnowMap = std::unordered_map<int, const fingerprint::HashSet*>;

// The winnowing map of a fingerprint (empty for a null one).
WinnowMap WinnowMapOf(const fingerprint::Fingerprint* fp);

// What a pair's collection and winnowing fallback read of one of its
// documents alone. An analysis works it out once per document and shares it,
// read-only, between every pair the document is in (SideCache); a lone pair
// works it out on the spot. It points into the paragraphs it was worked out
// from, which must outlive it (`document` keeps them when set).
struct CollectSide {
  std::shared_ptr<const normalize::NormalizedDocument> document;  // the paragraphs' document (cut), if any
  fingerprint::FingerprintPtr fingerprint;                        // what `winnow` points into, if any
  WinnowMap winnow;
  std::span<const normalize::Paragraph> paragraphs;  // what it was worked out from

  // The comparable paragraphs, and of each: the position of the first with
  // the same text, whether it meets the comparable minimum, its winnowing set
  // (null without one) and the position of the first with an equal non-empty
  // set (-1 without one).
  std::vector<const normalize::Paragraph*> comparable;
  std::vector<int> text;
  std::vector<char> meetsMin;
  std::vector<const fingerprint::HashSet*> sets;
  std::vector<int> winnowSet;
  std::unordered_map<int, int> comparableAt;  // Index -> position in comparable (the last with it)
  std::vector<int> indexes;                   // the comparable paragraphs' Indexes, in order
  std::map<int, std::vector<int>> headingsByLevel;  // the comparable headings' Indexes by level

  // The fallback's, over every paragraph: the texts of those it compares (by
  // Index), their winnowing hashes as (hash, Index) ascending with each hash's
  // run, the distinct
  // non-empty sets in the order first met and each paragraph's among them (-1
  // for none).
  std::unordered_map<int, const std::string*> fallbackText;
  std::vector<std::pair<uint64_t, int>> postings;
  HashRanges postingsAt;  // hash -> [begin, end) of its run in postings
  std::vector<const fingerprint::HashSet*> distinctSets;
  std::vector<int> setOf;

  // What the pick and the pair's last steps read: which paragraphs are table
  // cells.
  TableCellFacts tableCells;

  size_t Bytes = 0;  // about what it holds in memory
};
using CollectSidePtr = std::shared_ptr<const CollectSide>;

// The figures of a document cut to the paragraph limit (limitNormalizedForMatch;
// none when maxParagraphs <= 0) with its fingerprint (may be null), worked out
// on up to `threads` threads. A cut copy counts in Bytes.
CollectSidePtr WorkOutCollectSide(int minN, std::shared_ptr<const normalize::NormalizedDocument> document,
                                  int maxParagraphs, fingerprint::FingerprintPtr fingerprint, int threads = 1);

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

// The same over the two documents' figures (winnowA and winnowB are not read:
// the figures' own maps are).
CollectedCells collectParagraphMatchCells(const CancelToken& ctx, const CollectSide& sideA, const CollectSide& sideB,
                                          InvertedIndex& ix, const CollectInputs& in);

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
// The same over the two documents' figures.
std::vector<SegmentMatch> collectWinnowHintFallbackOfCells(const CancelToken& ctx, const CollectSide& sideA,
                                                           double threshold, const CollectSide& sideB,
                                                           std::span<const MatchCell> main, int threads = 1);

}  // namespace tendra::similarity
