// An XLSX workbook writer over libxlsxwriter, shaped for the exports.
//
// A Workbook is built in memory and written once by Save to the path given at
// Create. Rows and columns are numbered as a sheet shows them: row 1, column 1
// is the cell "A1".
//
// Text is always stored as text: a value that starts with "=" is never read as
// a formula. Text is made valid UTF-8 (each invalid byte becomes U+FFFD) and cut
// to kMaxCellRunes code points, the library's own count, on a code point
// boundary; the library refuses a longer string and the cell would stay empty.
//
// Single operations report their failure as a Status so that callers may ignore
// it and still write the rest of the workbook; only Create, AddSheet and Save
// fail the workbook. A Workbook and its Sheets belong to one thread at a time;
// separate workbooks are independent. A Sheet handle is valid while its Workbook
// lives and before Save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace tendra::xlsx {

// The longest text a cell keeps, in code points.
inline constexpr size_t kMaxCellRunes = 32767;

// Valid UTF-8 of at most kMaxCellRunes code points: what a cell will hold.
std::string CellText(std::string_view text);

// "A1" form of a row and a column number (both from 1): CellName(2, 3) is "C2".
std::string CellName(int row, int col);
// "A1:C2" form of a range.
std::string RangeName(int firstRow, int firstCol, int lastRow, int lastCol);

enum class HAlign { kUnset, kLeft, kCenter, kRight };
enum class VAlign { kUnset, kTop, kCenter, kBottom };

// One side of a cell border: line style 0 is none, 1 thin (the spreadsheet's
// numbering of border styles); colour as 0xRRGGBB, unset for automatic.
struct BorderSide {
  int lineStyle = 0;
  std::optional<uint32_t> color;
};

struct StyleSpec {
  bool bold = false;
  double fontSize = 0;                 // points; 0 keeps the workbook's default
  std::optional<uint32_t> fontColor;   // 0xRRGGBB
  std::optional<uint32_t> fill;        // a solid fill of this 0xRRGGBB colour
  HAlign horizontal = HAlign::kUnset;
  VAlign vertical = VAlign::kUnset;
  bool wrap = false;
  BorderSide left, right, top, bottom;
};

// A style made by Workbook::AddStyle; the default value is "no style".
struct Style {
  int id = -1;
  bool Valid() const { return id >= 0; }
};

struct PictureOptions {
  int xOffset = 0;  // pixels from the left edge of the anchor cell
  int yOffset = 0;  // pixels from the top edge
  double xScale = 1;
  double yScale = 1;
  // One-cell positioning: the picture moves with its cell but is never resized
  // with it. The aspect ratio is always locked.
  bool oneCell = true;
};

namespace detail {
struct WorkbookState;
}

class Sheet {
 public:
  Status SetString(int row, int col, std::string_view text, Style style = {});
  Status SetInt(int row, int col, int64_t value, Style style = {});
  // A non-finite value is refused: the file format has no form for it.
  Status SetFloat(int row, int col, double value, Style style = {});
  // An empty cell that carries a style.
  Status SetBlank(int row, int col, Style style);

  Status SetColumnWidth(int firstCol, int lastCol, double width);
  Status SetRowHeight(int row, double points);
  // Merges the range and writes text into its first cell; every cell of the
  // range takes the style.
  Status Merge(int firstRow, int firstCol, int lastRow, int lastCol, std::string_view text, Style style = {});
  // Freezes the rows above row+1: the split lies below row, the top-left cell of
  // the lower pane is column A of row+1, and that pane is active.
  Status FreezeRowsAbove(int row);
  Status AutoFilter(int firstRow, int firstCol, int lastRow, int lastCol);
  // A PNG, JPEG, GIF or BMP picture from its bytes (copied), anchored at the cell.
  Status InsertPicture(int row, int col, std::string_view bytes, const PictureOptions& options = {});
  // Makes this the sheet that opens first.
  void Activate();

 private:
  friend class Workbook;
  Sheet(detail::WorkbookState* state, void* worksheet) : state_(state), ws_(worksheet) {}
  detail::WorkbookState* state_ = nullptr;
  void* ws_ = nullptr;  // the library's worksheet
};

class Workbook {
 public:
  // A workbook that Save writes to path; nothing is written before Save.
  static Result<Workbook> Create(const std::filesystem::path& path);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  // Discards an unsaved workbook without writing anything.
  ~Workbook();

  // Appends a sheet; the first one added opens first unless another is
  // activated. Errors: an invalid or duplicate name, a saved workbook.
  Result<Sheet> AddSheet(std::string_view name);
  Result<Style> AddStyle(const StyleSpec& spec);

  // Writes the file and releases the workbook (further calls fail). Error:
  // "save workbook <path>: <reason>".
  Status Save();

 private:
  explicit Workbook(std::unique_ptr<detail::WorkbookState> state);
  std::unique_ptr<detail::WorkbookState> state_;
};

}  // namespace tendra::xlsx
