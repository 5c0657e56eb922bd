// The compare pipeline over a real database, the real importer, parsers,
// normaliser and engine; fakes only for the clock and the memory source.
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/compare/pipeline_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "backend/base/fileio.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/left_out.h"
#include "backend/domain/compare/run_scoring.h"
#include "backend/domain/compare/verdict.h"
#include "backend/domain/image/testing/media_fixtures.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/platform/zip/testing/zip_writer.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/infra/storage/repositories.h"
#include "backend/pkg/memguard/memguard.h"

namespace tendra::compare {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct Event {
  std::string kind, job, a, b;
  double percent = 0;
};

class Recorder final : public event::Publisher {
 public:
  void PublishCompareCompleted(const std::string& j, const std::string& p) override { add({"completed", j, p, ""}); }
  void PublishCompareFailed(const std::string& j, const std::string& e) override { add({"failed", j, e, ""}); }
  void PublishCompareProgress(const std::string& j, const std::string& s, double pc, const std::string& m) override {
    add({"progress", j, s, m, pc});
    if (onProgress) onProgress(m);
  }
  // Called after each progress event (set before the job starts).
  std::function<void(const std::string& message)> onProgress;
  void PublishError(const std::string&, const std::string&) override {}
  void PublishDocumentParseProgress(const std::string&, const std::string&, const std::string&) override {}
  void PublishDocumentParsed(const std::string&, const std::string&, const std::string&) override {}
  std::vector<Event> All() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<Event> Kind(const std::string& k) {
    std::vector<Event> out;
    for (auto& e : All())
      if (e.kind == k) out.push_back(e);
    return out;
  }

 private:
  void add(Event e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<Event> events_;
};

// Reports low available memory for the next `low` reads, then unknown figures.
class ArmedMemory final : public memguard::MemorySource {
 public:
  explicit ArmedMemory(std::atomic<int>* low) : low_(low) {}
  memguard::Snapshot Read() override {
    memguard::Snapshot s;
    if (low_->load() > 0) {
      low_->fetch_sub(1);
      s.AvailPhys = 100 * memguard::kMiB;
    }
    return s;
  }
  void Trim() override {}

 private:
  std::atomic<int>* low_;
};

constexpr const char* kProject = "project-1";

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memguard::SetSource(memguard::NewUnknownSource());
    auto db = storage::Open(tmp_.Path() / "tendra.db");
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    docs_ = std::make_shared<storage::SQLiteDocumentRepo>(db_);
    normCache_ = std::make_shared<cache::SQLiteNormalizedCache>(db_);
    auto registry = parse::NewRegistry();
    registry->Register(std::make_shared<parse::docx::Parser>());
    registry->Register(std::make_shared<parse::doc::Parser>());
    registry->Register(std::make_shared<parse::pdf::Parser>());
    importer_ = std::make_shared<document::Importer>(docs_, std::make_shared<cache::SQLiteParseCache>(db_),
                                                     normCache_, std::move(registry), nullptr);
    auto norm = normalize::NewService();
    ASSERT_TRUE(norm) << norm.error().Text();
    events_ = std::make_shared<Recorder>();
    PipelineDeps d = storage::StorePipelineDeps(db_, repo_, docs_, importer_, *norm, normCache_,
                                                std::make_shared<storage::SQLiteMetadataRepo>(db_));
    d.events = events_;
    d.clock = [this] { return clock_.load(); };
    d.cancelJoin = cancelJoin_;
    deps_ = d;
    pipe_ = std::make_unique<Pipeline>(d);
  }
  void TearDown() override {
    if (importer_) importer_->WaitIdle();
    memguard::SetSource(nullptr);
  }

  Job NewJob(std::string status = "pending") {
    Job j;
    j.ID = NewUuid();
    j.ProjectID = kProject;
    j.Status = std::move(status);
    j.Config = DefaultConfig();
    j.CreatedAt = timefmt::Now();
    EXPECT_TRUE(repo_->CreateJob({}, j));
    return j;
  }
  Job Stored(const std::string& id) {
    auto j = repo_->GetJob({}, id);
    EXPECT_TRUE(j) << j.error().Text();
    return j ? *j : Job{};
  }
  // Imports fixture documents and waits for their parse.
  std::vector<document::Document> Import(const std::vector<std::string>& fixtures) {
    std::vector<std::string> paths;
    for (const auto& f : fixtures) {
      fs::path to = tmp_.Path() / f;
      fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / f, to, fs::copy_options::overwrite_existing);
      paths.push_back(to.string());
    }
    auto docs = importer_->Import({}, kProject, paths);
    EXPECT_TRUE(docs) << docs.error().Text();
    importer_->WaitIdle();
    return docs ? *docs : std::vector<document::Document>{};
  }
  // Imports the bids and the tender and runs one job with that tender document.
  Job RunWithTender(std::vector<std::string> bids, const std::string& tender) {
    bids.push_back(tender);
    auto docs = Import(bids);
    EXPECT_EQ(docs.size(), bids.size());
    Job j = NewJob();
    for (const auto& d : docs)
      if (d.FileName == tender) j.Config.TenderDocID = d.ID;
    auto s = pipe_->Run({}, j);
    EXPECT_TRUE(s) << s.error().Text();
    return j;
  }
  // A stored document with the given status and no file (for selection checks).
  std::string Placeholder(std::string status) {
    document::Document d;
    d.ID = NewUuid();
    d.ProjectID = kProject;
    d.FileName = d.ID + ".docx";
    d.FilePath = (tmp_.Path() / d.FileName).string();
    d.FileHash = d.ID;
    d.Format = "docx";
    d.Status = std::move(status);
    EXPECT_TRUE(docs_->Save({}, d));
    return d.ID;
  }

  fileio::TempDir tmp_{"pipeline-test"};
  std::atomic<timefmt::TimePoint> clock_{timefmt::FromUnixMillis(1'700'000'000'000)};
  std::chrono::milliseconds cancelJoin_{0};
  std::shared_ptr<storage::Database> db_;
  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
  std::shared_ptr<storage::SQLiteDocumentRepo> docs_;
  std::shared_ptr<cache::SQLiteNormalizedCache> normCache_;
  std::shared_ptr<document::Importer> importer_;
  std::shared_ptr<Recorder> events_;
  PipelineDeps deps_;
  std::unique_ptr<Pipeline> pipe_;
};

