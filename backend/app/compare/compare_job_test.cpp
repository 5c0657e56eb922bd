// The compare service's job side and result reads over a real store in a
// temporary data folder, the real pipeline's job registry and the event bus
// with a recording emitter. Queue steps use a stand-in run that holds each job
// until the test releases it, so every step is deterministic; one test runs
// the real pipeline over two generated bids.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>

#include "backend/app/compare/compare_service.h"
#include "backend/app/testing/store_fixture.h"
#include "backend/base/log.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/infra/event/shell_bus.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/pkg/memguard/memguard.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::app {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Emitted {
  std::string name;
  Json data;
};

// Keeps the events that the bus passes on. They arrive on job threads while the test thread reads
// them, so the list is locked and the readers get copies.
class RecordingEmitter final : public event::Emitter {
 public:
  void Emit(std::string_view name, const Json& data) override {
    {
      // The lock covers the append alone and is gone before onEmit runs, so a callback may itself
      // read the recorded events without a deadlock.
      std::lock_guard lock(mu_);
      all_.push_back({std::string(name), data});
    }
    // The emitting thread waits for this call to return. That lets a test change the store at an
    // exact point of a run, before the run takes its next step.
    if (onEmit) onEmit(name, data);
  }
  // Called after each event, on the emitting thread (set before any job starts).
  std::function<void(std::string_view name, const Json& data)> onEmit;
  std::vector<Emitted> Named(std::string_view name) {
    std::lock_guard lock(mu_);
    std::vector<Emitted> out;
    for (const auto& e : all_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<Emitted> ForJob(std::string_view name, const std::string& jobId) {
    std::vector<Emitted> out;
    // Named takes the lock and returns a copy, so no lock is taken here; mu_ is not recursive. An
    // event without a "jobId" reads as "" and matches no real job.
    for (auto& e : Named(name))
      if (e.data.value("jobId", "") == jobId) out.push_back(e);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Emitted> all_;
};

// Counts the writes that reach the normalized cache.
class CountingCache final : public normalize::Cache {
 public:
  // Only the service is given this wrapper; the importer and the pipeline write straight to the
  // inner cache, so their writes are not counted.
  explicit CountingCache(std::shared_ptr<normalize::Cache> inner) : inner_(std::move(inner)) {}
  Status Delete(CancelToken ctx, const std::string& docId) override {
    // Counted before the call goes on, so a delete that fails in the inner cache is counted as
    // well; Put works the same way.
    ++deletes;
    return inner_->Delete(ctx, docId);
  }
  Result<normalize::NormalizedDocumentPtr> Get(CancelToken ctx, const std::string& docId,
                                               const std::string& version) override {
    // Reads are passed on without a trace: lastKey names the version of the latest Put, and a read
    // that hits the cache leaves it unchanged.
    return inner_->Get(ctx, docId, version);
  }
  Status Put(CancelToken ctx, const std::string& docId, const std::string& version,
             const normalize::NormalizedDocument* doc) override {
    ++puts;
    lastKey = version;
    return inner_->Put(ctx, docId, version, doc);
  }
  std::atomic<int> puts{0};
  std::atomic<int> deletes{0};
  // A plain string, unlike the atomic counters beside it, so it may be read only while no Put can
  // be running on another thread.
  std::string lastKey;

 private:
  std::shared_ptr<normalize::Cache> inner_;
};

// The compare store over a disk that can fill: while full, every write fails
// with SQLite's own text for a full disk; reads go on.
class FillingRepo final : public compare::Repository {
 public:
  explicit FillingRepo(std::shared_ptr<compare::Repository> inner) : in_(std::move(inner)) {}
  // Atomic because the emit callback sets it on the job's thread while the test thread reads and
  // clears it.
  std::atomic<bool> full{false};

  // The writes below go through write(), which decides before the inner store is touched; the
  // reads are passed on directly and work even while full is set.
  Status CreateJob(CancelToken c, const compare::Job& j) override { return write([&] { return in_->CreateJob(c, j); }); }
  Status UpdateJob(CancelToken c, const compare::Job& j) override { return write([&] { return in_->UpdateJob(c, j); }); }
  Result<compare::Job> GetJob(CancelToken c, const std::string& id) override { return in_->GetJob(c, id); }
  Result<std::optional<compare::Job>> GetRunningJobByProject(CancelToken c, const std::string& p) override {
    return in_->GetRunningJobByProject(c, p);
  }
  Result<std::vector<compare::Job>> ListRunningJobs(CancelToken c) override { return in_->ListRunningJobs(c); }
  Result<std::optional<compare::Job>> GetQueuedJobByProject(CancelToken c, const std::string& p) override {
    return in_->GetQueuedJobByProject(c, p);
  }
  Result<std::vector<compare::Job>> ListQueuedJobs(CancelToken c) override { return in_->ListQueuedJobs(c); }
  Result<compare::Job> GetLatestCompletedJob(CancelToken c, const std::string& p) override {
    return in_->GetLatestCompletedJob(c, p);
  }
  Result<std::vector<compare::Job>> ListJobsByProject(CancelToken c, const std::string& p, int n) override {
    return in_->ListJobsByProject(c, p, n);
  }
  Result<std::string> LoadL2ResultCache(CancelToken c, const std::string& j) override { return in_->LoadL2ResultCache(c, j); }
  Status SaveL2ResultCache(CancelToken c, const std::string& j, const std::string& t) override {
    return write([&] { return in_->SaveL2ResultCache(c, j, t); });
  }
  Result<std::string> LoadCardSummaryCache(CancelToken c, const std::string& j) override {
    return in_->LoadCardSummaryCache(c, j);
  }
  Status SaveCardSummaryCache(CancelToken c, const std::string& j, const std::string& t) override {
    return write([&] { return in_->SaveCardSummaryCache(c, j, t); });
  }
  Status SaveJobResults(CancelToken c, const std::vector<compare::PairRecord>& p,
                        const std::vector<compare::SegmentRecord>& s) override {
    return write([&] { return in_->SaveJobResults(c, p, s); });
  }
  Status SavePairs(CancelToken c, const std::vector<compare::PairRecord>& p) override {
    return write([&] { return in_->SavePairs(c, p); });
  }
  Status SaveSegments(CancelToken c, const std::vector<compare::SegmentRecord>& s) override {
    return write([&] { return in_->SaveSegments(c, s); });
  }
  Result<int64_t> CountPairsByJob(CancelToken c, const std::string& j) override { return in_->CountPairsByJob(c, j); }
  Result<std::vector<compare::PairRecord>> ListPairsByJob(CancelToken c, const std::string& j) override {
    return in_->ListPairsByJob(c, j);
  }
  Result<std::vector<compare::SegmentRecord>> ListSegmentsByPair(CancelToken c, const std::string& p) override {
    return in_->ListSegmentsByPair(c, p);
  }
  Result<compare::PairRecord> GetPair(CancelToken c, const std::string& p) override { return in_->GetPair(c, p); }
  Result<compare::SegmentRecord> GetSegment(CancelToken c, const std::string& s) override { return in_->GetSegment(c, s); }
  Status ReplacePairResults(CancelToken c, const compare::PairRecord* p,
                            const std::vector<compare::SegmentRecord>& s) override {
    return write([&] { return in_->ReplacePairResults(c, p, s); });
  }
  Status UpdatePairImageCompare(CancelToken c, const std::string& p, const std::string& j) override {
    return write([&] { return in_->UpdatePairImageCompare(c, p, j); });
  }
  Result<compare::CountByPair> CountSegmentsByPairIDs(CancelToken c, const std::vector<std::string>& p) override {
    return in_->CountSegmentsByPairIDs(c, p);
  }
  Result<compare::CountByPair> CountFingerprintHintsByPairIDs(CancelToken c, const std::vector<std::string>& p) override {
    return in_->CountFingerprintHintsByPairIDs(c, p);
  }
  Result<compare::CountByPair> CountEntityReviewsByPairIDs(CancelToken c, const std::vector<std::string>& p) override {
    return in_->CountEntityReviewsByPairIDs(c, p);
  }
  // It returns a Status like the writes but is passed on without the check, so it works on a full
  // disk too.
  Status CountVisibleContentSegmentsByPairIDs(CancelToken c, const std::vector<std::string>& p) override {
    return in_->CountVisibleContentSegmentsByPairIDs(c, p);
  }

 private:
  template <typename F>
  Status write(F&& f) {
    // The refusal comes instead of the inner call, so nothing is half written. The closing words
    // are the ones SQLite uses, and the tests expect a job that meets them to end with
    // kMsgDiskFull.
    if (full) return Fail("update compare store: database or disk is full");
    return f();
  }
  std::shared_ptr<compare::Repository> in_;
};

// The text goes into the XML unescaped, so it must not contain characters such as & or <.
std::string para(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

class CompareJobTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    memguard::SetSource(memguard::NewUnknownSource());
    // Log records arrive from job threads as well, hence the lock. The sink captures this fixture,
    // so TearDown must put the previous one back before the fixture is gone.
    prevSink_ = log::SetSink([this](const log::Record& r) {
      std::lock_guard lock(logMu_);
      logs_.push_back(r);
    });
    bus_.SetContext(&emitter_);
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    counting_ = std::make_shared<CountingCache>(normCache_);
    // An aliasing pointer with no owner: it points at the member bus_ and never deletes it. It
    // keeps nothing alive either, so bus_ has to outlive the pipeline.
    std::shared_ptr<event::Publisher> bus(std::shared_ptr<void>(), &bus_);
    importer_ = std::make_shared<document::Importer>(docs_, parseCache_, normCache_, RealRegistry(), nullptr);
    auto norm = normalize::NewService();
    ASSERT_TRUE(norm) << norm.error().Text();
    normalizer_ = *norm;
    compare::PipelineDeps d = storage::StorePipelineDeps(
        db_, repo_, docs_, importer_, normalizer_, normCache_,
        std::make_shared<storage::SQLiteMetadataRepo>(db_));
    d.events = bus;
    d.cancelJoin = 2s;
    // Built before the service, so a test can put another pipeline in its place as long as it does
    // so before MakeService.
    pipe_ = std::make_shared<compare::Pipeline>(d);
  }
  void TearDown() override {
    {
      std::lock_guard lock(mu_);
      releaseAll_ = true;
    }
    cv_.notify_all();
    // Service first, then the importer's background work, then the log sink: what these steps log
    // still finds the sink in place, and the store is taken down last.
    svc_.reset();
    if (importer_) importer_->WaitIdle();
    log::SetSink(prevSink_);
    memguard::SetSource(nullptr);
    StoreFixture::TearDown();
  }

  // standIn: job tasks run the latch stand-in; otherwise the real pipeline.
  void MakeService(bool standIn = true) {
    // Left to each test instead of SetUp, because serviceRepo_ and pipe_ are read here and a test
    // may want to set them first.
    CompareServiceDeps d;
    d.pipeline = pipe_;
    d.repo = repo_;
    d.docs = docs_;
    d.projects = manager_;
    d.metaRepo = std::make_shared<storage::SQLiteMetadataRepo>(db_);
    d.refRepo = refs_;
    d.refParser = RealRegistry();
    d.importer = importer_;
    d.normalizer = normalizer_;
    // The counting wrapper goes to the service alone, so the counters show the service's own cache
    // writes and not those of an import or a run.
    d.normCache = counting_;
    if (serviceRepo_) d.repo = serviceRepo_;
    // When runJob is left unset, the service runs the pipeline it was given.
    if (standIn) d.runJob = [this](const CancelToken& ctx, compare::Job& job) { return StandIn(ctx, job); };
    svc_ = std::make_unique<CompareService>(std::move(d));
  }

  // Stores the job "running" as the pipeline does, then holds it until it is
  // released or cancelled; a job named in throwFor_ throws instead of ending.
  Status StandIn(const CancelToken& ctx, compare::Job& job) {
    {
      // Before the run registers or stores anything (holdStart_).
      std::unique_lock lock(mu_);
      // Passes at once unless holdStart_ is set. This wait takes no token, so a cancel does not
      // wake it; clearing holdStart_ or setting releaseAll_ does.
      cv_.wait(lock, [&] { return !holdStart_ || releaseAll_; });
      // Returns before RunTracked and before any write, so the row is still as the launch left it
      // and closing it falls to the service.
      if (cancelBeforeRow_) return Fail(CancelledError());
    }
    // RunTracked enters the job in the pipeline's registry. That makes it a live job which a
    // reclaim leaves alone, and supplies the token through which a cancel reaches the wait below.
    return pipe_->RunTracked(ctx, job, [&](const CancelToken& token, compare::Job&) -> Status {
      job.Status = std::string(compare::kJobRunning);
      job.StartedAt = timefmt::Now();
      // The row is written before the job counts as started, so a test that returns from
      // WaitStarted can rely on reading "running".
      if (auto s = repo_->UpdateJob({}, job); !s) return s;
      std::unique_lock lock(mu_);
      started_.insert(job.ID);
      cv_.notify_all();
      std::condition_variable_any& cv = cv_;
      // Waiting with a stop token is why cv_ is a condition_variable_any. The wait ends on a
      // release or on a cancel, and the checks below tell which it was.
      cv.wait(lock, token, [&] { return releaseAll_ || released_.contains(job.ID); });
      // Checked before the token, so a job listed in throwFor_ throws even if it was cancelled
      // too. The lock is given up as the exception leaves.
      if (throwFor_.contains(job.ID)) throw std::runtime_error("stand-in failure");
      if (token.stop_requested()) return Fail(CancelledError());
      // The ending is stored without the lock, so the test thread can go on using Release and
      // WaitStarted during the write.
      lock.unlock();
      job.Status = std::string(compare::kJobCompleted);
      job.EndedAt = timefmt::Now();
      return repo_->UpdateJob({}, job);
    });
  }
  bool WaitStarted(const std::string& id) {
    std::unique_lock lock(mu_);
    // Bounded, so a job that does not start fails the test instead of hanging it. Ids stay in
    // started_, so the answer remains true after the job has ended.
    return cv_.wait_for(lock, 20s, [&] { return started_.contains(id); });
  }
  void Release(const std::string& id) {
    {
      std::lock_guard lock(mu_);
      released_.insert(id);
    }
    cv_.notify_all();
  }

  // A project with n stored documents marked parsed (no files behind them).
  std::string ProjectWithParsed(int n, std::vector<std::string>* ids = nullptr) {
    // The counter gives each project of a test a different name.
    auto p = manager_->Create({}, "项目" + std::to_string(++projects_n_));
    EXPECT_TRUE(p);
    for (int i = 0; i < n; ++i) {
      document::Document d;
      d.ID = NewUuid();
      d.ProjectID = p->ID;
      d.FileName = d.ID + ".docx";
      d.FilePath = (dir_.Path() / d.FileName).string();
      d.FileHash = d.ID;
      d.Format = "docx";
      d.Status = std::string(document::kStatusParsed);
      EXPECT_TRUE(docs_->Save({}, d));
      if (ids) ids->push_back(d.ID);
    }
    return p->ID;
  }
  // With no ids given, the choice of documents is left to the service. A refused start is recorded
  // as a test failure and yields "", so this helper is for starts that should succeed.
  std::string Start(const std::string& projectId, std::vector<std::string> docIds = {}) {
    CompareRequestDTO req;
    req.ProjectID = projectId;
    req.Config = svc_->Scheduler().GetDefaultConfig();
    req.DocIDs = std::move(docIds);
    auto id = svc_->Scheduler().StartCompare(req);
    EXPECT_TRUE(id) << id.error().Text();
    return id ? *id : "";
  }
  compare::Job Stored(const std::string& id) {
    // Reads the row itself through repo_, past the service and past serviceRepo_. The status the
    // service reports can differ from it while an ending is still owed.
    auto j = repo_->GetJob({}, id);
    EXPECT_TRUE(j) << j.error().Text();
    return j ? *j : compare::Job{};
  }
  int Logged(std::string_view message) {
    std::lock_guard lock(logMu_);
    int n = 0;
    // Counts exact matches of the whole message; each comparison adds 0 or 1.
    for (const auto& r : logs_) n += r.message == message;
    return n;
  }
  // A generated bid imported into the project and parsed.
  std::string ImportBid(const std::string& projectId, const std::string& name, const std::string& body) {
    const fs::path path = dir_.Path() / name;
    EXPECT_TRUE(zip::testing::MakeDocx(path.string(), {{"word/document.xml", zip::testing::DocumentXml(body)}}));
    auto docs = importer_->Import({}, projectId, {path.string()});
    EXPECT_TRUE(docs) << docs.error().Text();
    // Parsing goes on after Import returns, and a start accepts parsed documents only, so the
    // helper waits for the importer before it hands out the id.
    importer_->WaitIdle();
    return docs && !docs->empty() ? docs->front().ID : "";
  }

  // Two bids sharing enough text that saving their pair takes new pages of the store.
  void AddSharedBids(const std::string& projectId) {
    std::string shared;
    // Each of the 40 paragraphs carries its number at both ends, from 第0条 to 第39条, so they differ
    // within a bid while each has an equal partner in the other bid.
    for (int i = 0; i < 40; ++i)
      shared += para("第" + std::to_string(i) + "条 投标人应当按照招标文件的要求编制投标文件，并对投标文件的真实性、"
                     "准确性和完整性负责，不得弄虚作假，第" + std::to_string(i) + "条完。");
    ImportBid(projectId, "a.docx", para("甲公司投标书") + shared + para("甲公司的项目经理为张三。"));
    ImportBid(projectId, "b.docx", para("乙公司投标书") + shared + para("乙公司承诺按期完成全部施工任务。"));
  }

  // Members are destroyed in reverse order, so the bus and the emitter, declared ahead of the
  // pipeline and the service, outlive both. The pipeline's pointer to the bus depends on that.
  event::ShellBus bus_;
  RecordingEmitter emitter_;
  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
  std::shared_ptr<CountingCache> counting_;
  std::shared_ptr<document::Importer> importer_;
  normalize::ServicePtr normalizer_;
  std::shared_ptr<compare::Pipeline> pipe_;
  std::unique_ptr<CompareService> svc_;
  // The store the service and a test's own pipeline use in place of repo_.
  std::shared_ptr<compare::Repository> serviceRepo_;

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::set<std::string> started_, released_, throwFor_;
  bool releaseAll_ = false;
  bool holdStart_ = false;
  bool cancelBeforeRow_ = false;  // the run ends cancelled before it takes its row
  int projects_n_ = 0;

  // Separate from mu_, so a record logged by a thread that holds mu_ cannot lock the same mutex
  // twice.
  std::mutex logMu_;
  std::vector<log::Record> logs_;
  log::Sink prevSink_;
};

// ---- start checks ------------------------------------------------------------------

TEST_F(CompareJobTest, StartRefusalsWriteNoJob) {
  MakeService();
  std::vector<std::string> two;
  const std::string one = ProjectWithParsed(1);
  const std::string pair = ProjectWithParsed(2, &two);
  // The error depends on who chose. With no selection the project itself has too few parsed
  // documents; with a selection the chosen ones are too few. In the last case three ids are given
  // but one names a document of the project, and one is less than two.
  struct Case {
    const char* name;
    std::string project;
    std::vector<std::string> docIds;
    std::string_view err;
  } cases[] = {
      {"no project id", "", {}, kErrProjectIDRequired},
      {"one parsed document", one, {}, kErrNeedTwoParsed},
      {"one selected", pair, {two[0]}, kErrSelectTwoParsed},
      {"unknown ids dropped", pair, {two[0], "nope", "other"}, kErrSelectTwoParsed},
  };
  for (const auto& c : cases) {
    CompareRequestDTO req;
    req.ProjectID = c.project;
    req.DocIDs = c.docIds;
    auto id = svc_->Scheduler().StartCompare(req);
    ASSERT_FALSE(id) << c.name;
    EXPECT_EQ(id.error().Text(), c.err) << c.name;
  }
  // Counted over the whole table, so none of the four refusals left a row behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM compare_jobs"), 0);
}

// ---- the queue -----------------------------------------------------------------------

TEST_F(CompareJobTest, LaunchEnqueueReplacePromote) {
  MakeService();
  // Three projects, because one project keeps at most one waiting job: a queue of two needs two
  // projects besides the running one.
  const std::string p = ProjectWithParsed(2), q = ProjectWithParsed(2), r = ProjectWithParsed(2);

  // Free slot: launched at once, busy before the run stores "running".
  const std::string a = Start(p);
  // Asked before WaitStarted on purpose: the slot has to count as taken from the launch on, not
  // from the moment the run stores its status.
  EXPECT_TRUE(svc_->Scheduler().HasActiveAnalysis({}));
  ASSERT_TRUE(WaitStarted(a));
  EXPECT_EQ(Stored(a).Status, compare::kJobRunning);

  // Busy slot: the job waits at position 1, with its event.
  const std::string b1 = Start(q);
  compare::Job queued = Stored(b1);
  EXPECT_EQ(queued.Status, compare::kJobQueued);
  EXPECT_EQ(queued.Progress.Stage, "queued");
  EXPECT_EQ(queued.Progress.Message, "排队等待分析（第 1 位）");
  auto ev = emitter_.ForJob(event::kCompareProgress, b1);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].data["stage"], "queued");
  EXPECT_EQ(ev[0].data["percent"], 0);
  EXPECT_EQ(ev[0].data["message"], "排队等待分析（第 1 位）");

