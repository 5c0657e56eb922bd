#include "backend/domain/similarity/candidates.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/fingerprint_hints.h"
#include "backend/domain/similarity/main_chain.h"
#include "backend/domain/similarity/table_cell.h"

namespace tendra::similarity {
namespace {

// A paragraphs per block of collection: small enough that the threads of a
// pair stay busy to the end, large enough that a block outweighs its dispatch.
constexpr size_t kCollectBlockParas = 16;
// A paragraphs the winnowing fallback gives a thread at a time.

const fingerprint::HashSet* SetOf(const WinnowMap* m, int idx) {
  if (!m) return nullptr;
  auto it = m->find(idx);
  return it == m->end() ? nullptr : it->second;
}

SegmentMatch BaseMatch(const normalize::Paragraph& a, const normalize::Paragraph& b) {
  SegmentMatch m;
  m.SegAIndex = a.Index;
  m.SegBIndex = b.Index;
  m.TextA = a.Text;
  m.TextB = b.Text;
  if (a.IsHeading && b.IsHeading) {
    m.IsHeadingMatch = true;
    m.HeadingLevelA = a.HeadingLevel;
    m.HeadingLevelB = b.HeadingLevel;
  }
  return m;
}

// Bids repeat their boilerplate, so one text pair recurs as many paragraph
// pairs: what depends only on the texts is found once per distinct text (or
// text pair) and shared by every occurrence. The values are pure functions of
// the indexed texts, so whichever thread finds one first, all occurrences get
// the same; the counters an occurrence adds are replayed with it.
class TextPairWork {
 public:
  TextPairWork(const InvertedIndex& ix) : ix_(ix) {}

  struct CandidateList {
    std::vector<int> cands;
    std::vector<int> window;  // of cands, those sharing a verified main window
    int found = 0;            // what the search adds to Candidates
    int depth = 0;            // and to DepthCands
  };

  // The index candidates of an indexed A paragraph, shared by the paragraphs
  // of its text; none on cancellation.
  const CandidateList* CandidatesOf(const CancelToken& ctx, int aIdx, InvertedIndexStats& stats) {
    const int cls = classOf(*ix_.sideA, aIdx);
    {
      std::lock_guard lock(mu_);
      if (auto it = cands_.find(cls); it != cands_.end()) return replay(*it->second, stats);
    }
    auto list = std::make_unique<CandidateList>();
    InvertedIndexStats own;
    auto got = ix_.CandidatesForA(ctx, aIdx, list->window, own);
    if (!got) return nullptr;
    list->cands = std::move(*got);
    list->found = own.Candidates;
    list->depth = own.DepthCands;
    std::lock_guard lock(mu_);
    auto [it, fresh] = cands_.try_emplace(cls, std::move(list));
    return replay(*it->second, stats);
  }

  // The text class of an A paragraph (one of its own when it is not indexed).
  int ClassOfA(int idx) const { return classOf(*ix_.sideA, idx); }

  // The text classes of two indexed paragraphs, as one key.
  uint64_t ClassPair(const IndexedParaPtr& a, const IndexedParaPtr& b) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(classOf(*ix_.sideA, a->idx))) << 32) |
           static_cast<uint32_t>(classOf(*ix_.sideB, b->idx));
  }

  // The anchor evidence of two indexed paragraphs when it has a tier (null
  // otherwise: only tiered evidence makes a match, so no other is kept), the
  // one found for their texts: a match takes a copy of its own, as later
  // stages may change it.
  std::shared_ptr<const AnchorEvidence> EvidenceOf(const IndexedParaPtr& a, const IndexedParaPtr& b) {
    const uint64_t key = ClassPair(a, b);
    std::shared_ptr<const AnchorEvidence> ev;
    bool known = false;
    {
      std::lock_guard lock(mu_);
      if (auto it = evidence_.find(key); it != evidence_.end()) {
        ev = it->second;
        known = true;
      }
    }
    if (!known) {
      ev = anchorEvidence(ix_, a, b);
      if (ev && ev->Tier.empty()) ev.reset();
      std::lock_guard lock(mu_);
      ev = evidence_.try_emplace(key, ev).first->second;
    }
    return ev;
  }

 private:
  // A paragraph's text class (IndexedSide::textClass), one of its own when it
  // is not indexed.
  static int classOf(const IndexedSide& side, int idx) {
    auto it = side.byIdx.find(idx);
    return it == side.byIdx.end() ? -1 - idx : side.textClass[static_cast<size_t>(it->second)];
  }
  static const CandidateList* replay(const CandidateList& l, InvertedIndexStats& stats) {
    stats.Candidates += l.found;
    stats.DepthCands += l.depth;
    return &l;
  }

  const InvertedIndex& ix_;
  std::mutex mu_;
  std::unordered_map<int, std::unique_ptr<CandidateList>> cands_;
  std::unordered_map<uint64_t, std::shared_ptr<const AnchorEvidence>> evidence_;
};

