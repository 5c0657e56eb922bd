// Starting analyses: the job a start stores, the global analysis slot, the
// waiting queue (the stored "queued" jobs, oldest first) and the job tasks.
#include <exception>
#include <set>
#include <thread>

#include "backend/app/compare/compare_scheduler.h"
#include "backend/base/log.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/domain/similarity/focus_keywords.h"

namespace tendra::app {

namespace {

// Store and pipeline calls of the job side run under this: nothing cancels it.
const CancelToken kBackground{};

Json errJson(const Error& e) { return e.Text(); }

}  // namespace

// The position counts from 1. The same text is stored when a job is queued and rebuilt on each
// status read, so both places show one wording.
std::string queuedMessage(int position) { return "排队等待分析（第 " + std::to_string(position) + " 位）"; }

// A job that has no start time yet, such as one still queued, reports its creation time instead.
// Zero means there is no job or neither time is set.
int64_t jobStartedAtUnixMs(const compare::Job* job) {
  if (job == nullptr) return 0;
  if (job->StartedAt) return timefmt::UnixMillis(*job->StartedAt);
  if (job->CreatedAt != timefmt::TimePoint{}) return timefmt::UnixMillis(job->CreatedAt);
  return 0;
}

CompareScheduler::CompareScheduler(const CompareServiceDeps& deps, const ComparePreparation& prep,
                                   ResultReader& results, CompareWorkspace& workspace)
    : prep_(prep),
      results_(results),
      workspace_(workspace),
      pipeline_(deps.pipeline),
      repo_(deps.repo),
      docs_(deps.docs),
      projects_(deps.projects),
      refRepo_(deps.refRepo),
      normCache_(deps.normCache),
      runJob_(deps.runJob),
      refreshCardSummary_(deps.refreshCardSummary) {
  // The fallback captures the results reader by reference and runs from job tasks, so that reader
  // has to outlive this scheduler.
  if (!refreshCardSummary_)
    refreshCardSummary_ = [&results](const std::string& id) { return results.persistLatestCardSummary(id); };
}

CompareScheduler::~CompareScheduler() { Close(); }

// Stops the scheduler in three steps: set closed_ so later starts are only queued and promotions
// stop, cancel what was launched, then wait for the task threads. Calling it again is harmless,
// which matters because the destructor calls it too.
void CompareScheduler::Close() {
  std::vector<std::string> launched;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    if (launching_) launched.assign(launching_->begin(), launching_->end());
  }
  // Without the lock: the pipeline's cancel waits for the job to end.
  if (pipeline_)
    for (const auto& id : launched) (void)pipeline_->Cancel(id);
  // The task threads are detached and use this object, so its members may not go away until the
  // count is zero.
  waitTasksIdle();
}

// Blocks until no job task is counted. endTask and the failure path of launchTask lower the count
// and wake this wait.
void CompareScheduler::waitTasksIdle() {
  std::unique_lock lock(tasksMu_);
  tasksIdle_.wait(lock, [this] { return tasks_ == 0; });
}

