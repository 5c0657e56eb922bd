/*
 * Turns 1-based cell operations into libxlsxwriter calls, checking arguments first and turning
 * library error codes into Status. Workbook owns one WorkbookState on the heap, and its Sheets
 * borrow that state together with a library worksheet pointer. Styles are handed out as indexes
 * into the state's format list, so they must be added before a cell can use them. Save closes the
 * library workbook and sets its pointer to null, which later calls read as "closed"; a workbook
 * that is never saved is freed by the destructor.
 */
#include "backend/platform/xlsx/xlsx.h"

#include <xlsxwriter.h>

#include <cmath>
#include <vector>

#include "backend/base/utf8.h"

namespace tendra::xlsx {

namespace detail {
// Kept behind a unique_ptr so that its address stays the same when a Workbook is moved; Sheets
// hold that address.
struct WorkbookState {
  // Null once Save has run, whether or not it succeeded.
  lxw_workbook* wb = nullptr;
  std::filesystem::path path;
  // Style::id is the index here, so entries must not be reordered or removed while the workbook is
  // open.
  std::vector<lxw_format*> formats;  // owned by wb
};
}  // namespace detail

namespace {

using detail::WorkbookState;

// Rows and columns of the spreadsheet format; the library counts from 0.
constexpr int kMaxRows = 1'048'576;
constexpr int kMaxCols = 16'384;

bool InSheet(int row, int col) { return row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxCols; }

Status FromLxw(lxw_error err, std::string_view what) {
  if (err == LXW_NO_ERROR) return Ok();
  return Fail(std::string(what) + ": " + lxw_strerror(err));
}

// Must pass before Row0 and Col0 are used: they cast to unsigned types, so row 0 would turn into
// 4294967295 instead of an error.
Status CheckCell(const WorkbookState* st, void* ws, int row, int col) {
  if (st == nullptr || st->wb == nullptr || ws == nullptr) return Fail("xlsx: workbook closed");
  if (!InSheet(row, col)) return Fail("xlsx: cell out of range");
  return Ok();
}

// A default or out-of-range style gives null, which the library takes as no format. The id is a
// bare index, so a Style has meaning only with the workbook that made it.
lxw_format* FormatOf(const WorkbookState* st, Style style) {
  if (!style.Valid() || static_cast<size_t>(style.id) >= st->formats.size()) return nullptr;
  return st->formats[static_cast<size_t>(style.id)];
}

// The library reads colour 0 as "unset", so black has its own value.
lxw_color_t Color(uint32_t rgb) {
  // Bits above the 24 colour bits are dropped: 0xFF112233 becomes 0x112233, and 0xFF000000 counts
  // as black.
  rgb &= 0xFFFFFF;
  return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb;
}

lxw_row_t Row0(int row) { return static_cast<lxw_row_t>(row - 1); }
lxw_col_t Col0(int col) { return static_cast<lxw_col_t>(col - 1); }
lxw_worksheet* Ws(void* ws) { return static_cast<lxw_worksheet*>(ws); }

}  // namespace

std::string CellText(std::string_view text) {
  // Invalid bytes would make the part unreadable XML; control characters are
  // escaped by the library in the spreadsheet's own "_x0001_" form.
  std::string out;
  // A first guess at four bytes per code point, not a limit: an invalid byte grows to the three
  // bytes of U+FFFD, so out can need more than text.size().
  out.reserve(std::min(text.size(), kMaxCellRunes * 4));
  size_t runes = 0;
  size_t pos = 0;
  while (pos < text.size() && runes < kMaxCellRunes) {
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    if (!d.valid) {
      utf8::AppendRune(out, utf8::kRuneError);
    } else {
      out.append(text.substr(pos, d.width));
    }
    pos += d.width;
    // A replacement counts towards the limit like a decoded code point.
    ++runes;
  }
  return out;
}

std::string CellName(int row, int col) {
  std::string letters;
  // There is no zero digit, hence the c - 1. For 28, 27 % 26 gives B and 27 / 26 leaves 1, which
  // gives A: "AB". For 26, 25 gives Z and leaves 0, which ends the loop.
  for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

std::string RangeName(int firstRow, int firstCol, int lastRow, int lastCol) {
  return CellName(firstRow, firstCol) + ":" + CellName(lastRow, lastCol);
}

Status Sheet::SetString(int row, int col, std::string_view text, Style style) {
  if (auto st = CheckCell(state_, ws_, row, col); !st) return st;
  std::string cell = CellText(text);
  // The library treats empty text as a blank cell when there is a format and writes nothing when
  // there is none.
  return FromLxw(worksheet_write_string(Ws(ws_), Row0(row), Col0(col), cell.c_str(), FormatOf(state_, style)),
                 "xlsx: write " + CellName(row, col));
}

Status Sheet::SetInt(int row, int col, int64_t value, Style style) {
  if (auto st = CheckCell(state_, ws_, row, col); !st) return st;
  // Cells hold doubles, so integers beyond 2^53 may round: 9007199254740993 is stored as
  // 9007199254740992.
  return FromLxw(worksheet_write_number(Ws(ws_), Row0(row), Col0(col), static_cast<double>(value),
                                        FormatOf(state_, style)),
                 "xlsx: write " + CellName(row, col));
}

Status Sheet::SetFloat(int row, int col, double value, Style style) {
  if (auto st = CheckCell(state_, ws_, row, col); !st) return st;
  if (!std::isfinite(value)) return Fail("xlsx: write " + CellName(row, col) + ": not a finite number");
  return FromLxw(worksheet_write_number(Ws(ws_), Row0(row), Col0(col), value, FormatOf(state_, style)),
                 "xlsx: write " + CellName(row, col));
}

Status Sheet::SetBlank(int row, int col, Style style) {
  if (auto st = CheckCell(state_, ws_, row, col); !st) return st;
  // Without a valid style nothing is written, as the library ignores a blank cell that has no
  // format.
  return FromLxw(worksheet_write_blank(Ws(ws_), Row0(row), Col0(col), FormatOf(state_, style)),
                 "xlsx: write " + CellName(row, col));
}

Status Sheet::SetColumnWidth(int firstCol, int lastCol, double width) {
  if (auto st = CheckCell(state_, ws_, 1, firstCol); !st) return st;
  if (!InSheet(1, lastCol) || lastCol < firstCol || !std::isfinite(width) || width < 0) {
    return Fail("xlsx: bad column width");
  }
  return FromLxw(worksheet_set_column(Ws(ws_), Col0(firstCol), Col0(lastCol), width, nullptr), "xlsx: column width");
}

Status Sheet::SetRowHeight(int row, double points) {
  if (auto st = CheckCell(state_, ws_, row, 1); !st) return st;
  // NaN is not less than 0, so the finite test is what stops it.
  if (!std::isfinite(points) || points < 0) return Fail("xlsx: bad row height");
  return FromLxw(worksheet_set_row(Ws(ws_), Row0(row), points, nullptr), "xlsx: row height");
}

Status Sheet::Merge(int firstRow, int firstCol, int lastRow, int lastCol, std::string_view text, Style style) {
  if (auto st = CheckCell(state_, ws_, firstRow, firstCol); !st) return st;
  if (!InSheet(lastRow, lastCol) || lastRow < firstRow || lastCol < firstCol) return Fail("xlsx: bad merge range");
  std::string cell = CellText(text);
  // A range of one cell passes the checks above, but the library refuses to merge a single cell,
  // so it comes back as a failure.
  return FromLxw(worksheet_merge_range(Ws(ws_), Row0(firstRow), Col0(firstCol), Row0(lastRow), Col0(lastCol),
                                       cell.c_str(), FormatOf(state_, style)),
                 "xlsx: merge " + RangeName(firstRow, firstCol, lastRow, lastCol));
}

Status Sheet::FreezeRowsAbove(int row) {
  // Checks the first row below the split: 0 passes and freezes nothing, while the sheet's last row
  // fails because no row would remain under it.
  if (auto st = CheckCell(state_, ws_, row + 1, 1); !st) return st;
  // No minus one here: the library wants the 0-based first unfrozen row, and for row 1 that is
  // index 1, shown as row 2.
  worksheet_freeze_panes(Ws(ws_), static_cast<lxw_row_t>(row), 0);
  return Ok();
}

Status Sheet::AutoFilter(int firstRow, int firstCol, int lastRow, int lastCol) {
  if (auto st = CheckCell(state_, ws_, firstRow, firstCol); !st) return st;
  if (!InSheet(lastRow, lastCol) || lastRow < firstRow || lastCol < firstCol) return Fail("xlsx: bad filter range");
  return FromLxw(worksheet_autofilter(Ws(ws_), Row0(firstRow), Col0(firstCol), Row0(lastRow), Col0(lastCol)),
                 "xlsx: auto filter");
}

Status Sheet::InsertPicture(int row, int col, std::string_view bytes, const PictureOptions& options) {
  if (auto st = CheckCell(state_, ws_, row, col); !st) return st;
  if (bytes.empty()) return Fail("xlsx: empty picture");
  if (!std::isfinite(options.xScale) || !std::isfinite(options.yScale) || options.xScale <= 0 ||
      options.yScale <= 0) {
    return Fail("xlsx: bad picture scale");
  }
  // Zeroed first so that the options not set below keep the library's defaults.
  lxw_image_options opt{};
  opt.x_offset = options.xOffset;
  opt.y_offset = options.yOffset;
  opt.x_scale = options.xScale;
  opt.y_scale = options.yScale;
  opt.object_position = options.oneCell ? LXW_OBJECT_MOVE_DONT_SIZE : LXW_OBJECT_MOVE_AND_SIZE;
  // No description: the library would otherwise name the picture after a file.
  opt.description = const_cast<char*>("");
  return FromLxw(worksheet_insert_image_buffer_opt(Ws(ws_), Row0(row), Col0(col),
                                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   bytes.size(), &opt),
                 "xlsx: picture at " + CellName(row, col));
}

void Sheet::Activate() {
  // Has no Status to return, so after Save it silently does nothing.
  if (state_ != nullptr && state_->wb != nullptr && ws_ != nullptr) worksheet_activate(Ws(ws_));
}

Result<Workbook> Workbook::Create(const std::filesystem::path& path) {
  if (path.empty()) return Fail("xlsx: empty path");
  auto st = std::make_unique<WorkbookState>();
  // Kept for the error message in Save, which is built after the library workbook is gone.
  st->path = path;
  st->wb = workbook_new(path.c_str());
  if (st->wb == nullptr) return Fail("xlsx: cannot create workbook");
  return Workbook(std::move(st));
}

Workbook::Workbook(std::unique_ptr<WorkbookState> state) : state_(std::move(state)) {}
// The source is left with a null state_, so its methods report a closed workbook and its
// destructor frees nothing. Sheets made earlier stay usable through the new owner.
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&& other) noexcept {
  // Without this test, self-assignment would free the library workbook and keep a pointer to it.
  // Otherwise the old workbook is discarded unsaved, and its Sheets must no longer be used, since
  // their state is destroyed too.
  if (this != &other) {
    if (state_ && state_->wb) lxw_workbook_free(state_->wb);
    state_ = std::move(other.state_);
  }
  return *this;
}

Workbook::~Workbook() {
  if (state_ && state_->wb) lxw_workbook_free(state_->wb);
}

Result<Sheet> Workbook::AddSheet(std::string_view name) {
  if (!state_ || !state_->wb) return Fail("xlsx: workbook closed");
  std::string n(name);
  if (n.empty()) return Fail("xlsx: empty sheet name");
  // Asked beforehand because adding a sheet reports failure only as null, while this call gives a
  // reason for the message.
  if (lxw_error err = workbook_validate_sheet_name(state_->wb, n.c_str()); err != LXW_NO_ERROR) {
    return Fail("xlsx: sheet name " + n + ": " + lxw_strerror(err));
  }
  lxw_worksheet* ws = workbook_add_worksheet(state_->wb, n.c_str());
  if (ws == nullptr) return Fail("xlsx: cannot add sheet " + n);
  return Sheet(state_.get(), ws);
}

Result<Style> Workbook::AddStyle(const StyleSpec& spec) {
  if (!state_ || !state_->wb) return Fail("xlsx: workbook closed");
  lxw_format* f = workbook_add_format(state_->wb);
  if (f == nullptr) return Fail("xlsx: cannot add style");
  if (spec.bold) format_set_bold(f);
  // Zero, negative and non-finite sizes are ignored, not reported.
  if (spec.fontSize > 0 && std::isfinite(spec.fontSize)) format_set_font_size(f, spec.fontSize);
  if (spec.fontColor) format_set_font_color(f, Color(*spec.fontColor));
  if (spec.fill) {
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, Color(*spec.fill));
  }
  // Both switches call format_set_align; the library stores horizontal and vertical alignment
  // separately, so the second does not undo the first.
  switch (spec.horizontal) {
    case HAlign::kLeft: format_set_align(f, LXW_ALIGN_LEFT); break;
    case HAlign::kCenter: format_set_align(f, LXW_ALIGN_CENTER); break;
    case HAlign::kRight: format_set_align(f, LXW_ALIGN_RIGHT); break;
    case HAlign::kUnset: break;
  }
  switch (spec.vertical) {
    case VAlign::kTop: format_set_align(f, LXW_ALIGN_VERTICAL_TOP); break;
    case VAlign::kCenter: format_set_align(f, LXW_ALIGN_VERTICAL_CENTER); break;
    case VAlign::kBottom: format_set_align(f, LXW_ALIGN_VERTICAL_BOTTOM); break;
    case VAlign::kUnset: break;
  }
  if (spec.wrap) format_set_text_wrap(f);
  auto side = [&](const BorderSide& b, void (*setStyle)(lxw_format*, uint8_t),
                  void (*setColor)(lxw_format*, lxw_color_t)) {
    // A line style outside 1 to 13 counts as no border, and its colour is then dropped as well.
    if (b.lineStyle <= 0 || b.lineStyle > 13) return;
    setStyle(f, static_cast<uint8_t>(b.lineStyle));
    if (b.color) setColor(f, Color(*b.color));
  };
  side(spec.left, format_set_left, format_set_left_color);
  side(spec.right, format_set_right, format_set_right_color);
  side(spec.top, format_set_top, format_set_top_color);
  side(spec.bottom, format_set_bottom, format_set_bottom_color);
  state_->formats.push_back(f);
  return Style{static_cast<int>(state_->formats.size() - 1)};
}

Status Workbook::Save() {
  if (!state_ || !state_->wb) return Fail("xlsx: workbook closed");
  lxw_workbook* wb = state_->wb;
  // Cleared before closing, because the close frees the workbook even on failure and the
  // destructor would otherwise free it again. A failed Save therefore cannot be retried.
  state_->wb = nullptr;
  state_->formats.clear();
  lxw_error err = workbook_close(wb);  // frees the workbook whatever the outcome
  if (err != LXW_NO_ERROR) return Fail("save workbook " + state_->path.string() + ": " + lxw_strerror(err));
  return Ok();
}

}  // namespace tendra::xlsx
