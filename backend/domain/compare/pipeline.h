// Pipeline runs compare jobs end to end: Run (one full analysis of a project's
// parsed documents) and RerunPair (one stored pair recomputed in place). Both
// register the job in a running-job registry, write progress after every step
// and end the job "completed", "failed" or "cancelled".
//
// Ownership: built once over shared collaborators and kept for the life of the
// process. Threads: Run and RerunPair execute on the caller's (background)
// thread; Cancel, HasLiveJobs and ReclaimOrphanRunning may come from any other
// thread. The registry mutex guards only the registry and is never held while
// cancelling, waiting or touching the store. No exception leaves Run or
// RerunPair: an allocation failure ends the job with the memory guard's
// pressure error, any other one with "[ERR_INTERNAL] " and its text.
//
// A job that was cancelled (or force-closed) never ends "completed": every
// store call of the job runs under the job's token, and the "running" write
// replaces only a "pending" or "queued" row.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/timefmt.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/repository.h"
#include "backend/domain/document/document.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/event/publisher.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/format/profile.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/metadata/service.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/normalize/tender_filter.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/similarity/match_pair.h"
#include "backend/domain/similarity/records.h"
#include "backend/domain/similarity/screen_match.h"

namespace tendra::compare {

inline constexpr std::string_view kMsgJobCancelled = "[ERR_JOB_CANCELLED] 任务已取消";
inline constexpr std::string_view kErrNotRunning = "[ERR_NOT_FOUND] 任务未在运行";
inline constexpr std::string_view kMsgOrphan = "[ERR_JOB_ORPHAN] 进程退出后残留的运行中任务已自动关闭";
inline constexpr std::string_view kErrInternalPrefix = "[ERR_INTERNAL] ";
// The ending of a job whose writes the disk refused.
inline constexpr std::string_view kMsgDiskFull =
    "[ERR_DISK_FULL] 磁盘空间已满，分析结果无法保存：请在数据文件夹所在的磁盘上腾出空间后重新开始分析";
inline constexpr std::chrono::seconds kCancelJoinTimeout{5};

// The parsed form of a document (the importer implements it).
class ParsedLoader {
 public:
  virtual ~ParsedLoader() = default;
  virtual Result<parse::ParsedDocumentPtr> EnsureParsed(const CancelToken& ctx, const std::string& documentID) = 0;
};

// The importer as the pipeline's parsed loader.
class ImporterParsedLoader final : public ParsedLoader {
 public:
  explicit ImporterParsedLoader(std::shared_ptr<document::Importer> importer) : importer_(std::move(importer)) {}
  Result<parse::ParsedDocumentPtr> EnsureParsed(const CancelToken& ctx, const std::string& documentID) override {
    return importer_->EnsureParsed(ctx, documentID);
  }