TEST(ProgressTimerTest, ElapsedSuffix) {
  const auto start = timefmt::FromUnixMillis(1'000'000);
  progressTimer t{start};
  struct Case {
    int64_t afterMs;
    std::string want;
  } cases[] = {
      {400, "x"},
      {45'000, "x · 已用时 45s"},
      {65'000, "x · 已用时 1m5s"},
      {89'600, "x · 已用时 1m30s"},
      {3'603'000, "x · 已用时 1h0m3s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.stageMessage("x", start + std::chrono::milliseconds(c.afterMs)), c.want) << c.afterMs;
}

TEST(DocPrepWorkerCountTest, LimitsAndProcessors) {
  EXPECT_EQ(docPrepWorkerCount(1, false, 16), 1);
  EXPECT_EQ(docPrepWorkerCount(10, true, 16), 1);
  EXPECT_EQ(docPrepWorkerCount(10, false, 16), 4);
  EXPECT_EQ(docPrepWorkerCount(10, false, 2), 2);
  EXPECT_EQ(docPrepWorkerCount(10, false, 0), 4);
  EXPECT_EQ(docPrepWorkerCount(0, false, 4), 1);
}

TEST(MatchProgressStepTest, EveryPairUpToSixtyThenAboutFiftyTimes) {
  struct Case {
    int candidates, step;
  } cases[] = {{1, 1}, {60, 1}, {61, 2}, {200, 4}, {201, 5}};
  for (const auto& c : cases) EXPECT_EQ(matchProgressStep(c.candidates), c.step) << c.candidates;
}

TEST(CatchRunFailureTest, ExceptionsBecomeJobErrors) {
  auto oom = catchRunFailure([]() -> Status { throw std::bad_alloc(); });
  ASSERT_FALSE(oom);
  EXPECT_EQ(oom.error().Text(), memguard::kPressureText);
  auto other = catchRunFailure([]() -> Status { throw std::runtime_error("boom"); });
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "[ERR_INTERNAL] boom");
}

TEST_F(PipelineTest, CancelUntrackedRows) {
  Job pending = NewJob("pending");
  EXPECT_TRUE(pipe_->Cancel(pending.ID));
  Job p = Stored(pending.ID);
  EXPECT_EQ(p.Status, "cancelled");
  EXPECT_EQ(p.ErrorMsg, kMsgJobCancelled);
  EXPECT_EQ(p.Progress.Stage, "cancelled");

  Job done = NewJob("completed");
  EXPECT_TRUE(pipe_->Cancel(done.ID));
  EXPECT_EQ(Stored(done.ID).Status, "completed");
  EXPECT_TRUE(events_->All().empty());
}

TEST_F(PipelineTest, CancelTrackedJobWithinAndPastTheJoin) {
  // Ends by itself once signalled: its own ending stands.
  Job quick = NewJob("running");
  std::optional<TrackedHold> hold(std::in_place, *pipe_, quick.ID, [&] {
    Job j = Stored(quick.ID);
    j.Status = std::string(kJobCancelled);
    j.ErrorMsg = std::string(kMsgJobCancelled);
    (void)repo_->UpdateJob({}, j);
  });
  EXPECT_TRUE(pipe_->Cancel(quick.ID));
  hold.reset();
  EXPECT_EQ(Stored(quick.ID).Status, "cancelled");
  EXPECT_FALSE(pipe_->HasLiveJobs());

  // Never ends: the row is force-closed after the join time.
  deps_.cancelJoin = std::chrono::milliseconds(100);
  Pipeline short_(deps_);
  Job stuck = NewJob("running");
  // Its body never looks at the stop it is sent.
  std::optional<TrackedHold> stuckHold(std::in_place, short_, stuck.ID);
  EXPECT_TRUE(short_.Cancel(stuck.ID));
  EXPECT_EQ(Stored(stuck.ID).Status, "cancelled");
  EXPECT_EQ(Stored(stuck.ID).ErrorMsg, kMsgJobCancelled);
  EXPECT_TRUE(short_.HasLiveJobs());
  stuckHold.reset();
  EXPECT_FALSE(short_.HasLiveJobs());
}

TEST_F(PipelineTest, ReclaimOnlyUntrackedRunningRows) {
  Job tracked = NewJob("running");
  Job orphan = NewJob("running");
  TrackedHold hold(*pipe_, tracked.ID);
  auto n = pipe_->ReclaimOrphanRunning({});
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(Stored(tracked.ID).Status, "running");
  Job o = Stored(orphan.ID);
  EXPECT_EQ(o.Status, "failed");
  EXPECT_EQ(o.ErrorMsg, kMsgOrphan);
  auto failed = events_->Kind("failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].job, orphan.ID);
}

TEST_F(PipelineTest, SelectionErrors) {
  const std::string a = Placeholder("parsed");
  const std::string b = Placeholder("parsed");
  const std::string c = Placeholder("parsed");
  const std::string pending = Placeholder("pending");
  struct Case {
    std::vector<std::string> selected;
    std::string tender;
    std::string want;
  } cases[] = {
      {{a, pending}, "", "[ERR_INVALID_ARG] 勾选的文档不足 2 份"},
      {{a, b}, a, "[ERR_INVALID_ARG] 参与比对的文档不足 2 份（已排除排除文档）"},
      {{c}, "", "[ERR_INVALID_ARG] 勾选的文档不足 2 份"},
  };
  for (const auto& cs : cases) {
    Job j = NewJob();
    j.Config.SelectedDocIDs = cs.selected;
    j.Config.TenderDocID = cs.tender;
    auto s = pipe_->Run({}, j);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Text(), cs.want);
    Job stored = Stored(j.ID);
    EXPECT_EQ(stored.Status, "failed");
    EXPECT_EQ(stored.ErrorMsg, cs.want);
  }
  EXPECT_FALSE(pipe_->HasLiveJobs());
}

// A row that had already ended stays as it was, and nothing announces it again.
TEST_F(PipelineTest, RunDoesNotReopenAClosedRow) {
  for (const char* status : {"cancelled", "completed", "failed"}) {
    SCOPED_TRACE(status);
    Job j = NewJob(status);
    auto s = pipe_->Run({}, j);
    ASSERT_FALSE(s);
    EXPECT_EQ(Stored(j.ID).Status, status);
  }
  EXPECT_TRUE(events_->Kind("failed").empty());
}

TEST_F(PipelineTest, RunOverTheFixtureBidsRanksTheRoadPairFirst) {
  auto docs = Import({"bid_road_original.docx", "bid_road_edited.docx", "bid_hospital_other.docx"});
  ASSERT_EQ(docs.size(), 3u);
  Job j = NewJob();
  auto s = pipe_->Run({}, j);
  ASSERT_TRUE(s) << s.error().Text();
  Job stored = Stored(j.ID);
  EXPECT_EQ(stored.Status, "completed");
  EXPECT_EQ(stored.Progress.Percent, 100);
  EXPECT_FALSE(stored.Config.NormConfigHash.empty());
  auto pairs = repo_->ListPairsByJob({}, j.ID);
  ASSERT_TRUE(pairs);
  ASSERT_FALSE(pairs->empty());
  std::string hospital;
  for (const auto& d : docs)
    if (d.FileName == "bid_hospital_other.docx") hospital = d.ID;
  const auto& top = pairs->front();
  EXPECT_NE(top.DocAID, hospital);
  EXPECT_NE(top.DocBID, hospital);
  for (size_t i = 1; i < pairs->size(); ++i) EXPECT_GT(top.OverallScore, (*pairs)[i].OverallScore);
  EXPECT_EQ(top.MetadataFlagsJSON.empty(), false);
  // The stored flag is the pair's level: the road bids copy each other.
  EXPECT_EQ(top.Flag, "high");
  for (const auto& p : *pairs) EXPECT_TRUE(p.Flag == "high" || p.Flag == "medium" || p.Flag == "none") << p.Flag;
  auto segs = repo_->ListSegmentsByPair({}, top.ID);
  ASSERT_TRUE(segs);
  EXPECT_FALSE(segs->empty());
  // Progress: the preparation rows end at 12 and the last document's count.
  bool sawLastPrep = false;
  for (const auto& e : events_->Kind("progress"))
    if (e.a == "fingerprint" && e.b.rfind("指纹计算 3/3", 0) == 0) sawLastPrep = e.percent == 12;
  EXPECT_TRUE(sawLastPrep);
  EXPECT_EQ(events_->Kind("completed").size(), 1u);
}

TEST_F(PipelineTest, ADamagedBidFailsAlone) {
  fs::path bad = tmp_.Path() / "broken.docx";
  ASSERT_TRUE(fileio::WriteFileAtomic(bad, "not a zip at all"));
  auto docs = Import({"bid_road_original.docx", "bid_road_edited.docx"});
  auto more = importer_->Import({}, kProject, {bad.string()});
  ASSERT_TRUE(more);
  importer_->WaitIdle();
  auto damaged = docs_->GetByID({}, (*more)[0].ID);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->Status, "failed");
  // The damaged file is not parsed, so the run compares the other two, and the
  // job names it as left out with its parse's failure.
  Job j = NewJob();
  auto s = pipe_->Run({}, j);
  ASSERT_TRUE(s) << s.error().Text();
  auto pairs = repo_->ListPairsByJob({}, j.ID);
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs->size(), 1u);
  const Job stored = Stored(j.ID);
  EXPECT_EQ(stored.Status, "completed");
  ASSERT_EQ(stored.Config.LeftOutDocuments.size(), 1u);
  EXPECT_EQ(stored.Config.LeftOutDocuments[0].DocID, damaged->ID);
  EXPECT_EQ(stored.Config.LeftOutDocuments[0].FileName, "broken.docx");
  EXPECT_FALSE(stored.Config.LeftOutDocuments[0].Reason.empty());
  EXPECT_EQ(stored.Config.LeftOutDocuments[0].Reason, LeftOutReason(*damaged));
  EXPECT_EQ(stored.Config.LeftOutDocuments[0].Reason.find("[ERR_"), std::string::npos)
      << stored.Config.LeftOutDocuments[0].Reason;

  // A start that chose the parsed two (as the workbench does) says it too.
  Job chosen = NewJob();
  chosen.Config.SelectedDocIDs = {docs[0].ID, docs[1].ID};
  ASSERT_TRUE(repo_->UpdateJob({}, chosen));
  ASSERT_TRUE(pipe_->Run({}, chosen));
  EXPECT_EQ(Stored(chosen.ID).Config.LeftOutDocuments, stored.Config.LeftOutDocuments);
}

// Three bids, one a byte copy of another under its own name; one pair's
// matching throws. That pair is left out and named, the other two are scored.
TEST_F(PipelineTest, APairWhoseMatchingThrowsIsLeftOutWhileTheOthersAreScored) {
  auto docs = Import({"bid_road_original.docx", "bid_road_edited.docx"});
  ASSERT_EQ(docs.size(), 2u);
  const fs::path copy = tmp_.Path() / "乙公司投标文件.docx";
  fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / "bid_road_original.docx", copy);
  auto more = importer_->Import({}, kProject, {copy.string()});
  ASSERT_TRUE(more) << more.error().Text();
  importer_->WaitIdle();
  ASSERT_NE((*more)[0].ID, docs[0].ID);
  EXPECT_EQ((*more)[0].FileHash, docs[0].FileHash);
  const std::string copyId = (*more)[0].ID;
  const std::string editedId = docs[1].ID;
  auto isThrowingPair = [&](const std::string& x, const std::string& y) {
    return (x == copyId && y == editedId) || (x == editedId && y == copyId);
  };

  struct Case {
    const char* name;
    std::function<void()> fail;
  } cases[] = {
      {"an exception", [] { throw std::runtime_error("broken table"); }},
      {"out of memory", [] { throw std::bad_alloc(); }},
  };
  for (const auto& c : cases) {
    PipelineDeps d = deps_;
    d.matcher = [&](const similarity::Service& svc, const CancelToken& ctx, const std::string& a, const std::string& b,
                    const similarity::DocumentMap& m, const fingerprint::FingerprintMap* fps, double pre,
                    const similarity::MatchOptions& o) {
      if (isThrowingPair(a, b)) c.fail();
      return similarity::matchOnePair(svc, ctx, a, b, m, fps, pre, o);
    };
    Pipeline pipe(d);
    Job j = NewJob();
    auto s = pipe.Run({}, j);
    const Job stored = Stored(j.ID);
    auto pairs = repo_->ListPairsByJob({}, j.ID);
    ASSERT_TRUE(pairs);
    if (std::string(c.name) == "out of memory") {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().Text(), memguard::kPressureText);
      EXPECT_EQ(stored.Status, "failed");
      EXPECT_EQ(stored.ErrorMsg, memguard::kPressureText);
      EXPECT_TRUE(pairs->empty());
      continue;
    }
    ASSERT_TRUE(s) << s.error().Text();
    EXPECT_EQ(stored.Status, "completed");
    ASSERT_EQ(pairs->size(), 2u) << c.name;
    for (const auto& p : *pairs) EXPECT_FALSE(isThrowingPair(p.DocAID, p.DocBID));
    ASSERT_EQ(stored.Config.FailedPairs.size(), 1u);
    const FailedPair& f = stored.Config.FailedPairs[0];
    EXPECT_TRUE(isThrowingPair(f.DocAID, f.DocBID));
    EXPECT_THAT((std::vector<std::string>{f.DocAName, f.DocBName}),
                ::testing::UnorderedElementsAre("乙公司投标文件.docx", "bid_road_edited.docx"));
    EXPECT_EQ(f.Error, "broken table");
  }
}

