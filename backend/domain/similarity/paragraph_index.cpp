#include "backend/domain/similarity/paragraph_index.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/table_cell.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::similarity {
namespace {

constexpr uint64_t kRollBase = 131;
// Paragraphs a thread of the build takes at a time.
constexpr size_t kBuildGrain = 32;

// Function objects, not function pointers, so that the sorts inline them.
constexpr auto byHashThenPos = [](const winPos& x, const winPos& y) {
  return x.h != y.h ? x.h < y.h : x.pos < y.pos;
};
constexpr auto byHashThenIdx = [](const posting& x, const posting& y) {
  return x.h != y.h ? x.h < y.h : x.idx < y.idx;
};

// The integer part of v, held inside the int range (NaN gives 0): the
// options are plain numbers, and an out-of-range conversion would be undefined.
int intPart(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

// glibc's mallinfo2 is not safe to call while the sanitizer's allocator
// serves malloc (its arenas were never set up), so every reader asks memguard;
// a build of every pair on every worker takes a figure at most a few
// milliseconds old rather than walk the arenas twice each.
uint64_t heapInUse() { return memguard::RecentHeapInUse(); }

// The [begin, end) range of each hash in a hash-sorted posting list.
void buildRanges(const std::vector<posting>& list, HashRanges& at) {
  BuildRanges(list, [](const posting& p) { return p.h; }, at);
}

std::span<const posting> rangeOf(const std::vector<posting>& list, const HashRanges& at, uint64_t h) {
  const auto [begin, end] = at.Get(h);
  return std::span<const posting>(list.data() + begin, end - begin);
}

// The postings of h in a hash-sorted list, found by halving: a pair asks a few
// keys a paragraph of its gram list, too few to pay for building a table.
std::span<const posting> hashRun(const std::vector<posting>& list, uint64_t h) {
  const auto lo = std::partition_point(list.begin(), list.end(), [h](const posting& p) { return p.h < h; });
  const auto hi = std::partition_point(lo, list.end(), [h](const posting& p) { return p.h == h; });
  return {lo, hi};
}

// Distinct hashes of a hash-sorted window list, ascending.
void appendDistinctHashes(std::span<const winPos> wins, std::vector<uint64_t>& out) {
  for (size_t i = 0; i < wins.size(); ++i) {
    if (i > 0 && wins[i].h == wins[i - 1].h) continue;
    out.push_back(wins[i].h);
  }
}

}  // namespace

std::vector<winPos> makeWinPos(std::u32string_view runes, int n) {
  std::vector<winPos> out;
  if (n < 1 || runes.size() < static_cast<size_t>(n)) return out;
  const size_t len = static_cast<size_t>(n);
  out.reserve(runes.size() - len + 1);
  uint64_t pow = 1;  // 131^(n-1)
  for (size_t i = 1; i < len; ++i) pow *= kRollBase;
  uint64_t h = 0;
  for (size_t i = 0; i < len; ++i) h = h * kRollBase + static_cast<uint64_t>(runes[i]);
  out.push_back({h, 0});
  for (size_t k = len; k < runes.size(); ++k) {
    h = (h - static_cast<uint64_t>(runes[k - len]) * pow) * kRollBase + static_cast<uint64_t>(runes[k]);
    out.push_back({h, static_cast<int>(k - len + 1)});
  }
  return out;
}

void sortWinPos(std::vector<winPos>& wins) { std::sort(wins.begin(), wins.end(), byHashThenPos); }

std::span<const winPos> windowsForHash(std::span<const winPos> sorted, uint64_t h) {
  auto lo = std::lower_bound(sorted.begin(), sorted.end(), h, [](const winPos& w, uint64_t v) { return w.h < v; });
  auto hi = lo;
  while (hi != sorted.end() && hi->h == h) ++hi;
  return {lo, hi};
}

std::vector<int> positionsForHash(std::span<const winPos> sorted, uint64_t h) {
  std::vector<int> out;
  for (const winPos& w : windowsForHash(sorted, h)) out.push_back(w.pos);
  return out;
}

std::shared_ptr<indexedPara> buildIndexedPara(int n, int winLen, const normalize::Paragraph& p) {
  if (!paraMeetsMinComparable(n, p)) return nullptr;
  normalize::CompareForm form = normalize::CleanPlainTextForCompareWithMap(p.Text);
  if (form.text.empty()) return nullptr;
  auto ip = std::make_shared<indexedPara>();
  ip->idx = p.Index;
  ip->cr = utf8::ToRunes(form.text);
  ip->clean = std::move(form.text);
  ip->clen = static_cast<int>(ip->cr.size());
  ip->isTbl = isTableCellPara(p);
  ip->wins = makeWinPos(ip->cr, winLen > 0 ? winLen : kDefaultMinOverlapRunes);
  ip->grams = makeWinPos(ip->cr, kIndexGramLen);
  sortWinPos(ip->wins);
  sortWinPos(ip->grams);
  return ip;
}

void GramFrequency::Build(std::vector<uint64_t> hashes, int threads) {
  // Sorted, each hash's entries lie together: the table gets one slot per
  // distinct hash, put once, instead of a probe per entry into room for all.
  SortOn(threads, hashes, std::less<uint64_t>());
  size_t distinct = 0;
  for (size_t i = 0; i < hashes.size(); ++i) distinct += i == 0 || hashes[i] != hashes[i - 1];
  counts_.Reserve(distinct);
  for (size_t begin = 0, i = 1; i <= hashes.size(); ++i) {
    if (i < hashes.size() && hashes[i] == hashes[begin]) continue;
    counts_.Put(hashes[begin], 0, static_cast<uint32_t>(i - begin));
    begin = i;
  }
}

std::vector<int> intersectPos(const indexedPara& a, const indexedPara& b) {
  // Both gram lists are sorted by hash: one merge walk finds the shared
  // hashes, and marking positions (instead of sorting them) gives them in
  // ascending order.
  std::vector<char> shared(static_cast<size_t>(std::max(a.clen, 0)), 0);
  size_t j = 0;
  bool any = false;
  for (const winPos& w : a.grams) {
    while (j < b.grams.size() && b.grams[j].h < w.h) ++j;
    if (j < b.grams.size() && b.grams[j].h == w.h && w.pos >= 0 && w.pos < a.clen) {
      shared[static_cast<size_t>(w.pos)] = 1;
      any = true;
    }
  }
  std::vector<int> out;
  if (!any) return out;
  for (int p = 0; p < a.clen; ++p) {
    if (shared[static_cast<size_t>(p)]) out.push_back(p);
  }
  return out;
}

int mergeBlocks(std::span<const int> positions, int gramLen) {
  if (positions.empty()) return 0;
  int total = 0;
  int start = positions[0];
  int end = positions[0] + gramLen;
  for (size_t i = 1; i < positions.size(); ++i) {
    const int p = positions[i];
    if (p > end + 3) {
      total += end - start;
      start = p;
      end = p + gramLen;
    } else {
      end = std::max(end, p + gramLen);
    }
  }
  return total + (end - start);
}

bool coveragePass(const IndexOptions& opts, const indexedPara& a, const indexedPara& b) {
  if (a.clen < 50 || b.clen < 50 || a.isTbl || b.isTbl) return false;
  const std::vector<int> pos = intersectPos(a, b);
  if (pos.empty()) return false;
  const int covered = mergeBlocks(pos, opts.GramLen);
  return static_cast<double>(covered) / static_cast<double>(std::max(a.clen, b.clen)) >= 0.5;
}

std::span<const posting> InvertedIndex::MainPostings(uint64_t h) const {
  return rangeOf(sideB->main, sideB->mainAt, h);
}
std::span<const posting> InvertedIndex::GramPostings(uint64_t h) const { return hashRun(gram, h); }

IndexedParaPtr IndexedSide::Para(int idx) const {
  auto it = byIdx.find(idx);
  return it == byIdx.end() ? nullptr : paras[static_cast<size_t>(it->second)];
}

IndexedParaPtr InvertedIndex::ParaA(int idx) const { return sideA->Para(idx); }
IndexedParaPtr InvertedIndex::ParaB(int idx) const { return sideB->Para(idx); }

std::vector<uint64_t> InvertedIndex::queryKeys(std::span<const winPos> wins) const {
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < wins.size(); ++i) {
    if (i > 0 && wins[i].h == wins[i - 1].h) continue;
    if (Count(wins[i].h) <= dfMax) keys.push_back(wins[i].h);
  }
  int k = intPart((static_cast<double>(wins.size()) * opts.KPct + 99) / 100);
  k = std::max({k, opts.KBottom, 1});
  std::vector<uint64_t> low = kLowestDF(wins, *this, k);
  keys.insert(keys.end(), low.begin(), low.end());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

bool InvertedIndex::verifyWindow(uint64_t h, std::span<const winPos> aWins, int length, const indexedPara& a,
                                 const indexedPara& b) const {
  if (length < 1) return false;
  const std::vector<winPos>& bList = length == opts.GramLen ? b.grams : b.wins;
  return sameWindowText(windowsForHash(aWins, h), windowsForHash(bList, h), length, a, b);
}

bool sameWindowText(std::span<const winPos> as, std::span<const winPos> bs, int length, const indexedPara& a,
                    const indexedPara& b) {
  if (length < 1) return false;
  for (const winPos& wa : as) {
    if (wa.pos < 0 || wa.pos + length > a.clen) continue;
    const std::u32string_view ta(a.cr.data() + wa.pos, static_cast<size_t>(length));
    for (const winPos& wb : bs) {
      if (wb.pos < 0 || wb.pos + length > b.clen) continue;
      if (ta == std::u32string_view(b.cr.data() + wb.pos, static_cast<size_t>(length))) return true;
    }
  }
  return false;
}

Result<std::vector<int>> InvertedIndex::CandidatesForA(const CancelToken& ctx, int aIdx) {
  return CandidatesForA(ctx, aIdx, WindowCandidates, Stats);
}

Result<std::vector<int>> InvertedIndex::CandidatesForA(const CancelToken& ctx, int aIdx,
                                                       std::vector<int>& windowCands,
                                                       InvertedIndexStats& stats) const {
  if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
  windowCands.clear();
  const IndexedParaPtr a = ParaA(aIdx);
  if (!a) return std::vector<int>{};
  const std::vector<IndexedParaPtr>& paras = sideB->paras;
  const size_t need = paras.size();
  std::vector<char> found(need, 0);
  size_t nFound = 0;

  // Main pass: a shared N-rune window is strong evidence on its own. The A
  // windows of h start at i and each posting knows where they start in its
  // paragraph, so no window list is searched.
  for (size_t i = 0; i < a->wins.size() && nFound < need; ++i) {
    const uint64_t h = a->wins[i].h;
    if (i > 0 && h == a->wins[i - 1].h) continue;
    if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
    size_t iEnd = i + 1;
    while (iEnd < a->wins.size() && a->wins[iEnd].h == h) ++iEnd;
    const std::span<const winPos> as(a->wins.data() + i, iEnd - i);
    for (const posting& p : MainPostings(h)) {
      if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
      const size_t pos = static_cast<size_t>(p.at);
      if (found[pos]) continue;
      const indexedPara& b = *paras[pos];
      size_t bEnd = p.first;
      while (bEnd < b.wins.size() && b.wins[bEnd].h == h) ++bEnd;
      if (sameWindowText(as, std::span<const winPos>(b.wins.data() + p.first, bEnd - p.first), opts.WinLen, *a,
                         b)) {
        found[pos] = 1;
        ++nFound;
      }
    }
  }

  for (size_t i = 0; i < need; ++i) {
    if (found[i]) windowCands.push_back(paras[i]->idx);
  }
  std::sort(windowCands.begin(), windowCands.end());

  // Gram pass: rare 4-rune grams of paragraphs of comparable length.
  std::unordered_map<std::string_view, bool> coverageOfText;
  for (uint64_t h : queryKeys(a->grams)) {
    if (nFound >= need) break;
    if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
    for (const posting& p : GramPostings(h)) {
      if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
      const size_t pos = static_cast<size_t>(p.at);
      if (found[pos]) continue;
      const indexedPara& b = *paras[pos];
      if (a->clen <= 0 || b.clen <= 0) continue;
      const double ratio = static_cast<double>(a->clen) / static_cast<double>(b.clen);
      if (ratio < opts.MinRatio || ratio > opts.MaxRatio) continue;
      if (!verifyWindow(h, a->grams, opts.GramLen, *a, b)) continue;
      found[pos] = 1;
      ++nFound;
      // The coverage follows from the two texts: B's recurring paragraphs ask
      // it once.
      if (a->clen >= 50 && b.clen >= 50 && !a->isTbl && !b.isTbl) {
        auto [known, fresh] = coverageOfText.try_emplace(b.clean, false);
        if (fresh) known->second = coveragePass(opts, *a, b);
        if (known->second) ++stats.DepthCands;
      } else if (coveragePass(opts, *a, b)) {
        ++stats.DepthCands;
      }
    }
  }

  std::vector<int> out;
  out.reserve(nFound);
  for (size_t i = 0; i < need; ++i) {
    if (found[i]) out.push_back(paras[i]->idx);
  }
  std::sort(out.begin(), out.end());
  stats.Candidates += static_cast<int>(out.size());
  return out;
}

IndexOptions EffectiveIndexOptions(IndexOptions opts) {
  opts.WinLen = EffectiveMinOverlap(opts.MinOverlapRunes);
  opts.GramLen = kIndexGramLen;
  return opts;
}

Result<IndexedSidePtr> BuildIndexedSide(const CancelToken& ctx, std::span<const normalize::Paragraph> in,
                                        const IndexOptions& given, bool posted) {
  const IndexOptions opts = EffectiveIndexOptions(given);
  auto side = std::make_shared<IndexedSide>();
  // Each paragraph is indexed on its own, so the paragraphs spread over the
  // threads; the list is filled afterwards in input order.
  std::vector<std::shared_ptr<indexedPara>> built(in.size());
  ForEachRun(opts.Threads, in.size(), kBuildGrain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (ctx.stop_requested()) return;
      built[i] = buildIndexedPara(opts.MinOverlapRunes, opts.WinLen, in[i]);
    }
  });
  if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
  side->paras.reserve(in.size());
  side->byIdx.reserve(in.size());
  size_t bytes = sizeof(IndexedSide);
  std::vector<uint64_t> perPara;
  for (std::shared_ptr<indexedPara>& ip : built) {
    if (!ip) continue;
    bytes += sizeof(indexedPara) + ip->clean.capacity() + ip->cr.capacity() * sizeof(char32_t) +
             (ip->wins.capacity() + ip->grams.capacity()) * sizeof(winPos);
    appendDistinctHashes(ip->grams, perPara);
    side->byIdx[ip->idx] = static_cast<int>(side->paras.size());
    side->paras.push_back(std::move(ip));
  }
  std::vector<std::shared_ptr<indexedPara>>().swap(built);
  if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
  {
    std::unordered_map<std::string_view, int> first[2];  // by cell flag
    side->textClass.reserve(side->paras.size());
    for (size_t i = 0; i < side->paras.size(); ++i) {
      const indexedPara& p = *side->paras[i];
      side->textClass.push_back(first[p.isTbl ? 1 : 0].try_emplace(p.clean, static_cast<int>(i)).first->second);
    }
  }
  // Document frequency of each gram over this side's paragraphs; a pair's is
  // the sum of its two sides'.
  side->df.Build(std::move(perPara), opts.Threads);

  for (size_t at = 0; posted && at < side->paras.size(); ++at) {
    if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
    const indexedPara& ip = *side->paras[at];
    for (size_t i = 0; i < ip.wins.size(); ++i) {
      if (i > 0 && ip.wins[i].h == ip.wins[i - 1].h) continue;
      side->main.push_back({ip.wins[i].h, ip.idx, static_cast<int>(at), static_cast<uint32_t>(i)});
    }
  }
  // A paragraph posts each hash once and paragraph Indexes are distinct, so
  // the order is total and a sort on several threads gives the same list.
  SortOn(opts.Threads, side->main, byHashThenIdx);
  buildRanges(side->main, side->mainAt);
  // A map node holds its pair and the next pointer, and the bucket array one
  // pointer a bucket.
  side->Bytes = bytes + side->main.capacity() * sizeof(posting) + side->mainAt.Bytes() + side->df.Bytes() +
                side->byIdx.size() * 24 + side->byIdx.bucket_count() * sizeof(void*) +
                side->paras.capacity() * sizeof(IndexedParaPtr) + side->textClass.capacity() * sizeof(int);
  if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
  return IndexedSidePtr(std::move(side));
}

