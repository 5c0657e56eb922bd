// The inverted paragraph index of one document pair. For each body paragraph
// of A it finds the few paragraphs of B that share a verbatim stretch with it,
// so that anchor evidence is computed only for those pairs.
//
// Paragraph texts are compare-cleaned and cut into overlapping windows: main
// windows of N runes (N = the minimum overlap) and grams of 4 runes, each
// identified by a rolling hash (base 131, unsigned 64-bit, wrapping). B's
// paragraphs are posted under all their main-window hashes and under a few
// rare gram hashes (under the document-frequency ceiling, plus the k
// lowest-frequency grams of each paragraph); A's paragraphs query them and
// every hit is verified on the text, so a hash collision never makes a
// candidate.
//
// Offsets and lengths count runes of the compare-clean text. Window lists are
// sorted by hash, then by start position, so every result is independent of
// any visiting order. A built index is read-only apart from its Stats
// counters and WindowCandidates, which CandidatesForA writes; its const form
// writes the caller's instead, so threads may share one index.
// Texts that are empty, too short or invalid UTF-8 simply give no window;
// nothing here fails except on cancellation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/hash_ranges.h"
#include "backend/domain/similarity/records.h"

namespace tendra::similarity {

inline constexpr int kIndexGramLen = 4;

struct IndexOptions {
  int KBottom = 3;         // least number of low-frequency gram keys per paragraph
  double KPct = 5;         // percentage of a paragraph's grams taken as low-frequency keys
  double DFPercent = 20;   // document-frequency ceiling, percent of indexed paragraphs
  int WinLen = 0;          // main window length; the build sets it to MinOverlapRunes
  int GramLen = kIndexGramLen;
  double MinRatio = 0.6;   // accepted rune-length ratio of a gram hit, A / B
  double MaxRatio = 1.4;
  int MinOverlapRunes = 0; // N; 8 when 0 or less
  int Threads = 1;         // threads the build may use; the index is the same for any number
};

// One window: its rolling hash and start position.
struct winPos {
  uint64_t h = 0;
  int pos = 0;
  friend bool operator==(const winPos&, const winPos&) = default;
};

// One indexed paragraph (or clean text of a pair index).
struct indexedPara {
  int idx = 0;            // the paragraph's Index
  std::string clean;      // compare-clean text
  std::u32string cr;      // its runes
  int clen = 0;           // cr.size()
  bool isTbl = false;     // a table cell (or row)
  std::vector<winPos> wins;   // main windows, by hash then position
  std::vector<winPos> grams;  // 4-rune grams, by hash then position
};
using IndexedParaPtr = std::shared_ptr<const indexedPara>;

struct posting {
  uint64_t h = 0;
  int idx = 0;  // a B paragraph's Index
  int at = 0;   // that paragraph's position in paras (saves a map lookup per posting)
  uint32_t first = 0;  // main postings: where h's windows start in that paragraph's wins
};

// Windows of n runes with their rolling hashes, in position order 0 ..
// size - n; empty when n < 1 or the text is shorter than n.
std::vector<winPos> makeWinPos(std::u32string_view runes, int n);
// Sorts a window list by hash, then position.
void sortWinPos(std::vector<winPos>& wins);
// The start positions (ascending) of the windows with hash h in a sorted list.
std::vector<int> positionsForHash(std::span<const winPos> sorted, uint64_t h);
// The windows with hash h in a sorted list (a sub-range, positions ascending).
std::span<const winPos> windowsForHash(std::span<const winPos> sorted, uint64_t h);

// The indexed form of a paragraph: none when it does not meet the comparable
// minimum of n or its clean text is empty. winLen <= 0 means 8.
std::shared_ptr<indexedPara> buildIndexedPara(int n, int winLen, const normalize::Paragraph& p);

// Number of indexed paragraphs of one side holding each gram hash.
class GramFrequency {
 public:
  // One entry per (paragraph, hash), in any order; the list is sorted on up
  // to `threads` threads and counted run by run.
  void Build(std::vector<uint64_t> distinctPerParaHashes, int threads = 1);
  int Count(uint64_t h) const { return static_cast<int>(counts_.Get(h).second); }  // 0 when unknown
  size_t Bytes() const { return counts_.Bytes(); }

 private:
  HashRanges counts_;
};

// At most k distinct hashes of the list with the lowest frequency (df is
// anything with Count(hash)), ties by hash ascending; returned in that order.
template <class Frequency>
std::vector<uint64_t> kLowestDF(std::span<const winPos> wins, const Frequency& df, int k) {
  std::vector<std::pair<int, uint64_t>> byCount;
  for (size_t i = 0; i < wins.size(); ++i) {
    if (i > 0 && wins[i].h == wins[i - 1].h) continue;
    byCount.emplace_back(df.Count(wins[i].h), wins[i].h);
  }
  const size_t keep = std::min(byCount.size(), static_cast<size_t>(std::max(k, 0)));
  std::partial_sort(byCount.begin(), byCount.begin() + static_cast<std::ptrdiff_t>(keep), byCount.end());
  std::vector<uint64_t> out;
  out.reserve(keep);
  for (size_t i = 0; i < keep; ++i) out.push_back(byCount[i].second);
  return out;
}

// What a pair index holds of one of its documents, which depends on that
// document alone: an analysis builds it once and shares it between every pair
// the document is in.
struct IndexedSide {
  std::vector<IndexedParaPtr> paras;   // the indexed paragraphs, in input order
  std::unordered_map<int, int> byIdx;  // paragraph Index -> position in paras
  std::vector<posting> main;           // the main windows, by hash then Index
  HashRanges mainAt;                   // hash -> [begin, end) of its postings in main
  GramFrequency df;                    // this side's paragraphs holding each gram
  // Of each paragraph, the position in paras of the first with the same clean
  // text and cell flag (what its windows, grams and runes follow from).
  std::vector<int> textClass;
  size_t Bytes = 0;                    // about what the side holds in memory