TEST_F(PipelineTest, RerunKeepsMetadataRiskAndRefusesUnparsedDocuments) {
  auto docs = Import({"bid_road_original.docx", "bid_road_edited.docx"});
  ASSERT_EQ(docs.size(), 2u);
  Job j = NewJob();
  ASSERT_TRUE(pipe_->Run({}, j));
  auto pairs = repo_->ListPairsByJob({}, j.ID);
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 1u);
  PairRecord before = pairs->front();
  // A stored metadata risk (as a full run would have found) survives the rerun.
  before.MetadataRisk = 0.5;
  before.MetadataFlagsJSON = R"(["same_author"])";
  before.ImageCompareJSON = R"({"kept":true})";
  before.Flag = "none";  // as an older rule may have stored it
  auto segs = repo_->ListSegmentsByPair({}, before.ID);
  ASSERT_TRUE(segs);
  ASSERT_TRUE(repo_->ReplacePairResults({}, &before, *segs));

  Job rerun = NewJob();
  auto s = pipe_->RerunPair({}, rerun, before.ID);
  ASSERT_TRUE(s) << s.error().Text();
  auto after = repo_->GetPair({}, before.ID);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->MetadataRisk, 0.5);
  EXPECT_EQ(after->MetadataFlagsJSON, R"(["same_author"])");
  EXPECT_EQ(after->ImageCompareJSON, R"({"kept":true})");
  EXPECT_EQ(after->JobID, j.ID);
  // The rerun decides the level as the run does: the copied text and the
  // stored same-author flag.
  EXPECT_EQ(after->Flag, "high");
  EXPECT_GE(after->OverallScore, after->EvidenceScore);
  Job r = Stored(rerun.ID);
  EXPECT_EQ(r.Status, "completed");
  EXPECT_EQ(r.Config.RerunPairID, before.ID);
  EXPECT_EQ(r.Config.SelectedDocIDs, (std::vector<std::string>{before.DocAID, before.DocBID}));

  ASSERT_TRUE(docs_->UpdateStatus({}, before.DocBID, "parsing", ""));
  Job second = NewJob();
  auto f = pipe_->RerunPair({}, second, before.ID);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Text(), "[ERR_INVALID_ARG] 文档尚未解析完成，无法重新比对");
  EXPECT_EQ(Stored(second.ID).Status, "failed");
  auto untouched = repo_->GetPair({}, before.ID);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->OverallScore, after->OverallScore);
}

