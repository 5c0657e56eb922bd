/*
 * Reduces scored candidate matches between the paragraphs of two documents to a final list.
 * pickSegmentMatches first goes through the cells zipped from repeated text pairs, then through
 * the remaining cells in pick order. Both phases write to one Picker, so an earlier pick limits
 * what a later one may take, and the sorting must come before the loops. Two further filters work
 * on a plain list: one drops weak matches beside a near-exact one, the other lets a paragraph
 * belong to one match. In a cross-format comparison a PDF side is exempt from both filters.
 */
#include "backend/domain/similarity/segment_pick.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_map>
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
// A minimum below 1 counts as not set and becomes the default.
int N8(int n) { return n < 1 ? kDefaultMinOverlapRunes : n; }

// Anything but red and orange ranks 1, the empty tier included, so a match without a tier still
// gets a place in the order.
int TierRank(std::string_view tier) {
  if (tier == kTierRed) return 3;
  if (tier == kTierOrange) return 2;
  return 1;
}


using Occupancy = std::unordered_map<int, std::vector<std::pair<int, int>>>;

// Intervals are half-open: [0, 5) and [5, 9) only touch and do not overlap, while [0, 5) and [4,
// 6) do.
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

// Whether the paragraph of that Index is a table cell: a missing one (or no
// facts at all) is none.
bool IsCell(const TableCellFacts* f, int idx) { return f && f->Of(idx) == 1; }

bool BothCells(const TableCellFacts* a, const TableCellFacts* b, int idxA, int idxB) {
  return IsCell(a, idxA) && IsCell(b, idxB);
}

// Without facts for one of the sides the answer is no, so a missing document never disqualifies a
// match as cell against plain text.
bool OneCell(const TableCellFacts* a, const TableCellFacts* b, int idxA, int idxB) {
  if (!a || !b) return false;
  return IsCell(a, idxA) != IsCell(b, idxB);
}

// Qualification with the table-cell facts of the match's paragraphs given.
bool QualifyWith(int minOverlap, const SegmentMatch& m, bool oneCell, bool bothCells) {
  if (m.IsHeadingMatch) return QualifyHeadingPair(m.TextA, m.TextB, m.Score);
  if (evidenceBelowMinGate(minOverlap, m)) return false;
  if (oneCell) return false;
  if (bothCells) return m.IsTableRowMatch;
  if (m.IsDualEvidence) return true;
  return QualifySegmentMatchWithFloor(m.TextA, m.TextB, minOverlap, m.Score);
}

// Higher rank, longer anchor and smaller length difference go first. The key follows from the
// content alone, so cells sharing a content share one key.
struct PickKey {
  int rank = 0;
  int maxAnchor = 0;
  int lenDiff = 0;
};

PickKey PickKeyOf(int minN, const SegmentMatch& m) { return {pickEvidenceRank(minN, m), pickMaxAnchor(m), pickLenDiff(m)}; }

// Stable sort of items in pick order, each item's key and paragraph pair given.
template <class Item, class KeyOf, class PairOf>
void SortInPickOrder(std::vector<Item>& items, KeyOf keyOf, PairOf pairOf) {
  // A later field counts only when the earlier ones tie: rank 3 with a length difference of 10
  // still precedes rank 2 with a difference of 0. The paragraph pair comes last, so that equal
  // evidence does not leave the order to the input.
  std::stable_sort(items.begin(), items.end(), [&](const Item& x, const Item& y) {
    const PickKey& kx = keyOf(x);
    const PickKey& ky = keyOf(y);
    if (kx.rank != ky.rank) return kx.rank > ky.rank;
    if (kx.maxAnchor != ky.maxAnchor) return kx.maxAnchor > ky.maxAnchor;
    if (kx.lenDiff != ky.lenDiff) return kx.lenDiff < ky.lenDiff;
    return pairOf(x) < pairOf(y);
  });
}

// A fact of a content not yet asked for.
constexpr int8_t kUnasked = -1;

