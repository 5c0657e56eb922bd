// The background parse pool and the parse control of the importer.
//
// A scheduled document is a Request in waiting_; the manager thread begins its
// generation once no commit of the document runs, hands it a slot when one is
// free and ends it when its queue wait is cancelled or runs out. A request that
// gets a slot runs on a job thread of its own, which starts the parser on a
// worker thread and waits for its result, the parse's cancellation or its time
// limit, whichever comes first. A timed-out or cancelled parse is told to stop
// through its token (an OCR child is killed), and the job keeps its slot until
// the parser has returned.
//
// Lock order: mu_ (the control mutex) is never held while a job waits for its
// worker; a job's own small mutex is taken by its stop callback, which never
// takes mu_, so cancelling under mu_ cannot deadlock.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>

#include "backend/base/heartbeat.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/domain/document/importer.h"

namespace tendra::document {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kOCRUnavailableText = "OCR 引擎不可用：请确认安装包内 ocr/tesseract 完整";

std::string Counter(const char* label, int n, int total) {
  return std::string(label) + " " + std::to_string(n) + "/" + std::to_string(total);
}

// Runs fn on scope exit.
template <typename Fn>
struct Defer {
  Fn fn;
  ~Defer() { fn(); }
};
template <typename Fn>
Defer(Fn) -> Defer<Fn>;

}  // namespace

struct Importer::ParseBatch {
  explicit ParseBatch(int n) : total(n) {}
  const int total;
  std::atomic<int> started{0};
  std::atomic<int> done{0};
};

struct Importer::Request {
  std::string id;
  bool force = false;
  std::shared_ptr<ParseBatch> batch;
  uint64_t gen = 0;  // 0 until begun
  SteadyClock::time_point waitDeadline;
  std::shared_ptr<std::stop_source> waitStop = std::make_shared<std::stop_source>();
  std::shared_ptr<std::stop_source> parseStop;  // set when its parse starts
};

// ---- control operations (mu_ held) --------------------------------------------------

uint64_t Importer::beginParseGenLocked(const std::string& id) {
  const uint64_t gen = ++seq_;
  tip_[id] = gen;
  ++inflight_[id];
  return gen;
}

uint64_t Importer::currentParseGenLocked(const std::string& id) const {
  auto it = tip_.find(id);
  return it == tip_.end() ? 0 : it->second;
}

bool Importer::beginParseCommitLocked(const std::string& id, uint64_t gen) {
  if (gen == 0 || gen != currentParseGenLocked(id)) return false;
  auto it = committing_.find(id);
  if (it != committing_.end()) return it->second == gen;
  committing_[id] = gen;
  return true;
}

void Importer::endParseCommitLocked(const std::string& id, uint64_t gen) {
  auto it = committing_.find(id);
  if (it == committing_.end() || it->second != gen) return;
  committing_.erase(it);
  cv_.notify_all();
}

bool Importer::isDocCommittingLocked(const std::string& id) const { return committing_.contains(id); }

void Importer::registerParseCancelLocked(const std::string& id, uint64_t gen, std::shared_ptr<std::stop_source> cancel) {
  if (gen == 0 || gen != currentParseGenLocked(id)) return;
  auto it = cancels_.find(id);
  if (it != cancels_.end() && it->second.gen < gen && it->second.cancel) {
    // The older generation's queue wait or parse ends; its stop callbacks never
    // take this mutex.
    it->second.cancel->request_stop();
    cv_.notify_all();
  }
  cancels_[id] = CancelEntry{gen, std::move(cancel)};
}

void Importer::unregisterParseCancelLocked(const std::string& id, uint64_t gen) {
  auto it = cancels_.find(id);
  if (it != cancels_.end() && it->second.gen == gen) cancels_.erase(it);
}

void Importer::finishParseGenLocked(const std::string& id, uint64_t gen) {
  auto it = inflight_.find(id);
  if (it != inflight_.end() && it->second >= 2) {
    --it->second;
    return;
  }
  inflight_.erase(id);
  tip_.erase(id);
  unregisterParseCancelLocked(id, gen);
}

