// Document preparation: the job's final tender filter, normalising one document
// through the normalized cache, and the pool that prepares every compared
// document while the job's own thread saves each result.
#include <atomic>
#include <deque>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "backend/base/log.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/normalize/structured_rebuild.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/domain/similarity/screen_match.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::compare {

namespace {
constexpr int kMaxPrepWorkers = 4;

// A queue that holds every item from the start, so no producer ever blocks.
template <typename T>
class ClosableQueue {
 public:
  void Push(T v) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(v));
    }
    cv_.notify_one();
  }
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Blocks until there is an item or the queue is closed. Items still queued at Close are handed
  // out first; nullopt comes only once the queue is both closed and empty, which is what ends the
  // consumer loops.
  std::optional<T> Pop() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};
}  // namespace

// Ten documents on two processors give 2 workers, on sixteen give 4, and serialised mode gives 1.
// A processor count of 0 or less means unknown and leaves the limit alone. The result is at least
// 1, even for n = 0.
int docPrepWorkerCount(int n, bool serialize, int processors) {
  int limit = serialize ? 1 : kMaxPrepWorkers;
  if (processors > 0 && processors < limit) limit = processors;
  return std::max(1, std::min(n, limit));
}

// Takes the filter from the options, else from the stored tender paragraphs, else from the tender
// document, which it normalises here. With none of them it returns a null filter and leaves
// job.Config untouched. Otherwise the settled filter and its seeds go back into job.Config;
// prepOptions, when given, receives the settled options.
Result<normalize::TenderFilterPtr> Pipeline::materializeTenderFilterSnapshot(const CancelToken& ctx, Job& job,
                                                                             PrepMaps& maps,
                                                                             normalize::Options* prepOptions) {
  normalize::Options opts = normalize::Snapshot(job.Config.NormalizeOptions);
  opts.TenderDocID = job.Config.TenderDocID;
  normalize::TenderFilterPtr filter = opts.TenderFilter;
  if (!filter) {
    if (!opts.TenderParagraphs.empty()) {
      filter = normalize::BuildTenderFilterFromParagraphTexts(opts.TenderParagraphs);
    } else if (!job.Config.TenderDocID.empty()) {
      auto one = normalizeOne(ctx, job.Config.TenderDocID, true, opts);
      if (!one) return WrapFail("normalize tender doc", one.error());
      maps.norm[job.Config.TenderDocID] = one->first;
      if (one->second) maps.profiles[job.Config.TenderDocID] = format::ExtractFromParsed(job.Config.TenderDocID, one->second.get());
      filter = normalize::BuildTenderFilter(one->first.get());
    }
  }
  if (filter) {
    auto seeds = filter->SeedParagraphs();
    // The seed paragraphs are what a later rerun rebuilds the filter from when its configuration
    // holds no filter object. A filter without seeds could not be rebuilt, so the job stops here.
    if (seeds.empty()) return Fail("[ERR_INVALID_ARG] 排除过滤器缺少可序列化种子段落，无法固化任务身份");
    opts.TenderParagraphs = seeds;
    opts.TenderFilter = filter;
    job.Config.NormalizeOptions.TenderParagraphs = seeds;
    job.Config.NormalizeOptions.TenderFilter = filter;
    job.Config.NormalizeOptions.TenderDocID = job.Config.TenderDocID;
  }
  if (prepOptions) *prepOptions = std::move(opts);
  return filter;
}

Result<std::pair<normalize::NormalizedDocumentPtr, parse::ParsedDocumentPtr>> Pipeline::normalizeOne(
    const CancelToken& ctx, const std::string& docId, bool isTender, const normalize::Options& options) {
  if (!d_.parsed) return Fail("[ERR_INTERNAL] 未配置文档解析");
  auto parsed = d_.parsed->EnsureParsed(ctx, docId);
  if (!parsed) return Fail(parsed.error());
  auto norm = normalizeOneWithParsed(ctx, docId, parsed->get(), isTender, options);
  if (!norm) return Fail(norm.error());
  return std::make_pair(*norm, *parsed);
}