// A cancel that arrives while the results are saved, or just after, never
// lets the job end "completed".
TEST_F(PipelineTest, CancelAroundTheSaveEndsCancelled) {
  Import({"bid_road_original.docx", "bid_road_edited.docx"});
  for (std::string at : {"保存分析结果…", "结果已保存"}) {
    std::stop_source caller;
    events_->onProgress = [&](const std::string& m) {
      if (m.rfind(at, 0) == 0) caller.request_stop();
    };
    Job j = NewJob();
    auto s = pipe_->Run(caller.get_token(), j);
    ASSERT_FALSE(s) << at;
    EXPECT_EQ(s.error().Text(), kMsgJobCancelled);
    Job stored = Stored(j.ID);
    EXPECT_EQ(stored.Status, "cancelled") << at;
    if (at == "保存分析结果…") {
      auto n = repo_->CountPairsByJob({}, j.ID);
      ASSERT_TRUE(n);
      EXPECT_EQ(*n, 0);
    }
  }
  events_->onProgress = nullptr;
}

TEST_F(PipelineTest, NoCandidatePairCompletesWithNothingSaved) {
  Import({"bid_road_original.docx", "bid_hospital_other.docx"});
  Job j = NewJob();
  j.Config.PairPolicy = "screen";
  j.Config.MinHashThreshold = 1.0;
  auto s = pipe_->Run({}, j);
  ASSERT_TRUE(s) << s.error().Text();
  bool sawEmpty = false;
  for (const auto& e : events_->Kind("progress"))
    if (e.a == "ngram_match" && e.b.rfind("片段精算 0/0", 0) == 0) sawEmpty = e.percent == 88;
  EXPECT_TRUE(sawEmpty);
  auto n = repo_->CountPairsByJob({}, j.ID);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);
  EXPECT_EQ(Stored(j.ID).Status, "completed");
}