// The contents of the main matches, shared by the threads of a collection: a
// content is made by the first thread to meet it, and numbered again in the
// order of first cells when the blocks are joined.
class ContentTable {
 public:
  struct Key {
    uint64_t classes = 0;  // the text classes of a body pair; the heading levels of a heading pair
    int textA = 0;         // the texts, as the position of the first paragraph of each side with it
    int textB = 0;
    bool heading = false;
    bool operator==(const Key&) const = default;
  };

  template <class Make>
  uint32_t Find(const Key& k, Make make) {
    {
      std::lock_guard lock(mu_);
      if (auto it = ids_.find(k); it != ids_.end()) return it->second;
    }
    SegmentMatch m = make();
    std::lock_guard lock(mu_);
    auto [it, fresh] = ids_.try_emplace(k, static_cast<uint32_t>(contents_.size()));
    if (fresh) contents_.push_back(std::move(m));
    return it->second;
  }

  // The cells' contents renumbered in the order of first cells.
  MatchCells Join(std::vector<MatchCell> cells) {
    constexpr uint32_t kNew = static_cast<uint32_t>(-1);
    std::vector<uint32_t> renumber(contents_.size(), kNew);
    MatchCells out;
    for (MatchCell& c : cells) {
      uint32_t& to = renumber[c.content];
      if (to == kNew) {
        to = static_cast<uint32_t>(out.contents.size());
        SegmentMatch m = std::move(contents_[c.content]);
        m.SegAIndex = c.a;
        m.SegBIndex = c.b;
        out.contents.push_back(std::move(m));
      }
      c.content = to;
    }
    out.cells = std::move(cells);
    return out;
  }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const {
      size_t h = std::hash<uint64_t>()(k.classes);
      for (size_t v : {static_cast<size_t>(k.textA), static_cast<size_t>(k.textB), static_cast<size_t>(k.heading)})
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      return h;
    }
  };
  std::mutex mu_;
  std::unordered_map<Key, uint32_t, KeyHash> ids_;
  std::vector<SegmentMatch> contents_;
};

// Winnowing sets compared by content.
struct SetHash {
  size_t operator()(const fingerprint::HashSet* s) const {
    size_t h = s->size();
    for (uint64_t v : *s) h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};
struct SetEqual {
  bool operator()(const fingerprint::HashSet* x, const fingerprint::HashSet* y) const { return *x == *y; }
};

// What one A paragraph's candidates gave, in candidate order: it follows from
// the paragraph's text class, text and winnowing set, so the paragraphs that
// share all three (a recurring boilerplate paragraph) share it.
struct RowOut {
  std::vector<std::pair<int, uint32_t>> cells;  // B index, content
  std::vector<std::pair<int, double>> hints;    // B index, winnowing score
  int scored = 0;
  int accepted = 0;
};
class RowTable {
 public:
  struct Key {
    int cls = 0;
    int text = 0;
    int winnow = 0;
    bool operator==(const Key&) const = default;
  };
  std::shared_ptr<const RowOut> Get(const Key& k) {
    std::lock_guard lock(mu_);
    auto it = rows_.find(k);
    return it == rows_.end() ? nullptr : it->second;
  }
  std::shared_ptr<const RowOut> Put(const Key& k, std::shared_ptr<const RowOut> row) {
    std::lock_guard lock(mu_);
    return rows_.try_emplace(k, std::move(row)).first->second;
  }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const {
      size_t h = std::hash<int>()(k.cls);
      for (size_t v : {static_cast<size_t>(k.text), static_cast<size_t>(k.winnow)})
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      return h;
    }
  };
  std::mutex mu_;
  std::unordered_map<Key, std::shared_ptr<const RowOut>, KeyHash> rows_;
};

