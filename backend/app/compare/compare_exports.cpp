// The two workbook exports as the compare service binds them: it reads the
// pair's workspace, the overview and the job facts, and the export room turns
// them into the workbooks.
#include "backend/app/compare/compare_service.h"
#include "backend/app/compare/workspace_read.h"
#include "backend/app/export/pair_export.h"
#include "backend/app/export/report_export.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/domain/report/export_file.h"

namespace tendra::app {

namespace {

const CancelToken kBackground{};

}  // namespace

// ---- the pair evidence workbook ------------------------------------------------------

Result<PairExportRisk> CompareService::pairExportRiskSummary(const std::string& pairId) {
  if (!repo_) return Fail(std::string(kErrExportNoStore));
  auto pair = repo_->GetPair(kBackground, pairId);
  if (!pair) return Fail(Error::WrapJoined(kErrExportPairRead, pair.error()));
  auto result = GetResultByJob(pair->JobID);
  if (!result) return Fail(Error::WrapJoined(kErrExportResultRead, result.error()));
  auto risk = resolvePairExportRisk(pairId, *result);
  if (!risk) return Fail(pairNotInResultMessage(pairId));
  return *risk;
}

PairExportJobMeta CompareService::pairExportJobMeta(const std::string& pairId) {
  PairExportJobMeta meta{report::SensitivityTierLabel(0), 0, 0};
  if (!repo_) return meta;
  auto pair = repo_->GetPair(kBackground, pairId);
  if (!pair) return meta;
  meta.excludedSegments = pair->ExcludedSegmentCount;
  auto job = repo_->GetJob(kBackground, pair->JobID);
  if (!job) return meta;
  meta.minOverlapRunes = job->Config.MinOverlapRunes;
  meta.tier = report::SensitivityTierLabel(meta.minOverlapRunes);
  return meta;
}

void CompareService::hydrateExportParagraphs(const std::string& pairId, PairWorkspaceDTO& ws) {
  if (auto a = GetWorkspaceParagraphsFull(pairId, "a"); a && !a->empty()) ws.ParagraphsA = std::move(*a);
  if (auto b = GetWorkspaceParagraphsFull(pairId, "b"); b && !b->empty()) ws.ParagraphsB = std::move(*b);
}

void CompareService::hydrateExportImages(const std::string& pairId, PairWorkspaceDTO& ws) {
  if (auto images = GetPairImageCompare(pairId, true)) ws.ImageCompare = std::move(*images);
}

Result<std::string> CompareService::ExportPairExcel(const std::string& pairIdIn) {
  const std::string pairId(text::TrimSpace(pairIdIn));
  if (pairId.empty()) return Fail(std::string(kErrPairIDRequired));
  auto ws = GetPairWorkspace(pairId, false);
  if (!ws) return Fail(ws.error());
  auto risk = pairExportRiskSummary(pairId);
  if (!risk) return Fail(risk.error());
  hydrateExportParagraphs(pairId, *ws);
  hydrateExportImages(pairId, *ws);
  const PairExportJobMeta meta = pairExportJobMeta(pairId);
  const report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook(*risk, meta, *ws);
  const std::string fileName = report::PairEvidenceFileName(ws->DocA.FileName, ws->DocB.FileName, timefmt::Now());

  auto dest = chooseExportDestination(Context(), kExportDialogTitle, fileName);
  if (!dest) return Fail(dest.error());
  if (dest->empty()) return std::string();
  return report::WritePairEvidenceExcel(*dest, wb);
}

void CompareService::bindPairExport(shell::Dispatcher& table) {
  table.Bind<std::string>("CompareService", "ExportPairExcel", [this](std::string pairId) -> Result<Json> {
    auto path = ExportPairExcel(pairId);
    if (!path) return std::unexpected(path.error());
    return Json(*path);
  });
}

// ---- the project report workbook -----------------------------------------------------

Result<std::vector<report::PairDetailExport>> CompareService::buildExportEvidenceDetails(
    const CompareResultDTO& overview) {
  ExportEvidenceSources sources;
  // The page's workspace leaves out the matches' texts and sentence hits; the
  // sentence summaries need them.
  sources.workspace = [this](const std::string& pairId) { return buildPairWorkspace(pairId, false, true); };
  sources.segmentRows = [this](const std::string& pairId) { return exportSegmentRows(pairId); };
  return app::buildExportEvidenceDetails(overview, sources);
}

Result<std::vector<report::EvidenceExportRow>> CompareService::exportSegmentRows(const std::string& pairId) {
  if (!repo_) return Fail(std::string(compare::kErrNoResult));
  std::optional<compare::Job> job;
  if (auto pair = repo_->GetPair(kBackground, pairId))
    if (auto j = repo_->GetJob(kBackground, pair->JobID)) job = std::move(*j);
  auto segments = repo_->ListSegmentsByPair(kBackground, pairId);
  if (!segments) return Fail(segments.error());
  return exportRowsFromSegments(*segments, segmentThresholdFromJob(job ? &*job : nullptr), kExportTextCut,
                                kExportRowLimit);
}

Result<std::string> CompareService::ExportExcelReport(const std::string& projectId, const std::string& jobId) {
  const std::string job(text::TrimSpace(jobId));
  auto overview = job.empty() ? GetLatestResult(projectId) : GetResultByJob(job);
  if (!overview) return Fail(overview.error());
  if (!repo_) return Fail(std::string(compare::kErrNoResult));
  auto stored = repo_->GetJob(kBackground, overview->JobID);
  if (!stored) return Fail(stored.error());
  if (auto fresh = validateResultNormalization(&*stored); !fresh) return Fail(fresh.error());
  auto details = buildExportEvidenceDetails(*overview);
  if (!details) return Fail(details.error());

  const std::string name = report::CompareReportFileName(overview->ProjectID, timefmt::Now());
  auto path = chooseExportDestination(Context(), kReportDialogTitle, name);
  if (!path) return Fail(path.error());
  if (path->empty()) return std::string();
  return report::WriteCompareExcelToFile(*details, report::WithXlsxExtension(*path), compareResultFromDTO(*overview));
}

void CompareService::bindReportExport(shell::Dispatcher& table) {
  table.Bind<std::string, std::string>("CompareService", "ExportExcelReport",
                                       [this](std::string projectId, std::string jobId) {
                                         return ExportExcelReport(projectId, jobId);
                                       });
}

}  // namespace tendra::app
