// The table row views of a document as the pair workspace sends them for
// row-wise reading, and the preview capability of a document format. Pure
// functions.
//
// Combined row texts are large, so one call sends them within a budget of
// 262,144 bytes (counted on the trimmed texts): rows that take part in a
// table-row match first, then the others, each pass in table and row order and
// ending at the first row that does not fit.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/json_fields.h"
#include "backend/domain/normalize/table_row_views.h"

namespace tendra::app {

inline constexpr int64_t kTableRowTextBudget = 262'144;

struct TableViewCellDTO {
  int Col = 0;
  std::string PathKey;
  std::vector<int> SegIndexes;
  int ColSpan = 0;
  int RowSpan = 0;
  bool operator==(const TableViewCellDTO&) const = default;
};

struct TableRowViewRowDTO {
  int Row = 0;
  int LeaderSegIndex = 0;
  std::vector<int> MemberSegIndexes;
  std::vector<TableViewCellDTO> Cells;
  std::vector<int> CellRuneOffsets;
  std::string CombinedText;  // only within the budget
  std::string Sep;
  std::vector<int> RowSpans;
  bool operator==(const TableRowViewRowDTO&) const = default;
};

struct TableRowViewDTO {
  int TableOrd = 0;
  std::vector<TableRowViewRowDTO> Rows;
  bool operator==(const TableRowViewDTO&) const = default;
};

using json::ToJson;

TENDRA_JSON_RECORD(TableViewCellDTO, "tableViewCell",
                   json::Field("col", &R::Col),
                   json::Field("pathKey", &R::PathKey).OmitEmpty(),
                   json::Field("segIndexes", &R::SegIndexes).OmitEmpty(),
                   json::Field("colSpan", &R::ColSpan).OmitEmpty(),
                   json::Field("rowSpan", &R::RowSpan).OmitEmpty())

TENDRA_JSON_RECORD(TableRowViewRowDTO, "tableRowViewRow",
                   json::Field("row", &R::Row),
                   json::Field("leaderSegIndex", &R::LeaderSegIndex),
                   json::Field("memberSegIndexes", &R::MemberSegIndexes),
                   json::Field("cells", &R::Cells),
                   json::Field("cellRuneOffsets", &R::CellRuneOffsets).OmitEmpty(),
                   json::Field("combinedText", &R::CombinedText).OmitEmpty(),
                   json::Field("sep", &R::Sep).OmitEmpty(),
                   json::Field("rowSpans", &R::RowSpans).OmitEmpty())

TENDRA_JSON_RECORD(TableRowViewDTO, "tableRowView",
                   json::Field("tableOrd", &R::TableOrd),
                   json::Field("rows", &R::Rows))

// "text_only" for the format "doc" (trimmed, any case); "" otherwise.
std::string documentPreviewCapability(std::string_view format);

using PairedRows = std::set<int>;

// The views of one side, rows of the paired set (leader or member index in it)
// first to get their combined texts; without a set only the second pass runs.
std::vector<TableRowViewDTO> tableRowViewsToDTO(const std::vector<normalize::TableRowView>& views,
                                                const PairedRows* paired);

// A display match as the paired row set reads it.
template <typename M>
concept TableRowMatchLike = requires(const M& m) {
  { m.IsTableRowMatch } -> std::convertible_to<bool>;
  { m.SegAIndex } -> std::convertible_to<int>;
  { m.SegBIndex } -> std::convertible_to<int>;
  { m.SpanA.has_value() } -> std::convertible_to<bool>;
  { m.SpanA->SegIndex } -> std::convertible_to<int>;
  { m.SpanB->SegIndex } -> std::convertible_to<int>;
};

// The paragraph indexes (of both sides, in one set) of the table-row matches,
// tender-excluded ones included: both segment indexes and the span paragraphs.
template <TableRowMatchLike M>
PairedRows pairedTableRowLeaders(const std::vector<M>& matches) {
  PairedRows out;
  for (const M& m : matches) {
    if (!m.IsTableRowMatch) continue;
    out.insert(m.SegAIndex);
    out.insert(m.SegBIndex);
    if (m.SpanA.has_value()) out.insert(m.SpanA->SegIndex);
    if (m.SpanB.has_value()) out.insert(m.SpanB->SegIndex);
  }
  return out;
}

}  // namespace tendra::app
