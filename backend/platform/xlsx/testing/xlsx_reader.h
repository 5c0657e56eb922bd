// Test support: reads a written .xlsx file back through the project's own ZIP
// and XML readers into a plain model (sheets, cells, styles, merges, panes,
// filters, row heights, column widths and pictures), for assertions in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/error.h"

namespace tendra::xlsx::testing {

// A resolved cell style (cellXfs entry with its font, fill and border).
struct CellStyle {
  bool bold = false;
  double fontSize = 0;
  std::string fontColor;  // "RRGGBB", "" when unset
  std::string fill;       // solid fill "RRGGBB", "" when none
  std::string horizontal, vertical;
  bool wrap = false;
  std::string leftBorder, rightBorder, topBorder, bottomBorder;  // "thin", ...
  std::string borderColor;  // of the bottom side, else of any side: "RRGGBB"
};

struct Cell {
  std::string type;  // "s" (text), "n" (number) or "" (blank with a style)
  std::string text;  // text cells
  double number = 0;
  CellStyle style;
};

struct Picture {
  int row = 0, col = 0;          // 1-based anchor cell
  int64_t rowOffEmu = 0, colOffEmu = 0;
  std::string editAs;            // "oneCell", ...
  bool lockAspect = false;
  std::string media;             // part name, "xl/media/image1.jpeg"
  std::string bytes;
};

struct Pane {
  std::string state, topLeftCell, activePane;
  double ySplit = 0, xSplit = 0;
};

struct SheetData {
  std::string name;
  std::map<std::string, Cell> cells;  // by "A1" name
  std::vector<std::string> merges;    // "A1:C1"
  std::string autoFilter;             // "A1:M2", "" when none
  std::optional<Pane> pane;
  std::map<int, double> rowHeights;   // 1-based row -> points (custom heights)
  std::map<int, double> colWidths;    // 1-based column -> width
  std::vector<Picture> pictures;

  const Cell* Find(const std::string& name) const;
  // The text of a text cell, the number of a number cell in shortest form, "" else.
  std::string Value(const std::string& name) const;
  // The last row that holds a cell.
  int LastRow() const;
};

struct WorkbookData {
  std::vector<SheetData> sheets;
  int activeTab = 0;
  std::vector<std::string> SheetNames() const;
  const SheetData* Sheet(const std::string& name) const;
};

Result<WorkbookData> ReadWorkbook(const std::filesystem::path& path);

}  // namespace tendra::xlsx::testing