// Builds the config from the request first, then adds the project's exclusions, filters and
// thresholds. If the project cannot be loaded, the request alone decides. The order matters: the
// tender filter is loaded with the exclusions already in the options and is merged onto the
// template filter.
Result<compare::Config> CompareScheduler::buildStartConfig(CancelToken ctx, const CompareRequestDTO& req,
                                                         const std::vector<std::string>& parsed) {
  compare::Config cfg = toCompareConfig(req.Config);
  // The request's tender document wins; the project's stored one is used further down only when
  // this is still empty.
  if (!req.TenderDocID.empty()) cfg.TenderDocID = req.TenderDocID;
  std::optional<project::Project> proj;
  if (projects_) {
    if (auto p = projects_->Get(ctx, req.ProjectID)) proj = std::move(*p);
  }
  if (proj) {
    const project::ProjectSettings& stored = proj->Settings;
    if (cfg.TenderDocID.empty()) cfg.TenderDocID = stored.TenderDocID;
    const project::ProjectSettings eff = prep_.effectiveProjectSettings(stored);
    normalize::Options& opts = cfg.NormalizeOptions;

    ExclusionApply ex = collectExclusionApply(eff);
    // Appended rather than assigned, so exclusions already in the config from the request stay in
    // force.
    opts.ExactExcludeTexts.insert(opts.ExactExcludeTexts.end(), ex.texts.begin(), ex.texts.end());
    opts.ExactExcludeHashes.insert(opts.ExactExcludeHashes.end(), ex.hashes.begin(), ex.hashes.end());
    opts.TemplateExcludeSubstrings.insert(opts.TemplateExcludeSubstrings.end(), ex.substrings.begin(),
                                          ex.substrings.end());
    cfg.ConfigRefCount = ex.refCount;
    // The run decides each pair's level with the keywords of its start.
    opts.FocusKeywords = similarity::NormalizeFocusKeywords(eff.FocusKeywords).Kept;

    auto tpl = prep_.buildReferenceTemplateFilter(ctx, eff);
    if (!tpl) return Fail(tpl.error());
    if (tpl->filter) {
      // The filter and its seed paragraphs are set as a pair. A template filter without seeds
      // fails the start instead of running with a filter that has nothing to match.
      opts.TenderFilter = tpl->filter;
      opts.TenderParagraphs = tpl->filter->SeedParagraphs();
      if (opts.TenderParagraphs.empty()) return Fail(std::string(kErrTemplateNoSeeds));
    }

    if (!cfg.TenderDocID.empty()) {
      if (auto own = prep_.loadTenderFilter(ctx, cfg.TenderDocID, opts)) {
        opts.TenderFilter = normalize::MergeTenderFilters(opts.TenderFilter, own);
        // The merge may have replaced the filter, so the paragraphs are taken again from the
        // merged one; keeping the template's list would leave the two out of step.
        opts.TenderParagraphs = opts.TenderFilter ? opts.TenderFilter->SeedParagraphs() : std::vector<std::string>{};
        if (opts.TenderParagraphs.empty()) return Fail(std::string(kErrMergedNoSeeds));
      }
    }

    // Global reference paragraphs that an exclusion entry already names are left out here. With
    // global ids A, B, C and an entry naming B, only the texts of A and C are looked up. A failed
    // lookup adds nothing and does not stop the start.
    if (!stored.GlobalRefParagraphIDs.empty() && refRepo_) {
      std::set<std::string> named;
      for (const auto& r : stored.ExclusionRefs)
        if (!r.RefParagraphID.empty()) named.insert(r.RefParagraphID);
      std::vector<std::string> ids;
      for (const auto& id : stored.GlobalRefParagraphIDs)
        if (!named.contains(id)) ids.push_back(id);
      // The ids reach the store only as bound values.
      if (auto texts = refRepo_->GetParagraphTextsByIDs(ctx, ids); texts && !texts->empty())
        opts.ExactExcludeTexts.insert(opts.ExactExcludeTexts.end(), texts->begin(), texts->end());
    }

    applyProductThresholds(&cfg, &stored, req.Config);
  }
  // Set after the project block because the tender document may have come from the project's
  // settings.
  cfg.NormalizeOptions.TenderDocID = cfg.TenderDocID;

  // With a tender document chosen, the cached entries of the other parsed documents are dropped
  // before the run. This covers the project's whole parsed list, not just the selected documents,
  // and a failed delete is ignored.
  if (!cfg.TenderDocID.empty() && normCache_) {
    for (const auto& id : parsed)
      if (id != cfg.TenderDocID) (void)normCache_->Delete(ctx, id);
  }

  // Selected ids that are not parsed are dropped and the request's order is kept. Choosing A, B, C
  // with C unparsed runs A and B; choosing A and C leaves one document and fails.
  if (!req.DocIDs.empty()) {
    const std::set<std::string> parsedSet(parsed.begin(), parsed.end());
    std::vector<std::string> kept;
    for (const auto& id : req.DocIDs)
      if (parsedSet.contains(id)) kept.push_back(id);
    if (kept.size() < 2) return Fail(std::string(kErrSelectTwoParsed));
    cfg.SelectedDocIDs = std::move(kept);
  }
  return cfg;
}