bool Importer::isCurrent(const std::string& id, uint64_t gen) {
  std::lock_guard lock(mu_);
  return gen != 0 && currentParseGenLocked(id) == gen;
}

// ---- scheduling ---------------------------------------------------------------------

void Importer::scheduleParseBatch(const std::vector<std::string>& ids, bool force) {
  if (ids.empty()) return;
  auto batch = std::make_shared<ParseBatch>(static_cast<int>(ids.size()));
  const auto timeout = parseTimeout();
  for (const std::string& id : ids) {
    publishProgress(id, "queued", Counter("排队等待解析", 0, batch->total));
    auto req = std::make_shared<Request>();
    req->id = id;
    req->force = force;
    req->batch = batch;
    req->waitDeadline = SteadyClock::now() + timeout;
    std::lock_guard lock(mu_);
    waiting_.push_back(req);
    waitCancels_[id].insert(req);
    ++requestsPerDoc_[id];
    if (!manager_.joinable()) manager_ = std::thread([this] { managerLoop(); });
    cv_.notify_all();
  }
}

Status Importer::CancelParse(const std::string& documentID) {
  if (documentID.empty()) return Fail("[ERR_INVALID_ARG] 文档 ID 不能为空");
  std::vector<std::shared_ptr<std::stop_source>> stops;
  {
    std::lock_guard lock(mu_);
    if (auto it = waitCancels_.find(documentID); it != waitCancels_.end())
      for (const auto& req : it->second) stops.push_back(req->waitStop);
    if (auto it = cancels_.find(documentID); it != cancels_.end() && it->second.cancel)
      stops.push_back(it->second.cancel);
  }
  for (const auto& s : stops) s->request_stop();
  std::lock_guard lock(mu_);
  cv_.notify_all();
  return Ok();
}

void Importer::WaitIdle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return requestsPerDoc_.empty() && running_ == 0; });
}

// The way out of a queue wait: text for the document, then the request's end.
void Importer::endWait(const std::shared_ptr<Request>& req) {
  const bool cancelled = req->waitStop->stop_requested();
  const std::string text = cancelled ? "已取消" : "解析排队超时";
  if (req->gen == 0) {
    // It never began: it waited for a commit of the same document.
    req->batch->done.fetch_add(1);
    bool committing;
    {
      std::lock_guard lock(mu_);
      committing = isDocCommittingLocked(req->id);
    }
    if (!committing) {
      auto doc = repo_->GetByID({}, req->id);
      if (doc && doc->Status != kStatusParsed) failQueuedParse(req->id, text);
    }
  } else {
    bool current;
    {
      std::lock_guard lock(mu_);
      unregisterParseCancelLocked(req->id, req->gen);
      current = currentParseGenLocked(req->id) == req->gen;
    }
    if (current) failQueuedParse(req->id, text);
    req->batch->done.fetch_add(1);
  }
}

