/*
 * Picks a capped list of weaker matches that confirmed ones do not already occupy, and groups such
 * hints by their cleaned text. Picking runs in stages: filter the candidates, take out repeated
 * pairs, drop ordinary pairs with the same text signature, then choose greedily from the best
 * score down, using a segment at most once per side. The ledger counts what happens to candidates
 * along the way. Merging applies the occupied test again with the confirmed matches it is given,
 * and its caches live for one call.
 */
#include "backend/domain/similarity/fingerprint_hints.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/paragraph_score.h"
#include "backend/domain/similarity/repeated_pairs.h"

namespace tendra::similarity {
namespace {

constexpr const char* kHintLabel = "段落指纹相近，尚未形成内容雷同证据";

// Segment indexes taken by confirmed matches. The sides are separate because index 5 on A and
// index 5 on B are different segments.
struct Occupied {
  std::unordered_set<int> a;
  std::unordered_set<int> b;
};

Occupied OccupiedOf(std::span<const SegmentMatch> confirmed) {
  Occupied o;
  for (const SegmentMatch& m : confirmed) {
    o.a.insert(m.SegAIndex);
    // A confirmed table row also occupies its member segments, so a hint on one of them is blocked
    // too.
    o.a.insert(m.TableRowMembersA.begin(), m.TableRowMembersA.end());
    o.b.insert(m.SegBIndex);
    o.b.insert(m.TableRowMembersB.begin(), m.TableRowMembersB.end());
  }
  return o;
}

void SortByWinnow(std::vector<SegmentMatch>& v) {
  std::stable_sort(v.begin(), v.end(), [](const SegmentMatch& x, const SegmentMatch& y) {
    // Best score first; the indexes settle ties, so equal scores still come out in a defined
    // order.
    if (x.WinnowScore != y.WinnowScore) return x.WinnowScore > y.WinnowScore;
    if (x.SegAIndex != y.SegAIndex) return x.SegAIndex < y.SegAIndex;
    return x.SegBIndex < y.SegBIndex;
  });
}

struct PoolItem {
  SegmentMatch m;
  // Plays no part in the ranking; it decides which Selected counter goes up.
  bool repeated = false;
};

}  // namespace

bool fingerprintHintMeetsMinRunes(std::string_view textA, std::string_view textB) {
  return utf8::RuneCountUpTo(textA, kFingerprintMinRunes) >= static_cast<size_t>(kFingerprintMinRunes) &&
         utf8::RuneCountUpTo(textB, kFingerprintMinRunes) >= static_cast<size_t>(kFingerprintMinRunes);
}

FingerprintPick PickFingerprintHintsWithLedger(std::span<const SegmentMatch> candidates,
                                               std::span<const SegmentMatch> confirmed, int cap) {
  FingerprintPick out;
  FingerprintPickLedger& L = out.Ledger;
  if (cap < 1) cap = kFingerprintHintCap;
  L.InputCandidates = static_cast<int>(candidates.size());
  if (candidates.empty()) return out;
  const Occupied occ = OccupiedOf(confirmed);
  std::vector<SegmentMatch> survivors;
  // The tests form one chain, so a candidate is counted under the first reason that applies. The
  // four counters and the number of survivors add up to InputCandidates, and reordering the tests
  // would shift the counts.
  for (const SegmentMatch& c : candidates) {
    if (c.WinnowScore < kFingerprintMinWinnow) {
      ++L.FilteredLowWinnow;
    } else if (!fingerprintHintMeetsMinRunes(c.TextA, c.TextB)) {
      ++L.FilteredShortText;
    } else if (c.NgramScore > 0 && c.NgramScore >= kFingerprintStrongNgram) {
      ++L.FilteredStrongNgram;
    } else if (occ.a.contains(c.SegAIndex) || occ.b.contains(c.SegBIndex)) {
      ++L.OccupiedConfirmed;
    } else {
      SegmentMatch s = c;
      // Works on a copy, as candidates are read-only. pickRepeatedPairMatches gets this raised
      // score; afterwards repeated and ordinary entries both have Score set to WinnowScore.
      if (s.Score < s.WinnowScore) s.Score = s.WinnowScore;
      survivors.push_back(std::move(s));
    }
  }
  if (survivors.empty()) return out;
  SortByWinnow(survivors);

  std::vector<SegmentMatch> zipped = pickRepeatedPairMatches(survivors, kFingerprintMinWinnow);
  std::vector<PoolItem> pool;
  std::unordered_set<SegPairKey, SegPairHash> zippedPairs;
  for (SegmentMatch& z : zipped) {
    z.Score = z.WinnowScore;
    zippedPairs.insert({z.SegAIndex, z.SegBIndex});
  }
  // Has to read the texts before the next loop moves the matches out of zipped.
  const std::unordered_set<std::string> repeatedSigs = repeatedPairTextKeys(zipped);
  for (SegmentMatch& z : zipped) pool.push_back({std::move(z), true});
  CleanTextCache cache;
  for (SegmentMatch& s : survivors) {
    // The repeated pairs were picked from these same survivors and are already in the pool, so
    // they must not enter it a second time.
    if (zippedPairs.contains({s.SegAIndex, s.SegBIndex})) {
      ++L.AbsorbedRepeatedCompress;
      continue;
    }
    const std::string ca = cleanPlainCached(s.TextA, &cache);
    const std::string cb = cleanPlainCached(s.TextB, &cache);
    // Another pair with the texts of a repeated pair would only show the same thing again. An
    // empty signature says nothing about the texts and is never treated as a duplicate.
    if (const std::string sig = signatureOfCleanTexts(ca, cb); !sig.empty() && repeatedSigs.contains(sig)) {
      ++L.DedupRepeatedSig;
      continue;
    }
    s.Score = s.WinnowScore;
    pool.push_back({std::move(s), false});
    ++L.AbsorbedOrdinaryPool;
  }
  L.PoolAfterFilter = static_cast<int>(pool.size());
  // Repeated and ordinary entries compete on score alone. The order matters because the loop below
  // lets an earlier entry block later ones.
  std::stable_sort(pool.begin(), pool.end(), [](const PoolItem& x, const PoolItem& y) {
    if (x.m.WinnowScore != y.m.WinnowScore) return x.m.WinnowScore > y.m.WinnowScore;
    if (x.m.SegAIndex != y.m.SegAIndex) return x.m.SegAIndex < y.m.SegAIndex;
    return x.m.SegBIndex < y.m.SegBIndex;
  });
  std::unordered_set<SegPairKey, SegPairHash> selPairs;
  std::unordered_set<int> selA;
  std::unordered_set<int> selB;
  // For pairs (1,1), (1,2), (2,2) in falling score, the first is taken, the second fails because
  // segment 1 on A is used, and the third is taken. The loop goes on after the cap is reached so
  // that the remaining entries are counted as well.
  for (PoolItem& item : pool) {
    const SegPairKey key{item.m.SegAIndex, item.m.SegBIndex};
    // A repeated key would fail the segment test too; asking for the pair first only decides which
    // counter it goes to.
    if (selPairs.contains(key)) {
      ++L.DedupPairKey;
    } else if (selA.contains(key.first) || selB.contains(key.second)) {
      ++L.DedupSegOccupy;
    } else if (static_cast<int>(out.Hints.size()) < cap) {
      ++(item.repeated ? L.SelectedRepeated : L.SelectedOrdinary);
      selPairs.insert(key);
      selA.insert(key.first);
      selB.insert(key.second);
      out.Hints.push_back(std::move(item.m));
    } else {
      ++L.CapTruncated;
    }
  }
  L.Output = static_cast<int>(out.Hints.size());
  return out;
}

// One code with the "fingerprint:" prefix is enough to replace the whole list by the fixed label.
// Otherwise the codes are joined as they stand: "x", "y" gives "x；y".
std::string FingerprintHintReasonLabel(const std::vector<std::string>& codes) {
  if (codes.empty()) return kHintLabel;
  for (const std::string& c : codes)
    if (std::string_view(c).starts_with("fingerprint:")) return kHintLabel;
  std::string out;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (i) out += "；";
    out += codes[i];
  }
  return out;
}