// Of each paragraph of `comparable`, the position of the first with the same
// text, whether it meets the comparable minimum and the position of the first
// with an equal non-empty winnowing set; the Index map, Indexes and headings.
void FillCollect(CollectSide& out, int minN, const std::vector<normalize::Paragraph>& paras, int threads) {
  out.paragraphs = paras;
  out.comparable = ComparableParagraphsOn(paras, threads);
  const size_t n = out.comparable.size();
  std::unordered_map<std::string_view, int> firstText;
  std::unordered_map<const fingerprint::HashSet*, int, SetHash, SetEqual> firstSet;
  out.text.reserve(n);
  out.meetsMin.reserve(n);
  out.sets.reserve(n);
  out.winnowSet.assign(n, -1);
  out.indexes.reserve(n);
  out.comparableAt.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const normalize::Paragraph& p = *out.comparable[k];
    out.text.push_back(firstText.try_emplace(p.Text, static_cast<int>(k)).first->second);
    out.meetsMin.push_back(paraMeetsMinComparable(minN, p) ? 1 : 0);
    const fingerprint::HashSet* set = SetOf(&out.winnow, p.Index);
    out.sets.push_back(set);
    if (set && !set->empty()) out.winnowSet[k] = firstSet.try_emplace(set, static_cast<int>(k)).first->second;
    out.comparableAt[p.Index] = static_cast<int>(k);
    out.indexes.push_back(p.Index);
    if (p.IsHeading) out.headingsByLevel[p.HeadingLevel].push_back(p.Index);
  }
}

// The fallback's figures of the paragraphs.
void FillFallback(CollectSide& out, std::span<const normalize::Paragraph> paras, int threads) {
  out.paragraphs = paras;
  if (out.winnow.empty()) return;  // the fallback reads nothing of a side without sets
  const std::vector<char> compared = ComparedFlags(paras, threads);
  std::unordered_map<const fingerprint::HashSet*, int, SetHash, SetEqual> numberOf;
  out.setOf.assign(paras.size(), -1);
  for (size_t k = 0; k < paras.size(); ++k) {
    const normalize::Paragraph& p = paras[k];
    if (!compared[k] || p.Excluded) continue;
    out.fallbackText[p.Index] = &p.Text;
    const fingerprint::HashSet* set = SetOf(&out.winnow, p.Index);
    if (!set) continue;
    for (uint64_t h : *set) out.postings.emplace_back(h, p.Index);
    if (set->empty()) continue;
    const auto [at, fresh] = numberOf.try_emplace(set, static_cast<int>(out.distinctSets.size()));
    if (fresh) out.distinctSets.push_back(set);
    out.setOf[k] = at->second;
  }
  SortOn(threads, out.postings, std::less<std::pair<uint64_t, int>>());
  BuildRanges(out.postings, [](const std::pair<uint64_t, int>& p) { return p.first; }, out.postingsAt);
}

// A map node holds its pair and the next pointer, and the bucket array one
// pointer a bucket.
template <class Map>
size_t MapBytes(const Map& m, size_t node) {
  return m.size() * (node + sizeof(void*)) + m.bucket_count() * sizeof(void*);
}

