// Comparing the pictures of two documents: equal digests are "exact" matches,
// perceptual hashes at most a threshold of bits apart (10 by default) are
// "similar" ones. Pure functions over their inputs; thread-safe.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/image/extract.h"

namespace tendra::image {

inline constexpr int kSimilarThreshold = 10;

using MatchType = std::string;  // "exact" or "similar"

struct PairMatch {
  MatchType Type;
  EmbeddedImage ImageA;
  EmbeddedImage ImageB;
  int Distance = 0;    // 0 for exact matches
  std::string ThumbA;  // thumbnail data URLs, when asked for and when one can be made
  std::string ThumbB;
};

// A metadata record as the similar-pair search reads it (the metadata
// package's Record is one). Key and value are references into the record, so
// they can be viewed while the record lives.
template <typename R>
concept RecordLike = requires(const R& r) {
  { r.GetKey() } -> std::same_as<const std::string&>;
  { r.GetValue() } -> std::same_as<const std::string&>;
};

// One record's key and value, viewed.
struct KeyValue {
  std::string_view Key;
  std::string_view Value;
};

struct PairComparison {
  int ExactCount = 0;
  int SimilarCount = 0;
  std::vector<PairMatch> Matches;  // exact ones in A order, then similar ones in A order
  int CountA = 0;
  int CountB = 0;
};

// Each B picture takes part in at most one match; an A picture may have one
// exact and one similar match (with different B pictures). Similar pictures
// pair nearest first over both lists, so exchanging the lists exchanges the
// sides of the same similar matches. A threshold below 1 means 10.
PairComparison ComparePairOptions(const std::vector<EmbeddedImage>& a, const std::vector<EmbeddedImage>& b,
                                  int threshold, bool withThumbnails);

// The stored image summary of two files (compact JSON, keys in the stored
// order). An extraction failure of either file gives "" and no error.
Result<std::string> ComparePairSummaryJSON(const std::string& pathA, const std::string& pathB);

// The summary JSON of a comparison, as ComparePairSummaryJSON writes it.
std::string PairSummaryJSON(const PairComparison& cmp);

// The strings of a that also occur in b, each once, in a's order.
std::vector<std::string> SharedHashes(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Pairs [digest A, digest B] of "embedded_image_phash" records within the
// threshold (0 or less: 10); A pictures whose digest both sides share are left
// out.
std::vector<std::pair<std::string, std::string>> FindSimilarPHashPairs(const std::vector<KeyValue>& a,
                                                                       const std::vector<KeyValue>& b, int threshold);

template <RecordLike R>
std::vector<KeyValue> KeyValues(const std::vector<R>& records) {
  std::vector<KeyValue> out;
  out.reserve(records.size());
  for (const R& r : records) out.push_back(KeyValue{r.GetKey(), r.GetValue()});
  return out;
}

template <RecordLike R>
std::vector<std::pair<std::string, std::string>> FindSimilarPHashPairs(const std::vector<R>& a,
                                                                       const std::vector<R>& b, int threshold) {
  return FindSimilarPHashPairs(KeyValues(a), KeyValues(b), threshold);
}

template <RecordLike R>
bool HasSimilarPHash(const std::vector<R>& a, const std::vector<R>& b, int threshold) {
  return !FindSimilarPHashPairs(a, b, threshold).empty();
}

}  // namespace tendra::image
