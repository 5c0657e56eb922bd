#include "backend/app/wire/format_compare_dto.h"

#include <utility>

namespace tendra::app {

namespace {

Json Counts(const std::vector<format::CountItem>& items) {
  Json a = Json::array();
  for (const auto& c : items) a.push_back(Json{{"name", c.Name}, {"count", c.Count}});
  return a;
}

Json Summary(const format::DocumentSummary& s, bool converted) {
  Json j = Json::object();
  j["fonts"] = converted ? Counts(s.Fonts) : Json(nullptr);
  j["sizes"] = converted ? Counts(s.Sizes) : Json(nullptr);
  j["headers"] = json::StringsOrNull(s.Headers);
  j["footers"] = json::StringsOrNull(s.Footers);
  j["tableCount"] = s.TableCount;
  j["headingLevels"] = json::IntsOrNull(s.HeadingLevels);
  j["styledParagraphs"] = s.StyledParagraphs;
  return j;
}

}  // namespace

// Written by hand: one flag (HasDetail) turns the dimension list and both
// summaries' font and size lists to null together, and the lists come from the
// format engine's own records.
Json ToJson(const FormatCompareDTO& f) {
  const format::PairDetail& d = f.Detail;
  Json j = Json::object();
  j["overallScore"] = json::Number(f.OverallScore);
  Json dims = f.HasDetail ? Json::array() : Json(nullptr);
  for (const auto& x : d.Dimensions) {
    Json dim = {{"key", x.Key}, {"label", x.Label}, {"score", json::Number(x.Score)}, {"weight", json::Number(x.Weight)}};
    json::PutOmitEmpty(dim, "detail", x.Detail);
    dims.push_back(std::move(dim));
  }
  j["dimensions"] = std::move(dims);
  j["docA"] = Summary(d.DocA, f.HasDetail);
  j["docB"] = Summary(d.DocB, f.HasDetail);
  j["sharedFonts"] = json::StringsOrNull(d.SharedFonts);
  j["sharedSizes"] = json::StringsOrNull(d.SharedSizes);
  json::PutOmitEmpty(j, "limitationNote", d.LimitationNote);
  json::PutOmitEmpty(j, "sourceFormatA", d.SourceFormatA);
  json::PutOmitEmpty(j, "sourceFormatB", d.SourceFormatB);
  return j;
}

}  // namespace tendra::app
