/*
 * Turns a flat paragraph list into table row views in two passes. The first groups paragraphs by
 * table, row and column, taking the coordinates from the path key or else from the table fields,
 * and builds one row record per group. The second works on each table: it sorts the rows, marks
 * title candidates, then folds rows covered by a row span into their anchor row and recomposes the
 * anchors that received cells. The order of that second pass matters, since marking needs the
 * unfolded cells and folding needs ascending rows.
 */
#include "backend/domain/normalize/table_row_views.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <string_view>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/structure_types.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {
namespace {

constexpr int kSepRunes = 5;

// Reads "<literal><decimal>" at pos, as a %d of a scan format: an optional sign,
// then digits. Values outside int fail rather than wrap (keys come from files).
bool ScanInt(std::string_view s, size_t& pos, std::string_view literal, int& out) {
  // pos never passes the end of s, so substr cannot throw; at the end it gives an empty view and
  // the literal does not match.
  if (s.substr(pos, literal.size()) != literal) return false;
  pos += literal.size();
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  const size_t digitsStart = pos;
  long long v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + (s[pos] - '0');
    // Stops before v can overflow on a long digit run, yet lets 2147483648 through, because with a
    // minus sign that is INT_MIN. The range check after the loop rejects it without the sign.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
    ++pos;
  }
  if (pos == digitsStart) return false;
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  out = static_cast<int>(v);
  return true;
}

// The paragraphs of one cell. The three vectors grow together, one entry per paragraph, in
// paragraph order.
struct ColGroup {
  int col = 0;
  std::vector<std::string> pathKeys;
  std::vector<int> indexes;
  std::vector<std::string> texts;
  int colSpan = 0;
  int rowSpan = 0;
};

struct RowGroup {
  int table = 0;
  int row = 0;
  // The ordered map yields the cells by ascending column, whatever the paragraph order was.
  std::map<int, ColGroup> cols;
};

std::string CleanKeyOf(std::string_view display) {
  std::string out;
  out.reserve(display.size());
  utf8::ForEachRune(display, [&](char32_t r, size_t, size_t) {
    if (r > 0x20 && r != 0x3000) utf8::AppendRune(out, r);
  });
  return out;
}

TableViewCell CellOf(const ColGroup& g) {
  TableViewCell c;
  c.Col = g.col;
  c.PathKey = text::Join(g.pathKeys, "|");
  c.SegIndexes = g.indexes;
  c.ColSpan = g.colSpan;
  c.RowSpan = g.rowSpan;
  // Empty member texts still add a blank to the join, so "" and "a" give " a"; the outer trim
  // removes it.
  c.Display = std::string(text::TrimSpace(text::Join(g.texts, " ")));
  c.CleanKey = CleanKeyOf(c.Display);
  return c;
}

// Member indexes, leader, offsets and combined text from the cells as they stand.
void ComposeRowText(TableRowViewRow& row) {
  row.MemberSegIndexes.clear();
  row.LeaderSegIndex = -1;
  row.CellRuneOffsets.clear();
  std::vector<std::string> texts;
  const int sepRunes = static_cast<int>(utf8::RuneCount(row.Sep));
  int pos = 0;  // runes of CombinedText
  for (size_t i = 0; i < row.Cells.size(); ++i) {
    TableViewCell& c = row.Cells[i];
    row.MemberSegIndexes.insert(row.MemberSegIndexes.end(), c.SegIndexes.begin(), c.SegIndexes.end());
    if (row.LeaderSegIndex < 0 && !c.SegIndexes.empty()) row.LeaderSegIndex = c.SegIndexes.front();
    // An empty cell gets an offset too, so offsets stay parallel to Cells, but it adds no text and
    // no separator. For "ab", "" and "c" the offsets are 0, 7 and 7: two runes plus a separator of
    // five, then nothing for the empty cell.
    row.CellRuneOffsets.push_back(pos);
    std::string_view display = text::TrimSpace(c.Display);
    if (display.empty()) continue;
    texts.emplace_back(display);
    pos += static_cast<int>(utf8::RuneCount(display));
    if (i + 1 < row.Cells.size()) pos += sepRunes;
  }
  row.CombinedText = text::Join(texts, row.Sep);
}

