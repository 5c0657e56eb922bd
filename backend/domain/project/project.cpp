#include "backend/domain/project/project.h"

#include <utility>

namespace tendra::project {

Json ToJson(const ExclusionRef& ref) {
  Json j = Json::object();
  j["source"] = ref.Source;
  j["docId"] = ref.DocID;
  j["paraIndex"] = ref.ParaIndex;
  json::PutOmitEmpty(j, "parseBlockId", ref.ParseBlockID);
  json::PutOmitEmpty(j, "sectionId", ref.SectionID);
  if (ref.SentenceIndex) j["sentenceIndex"] = *ref.SentenceIndex;
  json::PutOmitEmpty(j, "textHash", ref.TextHash);
  json::PutOmitEmpty(j, "text", ref.Text);
  json::PutOmitEmpty(j, "textPreview", ref.TextPreview);
  json::PutOmitEmpty(j, "refParagraphId", ref.RefParagraphID);
  json::PutOmitEmpty(j, "templateMode", ref.TemplateMode);
  return j;
}

Result<ExclusionRef> ExclusionRefFromJson(const Json& j) {
  json::ObjectReader r(j, "exclusion ref");
  ExclusionRef ref;
  r.Str("source", ref.Source);
  r.Str("docId", ref.DocID);
  r.Int("paraIndex", ref.ParaIndex);
  r.Str("parseBlockId", ref.ParseBlockID);
  r.Str("sectionId", ref.SectionID);
  if (r.Member("sentenceIndex") != nullptr) {
    int v = 0;
    r.Int("sentenceIndex", v);
    ref.SentenceIndex = v;
  }
  r.Str("textHash", ref.TextHash);
  r.Str("text", ref.Text);
  r.Str("textPreview", ref.TextPreview);
  r.Str("refParagraphId", ref.RefParagraphID);
  r.Str("templateMode", ref.TemplateMode);
  return r.Finish(std::move(ref));
}

Json ToJson(const ProjectSettings& s) {
  Json j = Json::object();
  j["whitelistTexts"] = json::StringsOrNull(s.WhitelistTexts);
  json::PutOmitEmpty(j, "excludedParagraphs", json::StringsOrNull(s.ExcludedParagraphs));
  json::PutOmitEmpty(j, "globalRefParagraphIds", json::StringsOrNull(s.GlobalRefParagraphIDs));
  json::PutOmitEmpty(j, "exclusionRefs", json::RecordsOrNull(s.ExclusionRefs));
  json::PutOmitEmpty(j, "exclusionKeywords", json::StringsOrNull(s.ExclusionKeywords));
  json::PutOmitEmpty(j, "exclusionTexts", json::StringsOrNull(s.ExclusionTexts));
  j["focusKeywords"] = json::StringsOrNull(s.FocusKeywords);
  json::PutOmitEmpty(j, "tenderDocId", s.TenderDocID);
  json::PutOmitEmpty(j, "simHashMaxDistance", s.SimHashMaxDistance);
  json::PutNumber(j, "minHashThreshold", s.MinHashThreshold);
  json::PutNumber(j, "ngramThreshold", s.NgramThreshold);
  json::PutOmitEmpty(j, "minOverlapRunes", s.MinOverlapRunes);
  json::PutOmitEmpty(j, "minMergedSpanRunes", s.MinMergedSpanRunes);
  json::PutNumber(j, "segmentMatchThreshold", s.SegmentMatchThreshold);
  json::PutOmitEmpty(j, "screeningMode", s.ScreeningMode);
  json::PutOmitEmpty(j, "analysisMode", s.AnalysisMode);
  return j;
}

Result<ProjectSettings> SettingsFromJson(const Json& j) {
  json::ObjectReader r(j, "project settings");
  ProjectSettings s;
  r.Strings("whitelistTexts", s.WhitelistTexts);
  r.Strings("excludedParagraphs", s.ExcludedParagraphs);
  r.Strings("globalRefParagraphIds", s.GlobalRefParagraphIDs);
  r.Records("exclusionRefs", s.ExclusionRefs, ExclusionRefFromJson);
  r.Strings("exclusionKeywords", s.ExclusionKeywords);
  r.Strings("exclusionTexts", s.ExclusionTexts);
  r.Strings("focusKeywords", s.FocusKeywords);
  r.Str("tenderDocId", s.TenderDocID);
  r.Int("simHashMaxDistance", s.SimHashMaxDistance);
  r.Float("minHashThreshold", s.MinHashThreshold);
  r.Float("ngramThreshold", s.NgramThreshold);
  r.Int("minOverlapRunes", s.MinOverlapRunes);
  r.Int("minMergedSpanRunes", s.MinMergedSpanRunes);
  r.Float("segmentMatchThreshold", s.SegmentMatchThreshold);
  r.Bool("screeningMode", s.ScreeningMode);
  r.Str("analysisMode", s.AnalysisMode);
  return r.Finish(std::move(s));
}

std::string EncodeSettings(const ProjectSettings& settings) { return DumpJson(ToJson(settings)); }

Result<ProjectSettings> DecodeSettings(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return Fail(j.error());
  return SettingsFromJson(*j);
}

}  // namespace tendra::project
