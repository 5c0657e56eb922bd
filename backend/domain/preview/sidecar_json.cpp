#include "backend/base/json.h"
#include "backend/domain/preview/sidecar.h"

namespace tendra::preview {
namespace {

Result<SidecarEntry> EntryFromJson(const Json& j) {
  json::ObjectReader r(j, "sidecar entry");
  SidecarEntry e;
  r.Str("blockId", e.BlockID);
  r.Int("index", e.Index);
  r.Str("type", e.Type);
  r.Str("zone", e.Zone);
  r.Int("page", e.Page);
  r.Int("pdfBlockIndex", e.PDFBlockIdx);
  r.Float("score", e.Score);
  r.Str("textPreview", e.TextPreview);
  r.Str("matchText", e.MatchText);
  r.Bool("lowConfidence", e.LowConf);
  return r.Finish(std::move(e));
}

}  // namespace

Json ToJson(const SidecarEntry& e) {
  Json j = Json::object();
  j["blockId"] = e.BlockID;
  j["index"] = e.Index;
  j["type"] = e.Type;
  json::PutOmitEmpty(j, "zone", e.Zone);
  j["page"] = e.Page;
  json::PutOmitEmpty(j, "pdfBlockIndex", e.PDFBlockIdx);
  j["score"] = json::Number(e.Score);
  j["textPreview"] = e.TextPreview;
  j["matchText"] = e.MatchText;
  json::PutOmitEmpty(j, "lowConfidence", e.LowConf);
  return j;
}

Json ToJson(const SidecarManifest& m) {
  Json j = Json::object();
  j["version"] = m.Version;
  j["sourceDocx"] = m.SourceDocx;
  j["sourcePdf"] = m.SourcePDF;
  j["convertedBy"] = m.ConvertedBy;
  j["blockCount"] = m.BlockCount;
  j["mappedCount"] = m.MappedCount;
  j["coveragePct"] = json::Number(m.CoveragePct);
  json::PutOmitEmpty(j, "maxPage", m.MaxPage);
  j["entries"] = json::RecordsOrNull(m.Entries);
  j["samples"] = json::RecordsOrNull(m.Samples);
  return j;
}

Result<SidecarManifest> SidecarManifestFromJson(const Json& j) {
  json::ObjectReader r(j, "sidecar manifest");
  SidecarManifest m;
  m.Version = 0;  // a file without a version is not a current manifest
  r.Int("version", m.Version);
  r.Str("sourceDocx", m.SourceDocx);
  r.Str("sourcePdf", m.SourcePDF);
  r.Str("convertedBy", m.ConvertedBy);
  r.Int("blockCount", m.BlockCount);
  r.Int("mappedCount", m.MappedCount);
  r.Float("coveragePct", m.CoveragePct);
  r.Int("maxPage", m.MaxPage);
  r.Records("entries", m.Entries, EntryFromJson);
  r.Records("samples", m.Samples, EntryFromJson);
  return r.Finish(std::move(m));
}

}  // namespace tendra::preview
