// The parser of ".pdf" files. It reads a file with one of two engines, chosen by
// the environment variable VARNEL_PDF_ENGINE at each call: "folioscan" (the
// default: the primary reader's positioned lines) or "rastovelle" (the secondary
// reader's page text, for the values "pdf", "legacy" and "rastovelle", trimmed,
// case ignored). A file from which no text comes out counts as a scan: the OCR
// provider that the OCR switches select at that moment reads it instead, and its
// document (parser "pdf-ocr-<provider>", version 1, no tree) is returned; when OCR
// is off or fails, the engine's no-text error is returned.
//
// Errors: the context's error when it is cancelled at the start (nothing is
// opened); "[ERR_INVALID_ARG] 未知 PDF 引擎: <name>" from ParseWithEngine; the
// engines' errors (engines.h). The parser holds no state; Parse may run on any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/parse/model.h"

namespace tendra::parse::pdf {

inline constexpr const char* kEngineEnv = "VARNEL_PDF_ENGINE";
inline constexpr const char* kParserNameFolioscan = "pdf-folioscan";
inline constexpr const char* kParserNameRastovelle = "pdf-rastovelle";

class Parser final : public parse::Parser {
 public:
  // "pdf-folioscan" or "pdf-rastovelle", after the switch as it stands now.
  std::string Name() const override;
  // ParseWithEngine with the engine the switch selects now.
  Result<ParsedDocumentPtr> Parse(const CancelToken& ctx, const std::string& path) const override;
  std::vector<std::string> SupportedFormats() const override { return {".pdf"}; }
};

// "rastovelle" or "folioscan" from VARNEL_PDF_ENGINE, read anew on every call.
std::string SelectedEngine();

// engine is "folioscan" or "rastovelle", exactly; anything else is refused.
Result<ParsedDocumentPtr> ParseWithEngine(const CancelToken& ctx, const std::string& path, std::string_view engine);

// The error is the no-text error of a scanned PDF (its text holds "扫描件" or
// "未提取到文本").
bool isScanPDFError(const Error& err);

}  // namespace tendra::parse::pdf
