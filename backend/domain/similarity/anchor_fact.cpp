#include "backend/domain/similarity/anchor_fact.h"

#include <algorithm>
#include <array>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

// Per A window examined by the longest-block search, at most this many
// verified B matches are extended: it bounds the work on repetitive texts.
constexpr int kMaxBlockCandidates = 8;

bool isASCIILetter(char32_t r) { return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z'); }

std::u32string_view runesOf(const indexedPara& p) { return std::u32string_view(p.cr.data(), p.cr.size()); }

bool sameRunes(const indexedPara& a, int p, const indexedPara& b, int q, int len) {
  return runesOf(a).substr(static_cast<size_t>(p), static_cast<size_t>(len)) ==
         runesOf(b).substr(static_cast<size_t>(q), static_cast<size_t>(len));
}

std::shared_ptr<indexedPara> indexClean(std::string_view clean, bool tbl, int winLen, bool wantGrams) {
  auto p = std::make_shared<indexedPara>();
  p->idx = 0;
  // A compare-clean text holds no invalid UTF-8; should a caller pass some,
  // it is dropped as the cleaner drops it, so it can make no window.
  p->cr = utf8::ToRunesDropInvalid(clean);
  p->clean = utf8::Valid(clean) ? std::string(clean) : utf8::FromRunes(p->cr);
  p->clen = static_cast<int>(p->cr.size());
  p->isTbl = tbl;
  p->wins = makeWinPos(p->cr, winLen);
  sortWinPos(p->wins);
  if (wantGrams) {
    p->grams = makeWinPos(p->cr, kIndexGramLen);
    sortWinPos(p->grams);
  }
  return p;
}

bool validExtent(int s, int e, size_t n) { return s >= 0 && s < e && static_cast<size_t>(e) <= n; }

}  // namespace

IndexedCleanPair buildIndexedCleanPair(int minOverlap, std::string_view cleanA, std::string_view cleanB, bool tblA,
                                       bool tblB, bool wantGrams) {
  IndexedCleanPair out;
  IndexOptions& o = out.ix.opts;
  o.KBottom = 3;
  o.KPct = 5.0;
  o.DFPercent = 20.0;
  o.WinLen = EffectiveMinOverlap(minOverlap);
  o.GramLen = kIndexGramLen;
  o.MinRatio = 0.6;
  o.MaxRatio = 1.4;
  o.MinOverlapRunes = minOverlap;
  out.a = indexClean(cleanA, tblA, o.WinLen, wantGrams);
  out.b = indexClean(cleanB, tblB, o.WinLen, wantGrams);
  return out;
}

namespace {

// Walks a match forward to its first mismatch. Short walks compare runes;
// past kDirectSteps it gallops over prefix hashes instead, so that texts made
// of one long repetition do not cost a full walk per window. A hash can only
// make a walk too long (equal stretches always hash equal), which the caller
// detects by checking its final block.
class BlockExtender {
 public:
  BlockExtender(const indexedPara& a, const indexedPara& b, bool useHashes) : a_(a), b_(b), useHashes_(useHashes) {}

  // The end on A of the match whose first unchecked runes are at ea and eb.
  int Extend(int ea, int eb) {
    for (int step = 0; step < kDirectSteps; ++step) {
      if (ea >= a_.clen || eb >= b_.clen || a_.cr[static_cast<size_t>(ea)] != b_.cr[static_cast<size_t>(eb)]) {
        return ea;
      }
      ++ea;
      ++eb;
    }
    if (!useHashes_) {
      while (ea < a_.clen && eb < b_.clen && a_.cr[static_cast<size_t>(ea)] == b_.cr[static_cast<size_t>(eb)]) ++ea, ++eb;
      return ea;
    }
    Prepare();
    const int room = std::min(a_.clen - ea, b_.clen - eb);
    int lo = 0;  // a stretch of lo runes is equal
    int step = 1;
    while (lo + step <= room && Same(ea, eb, lo + step)) {
      lo += step;
      step *= 2;
    }
    int hi = std::min(room, lo + step);  // beyond hi nothing is equal, or hi = room
    if (hi > lo && Same(ea, eb, hi)) return ea + hi;
    while (hi - lo > 1) {  // Same(lo) holds, Same(hi) fails
      const int mid = lo + (hi - lo) / 2;
      (Same(ea, eb, mid) ? lo : hi) = mid;
    }
    return ea + lo;
  }