// Checks and prepares everything slow before taking the lock, then decides under it whether the
// job is launched or queued. The caller gets the job id in both cases and learns which it was from
// the job's status. Orphaned running rows are reclaimed first, since they would otherwise block
// the project and the slot.
Result<std::string> CompareScheduler::StartCompare(const CompareRequestDTO& req) {
  if (req.ProjectID.empty()) return Fail(std::string(kErrProjectIDRequired));
  if (auto n = ReclaimOrphanRunningJobs(); !n) return Fail(n.error());
  if (!docs_) return Fail(std::string(kErrNeedTwoParsed));
  auto listed = docs_->ListByProject(kBackground, req.ProjectID);
  if (!listed) return Fail(listed.error());
  auto parsedDocs = compare::ParsedDocumentsOf(*listed);
  if (!parsedDocs) return Fail(parsedDocs.error());
  std::vector<std::string> parsed;
  for (const auto& d : *parsedDocs) parsed.push_back(d.ID);

  auto cfg = buildStartConfig(kBackground, req, parsed);
  if (!cfg) return Fail(cfg.error());

  compare::Job job;
  job.ID = NewUuid();
  job.ProjectID = req.ProjectID;
  job.Status = std::string(compare::kJobPending);
  job.Config = cfg->Snapshot();
  job.CreatedAt = timefmt::Now();

  // Held from the running check until the job is stored and marked. Two starts arriving together
  // could otherwise both find the slot free.
  std::lock_guard lock(mu_);
  if (!repo_) return Fail(std::string(compare::kErrNotRunning));
  auto running = repo_->GetRunningJobByProject(kBackground, req.ProjectID);
  if (!running) return Fail(running.error());
  if (*running && !endingOwed((*running)->ID)) return Fail(std::string(kErrJobRunning));
  // A new start replaces the project's waiting job: the old one is cancelled before the new row is
  // written.
  if (auto s = replaceQueuedForProjectLocked(kBackground, req.ProjectID); !s) return Fail(s.error());
  auto busy = globalSlotBusyLocked(kBackground);
  if (!busy) return Fail(busy.error());
  // A closing service starts nothing: the job waits for the next start-up.
  if (*busy || closed_) {
    if (auto s = enqueueCompareJobLocked(kBackground, job); !s) return Fail(s.error());
  } else if (auto s = launchCompareJobLocked(kBackground, job); !s) {
    return Fail(s.error());
  }
  return job.ID;
}

// True when the pipeline holds a final state for the job that the store has not accepted, so a row
// that still reads as running can be disregarded.
bool CompareScheduler::endingOwed(const std::string& jobId) const {
  return pipeline_ && pipeline_->OwedEnding(jobId).has_value();
}

// Needs mu_ held. The slot counts as taken if a job is marked launching, a running row has no owed
// ending, or the pipeline reports live jobs. The launching mark covers the time before a new task
// is visible in the pipeline.
Result<bool> CompareScheduler::globalSlotBusyLocked(CancelToken ctx) {
  if (!repo_) return false;
  if (launching_ && !launching_->empty()) return true;
  auto running = repo_->ListRunningJobs(ctx);
  if (!running) return Fail(running.error());
  // A job that has ended but whose row the store could not take yet holds no slot.
  for (const auto& j : *running)
    if (!endingOwed(j.ID)) return true;
  return pipeline_ && pipeline_->HasLiveJobs();
}

// Returns the place in the stored queue counted from 1, so the third entry gives 3. Zero means the
// job is not in the queue.
Result<int> CompareScheduler::queuePositionLocked(CancelToken ctx, const std::string& jobId) {
  auto queued = repo_->ListQueuedJobs(ctx);
  if (!queued) return Fail(queued.error());
  for (size_t i = 0; i < queued->size(); ++i)
    if ((*queued)[i].ID == jobId) return static_cast<int>(i + 1);
  return 0;
}

Status CompareScheduler::replaceQueuedForProjectLocked(CancelToken ctx, const std::string& projectId) {
  auto waiting = repo_->GetQueuedJobByProject(ctx, projectId);
  if (!waiting) return Fail(waiting.error());
  if (*waiting) return cancelQueuedJobLocked(ctx, **waiting);
  return Ok();
}