// Tender text moves aside in the run and stays aside in a rerun of the pair.
TEST_F(PipelineTest, TenderSplitCountsAndTheRerunKeepsIt) {
  Import({"bid_road_original.docx", "bid_road_edited.docx"});
  Job first = NewJob();
  ASSERT_TRUE(pipe_->Run({}, first));
  auto pairs = repo_->ListPairsByJob({}, first.ID);
  ASSERT_TRUE(pairs && pairs->size() == 1);
  auto segs = repo_->ListSegmentsByPair({}, pairs->front().ID);
  ASSERT_TRUE(segs);
  std::string quoted;
  for (const auto& s : *segs)
    if (s.MatchKind == "confirmed" && s.TextA.size() > quoted.size()) quoted = s.TextA;
  ASSERT_FALSE(quoted.empty());

  Job j = NewJob();
  j.Config.NormalizeOptions.TenderParagraphs = {quoted};
  ASSERT_TRUE(pipe_->Run({}, j));
  Job stored = Stored(j.ID);
  ASSERT_TRUE(stored.Config.TenderExclusion);
  EXPECT_TRUE(stored.Config.TenderExclusion->Enabled);
  EXPECT_EQ(stored.Config.TenderExclusion->TenderParagraphCount, 1);
  EXPECT_EQ(stored.Config.TenderExclusion->ComparedPairCount, 1);
  auto tpairs = repo_->ListPairsByJob({}, j.ID);
  ASSERT_TRUE(tpairs && tpairs->size() == 1);
  const PairRecord pair = tpairs->front();
  // The quoted paragraph is marked in both bids, so it is counted and no
  // segment of it is kept as evidence.
  EXPECT_GE(stored.Config.TenderExclusion->ExcludedParagraphCount, 2);
  EXPECT_LT(pair.EvidenceScore, pairs->front().EvidenceScore);
  EXPECT_EQ(stored.Config.TenderExclusion->ExcludedSegmentCount, pair.ExcludedSegmentCount);
  auto tsegs = repo_->ListSegmentsByPair({}, pair.ID);
  ASSERT_TRUE(tsegs);
  int aside = 0;
  for (const auto& s : *tsegs) {
    aside += s.ExcludedByTender;
    if (!s.ExcludedByTender && s.MatchKind == "confirmed") {
      EXPECT_NE(s.TextA, quoted);
    }
  }
  EXPECT_EQ(aside, pair.ExcludedSegmentCount);

  Job rerun = NewJob();
  ASSERT_TRUE(pipe_->RerunPair({}, rerun, pair.ID));
  auto after = repo_->GetPair({}, pair.ID);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->ExcludedSegmentCount, pair.ExcludedSegmentCount);
  EXPECT_NEAR(after->EvidenceScore, pair.EvidenceScore, 1e-9);
  auto rsegs = repo_->ListSegmentsByPair({}, pair.ID);
  ASSERT_TRUE(rsegs);
  for (const auto& s : *rsegs) {
    if (!s.ExcludedByTender && s.MatchKind == "confirmed") {
      EXPECT_NE(s.TextA, quoted);
    }
  }
}

// The tender document of the road project: the clauses both bids quote from it
// move aside, the tender itself is no bid, and what the bidders wrote alike stays.
TEST_F(PipelineTest, ATenderDocumentMovesTheQuotedClausesAside) {
  Job j = RunWithTender({"bid_road_original.docx", "bid_road_edited.docx"}, "tender_road.docx");
  ASSERT_FALSE(j.Config.TenderDocID.empty());
  Job stored = Stored(j.ID);
  EXPECT_EQ(stored.Status, "completed");
  ASSERT_TRUE(stored.Config.TenderExclusion);
  EXPECT_TRUE(stored.Config.TenderExclusion->Enabled);
  EXPECT_GE(stored.Config.TenderExclusion->TenderParagraphCount, 2);
  EXPECT_EQ(stored.Config.TenderExclusion->ComparedPairCount, 1);
  // Each quoted clause is marked in both bids.
  EXPECT_GE(stored.Config.TenderExclusion->ExcludedParagraphCount, 4);
  auto pairs = repo_->ListPairsByJob({}, j.ID);
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 1u);
  EXPECT_NE(pairs->front().DocAID, j.Config.TenderDocID);
  EXPECT_NE(pairs->front().DocBID, j.Config.TenderDocID);
  auto segs = repo_->ListSegmentsByPair({}, pairs->front().ID);
  ASSERT_TRUE(segs);
  int kept = 0;
  for (const auto& seg : *segs) {
    const bool quoted = seg.TextA.find("不存在串通投标") != std::string::npos ||
                        seg.TextA.find("人工费、材料费、机械费") != std::string::npos;
    if (quoted) {
      EXPECT_TRUE(seg.ExcludedByTender) << seg.TextA;
    } else if (seg.MatchKind == "confirmed") {
      ++kept;
    }
  }
  EXPECT_GT(kept, 0);
  // Only the two clauses the bids quote whole and the letter's addressee (the
  // tender's own name behind the bidder's "致：") are left out of each bid;
  // headings and contents lines that equal no tender paragraph are compared.
  ASSERT_EQ(stored.Config.TenderExclusion->ExcludedParagraphCountByDoc.size(), 2u);
  for (const auto& [doc, n] : stored.Config.TenderExclusion->ExcludedParagraphCountByDoc) EXPECT_EQ(n, 3) << doc;
  EXPECT_EQ(stored.Config.TenderExclusion->ExcludedParagraphCount, 6);
}