 private:
  std::shared_ptr<document::Importer> importer_;
};

// Collaborators of the pipeline. repo is required by every job; the others by
// the stages that use them. clock is "now" (timefmt::Now when empty).
struct PipelineDeps {
  std::shared_ptr<Repository> repo;
  std::shared_ptr<document::Repository> docs;
  std::shared_ptr<ParsedLoader> parsed;
  normalize::ServicePtr normalizer;
  std::shared_ptr<normalize::Cache> normCache;
  std::shared_ptr<const fingerprint::Service> fpService;
  std::shared_ptr<fingerprint::Repository> fpRepo;
  std::shared_ptr<const similarity::Service> similarity;
  std::shared_ptr<const metadata::Service> meta;
  std::shared_ptr<metadata::Repository> metaRepo;
  std::shared_ptr<event::Publisher> events;
  std::function<timefmt::TimePoint()> clock;
  // How long Cancel waits for a job to end by itself (kCancelJoinTimeout when 0).
  std::chrono::milliseconds cancelJoin{0};
  // The per-pair matcher of an analysis (matchOnePair when empty; tests swap it).
  similarity::PairMatcher matcher;
  // Processor count the preparation pool uses (hardware concurrency when 0).
  int processors = 0;
};

// The elapsed-time suffix of progress messages.
struct progressTimer {
  timefmt::TimePoint jobStart{};
  // message, or "message · 已用时 <d>" once a whole second has passed (d as
  // 45s, 2m5s, 1h0m3s, rounded to whole seconds).
  std::string stageMessage(std::string_view message, timefmt::TimePoint now) const;
};

// Hours, minutes and seconds without leading zero units ("45s", "2m5s", "1h0m3s", "0s").
std::string formatElapsed(std::chrono::seconds d);

// The per-job maps the preparation fills and the run reads.
struct PrepMaps {
  similarity::DocumentMap norm;
  std::map<std::string, std::vector<metadata::Record>> records;
  fingerprint::FingerprintMap fps;
  std::map<std::string, format::Profile> profiles;
};

struct prepComputeResult {
  document::Document doc;
  normalize::NormalizedDocumentPtr norm;
  std::vector<metadata::Record> records;
  fingerprint::FingerprintPtr fp;
  format::Profile profile;
  std::optional<Error> err;
  // The normalized document's cache write, when the document was normalised
  // afresh: it may still be running when the rest is done.
  std::future<Status> stored;
};

// Workers of the preparation pool for n documents: 1 when the memory guard
// asks to serialise, else 4, lowered to a smaller positive processor count;
// min(n, limit), at least 1.
int docPrepWorkerCount(int n, bool serialize, int processors);

class Pipeline {
 public:
  explicit Pipeline(PipelineDeps deps);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // One full compare job; job is the caller's copy of the row (its config is
  // replaced by a snapshot). The error is the job's ending message for a
  // failed or cancelled job.
  Status Run(const CancelToken& ctx, Job& job);
  // Recomputes one stored pair with its source job's configuration.
  Status RerunPair(const CancelToken& ctx, Job& job, const std::string& pairId);

  // Signals the job, waits up to the join time for it to end by itself, then
  // closes a still active row "cancelled". An untracked "running"/"pending" row
  // is closed at once.
  Status Cancel(const std::string& jobId);
  bool HasLiveJobs() const;
  // Marks "failed" every "running" row no job of this process holds (an
  // ending still owed is written first, and never taken for an orphan).
  Result<int> ReclaimOrphanRunning(const CancelToken& ctx);

  // An ending the store refused (a full disk) is owed: the job has ended all
  // the same, so the slot frees and status reads see the ending, and the row
  // is written at the next chance (SettleOwedEndings).
  std::optional<Job> OwedEnding(const std::string& jobId) const;
  // Writes the owed endings the store takes now; a row that has ended
  // meanwhile is left alone. Safe to call from any thread, also from inside a
  // store callback; a call made while one runs returns at once.
  void SettleOwedEndings();
  std::shared_ptr<event::Publisher> EventPublisher() const { return d_.events; }

  // Runs body as a job of this pipeline: the job is tracked (Cancel,
  // HasLiveJobs and the orphan reclaim see it) for as long as body runs, and
  // body's token stops when Cancel signals the job or ctx stops. RerunPair
  // runs its body so, as does a job body run outside the pipeline (the compare
  // service's task stand-in); Run holds the registration itself, since it
  // stops its own job through the stop source under memory pressure. Returns
  // body's result.
  Status RunTracked(const CancelToken& ctx, Job& job,
                    const std::function<Status(const CancelToken& token, Job& job)>& body);

 private:
  struct DoneSignal;
  // A job's registration for the life of its body: a stop source that the
  // caller's token also stops, tracked until the scope ends.
  class JobScope {
   public:
    JobScope(Pipeline* p, const CancelToken& ctx, const std::string& jobId);
    ~JobScope();
    JobScope(const JobScope&) = delete;
    JobScope& operator=(const JobScope&) = delete;
    std::shared_ptr<std::stop_source> cancel;
    CancelToken token;

   private:
    Pipeline* p_;
    std::string id_;
    std::stop_callback<std::function<void()>> forward_;
  };
  // What the stages of one compare run hand on to the next (pipeline_run.cpp).
  struct CompareRun;