// Does nothing unless the job is queued. No task exists for a queued job, so writing the final row
// is all a cancel needs; the pipeline is not involved.
Status CompareScheduler::cancelQueuedJobLocked(CancelToken ctx, compare::Job& job) {
  if (job.Status != compare::kJobQueued) return Ok();
  job.EndedAt = timefmt::Now();
  job.Status = std::string(compare::kJobCancelled);
  job.ErrorMsg = std::string(kErrQueueCancelled);
  job.Progress.Stage = std::string(compare::kJobCancelled);
  job.Progress.Message = std::string(kMsgQueueCancelled);
  if (auto s = repo_->UpdateJob(ctx, job); !s) return s;
  log::Info("compare queued job cancelled", {{"jobId", job.ID}, {"projectId", job.ProjectID}});
  return Ok();
}

Status CompareScheduler::enqueueCompareJobLocked(CancelToken ctx, compare::Job& job) {
  job.Status = std::string(compare::kJobQueued);
  job.Progress = {std::string(compare::kJobQueued), 0, std::string(kMsgQueued)};
  // The row has to be stored before its position can be read, because the position comes from the
  // stored queue. That is why the message is filled in by a second write.
  if (auto s = repo_->CreateJob(ctx, job); !s) return s;
  auto pos = queuePositionLocked(ctx, job.ID);
  if (!pos) return Fail(pos.error());
  const int reported = *pos > 0 ? *pos : 1;
  job.Progress.Message = queuedMessage(reported);
  if (auto s = repo_->UpdateJob(ctx, job); !s) return s;
  if (pipeline_)
    if (auto events = pipeline_->EventPublisher()) events->PublishCompareProgress(job.ID, job.Progress.Stage, 0, job.Progress.Message);
  log::Info("compare job enqueued", {{"jobId", job.ID}, {"projectId", job.ProjectID}, {"queuePosition", reported}});
  return Ok();
}

// Needs mu_ held. The row is stored first, so a failed write returns without marking the slot or
// starting a thread.
Status CompareScheduler::launchCompareJobLocked(CancelToken ctx, compare::Job& job) {
  job.Status = std::string(compare::kJobPending);
  job.Progress = {"normalize", 0, std::string(kMsgLaunching)};
  if (auto s = repo_->CreateJob(ctx, job); !s) return s;
  markLaunchingLocked(job.ID);
  startPipelineAsync(job);
  return Ok();
}

// Needs mu_ held. Like a fresh launch, but the row already exists and is updated, with any end
// time and error text cleared. A failed update returns before the slot is marked.
Status CompareScheduler::promoteQueuedToRunningLocked(CancelToken ctx, compare::Job& job) {
  job.Status = std::string(compare::kJobPending);
  job.EndedAt.reset();
  job.ErrorMsg.clear();
  job.Progress = {"normalize", 0, std::string(kMsgPromoted)};
  if (auto s = repo_->UpdateJob(ctx, job); !s) return s;
  if (pipeline_)
    if (auto events = pipeline_->EventPublisher()) events->PublishCompareProgress(job.ID, "normalize", 0, job.Progress.Message);
  markLaunchingLocked(job.ID);
  startPipelineAsync(job);
  log::Info("compare queued job promoted", {{"jobId", job.ID}, {"projectId", job.ProjectID}});
  return Ok();
}

void CompareScheduler::markLaunchingLocked(const std::string& jobId) {
  if (!launching_) launching_.emplace();
  launching_->insert(jobId);
}

// Takes mu_ itself, so it must not be called with the lock held. Removing an id that is already
// gone does nothing, which lets both the job task and a cancel call it.
void CompareScheduler::clearLaunching(const std::string& jobId) {
  std::lock_guard lock(mu_);
  if (launching_) launching_->erase(jobId);
}

// The task gets its own copy of the job, since the caller's object may be gone by the time the
// thread runs.
void CompareScheduler::startPipelineAsync(const compare::Job& job) {
  if (Status st = launchTask(job.ID, [this, job]() mutable { runJobTask(std::move(job)); }); !st)
    log::Error("compare pipeline finished with error",
               {{"jobId", job.ID}, {"projectId", job.ProjectID}, {"err", st.error().Text()}});
}