Result<std::unique_ptr<InvertedIndex>> BuildInvertedIndexContext(const CancelToken& ctx,
                                                                 std::span<const normalize::Paragraph> parasA,
                                                                 std::span<const normalize::Paragraph> parasB,
                                                                 IndexOptions opts) {
  const auto started = std::chrono::steady_clock::now();
  const uint64_t heapBefore = heapInUse();
  auto sideB = BuildIndexedSide(ctx, parasB, opts);
  if (!sideB) return Fail(sideB.error());
  auto sideA = BuildIndexedSide(ctx, parasA, opts, false);
  if (!sideA) return Fail(sideA.error());
  auto ix = BuildInvertedIndexContext(ctx, std::move(*sideA), std::move(*sideB), opts);
  if (!ix) return ix;
  // The sides were built for this pair alone: the build's figures take them in.
  InvertedIndexStats& s = (*ix)->Stats;
  s.BuildMS =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  const uint64_t heapAfter = heapInUse();
  s.PeakAllocMB = heapAfter > heapBefore ? static_cast<double>(heapAfter - heapBefore) / 1048576.0 : 0.0;
  return ix;
}

Result<std::unique_ptr<InvertedIndex>> BuildInvertedIndexContext(const CancelToken& ctx, IndexedSidePtr sideA,
                                                                 IndexedSidePtr sideB, IndexOptions opts) {
  const auto started = std::chrono::steady_clock::now();
  const uint64_t heapBefore = heapInUse();
  auto ix = std::make_unique<InvertedIndex>();
  opts = EffectiveIndexOptions(opts);
  ix->opts = opts;
  ix->sideA = std::move(sideA);
  ix->sideB = std::move(sideB);
  const std::vector<IndexedParaPtr>& parasB = ix->sideB->paras;
  ix->total = static_cast<int>(ix->sideA->paras.size() + parasB.size());
  ix->dfMax = intPart(static_cast<double>(ix->total) * opts.DFPercent / 100) + 1;

  std::vector<std::vector<uint64_t>> keysOf(parasB.size());
  ForEachRun(opts.Threads, parasB.size(), kBuildGrain, [&](size_t begin, size_t end) {
    for (size_t at = begin; at < end; ++at) {
      if (ctx.stop_requested()) return;
      keysOf[at] = ix->queryKeys(parasB[at]->grams);
    }
  });
  if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());
  // Each paragraph's postings are written where the ones before it end, the
  // paragraphs side by side: in turn, this was a good part of a pair's time
  // on one thread.
  int emptyB = 0;
  std::vector<size_t> startOf(parasB.size() + 1, 0);
  for (size_t at = 0; at < parasB.size(); ++at) {
    if (parasB[at]->wins.empty() && keysOf[at].empty()) ++emptyB;
    startOf[at + 1] = startOf[at] + keysOf[at].size();
  }
  ix->gram.resize(startOf.back());
  ForEachRun(opts.Threads, parasB.size(), kBuildGrain, [&](size_t begin, size_t end) {
    for (size_t at = begin; at < end; ++at) {
      posting* out = ix->gram.data() + startOf[at];
      const int idx = parasB[at]->idx;
      for (uint64_t h : keysOf[at]) *out++ = {h, idx, static_cast<int>(at)};
      std::vector<uint64_t>().swap(keysOf[at]);
    }
  });
  SortOn(opts.Threads, ix->gram, byHashThenIdx);
  if (auto st = CheckCancelled(ctx); !st) return Fail(st.error());

  InvertedIndexStats& s = ix->Stats;
  s.BuildMS =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  const uint64_t heapAfter = heapInUse();
  s.PeakAllocMB = heapAfter > heapBefore ? static_cast<double>(heapAfter - heapBefore) / 1048576.0 : 0.0;
  s.EmptyRate = parasB.empty() ? 0.0 : static_cast<double>(emptyB) / static_cast<double>(parasB.size());
  s.IndexedB = static_cast<int>(parasB.size());
  s.DFMax = ix->dfMax;
  s.Total = ix->total;
  return ix;
}

}  // namespace tendra::similarity