// Serves the document from the cache when it can and normalises it otherwise. parsed may be null
// on a cache hit, but not on a miss. With storeUnder given, a fresh result is not written here:
// its version is returned there and the write is left to the caller. On a hit storeUnder stays as
// it was.
Result<normalize::NormalizedDocumentPtr> Pipeline::normalizeOneWithParsed(const CancelToken& ctx,
                                                                          const std::string& docId,
                                                                          parse::ParsedDocument* parsed,
                                                                          bool isTender,
                                                                          const normalize::Options& options,
                                                                          std::string* storeUnder) {
  normalize::Options opts = normalize::Snapshot(options);
  opts.DocLabel = options.DocLabel;
  // The tender document must not be filtered against its own text, so the tender fields are
  // cleared before the version key is computed.
  if (isTender) {
    opts.TenderParagraphs.clear();
    opts.TenderDocID.clear();
    opts.TenderFilter.reset();
  } else {
    opts.TenderFilter = options.TenderFilter;
  }
  const std::string version = normalize::VersionKey(opts);
  if (d_.normCache) {
    if (!isTender && (!opts.TenderParagraphs.empty() || opts.TenderFilter)) (void)d_.normCache->Delete(ctx, docId);
    auto hit = d_.normCache->Get(ctx, docId, version);
    if (hit && *hit) {
      auto doc = *hit;
      // Repairs to a cached document are made in place and written back under the same version.
      // The repaired copy is returned whether or not that Put succeeds.
      if (normalize::EnsureDocumentSections(doc.get())) (void)d_.normCache->Put(ctx, docId, version, doc.get());
      if (normalize::NeedsStructuredRebuild(doc->Paragraphs)) {
        auto changed = normalize::EnsureCachedStructuredReading(doc->Paragraphs, parsed ? parsed->Tree.get() : nullptr);
        if (!changed) return Fail(changed.error());
        if (*changed) (void)d_.normCache->Put(ctx, docId, version, doc.get());
      }
      return doc;
    }
  }
  if (!parsed) return Fail("[ERR_INTERNAL] 缺少解析结果");
  auto norm = normalize::Normalize(*d_.normalizer, ctx, docId, parsed, opts);
  if (!norm) return Fail(norm.error());
  if (d_.normCache) {
    if (storeUnder) {
      *storeUnder = version;
    } else if (auto s = d_.normCache->Put(ctx, docId, version, norm->get()); !s) {
      return Fail(s.error());
    }
  }
  return *norm;
}

// Runs on a pool thread, where an escaping exception would end the process, so failures of the run
// are turned into r.err. records, fp and profile are complete only when r.err is empty, and
// r.stored may still be pending on return.
prepComputeResult Pipeline::prepComputeOne(const CancelToken& ctx, const Job& job, const document::Document& doc,
                                           const normalize::Options& options, int threads) {
  prepComputeResult r;
  r.doc = doc;
  auto run = [&]() -> Status {
    if (auto s = CheckCancelled(ctx); !s) return s;
    auto parsed = d_.parsed->EnsureParsed(ctx, doc.ID);
    if (!parsed) return Fail(parsed.error());
    const bool isTender = doc.ID == job.Config.TenderDocID;
    normalize::Options opts = options;
    opts.DocLabel = doc.FileName;
    if (auto it = job.Config.ExclusionIndexByDoc.find(doc.ID);
        it != job.Config.ExclusionIndexByDoc.end() && !it->second.empty()) {
      opts.ExcludeParaIndexes = it->second;
    }
    std::string storeUnder;
    auto norm = normalizeOneWithParsed(ctx, doc.ID, parsed->get(), isTender, opts, &storeUnder);
    if (!norm) return Fail(norm.error());
    r.norm = *norm;
    // The normalized document is encoded and written to the cache while the
    // rest of the document is prepared, which only reads it, and while the
    // worker goes on to its next document: the write queues behind the other
    // writes of the store, and a worker that waited for it sat idle. The job's
    // thread waits it out before it takes the document on, and its failure is
    // the document's first error, as when it ran in turn.
    if (!storeUnder.empty()) {
      // Captures by value, because the write may outlive this call: it needs its own hold on the
      // normalised document and its own token, id and version.
      auto store = [cache = d_.normCache, ctx, id = doc.ID, version = storeUnder, norm = r.norm] {
        return catchRunFailure([&] { return cache->Put(ctx, id, version, norm.get()); });
      };
      try {
        r.stored = std::async(std::launch::async, store);
      } catch (const std::system_error&) {
        // If no thread can be started the write runs here and its outcome goes into a ready
        // future, so the job's thread collects it in the same way.
        std::promise<Status> now;
        now.set_value(store());
        r.stored = now.get_future();
      }
    }
    auto rest = [&]() -> Status {
      auto records = d_.meta->Extract(ctx, doc.ID, **parsed, doc.FilePath);
      if (!records) return Fail(records.error());
      r.records = std::move(*records);
      auto fp = d_.fpService->Compute(ctx, r.norm.get(), threads);
      if (!fp) return Fail(fp.error());
      (*fp)->UpdatedAt = now();
      r.fp = *fp;
      r.profile = format::ExtractFromParsed(doc.ID, parsed->get());
      return {};
    };
    return catchRunFailure(rest);
  };
  if (auto s = catchRunFailure(run); !s) r.err = s.error();
  memguard::Release();
  return r;
}