  // A second start of the same project replaces its waiting job.
  const std::string b2 = Start(q);
  compare::Job replaced = Stored(b1);
  EXPECT_EQ(replaced.Status, compare::kJobCancelled);
  EXPECT_EQ(replaced.ErrorMsg, "[ERR_JOB_QUEUE_CANCELLED] 已取消排队");
  EXPECT_EQ(replaced.Progress.Message, "已取消排队");
  EXPECT_TRUE(replaced.EndedAt.has_value());
  EXPECT_EQ(Stored(b2).Progress.Message, "排队等待分析（第 1 位）");
  const std::string c = Start(r);

  // The running project is refused without a row.
  const int64_t rows = Count("SELECT COUNT(*) FROM compare_jobs");
  CompareRequestDTO again;
  again.ProjectID = p;
  auto refused = svc_->Scheduler().StartCompare(again);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "[ERR_JOB_RUNNING] 已有运行中的比对任务");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM compare_jobs"), rows);

  // Positions among the waiting jobs.
  struct Pos {
    std::string id;
    int pos;
  } positions[] = {{b2, 1}, {c, 2}, {a, 0}, {b1, 0}};
  for (const auto& [id, pos] : positions) {
    auto s = svc_->Scheduler().GetJobStatus(id);
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ(s->QueuePosition, pos) << id;
    if (pos > 0) {
      EXPECT_EQ(s->Message, queuedMessage(pos));
    }
  }
  // A position of 0 is left out of the JSON altogether instead of being sent as a number.
  EXPECT_FALSE(ToJson(*svc_->Scheduler().GetJobStatus(a)).contains("queuePosition"));

  // The running job ends: exactly the oldest waiting job is promoted.
  Release(a);
  ASSERT_TRUE(WaitStarted(b2));
  EXPECT_EQ(Stored(c).Status, compare::kJobQueued);
  auto promoted = emitter_.ForJob(event::kCompareProgress, b2);
  ASSERT_EQ(promoted.size(), 2u);
  EXPECT_EQ(promoted[1].data["stage"], "normalize");
  EXPECT_EQ(promoted[1].data["percent"], 0);
  EXPECT_EQ(promoted[1].data["message"], "排队已轮到，正在启动…");
  EXPECT_EQ(Logged("compare queued job promoted"), 1);
  // With b2 running, c moves up from 2 to 1.
  EXPECT_EQ(svc_->Scheduler().GetJobStatus(c)->QueuePosition, 1);
}