// Groups keep the order in which their first hint appears, and that hint supplies the group's
// texts and segment indexes.
std::vector<MergedFingerprintHint> MergeFingerprintHints(std::span<const SegmentMatch> hints,
                                                         std::span<const SegmentMatch> confirmed) {
  std::vector<MergedFingerprintHint> out;
  if (hints.empty()) return out;
  CleanTextCache cache;
  std::unordered_set<std::string> keys;
  for (const SegmentMatch& m : confirmed) {
    // Both sides go into one set, so a text confirmed on A can also cover a hint's text on B.
    for (const std::string* t : {&m.TextA, &m.TextB}) {
      std::string c = cleanPlainCached(*t, &cache);
      if (!c.empty()) keys.insert(std::move(c));
    }
  }
  const Occupied occ = OccupiedOf(confirmed);
  struct Acc {
    std::set<int> seenA, seenB;
    std::set<SegPairKey> seenPairs;
  };
  std::unordered_map<std::string, size_t> groupOf;
  std::vector<Acc> accs;
  for (const SegmentMatch& h : hints) {
    if (occ.a.contains(h.SegAIndex) || occ.b.contains(h.SegBIndex)) continue;
    const std::string ca = cleanPlainCached(h.TextA, &cache);
    const std::string cb = cleanPlainCached(h.TextB, &cache);
    // A hint is covered when each side that still has text after cleaning is among the confirmed
    // texts. An empty side is ignored, and a hint with two empty sides is dropped.
    bool covered;
    if (ca.empty() && cb.empty()) covered = true;
    else if (ca.empty()) covered = keys.contains(cb);
    else if (cb.empty()) covered = keys.contains(ca);
    else covered = keys.contains(ca) && keys.contains(cb);
    if (covered) continue;
    // The smaller text goes first, so (x, y) and (y, x) fall into one group. The separator keeps
    // "ab" with "c" apart from "a" with "bc".
    std::string key;
    if (ca == cb) key = ca;
    else if (ca < cb) key = ca + '\x1e' + cb;
    else key = cb + '\x1e' + ca;
    // out and accs grow together, so one index serves both. The map stores indexes because
    // push_back may move the elements; the references below are taken after it for the same
    // reason.
    auto [it, fresh] = groupOf.try_emplace(std::move(key), out.size());
    if (fresh) {
      MergedFingerprintHint g;
      g.TextA = h.TextA;
      g.TextB = h.TextB;
      g.SegAIndex = h.SegAIndex;
      g.SegBIndex = h.SegBIndex;
      g.WinnowScore = 0;
      out.push_back(std::move(g));
      accs.emplace_back();
    }
    MergedFingerprintHint& g = out[it->second];
    Acc& acc = accs[it->second];
    g.WinnowScore = std::max({g.WinnowScore, h.WinnowScore, h.Score});
    // The sets let a value in once while the lists keep the result. Pairs (1,5) and (1,6) give
    // HitsA 1, HitsB 5 and 6, and both pairs in HitPairs.
    if (acc.seenA.insert(h.SegAIndex).second) g.HitsA.push_back(h.SegAIndex);
    if (acc.seenB.insert(h.SegBIndex).second) g.HitsB.push_back(h.SegBIndex);
    if (acc.seenPairs.insert({h.SegAIndex, h.SegBIndex}).second) g.HitPairs.emplace_back(h.SegAIndex, h.SegBIndex);
  }
  // Only the two index lists are sorted; HitPairs stays in the order of the hints.
  for (MergedFingerprintHint& g : out) {
    std::sort(g.HitsA.begin(), g.HitsA.end());
    std::sort(g.HitsB.begin(), g.HitsB.end());
  }
  return out;
}

}  // namespace tendra::similarity