 private:
  static constexpr int kDirectSteps = 64;

  void Prepare() {
    if (!prefixA_.empty()) return;
    auto prefix = [](const indexedPara& t) {
      std::vector<uint64_t> h(t.cr.size() + 1, 0);
      for (size_t i = 0; i < t.cr.size(); ++i) h[i + 1] = h[i] * 131 + t.cr[i];
      return h;
    };
    prefixA_ = prefix(a_);
    prefixB_ = prefix(b_);
    pow_.assign(static_cast<size_t>(std::max(a_.clen, b_.clen)) + 1, 1);
    for (size_t i = 1; i < pow_.size(); ++i) pow_[i] = pow_[i - 1] * 131;
  }
  uint64_t Sub(const std::vector<uint64_t>& h, int i, int len) const {
    return h[static_cast<size_t>(i + len)] - h[static_cast<size_t>(i)] * pow_[static_cast<size_t>(len)];
  }
  bool Same(int ea, int eb, int len) const { return Sub(prefixA_, ea, len) == Sub(prefixB_, eb, len); }

  const indexedPara& a_;
  const indexedPara& b_;
  const bool useHashes_;
  std::vector<uint64_t> prefixA_, prefixB_, pow_;
};

SharedBlock longestSharedBlock(int w, const indexedPara& a, const indexedPara& b, bool useHashes,
                               const SharedWindows& shared) {
  SharedBlock best;
  int bestLen = 0;
  BlockExtender extender(a, b, useHashes);
  // Matches extended for the previous A window. A match (p, q) whose
  // predecessor (p-1, q-1) was extended ends where that one ended, one rune
  // shorter, so it cannot win and need not be walked again: this keeps two
  // long identical texts linear instead of quadratic.
  std::vector<int> prevExtended;
  std::vector<int> extended;
  int prevP = -2;
  for (size_t at = 0; at < shared.at.size(); ++at) {
    const int p = static_cast<int>(at);
    if (p + w > a.clen) continue;
    extended.clear();
    int verified = 0;
    const auto [lo, hi] = shared.at[at];
    for (uint32_t k = lo; k < hi; ++k) {
      const int q = b.wins[k].pos;
      if (q < 0 || q + w > b.clen || !sameRunes(a, p, b, q, w)) continue;
      if (++verified > kMaxBlockCandidates) break;
      extended.push_back(q);
      if (prevP == p - 1 && std::find(prevExtended.begin(), prevExtended.end(), q - 1) != prevExtended.end()) {
        continue;
      }
      // A block that cannot grow past the best one need not be walked.
      if (std::min(a.clen - p, b.clen - q) <= bestLen) continue;
      const int ea = extender.Extend(p + w, q + w);
      const int len = ea - p;
      if (len >= w && len > bestLen) {
        bestLen = len;
        best = {p, ea, q, q + len, true};
      }
    }
    prevExtended.swap(extended);
    prevP = p;
  }
  return best;
}

// Whether [startA, endA) and [startB, endB) are equal and maximal to the right.
bool exactBlock(const indexedPara& a, const indexedPara& b, const SharedBlock& s) {
  if (!sameRunes(a, s.startA, b, s.startB, s.endA - s.startA)) return false;
  return s.endA >= a.clen || s.endB >= b.clen || a.cr[static_cast<size_t>(s.endA)] != b.cr[static_cast<size_t>(s.endB)];
}

}  // namespace

