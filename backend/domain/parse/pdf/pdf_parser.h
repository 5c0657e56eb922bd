// The parser of ".pdf" files. It reads a file with one of two engines, chosen by
// the environment variable VARNEL_PDF_ENGINE at each call: "folioscan" (the
// default: the primary reader's positioned lines) or "rastovelle" (the secondary
// reader's page text, for the values "pdf", "legacy" and "rastovelle", trimmed,
// case ignored). A file from which no text comes out counts as a scan: the scan
// reader the parser was given at wiring (the program hands it the OCR one) reads
// it instead, and its document is returned; without a reader, or when the reader
// fails, the engine's no-text error is returned. The parser knows nothing of OCR.
//
// Errors: the context's error when it is cancelled at the start (nothing is
// opened); "[ERR_INVALID_ARG] 未知 PDF 引擎: <name>" from ParseWithEngine; the
// engines' errors (engines.h). The parser holds no state; Parse may run on any
// thread.
#pragma once

#include <memory>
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

// Reads a PDF from which no text came out as a scanned document. Shared by
// every parse at once, so implementations are thread-safe.
class ScanReader {
 public:
  virtual ~ScanReader() = default;
  virtual Result<ParsedDocumentPtr> ReadScan(const CancelToken& ctx, const std::string& path) const = 0;
};
using ScanReaderPtr = std::shared_ptr<const ScanReader>;

class Parser final : public parse::Parser {
 public:
  // scans may be null: a scan then gives the no-text error.
  explicit Parser(ScanReaderPtr scans = nullptr) : scans_(std::move(scans)) {}
  // "pdf-folioscan" or "pdf-rastovelle", after the switch as it stands now.
  std::string Name() const override;
  // ParseWithEngine with the engine the switch selects now.
  Result<ParsedDocumentPtr> Parse(const CancelToken& ctx, const std::string& path) const override;
  std::vector<std::string> SupportedFormats() const override { return {".pdf"}; }

 private:
  ScanReaderPtr scans_;
};

// "rastovelle" or "folioscan" from VARNEL_PDF_ENGINE, read anew on every call.
std::string SelectedEngine();

// engine is "folioscan" or "rastovelle", exactly; anything else is refused.
// scans (may be null) reads a file that turns out to be a scan.
Result<ParsedDocumentPtr> ParseWithEngine(const CancelToken& ctx, const std::string& path, std::string_view engine,
                                          const ScanReader* scans = nullptr);

// The error is the no-text error of a scanned PDF (its text holds "扫描件" or
// "未提取到文本").
bool isScanPDFError(const Error& err);

}  // namespace tendra::parse::pdf
