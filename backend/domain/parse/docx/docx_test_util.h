// Test support: a temporary folder and DOCX packages written into it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::parse::docx::testutil {

using zip::testing::DocumentXml;
using zip::testing::FooterXml;
using zip::testing::HeaderXml;
using zip::testing::Part;

class DocxTest : public ::testing::Test {
 protected:
  // Writes a package of the given parts and returns its path.
  std::string Docx(const std::string& name, const std::vector<Part>& parts) {
    std::string path = (dir_.Path() / name).string();
    auto ok = zip::testing::MakeDocx(path, parts);
    EXPECT_TRUE(ok) << ok.error().Text();
    return path;
  }
  fileio::TempDir dir_{"docx-test"};
};

}  // namespace tendra::parse::docx::testutil