// Two bids share what only one hand writes, each piece holding a phrase of the
// tender: the price paragraph, the staffing paragraph, the contact line with one
// telephone number and the priced schedule. All of it is compared; the tender
// clauses both bids quote whole are not.
TEST_F(PipelineTest, ATenderPhraseLeavesTheBiddersOwnTextCompared) {
  Job j = RunWithTender({"bid_pump_east.docx", "bid_pump_west.docx"}, "tender_pump.docx");
  Job stored = Stored(j.ID);
  ASSERT_EQ(stored.Status, "completed");
  ASSERT_TRUE(stored.Config.TenderExclusion);
  auto pairs = repo_->ListPairsByJob({}, j.ID);
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 1u);
  auto segs = repo_->ListSegmentsByPair({}, pairs->front().ID);
  ASSERT_TRUE(segs);
  struct Piece {
    const char* name;
    const char* text;   // a phrase of the shared text
    const char* kind;   // the segment kind that carries it
    int compared = 0;   // segments holding it that stay compared
  };
  Piece pieces[] = {
      {"price paragraph", "叁拾捌万陆仟元整", "confirmed"},
      {"staffing paragraph", "我方拟派项目经理周立群", "confirmed"},
      {"contact line", "13905718826", "confirmed"},
      {"price schedule total", "386,000.00", "table_row"},
      {"price schedule row", "128,500.00", "table_row"},
      {"quoted clause 1.3", "1.3 投标人应对投标文件", "confirmed"},
      {"quoted clause 1.4", "1.4 投标报价应包含", "confirmed"},
  };
  for (const auto& seg : *segs) {
    for (Piece& p : pieces) {
      if (seg.ExcludedByTender || seg.MatchKind != p.kind) continue;
      if (seg.TextA.find(p.text) != std::string::npos && seg.TextB.find(p.text) != std::string::npos) ++p.compared;
    }
  }
  for (size_t k = 0; k < 5; ++k) EXPECT_GT(pieces[k].compared, 0) << pieces[k].name;
  // The clauses quoted whole never reach comparison: with five schedule cells
  // equal to the tender's form, they are what each bid leaves out.
  EXPECT_EQ(pieces[5].compared, 0);
  EXPECT_EQ(pieces[6].compared, 0);
  ASSERT_EQ(stored.Config.TenderExclusion->ExcludedParagraphCountByDoc.size(), 2u);
  for (const auto& [doc, n] : stored.Config.TenderExclusion->ExcludedParagraphCountByDoc) EXPECT_EQ(n, 7) << doc;
  EXPECT_EQ(stored.Config.TenderExclusion->ExcludedParagraphCount, 14);
}

// A tender with numbered clauses, a bid letter, an authorisation form and a
// price table. Two independent bids quote the clauses behind labels of their
// own and fill in the forms; a third copies passages, the telephone and a price
// row of the south bid; a fourth is a few pages of forms only.
TEST_F(PipelineTest, WhatEveryBidTakesFromTheTenderIsNoEvidence) {
  Job j = RunWithTender({"bid_station_north.docx", "bid_station_south.docx", "bid_station_copy.docx",
                         "bid_station_extract.docx"},
                        "tender_station.docx");
  ASSERT_EQ(Stored(j.ID).Status, "completed");
  auto pairs = repo_->ListPairsByJob({}, j.ID);
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 6u);
  auto name = [&](const std::string& id) {
    auto d = docs_->GetByID({}, id);
    return d ? d->FileName.substr(12, d->FileName.size() - 17) : std::string();  // "bid_station_" ... ".docx"
  };
  auto isEvidence = [](const SegmentRecord& s) {
    return !s.ExcludedByTender && (s.MatchKind == "confirmed" || s.MatchKind == "table_row") &&
           (s.EvidenceTier == "red" || s.EvidenceTier == "orange");
  };
  const std::vector<std::string> clauses = {"潜水排污泵机组3套，单台流量", "双端面机械密封", "软启动、过载保护",
                                            "不超过60日历天", "培训人数不少于5人"};
  const std::vector<std::string> copied = {
      "本机组叶轮采用双相不锈钢材料", "控制柜采用PLC加触摸屏方案", "本公司保证合同签订后五十天内完成供货",
      "供货前我公司将组织设计联络会", "设备运输采用专用托架固定", "安装完成后先进行单机空载试运行",
      "我公司对本项目实行项目经理负责制", "13977712345", "359,500.00"};
  std::string pairId;
  for (const auto& p : *pairs) {
    std::set<std::string> sides = {name(p.DocAID), name(p.DocBID)};
    const bool copying = sides == std::set<std::string>{"south", "copy"};
    auto segs = repo_->ListSegmentsByPair({}, p.ID);
    ASSERT_TRUE(segs);
    int aside = 0;
    for (const auto& s : *segs) {
      aside += s.ExcludedByTender;
      // A quoted clause is tender text in every bid, whatever label leads it.
      for (const auto& c : clauses) {
        if (!s.ExcludedByTender && s.MatchKind != "fingerprint") {
          EXPECT_EQ(s.TextA.find(c), std::string::npos) << c;
        }
      }
      if (!copying) {
        EXPECT_FALSE(isEvidence(s)) << *sides.begin() << "/" << *sides.rbegin() << ": " << s.TextA;
      }
    }
    // The forms' words two bids share are counted as set aside, as the
    // workspace counts them.
    EXPECT_EQ(aside, p.ExcludedSegmentCount);
    if (copying) {
      EXPECT_EQ(p.Flag, "high");
      for (const auto& c : copied) {
        const bool kept = std::any_of(segs->begin(), segs->end(), [&](const SegmentRecord& s) {
          return isEvidence(s) && s.TextA.find(c) != std::string::npos && s.TextB.find(c) != std::string::npos;
        });
        EXPECT_TRUE(kept) << c;
      }
    } else {
      EXPECT_EQ(p.Flag, "none") << *sides.begin() << "/" << *sides.rbegin();
      EXPECT_GT(p.ExcludedSegmentCount, 0) << *sides.begin() << "/" << *sides.rbegin();
    }
    if (sides == std::set<std::string>{"north", "south"}) pairId = p.ID;
  }

  // A rerun of the independent pair reads the job's other bids again: the cover
  // line all bids write stays no evidence, and the pair stays low.
  ASSERT_FALSE(pairId.empty());
  Job rerun = NewJob();
  ASSERT_TRUE(pipe_->RerunPair({}, rerun, pairId));
  auto after = repo_->GetPair({}, pairId);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Flag, "none");
  auto segs = repo_->ListSegmentsByPair({}, pairId);
  ASSERT_TRUE(segs);
  bool cover = false;
  for (const auto& s : *segs) {
    EXPECT_FALSE(isEvidence(s)) << s.TextA;
    cover = cover || s.TextA.find("投标文件") == 0;
  }
  EXPECT_TRUE(cover) << "the cover line is matched, and kept as a hint only";

  // Under a tight cap the pair's own passages take the room first: the stored
  // count of set-aside segments is what the pair keeps, as the workspace and
  // the workbook count them.
  Job capped = NewJob();
  capped.Config.TenderDocID = j.Config.TenderDocID;
  capped.Config.MaxDiffSegments = 2;
  ASSERT_TRUE(pipe_->Run({}, capped));
  auto cappedPairs = repo_->ListPairsByJob({}, capped.ID);
  ASSERT_TRUE(cappedPairs);
  int total = 0;
  for (const auto& p : *cappedPairs) {
    auto kept = repo_->ListSegmentsByPair({}, p.ID);
    ASSERT_TRUE(kept);
    const int aside = static_cast<int>(
        std::count_if(kept->begin(), kept->end(), [](const SegmentRecord& s) { return s.ExcludedByTender; }));
    EXPECT_EQ(aside, p.ExcludedSegmentCount);
    total += aside;
  }
  ASSERT_TRUE(Stored(capped.ID).Config.TenderExclusion);
  EXPECT_EQ(Stored(capped.ID).Config.TenderExclusion->ExcludedSegmentCount, total);
}

