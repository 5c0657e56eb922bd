#include "backend/domain/parse/pdf/pdf_parser.h"

#include "backend/base/env.h"
#include "backend/base/text.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::pdf {

std::string SelectedEngine() {
  std::string value = unicode::ToLower(text::TrimSpace(env::Get(kEngineEnv)));
  if (value == "pdf" || value == "legacy" || value == "rastovelle") return kEngineRastovelle;
  return kEngineFolioscan;
}

bool isScanPDFError(const Error& err) {
  const std::string& t = err.Text();
  return text::Contains(t, "扫描件") || text::Contains(t, "未提取到文本");
}

Result<ParsedDocumentPtr> ParseWithEngine(const CancelToken& ctx, const std::string& path, std::string_view engine,
                                          const ScanReader* scans) {
  if (auto cancelled = CheckCancelled(ctx); !cancelled) return Fail(cancelled.error());
  Result<ParsedDocumentPtr> res;
  if (engine == kEngineFolioscan) {
    res = parseWithFolioscan(path);
  } else if (engine == kEngineRastovelle) {
    res = parseWithRastovelle(path);
  } else {
    return Fail("[ERR_INVALID_ARG] 未知 PDF 引擎: " + std::string(engine));
  }
  if (res || !isScanPDFError(res.error()) || scans == nullptr) return res;
  // A scan: the reader's own failure says less than the no-text error, so that one stays.
  auto scanned = scans->ReadScan(ctx, path);
  if (scanned) return scanned;
  return res;
}

std::string Parser::Name() const {
  return SelectedEngine() == kEngineFolioscan ? kParserNameFolioscan : kParserNameRastovelle;
}

Result<ParsedDocumentPtr> Parser::Parse(const CancelToken& ctx, const std::string& path) const {
  return ParseWithEngine(ctx, path, SelectedEngine(), scans_.get());
}

}  // namespace tendra::parse::pdf
