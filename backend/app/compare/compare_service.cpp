/*
 * Puts the compare parts together and exposes them to the front end as named calls on a
 * dispatcher. A call arrives with typed arguments, goes straight to the scheduler, result reader,
 * workspace or exports, and comes back as JSON, a plain value or an error. No call keeps state
 * here; what the calls share lives in the parts, which hold references to one another and so
 * depend on construction order. Starting an analysis or a pair rerun returns only a job id, and
 * the caller follows the work through GetJobStatus.
 */
#include "backend/app/compare/compare_service.h"

namespace tendra::app {

namespace {

// The JSON of a result, or its error.
template <typename T>
Result<Json> asJson(const Result<T>& r) {
  // The error passes through unchanged, so the code at the front of its text, such as
  // [ERR_INVALID_ARG], still reaches the caller.
  if (!r) return std::unexpected(r.error());
  // ToJson is chosen by the result type, so a new type returned through here needs its own
  // overload.
  return ToJson(*r);
}

}  // namespace

// Each part takes references to parts built before it: the workspace needs the preparation, the
// reader needs both, and the scheduler and exports need the reader. C++ builds members in the
// order the class declares them, not the order of this list, so the declarations must keep this
// order too.
CompareService::CompareService(CompareServiceDeps deps)
    : preparation_(deps),
      workspace_(deps, preparation_),
      results_(deps, preparation_, workspace_),
      scheduler_(deps, preparation_, results_, workspace_),
      exports_(deps, workspace_, results_) {}

// Close runs in the body, while all members still exist. Job tasks use the workspace and the
// result reader, so the job side has to end before those are destroyed.
CompareService::~CompareService() { Close(); }

// The handlers capture references to this service's members, so the table must not call them once
// the service is gone. The method names are what callers use to reach a handler; renaming one
// breaks its callers.
void CompareService::Bind(shell::Dispatcher& table) {
  CompareScheduler& jobs = scheduler_;
  ResultReader& results = results_;
  CompareWorkspace& ws = workspace_;
  CompareExports& exports = exports_;

  // ---- jobs ----
  table.Bind<Json>("CompareService", "StartCompare", [&jobs](Json req) -> Result<Json> {
    // Takes raw JSON and decodes it here, so that a malformed request fails with the
    // [ERR_INVALID_ARG] code in front of the decoder's own text.
    auto r = json::Decode<CompareRequestDTO>(req);
    if (!r) return std::unexpected(Error(std::string("[ERR_INVALID_ARG] ") + r.error().Text()));
    auto id = jobs.StartCompare(*r);
    if (!id) return std::unexpected(id.error());
    // The id may belong to a job that is only waiting: a busy slot queues the job and is not an
    // error.
    return Json(*id);
  });
  table.Bind<std::string>("CompareService", "CancelJob", [&jobs](std::string id) { return jobs.CancelJob(id); });
  table.Bind<std::string>("CompareService", "GetJobStatus",
                          [&jobs](std::string id) { return asJson(jobs.GetJobStatus(id)); });
  table.Bind<>("CompareService", "GetDefaultConfig", [&jobs] { return ToJson(jobs.GetDefaultConfig()); });
  // The empty token means that nothing cancels this query.
  table.Bind<>("CompareService", "HasActiveAnalysis", [&jobs] { return jobs.HasActiveAnalysis({}); });
  table.Bind<>("CompareService", "PromoteNextQueuedJob", [&jobs] {
    jobs.PromoteNextQueuedJob();
    // The scheduler method returns nothing, so the caller sees success even when no job was
    // waiting or the slot was busy.
    return Status{};
  });
  table.Bind<>("CompareService", "ReclaimOrphanRunningJobs", [&jobs] { return jobs.ReclaimOrphanRunningJobs(); });

  // ---- format and image views ----
  table.Bind<std::string>("CompareService", "GetPairFormatCompare",
                          [&ws](std::string id) { return asJson(ws.GetPairFormatCompare(id)); });
  table.Bind<std::string, bool>("CompareService", "GetPairImageCompare", [&ws](std::string id, bool thumbs) {
    return asJson(ws.GetPairImageCompare(id, thumbs));
  });

  // ---- results, cards and reruns ----
  table.Bind<std::string>("CompareService", "GetLatestResult",
                          [&results](std::string id) { return asJson(results.GetLatestResult(id)); });
  table.Bind<std::string>("CompareService", "GetResultByJob",
                          [&results](std::string id) { return asJson(results.GetResultByJob(id)); });
  table.Bind<std::string, int>("CompareService", "ListCompareJobs", [&results](std::string id, int limit) {
    return asJson(results.ListCompareJobs(id, limit));
  });
  table.Bind<std::vector<std::string>>(
      "CompareService", "ListProjectCardSummaries",
      [&results](std::vector<std::string> ids) { return ToJson(results.ListProjectCardSummaries(ids)); });
  table.Bind<std::string>("CompareService", "RerunPair", [&jobs](std::string id) -> Result<Json> {
    // Success means that the rerun was stored and its task launched, not that the pair is
    // recomputed. A failure inside the task shows up later in the job's status.
    auto r = jobs.RerunPair(id);
    if (!r) return std::unexpected(r.error());
    return Json(*r);
  });
  table.Bind<std::string>("CompareService", "GetPairRerunHint",
                          [&results](std::string id) { return asJson(results.GetPairRerunHint(id)); });
  table.Bind<>("CompareService", "GetSegmentsAlgoVersion", [&results] { return results.GetSegmentsAlgoVersion(); });

  // ---- paragraph paging ----
  table.Bind<std::string, std::string, int, int>(
      "CompareService", "GetWorkspaceParagraphRange", [&ws](std::string pairId, std::string side, int start, int end) {
        return asJson(ws.GetWorkspaceParagraphRange(pairId, side, start, end));
      });
  table.Bind<std::string, std::string>("CompareService", "GetWorkspaceParagraphsFull",
                                       [&ws](std::string pairId, std::string side) {
                                         return asJson(ws.GetWorkspaceParagraphsFull(pairId, side));
                                       });
  table.Bind<std::string>("CompareService", "ClearPairParagraphContext", [&ws](std::string pairId) {
    // A finished rerun clears the same context itself, so a caller need not do so after one.
    ws.ClearPairParagraphContext(pairId);
    return Status{};
  });

  // ---- the pair workspace ----
  table.Bind<std::string, bool>("CompareService", "GetPairWorkspace",
                                [&ws](std::string pairId, bool light) { return ws.GetPairWorkspace(pairId, light); });
  // The workspace calls in this group hand their results to the dispatcher as they are, without
  // the asJson step used for the paragraph calls.
  table.Bind<std::string>("CompareService", "GetPairDetail", [&ws](std::string pairId) { return ws.GetPairDetail(pairId); });
  table.Bind<std::string, std::string>(
      "CompareService", "GetMatchTexts",
      [&ws](std::string pairId, std::string matchId) { return ws.GetMatchTexts(pairId, matchId); });
  table.Bind<std::string>("CompareService", "GetSegmentDiff",
                          [&ws](std::string segmentId) { return ws.GetSegmentDiff(segmentId); });

  // ---- the two workbooks ----
  table.Bind<std::string>("CompareService", "ExportPairExcel", [&exports](std::string pairId) -> Result<Json> {
    auto path = exports.ExportPairExcel(pairId);
    if (!path) return std::unexpected(path.error());
    // The reply carries the path the export returned, not the workbook's content.
    return Json(*path);
  });
  table.Bind<std::string, std::string>("CompareService", "ExportExcelReport",
                                       [&exports](std::string projectId, std::string jobId) {
                                         return exports.ExportExcelReport(projectId, jobId);
                                       });
}

}  // namespace tendra::app
