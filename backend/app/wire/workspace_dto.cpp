/*
 * Builds the JSON objects for the pair workspace's matches by hand, one overload per record, from
 * the small spans and keys up to the whole match, which nests the others. Plain assignment writes
 * a key whatever its value; the PutOmitEmpty helper is used for keys that may be absent. The key
 * names, their order and the omit choices repeat the record descriptions in the header, so a field
 * added or renamed has to change in both places.
 */
#include "backend/app/wire/workspace_dto.h"

namespace tendra::app {

// Local offsets are always written, since 0 is an ordinary start. The clean and global ones drop
// out at 0: a span with CleanStart 0 and CleanEnd 12 writes only cleanEnd, so a reader takes a
// missing offset as 0.
Json ToJson(const MatchSpanDTO& s) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "segIndex", s.SegIndex);
  json::PutOmitEmpty(j, "parseBlockId", s.ParseBlockID);
  j["localStart"] = s.LocalStart;
  j["localEnd"] = s.LocalEnd;
  json::PutOmitEmpty(j, "cleanStart", s.CleanStart);
  json::PutOmitEmpty(j, "cleanEnd", s.CleanEnd);
  json::PutOmitEmpty(j, "globalStart", s.GlobalStart);
  json::PutOmitEmpty(j, "globalEnd", s.GlobalEnd);
  return j;
}

// cells is written even when empty; hitCols and rowSpans are absent when there is nothing to list.
Json ToJson(const TableRowKeyDTO& k) {
  Json j = Json::object();
  j["table"] = k.Table;
  j["row"] = k.Row;
  j["cells"] = k.Cells;
  json::PutOmitEmpty(j, "hitCols", Json(k.HitCols));
  json::PutOmitEmpty(j, "rowSpans", Json(k.RowSpans));
  return j;
}

// A hit at the very beginning of its paragraph has local start 0 and so no localStartA key, though
// localEndA is present. A reader must not take the missing start for a hit without a position.
Json ToJson(const SentenceHitDTO& h) {
  Json j = Json::object();
  j["sentAIndex"] = h.SentAIndex;
  j["sentBIndex"] = h.SentBIndex;
  j["score"] = json::Number(h.Score);
  json::PutOmitEmpty(j, "textA", h.TextA);
  json::PutOmitEmpty(j, "textB", h.TextB);
  json::PutOmitEmpty(j, "overlapPreview", h.OverlapPreview);
  json::PutOmitEmpty(j, "localStartA", h.LocalStartA);
  json::PutOmitEmpty(j, "localEndA", h.LocalEndA);
  json::PutOmitEmpty(j, "localStartB", h.LocalStartB);
  json::PutOmitEmpty(j, "localEndB", h.LocalEndB);
  json::PutOmitEmpty(j, "evidenceScale", h.EvidenceScale);
  return j;
}

// All eight offsets are written, so an unmapped display range shows as an explicit -1/-1. Test for
// it before slicing the display text; the clean offsets beside it stay usable, but only on the
// compare-clean forms.
Json ToJson(const DiffSpanDTO& d) {
  Json j = Json::object();
  j["startA"] = d.StartA;
  j["endA"] = d.EndA;
  j["startB"] = d.StartB;
  j["endB"] = d.EndB;
  j["displayStartA"] = d.DisplayStartA;
  j["displayEndA"] = d.DisplayEndA;
  j["displayStartB"] = d.DisplayStartB;
  j["displayEndB"] = d.DisplayEndB;
  return j;
}

Json ToJson(const EvidenceRuneSpanDTO& s) {
  Json j = Json::object();
  j["start"] = s.Start;
  j["end"] = s.End;
  return j;
}

Json ToJson(const MatchMarkDTO& m) {
  Json j = Json::object();
  j["mode"] = m.Mode;
  return j;
}

Json ToJson(const PaintRunDTO& r) {
  Json j = Json::object();
  j["start"] = r.Start;
  j["end"] = r.End;
  j["kind"] = r.Kind;
  return j;
}

// A side whose display text is empty has no runs to cover it, and its list is then absent.
Json ToJson(const PaintIRDTO& ir) {
  Json j = Json::object();
  j["v"] = ir.V;
  json::PutRecords(j, "runsA", ir.RunsA);
  json::PutRecords(j, "runsB", ir.RunsB);
  return j;
}

Json ToJson(const EvidencePagesDTO& p) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "a", p.A);
  json::PutOmitEmpty(j, "b", p.B);
  return j;
}

Json ToJson(const EvidenceSpanRefDTO& s) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "aLocalStart", s.ALocalStart);
  json::PutOmitEmpty(j, "aLocalEnd", s.ALocalEnd);
  json::PutOmitEmpty(j, "bLocalStart", s.BLocalStart);
  json::PutOmitEmpty(j, "bLocalEnd", s.BLocalEnd);
  return j;
}

Json ToJson(const MatchEvidenceDTO& e) {
  Json j = Json::object();
  // The key is always present: null means no list was made, [] means one was made and came out
  // empty. Passing it through an omit helper would merge the two.
  j["reasonCodes"] = e.ReasonCodes ? Json(*e.ReasonCodes) : Json(nullptr);
  json::PutOmitEmpty(j, "lexiconHits", Json(e.LexiconHits));
  json::PutOmitEmpty(j, "featureCodes", Json(e.FeatureCodes));
  json::PutOmitEmpty(j, "anchor", e.Anchor);
  json::PutNumber(j, "coverage", e.Coverage);
  json::PutOmitEmpty(j, "segA", e.SegA);
  json::PutOmitEmpty(j, "segB", e.SegB);
  json::PutRecord(j, "spans", e.Spans);
  json::PutRecord(j, "pages", e.Pages);
  return j;
}