void Importer::managerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    const auto now = SteadyClock::now();
    auto ended = [now](const std::shared_ptr<Request>& r) {
      return r->waitStop->stop_requested() || now >= r->waitDeadline;
    };
    // Begin the generation of every request whose document has no commit running.
    // Registering a newer generation cancels the older one's wait.
    for (auto& req : waiting_) {
      if (req->gen != 0 || ended(req) || isDocCommittingLocked(req->id)) continue;
      req->gen = beginParseGenLocked(req->id);
      registerParseCancelLocked(req->id, req->gen, req->waitStop);
    }
    std::vector<std::shared_ptr<Request>> finishedWaits;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (ended(*it)) {
        finishedWaits.push_back(*it);
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    const int limit = parseWorkerLimit();
    for (auto it = waiting_.begin(); it != waiting_.end() && running_ < limit && !shutdown_;) {
      if ((*it)->gen == 0) {
        ++it;
        continue;
      }
      auto req = *it;
      it = waiting_.erase(it);
      unregisterParseCancelLocked(req->id, req->gen);
      ++running_;
      const uint64_t jobId = ++nextJob_;
      try {
        jobThreads_.emplace(jobId, std::thread([this, req, jobId] {
                              runParseJob(req);
                              std::lock_guard done(mu_);
                              finishedJobs_.push_back(jobId);
                              cv_.notify_all();
                            }));
      } catch (...) {
        // No thread to be had: the request ends as cancelled on the next pass.
        --running_;
        req->waitStop->request_stop();
        it = waiting_.insert(waiting_.begin(), req);
        break;
      }
    }
    std::vector<std::thread> reaped;
    for (uint64_t id : finishedJobs_) {
      auto it = jobThreads_.find(id);
      if (it == jobThreads_.end()) continue;
      reaped.push_back(std::move(it->second));
      jobThreads_.erase(it);
    }
    finishedJobs_.clear();

    if (!finishedWaits.empty() || !reaped.empty()) {
      lock.unlock();
      for (const auto& req : finishedWaits) {
        try {
          endWait(req);
        } catch (...) {
          // A failing store or publisher must not stop the queue.
        }
      }
      for (auto& t : reaped) t.join();
      lock.lock();
      for (const auto& req : finishedWaits) {
        if (req->gen != 0) finishParseGenLocked(req->id, req->gen);
        auto wc = waitCancels_.find(req->id);
        if (wc != waitCancels_.end()) {
          wc->second.erase(req);
          if (wc->second.empty()) waitCancels_.erase(wc);
        }
        if (--requestsPerDoc_[req->id] <= 0) requestsPerDoc_.erase(req->id);
      }
      cv_.notify_all();
      continue;
    }
    if (shutdown_ && waiting_.empty() && running_ == 0 && jobThreads_.empty()) return;
    auto next = SteadyClock::time_point::max();
    for (const auto& req : waiting_) next = std::min(next, req->waitDeadline);
    if (next == SteadyClock::time_point::max()) {
      cv_.wait(lock);
    } else {
      cv_.wait_until(lock, next);
    }
  }
}

Importer::~Importer() {
  {
    std::lock_guard lock(mu_);
    shutdown_ = true;
    for (const auto& req : waiting_) req->waitStop->request_stop();
    for (const auto& [id, reqs] : waitCancels_)
      for (const auto& req : reqs)
        if (req->parseStop) req->parseStop->request_stop();
    cv_.notify_all();
  }
  if (manager_.joinable()) manager_.join();
}

// ---- one parse ----------------------------------------------------------------------

void Importer::failQueuedParse(const std::string& id, const std::string& text) {
  (void)repo_->UpdateStatus({}, id, std::string(kStatusFailed), text);
  publishParsed(id, std::string(kStatusFailed), text);
  publishProgress(id, "failed", text);
}

void Importer::failParse(const std::shared_ptr<Request>& req, const std::string& text) {
  if (isCurrent(req->id, req->gen)) failQueuedParse(req->id, text);
  req->batch->done.fetch_add(1);
}

void Importer::runParseJob(const std::shared_ptr<Request>& req) {
  // Whatever escapes fails this document, never the program.
  try {
    jobBody(req);
  } catch (const std::exception& e) {
    try {
      const Error err(e.what());
      failParse(req, parseFailMessage(&err));
    } catch (...) {
    }
  } catch (...) {
    try {
      failParse(req, parseFailMessage(nullptr));
    } catch (...) {
    }
  }
  std::lock_guard lock(mu_);
  finishParseGenLocked(req->id, req->gen);
  auto wc = waitCancels_.find(req->id);
  if (wc != waitCancels_.end()) {
    wc->second.erase(req);
    if (wc->second.empty()) waitCancels_.erase(wc);
  }
  if (--requestsPerDoc_[req->id] <= 0) requestsPerDoc_.erase(req->id);
  --running_;
}

Result<Importer::Ensured> Importer::runParseWorker(const std::shared_ptr<Request>& req, const Document& doc,
                                                   const std::stop_token& token) {
  if (req->force) {
    const ocr::ProviderPtr provider = SelectProvider ? SelectProvider() : ocr::SelectedProvider();
    auto parsed = ocr::TryOCRParseForce(token, doc.FilePath, provider);
    if (!parsed) return Fail(parsed.error());
    if (token.stop_requested()) return Fail(CancelledError());
    (*parsed)->RawMetadata["force_ocr"] = "1";
    return Ensured{std::move(*parsed), false};
  }
  auto hit = probeParseCache({}, doc);
  if (!hit) return Fail(hit.error());
  if (*hit) return Ensured{std::move(*hit), true};
  auto parsed = registry_->Parse(token, doc.FilePath);
  if (!parsed) return Fail(parsed.error());
  if (token.stop_requested()) return Fail(CancelledError());
  return Ensured{std::move(*parsed), false};
}

