// The document service's figure read: one picture of an imported document by
// its figure ordinal, for the figure places of the reading panes.
#include <string>

#include "backend/app/services/document_service.h"
#include "backend/base/text.h"
#include "backend/domain/image/deriv.h"

namespace tendra::app {

namespace {

const CancelToken kBackground{};

std::string FigureMime(std::string_view format) {
  const std::string f = text::AsciiLower(text::TrimSpace(format));
  if (f == "bmp") return "image/bmp";
  if (f == "gif") return "image/gif";
  if (f == "jpg" || f == "jpeg") return "image/jpeg";
  return "image/png";
}

}  // namespace

Json documentFigureDTO(const std::string& docId, int64_t ordinal, const image::EmbeddedImage& img) {
  Json j = Json::object();
  j["docId"] = docId;
  j["figureOrdinal"] = ordinal;
  // Every vector kind, compressed ones included: no browser draws them.
  if (image::IsNonRasterEmbed(img.Format, img.FileName)) {
    j["mimeType"] = "application/octet-stream";
    json::PutOmitEmpty(j, "fileName", img.FileName);
    j["unsupportedHint"] = std::string(kVectorFigureHint);
    return j;
  }
  const std::string mime = FigureMime(img.Format);
  j["mimeType"] = mime;
  j["dataUrl"] = "data:" + mime + ";base64," + Base64Encode(img.Bytes());
  json::PutOmitEmpty(j, "fileName", img.FileName);
  return j;
}

Result<Json> DocumentService::GetDocumentFigure(const std::string& id, int64_t ordinal) {
  if (ordinal <= 0) return Fail(std::string(kErrFigureOrdinal));
  auto doc = repo_->GetByID(kBackground, id);
  if (!doc) return Fail(doc.error());
  const std::string& path = doc->FilePath;
  if (text::AsciiLower(path).ends_with(".docx")) {
    if (auto fig = image::LoadDOCXFigureByOrdinal(path, ordinal)) return documentFigureDTO(doc->ID, ordinal, *fig);
  }
  auto images = image::ExtractFromPathCached(path);
  if (!images) return WrapFail("[ERR_PARSE_FAILED] 提取图片失败", images.error());
  for (const auto& img : *images) {
    if (img.ParaIndex == ordinal) return documentFigureDTO(doc->ID, ordinal, img);
  }
  return Fail("[ERR_NOT_FOUND] 文档无图序 " + std::to_string(ordinal));
}

}  // namespace tendra::app
