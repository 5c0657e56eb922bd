// The running-job registry, job endings, timed progress, cancellation with a
// bounded join and the reclaim of rows a previous process left running.
#include <new>
#include <thread>

#include "backend/base/log.h"
#include "backend/base/page_text.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::compare {

// Tells a waiting cancel that the job's body has returned. It is held by shared_ptr because
// untrackJob drops it from the registry while Cancel may still be waiting on it.
struct Pipeline::DoneSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  void Close() {
    {
      std::lock_guard lock(mu);
      closed = true;
    }
    cv.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    // The predicate makes a Close that came before the wait count as well, so such a wait returns
    // true at once.
    return cv.wait_for(lock, d, [&] { return closed; });
  }
};

// Gives the job a stop source of its own, which follows the caller's token but can also be stopped
// by Cancel. If ctx is already stopped, the forwarding callback runs during construction and the
// job starts out cancelled.
Pipeline::JobScope::JobScope(Pipeline* p, const CancelToken& ctx, const std::string& jobId)
    : cancel(std::make_shared<std::stop_source>()),
      token(cancel->get_token()),
      p_(p),
      id_(jobId),
      forward_(ctx, [c = cancel] { c->request_stop(); }) {
  p_->trackJob(id_, cancel);
}

Pipeline::JobScope::~JobScope() { p_->untrackJob(id_); }

// The scope outlives body, so an ending written inside body comes before the done signal that
// wakes a waiting Cancel.
Status Pipeline::RunTracked(const CancelToken& ctx, Job& job,
                            const std::function<Status(const CancelToken& token, Job& job)>& body) {
  JobScope scope(this, ctx, job.ID);
  return body(scope.token, job);
}

Pipeline::Pipeline(PipelineDeps deps) : d_(std::move(deps)) {}
Pipeline::~Pipeline() = default;

timefmt::TimePoint Pipeline::now() const { return d_.clock ? d_.clock() : timefmt::Now(); }

// 3725 seconds give 1h2m5s and 3600 give 1h0m0s: once a larger unit is shown, the smaller ones
// follow even at zero. A negative span counts as 0s.
std::string formatElapsed(std::chrono::seconds d) {
  long long s = d.count();
  if (s < 0) s = 0;
  long long h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  std::string out;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(sec) + "s";
  return out;
}

std::string progressTimer::stageMessage(std::string_view message, timefmt::TimePoint now) const {
  // Rounds to the nearest second: 400 ms leaves the message as it is, 1.6 s shows as 2s.
  auto elapsed = std::chrono::round<std::chrono::seconds>(now - jobStart);
  if (elapsed < std::chrono::seconds(1)) return std::string(message);
  return std::string(message) + " · 已用时 " + formatElapsed(elapsed);
}

// A second run under the same id would replace both handles of the first, so an id may belong to
// one live run at a time.
std::shared_ptr<Pipeline::DoneSignal> Pipeline::trackJob(const std::string& jobId,
                                                         std::shared_ptr<std::stop_source> cancel) {
  auto done = std::make_shared<DoneSignal>();
  std::lock_guard lock(mu_);
  cancels_[jobId] = std::move(cancel);
  done_[jobId] = done;
  return done;
}

// The entry is removed before the signal is closed, so a Cancel woken by it finds this run gone
// from the registry and goes on to look at the row.
void Pipeline::untrackJob(const std::string& jobId) {
  std::shared_ptr<DoneSignal> done;
  {
    std::lock_guard lock(mu_);
    cancels_.erase(jobId);
    if (auto it = done_.find(jobId); it != done_.end()) {
      done = it->second;
      done_.erase(it);
    }
  }
  if (done) done->Close();
}

bool Pipeline::isTracked(const std::string& jobId, std::shared_ptr<std::stop_source>* cancel,
                         std::shared_ptr<DoneSignal>* done) const {
  std::lock_guard lock(mu_);
  auto it = cancels_.find(jobId);
  if (it == cancels_.end()) return false;
  if (cancel) *cancel = it->second;
  if (done) {
    auto d = done_.find(jobId);
    *done = d == done_.end() ? nullptr : d->second;
  }
  return true;
}