TEST_F(CompareJobTest, ALaunchedJobHoldsTheSlotBeforeItRuns) {
  MakeService();
  {
    std::lock_guard lock(mu_);
    // Set before Start, because the run begins on another thread and could pass the gate before a
    // later change.
    holdStart_ = true;
  }
  const std::string p = ProjectWithParsed(2);
  const std::string a = Start(p);
  const compare::Job launched = Stored(a);
  EXPECT_EQ(launched.Status, compare::kJobPending);
  EXPECT_EQ(launched.Progress.Stage, "normalize");
  EXPECT_EQ(launched.Progress.Message, "启动中…");
  EXPECT_TRUE(svc_->Scheduler().HasActiveAnalysis({}));
  // Not yet "running": a start of the same project waits instead of being refused.
  const std::string b = Start(p);
  EXPECT_EQ(Stored(b).Status, compare::kJobQueued);
  {
    std::lock_guard lock(mu_);
    holdStart_ = false;
  }
  cv_.notify_all();
  ASSERT_TRUE(WaitStarted(a));
  Release(a);
  ASSERT_TRUE(WaitStarted(b));
  Release(b);
  // Release only lets the job go on. Its ending is written later on the job's thread, so the row
  // is read after the tasks are idle.
  svc_->Scheduler().WaitTasksIdleForTests();
  EXPECT_EQ(Stored(b).Status, compare::kJobCompleted);
}

