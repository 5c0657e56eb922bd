// The two workbook exports as the compare service binds them: it reads the
// pair's workspace, the overview and the job facts, and the export room turns
// them into the workbooks.
#include "backend/app/compare/compare_exports.h"
#include "backend/app/compare/workspace_read.h"
#include "backend/app/export/pair_export.h"
#include "backend/app/export/report_export.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/domain/report/export_file.h"

namespace tendra::app {

namespace {

// Gathers what the two workbooks need, asks where to write, and hands the result to the report
// writers. A pair export reads the workspace, the risk verdict, the full paragraphs, the images
// and the job facts; a project export reads an overview and the passages of its pairs. Both do all
// their reading before they choose a destination, so a refusal comes before the user sees a
// dialog. The compare store may be null, and each method that reads it checks first.
const CancelToken kBackground{};

}  // namespace

// The workspace and the result reader are held by reference and must outlive this object; the
// store is shared.
CompareExports::CompareExports(const CompareServiceDeps& deps, CompareWorkspace& workspace, ResultReader& results)
    : workspace_(workspace), results_(results), repo_(deps.repo) {}

// Has three outcomes: a failed choice returns its error, a blank choice returns an empty string as
// a success, and otherwise the result is whatever the write callback returns.
Result<std::string> CompareExports::writeToChosenDestination(
    std::string_view title, const std::string& defaultName,
    const std::function<Result<std::string>(const std::string&)>& write) {
  auto dest = chooseExportDestination(Context(), title, defaultName);
  if (!dest) return Fail(dest.error());
  if (dest->empty()) return std::string();
  return write(*dest);
}

// ---- the pair evidence workbook ------------------------------------------------------

Result<PairExportRisk> CompareExports::pairExportRiskSummary(const std::string& pairId) {
  if (!repo_) return Fail(std::string(kErrExportNoStore));
  auto pair = repo_->GetPair(kBackground, pairId);
  // The lower error is kept as the cause beneath the prefix, so callers can still tell a missing
  // pair from another failure.
  if (!pair) return Fail(Error::WrapJoined(kErrExportPairRead, pair.error()));
  // The verdict comes from the overview of the pair's job, so a job whose overview is refused,
  // such as one still running, has no verdict either.
  auto result = results_.GetResultByJob(pair->JobID);
  if (!result) return Fail(Error::WrapJoined(kErrExportResultRead, result.error()));
  auto risk = resolvePairExportRisk(pairId, *result);
  // The pair can exist in the store and still be absent from the overview; that is an error of its
  // own, not an empty verdict.
  if (!risk) return Fail(pairNotInResultMessage(pairId));
  return *risk;
}

PairExportJobMeta CompareExports::pairExportJobMeta(const std::string& pairId) {
  // Starts from the answer for "unknown" and fills it in as the reads succeed. If the pair can be
  // read but its job cannot, the excluded count is kept beside the unknown tier.
  PairExportJobMeta meta{report::SensitivityTierLabel(0), 0, 0};
  if (!repo_) return meta;
  auto pair = repo_->GetPair(kBackground, pairId);
  if (!pair) return meta;
  meta.excludedSegments = pair->ExcludedSegmentCount;
  auto job = repo_->GetJob(kBackground, pair->JobID);
  if (!job) return meta;
  meta.minOverlapRunes = job->Config.MinOverlapRunes;
  // The tier depends on the minimum overlap alone: 8 gives "标准", 10 gives "已调整", and 0 stays
  // "不可确认".
  meta.tier = report::SensitivityTierLabel(meta.minOverlapRunes);
  return meta;
}

void CompareExports::hydrateExportParagraphs(const std::string& pairId, PairWorkspaceDTO& ws) {
  // An empty list counts like a failed read: the paragraphs the workspace already has are kept,
  // and the export goes on.
  if (auto a = workspace_.GetWorkspaceParagraphsFull(pairId, "a"); a && !a->empty()) ws.ParagraphsA = std::move(*a);
  if (auto b = workspace_.GetWorkspaceParagraphsFull(pairId, "b"); b && !b->empty()) ws.ParagraphsB = std::move(*b);
}

void CompareExports::hydrateExportImages(const std::string& pairId, PairWorkspaceDTO& ws) {
  // A failed image read is not reported either; the workbook then shows the comparison the
  // workspace came with.
  if (auto images = workspace_.GetPairImageCompare(pairId, true)) ws.ImageCompare = std::move(*images);
}

Result<std::string> CompareExports::ExportPairExcel(const std::string& pairIdIn) {
  // The trimmed id is used for every read below, and a blank one is refused before anything is
  // read.
  const std::string pairId(text::TrimSpace(pairIdIn));
  if (pairId.empty()) return Fail(std::string(kErrPairIDRequired));
  auto ws = workspace_.GetPairWorkspace(pairId, false);
  if (!ws) return Fail(ws.error());
  auto risk = pairExportRiskSummary(pairId);
  if (!risk) return Fail(risk.error());
  // Must come before the workbook is built. The workspace may carry texts for its first page only,
  // and later matches would then lack theirs.
  hydrateExportParagraphs(pairId, *ws);
  hydrateExportImages(pairId, *ws);
  const PairExportJobMeta meta = pairExportJobMeta(pairId);
  const report::PairEvidenceWorkbook wb = buildPairEvidenceWorkbook(*risk, meta, *ws);
  const std::string fileName = report::PairEvidenceFileName(ws->DocA.FileName, ws->DocB.FileName, timefmt::Now());

  // The callback borrows the workbook from this frame, which holds because it is called before
  // this method returns.
  return writeToChosenDestination(kExportDialogTitle, fileName,
                                  [&](const std::string& dest) { return report::WritePairEvidenceExcel(dest, wb); });
}

// ---- the project report workbook -----------------------------------------------------

Result<std::vector<report::PairDetailExport>> CompareExports::buildExportEvidenceDetails(
    const CompareResultDTO& overview) {
  ExportEvidenceSources sources;
  // The page's workspace leaves out the matches' texts and sentence hits; the
  // sentence summaries need them.
  sources.workspace = [this](const std::string& pairId) { return workspace_.buildPairWorkspace(pairId, false, true); };
  sources.segmentRows = [this](const std::string& pairId) { return exportSegmentRows(pairId); };
  // Qualified because the member of the same name would otherwise hide the free function.
  return app::buildExportEvidenceDetails(overview, sources);
}

Result<std::vector<report::EvidenceExportRow>> CompareExports::exportSegmentRows(const std::string& pairId) {
  if (!repo_) return Fail(std::string(compare::kErrNoResult));
  // The job serves only to find the segment threshold. If the pair or the job cannot be read, the
  // threshold is worked out from a null job and the rows are still listed.
  std::optional<compare::Job> job;
  if (auto pair = repo_->GetPair(kBackground, pairId))
    if (auto j = repo_->GetJob(kBackground, pair->JobID)) job = std::move(*j);
  auto segments = repo_->ListSegmentsByPair(kBackground, pairId);
  if (!segments) return Fail(segments.error());
  return exportRowsFromSegments(*segments, segmentThresholdFromJob(job ? &*job : nullptr), kExportTextCut,
                                kExportRowLimit);
}

Result<std::string> CompareExports::ExportExcelReport(const std::string& projectId, const std::string& jobId) {
  const std::string job(text::TrimSpace(jobId));
  // A job id that is blank after trimming selects the project's latest result. With a job id, the
  // project id is not used at all.
  auto overview = job.empty() ? results_.GetLatestResult(projectId) : results_.GetResultByJob(job);
  if (!overview) return Fail(overview.error());
  if (!repo_) return Fail(std::string(compare::kErrNoResult));
  // Looked up by the overview's own job id, since the latest result may belong to a job the caller
  // did not name.
  auto stored = repo_->GetJob(kBackground, overview->JobID);
  if (!stored) return Fail(stored.error());
  // The stale check comes before the passages are read, so an outdated result is refused early.
  if (auto fresh = validateResultNormalization(&*stored); !fresh) return Fail(fresh.error());
  auto details = buildExportEvidenceDetails(*overview);
  if (!details) return Fail(details.error());

  const std::string name = report::CompareReportFileName(overview->ProjectID, timefmt::Now());
  return writeToChosenDestination(kReportDialogTitle, name, [&](const std::string& path) {
    // The extension is added to the chosen path here, so a name typed without it still gives an
    // .xlsx file.
    return report::WriteCompareExcelToFile(*details, report::WithXlsxExtension(path), compareResultFromDTO(*overview));
  });
}

}  // namespace tendra::app
