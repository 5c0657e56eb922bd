#include "backend/domain/similarity/piece_join.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "backend/domain/normalize/line_merge.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/paragraph_score.h"
#include "backend/domain/similarity/repeated_pairs.h"

namespace tendra::similarity {
namespace {

// Which side holds the pieces; the other side holds the whole paragraph.
struct Sides {
  bool piecesOnB = true;
  int& piece(SegmentMatch& m) const { return piecesOnB ? m.SegBIndex : m.SegAIndex; }
  int whole(const SegmentMatch& m) const { return piecesOnB ? m.SegAIndex : m.SegBIndex; }
  std::string& pieceText(SegmentMatch& m) const { return piecesOnB ? m.TextB : m.TextA; }
  const std::string& wholeText(const SegmentMatch& m) const { return piecesOnB ? m.TextA : m.TextB; }
};

bool joinable(const SegmentMatch& m) {
  return !m.IsTableRowMatch && !m.IsHeadingMatch && !m.TextA.empty() && !m.TextB.empty();
}

// The score of the whole paragraph against a piece text, with the whole text on
// its own side.
ParagraphScore scoreSides(const Sides& s, const std::string& whole, const std::string& piece, CleanTextCache* cache,
                          double x) {
  return s.piecesOnB ? compareParagraphScoreCached(whole, piece, true, cache, x)
                     : compareParagraphScoreCached(piece, whole, true, cache, x);
}

// The text of pieces first..last (Index values) joined; nothing when one is
// missing.
std::optional<std::string> joinedPieces(int first, int last,
                                        const std::unordered_map<int, const normalize::Paragraph*>& pieceParas) {
  std::string joined;
  for (int i = first; i <= last; ++i) {
    auto it = pieceParas.find(i);
    if (it == pieceParas.end()) return std::nullopt;
    normalize::appendJoinedPiece(joined, it->second->Text);
  }
  return joined;
}

// A run of matched pieces grows over neighbouring pieces that continue the copy
// word for word: a piece too short to be matched by itself (the last line of a
// paragraph) still belongs to it.
void growRun(int& first, int& last, const std::string& wholeClean,
             const std::unordered_map<int, const normalize::Paragraph*>& pieceParas, CleanTextCache* cache) {
  auto continues = [&](int f, int l) {
    const std::optional<std::string> joined = joinedPieces(f, l, pieceParas);
    if (!joined) return false;
    const std::string clean = cleanPlainCached(*joined, cache);
    return !clean.empty() && wholeClean.find(clean) != std::string::npos;
  };
  if (!continues(first, last)) return;
  while (continues(first - 1, last)) --first;
  while (continues(first, last + 1)) ++last;
}

// One run of neighbouring pieces of one whole paragraph, made into one match
// from its best-scoring piece; no match when the joined text scores below it.
std::optional<SegmentMatch> joinRun(int minN, const Sides& s, const SegmentMatch& best, int first, int last,
                                    const std::unordered_map<int, const normalize::Paragraph*>& pieceParas,
                                    CleanTextCache* cache, double x) {
  std::optional<std::string> joined = joinedPieces(first, last, pieceParas);
  if (!joined) return std::nullopt;
  const ParagraphScore sc = scoreSides(s, s.wholeText(best), *joined, cache, x);
  if (!sc.ok || sc.score < best.Score) return std::nullopt;

  SegmentMatch out = best;
  s.piece(out) = first;
  s.pieceText(out) = std::move(*joined);
  out.Score = std::min(sc.score, 1.0);
  out.NgramScore = out.Score;
  // The piece's sentence hits and evidence count runes of that piece; the
  // joined text has its own.
  out.SentenceHits.clear();
  const std::string cleanA = cleanPlainCached(out.TextA, cache);
  const std::string cleanB = cleanPlainCached(out.TextB, cache);
  if (auto ev = ScorePairAnchorsForDiag(minN, cleanA, cleanB, false, false)) {
    out.AnchorEvidence = std::move(ev);
    if (!out.AnchorEvidence->Tier.empty()) out.EvidenceTier = out.AnchorEvidence->Tier;
  } else {
    out.AnchorEvidence.reset();
  }
  return out;
}

std::vector<SegmentMatch> joinOnSide(int minN, const Sides& s, std::vector<SegmentMatch> matches,
                                     const std::vector<normalize::Paragraph>& pieceSide, double x) {
  std::unordered_map<int, const normalize::Paragraph*> pieceParas;
  for (const normalize::Paragraph& p : pieceSide) pieceParas.emplace(p.Index, &p);

  // Pieces per whole paragraph, by piece index; a piece matched twice to the
  // same paragraph counts once, with its first match.
  std::map<int, std::map<int, size_t>> byWhole;
  for (size_t i = 0; i < matches.size(); ++i) {
    SegmentMatch& m = matches[i];
    if (!joinable(m)) continue;
    byWhole[s.whole(m)].emplace(s.piece(m), i);
  }

  CleanTextCache cache;
  std::vector<bool> drop(matches.size(), false);
  std::vector<SegmentMatch> joined;
  for (const auto& [whole, pieces] : byWhole) {
    // Runs of neighbouring matched pieces; a run grown over the same piece as
    // the run before it is not joined again.
    std::vector<std::pair<int, int>> runs;
    for (const auto& entry : pieces) {
      const int at = entry.first;
      if (!runs.empty() && runs.back().second + 1 == at) runs.back().second = at;
      else runs.emplace_back(at, at);
    }
    const std::string wholeClean = cleanPlainCached(s.wholeText(matches[pieces.begin()->second]), &cache);
    int claimedUpTo = std::numeric_limits<int>::min();
    for (auto [first, last] : runs) {
      const int matchedFirst = first, matchedLast = last;
      growRun(first, last, wholeClean, pieceParas, &cache);
      if (first <= claimedUpTo || last == first) continue;
      const SegmentMatch* best = nullptr;
      for (auto it = pieces.lower_bound(matchedFirst); it != pieces.end() && it->first <= matchedLast; ++it)
        if (best == nullptr || matches[it->second].Score > best->Score) best = &matches[it->second];
      std::optional<SegmentMatch> m = joinRun(minN, s, *best, first, last, pieceParas, &cache, x);
      if (!m) continue;
      for (auto it = pieces.lower_bound(first); it != pieces.end() && it->first <= last; ++it) drop[it->second] = true;
      joined.push_back(std::move(*m));
      claimedUpTo = last;
    }
  }
  if (joined.empty()) return matches;
  std::vector<SegmentMatch> out;
  out.reserve(matches.size());
  for (size_t i = 0; i < matches.size(); ++i)
    if (!drop[i]) out.push_back(std::move(matches[i]));
  for (SegmentMatch& m : joined) out.push_back(std::move(m));
  return out;
}

}  // namespace

std::vector<SegmentMatch> joinAdjacentPieceMatches(int minN, std::vector<SegmentMatch> matches,
                                                   const std::vector<normalize::Paragraph>& parasA,
                                                   const std::vector<normalize::Paragraph>& parasB, bool crossFormat,
                                                   bool pdfA, bool pdfB, double x) {
  if (!crossFormat || pdfA == pdfB || matches.empty()) return matches;
  const Sides s{pdfB};
  std::vector<SegmentMatch> out = joinOnSide(minN, s, std::move(matches), pdfB ? parasB : parasA, x);
  sortBySegIndex(out);
  return out;
}

}  // namespace tendra::similarity
