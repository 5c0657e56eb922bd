#include "backend/app/compare/compare_service.h"

namespace tendra::app {

namespace {

// A shared handle that does not own what it points to (the caller keeps it alive).
template <typename T>
std::shared_ptr<T> borrowed(T* p) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), p);
}

}  // namespace

CompareService::CompareService(CompareServiceDeps deps)
    : pipeline_(std::move(deps.pipeline)),
      repo_(std::move(deps.repo)),
      docs_(std::move(deps.docs)),
      projects_(std::move(deps.projects)),
      metaRepo_(std::move(deps.metaRepo)),
      refRepo_(std::move(deps.refRepo)),
      refParser_(std::move(deps.refParser)),
      importer_(std::move(deps.importer)),
      docPreview_(deps.docPreview),
      normalizer_(std::move(deps.normalizer)),
      normCache_(std::move(deps.normCache)),
      runJob_(std::move(deps.runJob)),
      refreshCardSummary_(std::move(deps.refreshCardSummary)) {
  if (!refreshCardSummary_) refreshCardSummary_ = [this](const std::string& id) { return persistLatestCardSummary(id); };
}

CompareService::CompareService(reference::Repository* references, const parse::Registry* referenceParsers,
                               normalize::ServicePtr normalizer, normalize::Cache* normalizedCache)
    : refRepo_(borrowed(references)),
      refParser_(borrowed(referenceParsers)),
      normalizer_(std::move(normalizer)),
      normCache_(borrowed(normalizedCache)) {}

CompareService::~CompareService() { Close(); }

void CompareService::Close() {
  std::vector<std::string> launched;
  {
    std::lock_guard lock(schedMu_);
    closed_ = true;
    if (launching_) launched.assign(launching_->begin(), launching_->end());
  }
  // Without the lock: the pipeline's cancel waits for the job to end.
  if (pipeline_)
    for (const auto& id : launched) (void)pipeline_->Cancel(id);
  waitTasksIdle();
}

void CompareService::waitTasksIdle() {
  std::unique_lock lock(tasksMu_);
  tasksIdle_.wait(lock, [this] { return tasks_ == 0; });
}

void CompareService::Bind(shell::Dispatcher& table) {
  table.Bind<Json>("CompareService", "StartCompare", [this](Json req) -> Result<Json> {
    auto r = json::Decode<CompareRequestDTO>(req);
    if (!r) return std::unexpected(Error(std::string("[ERR_INVALID_ARG] ") + r.error().Text()));
    auto id = StartCompare(*r);
    if (!id) return std::unexpected(id.error());
    return Json(*id);
  });
  table.Bind<std::string>("CompareService", "CancelJob", [this](std::string id) { return CancelJob(id); });
  table.Bind<std::string>("CompareService", "GetJobStatus", [this](std::string id) -> Result<Json> {
    auto s = GetJobStatus(id);
    if (!s) return std::unexpected(s.error());
    return ToJson(*s);
  });
  table.Bind<>("CompareService", "GetDefaultConfig", [this] { return ToJson(GetDefaultConfig()); });
  table.Bind<>("CompareService", "HasActiveAnalysis", [this] { return HasActiveAnalysis({}); });
  table.Bind<>("CompareService", "PromoteNextQueuedJob", [this] {
    PromoteNextQueuedJob();
    return Status{};
  });
  table.Bind<>("CompareService", "ReclaimOrphanRunningJobs", [this] { return ReclaimOrphanRunningJobs(); });
  table.Bind<std::string>("CompareService", "GetPairFormatCompare", [this](std::string id) -> Result<Json> {
    auto f = GetPairFormatCompare(id);
    if (!f) return std::unexpected(f.error());
    return ToJson(*f);
  });
  table.Bind<std::string, bool>("CompareService", "GetPairImageCompare",
                                [this](std::string id, bool thumbs) -> Result<Json> {
                                  auto c = GetPairImageCompare(id, thumbs);
                                  if (!c) return std::unexpected(c.error());
                                  return ToJson(*c);
                                });
  bindResultsAndCards(table);
  bindParagraphPaging(table);
  bindPairWorkspace(table);
  bindPairExport(table);
  bindReportExport(table);
}

}  // namespace tendra::app