bool Pipeline::HasLiveJobs() const {
  std::lock_guard lock(mu_);
  return !cancels_.empty();
}

namespace {
bool isActiveRow(const Job& j) { return j.Status == kJobRunning || j.Status == kJobPending; }
}  // namespace

// Returns success only for a completion that was stored. A failed or cancelled ending returns Fail
// with the text put in the row, so a caller can hand the result straight on. Those two keep the
// last percentage, while completion sets it to 100.
Status Pipeline::finishJob(const CancelToken& ctx, Job& job, std::string_view status, std::string_view message) {
  job.Status = std::string(status);
  job.EndedAt = now();
  // The ending is written even when the job's own token has been stopped.
  CancelToken writeCtx = ctx.stop_requested() ? CancelToken{} : ctx;
  // A store refusing the ending must not leave the row "running" for good: the
  // ending is owed and written once the store takes writes again.
  auto owe = [&] {
    std::lock_guard lock(mu_);
    owed_[job.ID] = job;
  };
  if (status == kJobCompleted) {
    job.Progress = Progress{std::string(kJobCompleted), 100, std::string(message)};
    job.ErrorMsg.clear();
    if (auto s = d_.repo->UpdateJob(writeCtx, job); !s) {
      owe();
      return s;
    }
    if (d_.events) d_.events->PublishCompareCompleted(job.ID, job.ProjectID);
    return {};
  }
  // A full disk is told as such, with what to do, whatever stage ran into it.
  // Other causes are stored in the user's words; the chain goes to the log.
  const std::string text = status != kJobFailed ? std::string(message)
                           : IsDiskFull(message) ? std::string(kMsgDiskFull)
                                                 : PageErrorText(message);
  if (status == kJobFailed && text != message)
    log::Warn("compare job failed", {{"jobId", job.ID}, {"err", std::string(message)}});
  job.ErrorMsg = text;
  job.Progress.Message = text;
  job.Progress.Stage = std::string(status);
  auto s = d_.repo->UpdateJob(writeCtx, job);
  if (!s) owe();
  if (status == kJobCancelled) {
    if (!s) log::Error("compare UpdateJob failed (cancelled)", {{"jobId", job.ID}, {"err", s.error().Text()}});
  } else {
    if (!s) log::Error("compare UpdateJob failed (failed)", {{"jobId", job.ID}, {"err", s.error().Text()}});
    // The user hears of the failure even when its row has to wait.
    if (d_.events) d_.events->PublishCompareFailed(job.ID, text);
  }
  return Fail(text);
}

std::optional<Job> Pipeline::OwedEnding(const std::string& jobId) const {
  std::lock_guard lock(mu_);
  auto it = owed_.find(jobId);
  if (it == owed_.end()) return std::nullopt;
  return it->second;
}

// Copies the owed endings and writes them without holding mu_, because the nested call from the
// store takes mu_ itself. settling_ turns away that nested call, and also a second thread while
// the first is at work.
void Pipeline::SettleOwedEndings() {
  {
    std::lock_guard lock(mu_);
    if (owed_.empty()) return;
  }
  // The settle's own writes call back here through the store.
  if (settling_.exchange(true)) return;
  std::map<std::string, Job> owed;
  {
    std::lock_guard lock(mu_);
    owed = owed_;
  }
  for (auto& [id, job] : owed) {
    auto stored = d_.repo->GetJob({}, id);
    // The row could not be read, so the ending stays owed for the next call. A missing row is
    // different: there is nothing left to write, and the debt is dropped below.
    if (!stored && !IsNoRows(stored.error())) continue;
    bool written = false;
    // Only an active row is overwritten; one that has already ended keeps its ending and the debt
    // is forgotten.
    if (stored && isActiveRow(*stored)) {
      if (!d_.repo->UpdateJob({}, job)) continue;
      written = true;
    }
    {
      std::lock_guard lock(mu_);
      owed_.erase(id);
    }
    if (!written) continue;
    log::Warn("compare job ending written late", {{"jobId", id}, {"status", job.Status}});
    // finishJob announces a failure at once, but returns before the event when a completion cannot
    // be stored, so only completions are announced here.
    if (job.Status == kJobCompleted && d_.events) d_.events->PublishCompareCompleted(job.ID, job.ProjectID);
  }
  settling_ = false;
}