// The state of one pick: the decisions of both phases share it. What follows
// from a match's content alone is found once per content (a boilerplate pair
// recurs as many cells of one content); the rest per cell.
struct Picker {
  // Must stay the first member: the initialisers of the per-content vectors below read its size,
  // and members are initialised in order of declaration. It is a reference, so the cells and
  // contents have to outlive the Picker.
  const MatchCells& matches;
  bool cross;
  bool pdfA;
  bool pdfB;
  const TableCellFacts* la;  // null without a document
  const TableCellFacts* lb;
  int minOverlap;
  bool exactRuns;
  std::vector<SegmentMatch> picked;
  std::unordered_set<SegPairKey, SegPairHash> used;
  // Best score picked so far for a paragraph of each side. It only rises, and both phases compare
  // weak matches against it.
  std::unordered_map<int, double> bestA, bestB;
  Occupancy occA, occB;
  // Compare-clean forms by raw text (the contents' texts outlive the pick),
  // and each content's pair of them.
  std::unordered_map<std::string_view, std::string> cleanOfText;
  // These point at values inside cleanOfText. An unordered_map keeps its elements in place when it
  // rehashes, so the pointers hold as long as nothing is erased.
  std::vector<std::pair<const std::string*, const std::string*>> cleanOf =
      std::vector<std::pair<const std::string*, const std::string*>>(matches.contents.size(), {nullptr, nullptr});
  // The intervals of each text pair met so far (exact runs, the costly part,
  // follow from the texts), and each content's entry among them.
  std::unordered_map<TextPair, std::vector<OccupyInterval>, TextPairHash> intervals;
  std::vector<const std::vector<OccupyInterval>*> intervalsOf = std::vector<const std::vector<OccupyInterval>*>(
      matches.contents.size(), nullptr);
  std::vector<int8_t> queued = std::vector<int8_t>(matches.contents.size(), 0);  // found ahead
  std::vector<int8_t> cleanEqual = std::vector<int8_t>(matches.contents.size(), kUnasked);
  std::vector<int8_t> shortContainment = std::vector<int8_t>(matches.contents.size(), kUnasked);
  // By content and the two table-cell facts of the cell.
  std::vector<int8_t> qualified = std::vector<int8_t>(matches.contents.size() * 4, kUnasked);

  const SegmentMatch& Of(const MatchCell& c) const { return matches.contents[c.content]; }

  // Looks in two caches: first by content, then by text pair, so that contents with the same two
  // texts share one computation. The stored pointer stays valid while the map grows.
  const std::vector<OccupyInterval>& IntervalsOf(const MatchCell& c) {
    const std::vector<OccupyInterval>*& known = intervalsOf[c.content];
    if (!known) {
      const SegmentMatch& m = Of(c);
      auto [it, fresh] = intervals.try_emplace(TextsOf(m));
      if (fresh) it->second = occupyIntervalsForMatch(m.TextA, m.TextB, exactRuns);
      known = &it->second;
    }
    return *known;
  }