void Importer::jobBody(const std::shared_ptr<Request>& req) {
  auto loaded = repo_->GetByID({}, req->id);
  if (!loaded) {
    req->batch->done.fetch_add(1);
    return;
  }
  const Document doc = *loaded;
  if (!req->force) {
    auto hit = probeParseCache({}, doc);
    if (hit && *hit) {
      std::stop_source none;
      finishParseSuccess(req, doc, **hit, true, none.get_token(), SteadyClock::now() + parseTimeout());
      return;
    }
  }

  auto parseStop = std::make_shared<std::stop_source>();
  {
    std::lock_guard lock(mu_);
    req->parseStop = parseStop;
    registerParseCancelLocked(req->id, req->gen, parseStop);
  }
  Defer endParse{[&] {
    parseStop->request_stop();
    std::lock_guard lock(mu_);
    unregisterParseCancelLocked(req->id, req->gen);
  }};

  if (isCurrent(req->id, req->gen)) {
    (void)repo_->UpdateStatus({}, req->id, std::string(kStatusParsing), "");
    publishParsed(req->id, std::string(kStatusParsing), "");
  }
  const int started = req->batch->started.fetch_add(1) + 1;
  if (isCurrent(req->id, req->gen)) {
    publishProgress(req->id, "started", Counter("开始解析", started, req->batch->total));
    publishProgress(req->id, "parsing", Counter("解析中", started, req->batch->total));
  }

  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<Ensured>> result;
    // The parse beats it as it advances (a scan, page by page).
    Heartbeat progress;
  };
  auto shared = std::make_shared<Shared>();
  const std::stop_token token = parseStop->get_token();
  std::thread worker([this, shared, req, doc, token] {
    std::optional<Result<Ensured>> r;
    ScopedHeartbeat watched(&shared->progress);
    try {
      r = runParseWorker(req, doc, token);
    } catch (const std::exception& e) {
      r = Result<Ensured>(std::unexpected(Error(e.what())));
    } catch (...) {
      r = Result<Ensured>(std::unexpected(Error("")));
    }
    std::lock_guard lock(shared->m);
    shared->result = std::move(r);
    shared->cv.notify_all();
  });

  // The limit bounds a parse that stops advancing, not one that keeps going:
  // each beat of its progress moves the deadline on.
  const auto limit = parseTimeout();
  auto deadline = shared->progress.Last() + limit;
  bool timedOut = false;
  bool gotResult = false;
  {
    // Wakes this wait on a cancellation; takes only the job's own mutex.
    std::stop_callback wake(token, [shared] {
      std::lock_guard lock(shared->m);
      shared->cv.notify_all();
    });
    std::unique_lock lock(shared->m);
    while (!shared->result && !token.stop_requested()) {
      if (shared->cv.wait_until(lock, deadline) == std::cv_status::timeout && !shared->result) {
        deadline = shared->progress.Last() + limit;
        if (SteadyClock::now() < deadline) continue;
        timedOut = true;
        break;
      }
    }
    gotResult = shared->result.has_value() && !timedOut;
  }

  if (!gotResult) {
    // The failure is recorded at once; the slot stays taken until the parser,
    // told to stop, has returned.
    if (timedOut) parseStop->request_stop();
    const Error err = timedOut ? Error(std::string(kErrDeadlineText)) : CancelledError();
    failParse(req, parseFailMessage(&err));
    worker.join();
    return;
  }
  worker.join();
  Result<Ensured> result = std::move(*shared->result);
  deadline = shared->progress.Last() + limit;
  const bool ended = token.stop_requested() || SteadyClock::now() >= deadline;
  if (ended) {
    if (!result) {
      failParse(req, parseFailMessage(&result.error()));
    } else {
      const Error err = token.stop_requested() ? CancelledError() : Error(std::string(kErrDeadlineText));
      failParse(req, parseFailMessage(&err));
    }
    return;
  }
  if (!result) {
    std::string text = parseFailMessage(&result.error());
    const std::string& raw = result.error().Text();
    if (req->force && (text::Contains(raw, "unavailable") || text::Contains(raw, "Unavailable") ||
                       ocr::IsEngineUnavailable(result.error())))
      text = kOCRUnavailableText;
    failParse(req, text);
    return;
  }
  finishParseSuccess(req, doc, *result->Doc, result->FromCache, token, deadline);
}