size_t BytesOf(const CollectSide& s) {
  size_t bytes = sizeof(CollectSide) + MapBytes(s.winnow, sizeof(WinnowMap::value_type)) +
                 s.comparable.capacity() * sizeof(void*) + s.sets.capacity() * sizeof(void*) + s.text.capacity() * sizeof(int) + s.meetsMin.capacity() +
                 s.winnowSet.capacity() * sizeof(int) + MapBytes(s.comparableAt, sizeof(std::pair<int, int>)) +
                 s.indexes.capacity() * sizeof(int) + MapBytes(s.fallbackText, sizeof(std::pair<int, void*>)) +
                 s.postings.capacity() * sizeof(std::pair<uint64_t, int>) + s.postingsAt.Bytes() +
                 s.distinctSets.capacity() * sizeof(void*) + s.setOf.capacity() * sizeof(int) +
                 s.tableCells.Bytes();
  for (const auto& [level, list] : s.headingsByLevel) bytes += 48 + list.capacity() * sizeof(int);
  return bytes;
}

}  // namespace

WinnowMap WinnowMapOf(const fingerprint::Fingerprint* fp) {
  WinnowMap m;
  if (!fp) return m;
  for (const fingerprint::ParagraphWinnow& w : fp->ParaWinnow) m[w.Index] = &w.Hashes;
  return m;
}

CollectSidePtr WorkOutCollectSide(int minN, std::shared_ptr<const normalize::NormalizedDocument> document,
                                  int maxParagraphs, fingerprint::FingerprintPtr fingerprint, int threads) {
  auto out = std::make_shared<CollectSide>();
  out->winnow = WinnowMapOf(fingerprint.get());
  out->fingerprint = std::move(fingerprint);
  size_t copied = 0;
  if (document && maxParagraphs > 0) {
    std::shared_ptr<const normalize::NormalizedDocument> cut = limitNormalizedForMatch(minN, document, maxParagraphs);
    if (cut != document) {
      copied = sizeof(normalize::NormalizedDocument) + cut->FullText.capacity();
      for (const normalize::Paragraph& p : cut->Paragraphs) copied += sizeof(p) + p.Text.capacity();
    }
    document = std::move(cut);
  }
  if (document) {
    FillCollect(*out, minN, document->Paragraphs, threads);
    FillFallback(*out, document->Paragraphs, threads);
    out->tableCells = TableCellFacts(document->Paragraphs);
  }
  out->document = std::move(document);
  out->Bytes = BytesOf(*out) + copied;
  return out;
}

CollectedMatches collectParagraphMatches(const CancelToken& ctx, const std::vector<normalize::Paragraph>& parasA,
                                         const std::vector<normalize::Paragraph>& parasB, InvertedIndex& ix,
                                         const CollectInputs& in) {
  CollectedCells cells = collectParagraphMatchCells(ctx, parasA, parasB, ix, in);
  return {cells.main.Expand(), std::move(cells.hints)};
}

CollectedCells collectParagraphMatchCells(const CancelToken& ctx, const std::vector<normalize::Paragraph>& parasA,
                                          const std::vector<normalize::Paragraph>& parasB, InvertedIndex& ix,
                                          const CollectInputs& in) {
  CollectSide sideA, sideB;
  if (in.winnowA) sideA.winnow = *in.winnowA;
  if (in.winnowB) sideB.winnow = *in.winnowB;
  FillCollect(sideA, in.minN, parasA, in.threads);
  FillCollect(sideB, in.minN, parasB, in.threads);
  return collectParagraphMatchCells(ctx, sideA, sideB, ix, in);
}