  const std::string& Clean(std::string_view text) {
    auto [it, fresh] = cleanOfText.try_emplace(text);
    if (fresh) it->second = cleanPlainCached(text, nullptr);
    return it->second;
  }
  // A null first pointer means not asked yet; both pointers are set together, so testing one is
  // enough.
  const std::pair<const std::string*, const std::string*>& CleanTexts(uint32_t content) {
    auto& known = cleanOf[content];
    if (!known.first) known = {&Clean(matches.contents[content].TextA), &Clean(matches.contents[content].TextB)};
    return known;
  }
  std::string Signature(uint32_t content) {
    const auto& [ca, cb] = CleanTexts(content);
    return signatureOfCleanTexts(*ca, *cb);
  }
  bool CleanEqual(const MatchCell& c) {
    int8_t& known = cleanEqual[c.content];
    if (known == kUnasked) {
      const auto& [ca, cb] = CleanTexts(c.content);
      known = *ca == *cb ? 1 : 0;
    }
    return known == 1;
  }
  bool BothCellsOf(const MatchCell& c) const { return BothCells(la, lb, c.a, c.b); }
  bool OneCellOf(const MatchCell& c) const { return OneCell(la, lb, c.a, c.b); }
  double Best(const std::unordered_map<int, double>& best, int idx) const {
    auto it = best.find(idx);
    return it == best.end() ? 0.0 : it->second;
  }
  bool ShortContainment(const MatchCell& c) {
    int8_t& known = shortContainment[c.content];
    if (known == kUnasked) known = isShortContainmentPair(Of(c).TextA, Of(c).TextB) ? 1 : 0;
    return known == 1;
  }
  // A match lacking either text passes unjudged. Otherwise the verdict is cached under four slots
  // per content, since cells of one content may lie in tables or outside: content 5 with exactly
  // one table cell uses slot 5 * 4 + 2 = 22.
  bool Qualifies(const MatchCell& c) {
    const SegmentMatch& m = Of(c);
    if (m.TextA.empty() || m.TextB.empty()) return true;
    const bool one = OneCellOf(c);
    const bool both = BothCellsOf(c);
    int8_t& known = qualified[c.content * 4 + (one ? 2 : 0) + (both ? 1 : 0)];
    if (known == kUnasked) known = QualifyWith(minOverlap, m, one, both) ? 1 : 0;
    return known == 1;
  }
  // Records the pair and raises both best scores, but marks no interval as occupied. That is left
  // to the caller, because exempt matches occupy nothing or one side only.
  void Pick(const MatchCell& c) {
    picked.push_back(matches.At(c));
    used.insert({c.a, c.b});
    const double score = Of(c).Score;
    double& a = bestA[c.a];
    a = std::max(a, score);
    double& b = bestB[c.b];
    b = std::max(b, score);
  }
  void OccupyA(int idx, const std::vector<OccupyInterval>& iv) {
    for (const OccupyInterval& q : iv) occA[idx].emplace_back(q.startA, q.endA);
  }
  void OccupyB(int idx, const std::vector<OccupyInterval>& iv) {
    for (const OccupyInterval& q : iv) occB[idx].emplace_back(q.startB, q.endB);
  }
  // Near-exact and clean-equal with a PDF side, or not a table-cell pair.
  bool CleanExempt(const MatchCell& c, bool cleanEq) const {
    // In a same-format comparison two table cells are not exempt, however equal their texts, and
    // stay subject to the overlap test of the second phase.
    return Of(c).Score >= kNearExactScore && cleanEq &&
           ((cross && (pdfA || pdfB)) || !BothCellsOf(c));
  }
};

}  // namespace

// A tier already found with the anchor evidence wins. Otherwise the clean length of A's text
// decides: red from the minimum up, no tier below it.
std::string shortExactTierOf(int minN, const SegmentMatch& m) {
  if (m.AnchorEvidence && !m.AnchorEvidence->Tier.empty()) return m.AnchorEvidence->Tier;
  if (Runes(cleanPlainCached(m.TextA, nullptr)) >= N8(minN)) return kTierRed;
  return {};
}

// Cells with equal clean texts are judged by length and not by score, so a short equal pair gets
// no tier. Differing cells are judged by score alone and get red or blue.
std::string tableCellTierOfMatch(int minN, const SegmentMatch& m) {
  if (m.AnchorEvidence && !m.AnchorEvidence->Tier.empty()) return m.AnchorEvidence->Tier;
  const std::string ca = cleanPlainCached(m.TextA, nullptr);
  if (ca == cleanPlainCached(m.TextB, nullptr)) {
    if (Runes(ca) >= N8(minN)) return kTierRed;
    return {};
  }
  return m.Score >= kNearExactScore ? kTierRed : kTierBlue;
}

// The first kind that applies decides, and the score counts only for matches of no special kind: a
// heading match ranks 1 even with a score of 1, while an ordinary one at 0.5 ranks 2. Dual
// evidence without a tier falls through to the later tests.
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

// Keys are computed once per match, not in each comparison, since they may need cleaned texts. The
// sort moves only keys and positions; the matches must stay in place until it ends, because the
// tie-break reads their indices.
void sortPickOrder(int minN, std::vector<SegmentMatch>& matches) {
  std::vector<std::pair<PickKey, size_t>> keys;
  keys.reserve(matches.size());
  for (size_t i = 0; i < matches.size(); ++i) keys.push_back({PickKeyOf(minN, matches[i]), i});
  SortInPickOrder(
      keys, [](const auto& k) -> const PickKey& { return k.first; },
      [&](const auto& k) { return SegPairKey{matches[k.second].SegAIndex, matches[k.second].SegBIndex}; });
  std::vector<SegmentMatch> out;
  out.reserve(matches.size());
  for (auto& k : keys) out.push_back(std::move(matches[k.second]));
  matches = std::move(out);
}

