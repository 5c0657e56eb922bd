// Row writing shared by the two workbook writers (internal to the package).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "backend/platform/xlsx/xlsx.h"

namespace tendra::report::detail {

// One cell of a row: a text or a whole number, with its style.
struct CellOut {
  std::variant<std::string_view, int64_t> value;
  xlsx::Style style;
  CellOut(std::string_view v, xlsx::Style s = {}) : value(v), style(s) {}
  CellOut(const char* v, xlsx::Style s = {}) : value(std::string_view(v)), style(s) {}
  CellOut(const std::string& v, xlsx::Style s = {}) : value(std::string_view(v)), style(s) {}
  CellOut(int64_t v, xlsx::Style s = {}) : value(v), style(s) {}
  CellOut(int v, xlsx::Style s = {}) : value(static_cast<int64_t>(v)), style(s) {}
};

// The style made from spec, or no style when the workbook refuses it (the
// cells are then written plain).
inline xlsx::Style MakeStyle(xlsx::Workbook& wb, const xlsx::StyleSpec& spec) {
  auto st = wb.AddStyle(spec);
  return st ? *st : xlsx::Style{};
}

// Writes the cells into row from column A on; failures of single cells are
// ignored, as everywhere in the exports.
inline void WriteRow(xlsx::Sheet& sheet, int row, std::initializer_list<CellOut> cells) {
  int col = 1;
  for (const CellOut& c : cells) {
    if (const auto* s = std::get_if<std::string_view>(&c.value)) {
      (void)sheet.SetString(row, col, *s, c.style);
    } else {
      (void)sheet.SetInt(row, col, std::get<int64_t>(c.value), c.style);
    }
    ++col;
  }
}

// Row 1 of a sheet, the head both workbooks open each table with: the headers
// in the header style, 24 points high; plain at the default height when the
// workbook refused the style.
inline void WriteHeaderRow(xlsx::Sheet& sheet, std::span<const std::string_view> headers,
                           const std::optional<xlsx::Style>& style) {
  int col = 1;
  for (std::string_view h : headers) (void)sheet.SetString(1, col++, h, style.value_or(xlsx::Style{}));
  if (style) (void)sheet.SetRowHeight(1, 24);
}

}  // namespace tendra::report::detail
