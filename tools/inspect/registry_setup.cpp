/*
 * Builds a fresh parser registry on each call, so commands share the setup but not the object.
 */
#include "tools/inspect/registry_setup.h"

#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/ocr/ocr.h"
#include "backend/domain/parse/pdf/pdf_parser.h"

namespace tendra::inspect {

// Parsers are registered here, one Register line each.
std::shared_ptr<parse::Registry> BuildRegistry() {
  auto reg = parse::NewRegistry();
  reg->Register(std::make_shared<parse::docx::Parser>());
  reg->Register(std::make_shared<parse::doc::Parser>());
  // Only the PDF parser is given a scan reader, and it is selected anew for each registry.
  reg->Register(std::make_shared<parse::pdf::Parser>(ocr::SelectedScanReader()));
  return reg;
}

}  // namespace tendra::inspect