CollectedCells collectParagraphMatchCells(const CancelToken& ctx, const CollectSide& sideA, const CollectSide& sideB,
                                          InvertedIndex& ix, const CollectInputs& in) {
  CollectedCells out;
  const std::vector<const normalize::Paragraph*>& compA = sideA.comparable;
  const std::vector<int>& textA = sideA.text;
  // B's figures of a paragraph by its Index, null when it is not comparable.
  auto bAt = [&](int bIdx) -> int {
    auto it = sideB.comparableAt.find(bIdx);
    return it == sideB.comparableAt.end() ? -1 : it->second;
  };
  const std::vector<int>& allB = sideB.indexes;
  const std::map<int, std::vector<int>>& headingsByLevel = sideB.headingsByLevel;
  static const std::vector<int> kNone;
  TextPairWork shared(ix);
  ContentTable contents;
  RowTable rows;
  // Blocks of A paragraphs, each with outputs of its own, joined in block order
  // below: the lists and counters are those of one pass in A order.
  struct BlockOut {
    std::vector<MatchCell> cells;
    std::vector<SegmentMatch> hints;
    InvertedIndexStats stats;
  };
  const size_t blocks = (compA.size() + kCollectBlockParas - 1) / kCollectBlockParas;
  std::vector<BlockOut> outs(blocks);
  auto collectBlock = [&](size_t blk) {
    BlockOut& found = outs[blk];
    InvertedIndexStats& stats = outs[blk].stats;
    // The clean-text cache is the pair's when one thread runs; threads keep
    // their own for the block, as it is no map to share.
    CleanTextCache local;
    CleanTextCache* cache = in.threads > 1 ? &local : in.cache;
    static const std::vector<int> kNoWindows;
    const size_t end = std::min(compA.size(), (blk + 1) * kCollectBlockParas);
    for (size_t k = blk * kCollectBlockParas; k < end; ++k) {
      const normalize::Paragraph& a = *compA[k];
      if (ctx.stop_requested()) return;
      if (!sideA.meetsMin[k]) continue;
      const std::vector<int>* cands = &kNone;
      const std::vector<int>* windowCands = &kNoWindows;
      if (a.IsHeading) {
        auto it = headingsByLevel.find(a.HeadingLevel);
        if (it != headingsByLevel.end()) cands = &it->second;
      } else if (in.exhaustive) {
        cands = &allB;
      } else {
        const TextPairWork::CandidateList* got = shared.CandidatesOf(ctx, a.Index, stats);
        if (!got) return;
        cands = &got->cands;
        windowCands = &got->window;
      }
      if (a.IsHeading) {
        for (int bIdx : *cands) {
          if (ctx.stop_requested()) return;
          const int bk = bAt(bIdx);
          if (bk < 0) continue;
          const normalize::Paragraph& b = *sideB.comparable[bk];
          if (!b.IsHeading || a.HeadingLevel != b.HeadingLevel || !sideB.meetsMin[bk]) continue;
          const ParagraphScore s = compareParagraphScoreCached(a.Text, b.Text, in.crossFormat, cache,
                                                               in.segmentThreshold);
          if (s.ok && s.score >= in.ngramThreshold) {
            const ContentTable::Key key{(static_cast<uint64_t>(static_cast<uint32_t>(a.HeadingLevel)) << 32) |
                                            static_cast<uint32_t>(b.HeadingLevel),
                                        textA[k], sideB.text[bk], true};
            const uint32_t id = contents.Find(key, [&] {
              SegmentMatch m = BaseMatch(a, b);
              m.Score = m.NgramScore = s.score;
              return m;
            });
            found.cells.push_back({a.Index, b.Index, id});
          }
        }
        continue;
      }
      const IndexedParaPtr ia = ix.ParaA(a.Index);
      const RowTable::Key rk{shared.ClassOfA(a.Index), textA[k], in.haveFingerprints ? sideA.winnowSet[k] : -1};
      std::shared_ptr<const RowOut> row = rows.Get(rk);
      bool complete = true;
      if (!row) {
        auto mine = std::make_shared<RowOut>();
        const fingerprint::HashSet* sa = in.haveFingerprints ? sideA.sets[k] : nullptr;
        const bool aLong = fingerprintHintMeetsMinRunes(a.Text, a.Text);
        // The score against each distinct B set: B's recurring paragraphs ask it once.
        std::unordered_map<int, double> scoreOfSetB;
        for (int bIdx : *cands) {
          if (ctx.stop_requested()) {
            complete = false;
            break;
          }
          const int bk = bAt(bIdx);
          if (bk < 0) continue;
          const normalize::Paragraph& b = *sideB.comparable[bk];
          if (b.IsHeading || !sideB.meetsMin[bk]) continue;
          const IndexedParaPtr ib = ia ? ix.ParaB(b.Index) : nullptr;
          if (ia && ib) {
            ++mine->scored;
            // A candidate found by grams alone shares no main window, so its
            // evidence would have no run: only the hint test below is left.
            const bool window = in.exhaustive || std::binary_search(windowCands->begin(),
                                                                    windowCands->end(), b.Index);
            std::shared_ptr<const AnchorEvidence> ev = window ? shared.EvidenceOf(ia, ib) : nullptr;
            if (ev && !ev->Tier.empty()) {
              ++mine->accepted;
              const uint32_t id = contents.Find({shared.ClassPair(ia, ib), textA[k], sideB.text[bk], false}, [&] {
                SegmentMatch m = BaseMatch(a, b);
                m.Score = m.NgramScore = ev->Coverage;
                m.EvidenceTier = ev->Tier;
                m.AnchorEvidence = std::make_shared<AnchorEvidence>(*ev);
                m.IsDualEvidence = true;
                return m;
              });
              mine->cells.emplace_back(b.Index, id);
              continue;
            }
          }
          if (!in.haveFingerprints || !sa || sa->empty() || sideB.winnowSet[bk] < 0) continue;
          auto [known, fresh] = scoreOfSetB.try_emplace(sideB.winnowSet[bk], 0.0);
          if (fresh) known->second = fingerprint::WinnowJaccard(*sa, *sideB.sets[bk]);
          const double J = known->second;
          if (J >= kFingerprintMinWinnow && aLong && fingerprintHintMeetsMinRunes(b.Text, b.Text))
            mine->hints.emplace_back(b.Index, J);
        }
        row = complete ? rows.Put(rk, std::move(mine)) : std::move(mine);
      }
      stats.MainScoredPairs += row->scored;
      stats.MainAcceptedPairs += row->accepted;
      for (const auto& [bIdx, id] : row->cells) found.cells.push_back({a.Index, bIdx, id});
      for (const auto& [bIdx, J] : row->hints) {
        SegmentMatch h = BaseMatch(a, *sideB.comparable[bAt(bIdx)]);
        h.WinnowScore = J;
        found.hints.push_back(std::move(h));
      }
      if (!complete) return;
    }
  };
  ForEachBlock(in.threads, blocks, collectBlock);
  std::vector<MatchCell> cells;
  for (BlockOut& o : outs) {
    cells.insert(cells.end(), o.cells.begin(), o.cells.end());
    for (SegmentMatch& h : o.hints) out.hints.push_back(std::move(h));
    ix.Stats.Candidates += o.stats.Candidates;
    ix.Stats.DepthCands += o.stats.DepthCands;
    ix.Stats.MainScoredPairs += o.stats.MainScoredPairs;
    ix.Stats.MainAcceptedPairs += o.stats.MainAcceptedPairs;
  }
  out.main = contents.Join(std::move(cells));
  return out;
}

