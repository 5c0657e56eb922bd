/*
 * Copies table row views into wire records and shares a limited text budget among their rows. The
 * copies are made first without combined text, in the same table and row order as the source,
 * because the filling passes address both by the same indexes. One running byte count goes through
 * both passes.
 */
#include "backend/app/wire/table_row_dto.h"

#include <algorithm>
#include <functional>

#include "backend/base/text.h"

namespace tendra::app {

namespace {

TableRowViewRowDTO RowWithoutText(const normalize::TableRowViewRow& r) {
  TableRowViewRowDTO out;
  out.Row = r.Row;
  out.LeaderSegIndex = r.LeaderSegIndex;
  out.MemberSegIndexes = r.MemberSegIndexes;
  out.Cells.reserve(r.Cells.size());
  // Positional initialization: the order has to follow the member order of TableViewCellDTO, where
  // several neighbours are ints.
  for (const auto& c : r.Cells) out.Cells.push_back({c.Col, c.PathKey, c.SegIndexes, c.ColSpan, c.RowSpan});
  out.CellRuneOffsets = r.CellRuneOffsets;
  out.Sep = r.Sep;
  out.RowSpans = r.RowSpans;
  return out;
}

bool InPairedSet(const normalize::TableRowViewRow& r, const PairedRows& paired) {
  if (paired.contains(r.LeaderSegIndex)) return true;
  return std::any_of(r.MemberSegIndexes.begin(), r.MemberSegIndexes.end(),
                     [&](int i) { return paired.contains(i); });
}

// One pass over the rows the filter admits: each still without text takes its
// combined text while the budget lasts; the first that does not fit ends it.
void FillPass(const std::vector<normalize::TableRowView>& views, std::vector<TableRowViewDTO>& out, int64_t& used,
              const std::function<bool(const normalize::TableRowViewRow&)>& admit) {
  for (size_t v = 0; v < views.size(); ++v)
    for (size_t r = 0; r < views[v].Rows.size(); ++r) {
      const auto& src = views[v].Rows[r];
      auto& dst = out[v].Rows[r];
      // A row filled by the paired pass is skipped here in the second pass, so it is not charged
      // twice.
      if (!admit(src) || !dst.CombinedText.empty()) continue;
      const auto size = static_cast<int64_t>(text::TrimSpace(src.CombinedText).size());
      if (size == 0) continue;
      // With 262,000 bytes used, a 200-byte row would reach 262,200, over 262,144, so the pass
      // ends even if a later row is smaller.
      if (used + size > kTableRowTextBudget) return;
      dst.CombinedText = src.CombinedText;
      used += size;
    }
}

}  // namespace

std::string documentPreviewCapability(std::string_view format) {
  return text::AsciiLower(text::TrimSpace(format)) == "doc" ? "text_only" : "";
}

std::vector<TableRowViewDTO> tableRowViewsToDTO(const std::vector<normalize::TableRowView>& views,
                                                const PairedRows* paired) {
  std::vector<TableRowViewDTO> out;
  out.reserve(views.size());
  for (const auto& v : views) {
    TableRowViewDTO dto{v.TableOrd, {}};
    dto.Rows.reserve(v.Rows.size());
    for (const auto& r : v.Rows) dto.Rows.push_back(RowWithoutText(r));
    out.push_back(std::move(dto));
  }
  int64_t used = 0;
  if (paired != nullptr)
    FillPass(views, out, used, [paired](const normalize::TableRowViewRow& r) { return InPairedSet(r, *paired); });
  // This pass admits paired rows too: one that did not fit before is met again and ends this pass
  // as well.
  FillPass(views, out, used, [](const normalize::TableRowViewRow&) { return true; });
  return out;
}

}  // namespace tendra::app
