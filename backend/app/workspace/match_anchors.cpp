#include "backend/app/workspace/match_anchors.h"

namespace tendra::app {

namespace {

anchor::MatchSpan spanFromDTO(const MatchSpanDTO& s) {
  return {s.SegIndex, s.ParseBlockID, s.LocalStart, s.LocalEnd, s.CleanStart, s.CleanEnd, s.GlobalStart, s.GlobalEnd};
}

MatchSpanDTO spanToDTO(const anchor::MatchSpan& s) {
  return {s.SegIndex, s.ParseBlockID, s.LocalStart, s.LocalEnd, s.CleanStart, s.CleanEnd, s.GlobalStart, s.GlobalEnd};
}

template <typename To, typename From, typename Fn>
std::optional<To> mapOptional(const std::optional<From>& v, Fn&& fn) {
  if (!v) return std::nullopt;
  return fn(*v);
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
    a.ID = m.ID;
    a.SegAIndex = m.SegAIndex;
    a.SegBIndex = m.SegBIndex;
    a.SegANormID = m.SegANormID;
    a.SegBNormID = m.SegBNormID;
    a.Score = m.Score;
    a.PaintCoverage = m.PaintCoverage;
    a.HighlightLevel = m.HighlightLevel;
    a.TextA = m.TextA;
    a.TextB = m.TextB;
    a.TextAPreview = m.TextAPreview;
    a.TextBPreview = m.TextBPreview;
    a.ExcludedByTender = m.ExcludedByTender;
    a.EntityKinds = m.EntityKinds;
    a.PageA = m.PageA;
    a.PageB = m.PageB;
    a.PageLabelA = m.PageLabelA;
    a.PageLabelB = m.PageLabelB;
    a.ParseBlockIDA = m.ParseBlockIDA;
    a.ParseBlockIDB = m.ParseBlockIDB;
    a.MatchTier = m.MatchTier;
    a.OverlapRunes = m.OverlapRunes;
    a.OverlapPreview = m.OverlapPreview;
    a.SectionID = m.SectionID;
    a.SectionTitle = m.SectionTitle;
    a.ClusterID = m.ClusterID;
    a.ClusterSize = m.ClusterSize;
    a.SentenceHits = mapList<compare::AnchorSentenceHit>(m.SentenceHits, [](const SentenceHitDTO& h) {
      compare::AnchorSentenceHit c{{h.SentAIndex, h.SentBIndex, h.Score, h.TextA, h.TextB, h.OverlapPreview,
                                    h.LocalStartA, h.LocalEndA, h.LocalStartB, h.LocalEndB},
                                   h.EvidenceScale};
      return c;
    });
    a.SpanA = mapOptional<anchor::MatchSpan>(m.SpanA, spanFromDTO);
    a.SpanB = mapOptional<anchor::MatchSpan>(m.SpanB, spanFromDTO);
    a.ExtraSpansA = mapList<anchor::MatchSpan>(m.ExtraSpansA, spanFromDTO);
    a.ExtraSpansB = mapList<anchor::MatchSpan>(m.ExtraSpansB, spanFromDTO);
    a.NearExactMode = m.NearExactMode;
    a.EvidenceTier = m.EvidenceTier;
    a.Evidence = mapOptional<similarity::MatchEvidence>(m.Evidence, [](const MatchEvidenceDTO& e) {
      return similarity::MatchEvidence{e.ReasonCodes.value_or(std::vector<std::string>{}), e.LexiconHits,
                                       e.FeatureCodes};
    });
    a.EvidenceScale = m.EvidenceScale;
    a.DiffStructJSON = m.DiffStructJSON;
    a.SentenceBlocksJSON = m.SentenceBlocksJSON;
    a.IsTableRowMatch = m.IsTableRowMatch;
    auto rowKey = [](const TableRowKeyDTO& k) {
      return compare::TableRowKey{k.Table, k.Row, k.Cells, k.HitCols, k.RowSpans};
    };
    a.TableRowA = mapOptional<compare::TableRowKey>(m.TableRowA, rowKey);
    a.TableRowB = mapOptional<compare::TableRowKey>(m.TableRowB, rowKey);
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<MatchAnchorDTO> matchAnchorsToDTO(const std::vector<compare::MatchAnchor>& anchors) {
  std::vector<MatchAnchorDTO> out;
  out.reserve(anchors.size());
  for (const auto& a : anchors) {
    MatchAnchorDTO m;
    m.ID = a.ID;
    m.SegAIndex = a.SegAIndex;
    m.SegBIndex = a.SegBIndex;
    m.SegANormID = a.SegANormID;
    m.SegBNormID = a.SegBNormID;
    m.Score = a.Score;
    m.PaintCoverage = a.PaintCoverage;
    m.HighlightLevel = a.HighlightLevel;
    m.TextA = a.TextA;
    m.TextB = a.TextB;
    m.TextAPreview = a.TextAPreview;
    m.TextBPreview = a.TextBPreview;
    m.ExcludedByTender = a.ExcludedByTender;
    m.EntityKinds = a.EntityKinds;
    m.PageA = a.PageA;
    m.PageB = a.PageB;
    m.PageLabelA = a.PageLabelA;
    m.PageLabelB = a.PageLabelB;
    m.ParseBlockIDA = a.ParseBlockIDA;
    m.ParseBlockIDB = a.ParseBlockIDB;
    m.MatchTier = a.MatchTier;
    m.OverlapRunes = a.OverlapRunes;
    m.OverlapPreview = a.OverlapPreview;
    m.SectionID = a.SectionID;
    m.SectionTitle = a.SectionTitle;
    m.ClusterID = a.ClusterID;
    m.ClusterSize = a.ClusterSize;
    m.SentenceHits = mapList<SentenceHitDTO>(a.SentenceHits, [](const compare::AnchorSentenceHit& h) {
      return SentenceHitDTO{h.SentAIndex, h.SentBIndex, h.Score,      h.TextA,       h.TextB,
                            h.OverlapPreview, h.LocalStartA, h.LocalEndA, h.LocalStartB, h.LocalEndB,
                            h.EvidenceScale};
    });
    m.SpanA = mapOptional<MatchSpanDTO>(a.SpanA, spanToDTO);
    m.SpanB = mapOptional<MatchSpanDTO>(a.SpanB, spanToDTO);
    m.ExtraSpansA = mapList<MatchSpanDTO>(a.ExtraSpansA, spanToDTO);
    m.ExtraSpansB = mapList<MatchSpanDTO>(a.ExtraSpansB, spanToDTO);
    m.NearExactMode = a.NearExactMode;
    m.EvidenceTier = a.EvidenceTier;
    m.Evidence = mapOptional<MatchEvidenceDTO>(a.Evidence, [](const similarity::MatchEvidence& e) {
      MatchEvidenceDTO d;
      d.ReasonCodes = e.ReasonCodes;
      d.LexiconHits = e.LexiconHits;
      d.FeatureCodes = e.FeatureCodes;
      return d;
    });
    m.EvidenceScale = a.EvidenceScale;
    m.DiffStructJSON = a.DiffStructJSON;
    m.SentenceBlocksJSON = a.SentenceBlocksJSON;
    m.IsTableRowMatch = a.IsTableRowMatch;
    auto rowKey = [](const compare::TableRowKey& k) {
      return TableRowKeyDTO{k.Table, k.Row, k.Cells, k.HitCols, k.RowSpans};
    };
    m.TableRowA = mapOptional<TableRowKeyDTO>(a.TableRowA, rowKey);
    m.TableRowB = mapOptional<TableRowKeyDTO>(a.TableRowB, rowKey);
    out.push_back(std::move(m));
  }
  return out;
}

int countVisibleMatchAnchorsDTO(const std::vector<MatchAnchorDTO>& matches) {
  return compare::CountVisibleMatchAnchors(matchAnchorsFromDTO(matches));
}

}  // namespace tendra::app