// A cancel at quit can stop a run before it takes its row: the row is closed
// as cancelled, and the slot is free again.
TEST_F(CompareJobTest, ARunCancelledBeforeItTakesItsRowClosesIt) {
  MakeService();
  {
    std::lock_guard lock(mu_);
    cancelBeforeRow_ = true;
  }
  const std::string a = Start(ProjectWithParsed(2));
  svc_->Scheduler().WaitTasksIdleForTests();
  EXPECT_EQ(Stored(a).Status, compare::kJobCancelled);
  EXPECT_EQ(Stored(a).ErrorMsg, compare::kMsgJobCancelled);
  EXPECT_FALSE(svc_->Scheduler().HasActiveAnalysis({}));
}

TEST_F(CompareJobTest, CancelWaitingRunningAndFinishedJobs) {
  MakeService();
  const std::string p = ProjectWithParsed(2), q = ProjectWithParsed(2), r = ProjectWithParsed(2);
  const std::string a = Start(p);
  ASSERT_TRUE(WaitStarted(a));
  const std::string b = Start(q);
  const std::string c = Start(r);

  // A waiting job: cancelled, no event, nothing promoted while a runs.
  const size_t events = emitter_.Named(event::kCompareProgress).size();
  ASSERT_TRUE(svc_->Scheduler().CancelJob(b));
  EXPECT_EQ(Stored(b).Status, compare::kJobCancelled);
  EXPECT_EQ(Stored(b).ErrorMsg, kErrQueueCancelled);
  EXPECT_EQ(Stored(c).Status, compare::kJobQueued);
  // Job c moves up when b leaves the queue, but no event announces it; the new position shows in a
  // status read.
  EXPECT_EQ(emitter_.Named(event::kCompareProgress).size(), events);

  // The running job: stopped and closed; the next waiting job starts.
  ASSERT_TRUE(svc_->Scheduler().CancelJob(a));
  // Read straight after the call without waiting: CancelJob on a running job returns once the row
  // is closed.
  EXPECT_EQ(Stored(a).Status, compare::kJobCancelled);
  ASSERT_TRUE(WaitStarted(c));

  // A finished job is left as it is.
  const compare::Job before = Stored(b);
  // A cancel that comes too late is a success that changes nothing, so a caller need not check
  // first whether the job has ended.
  EXPECT_TRUE(svc_->Scheduler().CancelJob(b));
  EXPECT_EQ(Stored(b).Status, before.Status);

  auto empty = svc_->Scheduler().CancelJob("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), kErrJobIDRequired);
  Release(c);
  svc_->Scheduler().WaitTasksIdleForTests();
  EXPECT_FALSE(svc_->Scheduler().HasActiveAnalysis({}));
}

TEST_F(CompareJobTest, AThrowingRunFreesTheSlotAndPromotes) {
  MakeService();
  const std::string p = ProjectWithParsed(2), q = ProjectWithParsed(2);
  const std::string a = Start(p);
  ASSERT_TRUE(WaitStarted(a));
  const std::string b = Start(q);
  {
    std::lock_guard lock(mu_);
    throwFor_.insert(a);
  }
  Release(a);
  // The start of b also marks the point from which a's ending can be read: the failed job is
  // closed before the next one is promoted.
  ASSERT_TRUE(WaitStarted(b));
  const compare::Job failed = Stored(a);
  EXPECT_EQ(failed.Status, compare::kJobFailed);
  // The exception's own text is carried into the stored error, so the cause is not lost when the
  // run throws.
  EXPECT_THAT(failed.ErrorMsg, HasSubstr("stand-in failure"));
  EXPECT_EQ(Logged("compare pipeline finished with error"), 1);
  EXPECT_EQ(emitter_.ForJob(event::kCompareFailed, a).size(), 1u);
  Release(b);
  svc_->Scheduler().WaitTasksIdleForTests();
  EXPECT_FALSE(svc_->Scheduler().HasActiveAnalysis({}));
}

TEST_F(CompareJobTest, OrphanReclaimAtStartAndStartUp) {
  MakeService();
  const std::string p = ProjectWithParsed(2);
  compare::Job orphan;
  orphan.ID = NewUuid();
  orphan.ProjectID = p;
  // A "running" row with no run behind it, as a program that stopped in the middle of an analysis
  // would leave it.
  orphan.Status = std::string(compare::kJobRunning);
  orphan.Config = compare::DefaultConfig();
  orphan.Progress = {"ngram_match", 40, "比对中"};
  orphan.CreatedAt = timefmt::Now();
  ASSERT_TRUE(repo_->CreateJob({}, orphan));
  // A running row in the store is enough to count as active, so an orphan keeps the program
  // looking busy until it is reclaimed.
  EXPECT_TRUE(svc_->Scheduler().HasActiveAnalysis({}));

  auto n = svc_->Scheduler().ReclaimOrphanRunningJobs();
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(*n, 1);
  const compare::Job closed = Stored(orphan.ID);
  EXPECT_EQ(closed.Status, compare::kJobFailed);
  EXPECT_EQ(closed.ErrorMsg, compare::kMsgOrphan);
  EXPECT_EQ(closed.Progress.Stage, "failed");
  // A reclaimed job is announced like any other failure, so a view that still shows it as running
  // learns that it has ended.
  EXPECT_EQ(emitter_.ForJob(event::kCompareFailed, orphan.ID).size(), 1u);
  EXPECT_EQ(Logged("compare orphan running jobs reclaimed"), 1);
  EXPECT_FALSE(svc_->Scheduler().HasActiveAnalysis({}));

  // A start reclaims first, so a leftover "running" row of its own project
  // does not refuse it.
  orphan.ID = NewUuid();
  ASSERT_TRUE(repo_->CreateJob({}, orphan));
  const std::string a = Start(p);
  ASSERT_TRUE(WaitStarted(a));
  EXPECT_EQ(Stored(orphan.ID).Status, compare::kJobFailed);
  // The live job is never reclaimed.
  EXPECT_EQ(*svc_->Scheduler().ReclaimOrphanRunningJobs(), 0);
  EXPECT_EQ(Stored(a).Status, compare::kJobRunning);
  Release(a);
}

TEST_F(CompareJobTest, CloseCancelsTheRunningJobAndKeepsTheWaitingOne) {
  MakeService();
  const std::string p = ProjectWithParsed(2), q = ProjectWithParsed(2);
  const std::string a = Start(p);
  ASSERT_TRUE(WaitStarted(a));
  const std::string b = Start(q);
  // Close cancels the running job and has its ending stored on return. It frees the slot without
  // promoting b, whose row stays queued.
  svc_->Close();
  EXPECT_EQ(Stored(a).Status, compare::kJobCancelled);
  EXPECT_EQ(Stored(b).Status, compare::kJobQueued);
}

// ---- the configuration a start stores ------------------------------------------------

TEST_F(CompareJobTest, StartStoresTheProjectsExclusionsAndDropsOtherCacheEntries) {
  MakeService();
  std::vector<std::string> ids;
  // The third document becomes the tender document below, which leaves two bids to compare.
  const std::string p = ProjectWithParsed(3, &ids);
  // A global reference paragraph, and one an exclusion reference already names.
  reference::Document rd;
  rd.ID = "ref-1";
  rd.FileName = "ref.docx";
  rd.FilePath = (dir_.Path() / "ref.docx").string();
  rd.FileHash = "hash-ref";
  rd.Format = "docx";
  rd.Status = std::string(reference::kStatusIndexed);
  ASSERT_TRUE(refs_->InsertDocument({}, rd));
  std::vector<reference::Paragraph> rps(2);
  rps[0].ID = "rp-global";
  rps[0].Text = "全局参考段落的文字";
  rps[1].ID = "rp-named";
  rps[1].Text = "已被引用的参考段落";
  rps[1].ParaIndex = 1;
  ASSERT_TRUE(refs_->ReplaceParagraphs({}, rd.ID, rps));

  project::ProjectSettings s;
  s.TenderDocID = ids[2];
  s.MinHashThreshold = 0.45;
  // rp-named is listed here and also named by the exclusion reference below; its text must not be
  // added a second time.
  s.GlobalRefParagraphIDs = {"rp-global", "rp-named"};
  project::ExclusionRef named;
  named.Source = "manual";
  // The blanks around the text are there to show that it is trimmed before it is stored in the
  // configuration.
  named.Text = "  手工排除的段落  ";
  named.RefParagraphID = "rp-named";
  s.ExclusionRefs = {named};
  ASSERT_TRUE(manager_->UpdateSettings({}, p, s));
  // Each document gets an entry under a key that no current configuration produces, so what the
  // start drops can be counted.
  for (const auto& id : ids) {
    normalize::NormalizedDocument nd;
    nd.DocID = id;
    ASSERT_TRUE(normCache_->Put({}, id, "old-key", &nd));
  }

  CompareRequestDTO req;
  req.ProjectID = p;
  req.Config = svc_->Scheduler().GetDefaultConfig();
  // An empty mode lets the project's thresholds apply where the request gives none.
  req.Config.AnalysisMode.clear();
  // Zero counts as not given, so the project's 0.45 takes its place.
  req.Config.MinHashThreshold = 0;
  auto id = svc_->Scheduler().StartCompare(req);
  ASSERT_TRUE(id) << id.error().Text();
  ASSERT_TRUE(WaitStarted(*id));
  const compare::Config cfg = Stored(*id).Config;
  EXPECT_EQ(cfg.TenderDocID, ids[2]);
  EXPECT_EQ(cfg.NormalizeOptions.TenderDocID, ids[2]);
  EXPECT_DOUBLE_EQ(cfg.MinHashThreshold, 0.45);
  // Counts the project's own exclusion references, of which there is one; the global paragraphs
  // are not part of it.
  EXPECT_EQ(cfg.ConfigRefCount, 1);
  EXPECT_EQ(cfg.NormalizeOptions.ExactExcludeTexts,
            (std::vector<std::string>{"手工排除的段落", "全局参考段落的文字"}));
  EXPECT_EQ(cfg.NormalizeOptions.ExactExcludeHashes.size(), 1u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM normalized_cache"), 1);
  Release(*id);
}

// ---- the real pipeline ------------------------------------------------------------------

TEST_F(CompareJobTest, TheRealPipelineCompletesAStartedJob) {
  MakeService(/*standIn=*/false);
  auto proj = manager_->Create({}, "真实项目");
  ASSERT_TRUE(proj);
  const std::string shared =
      "投标人应当按照招标文件的要求编制投标文件，并对投标文件的真实性、准确性和完整性负责，不得弄虚作假。";
  ImportBid(proj->ID, "a.docx", para("甲公司投标书") + para(shared) + para("甲公司的项目经理为张三，联系电话一三九。"));
  ImportBid(proj->ID, "b.docx", para("乙公司投标书") + para(shared) + para("乙公司承诺按期完成全部施工任务。"));
  const std::string id = Start(proj->ID);
  // Waits for the whole run, not just its launch; from here on the row, the events and the pair
  // can be read without a race.
  svc_->Scheduler().WaitTasksIdleForTests();
  const compare::Job done = Stored(id);
  EXPECT_EQ(done.Status, compare::kJobCompleted) << done.ErrorMsg;
  EXPECT_EQ(emitter_.ForJob(event::kCompareCompleted, id).size(), 1u);
  EXPECT_FALSE(emitter_.ForJob(event::kCompareProgress, id).empty());
  // Two documents make a single pair.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM compare_pairs WHERE job_id = '" + id + "'"), 1);
  // The hash stored at the start still matches the stored options after the run, so the result may
  // be opened.
  EXPECT_TRUE(validateResultNormalization(&done));
  EXPECT_FALSE(svc_->Scheduler().HasActiveAnalysis({}));

  // The pair's format and image views read the finished pair's files.
  auto pairs = repo_->ListPairsByJob({}, id);
  // The size is checked in the same condition, so front() below is not reached on an empty list.
  ASSERT_TRUE(pairs && pairs->size() == 1u);
  auto format = svc_->Workspace().GetPairFormatCompare(pairs->front().ID);
  ASSERT_TRUE(format) << format.error().Text();
  EXPECT_TRUE(format->HasDetail);
  // The generated bids contain no pictures, so with and without thumbnails the answer is an empty
  // comparison and not an error.
  for (bool thumbs : {false, true}) {
    auto images = svc_->Workspace().GetPairImageCompare(pairs->front().ID, thumbs);
    ASSERT_TRUE(images) << images.error().Text();
    EXPECT_EQ(images->CountA, 0);
    EXPECT_TRUE(images->Matches.empty());
  }
  EXPECT_FALSE(svc_->Workspace().GetPairFormatCompare("no-such-pair"));
  EXPECT_FALSE(svc_->Workspace().GetPairImageCompare("no-such-pair", false));
}

// ---- a disk that fills ----------------------------------------------------------------

// The disk fills while the results are saved (a real store that may not grow
// past its size): the job ends "failed" with the disk message and what to do,
// and once space returns the next analysis starts at once and completes.
TEST_F(CompareJobTest, AFullDiskEndsTheJobFailedAndFreesTheSlot) {
  MakeService(/*standIn=*/false);
  auto proj = manager_->Create({}, "满盘项目");
  ASSERT_TRUE(proj);
  AddSharedBids(proj->ID);
  // Read on the job's thread by the callback and cleared here, hence atomic. The callback refers
  // to locals of this test, so the runs must be idle before the test returns.
  std::atomic<bool> fill{true};
  emitter_.onEmit = [&](std::string_view name, const Json& data) {
    // rfind with position 0 tests for a prefix. Only the progress message that announces the
    // saving passes, so the analysis itself runs with room to spare.
    if (name != event::kCompareProgress || !fill || data.value("message", "").rfind("保存分析结果", 0) != 0) return;
    // The store is capped at its present size: with 120 pages in use the limit becomes 120. A
    // write that fits into existing pages still works, but one that needs a new page fails as on a
    // full disk.
    const int64_t pages = Count("PRAGMA page_count");
    Exec("PRAGMA max_page_count = " + std::to_string(pages));
  };
  const std::string id = Start(proj->ID);
  svc_->Scheduler().WaitTasksIdleForTests();
  // The next run also reaches the saving stage, where it must not be capped again.
  fill = false;
  auto status = svc_->Scheduler().GetJobStatus(id);
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(status->Status, compare::kJobFailed);
  EXPECT_EQ(status->ErrorMsg, compare::kMsgDiskFull);
  EXPECT_EQ(status->Message, compare::kMsgDiskFull);
  auto failed = emitter_.ForJob(event::kCompareFailed, id);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].data.value("errorMsg", ""), compare::kMsgDiskFull);
  // The failed save left no pair behind, so a failed job shows no partial result.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM compare_pairs WHERE job_id = '" + id + "'"), 0);
  EXPECT_FALSE(svc_->Scheduler().HasActiveAnalysis({}));

  // Lifts the cap, as if space had been freed.
  Exec("PRAGMA max_page_count = 1073741823");
  const std::string next = Start(proj->ID);
  svc_->Scheduler().WaitTasksIdleForTests();
  // The later start must not rewrite how the first job ended.
  EXPECT_EQ(Stored(id).Status, compare::kJobFailed);
  EXPECT_EQ(Stored(id).ErrorMsg, compare::kMsgDiskFull);
  EXPECT_EQ(Stored(next).Status, compare::kJobCompleted) << Stored(next).ErrorMsg;
  // The failed ending reached the store by itself, so no start found a leftover running row to
  // reclaim.
  EXPECT_EQ(Logged("reclaimed orphan running compare job"), 0);
}

