#include "backend/domain/similarity/segment_pick.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_set>

#include "backend/base/utf8.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/evidence_tier.h"
#include "backend/domain/similarity/exact_runs.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/paragraph_score.h"
#include "backend/domain/similarity/repeated_pairs.h"
#include "backend/domain/similarity/table_cell.h"

namespace tendra::similarity {
namespace {

constexpr int kShortContainmentMaxRunes = 64;
constexpr double kShortContainmentShare = 0.8;
constexpr double kTableCellMinScore = 0.6;
constexpr double kCrossFormatExemptFactor = 0.85;
constexpr double kRankMiddleScore = 0.5;
// Matches of the pick order whose exact runs each thread finds ahead: enough
// that a stretch keeps the threads busy, few enough that little is found for
// nothing when the pick passes them over.
constexpr size_t kPickAheadPerThread = 32;

int Runes(std::string_view s) { return static_cast<int>(utf8::RuneCount(s)); }
int N8(int n) { return n < 1 ? kDefaultMinOverlapRunes : n; }

int TierRank(std::string_view tier) {
  if (tier == kTierRed) return 3;
  if (tier == kTierOrange) return 2;
  return 1;
}

const normalize::Paragraph* Find(const ParagraphLookup* l, int idx) {
  if (!l) return nullptr;
  auto it = l->find(idx);
  return it == l->end() ? nullptr : it->second;
}

using Occupancy = std::unordered_map<int, std::vector<std::pair<int, int>>>;

bool Overlaps(const Occupancy& occ, int idx, int s, int e) {
  auto it = occ.find(idx);
  if (it == occ.end()) return false;
  for (auto [os, oe] : it->second)
    if (s < oe && os < e) return true;
  return false;
}
bool HasOccupied(const Occupancy& occ, int idx) {
  auto it = occ.find(idx);
  return it != occ.end() && !it->second.empty();
}

TextPair TextsOf(const SegmentMatch& m) { return {m.TextA, m.TextB}; }

// What qualification reads of a match besides its texts.
struct QualifyKey {
  TextPair texts;
  double score = 0;
  int maxAnchor = 0;
  unsigned flags = 0;
  bool operator==(const QualifyKey&) const = default;
};
struct QualifyKeyHash {
  size_t operator()(const QualifyKey& k) const {
    size_t h = TextPairHash()(k.texts);
    for (size_t v : {std::hash<double>()(k.score), static_cast<size_t>(k.maxAnchor), static_cast<size_t>(k.flags)}) {
      h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
  }
};

// The state of one pick: the decisions of both phases share it.
struct Picker {
  bool cross;
  bool pdfA;
  bool pdfB;
  const ParagraphLookup* la;
  const ParagraphLookup* lb;
  int minOverlap;
  bool exactRuns;
  std::vector<SegmentMatch> picked;
  std::unordered_set<SegPairKey, SegPairHash> used;
  std::unordered_map<int, double> bestA, bestB;
  Occupancy occA, occB;
  CleanTextCache cache;
  // The intervals of each text pair met so far: a boilerplate pair recurs as
  // many matches, and its exact runs (the costly part) follow from its texts.
  std::unordered_map<TextPair, std::vector<OccupyInterval>, TextPairHash> intervals;

  const std::vector<OccupyInterval>& IntervalsOf(const SegmentMatch& m) {
    auto [it, fresh] = intervals.try_emplace(TextsOf(m));
    if (fresh) it->second = occupyIntervalsForMatch(m.TextA, m.TextB, exactRuns);
    return it->second;
  }

  bool CleanEqual(const SegmentMatch& m) {
    const std::string ca = cleanPlainCached(m.TextA, &cache);
    return ca == cleanPlainCached(m.TextB, &cache);
  }
  double Best(const std::unordered_map<int, double>& best, int idx) const {
    auto it = best.find(idx);
    return it == best.end() ? 0.0 : it->second;
  }
  // The tests below read the texts (cleaned and compared, the costly part) and
  // a few fields of the match: their answers are kept by the text pair and
  // those fields, so the recurrences of one pair ask each test once.
  std::unordered_map<TextPair, bool, TextPairHash> shortContainment;
  std::unordered_map<QualifyKey, bool, QualifyKeyHash> qualified;