// Keeps the two saves together: if the fingerprint cannot be saved, the metadata just written is
// deleted again. The delete takes an empty token, so a cancel that made the save fail does not
// stop the clean-up too.
Status Pipeline::persistPrepResult(const CancelToken& ctx, const document::Document& doc,
                                   const std::vector<metadata::Record>& records, const fingerprint::Fingerprint& fp) {
  if (auto s = CheckCancelled(ctx); !s) return s;
  if (auto s = d_.metaRepo->SaveBatch(ctx, records); !s) return s;
  if (auto s = d_.fpRepo->Save(ctx, fp); !s) {
    (void)d_.metaRepo->DeleteByDocID({}, doc.ID);
    return s;
  }
  return {};
}

// The feeder fills docQueue, the pool turns documents into results, and the calling thread alone
// fills maps, so maps needs no lock. Results arrive in order of completion, not in the order of
// docs. The queues and counters are declared before the threads that refer to them and so outlive
// those threads.
Status Pipeline::runDocPrepSeparated(const CancelToken& ctx, Job& job, const progressTimer& timer,
                                     const std::vector<document::Document>& docs, const normalize::Options& options,
                                     PrepMaps& maps) {
  const int n = static_cast<int>(docs.size());
  if (n == 0) return {};
  const int procs = d_.processors > 0 ? d_.processors : static_cast<int>(std::thread::hardware_concurrency());
  const bool serialize = memguard::ShouldSerialize();
  const int workers = docPrepWorkerCount(n, serialize, procs);
  ClosableQueue<document::Document> docQueue;
  ClosableQueue<prepComputeResult> results;
  // Each document takes its share of the processors, as a matched pair does,
  // among the workers that are busy or about to be when it starts: the last
  // documents of the queue get the processors that finished workers left.
  std::atomic<int> active{0};
  std::atomic<int> taken{0};
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (int w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      while (auto doc = docQueue.Pop()) {
        // Documents not yet taken by a worker. With n = 5 and 4 workers, the first document sees 4
        // queued and counts 4 busy; the last one, with a single other worker still running, sees 0
        // queued and counts 2 busy.
        const int queued = n - (taken.fetch_add(1) + 1);
        // After a cancel the worker keeps popping but computes nothing, so the queue empties and
        // the thread can be joined. Such documents leave no result behind.
        if (ctx.stop_requested()) continue;
        const int busy = std::min(workers, active.fetch_add(1) + 1 + queued);
        results.Push(prepComputeOne(ctx, job, *doc, options, similarity::PairThreadShare(procs, busy, serialize)));
        active.fetch_sub(1);
      }
    });
  }
  std::jthread feeder([&] {
    for (const auto& d : docs) docQueue.Push(d);
    docQueue.Close();
    // results may be closed only after the workers have ended; closed earlier, it could look
    // finished to the calling thread while a worker still had a result to push.
    for (auto& t : pool) t.join();
    results.Close();
  });

  // Waits out the workers before an early return. A discarded result also waits for its cache
  // write, because a future from std::async blocks on destruction until its task is done.
  auto drain = [&] {
    while (results.Pop()) {
    }
  };
  auto asJobError = [&](const Error& e) -> Status {
    if (IsCancellation(e) || ctx.stop_requested()) return Fail(std::string(kMsgJobCancelled));
    return Fail(e);
  };
  int done = 0;
  while (auto r = results.Pop()) {
    if (r->stored.valid()) {
      if (Status s = r->stored.get(); !s) r->err = s.error();
    }
    if (r->err) {
      drain();
      return asJobError(*r->err);
    }
    if (ctx.stop_requested()) {
      drain();
      return Fail(std::string(kMsgJobCancelled));
    }
    // r->fp is set here, because prepComputeOne reports success only after the fingerprint has
    // been computed.
    if (auto s = persistPrepResult(ctx, r->doc, r->records, *r->fp); !s) {
      drain();
      return asJobError(s.error());
    }
    const std::string id = r->doc.ID;
    maps.norm[id] = r->norm;
    maps.records[id] = std::move(r->records);
    maps.fps[id] = r->fp;
    maps.profiles[id] = std::move(r->profile);
    ++done;
    // Preparation covers 3 to 12 percent of the job: with 4 documents the first one saved reports
    // 5.25 and the last 12.
    reportTimedProgress(ctx, job, timer, "fingerprint",
                        "指纹计算 " + std::to_string(done) + "/" + std::to_string(n), 3.0 + 9.0 * done / n);
    if (auto s = memguard::CheckAnalysis(); !s) {
      drain();
      return s;
    }
  }
  // Documents skipped after a cancel push no result, so the loop can end with fewer than n saved;
  // without this check that would pass for success.
  if (ctx.stop_requested()) return Fail(std::string(kMsgJobCancelled));
  return {};
}

}  // namespace tendra::compare
