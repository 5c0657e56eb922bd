#include "backend/app/workspace/match_anchors.h"

#include <tuple>
#include <utility>

namespace tendra::app {

namespace {

// The members a display match and the compare package's anchor share with the
// same type, named once; both directions copy from this one list. The raw texts
// are left out on purpose (see the header); the sentence hits and the evidence
// differ in type and are converted below.
#define TENDRA_SHARED(m) std::pair{&MatchAnchorDTO::m, &compare::MatchAnchor::m}
constexpr auto kSharedMembers = std::tuple{
    TENDRA_SHARED(ID),           TENDRA_SHARED(SegAIndex),       TENDRA_SHARED(SegBIndex),
    TENDRA_SHARED(SegANormID),   TENDRA_SHARED(SegBNormID),      TENDRA_SHARED(Score),
    TENDRA_SHARED(PaintCoverage), TENDRA_SHARED(HighlightLevel), TENDRA_SHARED(TextA),
    TENDRA_SHARED(TextB),        TENDRA_SHARED(TextAPreview),    TENDRA_SHARED(TextBPreview),
    TENDRA_SHARED(ExcludedByTender), TENDRA_SHARED(EntityKinds), TENDRA_SHARED(PageA),
    TENDRA_SHARED(PageB),        TENDRA_SHARED(PageLabelA),      TENDRA_SHARED(PageLabelB),
    TENDRA_SHARED(ParseBlockIDA), TENDRA_SHARED(ParseBlockIDB),  TENDRA_SHARED(MatchTier),
    TENDRA_SHARED(OverlapRunes), TENDRA_SHARED(OverlapPreview),  TENDRA_SHARED(SectionID),
    TENDRA_SHARED(SectionTitle), TENDRA_SHARED(ClusterID),       TENDRA_SHARED(ClusterSize),
    TENDRA_SHARED(SpanA),        TENDRA_SHARED(SpanB),           TENDRA_SHARED(ExtraSpansA),
    TENDRA_SHARED(ExtraSpansB),  TENDRA_SHARED(NearExactMode),   TENDRA_SHARED(EvidenceTier),
    TENDRA_SHARED(EvidenceScale), TENDRA_SHARED(DiffStructJSON), TENDRA_SHARED(SentenceBlocksJSON),
    TENDRA_SHARED(IsTableRowMatch), TENDRA_SHARED(TableRowA),    TENDRA_SHARED(TableRowB),
};
#undef TENDRA_SHARED

void copyShared(const MatchAnchorDTO& from, compare::MatchAnchor& to) {
  std::apply([&](const auto&... p) { ((to.*(p.second) = from.*(p.first)), ...); }, kSharedMembers);
}

void copyShared(const compare::MatchAnchor& from, MatchAnchorDTO& to) {
  std::apply([&](const auto&... p) { ((to.*(p.first) = from.*(p.second)), ...); }, kSharedMembers);
}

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
    copyShared(m, a);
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
    copyShared(a, m);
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

int countVisibleMatchAnchorsDTO(const std::vector<MatchAnchorDTO>& matches) {
  return compare::CountVisibleMatchAnchors(matchAnchorsFromDTO(matches));
}

}  // namespace tendra::app