  bool ShortContainment(const SegmentMatch& m) {
    auto [it, fresh] = shortContainment.try_emplace(TextsOf(m), false);
    if (fresh) it->second = isShortContainmentPair(m.TextA, m.TextB);
    return it->second;
  }
  bool Qualifies(const SegmentMatch& m) {
    if (m.TextA.empty() || m.TextB.empty()) return true;
    QualifyKey key{TextsOf(m), m.Score, m.AnchorEvidence ? m.AnchorEvidence->MaxAnchor : -1, 0};
    for (bool flag : {m.IsHeadingMatch, m.WinnowScore > 0, m.IsTableRowMatch, m.IsDualEvidence,
                      exactlyOneTableCell(la, lb, m), bothTableCellMatch(la, lb, m)}) {
      key.flags = key.flags << 1 | (flag ? 1u : 0u);
    }
    auto [it, fresh] = qualified.try_emplace(key, false);
    if (fresh) it->second = qualifyPickedMatch(minOverlap, la, lb, m);
    return it->second;
  }
  void Pick(const SegmentMatch& m) {
    picked.push_back(m);
    used.insert({m.SegAIndex, m.SegBIndex});
    double& a = bestA[m.SegAIndex];
    a = std::max(a, m.Score);
    double& b = bestB[m.SegBIndex];
    b = std::max(b, m.Score);
  }
  void OccupyA(int idx, const std::vector<OccupyInterval>& iv) {
    for (const OccupyInterval& q : iv) occA[idx].emplace_back(q.startA, q.endA);
  }
  void OccupyB(int idx, const std::vector<OccupyInterval>& iv) {
    for (const OccupyInterval& q : iv) occB[idx].emplace_back(q.startB, q.endB);
  }
  // Near-exact and clean-equal with a PDF side, or not a table-cell pair.
  bool CleanExempt(const SegmentMatch& m, bool cleanEqual) const {
    return m.Score >= kNearExactScore && cleanEqual && ((cross && (pdfA || pdfB)) || !bothTableCellMatch(la, lb, m));
  }
};

}  // namespace

std::string shortExactTierOf(int minN, const SegmentMatch& m) {
  if (m.AnchorEvidence && !m.AnchorEvidence->Tier.empty()) return m.AnchorEvidence->Tier;
  if (Runes(cleanPlainCached(m.TextA, nullptr)) >= N8(minN)) return kTierRed;
  return {};
}

std::string tableCellTierOfMatch(int minN, const SegmentMatch& m) {
  if (m.AnchorEvidence && !m.AnchorEvidence->Tier.empty()) return m.AnchorEvidence->Tier;
  const std::string ca = cleanPlainCached(m.TextA, nullptr);
  if (ca == cleanPlainCached(m.TextB, nullptr)) {
    if (Runes(ca) >= N8(minN)) return kTierRed;
    return {};
  }
  return m.Score >= kNearExactScore ? kTierRed : kTierBlue;
}

int pickEvidenceRank(int minN, const SegmentMatch& m) {
  if (m.IsDualEvidence && m.AnchorEvidence && !m.AnchorEvidence->Tier.empty()) return TierRank(m.AnchorEvidence->Tier);
  if (m.IsShortExact) return TierRank(shortExactTierOf(minN, m));
  if (m.IsTableCellMatch) return TierRank(tableCellTierOfMatch(minN, m));
  if (m.IsHeadingMatch) return 1;
  if (m.Score >= kNearExactScore) return 3;
  if (m.Score >= kRankMiddleScore) return 2;
  return 1;
}

int pickMaxAnchor(const SegmentMatch& m) {
  return m.AnchorEvidence && m.AnchorEvidence->MaxAnchor > 0 ? m.AnchorEvidence->MaxAnchor : 0;
}

int pickLenDiff(const SegmentMatch& m) { return std::abs(Runes(m.TextA) - Runes(m.TextB)); }

void sortPickOrder(int minN, std::vector<SegmentMatch>& matches) {
  struct Key {
    int rank, maxAnchor, lenDiff;
  };
  std::vector<std::pair<Key, size_t>> keys;
  keys.reserve(matches.size());
  for (size_t i = 0; i < matches.size(); ++i) {
    const SegmentMatch& m = matches[i];
    keys.push_back({{pickEvidenceRank(minN, m), pickMaxAnchor(m), pickLenDiff(m)}, i});
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
    if (x.first.rank != y.first.rank) return x.first.rank > y.first.rank;
    if (x.first.maxAnchor != y.first.maxAnchor) return x.first.maxAnchor > y.first.maxAnchor;
    if (x.first.lenDiff != y.first.lenDiff) return x.first.lenDiff < y.first.lenDiff;
    const SegmentMatch& a = matches[x.second];
    const SegmentMatch& b = matches[y.second];
    if (a.SegAIndex != b.SegAIndex) return a.SegAIndex < b.SegAIndex;
    return a.SegBIndex < b.SegBIndex;
  });
  std::vector<SegmentMatch> out;
  out.reserve(matches.size());
  for (auto& k : keys) out.push_back(std::move(matches[k.second]));
  matches = std::move(out);
}

ParagraphLookup LookupByIndex(const normalize::NormalizedDocument* doc) {
  ParagraphLookup l;
  if (!doc) return l;
  for (const normalize::Paragraph& p : doc->Paragraphs) l[p.Index] = &p;
  return l;
}

bool bothTableCellMatch(const ParagraphLookup* a, const ParagraphLookup* b, const SegmentMatch& m) {
  const normalize::Paragraph* pa = Find(a, m.SegAIndex);
  const normalize::Paragraph* pb = Find(b, m.SegBIndex);
  return pa && pb && isTableCellPara(*pa) && isTableCellPara(*pb);
}

bool exactlyOneTableCell(const ParagraphLookup* a, const ParagraphLookup* b, const SegmentMatch& m) {
  if (!a || !b) return false;
  const normalize::Paragraph* pa = Find(a, m.SegAIndex);
  const normalize::Paragraph* pb = Find(b, m.SegBIndex);
  const bool ca = pa && isTableCellPara(*pa);
  const bool cb = pb && isTableCellPara(*pb);
  return ca != cb;
}

bool qualifyPickedMatch(int minOverlap, const ParagraphLookup* a, const ParagraphLookup* b, const SegmentMatch& m) {
  if (m.IsHeadingMatch) return QualifyHeadingPair(m.TextA, m.TextB, m.Score);
  if (evidenceBelowMinGate(minOverlap, m)) return false;
  if (exactlyOneTableCell(a, b, m)) return false;
  if (bothTableCellMatch(a, b, m)) return m.IsTableRowMatch;
  if (m.IsDualEvidence) return true;
  return QualifySegmentMatchWithFloor(m.TextA, m.TextB, minOverlap, m.Score);
}

bool isShortContainmentPair(std::string_view textA, std::string_view textB) {
  const std::string ca = cleanPlainCached(textA, nullptr);
  const std::string cb = cleanPlainCached(textB, nullptr);
  if (ca.empty() || cb.empty() || ca == cb) return false;
  const int na = Runes(ca);
  const int nb = Runes(cb);
  if (std::min(na, nb) > kShortContainmentMaxRunes) return false;
  if (ca.find(cb) == std::string::npos && cb.find(ca) == std::string::npos) return false;
  const int overlap = ExtractMatchOverlap(textA, textB).Runes;
  return static_cast<double>(overlap) / static_cast<double>(std::max(na, nb)) < kShortContainmentShare;
}

bool pickLenRatioOK(std::string_view textA, std::string_view textB) {
  const int a = Runes(cleanPlainCached(textA, nullptr));
  const int b = Runes(cleanPlainCached(textB, nullptr));
  if (a == 0 || b == 0) return false;
  const double r = static_cast<double>(a) / static_cast<double>(b);
  return r >= 0.6 && r <= 1.4;
}

std::vector<OccupyInterval> occupyIntervalsForMatch(std::string_view textA, std::string_view textB, bool exactRuns) {
  if (exactRuns) {
    const std::vector<ExactRun> runs = FindExactRuns(textA, textB, kExactRunMinRunes);
    if (!runs.empty()) {
      std::vector<OccupyInterval> out;
      for (const ExactRun& r : runs) out.push_back({r.StartA, r.EndA, r.StartB, r.EndB});
      return out;
    }
  }
  return {{0, std::max(1, Runes(textA)), 0, std::max(1, Runes(textB))}};
}

std::vector<SegmentMatch> pickSegmentMatches(std::vector<SegmentMatch> matches, bool crossFormat,
                                             const normalize::NormalizedDocument* docA,
                                             const normalize::NormalizedDocument* docB, int minOverlap,
                                             bool exactRunPass, double segmentThreshold, int threads) {
  if (matches.empty()) return {};
  const double S = segmentThreshold > 0 ? segmentThreshold : kDefaultSegmentMatchThreshold;
  const int N = N8(minOverlap);
  const ParagraphLookup la = LookupByIndex(docA);
  const ParagraphLookup lb = LookupByIndex(docB);
  Picker p{.cross = crossFormat,
           .pdfA = crossFormat && docA && docA->SourceFormat == "pdf",
           .pdfB = crossFormat && docB && docB->SourceFormat == "pdf",
           .la = docA ? &la : nullptr,
           .lb = docB ? &lb : nullptr,
           .minOverlap = minOverlap,
           .exactRuns = exactRunPass};

  std::vector<SegmentMatch> repeated = pickRepeatedPairMatches(matches, S);
  sortPickOrder(N, repeated);
  const std::unordered_set<std::string> repeatedKeys = repeatedPairTextKeys(repeated);
  std::vector<SegmentMatch> all = std::move(matches);
  sortPickOrder(N, all);

  for (const SegmentMatch& r : repeated) {
    if (!p.Qualifies(r)) continue;
    if (p.used.contains({r.SegAIndex, r.SegBIndex})) continue;
    const bool cleanEqual = p.CleanEqual(r);
    if (!r.IsDualEvidence && !r.IsShortExact && !cleanEqual) {
      if (p.Best(p.bestA, r.SegAIndex) >= kNearExactScore && r.Score < kNearExactScore) continue;
      if (p.Best(p.bestB, r.SegBIndex) >= kNearExactScore && r.Score < kNearExactScore) continue;
    }
    p.Pick(r);
    if (!p.CleanExempt(r, cleanEqual)) {
      const std::vector<OccupyInterval>& iv = p.IntervalsOf(r);
      p.OccupyA(r.SegAIndex, iv);
      p.OccupyB(r.SegBIndex, iv);
    }
  }

  // The tests a match must pass before its intervals are needed.
  auto admits = [&](const SegmentMatch& m, bool& cleanEqual) {
    if (p.used.contains({m.SegAIndex, m.SegBIndex})) return false;
    const bool strong = m.IsDualEvidence || m.IsShortExact;
    if (!crossFormat && !strong && p.ShortContainment(m)) return false;
    if (const std::string sig =
            signatureOfCleanTexts(cleanPlainCached(m.TextA, &p.cache), cleanPlainCached(m.TextB, &p.cache));
        !sig.empty() && repeatedKeys.contains(sig)) {
      return false;
    }
    cleanEqual = p.CleanEqual(m);
    if (!strong && !cleanEqual) {
      const bool eA = p.pdfA && HasOccupied(p.occA, m.SegAIndex);
      const bool eB = p.pdfB && HasOccupied(p.occB, m.SegBIndex);
      if (!eA && p.Best(p.bestA, m.SegAIndex) >= kNearExactScore && m.Score < kNearExactScore) return false;
      if (!eB && p.Best(p.bestB, m.SegBIndex) >= kNearExactScore && m.Score < kNearExactScore) return false;
    }
    if (bothTableCellMatch(p.la, p.lb, m) && m.Score < kTableCellMinScore && !cleanEqual) return false;
    // Whether the match qualifies depends on it alone: asked before its
    // intervals, whose difference is the costly step, it spares that step for
    // every match that would be passed over anyway.
    return p.Qualifies(m);
  };

  // Intervals of the text pairs next in pick order that the tests admitted
  // when their stretch began, found ahead at once. A match passed over then is
  // nearly always passed over later too (what is picked only grows); one that
  // is not has its intervals found when it comes.
  const size_t stretch = threads > 1 && exactRunPass ? kPickAheadPerThread * static_cast<size_t>(threads) : 0;
  size_t stretchEnd = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (stretch > 0 && i == stretchEnd) {
      stretchEnd = std::min(all.size(), i + stretch);
      std::vector<size_t> todo;
      std::unordered_set<TextPair, TextPairHash> seen;
      for (size_t k = i; k < stretchEnd; ++k) {
        bool ignored = false;
        if (!admits(all[k], ignored)) continue;
        if (!p.intervals.contains(TextsOf(all[k])) && seen.insert(TextsOf(all[k])).second) todo.push_back(k);
      }
      std::vector<std::vector<OccupyInterval>> found(todo.size());
      ForEachBlock(threads, todo.size(), [&](size_t t) {
        const SegmentMatch& m = all[todo[t]];
        found[t] = occupyIntervalsForMatch(m.TextA, m.TextB, exactRunPass);
      });
      for (size_t t = 0; t < todo.size(); ++t) p.intervals.emplace(TextsOf(all[todo[t]]), std::move(found[t]));
    }
    const SegmentMatch& m = all[i];
    bool cleanEqual = false;
    if (!admits(m, cleanEqual)) continue;
    const std::vector<OccupyInterval>& iv = p.IntervalsOf(m);
    bool overlapA = false;
    bool overlapB = false;
    for (const OccupyInterval& q : iv) {
      overlapA = overlapA || Overlaps(p.occA, m.SegAIndex, q.startA, q.endA);
      overlapB = overlapB || Overlaps(p.occB, m.SegBIndex, q.startB, q.endB);
    }
    bool exempt = p.CleanExempt(m, cleanEqual);
    if (!exempt && crossFormat && m.Score >= kCrossFormatExemptFactor * S) {
      exempt = (p.pdfA && HasOccupied(p.occA, m.SegAIndex)) || (p.pdfB && HasOccupied(p.occB, m.SegBIndex));
    }
    if (!exempt && (overlapA || overlapB)) continue;
    p.Pick(m);
    if (!exempt) {
      p.OccupyA(m.SegAIndex, iv);
      p.OccupyB(m.SegBIndex, iv);
    } else if (crossFormat) {
      if (p.pdfA) p.OccupyB(m.SegBIndex, iv);
      if (p.pdfB) p.OccupyA(m.SegAIndex, iv);
    }
  }
  sortBySegIndex(p.picked);
  return std::move(p.picked);
}

