// The common last step of both PDF engine paths: the engine's blocks, page lines
// and printed page labels become the ParsedDocument, with its raw metadata
// (counts, engine, format and document information), its flat parse-node tree
// "pdf-14" and the structure pass run over it.
//
// Errors: "[ERR_PARSE_FAILED] PDF 未提取到文本（可能是扫描件）" when the plain
// text is empty after trimming (the parser then tries OCR); nothing else fails
// (an unreadable file only leaves its format and information keys out).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/parse/pdf/file_metadata.h"

namespace tendra::parse::pdf {

inline constexpr const char* kErrPDFNoText = "[ERR_PARSE_FAILED] PDF 未提取到文本（可能是扫描件）";
inline constexpr int64_t kPDFParseVersion = 19;

// engine is "folioscan" or "rastovelle"; blockSource "folioscan-paragraphs-v15" or
// "rastovelle"; pageCount counts every page the reader reports.
Result<ParsedDocumentPtr> finalizePDFDocument(const std::filesystem::path& path, int64_t pageCount,
                                              std::vector<Block> blocks, const PageLines& pageLines,
                                              std::string_view engine, std::string_view plainText,
                                              std::string_view blockSource,
                                              const std::optional<PageLabelMap>& pageLabels);

}  // namespace tendra::parse::pdf