// After a stop it returns before touching job or row. The event follows only a successful write,
// so listeners do not run ahead of the stored row.
void Pipeline::reportProgress(const CancelToken& ctx, Job& job, std::string_view stage, std::string_view message,
                              double percent) {
  if (ctx.stop_requested()) return;
  job.Progress = Progress{std::string(stage), percent, std::string(message)};
  if (!d_.repo->UpdateJob(ctx, job)) return;
  if (d_.events) d_.events->PublishCompareProgress(job.ID, job.Progress.Stage, percent, job.Progress.Message);
}

void Pipeline::reportTimedProgress(const CancelToken& ctx, Job& job, const progressTimer& timer,
                                   std::string_view stage, std::string_view message, double percent) {
  reportProgress(ctx, job, stage, timer.stageMessage(message, now()), percent);
}

// Asks the job to stop, waits for its body to return, then closes the row if it is still active.
// An untracked job goes straight to the row. An error from the wait is returned ahead of one from
// the closing step.
Status Pipeline::Cancel(const std::string& jobId) {
  std::shared_ptr<std::stop_source> cancel;
  std::shared_ptr<DoneSignal> done;
  if (!isTracked(jobId, &cancel, &done)) return forceCloseJobIfActive(jobId);
  if (cancel) cancel->request_stop();
  auto joined = waitCancelJoin(jobId, done);
  auto closed = forceCloseJobIfActive(jobId);
  if (!joined) return joined;
  return closed;
}

// On a timeout the body is still running, so only the row is closed and the thread is left to
// notice the stop itself. A cancelJoin of 0 or less selects the default timeout.
Status Pipeline::waitCancelJoin(const std::string& jobId, const std::shared_ptr<DoneSignal>& done) {
  if (!done) return {};
  auto timeout = d_.cancelJoin.count() > 0 ? d_.cancelJoin
                                           : std::chrono::milliseconds(kCancelJoinTimeout);
  if (done->WaitFor(timeout)) return {};
  log::Warn("compare cancel join timeout; force-closing job status",
            {{"jobId", jobId}, {"timeout", formatElapsed(std::chrono::duration_cast<std::chrono::seconds>(timeout))}});
  return forceCloseJobStatusOnly(jobId);
}

// Neither looks at the registry nor waits, unlike forceCloseJobIfActive; calling that one from
// waitCancelJoin would lead back into waitCancelJoin while the job is still tracked.
Status Pipeline::forceCloseJobStatusOnly(const std::string& jobId) {
  if (!d_.repo) return Fail(std::string(kErrNotRunning));
  // A job whose ending is owed has ended; a cancel does not rewrite it.
  if (OwedEnding(jobId)) return {};
  auto job = d_.repo->GetJob({}, jobId);
  if (!job) return Fail(job.error());
  if (isActiveRow(*job)) {
    std::string was = job->Status;
    (void)finishJob({}, *job, kJobCancelled, kMsgJobCancelled);
    log::Warn("force-closed compare job after cancel join timeout",
              {{"jobId", jobId}, {"projectId", job->ProjectID}, {"wasStatus", was}});
  }
  return {};
}

