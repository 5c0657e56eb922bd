// Where a display match lies on one side: paragraph-local spans (LocalRune),
// their range on the document's clean axis (CleanByte) and global offsets
// (GlobalRune); and the table side of a match: table path keys, the logical row
// a table-row match covers, and the table-row key the front end finds cells by.
//
// Nothing here fails: a range, key or row that cannot be placed gives nullopt
// or false and the caller tries its next source. The indexes hold pointers into
// the paragraph and row-view lists they were built from, which must outlive
// them. Pure functions; one StripCache belongs to one caller at a time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/domain/anchor/anchor.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/table_row_views.h"
#include "backend/domain/similarity/exact_runs.h"

namespace tendra::app {

// Each distinct text passes markup stripping once.
class StripCache {
 public:
  const std::string& Strip(const std::string& text);
  size_t size() const { return stripped_.size(); }

 private:
  std::unordered_map<std::string, std::string> stripped_;
};

struct TablePath {
  int Table = 0;
  int Row = 0;
  int Col = 0;
  int Para = 0;  // paragraph in the cell; 0 for the short form
  bool operator==(const TablePath&) const = default;
};

// "t/%d/r/%d/c/%d/p/%d" or "t/%d/r/%d/c/%d" (trimmed; what follows the last
// number read is ignored); nullopt for anything else.
std::optional<TablePath> parseTablePathKey(std::string_view key);
// The trimmed PathKey, else the trimmed BlockID.
std::string paraPathKeyOf(const normalize::Paragraph& p);

// "t/%d/r/%d" -> ascending distinct columns of the side's table paragraphs.
using RowColIndex = std::map<std::string, std::vector<int>>;
RowColIndex buildRowColIndex(const std::vector<normalize::Paragraph>& paragraphs);

struct TableRowViewIndex {
  std::unordered_map<int, const normalize::TableRowViewRow*> ByLeader;
  std::unordered_map<int, const normalize::TableRowViewRow*> ByMember;
  // compare-clean combined text -> rows in view order (empty forms not listed)
  std::unordered_map<std::string, std::vector<const normalize::TableRowViewRow*>> ByCombined;
};
TableRowViewIndex buildTableRowViewIndex(const std::vector<normalize::TableRowView>& views);

std::optional<TableRowKeyDTO> tableRowKeyFor(const std::vector<normalize::Paragraph>& paragraphs,
                                             const RowColIndex& rowCols, const TableRowViewIndex& views,
                                             int paraIndex, bool tableRowMatch);

// The row a table-row match side belongs to, by its paragraph index and the
// side's stored (unstripped) matched text.
const normalize::TableRowViewRow* resolveTableRowView(const TableRowViewIndex& views, int paraIndex,
                                                      std::string_view matchedText);
const normalize::TableRowViewRow* pickTableRowViewByCombined(
    const std::vector<const normalize::TableRowViewRow*>& rows, int paraIndex);

// The whole display text of p (segIndex = p.Index, local 0..n); none when it is
// empty after markup stripping. cache may be null.
std::optional<MatchSpanDTO> wholeParagraphSpanDTO(const normalize::Paragraph& p, StripCache* cache = nullptr);

struct SideSpans {
  std::optional<MatchSpanDTO> Primary;
  std::vector<MatchSpanDTO> Extras;
};

// The leader's whole span and one whole span per other member; none when the
// leader is missing or empty.
std::optional<SideSpans> projectTableRowViewSpans(const std::vector<normalize::Paragraph>& paragraphs,
                                                  const normalize::TableRowViewRow& row, StripCache* cache = nullptr);

// One span per paragraph the clean range [cleanStart, cleanEnd) touches; the
// primary carries a segIndex only when it lies in another paragraph than
// paraIndex. No primary when the range maps to nothing.
SideSpans spanDTOsFromCleanRange(const anchor::OffsetIndex* index, CleanByte cleanStart, CleanByte cleanEnd,
                                 int paraIndex);

struct ExactRunSpans {
  SideSpans A;
  SideSpans B;
};
// The first run places the primaries, the others the extras; none unless the
// first run is placed on both sides.
std::optional<ExactRunSpans> exactRunSpanDTOs(const std::vector<similarity::ExactRun>& runs, std::string_view textA,
                                              std::string_view textB, const anchor::OffsetIndex* indexA,
                                              const anchor::OffsetIndex* indexB, const normalize::Paragraph& pA,
                                              const normalize::Paragraph& pB);

// Moves a non-empty span to the paragraph its block id (else its segIndex, else
// paraIndex) names and sets its global offsets.
void attachSpanGlobal(std::optional<MatchSpanDTO>& span, const std::vector<normalize::Paragraph>& paragraphs,
                      int paraIndex);
void attachSpanGlobal(MatchSpanDTO& span, const std::vector<normalize::Paragraph>& paragraphs, int paraIndex);

// A located span with its block id, local and clean offsets (segIndex 0).
MatchSpanDTO spanFromLocal(const anchor::LocalSpan& span);

// The first paragraph whose Index is index, or null.
const normalize::Paragraph* paragraphByIndex(const std::vector<normalize::Paragraph>& paragraphs, int index);

}  // namespace tendra::app