// A disk so full that not even the job's ending can be written: the job has
// ended all the same (status reads, the event, the free slot), a reclaim
// leaves it alone, and the first write that succeeds once space returns
// closes its row with the disk message, not as an orphan.
TEST_F(CompareJobTest, AnEndingTheStoreRefusesIsWrittenByTheNextWriteThatSucceeds) {
  auto filling = std::make_shared<FillingRepo>(repo_);
  // Has to be set before MakeService, which reads it. Service and pipeline then share one store
  // that can be switched to full.
  serviceRepo_ = filling;
  compare::PipelineDeps d = storage::StorePipelineDeps(
      db_, filling, docs_, importer_, normalizer_, normCache_,
      std::make_shared<storage::SQLiteMetadataRepo>(db_));
  std::shared_ptr<event::Publisher> bus(std::shared_ptr<void>(), &bus_);
  d.events = bus;
  // Takes the place of the pipeline from SetUp, which writes to repo_ directly and would not
  // notice the full disk.
  pipe_ = std::make_shared<compare::Pipeline>(d);
  // As the program wires it: a write that succeeds settles what is owed.
  db_->SetAfterWrite([p = std::weak_ptr<compare::Pipeline>(pipe_)] {
    if (auto pipe = p.lock()) pipe->SettleOwedEndings();
  });
  MakeService(/*standIn=*/false);
  auto proj = manager_->Create({}, "满盘项目");
  ASSERT_TRUE(proj);
  AddSharedBids(proj->ID);
  std::atomic<bool> armed{true};
  emitter_.onEmit = [&](std::string_view name, const Json& data) {
    // The exchange comes last, so armed is used up by the first saving message and not by an
    // earlier event. The disk fills once and the second analysis can save its results.
    if (name == event::kCompareProgress && data.value("message", "").rfind("保存分析结果", 0) == 0 && armed.exchange(false))
      filling->full = true;
  };
  const std::string id = Start(proj->ID);
  svc_->Scheduler().WaitTasksIdleForTests();
  // Makes sure the run got as far as the saving stage; without that the checks below would say
  // nothing about a full disk.
  ASSERT_TRUE(filling->full);

  // The row and the status part ways here: the store still says "running", while the service
  // already answers with the ending it could not write.
  EXPECT_EQ(Stored(id).Status, compare::kJobRunning) << "the store took no write";
  auto status = svc_->Scheduler().GetJobStatus(id);
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ(status->Status, compare::kJobFailed);
  EXPECT_EQ(status->ErrorMsg, compare::kMsgDiskFull);
  auto failed = emitter_.ForJob(event::kCompareFailed, id);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].data.value("errorMsg", ""), compare::kMsgDiskFull);
  EXPECT_FALSE(svc_->Scheduler().HasActiveAnalysis({}));
  auto reclaimed = svc_->Scheduler().ReclaimOrphanRunningJobs();
  ASSERT_TRUE(reclaimed);
  // The row looks like an orphan, but its ending is known and owed. Reclaiming it would replace
  // the disk message with the orphan message.
  EXPECT_EQ(*reclaimed, 0);
  EXPECT_EQ(Stored(id).Status, compare::kJobRunning);

  // Must be cleared before the write below, because the owed ending itself goes through this
  // repository and would be refused again.
  filling->full = false;
  // Any write of the program, here a new project.
  ASSERT_TRUE(manager_->Create({}, "腾出空间之后"));
  const compare::Job closed = Stored(id);
  EXPECT_EQ(closed.Status, compare::kJobFailed);
  EXPECT_EQ(closed.ErrorMsg, compare::kMsgDiskFull);
  EXPECT_EQ(closed.Progress.Stage, compare::kJobFailed);
  EXPECT_TRUE(closed.EndedAt.has_value());
  // The event went out when the job ended; settling the row later must not send it again.
  EXPECT_EQ(emitter_.ForJob(event::kCompareFailed, id).size(), 1u) << "the user was told once";
  // The project starts again as any other.
  const std::string next = Start(proj->ID);
  svc_->Scheduler().WaitTasksIdleForTests();
  EXPECT_EQ(Stored(next).Status, compare::kJobCompleted) << Stored(next).ErrorMsg;
  // Takes the hook away before the fixture is torn down, so later writes no longer reach this
  // test's pipeline.
  db_->SetAfterWrite(nullptr);
}