  std::shared_ptr<DoneSignal> trackJob(const std::string& jobId, std::shared_ptr<std::stop_source> cancel);
  void untrackJob(const std::string& jobId);
  Status waitCancelJoin(const std::string& jobId, const std::shared_ptr<DoneSignal>& done);
  Status forceCloseJobStatusOnly(const std::string& jobId);
  Status forceCloseJobIfActive(const std::string& jobId);
  void reportProgress(const CancelToken& ctx, Job& job, std::string_view stage, std::string_view message,
                      double percent);
  void reportTimedProgress(const CancelToken& ctx, Job& job, const progressTimer& timer, std::string_view stage,
                           std::string_view message, double percent);
  Status finishJob(const CancelToken& ctx, Job& job, std::string_view status, std::string_view message);

  Result<normalize::TenderFilterPtr> materializeTenderFilterSnapshot(const CancelToken& ctx, Job& job,
                                                                     PrepMaps& maps, normalize::Options* prepOptions);
  Result<std::pair<normalize::NormalizedDocumentPtr, parse::ParsedDocumentPtr>> normalizeOne(
      const CancelToken& ctx, const std::string& docId, bool isTender, const normalize::Options& options);
  // storeUnder: when given, a freshly normalised document is not written to the
  // cache here; the version key to write it under is left there instead (empty
  // when there is nothing to write).
  Result<normalize::NormalizedDocumentPtr> normalizeOneWithParsed(const CancelToken& ctx, const std::string& docId,
                                                                  parse::ParsedDocument* parsed, bool isTender,
                                                                  const normalize::Options& options,
                                                                  std::string* storeUnder = nullptr);
  // threads: how many threads the document's own hashing may use.
  prepComputeResult prepComputeOne(const CancelToken& ctx, const Job& job, const document::Document& doc,
                                   const normalize::Options& options, int threads = 1);
  Status persistPrepResult(const CancelToken& ctx, const document::Document& doc,
                           const std::vector<metadata::Record>& records, const fingerprint::Fingerprint& fp);
  Status runDocPrepSeparated(const CancelToken& ctx, Job& job, const progressTimer& timer,
                             const std::vector<document::Document>& docs, const normalize::Options& options,
                             PrepMaps& maps);

  Status executeCompare(const CancelToken& ctx, Job& job, const progressTimer& timer,
                        const std::shared_ptr<std::stop_source>& cancel);
  Result<std::vector<document::Document>> jobBids(
      const CancelToken& ctx, const Job& source, const Config& cfg,
      const std::function<normalize::Options(const document::Document&)>& optionsFor, similarity::DocumentMap& docs);
  Status executePairRerun(const CancelToken& ctx, Job& job, const std::string& pairId,
                          const progressTimer& timer);

  // The stages of executeCompare, in order.
  Status selectCompareDocuments(const CancelToken& ctx, Job& job, CompareRun& run);
  Status prepareDocuments(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run);
  Status screenPairs(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run);
  Status matchCandidates(const CancelToken& ctx, Job& job, const progressTimer& timer,
                         const std::shared_ptr<std::stop_source>& cancel, CompareRun& run);
  void countTenderExclusions(Job& job, CompareRun& run);
  void scorePairs(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run);
  Status compareImages(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run);
  Status saveResults(const CancelToken& ctx, Job& job, const progressTimer& timer, CompareRun& run);

  timefmt::TimePoint now() const;
  bool isTracked(const std::string& jobId, std::shared_ptr<std::stop_source>* cancel = nullptr,
                 std::shared_ptr<DoneSignal>* done = nullptr) const;
  // *closedRow is set when the stored row had already ended (nothing changed).
  Status beginJob(const CancelToken& ctx, Job& job, std::string_view message, bool publishProgress,
                  bool* closedRow = nullptr);

  PipelineDeps d_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<std::stop_source>> cancels_;
  std::map<std::string, std::shared_ptr<DoneSignal>> done_;
  std::map<std::string, Job> owed_;  // guarded by mu_
  std::atomic<bool> settling_{false};
};

// Whether err marks a cancellation ("[ERR_JOB_CANCELLED]" or "任务已取消").
bool rerunErrCancelled(const Error* err);

// Runs body, turning an exception into an error: std::bad_alloc as the memory
// guard's pressure error, anything else as "[ERR_INTERNAL] " and its text.
Status catchRunFailure(const std::function<Status()>& body);

}  // namespace tendra::compare
