// Helpers over lists of matches: repeated text pairs (a boilerplate paragraph
// repeated in both documents gives a grid of every A copy against every B copy,
// reduced here to an in-order zip), the greedy order-preserving alignment of
// matches by score, the shared amount of one match, the length of a document
// and the pair's evidence score.
//
// Pure functions over their arguments; safe on any thread. Results never
// depend on hash-map iteration order: repeated-pair groups are emitted in the
// order of their first match in the input.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

// A (SegAIndex, SegBIndex) pair as a hash key.
using SegPairKey = std::pair<int, int>;
struct SegPairHash {
  size_t operator()(const SegPairKey& k) const {
    return std::hash<long long>()((static_cast<long long>(k.first) << 32) ^ static_cast<unsigned>(k.second));
  }
};

// A match's two texts as a key, by view: the matches must outlive the map.
struct TextPair {
  std::string_view a;
  std::string_view b;
  bool operator==(const TextPair&) const = default;
};
struct TextPairHash {
  size_t operator()(const TextPair& k) const {
    const size_t ha = std::hash<std::string_view>()(k.a);
    return ha ^ (std::hash<std::string_view>()(k.b) + 0x9e3779b97f4a7c15ULL + (ha << 6) + (ha >> 2));
  }
};

// Sorts by SegAIndex, then SegBIndex (stable).
void sortBySegIndex(std::vector<SegmentMatch>& matches);

// One occurrence of a match: its paragraph pair and the content it shares with
// the other occurrences of the same texts.
struct MatchCell {
  int a = 0;
  int b = 0;
  uint32_t content = 0;
};

// Matches held once per distinct content: bids repeat their boilerplate, so
// one text pair recurs as a grid of paragraph pairs, and only its cells are
// many. A content's own indexes are those of its first cell.
struct MatchCells {
  std::vector<SegmentMatch> contents;
  std::vector<MatchCell> cells;  // in the order of the matches they stand for

  // The match of one cell, with anchor evidence of its own (later stages may
  // change a match's evidence).
  SegmentMatch At(const MatchCell& c) const;
  std::vector<SegmentMatch> Expand() const;
  // One content per match, in their order.
  static MatchCells Of(std::vector<SegmentMatch> matches);
};

// The compare-clean text A, U+0001, the compare-clean text B; "" when either
// clean form is empty.
std::string repeatedPairSignature(std::string_view textA, std::string_view textB);
// The same for texts already in their compare-clean form.
std::string signatureOfCleanTexts(std::string_view cleanA, std::string_view cleanB);

// The in-order zips of every repeated text pair among the matches scoring at
// least minScore; nothing when the list is empty or minScore is not positive.
// Groups follow each other in the order of their first qualifying match.
std::vector<SegmentMatch> pickRepeatedPairMatches(std::span<const SegmentMatch> matches, double minScore);
// The same over cells: the zipped cells, a text pair's signature found once
// per content.
std::vector<MatchCell> pickRepeatedPairCells(const MatchCells& matches, double minScore);
// The zip of one text pair's matches: each A index in ascending order takes the
// smallest free B index it has a match with; nothing unless the group has two
// distinct indexes on each side and the zip emits at least two matches.
std::vector<SegmentMatch> zipOrderedPairMatches(std::span<const SegmentMatch> group);
// The same over the paragraph pairs of one group: the positions of the zipped
// pairs (of a pair given twice, the later).
std::vector<size_t> zipOrderedPairs(std::span<const SegPairKey> group);
// The non-empty signatures that occur in more than one match.
std::unordered_set<std::string> repeatedPairTextKeys(std::span<const SegmentMatch> matches);

// The order-preserving subset chosen greedily by score (ties by SegAIndex, then
// SegBIndex), sorted by SegAIndex, then SegBIndex.
std::vector<SegmentMatch> AlignSegments(std::span<const SegmentMatch> matches);

// The anchor evidence's AnchorTotal when positive, else the smaller positive
// trimmed rune count of the two texts (or the one that is positive, or 0).
int MatchOverlapRunes(const SegmentMatch& m);
// Sum of the trimmed Text rune counts (trimmed RawText where Text is blank).
int ParagraphsRuneCount(std::span<const normalize::Paragraph> paragraphs);

struct EvidenceAggregate {
  int Blue = 0;
  int Red = 0;
  int Orange = 0;
  double Score = 0;  // summed overlap over the mean document length, at most 1
};
EvidenceAggregate AggregateEvidenceScore(std::span<const SegmentMatch> matches, int lengthA, int lengthB);

}  // namespace tendra::similarity