// ---- result reads ------------------------------------------------------------------------

const char* kTableBody =
    "<w:p><w:r><w:t>第一章 报价表</w:t></w:r></w:p>"
    "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>序号</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>名称</w:t></w:r></w:p></w:tc></w:tr>"
    "<w:tr><w:tc><w:p><w:r><w:t>1</w:t></w:r></w:p></w:tc>"
    "<w:tc><w:p><w:r><w:t>钢筋混凝土</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
    "<w:p><w:r><w:t>投标人承诺按期完成全部施工任务并保证工程质量。</w:t></w:r></w:p>";

TEST_F(CompareJobTest, CachedEntriesAreRepairedAndStoredOnce) {
  MakeService();
  auto proj = manager_->Create({}, "读取");
  ASSERT_TRUE(proj);
  const std::string doc = ImportBid(proj->ID, "t.docx", kTableBody);
  const normalize::Options opts = compare::DefaultConfig().NormalizeOptions;
  const std::string key = normalize::VersionKey(opts);
  // A first read of the intact document. It gives a good copy to damage below and proves that the
  // document loads without a repair.
  auto fresh = svc_->Preparation().loadNormalized({}, doc, opts);
  ASSERT_TRUE(fresh) << fresh.error().Text();
  ASSERT_FALSE((*fresh)->Sections.empty());
  // The document must have sections and a table grid to begin with; otherwise removing them would
  // damage nothing and the cases would prove nothing.
  ASSERT_TRUE(std::any_of((*fresh)->Paragraphs.begin(), (*fresh)->Paragraphs.end(),
                          [](const normalize::Paragraph& p) { return p.TableGrid != nullptr; }));

  // Two kinds of damage. Text with leftover markup cannot be kept, so the entry is deleted and
  // built again: one delete, one put. Missing sections or table grids are added to the entry,
  // which is then written over: no delete, one put.
  struct Case {
    const char* name;
    std::function<void(normalize::NormalizedDocument&)> damage;
    int deletes;
    std::function<bool(const normalize::NormalizedDocument&)> repaired;
  } cases[] = {
      {"leftover markup", [](auto& d) { d.Paragraphs[0].Text = "<w:t>第一章</w:t>"; }, 1,
       [](const auto& d) { return d.Paragraphs[0].Text.find("<w:") == std::string::npos; }},
      {"no sections", [](auto& d) { d.Sections.clear(); }, 0, [](const auto& d) { return !d.Sections.empty(); }},
      {"no table grid",
       [](auto& d) {
         for (auto& p : d.Paragraphs) p.TableGrid.reset();
       },
       0,
       [](const auto& d) {
         return std::any_of(d.Paragraphs.begin(), d.Paragraphs.end(),
                            [](const normalize::Paragraph& p) { return p.TableGrid != nullptr; });
       }},
  };
  for (const auto& c : cases) {
    // A copy, so each case starts from the intact document. Resetting a TableGrid pointer drops it
    // from the copy and leaves the original's grid alone.
    normalize::NormalizedDocument damaged = **fresh;
    c.damage(damaged);
    // Stored past the counting wrapper, so planting the damage is not counted as a repair.
    ASSERT_TRUE(normCache_->Put({}, doc, key, &damaged)) << c.name;
    counting_->puts = 0;
    counting_->deletes = 0;
    auto got = svc_->Preparation().loadNormalized({}, doc, opts);
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_TRUE(c.repaired(**got)) << c.name;
    EXPECT_EQ(counting_->puts, 1) << c.name;
    EXPECT_EQ(counting_->deletes, c.deletes) << c.name;
    // Stored once: the next read is a plain hit.
    auto again = svc_->Preparation().loadNormalized({}, doc, opts);
    ASSERT_TRUE(again) << c.name;
    EXPECT_TRUE(c.repaired(**again)) << c.name;
    // Still one put after two reads: had the repaired document not been stored, the second read
    // would have repaired it again.
    EXPECT_EQ(counting_->puts, 1) << c.name;
    EXPECT_EQ(counting_->deletes, c.deletes) << c.name;
  }

  // A structure repair that cannot reach the parsed document.
  normalize::NormalizedDocument orphan = **fresh;
  for (auto& p : orphan.Paragraphs) p.TableGrid.reset();
  // The entry lies under an id with no document behind it. The read finds it and sees that the
  // grids are missing, but has no parsed document to rebuild them from.
  ASSERT_TRUE(normCache_->Put({}, "no-such-doc", key, &orphan));
  auto failed = svc_->Preparation().loadNormalized({}, "no-such-doc", opts);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Text(), HasSubstr("[ERR_STRUCTURE_REBUILD] 无法加载 ParseNode 树以补全结构: "));
  // The same failure gives no filter here instead of an error, so a caller has to expect null.
  EXPECT_EQ(svc_->Preparation().loadTenderFilter({}, "no-such-doc", opts), nullptr);
}

