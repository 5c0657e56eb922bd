// Fingerprints of a normalized document: a 64-bit SimHash and a MinHash signature
// of its character 3-grams, and winnowing hash sets of the whole text and of each
// paragraph, for screening document pairs and spotting shared passages without
// comparing texts.
//
// Every hash is 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime
// 0x100000001b3). The values are bit-exact: the store keeps SimHash, MinHash,
// ShingleCount and Version, and fingerprints made by earlier runs are compared
// with new ones, so no step here may change its bytes or its order.
//
// Thread safety: nothing keeps shared state. One Service may run Compute on any
// number of threads at once; every call returns a new record owned by the caller.
// Nothing throws; Compute is the only operation that fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/timefmt.h"
#include "backend/domain/normalize/model.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::fingerprint {

inline constexpr int kVersion = 2;
// The MinHash size the application creates its Service with.
inline constexpr int kApplicationMinHashSize = 128;
// Band layout of the pair screening, and what LSHCandidates falls back to.
inline constexpr int kDefaultBands = 16;
inline constexpr int kDefaultRows = 8;
// Shingle size of SimHash and MinHash; k-gram size and window of the winnowing.
inline constexpr int kShingleRunes = 3;
inline constexpr int kWinnowK = 5;
inline constexpr int kWinnowW = 4;

inline constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

inline constexpr std::string_view kErrEmptyShingleSet = "empty shingle set";

// A set of 64-bit hashes, held as an ascending list without repeats (compact,
// and two sets intersect in one merge).
class HashSet {
 public:
  HashSet() = default;
  HashSet(std::initializer_list<uint64_t> values) : HashSet(std::vector<uint64_t>(values)) {}
  // Sorts the values and drops repeats.
  explicit HashSet(std::vector<uint64_t> values);

  bool contains(uint64_t h) const { return std::binary_search(values_.begin(), values_.end(), h); }
  size_t count(uint64_t h) const { return contains(h) ? 1 : 0; }
  size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  std::vector<uint64_t>::const_iterator begin() const { return values_.begin(); }
  std::vector<uint64_t>::const_iterator end() const { return values_.end(); }
  const std::vector<uint64_t>& values() const { return values_; }
  friend bool operator==(const HashSet&, const HashSet&) = default;

 private:
  std::vector<uint64_t> values_;
};

struct ParagraphWinnow {
  int Index = 0;  // the paragraph's position in Paragraphs (equal to its Index)
  HashSet Hashes;
};

struct Fingerprint {
  std::string DocID;
  uint64_t SimHash = 0;
  std::vector<uint64_t> MinHash;  // minHashSize values, one minimum per slot
  int ShingleCount = 0;           // distinct 3-grams of FullText
  int Version = 0;
  HashSet WinnowHashes;                     // of FullText; never stored
  std::vector<ParagraphWinnow> ParaWinnow;  // non-empty sets only, paragraph order; never stored
  timefmt::TimePoint UpdatedAt{};           // zero (TimePoint{}) until the compare pipeline sets it
};
using FingerprintPtr = std::shared_ptr<Fingerprint>;
// Fingerprints by document id; a null value takes part in nothing.
using FingerprintMap = std::map<std::string, FingerprintPtr>;

// Makes fingerprints with a fixed number of MinHash slots. Holds nothing else.
class Service {
 public:
  // A negative size counts as 0 (an empty signature).
  explicit Service(int minHashSize) : minHashSize_(minHashSize < 0 ? 0 : minHashSize) {}

  int MinHashSize() const { return minHashSize_; }

  // The fingerprint of doc (its FullText and the Text of each paragraph, taken
  // as they stand). Fails with "empty shingle set" when FullText holds no rune
  // other than blank, tab and line feed. The token is not consulted: the work is
  // linear in the text and bounded by it. The hashing runs on at most `threads`
  // threads, the caller's among them; the fingerprint is the same for any count.
  Result<FingerprintPtr> Compute(CancelToken ctx, const normalize::NormalizedDocument* doc, int threads = 1) const;

 private:
  int minHashSize_;
};

std::shared_ptr<Service> NewService(int minHashSize);

// Where fingerprints are kept; implemented by the store. Save replaces the
// document's record; GetByDocID of an unknown id gives a null pointer;
// ListByDocIDs leaves unknown ids out. Only DocID, SimHash, MinHash,
// ShingleCount, Version and UpdatedAt persist.
class Repository {
 public:
  virtual ~Repository() = default;
  virtual Status DeleteByDocID(CancelToken ctx, const std::string& docId) = 0;
  virtual Result<FingerprintPtr> GetByDocID(CancelToken ctx, const std::string& docId) = 0;
  virtual Result<FingerprintMap> ListByDocIDs(CancelToken ctx, const std::vector<std::string>& docIds) = 0;
  virtual Status Save(CancelToken ctx, const Fingerprint& fp) = 0;
};

