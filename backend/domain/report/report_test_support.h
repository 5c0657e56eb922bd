// Test support of the report package: repeated runes and the read-back of a
// written workbook.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "backend/base/error.h"
#include "backend/platform/xlsx/testing/xlsx_reader.h"

namespace tendra::report::testing {

inline std::string Runes(const char* rune, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += rune;
  return s;
}

// The workbook a writer returned the path of, read back; empty (with a test
// failure) when writing or reading failed.
inline xlsx::testing::WorkbookData ReadBack(const Result<std::string>& path) {
  EXPECT_TRUE(path) << (path ? "" : path.error().Text());
  if (!path) return {};
  auto data = xlsx::testing::ReadWorkbook(*path);
  EXPECT_TRUE(data) << (data ? "" : data.error().Text());
  return data ? *data : xlsx::testing::WorkbookData{};
}

}  // namespace tendra::report::testing
