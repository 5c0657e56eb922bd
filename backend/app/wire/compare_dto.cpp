/*
 * Turns compare settings, start requests, job statuses and metadata records into JSON, and reads
 * settings and requests back. Writing fills one object key by key, and each key has its own rule
 * for empty values. Reading passes the members through an ObjectReader, which holds on to a type
 * error until the function asks for it. A request contains the settings, so its writer and its
 * reader call the ones for CompareConfigDTO.
 */
#include "backend/app/wire/compare_dto.h"

namespace tendra::app {

Json ToJson(const CompareConfigDTO& c) {
  Json j = Json::object();
  j["simHashMaxDistance"] = c.SimHashMaxDistance;
  j["minHashThreshold"] = c.MinHashThreshold;
  j["ngramThreshold"] = c.NgramThreshold;
  j["maxDiffPairs"] = c.MaxDiffPairs;
  j["ignoreHeaders"] = c.IgnoreHeaders;
  json::PutOmitEmpty(j, "ignoreTables", c.IgnoreTables);
  j["whitelistTexts"] = json::StringsOrNull(c.WhitelistTexts);
  json::PutOmitEmpty(j, "screeningMode", c.ScreeningMode);
  json::PutOmitEmpty(j, "analysisMode", c.AnalysisMode);
  json::PutOmitEmpty(j, "segmentMatchThreshold", c.SegmentMatchThreshold);
  json::PutOmitEmpty(j, "minOverlapRunes", c.MinOverlapRunes);
  json::PutOmitEmpty(j, "minMergedSpanRunes", c.MinMergedSpanRunes);
  json::PutOmitEmpty(j, "enableCompareOffsetMap", c.EnableCompareOffsetMap);
  // Tests whether a value is set, not whether it is true: a set false is written as false, and
  // only an unset one drops the key. The plain flags above drop the key for false.
  if (c.EnableExactRunsPass) j["enableExactRunsPass"] = *c.EnableExactRunsPass;
  if (c.EnableTableRowMatch) j["enableTableRowMatch"] = *c.EnableTableRowMatch;
  return j;
}

Json ToJson(const CompareRequestDTO& r) {
  Json j = Json::object();
  j["projectId"] = r.ProjectID;
  j["config"] = ToJson(r.Config);
  json::PutOmitEmpty(j, "tenderDocId", r.TenderDocID);
  if (!r.DocIDs.empty()) j["docIds"] = r.DocIDs;
  return j;
}

Json ToJson(const JobStatusDTO& s) {
  Json j = Json::object();
  j["jobId"] = s.JobID;
  j["status"] = s.Status;
  j["stage"] = s.Stage;
  j["percent"] = json::Number(s.Percent);
  j["message"] = s.Message;
  json::PutOmitEmpty(j, "errorMsg", s.ErrorMsg);
  json::PutOmitEmpty(j, "startedAt", s.StartedAt);
  json::PutOmitEmpty(j, "queuePosition", s.QueuePosition);
  return j;
}

Json ToJson(const MetadataRecordDTO& m) {
  Json j = Json::object();
  j["key"] = m.Key;
  j["value"] = m.Value;
  json::PutOmitEmpty(j, "source", m.Source);
  return j;
}

Json ToJson(const std::vector<MetadataRecordDTO>& list) { return json::Records(list); }

namespace {

// Changes out only if the member is there and is a boolean, so a fresh config keeps nullopt for an
// absent key but gets false for an explicit false. A number such as 1 is reported as an error, not
// converted.
void optionalBool(json::ObjectReader& r, const char* key, std::optional<bool>& out) {
  const Json* m = r.Member(key);
  if (m == nullptr) return;
  if (!m->is_boolean()) return r.Bad(key, "a boolean");
  out = m->get<bool>();
}

}  // namespace

Result<CompareConfigDTO> CompareConfigDTOFromJson(const Json& j) {
  CompareConfigDTO c;
  json::ObjectReader r(j, "compare config");
  r.Int("simHashMaxDistance", c.SimHashMaxDistance);
  r.Float("minHashThreshold", c.MinHashThreshold);
  r.Float("ngramThreshold", c.NgramThreshold);
  r.Int("maxDiffPairs", c.MaxDiffPairs);
  r.Bool("ignoreHeaders", c.IgnoreHeaders);
  r.Bool("ignoreTables", c.IgnoreTables);
  r.Strings("whitelistTexts", c.WhitelistTexts);
  r.Bool("screeningMode", c.ScreeningMode);
  r.Str("analysisMode", c.AnalysisMode);
  r.Float("segmentMatchThreshold", c.SegmentMatchThreshold);
  r.Int("minOverlapRunes", c.MinOverlapRunes);
  r.Int("minMergedSpanRunes", c.MinMergedSpanRunes);
  r.Bool("enableCompareOffsetMap", c.EnableCompareOffsetMap);
  optionalBool(r, "enableExactRunsPass", c.EnableExactRunsPass);
  optionalBool(r, "enableTableRowMatch", c.EnableTableRowMatch);
  return r.Finish(std::move(c));
}

Result<CompareRequestDTO> CompareRequestDTOFromJson(const Json& j) {
  CompareRequestDTO out;
  json::ObjectReader r(j, "compare request");
  r.Str("projectId", out.ProjectID);
  r.Str("tenderDocId", out.TenderDocID);
  r.Strings("docIds", out.DocIDs);
  // Comes before the settings are read, so a wrong type in the request's own members is reported
  // ahead of one inside config.
  if (!r.ok()) return Fail(r.error());
  // A request without config is accepted and keeps the default settings, with zero limits and the
  // two optional passes unset.
  if (const Json* cfg = r.Member("config")) {
    auto c = CompareConfigDTOFromJson(*cfg);
    if (!c) return Fail(c.error());
    out.Config = std::move(*c);
  }
  return out;
}

}  // namespace tendra::app
