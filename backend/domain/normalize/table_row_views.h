// Table row views: the comparable cell paragraphs of a document regrouped into
// logical table rows, each with its cells, member paragraph indexes, one
// combined text and the rune offset of each cell in that text. Rows that only
// continue a cell spanning several rows are folded into the row holding that
// cell; single-cell rows spanning the whole table are marked as possible titles.
//
// The records are plain values (JSON in the normalized cache; Display is not
// written, so views read back carry empty Display values). DeriveTableRowViews is
// a pure function of its input, safe on any thread.
#pragma once

#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/json_fields.h"

namespace tendra::normalize {

struct Paragraph;

// Separator of CombinedText: two blanks, U+00B7, two blanks (5 runes, 6 bytes).
inline constexpr const char* kTableRowSep = "  \u00B7  ";

struct TableViewCell {
  int Col = 0;
  std::string PathKey;          // member paragraphs' trimmed path keys joined by "|"
  std::vector<int> SegIndexes;  // member paragraphs' Index values, in paragraph order
  int ColSpan = 0;
  int RowSpan = 0;
  std::string CleanKey;  // Display without runes up to U+0020 and without U+3000
  std::string Display;   // member texts, each trimmed, joined by one blank; not serialised
};

struct TableRowViewRow {
  int Row = 0;  // the first row of a folded row
  int LeaderSegIndex = -1;
  std::vector<int> MemberSegIndexes;
  std::vector<TableViewCell> Cells;   // ascending by Col
  std::vector<int> CellRuneOffsets;   // rune offset of each cell's text in CombinedText
  std::string CombinedText;
  std::string Sep = kTableRowSep;
  bool TitleRowCandidate = false;
  std::vector<int> RowSpans;  // ascending row numbers this logical row covers
};

struct TableRowView {
  int TableOrd = 0;
  std::vector<TableRowViewRow> Rows;  // ascending by Row
};

// The views of a paragraph list, ascending by TableOrd; empty when no comparable
// table cell paragraph exists.
std::vector<TableRowView> DeriveTableRowViews(const std::vector<Paragraph>& paragraphs);

struct TableCoord {
  int table = 0;
  int row = 0;
  int col = 0;
  bool ok = false;  // the paragraph is a table cell paragraph
};
TableCoord TableCellCoord(const Paragraph& p);

using json::ToJson;

TENDRA_JSON_RECORD(TableViewCell, "table view cell",
                   json::Field("col", &R::Col),
                   json::Field("pathKey", &R::PathKey),
                   json::Field("segIndexes", &R::SegIndexes),
                   json::Field("colSpan", &R::ColSpan),
                   json::Field("rowSpan", &R::RowSpan),
                   json::Field("cleanKey", &R::CleanKey).OmitEmpty())

// "sep" is always written, so a stored row reads back with its own separator.
TENDRA_JSON_RECORD(TableRowViewRow, "table row view row",
                   json::Field("row", &R::Row),
                   json::Field("leaderSegIndex", &R::LeaderSegIndex),
                   json::Field("memberSegIndexes", &R::MemberSegIndexes),
                   json::Field("cells", &R::Cells),
                   json::Field("cellRuneOffsets", &R::CellRuneOffsets),
                   json::Field("combinedText", &R::CombinedText).OmitEmpty(),
                   json::Field("sep", &R::Sep),
                   json::Field("titleRowCandidate", &R::TitleRowCandidate).OmitEmpty(),
                   json::Field("rowSpans", &R::RowSpans).OmitEmpty())

TENDRA_JSON_RECORD(TableRowView, "table row view",
                   json::Field("tableOrd", &R::TableOrd),
                   json::Field("rows", &R::Rows))

inline Result<TableRowView> TableRowViewFromJson(const Json& j) { return json::Decode<TableRowView>(j); }

}  // namespace tendra::normalize
