#include "backend/app/workspace/workspace_assembly.h"

#include "backend/app/workspace/workspace_context.h"

namespace tendra::app {

Json ToJson(const DocumentPreviewMetaDTO& d) {
  Json j = Json::object();
  j["id"] = d.ID;
  j["fileName"] = d.FileName;
  j["format"] = d.Format;
  j["paragraphCount"] = d.ParagraphCount;
  json::PutOmitEmpty(j, "fileHash", d.FileHash);
  json::PutOmitEmpty(j, "fileSize", d.FileSize);
  json::PutOmitEmpty(j, "sidecarSource", d.SidecarSource);
  json::PutOmitEmpty(j, "capability", d.Capability);
  json::PutOmitEmpty(j, "structureCapability", d.StructureCapability);
  json::PutOmitEmpty(j, "structureNote", d.StructureNote);
  json::PutOmitEmpty(j, "structureAnchorAllowed", d.StructureAnchorAllowed);
  json::PutOmitEmpty(j, "tableEvidenceReliable", d.TableEvidenceReliable);
  return j;
}

Json ToJson(const PairTenderExclusionDTO& t) {
  Json j = Json::object();
  j["enabled"] = t.Enabled;
  json::PutOmitEmpty(j, "tenderDocId", t.TenderDocID);
  json::PutOmitEmpty(j, "tenderDocName", t.TenderDocName);
  j["excludedSegmentCount"] = t.ExcludedSegmentCount;
  j["excludedParagraphCount"] = t.ExcludedParagraphCount;
  j["hasExcludedSegments"] = t.HasExcludedSegments;
  return j;
}

Json ToJson(const PairWorkspaceDTO& w) {
  Json j = Json::object();
  j["pairId"] = w.PairID;
  j["docA"] = ToJson(w.DocA);
  j["docB"] = ToJson(w.DocB);
  j["scores"] = ToJson(w.Scores);
  j["metadataFlags"] = Json(w.MetadataFlags);
  j["matches"] = ToJson(w.Matches);
  if (w.Evidence && !w.Evidence->empty()) j["evidence"] = json::Records(*w.Evidence);
  j["fingerprintHints"] = json::Records(w.FingerprintHints);
  j["metadataA"] = json::Records(w.MetadataA);
  j["metadataB"] = json::Records(w.MetadataB);
  j["paragraphsA"] = json::Records(w.ParagraphsA);
  j["paragraphsB"] = json::Records(w.ParagraphsB);
  json::PutOmitEmpty(j, "paragraphsPartial", w.ParagraphsPartial);
  j["formatCompare"] = ToJson(w.FormatCompare);
  j["imageCompare"] = ToJson(w.ImageCompare);
  j["focusKeywords"] = w.FocusKeywords ? Json(*w.FocusKeywords) : Json(nullptr);
  j["sameFile"] = w.SameFile;
  if (w.TenderExclusion) j["tenderExclusion"] = ToJson(*w.TenderExclusion);
  if (w.CollusionClues) j["collusionClues"] = ToJson(*w.CollusionClues);
  if (w.EntityReviews && !w.EntityReviews->empty()) j["entityReviews"] = json::Records(*w.EntityReviews);
  json::PutRecords(j, "outlineA", w.OutlineA);
  json::PutRecords(j, "outlineB", w.OutlineB);
  json::PutRecords(j, "sectionAlignments", w.SectionAlignments);
  if (w.ContentAlignment) j["contentAlignment"] = ToJson(*w.ContentAlignment);
  json::PutRecords(j, "sectionDupStats", w.SectionDupStats);
  j["visibleContentCount"] = w.VisibleContentCount;
  json::PutOmitEmpty(j, "visibleFingerprintCount", w.VisibleFingerprintCount);
  json::PutOmitEmpty(j, "normConfigHash", w.NormConfigHash);
  json::PutRecords(j, "tableRowViewsA", w.TableRowViewsA);
  json::PutRecords(j, "tableRowViewsB", w.TableRowViewsB);
  json::PutOmitEmpty(j, "needsReanalyze", w.NeedsReanalyze);
  if (w.WorkspaceValidation) j["workspaceValidation"] = ToJson(*w.WorkspaceValidation);
  json::PutOmitEmpty(j, "segmentsAlgoVersion", w.SegmentsAlgoVersion);
  j["currentSegmentsAlgoVersion"] = w.CurrentSegmentsAlgoVersion;
  json::PutOmitEmpty(j, "needsPairRerun", w.NeedsPairRerun);
  return j;
}

Json ToJson(const SegmentMatchDTO& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  j["score"] = json::Number(s.Score);
  j["textA"] = s.TextA;
  j["textB"] = s.TextB;
  return j;
}

Json ToJson(const PairDetailDTO& d) {
  Json j = Json::object();
  j["pairId"] = d.PairID;
  j["docA"] = d.DocA.is_null() ? Json::object() : d.DocA;
  j["docB"] = d.DocB.is_null() ? Json::object() : d.DocB;
  j["scores"] = ToJson(d.Scores);
  j["metadataFlags"] = Json(d.MetadataFlags);
  j["similarSegments"] = json::Records(d.SimilarSegments);
  return j;
}

Json ToJson(const MatchTextsDTO& m) {
  Json j = Json::object();
  j["pairId"] = m.PairID;
  j["matchId"] = m.MatchID;
  j["textA"] = m.TextA;
  j["textB"] = m.TextB;
  json::PutOmitEmpty(j, "cleanA", m.CleanA);
  json::PutOmitEmpty(j, "cleanB", m.CleanB);
  return j;
}

Json ToJson(const SegmentDiffDTO& d) {
  Json j = Json::object();
  j["segmentId"] = d.SegmentID;
  Json chunks = Json::array();
  for (const auto& c : d.Chunks) chunks.push_back(Json{{"type", c.Type}, {"text", c.Text}});
  j["chunks"] = std::move(chunks);
  return j;
}

void syncParagraphTexts(std::vector<ParagraphManifestDTO>& manifests, const std::vector<MatchAnchorDTO>& matches,
                        bool sideA) {
  std::map<std::string, MatchAnchorDTO> byID;
  for (const auto& m : matches)
    if (!m.ID.empty()) byID.insert_or_assign(m.ID, m);
  syncParagraphTextsFromMap(manifests, byID, sideA);
}

}  // namespace tendra::app