// The hook may read a file the user never picked (a PDF beside a DOCX): it gets
// a token that a cancel of the parse, or the parse's deadline, stops.
void Importer::runSidecarHook(const Document& doc, const parse::ParsedDocument& parsed, const std::stop_token& stop,
                              SteadyClock::time_point deadline) {
  auto h = hook();
  if (!h) return;
  std::stop_source limit;
  std::stop_callback follow(stop, [&limit] { limit.request_stop(); });
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock lock(m);
    if (!cv.wait_until(lock, deadline, [&] { return done; })) limit.request_stop();
  });
  Defer stopWatch{[&] {
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
    watch.join();
  }};
  try {
    (void)h->EnsureSidecar(limit.get_token(), doc, parsed);
  } catch (...) {
    // A manifest is an aid; a failed one is built again on first use.
  }
}

void Importer::finishParseSuccess(const std::shared_ptr<Request>& req, Document doc,
                                  const parse::ParsedDocument& parsed, bool fromCache, const std::stop_token& stop,
                                  SteadyClock::time_point deadline) {
  {
    std::lock_guard lock(mu_);
    if (!beginParseCommitLocked(req->id, req->gen)) return;
  }
  Defer endCommit{[&] {
    std::lock_guard lock(mu_);
    endParseCommitLocked(req->id, req->gen);
  }};
  ParseBatch& batch = *req->batch;
  // The document may have been removed (alone or with its project) while it was
  // parsed; saving the record then would bring it back as an orphan row.
  if (!repo_->GetByID({}, doc.ID)) {
    batch.done.fetch_add(1);
    return;
  }
  if (!fromCache && parseCache_) {
    if (auto st = parseCache_->Put({}, doc.ID, doc.FileHash, parsed); !st) {
      batch.done.fetch_add(1);
      log::Warn("parse cache write failed", {{"document", doc.ID}, {"error", st.error().Text()}});
      failQueuedParse(doc.ID, std::string(kCacheWriteFailedText));
      return;
    }
    if (normCache_) (void)normCache_->Delete({}, doc.ID);
  }
  int pageCount = doc.PageCount;
  if (pageCount == 0) {
    if (auto it = parsed.RawMetadata.find("page_count"); it != parsed.RawMetadata.end()) {
      const int64_t n = text::ParseInt(it->second).value_or(0);
      pageCount = (n > 0 && n <= std::numeric_limits<int>::max()) ? static_cast<int>(n) : 0;
    }
  }
  doc.Status = std::string(kStatusParsed);
  doc.ErrorMsg.clear();
  doc.PageCount = pageCount;
  doc.UpdatedAt = timefmt::Now();
  (void)repo_->Save({}, doc);
  runSidecarHook(doc, parsed, stop, deadline);
  if (fromCache) {
    const int started = batch.started.fetch_add(1) + 1;
    publishProgress(doc.ID, "cache_hit", Counter("已用缓存，跳过解析", started, batch.total));
    const int done = batch.done.fetch_add(1) + 1;
    publishParsed(doc.ID, std::string(kStatusParsed), "");
    publishProgress(doc.ID, "done", Counter("已用缓存", done, batch.total));
  } else {
    const int done = batch.done.fetch_add(1) + 1;
    publishParsed(doc.ID, std::string(kStatusParsed), "");
    publishProgress(doc.ID, "done", Counter("解析完成", done, batch.total));
  }
}

}  // namespace tendra::document