// The image stage stores each pair's picture summary; the screening tier skips
// it. Two bids of their own wording carry the same picture.
TEST_F(PipelineTest, TheImageStageStoresEachPairsPictureSummary) {
  const std::string png = codec::testing::Png(codec::testing::Pattern(48, 32, 1));
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"image\" Target=\"media/image1.png\"/></Relationships>";
  std::vector<std::string> paths;
  for (const auto& [name, text] : {std::pair{"bid_a.docx", "本公司承诺按期完成道路改造工程的全部施工任务，并提供现场照片如下。"},
                                   std::pair{"bid_b.docx", "我方具备市政公用工程施工总承包资质，近三年完成同类项目十余项。"}}) {
    const std::string body = std::string("<w:p><w:r><w:t>") + text + "</w:t></w:r></w:p><w:p>" +
                             image::testing::Drawing("rId1") + "</w:p>";
    const fs::path path = tmp_.Path() / name;
    ASSERT_TRUE(zip::testing::MakeDocx(path.string(), {{"word/document.xml", zip::testing::DocumentXml(body)},
                                                       {"word/_rels/document.xml.rels", rels},
                                                       {"word/media/image1.png", png}}));
    paths.push_back(path.string());
  }
  auto docs = importer_->Import({}, kProject, paths);
  ASSERT_TRUE(docs) << docs.error().Text();
  importer_->WaitIdle();
  for (const auto& d : *docs) {
    auto got = docs_->GetByID({}, d.ID);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->Status, "parsed") << got->ErrorMsg;
  }
  struct Case {
    std::string mode;
    bool summarised;
    std::string lastImageStep;
  } cases[] = {
      {"strict", true, "图片比对 1/1"},
      {std::string(kModeScreening), false, "快速档跳过图片比对"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.mode);
    Job j = NewJob();
    j.Config.AnalysisMode = cs.mode;
    auto s = pipe_->Run({}, j);
    ASSERT_TRUE(s) << s.error().Text();
    auto pairs = repo_->ListPairsByJob({}, j.ID);
    ASSERT_TRUE(pairs && pairs->size() == 1u);
    const std::string stored = pairs->front().ImageCompareJSON;
    if (cs.summarised) {
      auto summary = Json::parse(stored, nullptr, false);
      ASSERT_FALSE(summary.is_discarded()) << stored;
      EXPECT_GT(summary.value("exactCount", 0), 0);
      EXPECT_EQ(summary.value("countA", -1), summary.value("countB", -2));
      EXPECT_EQ(summary["matches"].size(), static_cast<size_t>(summary.value("exactCount", 0) +
                                                                summary.value("similarCount", 0)));
    } else {
      EXPECT_EQ(stored, "");
    }
    std::string last;
    for (const auto& e : events_->Kind("progress"))
      if (e.job == j.ID && e.a == "image_compare") last = e.b;
    EXPECT_EQ(last.rfind(cs.lastImageStep, 0), 0u) << last;
  }
}

// Names and templates that the writing program fills in are no sign of one
// hand; one real author shared by two bids still is. Two bids of their own
// wording and their own formatting, written with one program from Word's
// global template.
TEST_F(PipelineTest, ProgramDefaultMetadataRaisesNoFlag) {
  struct Case {
    const char* what;
    std::string author, editor;
    std::string flags, level;
  } cases[] = {
      {"default names", "Administrator", "Administrator", "null", "low"},
      {"one real author", "张三", "微软用户", R"(["same_author"])", "high"},
  };
  const char* paragraphs[] = {
      "<w:p><w:pPr><w:pStyle w:val=\"BodyA\"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"SimSun\" "
      "w:eastAsia=\"宋体\"/><w:sz w:val=\"24\"/></w:rPr><w:t>本公司承诺按期完成道路改造工程的全部施工任务，"
      "并派驻项目经理常驻现场。</w:t></w:r></w:p>",
      "<w:p><w:pPr><w:pStyle w:val=\"BodyB\"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii=\"SimHei\" "
      "w:eastAsia=\"黑体\"/><w:sz w:val=\"32\"/></w:rPr><w:t>我方具备市政公用工程施工总承包资质，"
      "近三年完成同类项目十余项。</w:t></w:r></w:p>"};
  const std::string app =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
      "<Template>Normal.dotm</Template><Application>Microsoft Office Word</Application></Properties>";
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string core =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator>" +
        c.author + "</dc:creator><cp:lastModifiedBy>" + c.editor + "</cp:lastModifiedBy></cp:coreProperties>";
    std::vector<std::string> paths;
    for (int side = 0; side < 2; ++side) {
      const fs::path path = tmp_.Path() / ("bid_" + std::to_string(round) + "_" + std::to_string(side) + ".docx");
      ASSERT_TRUE(zip::testing::MakeDocx(path.string(),
                                         {{"word/document.xml", zip::testing::DocumentXml(paragraphs[side])},
                                          {"docProps/core.xml", core},
                                          {"docProps/app.xml", app}}));
      paths.push_back(path.string());
    }
    ++round;
    auto docs = importer_->Import({}, kProject, paths);
    ASSERT_TRUE(docs) << docs.error().Text();
    importer_->WaitIdle();
    Job j = NewJob();
    j.Config.SelectedDocIDs = {(*docs)[0].ID, (*docs)[1].ID};
    auto s = pipe_->Run({}, j);
    ASSERT_TRUE(s) << s.error().Text();
    auto pairs = repo_->ListPairsByJob({}, j.ID);
    ASSERT_TRUE(pairs && pairs->size() == 1u);
    EXPECT_EQ(pairs->front().MetadataFlagsJSON, c.flags);
    // The stored flag is the review level of the risk gates ("low" stores as "none").
    EXPECT_EQ(pairs->front().Flag, FlagForLevel(c.level));
  }
}