bool bothTableCellMatch(const TableCellFacts* a, const TableCellFacts* b, const SegmentMatch& m) {
  return BothCells(a, b, m.SegAIndex, m.SegBIndex);
}

bool exactlyOneTableCell(const TableCellFacts* a, const TableCellFacts* b, const SegmentMatch& m) {
  return OneCell(a, b, m.SegAIndex, m.SegBIndex);
}

bool qualifyPickedMatch(int minOverlap, const TableCellFacts* a, const TableCellFacts* b, const SegmentMatch& m) {
  return QualifyWith(minOverlap, m, exactlyOneTableCell(a, b, m), bothTableCellMatch(a, b, m));
}

// True when one clean text lies inside the other and the shared part is small beside the longer
// one. With clean lengths 10 and 40 and an overlap of 10 the share is 0.25, so the pair counts;
// with 9 and 10 and an overlap of 9 it is 0.9 and does not. Equal texts and empty ones are never
// such a pair.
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

// The ratio is A over B, so the sides are not interchangeable: 7 against 10 runes gives 0.7 and
// passes, 10 against 7 gives about 1.43 and fails. A text that cleans to nothing fails before the
// division.
bool pickLenRatioOK(std::string_view textA, std::string_view textB) {
  const int a = Runes(cleanPlainCached(textA, nullptr));
  const int b = Runes(cleanPlainCached(textB, nullptr));
  if (a == 0 || b == 0) return false;
  const double r = static_cast<double>(a) / static_cast<double>(b);
  return r >= 0.6 && r <= 1.4;
}

// Takes the exact runs as intervals when asked to and when there are some, otherwise the whole of
// both texts. Whole-text intervals start at 0 and are at least one rune wide, so two of them on
// the same paragraph always collide; without the minimum of 1 an empty text would never overlap
// anything.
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
  return pickSegmentMatches(MatchCells::Of(std::move(matches)), crossFormat, docA, docB, minOverlap, exactRunPass,
                            segmentThreshold, threads);
}

std::vector<SegmentMatch> pickSegmentMatches(const MatchCells& matches, bool crossFormat,
                                             const normalize::NormalizedDocument* docA,
                                             const normalize::NormalizedDocument* docB, int minOverlap,
                                             bool exactRunPass, double segmentThreshold, int threads) {
  if (matches.cells.empty()) return {};
  // The facts live in this frame and are passed by pointer for the length of the call. A missing
  // document is passed on as null, not as empty facts.
  const TableCellFacts factsA = docA ? TableCellFacts(docA->Paragraphs) : TableCellFacts();
  const TableCellFacts factsB = docB ? TableCellFacts(docB->Paragraphs) : TableCellFacts();
  return pickSegmentMatches(matches, crossFormat, docA, docB, docA ? &factsA : nullptr, docB ? &factsB : nullptr,
                            minOverlap, exactRunPass, segmentThreshold, threads);
}