// A candidate is the only cell of its row and reaches from the table's first column to its end.
// With columns 0 and 1, a lone cell at column 0 with span 2 ends at 2 and qualifies; a lone cell
// at column 1 does not. A span below 1 counts as 1, and the sums are 64-bit because spans can be
// as large as INT_MAX.
void markTitleRowCandidates(TableRowView& view) {
  bool any = false;
  int firstCol = INT_MAX;
  long long tableEnd = 0;
  for (const TableRowViewRow& r : view.Rows) {
    for (const TableViewCell& c : r.Cells) {
      any = true;
      firstCol = std::min(firstCol, c.Col);
      tableEnd = std::max(tableEnd, static_cast<long long>(c.Col) + std::max(c.ColSpan, 1));
    }
  }
  if (!any || firstCol >= tableEnd) return;
  for (TableRowViewRow& r : view.Rows) {
    if (r.Cells.size() != 1) continue;
    const TableViewCell& c = r.Cells.front();
    if (c.Col <= firstCol && static_cast<long long>(c.Col) + std::max(c.ColSpan, 1) >= tableEnd) {
      r.TitleRowCandidate = true;
    }
  }
}

// Decides whether a covered row has content of its own: at least two cells, one of them with text.
// A covered row with a single cell, or with only blank cells, is folded.
bool continuationStaysIndependent(const TableRowViewRow& r) {
  if (r.Cells.size() < 2) return false;
  for (const TableViewCell& c : r.Cells) {
    if (!text::TrimSpace(c.Display).empty() || !text::TrimSpace(c.CleanKey).empty()) return true;
  }
  return false;
}

void composeTableRow(TableRowViewRow& row) {
  if (row.Sep.empty()) row.Sep = kTableRowSep;
  // Must be stable: cells of the same column come from different rows after a fold, and they have
  // to stay in row order.
  std::stable_sort(row.Cells.begin(), row.Cells.end(),
                   [](const TableViewCell& a, const TableViewCell& b) { return a.Col < b.Col; });
  ComposeRowText(row);
}

void foldRowSpanContinuations(TableRowView& view) {
  if (view.Rows.size() < 2) {
    // Nothing can fold, but each row must still list itself in RowSpans.
    for (TableRowViewRow& r : view.Rows) r.RowSpans = {r.Row};
    return;
  }
  // Only rows present in the view can be folded, so a span is walked over the
  // present row numbers it reaches: a huge RowSpan from a damaged file costs
  // nothing extra.
  std::set<int> present;
  for (const TableRowViewRow& r : view.Rows) present.insert(r.Row);
  std::map<int, int> coveredBy;
  for (const TableRowViewRow& r : view.Rows) {
    for (const TableViewCell& c : r.Cells) {
      if (c.RowSpan <= 1) continue;
      const long long last = static_cast<long long>(r.Row) + c.RowSpan - 1;
      for (auto it = present.upper_bound(r.Row); it != present.end() && *it <= last; ++it) {
        auto [slot, fresh] = coveredBy.emplace(*it, r.Row);
        // Where several spans reach a row, the topmost covering row wins.
        if (!fresh && r.Row < slot->second) slot->second = r.Row;
      }
    }
  }
  // Covers always lie above the covered row, so every chain ends.
  auto anchorOf = [&](int row) {
    // Follows covers of covers: if row 4 is covered by 3 and row 3 by 2, row 4 resolves to 2.
    for (auto it = coveredBy.find(row); it != coveredBy.end(); it = coveredBy.find(row)) row = it->second;
    return row;
  };
  std::vector<TableRowViewRow> out;
  std::map<int, size_t> outByRow;
  std::set<size_t> received;
  for (TableRowViewRow& r : view.Rows) {
    const bool covered = coveredBy.contains(r.Row);
    if (!covered || continuationStaysIndependent(r)) {
      r.RowSpans = {r.Row};
      // The position is recorded before the push and the row number read before the move, as r is
      // given up on the next line. Indexes are kept instead of pointers because out may
      // reallocate.
      outByRow[r.Row] = out.size();
      out.push_back(std::move(r));
      continue;
    }
    auto target = outByRow.find(anchorOf(r.Row));
    if (target == outByRow.end()) {  // unreachable: an anchor is uncovered and comes first
      r.RowSpans = {r.Row};
      outByRow[r.Row] = out.size();
      out.push_back(std::move(r));
      continue;
    }
    TableRowViewRow& anchor = out[target->second];
    anchor.Cells.insert(anchor.Cells.end(), r.Cells.begin(), r.Cells.end());
    if (std::find(anchor.RowSpans.begin(), anchor.RowSpans.end(), r.Row) == anchor.RowSpans.end()) {
      anchor.RowSpans.push_back(r.Row);
    }
    if (anchor.LeaderSegIndex < 0) anchor.LeaderSegIndex = r.LeaderSegIndex;
    // Recomposing does not touch this flag, so it has to be carried over here.
    anchor.TitleRowCandidate = anchor.TitleRowCandidate || r.TitleRowCandidate;
    received.insert(target->second);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    std::sort(out[i].RowSpans.begin(), out[i].RowSpans.end());
    // Recomposed once after all folds, since each added cell changes the order, offsets and
    // combined text of the anchor.
    if (received.contains(i)) composeTableRow(out[i]);
  }
  view.Rows = std::move(out);
}

