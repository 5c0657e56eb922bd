// The fixture bids of testdata/documents read through the real parsers and the
// normalizer, for the package's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"

namespace tendra::similarity::testing {

// The normalized form of a fixture (".pdf" through the PDF parser, else DOCX);
// null, with a test failure, when it cannot be read.
inline normalize::NormalizedDocumentPtr LoadFixture(const std::string& name) {
  auto service = normalize::NewService();
  if (!service) {
    ADD_FAILURE() << "normalizer";
    return nullptr;
  }
  parse::docx::Parser docx;
  parse::pdf::Parser pdf;
  const bool isPdf = name.ends_with(".pdf");
  const std::string path = std::string(TEST_DOCUMENTS_DIR) + "/" + name;
  auto parsed = isPdf ? pdf.Parse({}, path) : docx.Parse({}, path);
  if (!parsed) {
    ADD_FAILURE() << name;
    return nullptr;
  }
  auto doc = normalize::Normalize(**service, {}, name, parsed->get(), {});
  if (!doc) {
    ADD_FAILURE() << name;
    return nullptr;
  }
  return *doc;
}

}  // namespace tendra::similarity::testing