SharedWindows mergeSharedWindows(const indexedPara& a, const indexedPara& b) {
  SharedWindows s;
  // Every start position 0 .. clen - w has exactly one window.
  s.at.assign(a.wins.size(), {0, 0});
  size_t j = 0;
  for (size_t i = 0; i < a.wins.size();) {
    const uint64_t h = a.wins[i].h;
    size_t iEnd = i + 1;
    while (iEnd < a.wins.size() && a.wins[iEnd].h == h) ++iEnd;
    while (j < b.wins.size() && b.wins[j].h < h) ++j;
    size_t jEnd = j;
    while (jEnd < b.wins.size() && b.wins[jEnd].h == h) ++jEnd;
    if (jEnd > j) {
      for (size_t k = i; k < iEnd; ++k) {
        const int p = a.wins[k].pos;
        if (p < 0 || static_cast<size_t>(p) >= s.at.size()) continue;
        s.at[static_cast<size_t>(p)] = {static_cast<uint32_t>(j), static_cast<uint32_t>(jEnd)};
        ++s.positions;
      }
    }
    i = iEnd;
  }
  return s;
}

SharedBlock findLongestSharedMainBlock(int w, const indexedPara& a, const indexedPara& b,
                                       const SharedWindows& shared) {
  if (w <= 0 || a.clen < w || b.clen < w || shared.positions == 0) return {};
  const SharedBlock fast = longestSharedBlock(w, a, b, true, shared);
  // Each walk is at least as long as the true one, so a best block whose text
  // checks out is the true best; only a hash collision sends us the slow way.
  if (!fast.found || exactBlock(a, b, fast)) return fast;
  return longestSharedBlock(w, a, b, false, shared);
}

SharedBlock findLongestSharedMainBlock(int w, const indexedPara& a, const indexedPara& b) {
  if (w <= 0 || a.clen < w || b.clen < w) return {};
  return findLongestSharedMainBlock(w, a, b, mergeSharedWindows(a, b));
}

std::vector<AnchorRun> mergeMainAnchors(const InvertedIndex& ix, const indexedPara& a, const indexedPara& b) {
  std::vector<AnchorRun> runs;
  if (a.wins.empty() || b.wins.empty()) return runs;
  // The windows were built with this same fallback length, so W always
  // matches them.
  const int w = EffectiveMinOverlap(ix.opts.WinLen);
  // One merge of the two hash-sorted window lists serves the longest-block
  // search and the walk below; without a shared hash there is no anchor.
  const SharedWindows shared = mergeSharedWindows(a, b);
  if (shared.positions == 0) return runs;
  std::vector<char> usedA(static_cast<size_t>(a.clen), 0);
  std::vector<char> usedB(static_cast<size_t>(b.clen), 0);
  std::vector<pairT> seeded;

  const SharedBlock seed = findLongestSharedMainBlock(w, a, b, shared);
  int seedB0 = -1;
  int seedB1 = -2;  // seeded B positions [seedB0, seedB1]
  if (seed.found) {
    for (int k = 0; seed.startA + k <= seed.endA - w && seed.startB + k <= seed.endB - w; ++k) {
      seeded.push_back({seed.startA + k, seed.startB + k});
      usedA[static_cast<size_t>(seed.startA + k)] = 1;
      usedB[static_cast<size_t>(seed.startB + k)] = 1;
      seedB0 = seed.startB;
      seedB1 = seed.startB + k;
    }
  }

  // Positions ascend here and in the seeded stretch, and no A position is in
  // both: one merge puts them in A order.
  std::vector<pairT> walked;
  int cursor = 0;
  for (size_t at = 0; at < shared.at.size(); ++at) {
    const int p = static_cast<int>(at);
    if (p + w > a.clen || usedA[at]) continue;
    const auto [lo, hi] = shared.at[at];
    const std::span<const winPos> cands(b.wins.data() + lo, hi - lo);
    auto it = std::lower_bound(cands.begin(), cands.end(), cursor,
                               [](const winPos& x, int v) { return x.pos < v; });
    while (it != cands.end()) {
      const int q = it->pos;
      if (q + w > b.clen) break;  // positions ascend: no later one fits either
      if (q >= seedB0 && q <= seedB1) {
        // Jump over the seeded stretch at once instead of one position at a time.
        it = std::lower_bound(it, cands.end(), seedB1 + 1, [](const winPos& x, int v) { return x.pos < v; });
        continue;
      }
      if (!usedB[static_cast<size_t>(q)] && sameRunes(a, p, b, q, w)) {
        walked.push_back({p, q});
        usedB[static_cast<size_t>(q)] = 1;
        cursor = q + 1;
        break;
      }
      ++it;
    }
  }

  std::vector<pairT> pairs(seeded.size() + walked.size());
  std::merge(seeded.begin(), seeded.end(), walked.begin(), walked.end(), pairs.begin(),
             [](const pairT& x, const pairT& y) { return x.pa != y.pa ? x.pa < y.pa : x.pb < y.pb; });
  bool haveEmitted = false;
  int lastEndA = 0;
  AnchorRun cur;
  auto emit = [&] {
    if (cur.startA < cur.endA) {
      runs.push_back(cur);
      haveEmitted = true;
      lastEndA = cur.endA;
    }
  };
  for (size_t i = 0; i < pairs.size(); ++i) {
    const pairT& pr = pairs[i];
    if (i == 0) {
      cur = {pr.pa, pr.pa + w, pr.pb, pr.pb + w};
    } else if (pr.pa == pairs[i - 1].pa + 1 && pr.pb == pairs[i - 1].pb + 1) {
      cur.endA = pr.pa + w;
      cur.endB = pr.pb + w;
    } else {
      emit();
      cur = {pr.pa, pr.pa + w, pr.pb, pr.pb + w};
      if (haveEmitted && cur.startA < lastEndA) cur.startA = lastEndA;
    }
  }
  if (!pairs.empty()) emit();
  return runs;
}