std::vector<SegmentMatch> applyGlobalMainPairPriority(std::span<const SegmentMatch> matches, bool crossFormat,
                                                      bool pdfA, bool pdfB) {
  std::unordered_map<int, double> bestA, bestB;
  for (const SegmentMatch& m : matches) {
    double& a = bestA[m.SegAIndex];
    a = std::max(a, m.Score);
    double& b = bestB[m.SegBIndex];
    b = std::max(b, m.Score);
  }
  const bool exemptA = crossFormat && pdfA;
  const bool exemptB = crossFormat && pdfB;
  std::vector<SegmentMatch> out;
  for (const SegmentMatch& m : matches) {
    const bool weak = m.Score < kNearExactScore;
    const bool dropA = !exemptA && weak && bestA[m.SegAIndex] >= kNearExactScore;
    const bool dropB = !exemptB && weak && bestB[m.SegBIndex] >= kNearExactScore;
    if (!dropA && !dropB) out.push_back(m);
  }
  return out;
}

std::vector<SegmentMatch> enforceStrictSegmentOneToOne(int minN, std::span<const SegmentMatch> matches,
                                                       bool crossFormat, bool pdfA, bool pdfB) {
  std::vector<SegmentMatch> sorted(matches.begin(), matches.end());
  if (sorted.empty()) return sorted;
  sortPickOrder(minN, sorted);
  const bool exemptA = crossFormat && pdfA;
  const bool exemptB = crossFormat && pdfB;
  std::unordered_set<int> usedA, usedB;
  auto members = [](const SegmentMatch& m, bool sideA) {
    const std::vector<int>& rows = sideA ? m.TableRowMembersA : m.TableRowMembersB;
    if (m.IsTableRowMatch && !rows.empty()) return rows;
    return std::vector<int>{sideA ? m.SegAIndex : m.SegBIndex};
  };
  auto anyUsed = [](const std::vector<int>& ms, const std::unordered_set<int>& used) {
    return std::any_of(ms.begin(), ms.end(), [&](int i) { return used.contains(i); });
  };
  std::vector<SegmentMatch> out;
  for (SegmentMatch& m : sorted) {
    const std::vector<int> ma = members(m, true);
    const std::vector<int> mb = members(m, false);
    if (!exemptA && anyUsed(ma, usedA)) continue;
    if (!exemptB && anyUsed(mb, usedB)) continue;
    if (!exemptA) usedA.insert(ma.begin(), ma.end());
    if (!exemptB) usedB.insert(mb.begin(), mb.end());
    out.push_back(std::move(m));
  }
  sortBySegIndex(out);
  return out;
}

}  // namespace tendra::similarity
