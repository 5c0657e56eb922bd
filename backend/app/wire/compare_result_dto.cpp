#include "backend/app/wire/compare_result_dto.h"

namespace tendra::app {

Json ToJson(const DocSummaryDTO& d) {
  Json j = Json::object();
  j["id"] = d.ID;
  j["name"] = d.Name;
  json::PutOmitEmpty(j, "fileHash", d.FileHash);
  return j;
}

Json ToJson(const SameFilePairDTO& p) {
  Json j = Json::object();
  j["docAId"] = p.DocAID;
  j["docBId"] = p.DocBID;
  j["docAName"] = p.DocAName;
  j["docBName"] = p.DocBName;
  j["fileHash"] = p.FileHash;
  return j;
}

namespace {

// ---- reading ------------------------------------------------------------------------

Result<DimensionScoresDTO> dimensionsFromJson(const Json& j) {
  json::ObjectReader r(j, "dimensionScores");
  DimensionScoresDTO d;
  r.Float("keyInfo", d.KeyInfo);
  r.Float("metadata", d.Metadata);
  r.Float("format", d.Format);
  r.Float("image", d.Image);
  r.Float("content", d.Content);
  r.Float("fingerprint", d.Fingerprint);
  return r.Finish(d);
}

Result<PairScoreDTO> scoresFromJson(const Json& j) {
  json::ObjectReader r(j, "scores");
  PairScoreDTO s;
  r.Float("overall", s.OverallScore);
  r.Int("simHashDist", s.SimHashDistance);
  r.Float("minHashJaccard", s.MinHashJaccard);
  r.Float("evidenceScore", s.EvidenceScore);
  r.Float("metadataRisk", s.MetadataRisk);
  r.Float("formatScore", s.FormatScore);
  r.Str("flag", s.Flag);
  return r.Finish(s);
}

// A nested record member through fn; absent or null keeps out.
template <typename T, typename Fn>
void nested(json::ObjectReader& r, const char* key, T& out, Fn&& fn) {
  const Json* m = r.Member(key);
  if (m == nullptr) return;
  auto v = fn(*m);
  if (!v) return r.Fault(v.error());
  out = std::move(*v);
}

Result<PairSummaryDTO> pairSummaryFromJson(const Json& j) {
  json::ObjectReader r(j, "topPairs");
  PairSummaryDTO p;
  r.Str("pairId", p.PairID);
  r.Str("docAName", p.DocAName);
  r.Str("docBName", p.DocBName);
  r.Float("overallScore", p.OverallScore);
  r.Float("comprehensiveRisk", p.ComprehensiveRisk);
  r.Str("riskLevel", p.RiskLevel);
  r.Str("flag", p.Flag);
  nested(r, "scores", p.Scores, scoresFromJson);
  nested(r, "dimensionScores", p.DimensionScores, dimensionsFromJson);
  r.Int("segmentCount", p.SegmentCount);
  r.Int("focusKeywordHitCount", p.FocusKeywordHitCount);
  r.Int("imageExactCount", p.ImageExactCount);
  r.Int("imageSimilarCount", p.ImageSimilarCount);
  r.Int("fingerprintHintCount", p.FingerprintHintCount);
  r.Int("excludedSegmentCount", p.ExcludedSegmentCount);
  if (r.Member("metadataFlags") != nullptr) {
    std::vector<std::string> flags;
    r.Strings("metadataFlags", flags);
    p.MetadataFlags = std::move(flags);
  }
  r.Int("metadataSameCount", p.MetadataSameCount);
  r.Int("formatEvidenceCount", p.FormatEvidenceCount);
  r.Bool("sameFile", p.SameFile);
  r.Strings("riskTriggers", p.RiskTriggers);
  r.Str("structureCapabilityA", p.StructureCapabilityA);
  r.Str("structureCapabilityB", p.StructureCapabilityB);
  r.Str("structureNoteA", p.StructureNoteA);
  r.Str("structureNoteB", p.StructureNoteB);
  return r.Finish(std::move(p));
}

Result<MatrixCellDTO> matrixCellFromJson(const Json& j) {
  json::ObjectReader r(j, "matrix");
  MatrixCellDTO m;
  r.Str("pairId", m.PairID);
  r.Str("docAId", m.DocAID);
  r.Str("docBId", m.DocBID);
  r.Float("score", m.Score);
  r.Float("comprehensiveRisk", m.ComprehensiveRisk);
  r.Str("riskLevel", m.RiskLevel);
  r.Float("evidenceScore", m.EvidenceScore);
  r.Float("minHashJaccard", m.MinHashJaccard);
  r.Float("metadataRisk", m.MetadataRisk);
  r.Float("formatScore", m.FormatScore);
  r.Int("imageHitCount", m.ImageHitCount);
  r.Int("imageExactCount", m.ImageExactCount);
  r.Int("imageSimilarCount", m.ImageSimilarCount);
  r.Int("segmentCount", m.SegmentCount);
  r.Int("focusKeywordHitCount", m.FocusKeywordHitCount);
  r.Bool("sameFile", m.SameFile);
  r.Strings("riskTriggers", m.RiskTriggers);
  r.Int("fingerprintHintCount", m.FingerprintHintCount);
  nested(r, "dimensionScores", m.DimensionScores, dimensionsFromJson);
  r.Str("flag", m.Flag);
  return r.Finish(std::move(m));
}

Result<DocSummaryDTO> docFromJson(const Json& j) {
  json::ObjectReader r(j, "documents");
  DocSummaryDTO d;
  r.Str("id", d.ID);
  r.Str("name", d.Name);
  r.Str("fileHash", d.FileHash);
  return r.Finish(d);
}

Result<SameFilePairDTO> sameFileFromJson(const Json& j) {
  json::ObjectReader r(j, "sameFilePairs");
  SameFilePairDTO p;
  r.Str("docAId", p.DocAID);
  r.Str("docBId", p.DocBID);
  r.Str("docAName", p.DocAName);
  r.Str("docBName", p.DocBName);
  r.Str("fileHash", p.FileHash);
  return r.Finish(p);
}

Result<TenderExclusionStatsDTO> tenderFromJson(const Json& j) {
  json::ObjectReader r(j, "tenderExclusion");
  TenderExclusionStatsDTO t;
  r.Bool("enabled", t.Enabled);
  r.Str("tenderDocId", t.TenderDocID);
  r.Int("tenderParagraphCount", t.TenderParagraphCount);
  r.Int("excludedParagraphCount", t.ExcludedParagraphCount);
  r.Int("excludedSegmentCount", t.ExcludedSegmentCount);
  r.Int("affectedPairCount", t.AffectedPairCount);
  r.Int("configRefCount", t.ConfigRefCount);
  r.Int("configTextExcludedCount", t.ConfigTextExcludedCount);
  r.Int("indexExcludedCount", t.IndexExcludedCount);
  r.Int("comparedPairCount", t.ComparedPairCount);
  return r.Finish(t);
}

Result<CompareJobSummaryDTO> jobSummaryFromJson(const Json& j) {
  json::ObjectReader r(j, "latestJob");
  CompareJobSummaryDTO s;
  r.Str("jobId", s.JobID);
  r.Str("status", s.Status);
  r.Int("createdAt", s.CreatedAt);
  r.Int("startedAt", s.StartedAt);
  r.Int("endedAt", s.EndedAt);
  r.Int("pairCount", s.PairCount);
  r.Str("errorMsg", s.ErrorMsg);
  return r.Finish(s);
}

}  // namespace

Json ToJson(const PairScoreDTO& s) {
  Json j = Json::object();
  j["overall"] = json::Number(s.OverallScore);
  j["simHashDist"] = s.SimHashDistance;
  j["minHashJaccard"] = json::Number(s.MinHashJaccard);
  j["evidenceScore"] = json::Number(s.EvidenceScore);
  j["metadataRisk"] = json::Number(s.MetadataRisk);
  j["formatScore"] = json::Number(s.FormatScore);
  j["flag"] = s.Flag;
  return j;
}

Json ToJson(const DimensionScoresDTO& d) {
  Json j = Json::object();
  j["keyInfo"] = json::Number(d.KeyInfo);
  j["metadata"] = json::Number(d.Metadata);
  j["format"] = json::Number(d.Format);
  j["image"] = json::Number(d.Image);
  j["content"] = json::Number(d.Content);
  json::PutNumber(j, "fingerprint", d.Fingerprint);
  return j;
}

Json ToJson(const PairSummaryDTO& p) {
  Json j = Json::object();
  j["pairId"] = p.PairID;
  j["docAName"] = p.DocAName;
  j["docBName"] = p.DocBName;
  j["overallScore"] = json::Number(p.OverallScore);
  j["comprehensiveRisk"] = json::Number(p.ComprehensiveRisk);
  j["riskLevel"] = p.RiskLevel;
  j["flag"] = p.Flag;
  j["scores"] = ToJson(p.Scores);
  j["dimensionScores"] = ToJson(p.DimensionScores);
  j["segmentCount"] = p.SegmentCount;
  json::PutOmitEmpty(j, "focusKeywordHitCount", p.FocusKeywordHitCount);
  json::PutOmitEmpty(j, "imageExactCount", p.ImageExactCount);
  json::PutOmitEmpty(j, "imageSimilarCount", p.ImageSimilarCount);
  json::PutOmitEmpty(j, "fingerprintHintCount", p.FingerprintHintCount);
  json::PutOmitEmpty(j, "excludedSegmentCount", p.ExcludedSegmentCount);
  j["metadataFlags"] = p.MetadataFlags ? Json(*p.MetadataFlags) : Json(nullptr);
  json::PutOmitEmpty(j, "metadataSameCount", p.MetadataSameCount);
  json::PutOmitEmpty(j, "formatEvidenceCount", p.FormatEvidenceCount);
  j["sameFile"] = p.SameFile;
  if (!p.RiskTriggers.empty()) j["riskTriggers"] = Json(p.RiskTriggers);
  json::PutOmitEmpty(j, "structureCapabilityA", p.StructureCapabilityA);
  json::PutOmitEmpty(j, "structureCapabilityB", p.StructureCapabilityB);
  json::PutOmitEmpty(j, "structureNoteA", p.StructureNoteA);
  json::PutOmitEmpty(j, "structureNoteB", p.StructureNoteB);
  json::PutOmitEmpty(j, "docRemoved", p.DocRemoved);
  return j;
}

Json ToJson(const MatrixCellDTO& m) {
  Json j = Json::object();
  j["pairId"] = m.PairID;
  j["docAId"] = m.DocAID;
  j["docBId"] = m.DocBID;
  j["score"] = json::Number(m.Score);
  j["comprehensiveRisk"] = json::Number(m.ComprehensiveRisk);
  j["riskLevel"] = m.RiskLevel;
  j["evidenceScore"] = json::Number(m.EvidenceScore);
  j["minHashJaccard"] = json::Number(m.MinHashJaccard);
  j["metadataRisk"] = json::Number(m.MetadataRisk);
  j["formatScore"] = json::Number(m.FormatScore);
  j["imageHitCount"] = m.ImageHitCount;
  json::PutOmitEmpty(j, "imageExactCount", m.ImageExactCount);
  json::PutOmitEmpty(j, "imageSimilarCount", m.ImageSimilarCount);
  json::PutOmitEmpty(j, "segmentCount", m.SegmentCount);
  json::PutOmitEmpty(j, "focusKeywordHitCount", m.FocusKeywordHitCount);
  json::PutOmitEmpty(j, "sameFile", m.SameFile);
  if (!m.RiskTriggers.empty()) j["riskTriggers"] = Json(m.RiskTriggers);
  json::PutOmitEmpty(j, "fingerprintHintCount", m.FingerprintHintCount);
  j["dimensionScores"] = ToJson(m.DimensionScores);
  j["flag"] = m.Flag;
  return j;
}

Json ToJson(const TenderExclusionStatsDTO& t) {
  Json j = Json::object();
  j["enabled"] = t.Enabled;
  json::PutOmitEmpty(j, "tenderDocId", t.TenderDocID);
  j["tenderParagraphCount"] = t.TenderParagraphCount;
  j["excludedParagraphCount"] = t.ExcludedParagraphCount;
  j["excludedSegmentCount"] = t.ExcludedSegmentCount;
  j["affectedPairCount"] = t.AffectedPairCount;
  json::PutOmitEmpty(j, "configRefCount", t.ConfigRefCount);
  json::PutOmitEmpty(j, "configTextExcludedCount", t.ConfigTextExcludedCount);
  json::PutOmitEmpty(j, "indexExcludedCount", t.IndexExcludedCount);
  json::PutOmitEmpty(j, "comparedPairCount", t.ComparedPairCount);
  return j;
}

Json ToJson(const CompareResultDTO& r) {
  Json j = Json::object();
  j["jobId"] = r.JobID;
  j["projectId"] = r.ProjectID;
  j["pairCount"] = r.PairCount;
  j["selectedDocCount"] = r.SelectedDocCount;
  json::PutOmitEmpty(j, "analysisMode", r.AnalysisMode);
  j["topPairs"] = json::Records(r.TopPairs);
  j["matrix"] = json::Records(r.Matrix);
  j["documents"] = json::Records(r.Documents);
  j["sameFilePairs"] = r.SameFilePairs ? json::Records(*r.SameFilePairs) : Json(nullptr);
  if (r.TenderExclusion) j["tenderExclusion"] = ToJson(*r.TenderExclusion);
  json::PutRecords(j, "leftOutDocuments", r.LeftOutDocuments);
  json::PutRecords(j, "failedPairs", r.FailedPairs);
  if (!r.RemovedDocIDs.empty()) j["removedDocIds"] = r.RemovedDocIDs;
  return j;
}

Json ToJson(const CompareJobSummaryDTO& s) {
  Json j = Json::object();
  j["jobId"] = s.JobID;
  j["status"] = s.Status;
  j["createdAt"] = s.CreatedAt;
  json::PutOmitEmpty(j, "startedAt", s.StartedAt);
  json::PutOmitEmpty(j, "endedAt", s.EndedAt);
  j["pairCount"] = s.PairCount;
  json::PutOmitEmpty(j, "errorMsg", s.ErrorMsg);
  return j;
}

Json ToJson(const std::vector<CompareJobSummaryDTO>& l) { return json::Records(l); }

Json ToJson(const ProjectCardSummaryDTO& c) {
  Json j = Json::object();
  j["projectId"] = c.ProjectID;
  j["status"] = c.Status;
  json::PutOmitEmpty(j, "riskLevel", c.RiskLevel);
  json::PutNumber(j, "topRisk", c.TopRisk);
  json::PutNumber(j, "repeatRate", c.RepeatRate);
  json::PutOmitEmpty(j, "highSegmentCount", c.HighSegmentCount);
  json::PutOmitEmpty(j, "pairCount", c.PairCount);
  json::PutNumber(j, "progress", c.Progress);
  if (c.LatestJob) j["latestJob"] = ToJson(*c.LatestJob);
  return j;
}

Json ToJson(const std::vector<ProjectCardSummaryDTO>& l) { return json::Records(l); }

Json ToJson(const PairRerunHintDTO& h) {
  Json j = Json::object();
  j["pairId"] = h.PairID;
  j["segmentsAlgoVersion"] = h.SegmentsAlgoVersion;
  j["currentSegmentsAlgoVersion"] = h.CurrentSegmentsAlgoVersion;
  j["needsRerun"] = h.NeedsRerun;
  return j;
}

Result<CompareResultDTO> CompareResultDTOFromJson(const Json& j) {
  json::ObjectReader r(j, "result");
  CompareResultDTO out;
  r.Str("jobId", out.JobID);
  r.Str("projectId", out.ProjectID);
  r.Int("pairCount", out.PairCount);
  r.Int("selectedDocCount", out.SelectedDocCount);
  r.Str("analysisMode", out.AnalysisMode);
  r.Records("topPairs", out.TopPairs, pairSummaryFromJson);
  r.Records("matrix", out.Matrix, matrixCellFromJson);
  r.Records("documents", out.Documents, docFromJson);
  if (r.Member("sameFilePairs") != nullptr) {
    std::vector<SameFilePairDTO> pairs;
    r.Records("sameFilePairs", pairs, sameFileFromJson);
    out.SameFilePairs = std::move(pairs);
  }
  if (r.Member("tenderExclusion") != nullptr) {
    TenderExclusionStatsDTO t;
    nested(r, "tenderExclusion", t, tenderFromJson);
    out.TenderExclusion = t;
  }
  r.Records("leftOutDocuments", out.LeftOutDocuments, compare::LeftOutDocumentFromJson);
  r.Records("failedPairs", out.FailedPairs, compare::FailedPairFromJson);
  return r.Finish(std::move(out));
}

Result<ProjectCardSummaryDTO> ProjectCardSummaryDTOFromJson(const Json& j) {
  json::ObjectReader r(j, "summary");
  ProjectCardSummaryDTO c;
  r.Str("projectId", c.ProjectID);
  r.Str("status", c.Status);
  r.Str("riskLevel", c.RiskLevel);
  r.Float("topRisk", c.TopRisk);
  r.Float("repeatRate", c.RepeatRate);
  r.Int("highSegmentCount", c.HighSegmentCount);
  r.Int("pairCount", c.PairCount);
  r.Float("progress", c.Progress);
  if (r.Member("latestJob") != nullptr) {
    CompareJobSummaryDTO s;
    nested(r, "latestJob", s, jobSummaryFromJson);
    c.LatestJob = s;
  }
  return r.Finish(std::move(c));
}

}  // namespace tendra::app
