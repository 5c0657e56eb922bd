// The document service's figure read: one picture of an imported document by
// its figure ordinal, for the figure places of the reading panes.
#include <string>

#include "backend/app/services/document_service.h"
#include "backend/app/wire/library_dto.h"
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
  DocumentFigureDTO f{docId, ordinal, "application/octet-stream", "", img.FileName, ""};
  // Every vector kind, compressed ones included: no browser draws them.
  if (image::IsNonRasterEmbed(img.Format, img.FileName)) {
    f.UnsupportedHint = std::string(kVectorFigureHint);
  } else {
    f.MimeType = FigureMime(img.Format);
    f.DataURL = "data:" + f.MimeType + ";base64," + Base64Encode(img.Bytes());
  }
  return ToJson(f);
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