// A normalized cache that hands every call on to another; the ones below
// change what they test.
class PassingNormCache : public normalize::Cache {
 public:
  explicit PassingNormCache(std::shared_ptr<normalize::Cache> inner) : inner_(std::move(inner)) {}
  Status Delete(CancelToken ctx, const std::string& docId) override { return inner_->Delete(ctx, docId); }
  Result<normalize::NormalizedDocumentPtr> Get(CancelToken ctx, const std::string& docId,
                                               const std::string& version) override {
    return inner_->Get(ctx, docId, version);
  }
  Status Put(CancelToken ctx, const std::string& docId, const std::string& version,
             const normalize::NormalizedDocument* doc) override {
    return inner_->Put(ctx, docId, version, doc);
  }

 private:
  std::shared_ptr<normalize::Cache> inner_;
};

// A normalized cache whose writes can be refused, counting those that ended.
class RefusingNormCache final : public PassingNormCache {
 public:
  using PassingNormCache::PassingNormCache;
  Status Put(CancelToken ctx, const std::string& docId, const std::string& version,
             const normalize::NormalizedDocument* doc) override {
    Status s = refuse ? Fail("normalized cache refused") : PassingNormCache::Put(ctx, docId, version, doc);
    ++written;
    return s;
  }
  std::atomic<bool> refuse{false};
  std::atomic<int> written{0};
};

// A document's normalized form is written while the rest of it is prepared: the
// write has ended before the document counts as prepared, and a refused write
// fails the job before any document counts, as a write in turn did.
TEST_F(PipelineTest, TheNormalizedWriteEndsBeforeItsDocumentIsCountedAndItsFailureFailsTheJob) {
  const auto docs = Import({"bid_road_original.docx", "bid_road_edited.docx"});
  auto cache = std::make_shared<RefusingNormCache>(normCache_);
  PipelineDeps d = deps_;
  d.normCache = cache;
  Pipeline pipe(d);

  std::vector<int> writtenWhenCounted;
  events_->onProgress = [&](const std::string& m) {
    if (m.rfind("指纹计算 ", 0) == 0) writtenWhenCounted.push_back(cache->written.load());
  };
  Job ok = NewJob();
  auto s = pipe.Run({}, ok);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_EQ(writtenWhenCounted.size(), 2u);
  EXPECT_GE(writtenWhenCounted[0], 1);
  EXPECT_EQ(writtenWhenCounted[1], 2);
  EXPECT_EQ(Stored(ok.ID).Status, "completed");

  // Entries left from the first run would be reused without a write.
  for (const auto& doc : docs) ASSERT_TRUE(normCache_->Delete({}, doc.ID));
  cache->refuse = true;
  writtenWhenCounted.clear();
  Job refused = NewJob();
  auto failed = pipe.Run({}, refused);
  events_->onProgress = nullptr;
  EXPECT_FALSE(failed);
  EXPECT_TRUE(writtenWhenCounted.empty());
  EXPECT_EQ(Stored(refused.ID).Status, "failed");
}

// A normalized cache whose first write waits until another document has been
// read from it, before or while it waits (or ten seconds have passed).
class HeldNormCache final : public PassingNormCache {
 public:
  using PassingNormCache::PassingNormCache;
  Result<normalize::NormalizedDocumentPtr> Get(CancelToken ctx, const std::string& docId,
                                               const std::string& version) override {
    {
      std::lock_guard lock(mu_);
      read_.insert(docId);
    }
    cv_.notify_all();
    return PassingNormCache::Get(ctx, docId, version);
  }
  Status Put(CancelToken ctx, const std::string& docId, const std::string& version,
             const normalize::NormalizedDocument* doc) override {
    std::unique_lock lock(mu_);
    if (!held_) {
      held_ = true;
      nextReadWhileHeld = cv_.wait_for(lock, std::chrono::seconds(10), [&] {
        return std::any_of(read_.begin(), read_.end(), [&](const std::string& id) { return id != docId; });
      });
    }
    lock.unlock();
    return PassingNormCache::Put(ctx, docId, version, doc);
  }
  bool nextReadWhileHeld = false;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> read_;
  bool held_ = false;
};

// A worker does not wait for its document's cache write: with one worker, the
// next document is taken on while the first one's write is still held.
TEST_F(PipelineTest, AWorkerTakesItsNextDocumentWhileTheLastOnesWriteRuns) {
  const auto docs = Import({"bid_road_original.docx", "bid_road_edited.docx"});
  for (const auto& doc : docs) ASSERT_TRUE(normCache_->Delete({}, doc.ID));
  auto cache = std::make_shared<HeldNormCache>(normCache_);
  PipelineDeps d = deps_;
  d.normCache = cache;
  d.processors = 1;
  Pipeline pipe(d);
  Job j = NewJob();
  auto s = pipe.Run({}, j);
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_TRUE(cache->nextReadWhileHeld);
  EXPECT_EQ(Stored(j.ID).Status, "completed");
}

// The matching callback stops the job for memory; by the time matching returns
// memory is free again, and the job still ends as memory pressure.
TEST_F(PipelineTest, MemoryStopDuringMatchingIsNotACancellation) {
  Import({"bid_road_original.docx", "bid_road_edited.docx"});
  static std::atomic<int> low{0};
  memguard::SetSource(std::make_unique<ArmedMemory>(&low));
  // Armed once matching starts: the pool's serialise test reads once, then the
  // callback's check reads twice (before and after its release).
  events_->onProgress = [](const std::string& m) {
    if (m.rfind("片段精算 0/1", 0) == 0) low = 3;
  };
  Job j = NewJob();
  auto s = pipe_->Run({}, j);
  events_->onProgress = nullptr;
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), memguard::kPressureText);
  Job stored = Stored(j.ID);
  EXPECT_EQ(stored.Status, "failed");
  EXPECT_EQ(stored.ErrorMsg, memguard::kPressureText);
}

}  // namespace
}  // namespace tendra::compare
