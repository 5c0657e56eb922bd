// The legacy plain-text reader: the fallback of the XML engine when the walker
// yields no blocks. The main document part is taken as XML text, turned into
// plain text and cut into unformatted "paragraph" blocks (blank-line separated
// paragraphs, or single lines with runs of table-of-contents lines joined).
//
// Errors: "[ERR_PARSE_FAILED] 无法读取 DOCX: legacy docx reader: <cause>" when the
// package or its main part cannot be read (the part is read whole, so it is
// capped at kMaxLegacyPartBytes), "[ERR_PARSE_FAILED] DOCX 未提取到文本" when it
// holds no text. Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/zip/zip.h"

namespace tendra::parse::docx {

inline constexpr int64_t kXMLParseVersion = 8;
inline constexpr uint64_t kMaxLegacyPartBytes = 128ull << 20;

// An open package for plain-text reading.
class LegacyDocx {
 public:
  // The XML text of the main document part (the package relationship's
  // officeDocument target, else "word/document.xml").
  Result<std::string> MainDocumentXml() const;

 private:
  friend Result<LegacyDocx> openLegacyDocx(const std::string& path);
  explicit LegacyDocx(zip::Archive archive) : archive_(std::move(archive)) {}
  zip::Archive archive_;
};

// Errors are wrapped as "legacy docx reader: <cause>".
Result<LegacyDocx> openLegacyDocx(const std::string& path);

Result<ParsedDocumentPtr> parseLegacy(const std::string& path);

std::vector<std::string> splitParagraphs(std::string_view text);
std::string collapseInternalNewlines(std::string_view text);
std::vector<std::string> mergeDocxCatalogLines(const std::vector<std::string>& lines);
bool isDocxCatalogLine(std::string_view line);

// Lends target the non-empty block ids and types and copies of the styles of
// source, position by position over the shorter list; texts stay.
void mergeBlockStylesOrdinal(std::vector<Block>& target, const std::vector<Block>& source);

}  // namespace tendra::parse::docx
