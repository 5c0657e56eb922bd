/*
 * Resolves each side of a segment on its own, through the same helper. A table-row segment is
 * looked up among the row views, any other by paragraph index and then by normalized id. Where a
 * lookup finds nothing, the stored text serves as both the match and the full text.
 */
#include "backend/app/workspace/match_texts.h"

#include "backend/app/workspace/workspace_spans.h"
#include "backend/base/text.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::app {

namespace {

// Trimming comes last so that blanks bared by the removed markup go too.
std::string stripTrim(std::string_view text) {
  return std::string(text::TrimSpace(parse::StripLegacyMarkup(text)));
}

struct SideTexts {
  std::string Match;
  std::string Full;
};

SideTexts resolveSide(const std::vector<normalize::Paragraph>& paragraphs, const TableRowViewIndex* rows, int index,
                      std::string_view normID, const std::string& storedRaw) {
  const std::string stored = stripTrim(storedRaw);
  // A non-null index marks a table-row segment; such a side returns inside this block and never
  // reaches the paragraph lookup.
  if (rows != nullptr) {
    if (const auto* row = resolveTableRowView(*rows, index, storedRaw)) {
      std::string combined = stripTrim(row->CombinedText);
      if (!combined.empty()) return {combined, combined};
    }
    return {stored, stored};
  }
  const normalize::Paragraph* p = paragraphByIndex(paragraphs, index);
  const auto id = text::TrimSpace(normID);
  // The id is consulted only when the index finds no paragraph, and the first paragraph carrying
  // it wins.
  if (p == nullptr && !id.empty()) {
    for (const auto& q : paragraphs) {
      if (q.NormalizedID == id) {
        p = &q;
        break;
      }
    }
  }
  if (p == nullptr) return {stored, stored};
  std::string full = stripTrim(p->Text);
  SideTexts out;
  // Each text stands in for the other when empty: stored "" with paragraph "X" gives "X" twice.
  // Both come back empty only if both sources are.
  out.Match = stored.empty() ? full : stored;
  out.Full = full.empty() ? stored : full;
  return out;
}

}  // namespace

MatchTexts ResolveMatchTexts(const std::vector<normalize::Paragraph>& paragraphsA,
                             const std::vector<normalize::Paragraph>& paragraphsB,
                             const std::vector<normalize::TableRowView>& viewsA, const compare::SegmentRecord& seg,
                             const std::vector<normalize::TableRowView>& viewsB) {
  const bool tableRow = seg.MatchKind == compare::kKindTableRow;
  std::optional<TableRowViewIndex> rowsA;
  std::optional<TableRowViewIndex> rowsB;
  std::vector<normalize::TableRowView> derivedA;
  std::vector<normalize::TableRowView> derivedB;
  if (tableRow) {
    // Each side is decided alone, so given views on one side can meet derived ones on the other.
    if (viewsA.empty()) derivedA = normalize::DeriveTableRowViews(paragraphsA);
    if (viewsB.empty()) derivedB = normalize::DeriveTableRowViews(paragraphsB);
    rowsA = buildTableRowViewIndex(viewsA.empty() ? derivedA : viewsA);
    rowsB = buildTableRowViewIndex(viewsB.empty() ? derivedB : viewsB);
  }
  auto a = resolveSide(paragraphsA, rowsA ? &*rowsA : nullptr, seg.SegAIndex, seg.SegANormID, seg.TextA);
  auto b = resolveSide(paragraphsB, rowsB ? &*rowsB : nullptr, seg.SegBIndex, seg.SegBNormID, seg.TextB);
  return {std::move(a.Match), std::move(b.Match), std::move(a.Full), std::move(b.Full)};
}

}  // namespace tendra::app