Status Pipeline::forceCloseJobIfActive(const std::string& jobId) {
  if (!d_.repo) return Fail(std::string(kErrNotRunning));
  // A job whose ending is owed has ended; a cancel does not rewrite it.
  if (OwedEnding(jobId)) return {};
  auto job = d_.repo->GetJob({}, jobId);
  if (!job) return Fail(job.error());
  if (!isActiveRow(*job)) return {};
  std::shared_ptr<std::stop_source> cancel;
  std::shared_ptr<DoneSignal> done;
  // The registry is looked at again because a run may have registered since the caller's check.
  // Such a run is stopped and waited for before its row is touched.
  if (isTracked(jobId, &cancel, &done)) {
    if (cancel) cancel->request_stop();
    return waitCancelJoin(jobId, done);
  }
  std::string was = job->Status;
  (void)finishJob({}, *job, kJobCancelled, kMsgJobCancelled);
  log::Warn("force-closed compare job without cancel handle",
            {{"jobId", jobId}, {"projectId", job->ProjectID}, {"wasStatus", was}});
  return {};
}

// Settles owed endings first, so that they can reach the store as they were before the running
// rows are listed. A row that cannot be updated is logged and left out of the returned count; with
// no repo the count is 0.
Result<int> Pipeline::ReclaimOrphanRunning(const CancelToken& ctx) {
  if (!d_.repo) return 0;
  SettleOwedEndings();
  auto jobs = d_.repo->ListRunningJobs(ctx);
  if (!jobs) return Fail(jobs.error());
  int count = 0;
  for (auto& job : *jobs) {
    // An ending this process still owes is no orphan: it is written as it was.
    if (isTracked(job.ID) || OwedEnding(job.ID)) continue;
    job.Status = std::string(kJobFailed);
    job.EndedAt = now();
    job.ErrorMsg = std::string(kMsgOrphan);
    job.Progress.Message = std::string(kMsgOrphan);
    job.Progress.Stage = std::string(kJobFailed);
    if (auto s = d_.repo->UpdateJob(ctx, job); !s) {
      log::Error("reclaim orphan running compare job failed",
                 {{"jobId", job.ID}, {"projectId", job.ProjectID}, {"err", s.error().Text()}});
      continue;
    }
    log::Warn("reclaimed orphan running compare job", {{"jobId", job.ID}, {"projectId", job.ProjectID}});
    if (d_.events) d_.events->PublishCompareFailed(job.ID, std::string(kMsgOrphan));
    ++count;
  }
  return count;
}

// Matches on the error's text, either the code or the message, so a cancel error worded without
// both would not be recognised here.
bool rerunErrCancelled(const Error* err) {
  if (!err) return false;
  return err->Text().find("[ERR_JOB_CANCELLED]") != std::string::npos ||
         err->Text().find("任务已取消") != std::string::npos;
}

// std::bad_alloc derives from std::exception, so it has to be caught first to be reported as
// memory pressure and not as an internal error.
Status catchRunFailure(const std::function<Status()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(memguard::PressureError());
  } catch (const std::exception& e) {
    return Fail(std::string(kErrInternalPrefix) + e.what());
  } catch (...) {
    return Fail(std::string(kErrInternalPrefix) + "unknown failure");
  }
}

// Marks the job running: only a row that is still "pending" or "queued" (or
// not stored yet) is taken, so a row a cancel has just closed stays closed.
Status Pipeline::beginJob(const CancelToken& ctx, Job& job, std::string_view message, bool publishProgress,
                          bool* closedRow) {
  auto stored = d_.repo->GetJob(ctx, job.ID);
  if (stored && stored->Status != kJobPending && stored->Status != kJobQueued) {
    if (closedRow) *closedRow = true;
    return Fail(stored->Status == kJobCancelled ? std::string(kMsgJobCancelled)
                                                : "[ERR_INVALID_ARG] 任务状态为 " + stored->Status + "，无法开始");
  }
  // A missing row is accepted but other read errors are not: without the row's status, a closed
  // job could be started again.
  if (!stored && !IsNoRows(stored.error())) return Fail(stored.error());
  job.Status = std::string(kJobRunning);
  job.StartedAt = now();
  // With publishProgress true, job.Progress is left as the caller had it; no event is published
  // here in either case.
  if (!publishProgress) job.Progress = Progress{"normalize", 1, std::string(message)};
  return d_.repo->UpdateJob(ctx, job);
}

}  // namespace tendra::compare