TEST_F(CompareJobTest, ResultReadsUseTheJobsExclusion) {
  MakeService();
  auto proj = manager_->Create({}, "读取");
  ASSERT_TRUE(proj);
  const std::string tender = ImportBid(proj->ID, "tender.docx", kTableBody);
  // The second paragraph repeats the tender's closing sentence word for word; the others are the
  // bidder's own.
  const std::string bid = ImportBid(proj->ID, "bid.docx",
                                    para("乙公司投标书") + para("投标人承诺按期完成全部施工任务并保证工程质量。") +
                                        para("乙公司的项目经理具有一级建造师资格。") + para("乙公司的报价为一百万元整。"));
  compare::Job job;
  job.Config = compare::DefaultConfig();
  job.Config.TenderDocID = tender;
  job.Config.NormalizeOptions.TenderDocID = tender;
  job.Config.NormalizeOptions.TenderParagraphs = {"投标人承诺按期完成全部施工任务并保证工程质量。"};
  job.Config.NormalizeOptions.ExcludeParaIndexes = {1};
  // Worked out once from the job and then passed to each read, so the tender document and the bids
  // are read under the same exclusion.
  const resultReadExclusion ex = resolveResultReadExclusion(&job);
  ASSERT_NE(ex.tenderFilter, nullptr);
  EXPECT_EQ(ex.tenderDocID, tender);
  EXPECT_EQ(resolveResultReadExclusion(nullptr).tenderFilter, nullptr);

  // The tender document is read without its own filter, which would match its own paragraphs. Its
  // key therefore comes from the plain options, while a bid's key includes the filter.
  normalize::Options tenderOpts = job.Config.NormalizeOptions;
  normalize::Options bidOpts = tenderOpts;
  bidOpts.TenderFilter = ex.tenderFilter;
  // The indexes are part of the cache key: the stored {1} appears as |xi:1| and a given {3} as
  // |xi:3|. An empty list means that the job's own indexes apply. Where key is blank, only that
  // part is checked.
  struct Case {
    const char* name;
    std::string doc;
    std::vector<int> excluded;
    std::string key;
    const char* indexes;
  } cases[] = {
      {"the tender document has no filter", tender, {}, normalize::VersionKey(tenderOpts), "|xi:1|"},
      {"a bid is read with the filter", bid, {}, normalize::VersionKey(bidOpts), "|xi:1|"},
      {"given indexes replace the stored ones", bid, {3}, "", "|xi:3|"},
  };
  for (const auto& c : cases) {
    auto got = svc_->Preparation().loadNormalizedForResultRead({}, c.doc, c.excluded, ex);
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    if (!c.key.empty()) {
      // lastKey is set by a Put, so this works because each case reads a document under a key not
      // cached before and has to store it.
      EXPECT_EQ(counting_->lastKey, c.key) << c.name;
    }
    EXPECT_THAT(counting_->lastKey, HasSubstr(c.indexes)) << c.name;
  }
  // The bid's tender paragraph is excluded as tender text.
  auto read = svc_->Preparation().loadNormalizedForResultRead({}, bid, {}, ex);
  ASSERT_TRUE(read);
  // The mark tells tender text apart from text left out for another reason, such as its paragraph
  // index.
  EXPECT_TRUE(std::any_of((*read)->Paragraphs.begin(), (*read)->Paragraphs.end(),
                          [](const normalize::Paragraph& p) { return p.ExcludedByTender; }));
}