LatinStretch consumeASCIILetterRun(std::u32string_view runes, int i) {
  LatinStretch s;
  const int n = static_cast<int>(runes.size());
  int j = std::max(i, 0);
  while (j < n) {
    const char32_t r = runes[static_cast<size_t>(j)];
    if (unicode::IsHan(r) || unicode::IsDecimalDigit(r)) break;
    if (!isASCIILetter(r)) {
      ++j;
      continue;
    }
    int k = j;
    while (k < n && isASCIILetter(runes[static_cast<size_t>(k)])) ++k;
    if (k - j >= 2) {
      ++s.words;
      s.letters += k - j;
    }
    j = k;
  }
  s.end = j;
  return s;
}

DigitSegment consumeDigitSegment(std::u32string_view runes, int i) {
  DigitSegment d;
  const int n = static_cast<int>(runes.size());
  int j = std::max(i, 0);
  while (j < n && unicode::IsDecimalDigit(runes[static_cast<size_t>(j)])) ++j;
  d.digits = j - std::max(i, 0);
  d.end = j;
  return d;
}

int anchorEffectiveRunes(std::u32string_view runes) {
  int count = 0;
  const int n = static_cast<int>(runes.size());
  int i = 0;
  while (i < n) {
    const char32_t r = runes[static_cast<size_t>(i)];
    if (unicode::IsHan(r)) {
      ++count;
      ++i;
    } else if (isASCIILetter(r)) {
      const LatinStretch s = consumeASCIILetterRun(runes, i);
      if (s.words >= 6) count += s.letters;
      i = s.end;
    } else if (unicode::IsDecimalDigit(r)) {
      const DigitSegment d = consumeDigitSegment(runes, i);
      if (d.digits >= 6) count += d.digits;
      i = d.end;
    } else {
      ++i;
    }
  }
  return count;
}

EffectiveRuns filterAnchorRunsByEffective(std::span<const AnchorRun> runs, std::u32string_view runesA, int minN) {
  if (minN < 1) minN = 1;
  EffectiveRuns out;
  for (const AnchorRun& r : runs) {
    if (!validExtent(r.startA, r.endA, runesA.size())) continue;
    const int eff = anchorEffectiveRunes(
        runesA.substr(static_cast<size_t>(r.startA), static_cast<size_t>(r.endA - r.startA)));
    if (eff < minN) continue;
    out.kept.push_back(r);
    out.eff.push_back(eff);
    out.maxEff = std::max(out.maxEff, eff);
    out.sumEff += eff;
  }
  return out;
}

