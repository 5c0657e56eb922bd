// The table-row channel: tables of bids (staff lists, equipment lists, price
// schedules) matched row by row apart from the paragraph chain, then merged
// into the pair's main matches and summed per pair of tables.
//
// A logical row is one row of a document's table row views (cells, member
// paragraphs, one joined text). Rows of A are paired with rows of B in three
// passes of decreasing strictness (row similarity, a shared strong cell, an
// anchor release); every accepted pair ships as one SegmentMatch flagged as a
// table-row match with anchor evidence and a tier.
//
// Pure functions over their arguments and word sets built before main; safe on
// any number of threads. The channel checks its token at each stage and then
// gives the cancellation error and no matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/table_row_views.h"
#include "backend/domain/similarity/anchor_fact.h"
#include "backend/domain/similarity/records.h"
#include "backend/domain/similarity/table_cell.h"

namespace tendra::similarity {

struct logicalTableRow {
  int TableOrd = 0;
  int Row = 0;
  int LeaderIndex = 0;                // Index of the row's leader paragraph
  std::vector<std::string> CellKeys;  // each cell's CleanKey, in cell order
  std::string JoinedText;             // non-empty cell texts joined by the row separator
  std::string cleanJoined;            // compare-clean JoinedText
  std::vector<int> MemberIndexes;     // all paragraphs of the row, leader included
  bool TitleRow = false;              // a title-row candidate with exactly one cell
};

// The stage check: the token's cancellation error once it is cancelled.
Status tableStage(const CancelToken& ctx, std::string_view stage);

Result<std::vector<logicalTableRow>> logicalRowsFromTableRowViewsContext(
    const CancelToken& ctx, const std::vector<normalize::TableRowView>& views);
Result<std::vector<logicalTableRow>> groupLogicalTableRowsContext(const CancelToken& ctx,
                                                                  const std::vector<normalize::Paragraph>& paragraphs);

// Whether word is one of the 12 generic column headers ("序号", "名称", ...).
bool IsGenericHeaderWord(std::string_view word);

std::string rowCleanJoined(const logicalTableRow& row);
bool rowIsMatchWorthy(int minN, const logicalTableRow& row);
double rowCellMatchRate(const logicalTableRow& a, const logicalTableRow& b);

struct RowScore {
  bool accepted = false;
  double score = 0;
};
RowScore rowSimilarityScore(const logicalTableRow& a, const logicalTableRow& b);
int countIdenticalCellsGeN(int minN, const logicalTableRow& a, const logicalTableRow& b);
bool hasSharedRuneWindow(std::string_view a, std::string_view b, int n);
// Whether candidate b is preferred to the current best c as a partner of a.
bool rowAlignPrefer(const logicalTableRow& a, const logicalTableRow& b, const logicalTableRow& c);

// The anchor fact of two rows' clean joined texts (both flagged as table text)
// with the pair index its texts live in.
struct RowAnchorFact {
  IndexedCleanPair pair;
  pairMainAnchorFact fact;
};
std::optional<RowAnchorFact> rowMainAnchorFact(int minN, const logicalTableRow& a, const logicalTableRow& b);
std::optional<RowAnchorFact> rowAnchorReleaseFact(int minN, const logicalTableRow& a, const logicalTableRow& b);
std::optional<SegmentMatch> tableRowMatchFromMainChain(int minN, double score, const logicalTableRow& a,
                                                       const logicalTableRow& b);
std::optional<SegmentMatch> tableRowMatchFromFact(const RowAnchorFact& fact, double score, const logicalTableRow& a,
                                                  const logicalTableRow& b);

// The channel over the (possibly cut) paragraph lists of both sides: matches of
// pass 1 in row order of A, then pass 2, then pass 3, with difference spans.
Result<std::vector<SegmentMatch>> CollectTableRowChannelMatchesContext(const CancelToken& ctx, int minN,
                                                                       const std::vector<normalize::Paragraph>& a,
                                                                       const std::vector<normalize::Paragraph>& b);

// Main matches inside matched rows give way to the table-row matches, which
// are appended; then every other match on the A leader of a matched row goes.
std::vector<SegmentMatch> MergeWithTableRowMatches(const std::vector<SegmentMatch>& main,
                                                   const std::vector<SegmentMatch>& tableRows);

// Drops the matches that are not table-row matches but touch a table-cell
// paragraph on either side.
std::vector<SegmentMatch> dropIndependentTableCellMatches(const std::vector<SegmentMatch>& matches,
                                                          const std::vector<normalize::Paragraph>& a,
                                                          const std::vector<normalize::Paragraph>& b);
// The same with each side's table-cell facts given.
std::vector<SegmentMatch> dropIndependentTableCellMatches(const std::vector<SegmentMatch>& matches,
                                                          const TableCellFacts& cellsA, const TableCellFacts& cellsB);

// The channel's difference spans: like AttachDiffStructGlobal for every match,
// but skipping matches whose clean texts are equal, with stage checks; spans
// attached before a cancellation stay.
Status attachTableDiffStructContext(const CancelToken& ctx, std::vector<SegmentMatch>& matches);

// Table-row matches summed per pair of tables, one-to-one, ascending by table
// of A then of B; coverage below 0.5 gives no entry.
std::vector<TablePairEvidence> AggregateTablePairEvidence(const std::vector<normalize::Paragraph>& a,
                                                          const std::vector<normalize::Paragraph>& b,
                                                          const std::vector<SegmentMatch>& matches);

}  // namespace tendra::similarity