// Flattens the members inherited from the compare package's record and the wire's own members into
// one object, with no nested base.
Json ToJson(const MatchAnchorDTO& m) {
  Json j = Json::object();
  j["id"] = m.ID;
  j["segAIndex"] = m.SegAIndex;
  j["segBIndex"] = m.SegBIndex;
  json::PutOmitEmpty(j, "segANormId", m.SegANormID);
  json::PutOmitEmpty(j, "segBNormId", m.SegBNormID);
  j["score"] = json::Number(m.Score);
  j["highlightLevel"] = m.HighlightLevel;
  j["textA"] = m.TextA;
  j["textB"] = m.TextB;
  json::PutOmitEmpty(j, "textARaw", m.TextARaw);
  json::PutOmitEmpty(j, "textBRaw", m.TextBRaw);
  j["textAPreview"] = m.TextAPreview;
  j["textBPreview"] = m.TextBPreview;
  // Present only when true, so a missing key reads as false; isTableRowMatch below works the same
  // way.
  json::PutOmitEmpty(j, "excludedByTender", m.ExcludedByTender);
  json::PutOmitEmpty(j, "entityKinds", Json(m.EntityKinds));
  json::PutOmitEmpty(j, "pageA", m.PageA);
  json::PutOmitEmpty(j, "pageB", m.PageB);
  json::PutOmitEmpty(j, "pageLabelA", m.PageLabelA);
  json::PutOmitEmpty(j, "pageLabelB", m.PageLabelB);
  json::PutOmitEmpty(j, "parseBlockIdA", m.ParseBlockIDA);
  json::PutOmitEmpty(j, "parseBlockIdB", m.ParseBlockIDB);
  json::PutOmitEmpty(j, "matchTier", m.MatchTier);
  json::PutOmitEmpty(j, "overlapRunes", m.OverlapRunes);
  json::PutOmitEmpty(j, "overlapPreview", m.OverlapPreview);
  json::PutOmitEmpty(j, "sectionId", m.SectionID);
  json::PutOmitEmpty(j, "sectionTitle", m.SectionTitle);
  json::PutOmitEmpty(j, "clusterId", m.ClusterID);
  json::PutOmitEmpty(j, "clusterSize", m.ClusterSize);
  json::PutRecords(j, "sentenceHits", m.SentenceHits);
  json::PutRecord(j, "spanA", m.SpanA);
  json::PutRecord(j, "spanB", m.SpanB);
  json::PutRecords(j, "extraSpansA", m.ExtraSpansA);
  json::PutRecords(j, "extraSpansB", m.ExtraSpansB);
  json::PutOmitEmpty(j, "nearExactMode", m.NearExactMode);
  json::PutRecord(j, "mark", m.Mark);
  json::PutRecord(j, "paintIr", m.PaintIr);
  json::PutOmitEmpty(j, "evidenceTier", m.EvidenceTier);
  json::PutRecord(j, "evidence", m.Evidence);
  json::PutOmitEmpty(j, "evidenceScale", m.EvidenceScale);
  json::PutOmitEmpty(j, "tier", m.Tier);
  json::PutOmitEmpty(j, "scale", m.Scale);
  json::PutOmitEmpty(j, "source", m.Source);
  json::PutOmitEmpty(j, "isTableRowMatch", m.IsTableRowMatch);
  json::PutRecord(j, "tableRowA", m.TableRowA);
  json::PutRecord(j, "tableRowB", m.TableRowB);
  json::PutOmitEmpty(j, "blockKind", m.BlockKind);
  json::PutOmitEmpty(j, "bodyRange", m.BodyRange);
  json::PutRecords(j, "sentenceSpansA", m.SentenceSpansA);
  json::PutRecords(j, "sentenceSpansB", m.SentenceSpansB);
  json::PutOmitEmpty(j, "equalTextA", m.EqualTextA);
  json::PutOmitEmpty(j, "equalTextB", m.EqualTextB);
  // These spans count runes of the compare-clean form, while the equalDisplaySpans lists count
  // runes of textA and textB. Cutting textA with equalSpansA could mark the wrong characters.
  json::PutRecords(j, "equalSpansA", m.EqualSpansA);
  json::PutRecords(j, "equalSpansB", m.EqualSpansB);
  json::PutRecords(j, "equalDisplaySpansA", m.EqualDisplaySpansA);
  json::PutRecords(j, "equalDisplaySpansB", m.EqualDisplaySpansB);
  // Unset and empty stay distinct here as well: without a list the value is null, while a match
  // compared and found without differences gives [].
  if (m.DiffStruct) {
    Json a = Json::array();
    for (const auto& d : *m.DiffStruct) a.push_back(ToJson(d));
    j["diffStruct"] = std::move(a);
  } else {
    j["diffStruct"] = nullptr;
  }
  return j;
}

Json ToJson(const std::vector<MatchAnchorDTO>& matches) { return json::Records(matches); }

}  // namespace tendra::app
