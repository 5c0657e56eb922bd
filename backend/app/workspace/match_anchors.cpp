/*
 * Converts match anchors between their wire and domain forms, one new list per call and in the
 * same order. The common base part is copied in one assignment, while sentence hits and evidence
 * differ in type and are rebuilt by hand.
 */
#include "backend/app/workspace/match_anchors.h"

#include <utility>

namespace tendra::app {

namespace {

// Filled by position, so the order must follow the struct's fields; two swapped indexes would
// still compile. The inner braces fill the nested part, and EvidenceScale follows it.
compare::AnchorSentenceHit hitFromDTO(const SentenceHitDTO& h) {
  return {{h.SentAIndex, h.SentBIndex, h.Score, h.TextA, h.TextB, h.OverlapPreview, h.LocalStartA, h.LocalEndA,
           h.LocalStartB, h.LocalEndB},
          h.EvidenceScale};
}

SentenceHitDTO hitToDTO(const compare::AnchorSentenceHit& h) {
  return {h.SentAIndex,  h.SentBIndex, h.Score,       h.TextA,     h.TextB,        h.OverlapPreview,
          h.LocalStartA, h.LocalEndA,  h.LocalStartB, h.LocalEndB, h.EvidenceScale};
}

template <typename To, typename From, typename Fn>
std::vector<To> mapList(const std::vector<From>& v, Fn&& fn) {
  std::vector<To> out;
  out.reserve(v.size());
  for (const auto& x : v) out.push_back(fn(x));
  return out;
}

}  // namespace

std::vector<compare::MatchAnchor> matchAnchorsFromDTO(const std::vector<MatchAnchorDTO>& matches) {
  std::vector<compare::MatchAnchor> out;
  out.reserve(matches.size());
  for (const auto& m : matches) {
    compare::MatchAnchor a;
    // Assigns only the base part; a field added outside it must be copied separately in both
    // directions.
    static_cast<compare::MatchAnchorCommon&>(a) = m;
    a.SentenceHits = mapList<compare::AnchorSentenceHit>(m.SentenceHits, hitFromDTO);
    if (m.Evidence)
      a.Evidence = similarity::MatchEvidence{m.Evidence->ReasonCodes.value_or(std::vector<std::string>{}),
                                             m.Evidence->LexiconHits, m.Evidence->FeatureCodes};
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<MatchAnchorDTO> matchAnchorsToDTO(const std::vector<compare::MatchAnchor>& anchors) {
  std::vector<MatchAnchorDTO> out;
  out.reserve(anchors.size());
  for (const auto& a : anchors) {
    MatchAnchorDTO m;
    static_cast<compare::MatchAnchorCommon&>(m) = a;
    m.SentenceHits = mapList<SentenceHitDTO>(a.SentenceHits, hitToDTO);
    if (a.Evidence) {
      MatchEvidenceDTO d;
      d.ReasonCodes = a.Evidence->ReasonCodes;
      d.LexiconHits = a.Evidence->LexiconHits;
      d.FeatureCodes = a.Evidence->FeatureCodes;
      m.Evidence = std::move(d);
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Converts first so that the domain's own rule decides which anchors are visible.
int countVisibleMatchAnchorsDTO(const std::vector<MatchAnchorDTO>& matches) {
  return compare::CountVisibleMatchAnchors(matchAnchorsFromDTO(matches));
}

}  // namespace tendra::app