std::optional<pairMainAnchorFact> computePairMainAnchorFactFromParas(const InvertedIndex& ix, const IndexedParaPtr& a,
                                                                     const IndexedParaPtr& b) {
  if (!a || !b) return std::nullopt;
  std::vector<AnchorRun> runs = mergeMainAnchors(ix, *a, *b);
  if (runs.empty()) return std::nullopt;
  pairMainAnchorFact f;
  f.a = a;
  f.b = b;
  f.ix = ix.opts;
  f.runs = std::move(runs);
  f.minN = ix.opts.MinOverlapRunes < 1 ? kDefaultMinOverlapRunes : ix.opts.MinOverlapRunes;
  f.blueGate = f.minN;
  if (!a->clean.empty() && a->clean == b->clean) {
    const int nonSpace = static_cast<int>(std::count_if(a->cr.begin(), a->cr.end(), [](char32_t r) { return r != U' '; }));
    if (nonSpace >= f.minN) {
      f.exact = true;
      f.maxEff = f.sumEff = nonSpace;
      return f;
    }
  }
  EffectiveRuns e = filterAnchorRunsByEffective(f.runs, runesOf(*a), f.minN);
  f.kept = std::move(e.kept);
  f.keptEff = std::move(e.eff);
  f.maxEff = e.maxEff;
  f.sumEff = e.sumEff;
  return f;
}

std::optional<pairMainAnchorFact> computePairMainAnchorFact(int minOverlap, std::string_view cleanA,
                                                            std::string_view cleanB, bool tblA, bool tblB) {
  IndexedCleanPair pair = buildIndexedCleanPair(minOverlap, cleanA, cleanB, tblA, tblB, false);
  return computePairMainAnchorFactFromParas(pair.ix, pair.a, pair.b);
}

bool isAnchorBoundaryRune(char32_t r) {
  static constexpr std::array<char32_t, 22> kNamed{
      0x00B7, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x3001, 0x3002, 0x300A, 0x300B,
      0x300C, 0x300D, 0x3010, 0x3011, 0xFF01, 0xFF08, 0xFF09, 0xFF0C, 0xFF1A, 0xFF1B, 0xFF1F,
  };
  if (text::IsSpace(r) || unicode::IsPunct(r) || unicode::IsSymbol(r)) return true;
  return std::find(kNamed.begin(), kNamed.end(), r) != kNamed.end();
}

bool sideBoundaryOK(std::u32string_view runes, int s, int e) {
  const size_t n = runes.size();
  if (!validExtent(s, e, n)) return false;
  if (s == 0 || static_cast<size_t>(e) == n) return true;
  return isAnchorBoundaryRune(runes[static_cast<size_t>(s - 1)]) || isAnchorBoundaryRune(runes[static_cast<size_t>(e)]) ||
         isAnchorBoundaryRune(runes[static_cast<size_t>(s)]) || isAnchorBoundaryRune(runes[static_cast<size_t>(e - 1)]);
}

bool anchorBoundaryOK(std::u32string_view runesA, std::u32string_view runesB, const AnchorRun& run) {
  if (!validExtent(run.startA, run.endA, runesA.size()) || !validExtent(run.startB, run.endB, runesB.size())) {
    return false;
  }
  return sideBoundaryOK(runesA, run.startA, run.endA) || sideBoundaryOK(runesB, run.startB, run.endB);
}

bool blueWindowBoundaryOK(std::u32string_view runesA, std::u32string_view runesB, std::span<const AnchorRun> kept,
                          std::span<const int> keptEff) {
  if (kept.empty() || kept.size() != keptEff.size()) return false;
  return std::any_of(kept.begin(), kept.end(),
                     [&](const AnchorRun& r) { return anchorBoundaryOK(runesA, runesB, r); });
}

}  // namespace tendra::similarity