Status CompareScheduler::launchTask(const std::string& jobId, std::function<void()> body) {
  {
    std::lock_guard lock(tasksMu_);
    // Counted before the thread exists. If the thread counted itself, a closing scheduler could
    // see zero while a task was about to start.
    ++tasks_;
  }
  try {
    std::thread(std::move(body)).detach();
    return Ok();
  } catch (const std::exception& e) {
    // No task: the job would hold the slot for good. Called with mu_ held.
    if (launching_) launching_->erase(jobId);
    // Taken while mu_ is held, so the lock order is mu_ and then tasksMu_. Code holding tasksMu_
    // must not go on to take mu_.
    std::lock_guard lock(tasksMu_);
    --tasks_;
    tasksIdle_.notify_all();
    return Fail(std::string(compare::kErrInternalPrefix) + e.what());
  }
}

// Closes a row only while it is pending or running, so an ending that was already stored is not
// overwritten. True means the new state was written; the failure event depends on that.
bool CompareScheduler::closeActiveRowAs(const std::string& jobId, std::string_view status, const std::string& message) {
  if (!repo_) return false;
  auto stored = repo_->GetJob(kBackground, jobId);
  if (!stored || (stored->Status != compare::kJobPending && stored->Status != compare::kJobRunning)) return false;
  stored->Status = std::string(status);
  stored->ErrorMsg = message;
  stored->EndedAt = timefmt::Now();
  stored->Progress.Stage = std::string(status);
  stored->Progress.Message = stored->ErrorMsg;
  return static_cast<bool>(repo_->UpdateJob(kBackground, *stored));
}

void CompareScheduler::endTask() {
  (void)guarded([&] {
    // Promotion runs while this task is still counted, so a closing scheduler waits for it as
    // well.
    PromoteNextQueuedJob();
    return Ok();
  });
  std::lock_guard lock(tasksMu_);
  --tasks_;
  // Notified with the lock held. Otherwise the waiter could see zero and let the object be
  // destroyed before this call has finished with the condition variable.
  tasksIdle_.notify_all();
}

// The body of a job thread: run the job, close a row the run left open, free the slot, refresh the
// project's card summary, then promote the next job. Steps that may throw go through guarded, so
// that one failing does not keep the later ones from running.
void CompareScheduler::runJobTask(compare::Job job) {
  const std::string id = job.ID;
  const std::string projectId = job.ProjectID;
  bool threw = false;
  Status st = guarded([&]() -> Status {
    try {
      // An injected runner takes precedence over the pipeline.
      if (runJob_) return runJob_(kBackground, job);
      if (pipeline_) return pipeline_->Run(kBackground, job);
      return Fail(std::string(compare::kErrNotRunning));
    } catch (...) {
      // The flag separates a run that threw from one that returned an error. A returned error
      // other than a cancellation leaves the row as the run wrote it.
      threw = true;
      throw;
    }
  });
  if (!st) log::Error("compare pipeline finished with error", {{"jobId", id}, {"projectId", projectId}, {"err", errJson(st.error())}});
  (void)guarded([&]() -> Status {
    // A run that threw, or that a cancel stopped before it took its row (a
    // quit right after a start), never closed its job: a row left "pending" or
    // "running" would hold the slot, so it is closed here.
    if (threw) {
      const std::string message = st ? std::string() : st.error().Text();
      if (closeActiveRowAs(id, compare::kJobFailed, message) && pipeline_)
        if (auto events = pipeline_->EventPublisher()) events->PublishCompareFailed(id, message);
    } else if (!st && IsCancellation(st.error())) {
      (void)closeActiveRowAs(id, compare::kJobCancelled, std::string(compare::kMsgJobCancelled));
    }
    return Ok();
  });
  // Must come before endTask. While this id is still marked launching, the slot looks busy and the
  // promotion would start nothing.
  clearLaunching(id);
  if (refreshCardSummary_) {
    Status card = guarded([&] { return refreshCardSummary_(projectId); });
    if (!card)
      log::Warn("persist card summary failed", {{"jobId", id}, {"projectId", projectId}, {"err", errJson(card.error())}});
  }
  endTask();
}

