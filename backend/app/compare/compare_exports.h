// The two workbook exports of the compare service: the pair evidence workbook
// and the project report workbook. This part reads the pair's workspace, the
// overview and the job facts; the export room turns them into the workbooks.
//
// Ownership: shares the compare store, the workspace and the result reader
// with the rest of the service; owns only the window context, which chooses
// between the save dialog and the data folder.
//
// Thread safety: every method may run on any thread at once. The window context
// is written once at start-up and read atomically; there is no lock.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/compare/compare_deps.h"
#include "backend/app/compare/compare_workspace.h"
#include "backend/app/compare/result_reader.h"
#include "backend/domain/report/project_workbook.h"
#include "backend/platform/shell/dialogs.h"

namespace tendra::app {

// The risk verdict and job facts of the pair evidence export (pair_export.h).
struct PairExportRisk;
struct PairExportJobMeta;

class CompareExports {
 public:
  CompareExports(const CompareServiceDeps& deps, CompareWorkspace& workspace, ResultReader& results);
  CompareExports(const CompareExports&) = delete;
  CompareExports& operator=(const CompareExports&) = delete;

  void SetContext(const shell::Context* ctx) { ctx_.store(ctx, std::memory_order_release); }
  const shell::Context* Context() const { return ctx_.load(std::memory_order_acquire); }

  // ---- pair evidence workbook (bound) --------------------------------------------
  // Writes the pair's evidence workbook and returns its path: where the save
  // dialog says when the window context is held ("" and nothing written when
  // the answer is blank), else under the default name in "reports" of the data
  // folder. Errors of the workspace, the risk verdict, the dialog, the data
  // folder and the writer are returned.
  Result<std::string> ExportPairExcel(const std::string& pairId);
  // The pair's risk level and triggers from its job's overview.
  Result<PairExportRisk> pairExportRiskSummary(const std::string& pairId);
  // The tier of the job's minimum overlap and the pair's excluded segments;
  // "不可确认" and 0 for what cannot be read. Never fails.
  PairExportJobMeta pairExportJobMeta(const std::string& pairId);

  // ---- project report workbook (bound) ---------------------------------------------
  // The workbook of the job's overview (the project's latest result without a
  // job id): the save dialog when the window context is held ("" without an
  // error when it is cancelled), else "reports" in the data folder. Returns the
  // written path. A job not completed gives "[ERR_NOT_FOUND] 任务尚未完成"; a
  // stale job or pair workspace its "[ERR_WORKSPACE_STALE] ..." refusal.
  Result<std::string> ExportExcelReport(const std::string& projectId, const std::string& jobId);

 private:
  // Every paragraph of each side, and the image comparison with thumbnails,
  // replace the workspace's own when those reads succeed.
  void hydrateExportParagraphs(const std::string& pairId, PairWorkspaceDTO& ws);
  void hydrateExportImages(const std::string& pairId, PairWorkspaceDTO& ws);
  // The passages of the overview's first ranked pairs (report_export.h).
  Result<std::vector<report::PairDetailExport>> buildExportEvidenceDetails(const CompareResultDTO& overview);
  // The passages of a pair's stored segments; an error when they cannot be listed.
  Result<std::vector<report::EvidenceExportRow>> exportSegmentRows(const std::string& pairId);
  // Where both workbooks go (chooseExportDestination): "" without writing when
  // the dialog's answer is blank, else what write returns for the chosen path.
  Result<std::string> writeToChosenDestination(std::string_view title, const std::string& defaultName,
                                               const std::function<Result<std::string>(const std::string&)>& write);

  CompareWorkspace& workspace_;
  ResultReader& results_;
  std::shared_ptr<compare::Repository> repo_;
  std::atomic<const shell::Context*> ctx_{nullptr};
};

}  // namespace tendra::app