std::vector<SegmentMatch> pickSegmentMatches(const MatchCells& matches, bool crossFormat,
                                             const normalize::NormalizedDocument* docA,
                                             const normalize::NormalizedDocument* docB,
                                             const TableCellFacts* cellsA, const TableCellFacts* cellsB,
                                             int minOverlap, bool exactRunPass, double segmentThreshold,
                                             int threads) {
  if (matches.cells.empty()) return {};
  const double S = segmentThreshold > 0 ? segmentThreshold : kDefaultSegmentMatchThreshold;
  const int N = N8(minOverlap);
  // The PDF flags are set only in a cross-format comparison, so a later test of pdfA or pdfB
  // implies one.
  Picker p{.matches = matches,
           .cross = crossFormat,
           .pdfA = crossFormat && docA && docA->SourceFormat == "pdf",
           .pdfB = crossFormat && docB && docB->SourceFormat == "pdf",
           .la = cellsA,
           .lb = cellsB,
           .minOverlap = minOverlap,
           .exactRuns = exactRunPass};
  std::vector<PickKey> keys;
  keys.reserve(matches.contents.size());
  for (const SegmentMatch& m : matches.contents) keys.push_back(PickKeyOf(N, m));
  const auto keyOfCell = [&](const MatchCell& c) -> const PickKey& { return keys[c.content]; };
  const auto pairOfCell = [](const MatchCell& c) { return SegPairKey{c.a, c.b}; };

  // The grids of repeated text pairs are zipped before any of their cells is
  // looked at: the zip alone takes part in the first phase, and no cell of a
  // zipped text pair is ever picked in the second.
  std::vector<MatchCell> repeated = pickRepeatedPairCells(matches, S);
  SortInPickOrder(repeated, keyOfCell, pairOfCell);
  std::unordered_set<std::string> repeatedKeys;
  {
    std::unordered_map<std::string, int> counts;
    // A signature becomes a key when it is counted the second time; a third occurrence changes
    // nothing. One zipped only once is no key, and its cells stay in the running for the second
    // phase.
    for (const MatchCell& r : repeated) {
      std::string sig = p.Signature(r.content);
      if (!sig.empty() && ++counts[sig] == 2) repeatedKeys.insert(std::move(sig));
    }
  }
  std::vector<MatchCell> all;
  {
    // One verdict per content, since the signature depends on the texts alone. Without any
    // repeated key the signatures are not computed at all.
    std::vector<int8_t> zipped(matches.contents.size(), kUnasked);
    for (const MatchCell& c : matches.cells) {
      int8_t& z = zipped[c.content];
      if (z == kUnasked) {
        const std::string sig = repeatedKeys.empty() ? std::string() : p.Signature(c.content);
        z = !sig.empty() && repeatedKeys.contains(sig) ? 1 : 0;
      }
      if (z == 0) all.push_back(c);
    }
  }
  SortInPickOrder(all, keyOfCell, pairOfCell);

  // First phase: no overlap test is made here. A cell is refused only when it does not qualify, is
  // already used, or is weak beside a near-exact pick of one of its paragraphs.
  for (const MatchCell& r : repeated) {
    const SegmentMatch& m = p.Of(r);
    if (!p.Qualifies(r)) continue;
    if (p.used.contains({r.a, r.b})) continue;
    const bool cleanEqual = p.CleanEqual(r);
    if (!m.IsDualEvidence && !m.IsShortExact && !cleanEqual) {
      if (p.Best(p.bestA, r.a) >= kNearExactScore && m.Score < kNearExactScore) continue;
      if (p.Best(p.bestB, r.b) >= kNearExactScore && m.Score < kNearExactScore) continue;
    }
    p.Pick(r);
    // What is occupied here blocks later cells of the second phase. An exempt pair leaves its
    // paragraphs free.
    if (!p.CleanExempt(r, cleanEqual)) {
      const std::vector<OccupyInterval>& iv = p.IntervalsOf(r);
      p.OccupyA(r.a, iv);
      p.OccupyB(r.b, iv);
    }
  }

  // The tests a cell must pass before its intervals are needed.
  auto admits = [&](const MatchCell& c, bool& cleanEqual) {
    if (p.used.contains({c.a, c.b})) return false;
    const SegmentMatch& m = p.Of(c);
    const bool strong = m.IsDualEvidence || m.IsShortExact;
    if (!crossFormat && !strong && p.ShortContainment(c)) return false;
    cleanEqual = p.CleanEqual(c);
    if (!strong && !cleanEqual) {
      // A PDF paragraph with something occupied is no longer held to its best score, so that it
      // can match further paragraphs. This is also why a refusal can turn into an admission later
      // in the pick.
      const bool eA = p.pdfA && HasOccupied(p.occA, c.a);
      const bool eB = p.pdfB && HasOccupied(p.occB, c.b);
      if (!eA && p.Best(p.bestA, c.a) >= kNearExactScore && m.Score < kNearExactScore) return false;
      if (!eB && p.Best(p.bestB, c.b) >= kNearExactScore && m.Score < kNearExactScore) return false;
    }
    if (p.BothCellsOf(c) && m.Score < kTableCellMinScore && !cleanEqual) return false;
    // Whether the match qualifies depends on it alone: asked before its
    // intervals, whose difference is the costly step, it spares that step for
    // every match that would be passed over anyway.
    return p.Qualifies(c);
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
      std::vector<uint32_t> todo;
      for (size_t k = i; k < stretchEnd; ++k) {
        bool ignored = false;
        const uint32_t content = all[k].content;
        // admits fills the Picker's caches, so it has to run here on the calling thread, before
        // the parallel part. The queued flag keeps a content that recurs in many cells from being
        // computed twice.
        if (p.intervalsOf[content] || p.queued[content] || !admits(all[k], ignored)) continue;
        p.queued[content] = 1;
        todo.push_back(content);
      }
      std::vector<std::vector<OccupyInterval>> found(todo.size());
      // The blocks only read the contents and write their own slot of found; the shared maps are
      // filled afterwards in the loop below.
      ForEachBlock(threads, todo.size(), [&](size_t t) {
        const SegmentMatch& m = matches.contents[todo[t]];
        found[t] = occupyIntervalsForMatch(m.TextA, m.TextB, exactRunPass);
      });
      for (size_t t = 0; t < todo.size(); ++t) {
        // Two contents may carry the same text pair. The first entry then stays and both point to
        // it, which is right because the intervals follow from the texts.
        auto it = p.intervals.try_emplace(TextsOf(matches.contents[todo[t]]), std::move(found[t])).first;
        p.intervalsOf[todo[t]] = &it->second;
      }
    }
    const MatchCell& c = all[i];
    const SegmentMatch& m = p.Of(c);
    bool cleanEqual = false;
    // Asked again although the stretch may have admitted the cell: picks made since then can have
    // used its pair or raised a best score.
    if (!admits(c, cleanEqual)) continue;
    const std::vector<OccupyInterval>& iv = p.IntervalsOf(c);
    bool overlapA = false;
    bool overlapB = false;
    // One run touching an occupied interval is enough to make the whole match overlap on that
    // side.
    for (const OccupyInterval& q : iv) {
      overlapA = overlapA || Overlaps(p.occA, c.a, q.startA, q.endA);
      overlapB = overlapB || Overlaps(p.occB, c.b, q.startB, q.endB);
    }
    bool exempt = p.CleanExempt(c, cleanEqual);
    // Second way past the overlap test: a good enough score and a PDF paragraph that already has
    // an occupied interval. It lets one PDF paragraph match several paragraphs of the other
    // document.
    if (!exempt && crossFormat && m.Score >= kCrossFormatExemptFactor * S) {
      exempt = (p.pdfA && HasOccupied(p.occA, c.a)) || (p.pdfB && HasOccupied(p.occB, c.b));
    }
    if (!exempt && (overlapA || overlapB)) continue;
    p.Pick(c);
    // A normal pick occupies both sides. An exempt one in a cross-format comparison occupies only
    // the side opposite a PDF, which leaves the PDF paragraph open for more; in a same-format
    // comparison it occupies nothing.
    if (!exempt) {
      p.OccupyA(c.a, iv);
      p.OccupyB(c.b, iv);
    } else if (crossFormat) {
      if (p.pdfA) p.OccupyB(c.b, iv);
      if (p.pdfB) p.OccupyA(c.a, iv);
    }
  }
  sortBySegIndex(p.picked);
  // The move is needed: a member of a local object is not moved implicitly on return, and the
  // whole list would be copied.
  return std::move(p.picked);
}

// Works in two passes, because the best score of a paragraph must be known in full before any
// match is judged. The outcome therefore does not depend on the input order, which the result
// keeps. Near-exact matches are never dropped, even when several share a paragraph.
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
  // The loop below gives a paragraph to the first match that claims it, so the strongest evidence
  // has to come first.
  sortPickOrder(minN, sorted);
  const bool exemptA = crossFormat && pdfA;
  const bool exemptB = crossFormat && pdfB;
  std::unordered_set<int> usedA, usedB;
  // A table row match claims all the paragraphs of its row: with members 4, 5 and 6 it shuts out a
  // later match on paragraph 5. Other matches, and rows without listed members, claim just their
  // own index.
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
    // Both sides are checked before either is claimed, so a refused match leaves no claim that
    // would block a later one. An exempt side is neither checked nor recorded.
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