  IndexedParaPtr Para(int idx) const;
};
using IndexedSidePtr = std::shared_ptr<const IndexedSide>;

// The side of one document's paragraphs under the options (N and the window
// length as BuildInvertedIndexContext fixes them; Threads for the build only).
// Without `posted` the main postings are left empty: such a side can only be
// A. The only error is ctx's cancellation.
Result<IndexedSidePtr> BuildIndexedSide(const CancelToken& ctx, std::span<const normalize::Paragraph> paras,
                                        const IndexOptions& opts, bool posted = true);

// Coverage test of a gram hit: both texts have at least 50 clean runes and
// neither is a table cell, and the grams of A whose hash occurs in B, merged
// into blocks across gaps of up to 3 runes, cover at least half of the longer
// text.
bool coveragePass(const IndexOptions& opts, const indexedPara& a, const indexedPara& b);
// Ascending start positions of A's grams whose hash occurs among B's grams.
std::vector<int> intersectPos(const indexedPara& a, const indexedPara& b);
// Sum of the block lengths when each ascending position p covers
// [p, p + gramLen) and a position more than 3 runes past the current block's
// end starts a new block.
int mergeBlocks(std::span<const int> positions, int gramLen);

// Whether some window of as and some window of bs (all of one hash) hold the
// same length runes of a and b.
bool sameWindowText(std::span<const winPos> as, std::span<const winPos> bs, int length, const indexedPara& a,
                    const indexedPara& b);

class InvertedIndex {
 public:
  IndexOptions opts;
  IndexedSidePtr sideA;       // A's paragraphs, which query
  IndexedSidePtr sideB;       // B's paragraphs, which are posted
  std::vector<posting> gram;  // B's gram keys, by hash then Index
  int dfMax = 0;
  int total = 0;
  InvertedIndexStats Stats;
  // Of the last CandidatesForA list, the B Indexes (ascending) that share a
  // verified main window with the A paragraph; the others came from grams
  // alone, so they can have no anchor run.
  std::vector<int> WindowCandidates;

  // The indexed paragraph of A (or B) with that Index, or null.
  IndexedParaPtr ParaA(int idx) const;
  IndexedParaPtr ParaB(int idx) const;

  // The ascending Index list of B paragraphs that share a verified main window
  // with A's paragraph aIdx, or a verified gram key with a length ratio in
  // [MinRatio, MaxRatio]. An A paragraph that was not indexed gives an empty
  // list. Adds to Stats.Candidates and Stats.DepthCands. Fails only when ctx is
  // cancelled (checked per window hash and per posting).
  Result<std::vector<int>> CandidatesForA(const CancelToken& ctx, int aIdx);
  // The same without touching the index, so that threads may share it: the
  // window candidates go to windowCands and the counts are added to stats.
  Result<std::vector<int>> CandidatesForA(const CancelToken& ctx, int aIdx, std::vector<int>& windowCands,
                                          InvertedIndexStats& stats) const;

  // Paragraphs of both sides holding the gram hash h.
  int Count(uint64_t h) const { return sideA->df.Count(h) + sideB->df.Count(h); }

  // The postings of hash h in main (or gram).
  std::span<const posting> MainPostings(uint64_t h) const;
  std::span<const posting> GramPostings(uint64_t h) const;

  // The gram hashes of a window list that are keys: every hash whose
  // frequency is at most dfMax, plus the k lowest-frequency ones (k = ceil of
  // KPct percent of the list, at least KBottom and at least 1). Ascending.
  std::vector<uint64_t> queryKeys(std::span<const winPos> wins) const;

  // Whether some A window and some B window with hash h and the given length
  // hold the same runes (B's grams when length == GramLen, else its main
  // windows).
  bool verifyWindow(uint64_t h, std::span<const winPos> aWins, int length, const indexedPara& a,
                    const indexedPara& b) const;
};

// Builds the index of B's and A's paragraphs (both indexed in input order).
// The options are copied with WinLen forced to MinOverlapRunes (8 when 0 or
// less) and GramLen to 4. The only error is ctx's cancellation, checked per
// paragraph; then no index is returned. PeakAllocMB is the growth of the heap in
// use over the build (0 where the allocator does not report it; other threads
// allocating at the same time are counted too; each of its two readings may be
// a few milliseconds old, so a short build can show 0).
Result<std::unique_ptr<InvertedIndex>> BuildInvertedIndexContext(const CancelToken& ctx,
                                                                 std::span<const normalize::Paragraph> parasA,
                                                                 std::span<const normalize::Paragraph> parasB,
                                                                 IndexOptions opts);
// The same over sides already built under these options (BuildIndexedSide);
// the index is the one the paragraphs would give.
Result<std::unique_ptr<InvertedIndex>> BuildInvertedIndexContext(const CancelToken& ctx, IndexedSidePtr sideA,
                                                                 IndexedSidePtr sideB, IndexOptions opts);
// The options a pair index and its sides are built under.
IndexOptions EffectiveIndexOptions(IndexOptions opts);

}  // namespace tendra::similarity