TEST(ResultNormalizationTest, StaleJobsAreRefused) {
  compare::Job current;
  current.Config = compare::DefaultConfig();
  current.Config.NormConfigHash = compare::ComputeNormConfigHash(current.Config);
  compare::Job blank = current;
  // Blanks count as no hash at all, so this job gets the message for a missing fingerprint and not
  // the one for a mismatch.
  blank.Config.NormConfigHash = "  ";
  compare::Job changed = current;
  // Flipped after the hash was taken: the stored hash still describes the old options, and one
  // computed from the new options differs from it.
  changed.Config.NormalizeOptions.IgnoreHeaders = !changed.Config.NormalizeOptions.IgnoreHeaders;
  struct Case {
    const char* name;
    const compare::Job* job;
    std::string err;
  } cases[] = {
      {"no job", nullptr, std::string(kErrStaleNoJob)},
      {"blank hash", &blank, "[ERR_WORKSPACE_STALE] 缺少归一化配置指纹，请重新分析后再打开对照阅读"},
      {"changed normalisation", &changed, "[ERR_WORKSPACE_STALE] 归一化配置与分析结果不一致，请重新分析后再打开对照阅读"},
      {"current", &current, ""},
  };
  for (const auto& c : cases) {
    Status st = validateResultNormalization(c.job);
    // An empty err marks the job that must be accepted.
    if (c.err.empty()) {
      EXPECT_TRUE(st) << c.name;
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().Text(), c.err) << c.name;
    }
  }
}

}  // namespace
}  // namespace tendra::app
