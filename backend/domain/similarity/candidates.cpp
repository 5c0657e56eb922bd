#include "backend/domain/similarity/candidates.h"

#include <algorithm>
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
#include "backend/domain/similarity/table_cell.h"

namespace tendra::similarity {
namespace {

// A paragraphs per block of collection: small enough that the threads of a
// pair stay busy to the end, large enough that a block outweighs its dispatch.
constexpr size_t kCollectBlockParas = 16;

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
  TextPairWork(const InvertedIndex& ix) : ix_(ix) {
    classify(ix.aParas, classA_);
    classify(ix.paras, classB_);
  }

  struct CandidateList {
    std::vector<int> cands;
    std::vector<int> window;  // of cands, those sharing a verified main window
    int found = 0;            // what the search adds to Candidates
    int depth = 0;            // and to DepthCands
  };

  // The index candidates of an indexed A paragraph, shared by the paragraphs
  // of its text; none on cancellation.
  const CandidateList* CandidatesOf(const CancelToken& ctx, int aIdx, InvertedIndexStats& stats) {
    const int cls = classOf(classA_, aIdx);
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

  // The anchor evidence of two indexed paragraphs when it has a tier (null
  // otherwise: only tiered evidence makes a match, so no other is kept): a copy
  // of the one found for their texts, as later stages may change a match's own.
  std::shared_ptr<AnchorEvidence> EvidenceOf(const IndexedParaPtr& a, const IndexedParaPtr& b) {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(classOf(classA_, a->idx))) << 32) |
                         static_cast<uint32_t>(classOf(classB_, b->idx));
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
    return ev ? std::make_shared<AnchorEvidence>(*ev) : nullptr;
  }

 private:
  // Each indexed paragraph's text class: the position of the first paragraph
  // of its side with the same clean text and cell flag (what its windows,
  // grams and runes follow from).
  static void classify(const std::vector<IndexedParaPtr>& paras, std::unordered_map<int, int>& out) {
    std::unordered_map<std::string, int> first;
    out.reserve(paras.size());
    for (size_t i = 0; i < paras.size(); ++i) {
      const indexedPara& p = *paras[i];
      std::string key = p.clean;
      key.push_back(p.isTbl ? '\x01' : '\x02');
      out[p.idx] = first.try_emplace(std::move(key), static_cast<int>(i)).first->second;
    }
  }
  static int classOf(const std::unordered_map<int, int>& classes, int idx) {
    auto it = classes.find(idx);
    return it == classes.end() ? -1 - idx : it->second;
  }
  static const CandidateList* replay(const CandidateList& l, InvertedIndexStats& stats) {
    stats.Candidates += l.found;
    stats.DepthCands += l.depth;
    return &l;
  }

  const InvertedIndex& ix_;
  std::unordered_map<int, int> classA_, classB_;
  std::mutex mu_;
  std::unordered_map<int, std::unique_ptr<CandidateList>> cands_;
  std::unordered_map<uint64_t, std::shared_ptr<const AnchorEvidence>> evidence_;
};

}  // namespace

WinnowMap WinnowMapOf(const fingerprint::Fingerprint* fp) {
  WinnowMap m;
  if (!fp) return m;
  for (const fingerprint::ParagraphWinnow& w : fp->ParaWinnow) m[w.Index] = &w.Hashes;
  return m;
}

