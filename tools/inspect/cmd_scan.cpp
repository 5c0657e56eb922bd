#include <memory>

#include "backend/base/cancel.h"
#include "backend/domain/ocr/ocr.h"
#include "backend/domain/parse/model.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

// Forced OCR of a scanned PDF or a picture, as the importer's scan import does it.
// The provider comes from the environment, so OCR stays off unless the OCR
// switches turn it on (VARNEL_OCR_ENGINE=tesseract, for one).
Result<Json> RunScan(const Args& args) {
  if (args.size() != 1 || args[0].starts_with("--")) return Fail("usage: scan FILE");
  ocr::ProviderPtr provider = ocr::SelectedProvider();
  auto doc = ocr::TryOCRParseForce(std::stop_token{}, args[0], provider);
  if (!doc) return Fail(doc.error());
  Json out;
  out["file"] = args[0];
  out["provider"] = provider->Name();
  if (auto tess = std::dynamic_pointer_cast<const ocr::TesseractProvider>(provider)) {
    out["engine"] = tess->Binary;
    out["lang"] = tess->Lang;
    out["tessdataDir"] = tess->TessdataDir;
  }
  out["document"] = parse::ToJson(**doc);
  return out;
}

const Registrar kScan({"scan", "FILE: forced OCR of a scanned PDF or picture; prints the parsed document", RunScan});

}  // namespace
}  // namespace tendra::inspect