std::vector<SegmentMatch> collectWinnowHintFallback(const CancelToken& ctx,
                                                    std::span<const normalize::Paragraph> parasA,
                                                    std::span<const normalize::Paragraph> parasB,
                                                    const WinnowMap& winnowA, double threshold,
                                                    const WinnowMap& winnowB, std::span<const SegmentMatch> main,
                                                    int threads) {
  std::vector<MatchCell> cells;
  cells.reserve(main.size());
  for (const SegmentMatch& m : main) cells.push_back({m.SegAIndex, m.SegBIndex, 0});
  return collectWinnowHintFallbackOfCells(ctx, parasA, parasB, winnowA, threshold, winnowB, cells, threads);
}

std::vector<SegmentMatch> collectWinnowHintFallbackOfCells(const CancelToken& ctx,
                                                           std::span<const normalize::Paragraph> parasA,
                                                           std::span<const normalize::Paragraph> parasB,
                                                           const WinnowMap& winnowA, double threshold,
                                                           const WinnowMap& winnowB, std::span<const MatchCell> main,
                                                           int threads) {
  if (winnowA.empty() || winnowB.empty()) return {};
  CollectSide sideA, sideB;
  sideA.winnow = winnowA;
  sideB.winnow = winnowB;
  FillFallback(sideA, parasA, threads);
  FillFallback(sideB, parasB, threads);
  return collectWinnowHintFallbackOfCells(ctx, sideA, threshold, sideB, main, threads);
}