CollectedMatches collectParagraphMatches(const CancelToken& ctx, const std::vector<normalize::Paragraph>& parasA,
                                         const std::vector<normalize::Paragraph>& parasB, InvertedIndex& ix,
                                         const CollectInputs& in) {
  CollectedMatches out;
  const std::vector<normalize::Paragraph> compA =
      normalize::ComparableParagraphs(parasA);
  const std::vector<normalize::Paragraph> compB =
      normalize::ComparableParagraphs(parasB);
  // Each B paragraph with whether it meets the comparable minimum: asked once
  // here rather than once per candidate pair.
  std::unordered_map<int, std::pair<const normalize::Paragraph*, bool>> bByIdx;
  std::vector<int> allB;
  std::map<int, std::vector<int>> headingsByLevel;
  for (const normalize::Paragraph& b : compB) {
    bByIdx[b.Index] = {&b, paraMeetsMinComparable(in.minN, b)};
    allB.push_back(b.Index);
    if (b.IsHeading) headingsByLevel[b.HeadingLevel].push_back(b.Index);
  }
  static const std::vector<int> kNone;
  TextPairWork shared(ix);
  // Blocks of A paragraphs, each with outputs of its own, joined in block order
  // below: the lists and counters are those of one pass in A order.
  struct BlockOut {
    CollectedMatches found;
    InvertedIndexStats stats;
  };
  const size_t blocks = (compA.size() + kCollectBlockParas - 1) / kCollectBlockParas;
  std::vector<BlockOut> outs(blocks);
  auto collectBlock = [&](size_t blk) {
    CollectedMatches& out = outs[blk].found;
    InvertedIndexStats& stats = outs[blk].stats;
    // The clean-text cache is the pair's when one thread runs; threads keep
    // their own for the block, as it is no map to share.
    CleanTextCache local;
    CleanTextCache* cache = in.threads > 1 ? &local : in.cache;
    static const std::vector<int> kNoWindows;
    const size_t end = std::min(compA.size(), (blk + 1) * kCollectBlockParas);
    for (size_t k = blk * kCollectBlockParas; k < end; ++k) {
      const normalize::Paragraph& a = compA[k];
      if (ctx.stop_requested()) return;
      if (!paraMeetsMinComparable(in.minN, a)) continue;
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
      const IndexedParaPtr ia = a.IsHeading ? nullptr : ix.ParaA(a.Index);
      for (int bIdx : *cands) {
        if (ctx.stop_requested()) return;
        auto bit = bByIdx.find(bIdx);
        if (bit == bByIdx.end()) continue;
        const normalize::Paragraph& b = *bit->second.first;
        if (a.IsHeading != b.IsHeading) continue;
        if (a.IsHeading && a.HeadingLevel != b.HeadingLevel) continue;
        if (!bit->second.second) continue;
        if (a.IsHeading) {
          const ParagraphScore s = compareParagraphScoreCached(a.Text, b.Text, in.crossFormat, cache,
                                                               in.segmentThreshold);
          if (s.ok && s.score >= in.ngramThreshold) {
            SegmentMatch m = BaseMatch(a, b);
            m.Score = m.NgramScore = s.score;
            out.main.push_back(std::move(m));
          }
          continue;
        }
        const IndexedParaPtr ib = ia ? ix.ParaB(b.Index) : nullptr;
        if (ia && ib) {
          ++stats.MainScoredPairs;
          // A candidate found by grams alone shares no main window, so its
          // evidence would have no run: only the hint test below is left.
          const bool window = in.exhaustive || std::binary_search(windowCands->begin(),
                                                                  windowCands->end(), b.Index);
          std::shared_ptr<AnchorEvidence> ev = window ? shared.EvidenceOf(ia, ib) : nullptr;
          if (ev && !ev->Tier.empty()) {
            ++stats.MainAcceptedPairs;
            SegmentMatch m = BaseMatch(a, b);
            m.Score = m.NgramScore = ev->Coverage;
            m.EvidenceTier = ev->Tier;
            m.AnchorEvidence = std::move(ev);
            m.IsDualEvidence = true;
            out.main.push_back(std::move(m));
            continue;
          }
        }
        if (!in.haveFingerprints) continue;
        const fingerprint::HashSet* sa = SetOf(in.winnowA, a.Index);
        const fingerprint::HashSet* sb = SetOf(in.winnowB, b.Index);
        if (!sa || !sb || sa->empty() || sb->empty()) continue;
        const double J = fingerprint::WinnowJaccard(*sa, *sb);
        if (J >= kFingerprintMinWinnow && fingerprintHintMeetsMinRunes(a.Text, b.Text)) {
          SegmentMatch h = BaseMatch(a, b);
          h.WinnowScore = J;
          out.hints.push_back(std::move(h));
        }
      }
    }
  };
  ForEachBlock(in.threads, blocks, collectBlock);
  for (BlockOut& o : outs) {
    for (SegmentMatch& m : o.found.main) out.main.push_back(std::move(m));
    for (SegmentMatch& h : o.found.hints) out.hints.push_back(std::move(h));
    ix.Stats.Candidates += o.stats.Candidates;
    ix.Stats.DepthCands += o.stats.DepthCands;
    ix.Stats.MainScoredPairs += o.stats.MainScoredPairs;
    ix.Stats.MainAcceptedPairs += o.stats.MainAcceptedPairs;
  }
  return out;
}

std::vector<SegmentMatch> collectWinnowHintFallback(const CancelToken& ctx,
                                                    std::span<const normalize::Paragraph> parasA,
                                                    std::span<const normalize::Paragraph> parasB,
                                                    const WinnowMap& winnowA, double threshold,
                                                    const WinnowMap& winnowB, std::span<const SegmentMatch> main) {
  if (winnowA.empty() || winnowB.empty()) return {};
  std::unordered_map<int, const std::string*> textB;
  std::unordered_map<uint64_t, std::vector<int>> postings;
  for (const normalize::Paragraph& b : parasB) {
    if (ctx.stop_requested()) return {};
    if (normalize::SkipCompareParagraph(b) || b.Excluded) continue;
    textB[b.Index] = &b.Text;
    if (const fingerprint::HashSet* sb = SetOf(&winnowB, b.Index)) {
      for (uint64_t h : *sb) postings[h].push_back(b.Index);
    }
  }
  std::set<std::pair<int, int>> existing;
  for (const SegmentMatch& m : main) existing.insert({m.SegAIndex, m.SegBIndex});
  std::vector<SegmentMatch> hints;
  for (const normalize::Paragraph& a : parasA) {
    if (normalize::SkipCompareParagraph(a) || a.Excluded) continue;
    const fingerprint::HashSet* sa = SetOf(&winnowA, a.Index);
    if (!sa || sa->empty()) continue;
    // Ascending B order, so that equal inputs give equal hint lists.
    std::set<int> bs;
    for (uint64_t h : *sa) {
      auto it = postings.find(h);
      if (it != postings.end()) bs.insert(it->second.begin(), it->second.end());
    }
    for (int bIdx : bs) {
      if (ctx.stop_requested()) return {};
      if (existing.contains({a.Index, bIdx})) continue;
      const fingerprint::HashSet* sb = SetOf(&winnowB, bIdx);
      if (!sb || sb->empty()) continue;
      const double J = fingerprint::WinnowJaccard(*sa, *sb);
      auto tb = textB.find(bIdx);
      if (tb == textB.end()) continue;
      if (J >= threshold && J >= kFingerprintMinWinnow && fingerprintHintMeetsMinRunes(a.Text, *tb->second)) {
        SegmentMatch h;
        h.SegAIndex = a.Index;
        h.SegBIndex = bIdx;
        h.WinnowScore = J;
        h.TextA = a.Text;
        h.TextB = *tb->second;
        hints.push_back(std::move(h));
      }
    }
  }
  return hints;
}

}  // namespace tendra::similarity