// Sorting comes first so that an anchor is already in the output when its continuations arrive.
// Titles are marked before folding, because folding changes how many cells a row has.
void prepareTableRowView(TableRowView& view) {
  std::stable_sort(view.Rows.begin(), view.Rows.end(),
                   [](const TableRowViewRow& a, const TableRowViewRow& b) { return a.Row < b.Row; });
  markTitleRowCandidates(view);
  foldRowSpanContinuations(view);
}

}  // namespace

TableCoord TableCellCoord(const Paragraph& p) {
  std::string_view key = text::TrimSpace(p.PathKey);
  // ParseNodeID stands in only for a blank PathKey; a PathKey of another form, such as "p/3",
  // leads straight to the table fields.
  if (key.empty()) key = text::TrimSpace(p.ParseNodeID);
  if (key.starts_with("t/")) {
    // "t/%d/r/%d/c/%d/p/%d" and "t/%d/r/%d/c/%d" give the same three numbers,
    // and text after them is ignored, so reading the shorter form suffices.
    size_t pos = 0;
    TableCoord c;
    if (ScanInt(key, pos, "t/", c.table) && ScanInt(key, pos, "/r/", c.row) && ScanInt(key, pos, "/c/", c.col)) {
      c.ok = true;
      return c;
    }
  }
  if (p.TableCols > 0 || p.TableCellPara > 0 || p.TableCellMerged ||
      unicode::ToLower(text::TrimSpace(p.BlockType)) == "table") {
    return TableCoord{static_cast<int>(p.TableOrd), static_cast<int>(p.TableRow), static_cast<int>(p.TableCol),
                      true};
  }
  return {};
}

std::vector<TableRowView> DeriveTableRowViews(const std::vector<Paragraph>& paragraphs) {
  std::vector<RowGroup> rows;  // in the order first seen
  std::map<std::pair<int, int>, size_t> rowByKey;
  for (const Paragraph& p : paragraphs) {
    TableCoord coord = TableCellCoord(p);
    if (!coord.ok || p.Excluded || SkipCompareParagraph(p)) continue;
    // On a first sighting the map stores the index the new group is about to get, so the push must
    // follow at once.
    auto [it, fresh] = rowByKey.emplace(std::make_pair(coord.table, coord.row), rows.size());
    if (fresh) rows.push_back(RowGroup{coord.table, coord.row, {}});
    // Taken after the push, which could otherwise leave the reference dangling.
    RowGroup& row = rows[it->second];
    auto [cell, newCell] = row.cols.try_emplace(coord.col);
    ColGroup& g = cell->second;
    if (newCell) {
      // Spans come from the first paragraph seen for the cell; later paragraphs add only their
      // key, index and text.
      g.col = coord.col;
      g.colSpan = static_cast<int>(p.TableColSpan);
      g.rowSpan = static_cast<int>(p.TableRowSpan);
    }
    g.pathKeys.emplace_back(text::TrimSpace(p.PathKey));
    g.indexes.push_back(static_cast<int>(p.Index));
    g.texts.emplace_back(text::TrimSpace(p.Text));
  }
  std::vector<TableRowView> views;
  std::map<int, size_t> viewByTable;
  for (const RowGroup& rg : rows) {
    TableRowViewRow row;
    row.Row = rg.row;
    for (const auto& [col, g] : rg.cols) row.Cells.push_back(CellOf(g));
    ComposeRowText(row);
    auto [it, fresh] = viewByTable.emplace(rg.table, views.size());
    if (fresh) views.push_back(TableRowView{rg.table, {}});
    views[it->second].Rows.push_back(std::move(row));
  }
  for (TableRowView& v : views) prepareTableRowView(v);
  std::stable_sort(views.begin(), views.end(),
                   [](const TableRowView& a, const TableRowView& b) { return a.TableOrd < b.TableOrd; });
  return views;
}

}  // namespace tendra::normalize