// ---- stored forms ----------------------------------------------------------------

// SimHash as the signed 64-bit integer with the same bits, and back.
int64_t StoredSimHash(uint64_t simHash);
uint64_t SimHashFromStored(int64_t stored);
// MinHash as a byte string: each value as 8 little-endian bytes, in slot order.
std::string StoredMinHash(const std::vector<uint64_t>& minHash);
// Fails unless the length is a multiple of 8.
Result<std::vector<uint64_t>> MinHashFromStored(std::string_view bytes);

// ---- screening and scoring -----------------------------------------------------------

using DocPair = std::pair<std::string, std::string>;  // smaller id first (byte order)

// Pairs of documents whose MinHash signatures agree on every value of at least
// one band. bands <= 0 or rows <= 0 mean 16 bands of 8 rows (both replaced). A
// signature shorter than a band joins no bucket for that band or any later one.
// Each pair appears once; the list is sorted.
std::vector<DocPair> LSHCandidates(const FingerprintMap& fingerprints, int bands, int rows);

// Number of differing bits, 0..64.
int SimHashDistance(uint64_t a, uint64_t b);
// Share of slots holding equal values; 0 when either list is empty or the lengths differ.
double MinHashJaccard(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);
// |A ∩ B| / |A ∪ B|; 0 when either set is empty.
double WinnowJaccard(const HashSet& a, const HashSet& b);
// The same from the two sets' sizes and the size of their intersection.
double WinnowJaccardOfShared(size_t sizeA, size_t sizeB, size_t shared);

// ---- winnowing ---------------------------------------------------------------------

// FNV-1a of every k-rune window of text, in order (each rune's code point as 4
// little-endian bytes; an invalid byte is one rune U+FFFD). Empty when k <= 0
// or text has fewer than k runes.
std::vector<uint64_t> HashedKGrams(std::string_view text, int k);

struct WinnowResult {
  std::vector<uint64_t> hashes;
  std::vector<int> positions;  // index into the input list of each selected hash
};
// The winnowing selection of hashes with window w (w <= 0 counts as 1): the
// smallest hash of every window (the newest of equal smallest ones), a minimum
// kept while it stays in the window, each value kept at its first selection.
WinnowResult Winnow(const std::vector<uint64_t>& hashes, int w);

// The winnowing hashes of text, less those in exclude (may be null).
HashSet DocumentWinnowHashes(std::string_view text, int k, int w, const HashSet* exclude);
// One entry per text with a non-empty set, Index being the text's list position.
std::vector<ParagraphWinnow> ParagraphWinnowHashes(const std::vector<std::string>& texts, int k, int w,
                                                   const HashSet* exclude);

// ---- inner steps, exposed for their tests ------------------------------------------------

// One SimHash feature: a 3-gram hash and how many 3-grams have that hash.
struct charFeature {
  uint64_t hash = 0;
  int weight = 0;
  uint64_t Sum() const { return hash; }
  int Weight() const { return weight; }
};
struct charFeatureSet {
  std::vector<charFeature> features;
  const std::vector<charFeature>& GetFeatures() const { return features; }
};

// The features of the distinct n-grams of text, as CharShingles gives them.
charFeatureSet newCharFeatureSet(std::string_view text, int n);
// The SimHash function: bit i is 1 exactly when the sum of +weight (bit i of the
// feature's hash set) and -weight (clear) over all features is not negative.
uint64_t SimHashOf(const std::vector<charFeature>& features);

std::vector<uint64_t> computeMinHash(const ngram::ShingleSet& shingles, int size);
// FNV-1a over seed as 8 little-endian bytes followed by data.
uint64_t hashWithSeed(std::string_view data, uint64_t seed);
// FNV-1a over the low byte of band and each value as 8 little-endian bytes,
// as the 8 digest bytes, most significant first.
std::string bucketKey(int band, const uint64_t* values, int count);
DocPair orderedPair(const std::string& a, const std::string& b);
uint64_t hashKGram(std::u32string_view runes);
// The first selection of each hash value, with its position.
WinnowResult dedupeWinnow(const std::vector<uint64_t>& hashes, const std::vector<int>& positions);

}  // namespace tendra::fingerprint
