// The project report export: what the compare service's ExportExcelReport gathers
// for the project workbook of one finished analysis. The ranked pairs, matrix
// and tender figures come from the risk overview; the similar passages of the
// first ranked pairs come from each pair's workspace, or, when a workspace
// cannot be built for a reason other than staleness, from the pair's stored
// segments.
//
// Bounds: at most kExportPairLimit ranked positions get passages, at most
// kExportRowLimit rows per pair, text columns cut to kExportTextCut runes.
//
// Pure functions over plain records; the indexes point into the workspace they
// were built from and live no longer than it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/app/wire/compare_result_dto.h"
#include "backend/app/wire/table_row_dto.h"
#include "backend/app/workspace/workspace_assembly.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/base/error.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/report/project_workbook.h"
#include "backend/platform/shell/assets.h"
#include "backend/platform/shell/dialogs.h"

namespace tendra::app {

inline constexpr int kExportPairLimit = 30;
inline constexpr int kExportRowLimit = 5000;
inline constexpr int kExportTextCut = 4000;
inline constexpr int kExportSentenceSummaryRunes = 160;

inline constexpr std::string_view kReportDialogTitle = "导出 XLSX 报告";
inline constexpr std::string_view kReportFilterName = "工作簿 (*.xlsx)";
inline constexpr std::string_view kReportFilterPattern = "*.xlsx";
// The folder of the data folder that takes reports written without a dialog.
inline constexpr std::string_view kReportsFolder = "reports";

// The page's address of a file in the reports folder (a browser run downloads
// what it exported from there; the launch token is needed, as for every
// "/__bridge/" address).
inline constexpr std::string_view kReportsDownloadPrefix = "/__bridge/reports/";
// The largest report served for download.
inline constexpr uint64_t kMaxServedReportBytes = uint64_t{512} << 20;

// Answers GET and HEAD of kReportsDownloadPrefix + <file name> with that file of
// the reports folder, as an attachment under its own name; a name with a
// folder in it, or a file that is not there, answers 404.
shell::Middleware ReportsDownloadMiddleware();

// Where an export writes: the save dialog's answer (filter kReportFilterName)
// when a window context is held, "" when that answer is blank (cancelled), else
// defaultName in kReportsFolder of the data folder. Errors of the dialog and of
// the data folder pass unchanged.
Result<std::string> chooseExportDestination(const shell::Context* window, std::string_view title,
                                            const std::string& defaultName);

// One table row of a side as the export looks it up.
struct ExportIndexedRow {
  const TableRowViewRowDTO* row = nullptr;
  int tableOrd = 0;
  std::string clean;  // compare-clean form of the row's combined text
};

// One side's table rows and paragraph texts, by the keys the export resolves
// table-row matches with. A later row of a member index replaces an earlier one.
struct ExportSideIndex {
  std::vector<ExportIndexedRow> rows;  // storage; the maps point into it
  std::unordered_map<int, const ExportIndexedRow*> byLeader;
  std::unordered_map<int, const ExportIndexedRow*> byMember;
  std::unordered_map<std::string, std::vector<const ExportIndexedRow*>> byClean;  // rows in order
  std::unordered_map<int, int> tableOrdBySeg;           // leader and member indexes
  std::unordered_map<int64_t, std::string> paragraphText;  // non-empty texts only
};

// The index of one side: its table row views and its paragraph manifests
// (display text, else text, else preview, each trimmed).
ExportSideIndex buildExportSideIndex(const std::vector<TableRowViewDTO>& views,
                                     const std::vector<ParagraphManifestDTO>& paragraphs);
// The index keeps pointers into views: a temporary list would leave them dangling.
ExportSideIndex buildExportSideIndex(std::vector<TableRowViewDTO>&& views,
                                     const std::vector<ParagraphManifestDTO>& paragraphs) = delete;

// The table row a match side stands for: the row led by segIndex with the same
// clean text (any text when the clean text is empty), else the row holding it
// as a member on the same condition, else the rows with that clean text (the
// one whose leader is nearest segIndex, earlier on ties), else the row led by
// or holding segIndex whatever its text; null when none.
const TableRowViewRowDTO* resolveExportTableRow(const ExportSideIndex& side, int segIndex, std::string_view text);

// The writer's sentence hits of a match's hits.
std::vector<report::SentenceHit> sentenceHitsFromDTO(const std::vector<SentenceHitDTO>& hits);

// The passages of a workspace, in match order: tender-excluded matches left
// out, one row per table-row match with its resolved rows' cells, other matches
// left out when their paragraph belongs to a row a table-row match covers.
// Text columns are cut to textCut runes; at most rowLimit rows.
std::vector<report::EvidenceExportRow> buildWorkspaceExportRows(int textCut, int rowLimit, const PairWorkspaceDTO& ws);

// Whether a stored segment's kind is a similar passage ("", "confirmed",
// "table_row"), not a fingerprint hint or an entity review.
bool exportableMatchKind(std::string_view kind);

// The sentence threshold of the stored-segment rows: the job's segment
// threshold (the strict preset's when it is not above 0); without a job (the
// pair or its job could not be read) the standard preset's.
double segmentThresholdFromJob(const compare::Job* job);

// The passages of stored segments (already ordered highest score first), with
// sentence hits computed afresh at threshold; at most rowLimit rows.
std::vector<report::EvidenceExportRow> exportRowsFromSegments(const std::vector<compare::SegmentRecord>& segments,
                                                              double threshold, int textCut, int rowLimit);

// The overview part of the workbook.
report::CompareResultExport compareResultFromDTO(const CompareResultDTO& overview);

// Where the passages of one ranked pair come from.
struct ExportEvidenceSources {
  // The pair's full workspace.
  std::function<Result<PairWorkspaceDTO>(const std::string& pairId)> workspace;
  // The pair's stored-segment rows; an error leaves the pair out.
  std::function<Result<std::vector<report::EvidenceExportRow>>(const std::string& pairId)> segmentRows;
};

// One detail per ranked pair with a pair id among the first kExportPairLimit
// positions, in rank order. A workspace refused as stale fails the whole call
// with its error; any other workspace failure falls back to the stored rows.
Result<std::vector<report::PairDetailExport>> buildExportEvidenceDetails(const CompareResultDTO& overview,
                                                                         const ExportEvidenceSources& sources);

}  // namespace tendra::app