std::vector<SegmentMatch> collectWinnowHintFallbackOfCells(const CancelToken& ctx, const CollectSide& sideA,
                                                           double threshold, const CollectSide& sideB,
                                                           std::span<const MatchCell> main, int threads) {
  if (sideA.winnow.empty() || sideB.winnow.empty()) return {};
  if (ctx.stop_requested()) return {};
  const WinnowMap& winnowB = sideB.winnow;
  const std::unordered_map<int, const std::string*>& textB = sideB.fallbackText;
  // B's paragraphs under each hash, as one list sorted by hash.
  const std::vector<std::pair<uint64_t, int>>& postings = sideB.postings;
  std::unordered_set<SegPairKey, SegPairHash> existing;
  existing.reserve(main.size());
  for (const MatchCell& c : main) existing.insert({c.a, c.b});
  // The rune minimum of hints holds for a pair when it holds for each text.
  const auto longEnough = [](const std::string& text) { return fingerprintHintMeetsMinRunes(text, text); };

  // Paragraphs of A with equal winnowing sets (a recurring boilerplate
  // paragraph) have the same B partners at the same scores: each distinct set
  // is numbered in the order first met, and its partners found once.
  const std::vector<const fingerprint::HashSet*>& distinct = sideA.distinctSets;
  const std::vector<int>& setOfA = sideA.setOf;
  const std::span<const normalize::Paragraph> parasA = sideA.paragraphs;

  // Each distinct set's partners in ascending B order, so that equal inputs
  // give equal lists; the sets spread over the threads.
  struct Partner {
    int b = 0;
    double J = 0;
    const std::string* text = nullptr;
  };
  std::vector<std::vector<Partner>> partners(distinct.size());
  std::atomic<bool> stopped{false};
  ForEachBlock(threads, distinct.size(), [&](size_t d) {
    if (stopped.load(std::memory_order_relaxed)) return;
    if (ctx.stop_requested()) {
      stopped = true;
      return;
    }
    const fingerprint::HashSet& sa = *distinct[d];
    // Each B paragraph appears once under every hash it shares with A: the
    // times it appears are the size of the two sets' intersection.
    std::vector<int> bs;
    for (uint64_t h : sa) {
      const auto [begin, end] = sideB.postingsAt.Get(h);
      for (uint32_t at = begin; at < end; ++at) bs.push_back(postings[at].second);
    }
    std::sort(bs.begin(), bs.end());
    for (size_t i = 0; i < bs.size();) {
      const int bIdx = bs[i];
      size_t shared = 0;
      for (; i < bs.size() && bs[i] == bIdx; ++i) ++shared;
      const fingerprint::HashSet* sb = SetOf(&winnowB, bIdx);
      if (!sb || sb->empty()) continue;
      auto tb = textB.find(bIdx);
      if (tb == textB.end()) continue;
      const double J = fingerprint::WinnowJaccardOfShared(sa.size(), sb->size(), shared);
      if (J >= threshold && J >= kFingerprintMinWinnow && longEnough(*tb->second))
        partners[d].push_back({bIdx, J, tb->second});
    }
  });
  if (stopped || ctx.stop_requested()) return {};

  std::vector<SegmentMatch> hints;
  for (size_t k = 0; k < parasA.size(); ++k) {
    if (setOfA[k] < 0) continue;
    const normalize::Paragraph& a = parasA[k];
    const std::vector<Partner>& found = partners[static_cast<size_t>(setOfA[k])];
    if (found.empty() || !longEnough(a.Text)) continue;
    for (const Partner& p : found) {
      if (existing.contains({a.Index, p.b})) continue;
      SegmentMatch h;
      h.SegAIndex = a.Index;
      h.SegBIndex = p.b;
      h.WinnowScore = p.J;
      h.TextA = a.Text;
      h.TextB = *p.text;
      hints.push_back(std::move(h));
    }
  }
  return hints;
}

}  // namespace tendra::similarity
