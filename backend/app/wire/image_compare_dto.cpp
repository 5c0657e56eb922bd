#include "backend/app/wire/image_compare_dto.h"

#include <utility>

#include "backend/base/text.h"

namespace tendra::app {

namespace {

Result<ImageMatchDTO> MatchFromJson(const Json& j) {
  json::ObjectReader r(j, "imageMatch");
  ImageMatchDTO m;
  r.Str("matchType", m.MatchType);
  r.Str("sha256A", m.SHA256A);
  r.Str("sha256B", m.SHA256B);
  r.Str("phashA", m.PHashA);
  r.Str("phashB", m.PHashB);
  r.Str("fileNameA", m.FileNameA);
  r.Str("fileNameB", m.FileNameB);
  r.Str("formatA", m.FormatA);
  r.Str("formatB", m.FormatB);
  r.Int("distance", m.Distance);
  r.Str("thumbA", m.ThumbA);
  r.Str("thumbB", m.ThumbB);
  r.Str("thumbRefA", m.ThumbRefA);
  r.Str("thumbRefB", m.ThumbRefB);
  r.Int("segAIndex", m.SegAIndex);
  r.Int("segBIndex", m.SegBIndex);
  r.Int("figureOrdinalA", m.FigureOrdinalA);
  r.Int("figureOrdinalB", m.FigureOrdinalB);
  r.Int("pageA", m.PageA);
  r.Int("pageB", m.PageB);
  r.Str("pageLabelA", m.PageLabelA);
  r.Str("pageLabelB", m.PageLabelB);
  r.Str("previewHint", m.PreviewHint);
  return r.Finish(std::move(m));
}

}  // namespace

Json ToJson(const ImageMatchDTO& m) {
  Json j = Json::object();
  j["matchType"] = m.MatchType;
  j["sha256A"] = m.SHA256A;
  j["sha256B"] = m.SHA256B;
  json::PutOmitEmpty(j, "phashA", m.PHashA);
  json::PutOmitEmpty(j, "phashB", m.PHashB);
  json::PutOmitEmpty(j, "fileNameA", m.FileNameA);
  json::PutOmitEmpty(j, "fileNameB", m.FileNameB);
  json::PutOmitEmpty(j, "formatA", m.FormatA);
  json::PutOmitEmpty(j, "formatB", m.FormatB);
  json::PutOmitEmpty(j, "distance", m.Distance);
  json::PutOmitEmpty(j, "thumbA", m.ThumbA);
  json::PutOmitEmpty(j, "thumbB", m.ThumbB);
  json::PutOmitEmpty(j, "thumbRefA", m.ThumbRefA);
  json::PutOmitEmpty(j, "thumbRefB", m.ThumbRefB);
  json::PutOmitEmpty(j, "segAIndex", m.SegAIndex);
  json::PutOmitEmpty(j, "segBIndex", m.SegBIndex);
  json::PutOmitEmpty(j, "figureOrdinalA", m.FigureOrdinalA);
  json::PutOmitEmpty(j, "figureOrdinalB", m.FigureOrdinalB);
  json::PutOmitEmpty(j, "pageA", m.PageA);
  json::PutOmitEmpty(j, "pageB", m.PageB);
  json::PutOmitEmpty(j, "pageLabelA", m.PageLabelA);
  json::PutOmitEmpty(j, "pageLabelB", m.PageLabelB);
  json::PutOmitEmpty(j, "previewHint", m.PreviewHint);
  return j;
}

Json ToJson(const ImageCompareDTO& c) {
  Json j = Json::object();
  j["exactCount"] = c.ExactCount;
  j["similarCount"] = c.SimilarCount;
  j["countA"] = c.CountA;
  j["countB"] = c.CountB;
  json::PutOmitEmpty(j, "locateVersion", c.LocateVersion);
  Json list = Json::array();
  for (const auto& m : c.Matches) list.push_back(ToJson(m));
  j["matches"] = std::move(list);
  return j;
}

Result<ImageCompareDTO> ImageCompareFromJson(const Json& j) {
  if (!j.is_object()) return Fail("decode imageCompare: not an object");
  json::ObjectReader r(j, "imageCompare");
  ImageCompareDTO c;
  r.Int("exactCount", c.ExactCount);
  r.Int("similarCount", c.SimilarCount);
  r.Int("countA", c.CountA);
  r.Int("countB", c.CountB);
  r.Int("locateVersion", c.LocateVersion);
  r.Records("matches", c.Matches, [](const Json& e) { return MatchFromJson(e); });
  return r.Finish(std::move(c));
}

std::optional<ImageCompareDTO> decodeStoredImageCompare(std::string_view text) {
  if (text::TrimSpace(text).empty()) return std::nullopt;
  auto j = ParseJson(text, 16);
  if (!j) return std::nullopt;
  auto c = ImageCompareFromJson(*j);
  if (!c) return std::nullopt;
  return std::move(*c);
}

ImageCompareDTO withoutThumbs(ImageCompareDTO c) {
  for (auto& m : c.Matches) {
    m.ThumbA.clear();
    m.ThumbB.clear();
    m.ThumbRefA.clear();
    m.ThumbRefB.clear();
  }
  return c;
}

std::string storedImageCompareJSON(const ImageCompareDTO& c) { return DumpJson(ToJson(withoutThumbs(c))); }

ImageCompareDTO imageCompareFromPairRecord(const compare::PairRecord& pair) {
  auto c = decodeStoredImageCompare(pair.ImageCompareJSON);
  if (!c) return {};
  return withoutThumbs(std::move(*c));
}

}  // namespace tendra::app