// Starts at most one job, the front of the queue, and only if the slot is free. It takes mu_, so
// callers must have released it. Errors are logged because there is no caller to hand them to.
void CompareScheduler::PromoteNextQueuedJob() {
  if (!repo_ || !pipeline_) return;
  std::lock_guard lock(mu_);
  if (closed_) return;
  auto busy = globalSlotBusyLocked(kBackground);
  if (!busy) {
    log::Error("promote queue: slot check failed", {{"err", errJson(busy.error())}});
    return;
  }
  if (*busy) return;
  auto queued = repo_->ListQueuedJobs(kBackground);
  if (!queued) {
    log::Error("promote queue: list failed", {{"err", errJson(queued.error())}});
    return;
  }
  if (queued->empty()) return;
  compare::Job next = queued->front();
  if (auto s = promoteQueuedToRunningLocked(kBackground, next); !s)
    log::Error("promote queue: launch failed", {{"jobId", next.ID}, {"err", errJson(s.error())}});
}

// A queued job is cancelled by its row alone; one that has started goes through the pipeline.
// Either way the queue is tried again afterwards, since the slot may now be free.
Status CompareScheduler::CancelJob(const std::string& jobId) {
  if (jobId.empty()) return Fail(std::string(kErrJobIDRequired));
  if (!pipeline_ || !repo_) return Fail(std::string(compare::kErrNotRunning));
  auto job = repo_->GetJob(kBackground, jobId);
  if (!job) return Fail(job.error());
  if (job->Status == compare::kJobQueued) {
    bool cancelled = false;
    {
      std::lock_guard lock(mu_);
      // Read again under the lock: a promotion may have started it meanwhile.
      auto now = repo_->GetJob(kBackground, jobId);
      if (!now) return Fail(now.error());
      if (now->Status == compare::kJobQueued) {
        if (auto s = cancelQueuedJobLocked(kBackground, *now); !s) return s;
        cancelled = true;
      }
    }
    if (cancelled) {
      PromoteNextQueuedJob();
      return Ok();
    }
  }
  // Reached also when the job was promoted between the two reads. It runs outside mu_ because the
  // cancel waits for the job to end.
  Status st = pipeline_->Cancel(jobId);
  clearLaunching(jobId);
  if (!st) return st;
  PromoteNextQueuedJob();
  return Ok();
}

Result<JobStatusDTO> CompareScheduler::GetJobStatus(const std::string& jobId) {
  if (!repo_) return Fail(std::string(compare::kErrNotRunning));
  auto job = repo_->GetJob(kBackground, jobId);
  if (!job) return Fail(job.error());
  // An ending the store has not taken yet is the job's state all the same.
  if (pipeline_)
    if (auto owed = pipeline_->OwedEnding(jobId)) *job = std::move(*owed);
  JobStatusDTO out;
  out.JobID = job->ID;
  out.Status = job->Status;
  out.Stage = job->Progress.Stage;
  out.Percent = job->Progress.Percent;
  out.Message = job->Progress.Message;
  out.ErrorMsg = job->ErrorMsg;
  out.StartedAt = jobStartedAtUnixMs(&*job);
  // The position is worked out at each read, because the stored message keeps the place from when
  // the job was queued. A job queued as 3 shows 1 once both jobs ahead have left. If the lookup
  // fails, the position is 0 and the stored message stays.
  if (job->Status == compare::kJobQueued) {
    std::lock_guard lock(mu_);
    auto pos = queuePositionLocked(kBackground, job->ID);
    out.QueuePosition = pos ? *pos : 0;
    if (out.QueuePosition > 0) out.Message = queuedMessage(out.QueuePosition);
  }
  return out;
}

Result<int> CompareScheduler::ReclaimOrphanRunningJobs() {
  if (!pipeline_) return 0;
  auto n = pipeline_->ReclaimOrphanRunning(kBackground);
  if (!n) return Fail(n.error());
  if (*n > 0) log::Warn("compare orphan running jobs reclaimed", {{"count", *n}});
  return *n;
}

bool CompareScheduler::HasActiveAnalysis(CancelToken ctx) {
  std::lock_guard lock(mu_);
  auto busy = globalSlotBusyLocked(ctx);
  // When the store cannot answer, the pipeline's own live jobs decide.
  if (!busy) return pipeline_ && pipeline_->HasLiveJobs();
  return *busy;
}

}  // namespace tendra::app
