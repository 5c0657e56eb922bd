// The risk overview, its cache, the project cards, the visible counts and the
// pair rerun over a real store in a temporary data folder. Jobs and pairs are
// written straight into the store; job tasks run a stand-in that holds each
// job until the test releases it, so every scheduling step is deterministic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/compare_service.h"
#include "backend/app/compare/result_read_fixture.h"
#include "backend/app/export/report_export.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/left_out.h"
#include "backend/domain/compare/pipeline_test_support.h"
#include "backend/domain/compare/verdict.h"
#include "backend/domain/similarity/match_pair.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/pkg/memguard/memguard.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::app {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Two services can sit on the one store: svc_ schedules jobs that run StandIn, and real_, set by
// Analyse, reads the outcome of a real pipeline run. Tests steer the held jobs through mu_, cv_
// and the flags beneath them, and write jobs, documents and pairs with the helpers below.
class CompareResultTest : public ResultReadFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    memguard::SetSource(memguard::NewUnknownSource());
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    compare::PipelineDeps d;
    d.repo = repo_;
    d.docs = docs_;
    pipe_ = std::make_shared<compare::Pipeline>(d);
    CompareServiceDeps sd;
    sd.pipeline = pipe_;
    sd.repo = repo_;
    sd.docs = docs_;
    sd.projects = manager_;
    sd.metaRepo = meta_ = std::make_shared<storage::SQLiteMetadataRepo>(db_);
    sd.normCache = normCache_;
    // The lambda captures this, so the service must go before the members StandIn uses; TearDown
    // resets it explicitly for that.
    sd.runJob = [this](const CancelToken& ctx, compare::Job& job) { return StandIn(ctx, job); };
    svc_ = std::make_unique<CompareService>(std::move(sd));
  }
  // The gates open before the service goes. A job still held at the start of StandIn waits without
  // a cancel token, so releaseAll_ is what lets it leave.
  void TearDown() override {
    {
      std::lock_guard lock(mu_);
      releaseAll_ = true;
    }
    cv_.notify_all();
    svc_.reset();
    real_.reset();
    memguard::SetSource(nullptr);
    StoreFixture::TearDown();
  }

  // Stores the job "running", holds it until released, then completes it; a
  // rerun job empties its source job's caches first, as the pipeline does.
  Status StandIn(const CancelToken& ctx, compare::Job& job) {
    {
      // Before the run registers or stores anything (holdStart_).
      std::unique_lock lock(mu_);
      // Cancelling does not end this wait; it lasts until holdStart_ is off or releaseAll_ is set.
      cv_.wait(lock, [&] { return !holdStart_ || releaseAll_; });
    }
    return pipe_->RunTracked(ctx, job, [&](const CancelToken& token, compare::Job&) -> Status {
      job.Status = std::string(compare::kJobRunning);
      job.StartedAt = timefmt::Now();
      // The running status is stored before started_ is signalled, so a test that returns from
      // WaitStarted can read it from the store.
      if (auto s = repo_->UpdateJob({}, job); !s) return s;
      std::unique_lock lock(mu_);
      started_.insert(job.ID);
      cv_.notify_all();
      // The token ends the hold early on a cancel. The outcome of the wait is not looked at, so a
      // cancelled hold goes on to the same completion as a released one.
      cv_.wait(lock, token, [&] { return releaseAll_ || released_.contains(job.ID); });
      lock.unlock();
      // The caches emptied belong to the job the pair came from, not to the rerun job itself.
      // Tests that later find them filled therefore know that they were built again.
      if (!job.Config.RerunPairID.empty()) {
        auto pair = repo_->GetPair({}, job.Config.RerunPairID);
        if (!pair) return Fail(pair.error());
        (void)repo_->SaveL2ResultCache({}, pair->JobID, "");
        (void)repo_->SaveCardSummaryCache({}, pair->JobID, "");
      }
      job.Status = std::string(compare::kJobCompleted);
      job.EndedAt = timefmt::Now();
      return repo_->UpdateJob({}, job);
    });
  }
  // Gives up after 20 seconds, so a job that does not start fails the test instead of hanging it.
  bool WaitStarted(const std::string& id) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return started_.contains(id); });
  }
  // May be called before the job reaches its hold: the id stays in released_, and the wait checks
  // its condition before it blocks.
  void Release(const std::string& id) {
    {
      std::lock_guard lock(mu_);
      released_.insert(id);
    }
    cv_.notify_all();
  }

  // The counter keeps project names apart when a test creates several. A failed creation is
  // reported and gives an empty id.
  std::string Project(const std::string& name = "项目") {
    auto p = manager_->Create({}, name + std::to_string(++n_));
    EXPECT_TRUE(p);
    return p ? p->ID : "";
  }
  // Stores the document row alone, with no parsed content behind it even when the status says
  // parsed. Tests use this to get documents that exist but cannot be read.
  std::string Doc(const std::string& projectId, const std::string& name, const std::string& hash,
                  std::string path = "", std::string status = std::string(document::kStatusParsed)) {
    document::Document d;
    d.ID = "d" + std::to_string(++n_) + "-" + NewUuid().substr(0, 4);
    d.ProjectID = projectId;
    d.FileName = name;
    d.FilePath = std::move(path);
    d.FileHash = hash;
    d.Format = "docx";
    d.Status = std::move(status);
    EXPECT_TRUE(docs_->Save({}, d));
    return d.ID;
  }
  // The hash is computed from the given settings, so the job counts as current. Tests that need a
  // stale job overwrite or clear the hash afterwards.
  compare::Job Job(const std::string& projectId, std::string_view status, compare::Config cfg = compare::DefaultConfig(),
                   double percent = 0) {
    compare::Job j;
    j.ID = NewUuid();
    j.ProjectID = projectId;
    j.Status = std::string(status);
    cfg.NormConfigHash = compare::ComputeNormConfigHash(cfg);
    j.Config = std::move(cfg);
    j.Progress = {"x", percent, ""};
    // The shared counter moves the time on by a second a step, so later jobs are newer and the
    // latest one is certain. With n_ going from 4 to 5 the time is 1'700'000'005'000 ms.
    j.CreatedAt = timefmt::FromUnixMillis(1'700'000'000'000 + (++n_) * 1000);
    if (status == compare::kJobCompleted || status == compare::kJobFailed || status == compare::kJobCancelled)
      j.EndedAt = j.CreatedAt;
    EXPECT_TRUE(repo_->CreateJob({}, j));
    return j;
  }
  // Both scores take the evidence value, and the flags default to the JSON text null, not to an
  // empty string. The record's own flag stays "none", so a higher level in an overview must have
  // been worked out when it was read.
  compare::PairRecord Pair(const std::string& jobId, const std::string& a, const std::string& b, double evidence = 0.5,
                           std::string flags = "null", int excluded = 0, std::string images = "") {
    compare::PairRecord p;
    p.ID = NewUuid();
    p.JobID = jobId;
    p.DocAID = a;
    p.DocBID = b;
    p.OverallScore = evidence;
    p.EvidenceScore = evidence;
    p.MetadataFlagsJSON = std::move(flags);
    p.ExcludedSegmentCount = excluded;
    p.ImageCompareJSON = std::move(images);
    p.Flag = "none";
    EXPECT_TRUE(repo_->SavePairs({}, {p}));
    return p;
  }
  // An empty string means that nothing is cached for the job.
  std::string L2(const std::string& jobId) { return *repo_->LoadL2ResultCache({}, jobId); }

  // Imports the files into the project, runs a real analysis and reads its
  // overview through a real compare service (kept in real_). each, when set,
  // runs before every pair's matching with the two documents' paths.
  void Analyse(const std::string& projectId, const std::vector<std::string>& paths,
               std::vector<document::Document>* docs, CompareResultDTO* overview,
               std::function<void(const std::string&, const std::string&)> each = {}) {
    auto norm = normalize::NewService();
    // An ASSERT leaves just this helper and not the test, which is why callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(norm);
    auto importer = std::make_shared<document::Importer>(docs_, parseCache_, normCache_, RealRegistry(), nullptr);
    auto imported = importer->Import({}, projectId, paths);
    ASSERT_TRUE(imported) << imported.error().Text();
    // The importer must be idle before the analysis reads the documents. What docs receives is the
    // state Import returned, so a test that needs a final status reads the document again.
    importer->WaitIdle();
    *docs = *imported;
    compare::PipelineDeps d = storage::StorePipelineDeps(
        db_, repo_, docs_, importer, *norm, normCache_, meta_);
    if (each) {
      // The wrapper runs the hook and then the real matching, so an exception from the hook
      // strikes where a failing match would.
      d.matcher = [this, each](const similarity::Service& svc, const CancelToken& ctx, const std::string& a,
                               const std::string& b, const similarity::DocumentMap& m,
                               const fingerprint::FingerprintMap* fps, double pre, const similarity::MatchOptions& o) {
        each(docs_->GetByID({}, a)->FilePath, docs_->GetByID({}, b)->FilePath);
        return similarity::matchOnePair(svc, ctx, a, b, m, fps, pre, o);
      };
    }
    compare::Pipeline pipeline(d);
    compare::Job job = Job(projectId, compare::kJobPending);
    // The pipeline runs directly on this thread's call, without the scheduler or StandIn.
    ASSERT_TRUE(pipeline.Run({}, job));
    // Kept in a member so that the test can read the overview a second time after this helper has
    // returned.
    real_ = std::make_unique<CompareService>(ResultReadDeps(repo_, importer, *norm, meta_));
    auto r = real_->Results().GetLatestResult(projectId);
    ASSERT_TRUE(r) << r.error().Text();
    *overview = std::move(*r);
  }
  std::string Card(const std::string& jobId) { return *repo_->LoadCardSummaryCache({}, jobId); }

  // A completed job with four pairs: one with the
  // tender document, one same-file pair, one with images only in its flags.
  struct Four {
    std::string project, tender, a, b, c;
    compare::Job job;
    compare::PairRecord tenderPair, sameFile, imageFlags, plain;
  };
  // The pairs are a with the tender document, a with b, b with c, and a with c. Documents a and b
  // share a hash, which is what makes theirs the same-file pair.
  Four MakeFour() {
    Four f;
    f.project = Project();
    f.tender = Doc(f.project, "招标文件.docx", "h-t");
    f.a = Doc(f.project, "甲.docx", "h-same");
    // Another bidder's byte copy of 甲's file.
    f.b = Doc(f.project, "乙.docx", "h-same");
    f.c = Doc(f.project, "丙.docx", "h-c");
    compare::Config cfg = compare::DefaultConfig();
    cfg.TenderDocID = f.tender;
    cfg.SelectedDocIDs = {f.tender, f.a, f.b, f.c};
    cfg.TenderExclusion = std::make_shared<compare::TenderExclusionStats>();
    cfg.TenderExclusion->Enabled = true;
    cfg.TenderExclusion->TenderDocID = f.tender;
    // Equals the sum of the excluded segments given to the pairs below, 4 for the tender pair and
    // 1 for the same-file pair.
    cfg.TenderExclusion->ExcludedSegmentCount = 5;
    f.job = Job(f.project, compare::kJobCompleted, cfg);
    f.tenderPair = Pair(f.job.ID, f.a, f.tender, 0.9, "null", 4);
    f.sameFile = Pair(f.job.ID, f.a, f.b, 0.6, R"(["same_author"])", 1);
    f.imageFlags = Pair(f.job.ID, f.b, f.c, 0.3, R"(["shared_image_hash","similar_image"])");
    f.plain = Pair(f.job.ID, f.a, f.c, 0.2);
    return f;
  }

  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
  std::shared_ptr<storage::SQLiteMetadataRepo> meta_;
  std::shared_ptr<compare::Pipeline> pipe_;
  // Runs StandIn for its jobs, so nothing is really compared through it.
  std::unique_ptr<CompareService> svc_;
  std::unique_ptr<CompareService> real_;
  // Guards started_, released_ and releaseAll_. StandIn reads holdStart_ under it too, so that
  // flag must be set before a job is launched.
  std::mutex mu_;
  // The _any variant is needed because it has the wait that also takes a stop token.
  std::condition_variable_any cv_;
  std::set<std::string> started_, released_;
  bool releaseAll_ = false;
  // Holds jobs before they are tracked or stored as running, whereas released_ lets go of jobs
  // that already are.
  bool holdStart_ = false;
  // Shared by Project, Doc and Job, so one sequence gives distinct names and ids and rising
  // creation times.
  int n_ = 0;
};

// The pointer leads into r.Matrix and is valid as long as the overview lives unchanged. A pair
// without a cell gives null, which tests use to prove a pair was left out.
const MatrixCellDTO* cellOf(const CompareResultDTO& r, const std::string& pairId) {
  for (const auto& c : r.Matrix)
    if (c.PairID == pairId) return &c;
  return nullptr;
}

// ---- the overview ------------------------------------------------------------------------

TEST_F(CompareResultTest, OverviewOfTheFourPairJob) {
  const Four f = MakeFour();
  auto r = svc_->Results().GetResultByJob(f.job.ID);
  ASSERT_TRUE(r) << r.error().Text();
  // The tender pair is neither ranked nor a cell, but its excluded segments count.
  EXPECT_EQ(r->PairCount, 3);
  EXPECT_EQ(r->Matrix.size(), 3u);
  EXPECT_EQ(cellOf(*r, f.tenderPair.ID), nullptr);
  for (const auto& d : r->Documents) EXPECT_NE(d.ID, f.tender);
  EXPECT_EQ(r->Documents.size(), 3u);
  // Four documents were selected; the tender document is not counted among them.
  EXPECT_EQ(r->SelectedDocCount, 3);
  ASSERT_TRUE(r->TenderExclusion);
  // The tender pair with 4 excluded segments and the same-file pair with 1 are affected; the other
  // two have none.
  EXPECT_EQ(r->TenderExclusion->AffectedPairCount, 2);
  EXPECT_EQ(r->TenderExclusion->ExcludedSegmentCount, 5);

  const MatrixCellDTO* same = cellOf(*r, f.sameFile.ID);
  ASSERT_NE(same, nullptr);
  EXPECT_TRUE(same->SameFile);
  // The stored evidence is 0.6 and the stored flag "none", so the level follows from the equal
  // file hashes.
  EXPECT_EQ(same->RiskLevel, "high");
  ASSERT_TRUE(r->SameFilePairs);
  ASSERT_EQ(r->SameFilePairs->size(), 1u);
  EXPECT_EQ((*r->SameFilePairs)[0].FileHash, "h-same");

  const MatrixCellDTO* img = cellOf(*r, f.imageFlags.ID);
  ASSERT_NE(img, nullptr);
  // The pair has no stored image comparison, so its two image flags give the hit count, while the
  // exact and similar counts have no source and stay 0.
  EXPECT_EQ(img->ImageHitCount, 2);
  EXPECT_EQ(img->ImageExactCount, 0);
  EXPECT_EQ(img->ImageSimilarCount, 0);
  EXPECT_EQ(img->DimensionScores.Image, 40);

  // The high same-file pair ranks first; the built overview is cached valid.
  EXPECT_EQ(r->TopPairs.front().PairID, f.sameFile.ID);
  // The flag follows the level worked out for the overview, not the "none" in the pair's record.
  EXPECT_EQ(r->TopPairs.front().Flag, "high");
  EXPECT_EQ(r->TopPairs.front().Scores.Flag, "high");
  // Reading the overview is what filled the cache; decoding checks its shape, version and job id
  // together.
  ASSERT_TRUE(decodeL2ResultCache(L2(f.job.ID), f.job.ID));
  const Json wire = ToJson(*r);
  // Alphabetical order would put documents first, so this shows that the wire keeps the fields in
  // the order they are written.
  EXPECT_EQ(wire.begin().key(), "jobId");
  // The record holds the flags as JSON text; the wire must carry a real array, not that text.
  EXPECT_TRUE(wire["topPairs"][0]["metadataFlags"].is_array());
}

// A document removed after the analysis: the overview, cached before, names the
// pairs that hold it, and opening one of them says why it cannot be read.
TEST_F(CompareResultTest, PairsOfARemovedDocumentSaySoWhereverTheyAreRead) {
  const Four f = MakeFour();
  // This read fills the cache, so the next one, after the deletion, starts from an overview that
  // knows nothing of the removal.
  auto before = svc_->Results().GetResultByJob(f.job.ID);
  ASSERT_TRUE(before) << before.error().Text();
  EXPECT_TRUE(before->RemovedDocIDs.empty());
  // With nothing removed the key is absent rather than an empty array.
  EXPECT_FALSE(ToJson(*before).contains("removedDocIds"));
  ASSERT_TRUE(docs_->Delete({}, f.c));

  auto after = svc_->Results().GetResultByJob(f.job.ID);
  ASSERT_TRUE(after) << after.error().Text();
  EXPECT_EQ(after->RemovedDocIDs, std::vector<std::string>{f.c});
  std::map<std::string, bool> removed;
  for (const auto& p : after->TopPairs) removed[p.PairID] = p.DocRemoved;
  // Document c is in two of the three pairs, and just those carry the mark.
  EXPECT_EQ(removed, (std::map<std::string, bool>{{f.sameFile.ID, false}, {f.imageFlags.ID, true}, {f.plain.ID, true}}));
  const Json wire = ToJson(*after);
  EXPECT_EQ(wire["removedDocIds"], Json::array({f.c}));
  // The marks must be added to the cached overview when it is read, since the documents can change
  // after it was stored.
  EXPECT_THAT(L2(f.job.ID), ::testing::Not(HasSubstr("removedDocIds"))) << "the mark is not cached";
  // Emptying the cache forces a build from the stored records, which must name the same removed
  // document as the cached path did.
  ASSERT_TRUE(repo_->SaveL2ResultCache({}, f.job.ID, ""));
  auto rebuilt = svc_->Results().GetResultByJob(f.job.ID);
  ASSERT_TRUE(rebuilt) << rebuilt.error().Text();
  EXPECT_EQ(rebuilt->RemovedDocIDs, std::vector<std::string>{f.c});

  // The whole workspace and a single paragraph range are separate ways into a pair, and both must
  // give the same reason.
  for (const auto& pair : {f.plain, f.imageFlags}) {
    auto ws = svc_->Workspace().GetPairWorkspace(pair.ID, true);
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error().Text(), compare::kErrPairDocumentRemoved);
    auto range = svc_->Workspace().GetWorkspaceParagraphRange(pair.ID, "a", 0, 10);
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().Text(), compare::kErrPairDocumentRemoved);
  }
}

TEST_F(CompareResultTest, OverviewWithoutPairsAndWithMoreThanTwoHundred) {
  const std::string p = Project();
  const compare::Job empty = Job(p, compare::kJobCompleted);
  auto r = svc_->Results().GetResultByJob(empty.ID);
  ASSERT_TRUE(r) << r.error().Text();
  const Json j = ToJson(*r);
  EXPECT_EQ(j["pairCount"], 0);
  EXPECT_EQ(j["topPairs"], Json::array());
  EXPECT_EQ(j["matrix"], Json::array());
  EXPECT_EQ(j["documents"], Json::array());
  // No same-file pairs is null on the wire, unlike the three lists above, which are empty arrays.
  EXPECT_TRUE(j["sameFilePairs"].is_null());
  // The overview of a job without pairs must still pass as a usable cache entry, or it would be
  // built again on every read.
  EXPECT_TRUE(l2CacheRawFieldsOKForCard(L2(empty.ID)));

  const compare::Job big = Job(p, compare::kJobCompleted);
  std::vector<compare::PairRecord> pairs;
  for (int i = 0; i < 250; ++i) {
    compare::PairRecord pr;
    pr.ID = "p" + std::to_string(i);
    pr.JobID = big.ID;
    // No document is stored under these ids, so the overview has to cope with 250 pairs whose
    // documents it cannot look up.
    pr.DocAID = "x" + std::to_string(i);
    pr.DocBID = "y" + std::to_string(i);
    pr.MetadataFlagsJSON = "null";
    pairs.push_back(pr);
  }
  ASSERT_TRUE(repo_->SavePairs({}, pairs));
  auto b = svc_->Results().GetResultByJob(big.ID);
  ASSERT_TRUE(b) << b.error().Text();
  // The ranked list and the pair count stop at 200, while the matrix keeps a cell for each of the
  // 250 pairs.
  EXPECT_EQ(b->PairCount, 200);
  EXPECT_EQ(b->TopPairs.size(), 200u);
  EXPECT_EQ(b->Matrix.size(), 250u);
  // When p0 leads, its name falls back to the document id x0, because no document row supplies
  // one.
  EXPECT_EQ(b->TopPairs[0].DocAName, b->TopPairs[0].PairID == "p0" ? "x0" : b->TopPairs[0].DocAName);
}

TEST_F(CompareResultTest, RankingByLevelThenMatchesThenFocusHits) {
  std::vector<PairSummaryDTO> v(4);
  // The 15 matches must not lift this pair above a medium one with a single match. The two high
  // pairs tie at 3 matches, so the focus hits, 4 against 1, decide between them.
  v[0] = {.PairID = "low15", .RiskLevel = "low", .SegmentCount = 15};
  v[1] = {.PairID = "med1", .RiskLevel = "medium", .SegmentCount = 1};
  v[2] = {.PairID = "high-f1", .RiskLevel = "high", .SegmentCount = 3, .FocusKeywordHitCount = 1};
  v[3] = {.PairID = "high-f4", .RiskLevel = "high", .SegmentCount = 3, .FocusKeywordHitCount = 4};
  rankPairSummaries(v);
  std::vector<std::string> order;
  for (const auto& s : v) order.push_back(s.PairID);
  EXPECT_EQ(order, (std::vector<std::string>{"high-f4", "high-f1", "med1", "low15"}));
}

TEST_F(CompareResultTest, SameFilePairsAndFormatEvidenceCounts) {
  // Documents 1, 2 and 3 share a hash and give three pairs. Document 4 has an empty hash and must
  // appear in none.
  const auto same = buildSameFilePairs({{"1", "丙"}, {"2", "甲"}, {"3", "乙"}, {"4", "丁"}},
                                       {{"1", "h"}, {"2", "h"}, {"3", "h"}, {"4", ""}});
  ASSERT_EQ(same.size(), 3u);
  std::vector<std::string> pairs;
  for (const auto& s : same) pairs.push_back(s.DocAID + s.DocBID);
  // A–B, A–C, B–C by id, then sorted by names in byte order (丙乙 < 丙甲 < 甲乙).
  EXPECT_EQ(pairs, (std::vector<std::string>{"13", "12", "23"}));

  struct Case {
    std::vector<double> scores;
    double overall;
    // In order: no dimension reaches 0.8, so all three count; one does and counts alone; there are
    // no dimensions but the overall score is above 0; there are no dimensions and the score is 0.
    int want;
  } cases[] = {{{0.3, 0.5, 0.7}, 0.3, 3}, {{0.85, 0.5, 0.1}, 0.3, 1}, {{}, 0.3, 1}, {{}, 0, 0}};
  for (const auto& c : cases) {
    format::PairDetail d;
    d.OverallScore = c.overall;
    for (double s : c.scores) d.Dimensions.push_back({.Score = s});
    EXPECT_EQ(formatEvidenceCountFromDetail(d), c.want) << c.scores.size();
  }
}

TEST_F(CompareResultTest, CacheTextsThatAreRebuiltAndOneThatIsServed) {
  const std::string p = Project();
  const compare::Job job = Job(p, compare::kJobCompleted);
  const compare::Job other = Job(p, compare::kJobCompleted);
  // The 99 marks a cached answer. The job selects no documents, so an overview built from the
  // store gives 0 instead, and the count tells which path was taken.
  auto valid = [&](const std::string& jobId) {
    return R"({"v":10,"result":{"jobId":")" + jobId + R"(","projectId":"x","pairCount":0,"selectedDocCount":99,"matrix":[]}})";
  };
  // In order: a pair count that is null, a string or missing, an older version, another job's id,
  // a null matrix, and a text that is not JSON. The other parts of an envelope are valid, so one
  // defect must be enough to reject it.
  const std::string cases[] = {
      R"({"v":10,"result":{"jobId":")" + job.ID + R"(","pairCount":null,"selectedDocCount":99,"matrix":[]}})",
      R"({"v":10,"result":{"jobId":")" + job.ID + R"(","pairCount":"0","selectedDocCount":99,"matrix":[]}})",
      R"({"v":10,"result":{"jobId":")" + job.ID + R"(","selectedDocCount":99,"matrix":[]}})",
      R"({"v":9,"result":{"jobId":")" + job.ID + R"(","pairCount":0,"selectedDocCount":99,"matrix":[]}})",
      valid(other.ID),
      R"({"v":10,"result":{"jobId":")" + job.ID + R"(","pairCount":0,"selectedDocCount":99,"matrix":null}})",
      "not json",
  };
  for (const auto& text : cases) {
    ASSERT_TRUE(repo_->SaveL2ResultCache({}, job.ID, text));
    auto r = svc_->Results().GetResultByJob(job.ID);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->SelectedDocCount, 0) << text;
    // The rebuilt overview must also replace the bad text, or the next read would have to build it
    // again.
    EXPECT_NE(L2(job.ID), text) << "overwritten: " << text;
  }
  ASSERT_TRUE(repo_->SaveL2ResultCache({}, job.ID, valid(job.ID)));
  auto served = svc_->Results().GetResultByJob(job.ID);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->SelectedDocCount, 99);
}

TEST_F(CompareResultTest, AStaleJobIsServedFromItsCacheAndRefusedWithout) {
  const std::string p = Project();
  const std::string a = Doc(p, "a.docx", "1");
  const std::string b = Doc(p, "b.docx", "2");
  compare::Job cached = Job(p, compare::kJobCompleted);
  compare::Job uncached = Job(p, compare::kJobCompleted);
  for (auto* j : {&cached, &uncached}) {
    // This hash differs from the one computed for the job's settings, which makes both jobs stale.
    // They differ just in whether an overview is cached.
    j->Config.NormConfigHash = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(repo_->UpdateJob({}, *j));
    Pair(j->ID, a, b);
  }
  CompareResultDTO stored;
  stored.JobID = cached.ID;
  stored.ProjectID = p;
  // The job's settings select no documents, so a 7 in the answer can come from the cache alone.
  stored.SelectedDocCount = 7;
  ASSERT_TRUE(repo_->SaveL2ResultCache({}, cached.ID, encodeL2ResultCache(stored)));
  auto served = svc_->Results().GetResultByJob(cached.ID);
  ASSERT_TRUE(served) << served.error().Text();
  EXPECT_EQ(served->SelectedDocCount, 7);
  // Without a cached overview the read has to count visible matches from the pair's workspace, and
  // a stale job is refused there.
  auto refused = svc_->Results().GetResultByJob(uncached.ID);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Text(), ::testing::StartsWith("visible count: [ERR_WORKSPACE_STALE]"));
  // A refused build must leave the cache empty, so that no partial overview is served later.
  EXPECT_EQ(L2(uncached.ID), "");
}

TEST_F(CompareResultTest, ResultReadsAndJobListsRefuseWhatTheyShould) {
  const std::string p = Project();
  const compare::Job running = Job(p, compare::kJobRunning);
  EXPECT_EQ(svc_->Results().GetResultByJob(running.ID).error().Text(), "[ERR_NOT_FOUND] 任务尚未完成");
  // The project has a job, but none that is completed, so there is no latest result to give.
  EXPECT_EQ(svc_->Results().GetLatestResult(p).error().Text(), std::string(compare::kErrNoResult));
  EXPECT_EQ(svc_->Results().ListCompareJobs("", 5).error().Text(), std::string(kErrProjectIDRequired));
  const compare::Job failed = Job(p, compare::kJobFailed);
  Pair(failed.ID, "a", "b");
  for (int i = 0; i < 22; ++i) Job(p, compare::kJobQueued);
  // The project now has 24 jobs: one running, one failed and 22 queued. A limit of 0 falls back to
  // 20.
  auto jobs = svc_->Results().ListCompareJobs(p, 0);
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->size(), 20u);
  auto few = svc_->Results().ListCompareJobs(p, 30);
  ASSERT_TRUE(few);
  for (const auto& s : *few)
    if (s.JobID == failed.ID) {
      // The failed job has a stored pair, but the list reports none for a job that did not
      // complete.
      EXPECT_EQ(s.PairCount, 0);
    }
}

// ---- visible counts and metadata fields -------------------------------------------------------

TEST_F(CompareResultTest, VisibleCountsSkipEntityReviewsAndRemovedDocumentsAndNameAFailedPair) {
  const std::string p = Project();
  const compare::Job job = Job(p, compare::kJobCompleted);
  // The two ids name no stored document, which stands for documents removed since the analysis.
  auto review = Pair(job.ID, "gone-a", "gone-b");
  compare::SegmentRecord s;
  s.ID = NewUuid();
  s.PairID = review.ID;
  s.MatchKind = std::string(compare::kKindEntityReview);
  s.TextA = s.TextB = "甲公司";
  ASSERT_TRUE(repo_->SaveSegments({}, {s}));
  auto counts = svc_->Results().pairVisibleCountsFromWorkspace({}, job, {review});
  ASSERT_TRUE(counts) << counts.error().Text();
  // An entity review is neither a content match nor a fingerprint hint, so the pair stays at 0 in
  // both.
  EXPECT_EQ(counts->content.at(review.ID), 0);
  EXPECT_EQ(counts->fingerprint.at(review.ID), 0);

  s.ID = NewUuid();
  // A confirmed match would count if its documents were there, so the zeros below come from the
  // missing documents and not from the kind of segment.
  s.MatchKind = std::string(compare::kKindConfirmed);
  ASSERT_TRUE(repo_->SaveSegments({}, {s}));
  // Its documents were removed: nothing to show, and the other pairs still count.
  auto removed = svc_->Results().pairVisibleCountsFromWorkspace({}, job, {review});
  ASSERT_TRUE(removed) << removed.error().Text();
  EXPECT_EQ(removed->content.at(review.ID), 0);
  EXPECT_EQ(removed->fingerprint.at(review.ID), 0);

  // Documents that are there but cannot be read fail the call, naming the pair.
  auto unread = Pair(job.ID, Doc(p, "a.docx", "ha"), Doc(p, "b.docx", "hb"));
  // The segment is saved again under a new id and for another pair; the earlier pair keeps its own
  // two.
  s.ID = NewUuid();
  s.PairID = unread.ID;
  ASSERT_TRUE(repo_->SaveSegments({}, {s}));
  // The readable-as-zero pair comes first, which shows that the failure stems from the second pair
  // and that its id is the one reported.
  auto failed = svc_->Results().pairVisibleCountsFromWorkspace({}, job, {review, unread});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Text(), HasSubstr("pair " + unread.ID + " visible count: "));
  EXPECT_THAT(failed.error().Text(), HasSubstr("; workspace: "));
  // Of two failing pairs, counted side by side, the first in the given order is named.
  auto other = Pair(job.ID, Doc(p, "c.docx", "hc"), Doc(p, "d.docx", "hd"));
  s.ID = NewUuid();
  s.PairID = other.ID;
  ASSERT_TRUE(repo_->SaveSegments({}, {s}));
  // The pair with removed documents does not fail, so it is passed over in both orders: the first
  // list names unread, the second other.
  for (const auto& order : {std::vector{review, unread, other}, std::vector{other, review, unread}}) {
    auto first = svc_->Results().pairVisibleCountsFromWorkspace({}, job, order);
    ASSERT_FALSE(first);
    const std::string named = order[0].ID == other.ID ? other.ID : unread.ID;
    EXPECT_THAT(first.error().Text(), ::testing::StartsWith("pair " + named + " visible count: "));
  }

  compare::Job stale = job;
  // Clearing the hash makes the job stale, yet with no pairs to count the call succeeds and
  // returns empty counts.
  stale.Config.NormConfigHash.clear();
  auto none = svc_->Results().pairVisibleCountsFromWorkspace({}, stale, {});
  EXPECT_TRUE(none && none->content.empty());
}

TEST_F(CompareResultTest, MetadataSameFields) {
  using R = std::vector<metadata::Record>;
  // Repeated keys become separate records, as a document with two authors has them.
  auto rec = [](std::initializer_list<std::pair<const char*, const char*>> kv) {
    R out;
    for (const auto& [k, v] : kv) out.push_back({.Key = k, .Value = v});
    return out;
  };
  struct Case {
    const char* name;
    R a, b;
    // A key counts once however many values it has, so two equal authors give 1. With creator_tool
    // present the producer is not consulted: P on both sides beside X and Y gives 0. Where the
    // author, editor and template are program defaults, the shared company alone leaves 1.
    int want;
  } cases[] = {
      {"producer stands in for the creator tool", rec({{"producer", "WPS"}}), rec({{"creator_tool", "WPS"}}), 1},
      {"producer alone is never compared", rec({{"producer", "P"}, {"creator_tool", "X"}}), rec({{"producer", "P"}, {"creator_tool", "Y"}}), 0},
      {"two authors do not match one", rec({{"author", "张三"}, {"author", "李四"}}), rec({{"author", "张三"}}), 0},
      {"two authors match the same two", rec({{"author", "张三"}, {"author", "李四"}}), rec({{"author", "张三"}, {"author", "李四"}}), 1},
      {"image and format keys never count", rec({{"embedded_image_foo", "1"}, {"format_source", "x"}, {"embedded_image_sha256", "1"}}),
       rec({{"embedded_image_foo", "1"}, {"format_source", "x"}, {"embedded_image_sha256", "1"}}), 0},
      {"other shared keys count", rec({{"company", "C"}, {"custom", "v"}}), rec({{"company", "C"}, {"custom", "v"}}), 2},
      {"surrounding blanks do not matter", rec({{"title", " 标书 "}}), rec({{"title", "标书"}}), 1},
      {"blank values never match", rec({{"title", "  "}}), rec({{"title", ""}}), 0},
      {"names and templates the program filled in are no shared field",
       rec({{"author", "Administrator"}, {"last_modified_by", "微软用户"}, {"template_source", "Normal.dotm"}, {"company", "C"}}),
       rec({{"author", "Administrator"}, {"last_modified_by", "微软用户"}, {"template_source", "Normal.dotm"}, {"company", "C"}}), 1},
      {"in any letter case", rec({{"author", "ADMIN"}, {"template_source", "normal"}}),
       rec({{"author", "ADMIN"}, {"template_source", "normal"}}), 0},
      {"a real name beside a default still counts", rec({{"author", "Administrator"}, {"author", "张三"}}),
       rec({{"author", "Administrator"}, {"author", "张三"}}), 1},
      {"a default name is only a default where names are", rec({{"title", "Administrator"}, {"company", "Normal"}}),
       rec({{"title", "Administrator"}, {"company", "Normal"}}), 2},
      {"real names and templates still count", rec({{"author", "张三"}, {"last_modified_by", "李四"}, {"template_source", "投标模板.dotx"}}),
       rec({{"author", "张三"}, {"last_modified_by", "李四"}, {"template_source", "投标模板.dotx"}}), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(countMetadataSameFields(c.a, c.b), c.want) << c.name;
}

TEST_F(CompareResultTest, TheOverviewOfARealAnalysisCountsItsVisibleMatches) {
  const std::string p = Project();
  auto norm = normalize::NewService();
  ASSERT_TRUE(norm);
  // This is the one sentence both bids contain, so the single pair must show exactly one match.
  const std::string shared =
      "投标人应当按照招标文件的要求编制投标文件，并对投标文件的真实性、准确性和完整性负责，不得弄虚作假。";
  auto importer = ImportBids(p, {{"a.docx", {"a.docx", shared, "甲公司的项目经理为张三，联系电话一三九。"}},
                                 {"b.docx", {"b.docx", shared, "乙公司承诺按期完成全部施工任务。"}}});
  compare::PipelineDeps d = storage::StorePipelineDeps(
      db_, repo_, docs_, importer, *norm, normCache_, meta_);
  compare::Pipeline pipeline(d);
  compare::Job job = Job(p, compare::kJobPending);
  ASSERT_TRUE(pipeline.Run({}, job));
  CompareService real(ResultReadDeps(repo_, importer, *norm, meta_));
  auto r = real.Results().GetLatestResult(p);
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->Matrix.size(), 1u);
  EXPECT_EQ(r->Matrix[0].SegmentCount, 1);
  // The matrix cell, the ranked summary and the direct count further down must agree, because
  // users see the same figure in different places.
  EXPECT_EQ(r->TopPairs[0].SegmentCount, 1);
  EXPECT_EQ(r->SelectedDocCount, 2);
  auto pairs = repo_->ListPairsByJob({}, job.ID);
  ASSERT_TRUE(pairs);
  // The job is read back so that the count works with the settings as the run stored them.
  auto counts = real.Results().pairVisibleCountsFromWorkspace({}, *repo_->GetJob({}, job.ID), *pairs);
  ASSERT_TRUE(counts) << counts.error().Text();
  EXPECT_EQ(counts->content.at(pairs->front().ID), 1);
}

// Counting every pair of a job at once gives each pair the counts its own
// light workspace shows.
TEST_F(CompareResultTest, VisibleCountsOfAllPairsAtOnceAreThoseOfEachPairAlone) {
  const std::string p = Project();
  auto norm = normalize::NewService();
  ASSERT_TRUE(norm);
  const std::string shared =
      "投标人应当按照招标文件的要求编制投标文件，并对投标文件的真实性、准确性和完整性负责，不得弄虚作假。";
  // Bids a and b share this paragraph and the one above, c shares just the one above, and d shares
  // neither. The pairs therefore differ in what they should count.
  const std::string copied = "我方承诺设备到货后七日内完成安装调试，并派驻两名工程师常驻现场提供技术支持服务。";
  auto importer = ImportBids(p, {{"a.docx", {"a.docx", shared, copied}},
                                 {"b.docx", {"b.docx", shared, copied}},
                                 {"c.docx", {"c.docx", shared, "丙公司承诺按期完成全部施工任务并接受业主的监督检查。"}},
                                 {"d.docx", {"d.docx", "丁公司的质量保证期为五年，自工程竣工验收合格之日起计算。"}}});
  compare::PipelineDeps d = storage::StorePipelineDeps(
      db_, repo_, docs_, importer, *norm, normCache_, meta_);
  compare::Pipeline pipeline(d);
  compare::Job job = Job(p, compare::kJobPending);
  ASSERT_TRUE(pipeline.Run({}, job));
  CompareService real(ResultReadDeps(repo_, importer, *norm, meta_));
  auto pairs = repo_->ListPairsByJob({}, job.ID);
  ASSERT_TRUE(pairs);
  ASSERT_GE(pairs->size(), 3u);
  auto counts = real.Results().pairVisibleCountsFromWorkspace({}, *repo_->GetJob({}, job.ID), *pairs);
  ASSERT_TRUE(counts) << counts.error().Text();
  int total = 0;
  for (const auto& pair : *pairs) {
    // Goes through one pair's own workspace, so the loop compares two ways of counting over the
    // same stored data.
    auto alone = real.Results().visibleCountsFromPairWorkspace(pair.ID);
    ASSERT_TRUE(alone) << alone.error().Text();
    EXPECT_EQ(counts->content.at(pair.ID), alone->first) << pair.DocAID << " / " << pair.DocBID;
    EXPECT_EQ(counts->fingerprint.at(pair.ID), alone->second) << pair.DocAID << " / " << pair.DocBID;
    total += counts->content.at(pair.ID);
  }
  // Without this, the comparison would also pass if both ways counted nothing.
  EXPECT_GE(total, 2) << "the shared and the copied paragraph are found";
}

// Copies a fixture bid into the test's folder under the name a bidder gave it.
std::string BidFile(const std::filesystem::path& dir, const std::string& fixture, const std::string& name) {
  const auto to = dir / name;
  // A file already there under that name is replaced instead of raising an error.
  std::filesystem::copy_file(std::filesystem::path(TEST_DOCUMENTS_DIR) / fixture, to,
                             std::filesystem::copy_options::overwrite_existing);
  return to.string();
}

TEST_F(CompareResultTest, AByteCopyOfABidUnderAnotherNameIsAnIdenticalFilePair) {
  // The same fixture is copied under two names, so the bytes and hence the file hashes are equal
  // while the names differ.
  const std::string p = Project();
  std::vector<document::Document> docs;
  CompareResultDTO r;
  ASSERT_NO_FATAL_FAILURE(Analyse(p,
                                  {BidFile(dir_.Path(), "bid_road_original.docx", "甲公司投标文件.docx"),
                                   BidFile(dir_.Path(), "bid_road_original.docx", "乙公司投标文件.docx")},
                                  &docs, &r));
  ASSERT_EQ(docs.size(), 2u);
  // Equal content must not merge the two uploads into one document: there are two ids and, below,
  // two parsed rows.
  EXPECT_NE(docs[0].ID, docs[1].ID);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM documents WHERE project_id = '" + p + "' AND status = 'parsed'"), 2);
  ASSERT_EQ(r.TopPairs.size(), 1u);
  EXPECT_TRUE(r.TopPairs[0].SameFile);
  EXPECT_EQ(r.TopPairs[0].RiskLevel, "high");
  // The reason for the high level has to be named as well, so that the reader sees it comes from
  // identical files.
  EXPECT_THAT(r.TopPairs[0].RiskTriggers, ::testing::Contains("相同文件"));
  ASSERT_EQ(r.Matrix.size(), 1u);
  EXPECT_TRUE(r.Matrix[0].SameFile);
  ASSERT_TRUE(r.SameFilePairs);
  ASSERT_EQ(r.SameFilePairs->size(), 1u);
  // A and B by id, which the import draws at random.
  EXPECT_EQ((std::set<std::string>{(*r.SameFilePairs)[0].DocAName, (*r.SameFilePairs)[0].DocBName}),
            (std::set<std::string>{"甲公司投标文件.docx", "乙公司投标文件.docx"}));
  // An identical copy is still compared, not set aside as a duplicate.
  EXPECT_TRUE(r.LeftOutDocuments.empty());
  EXPECT_TRUE(r.FailedPairs.empty());
}

TEST_F(CompareResultTest, TheOverviewNamesADamagedBidAndAPairThatThrewWhileTheOthersAreScored) {
  const std::string p = Project();
  const auto damaged = dir_.Path() / "丁公司投标文件.docx";
  // The text starts with the zip signature that a docx file has, but no archive follows, so the
  // file is recognised by its start and then fails to parse.
  ASSERT_TRUE(fileio::WriteFileAtomic(damaged, "PK\x03\x04 damaged in transit"));
  const auto edited = BidFile(dir_.Path(), "bid_road_edited.docx", "乙公司投标文件.docx");
  const auto copy = BidFile(dir_.Path(), "bid_road_original.docx", "丙公司投标文件.docx");
  const std::set<std::string> throwing{edited, copy};  // by path: ids come with the import
  std::vector<document::Document> docs;
  CompareResultDTO r;
  // The three readable bids make three pairs. One of them throws, so two are left to be scored,
  // and the damaged file takes part in none.
  ASSERT_NO_FATAL_FAILURE(Analyse(
      p, {BidFile(dir_.Path(), "bid_road_original.docx", "甲公司投标文件.docx"), edited, copy, damaged.string()},
      &docs, &r, [&](const std::string& pathA, const std::string& pathB) {
        // Comparing sets makes the test independent of which document the pipeline hands over as
        // the first of the pair.
        if (std::set<std::string>{pathA, pathB} == throwing) throw std::runtime_error("broken table");
      }));
  std::map<std::string, std::string> idOf;
  for (const auto& d : docs) idOf[d.FileName] = d.ID;
  const std::set<std::string> throwingIds{idOf["乙公司投标文件.docx"], idOf["丙公司投标文件.docx"]};

  // The other two pairs are scored.
  ASSERT_EQ(r.TopPairs.size(), 2u);
  // The failed pair must be absent from the matrix too, and not shown there with a zero score.
  for (const auto& cell : r.Matrix) EXPECT_NE((std::set<std::string>{cell.DocAID, cell.DocBID}), throwingIds);
  ASSERT_EQ(r.FailedPairs.size(), 1u);
  EXPECT_EQ((std::set<std::string>{r.FailedPairs[0].DocAID, r.FailedPairs[0].DocBID}), throwingIds);
  EXPECT_EQ((std::set<std::string>{r.FailedPairs[0].DocAName, r.FailedPairs[0].DocBName}),
            (std::set<std::string>{"乙公司投标文件.docx", "丙公司投标文件.docx"}));
  // The text of the exception reaches the overview unchanged.
  EXPECT_EQ(r.FailedPairs[0].Error, "broken table");
  // The damaged bid is named with the reason its parse gave.
  auto stored = docs_->GetByID({}, idOf["丁公司投标文件.docx"]);
  ASSERT_TRUE(stored);
  // The status is read from the store because the documents returned by the import may predate the
  // end of parsing.
  EXPECT_EQ(stored->Status, "failed");
  ASSERT_EQ(r.LeftOutDocuments.size(), 1u);
  // Comparing the whole entry checks the id, the file name and the reason together.
  EXPECT_EQ(r.LeftOutDocuments[0],
            (compare::LeftOutDocument{stored->ID, "丁公司投标文件.docx", compare::LeftOutReason(*stored)}));

  // The cached overview says the same; the workbook's lines are the overview's.
  auto again = real_->Results().GetLatestResult(p);
  ASSERT_TRUE(again);
  // Compared as JSON text, so a field lost on the way through the cache would show up as a
  // difference.
  EXPECT_EQ(DumpJson(ToJson(*again)), DumpJson(ToJson(r)));
  const auto lines = compareResultFromDTO(r).LeftOutNotes;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "未参与比对：丁公司投标文件.docx：" + r.LeftOutDocuments[0].Reason);
  // The two names in the middle are left unchecked, since their order depends on document ids
  // drawn at random.
  EXPECT_THAT(lines[1], ::testing::StartsWith("比对失败，已略过："));
  EXPECT_THAT(lines[1], ::testing::EndsWith("：broken table"));
}

// ---- project cards ---------------------------------------------------------------------------

TEST_F(CompareResultTest, CardsOfProjectsWithoutAFinishedAnalysis) {
  const std::string draft = Project();
  const std::string cancelled = Project();
  Job(cancelled, compare::kJobCancelled);
  const std::string running = Project();
  Job(running, compare::kJobRunning, compare::DefaultConfig(), 42.5);
  const std::string queued = Project();
  Job(queued, compare::kJobQueued);
  // The draft project is given twice, once with blanks around it, and one id is empty. Trimming,
  // dropping the repeat and skipping the empty one leaves four cards in the order of first
  // mention.
  auto cards = svc_->Results().ListProjectCardSummaries({" " + draft + " ", draft, "", cancelled, running, queued});
  ASSERT_EQ(cards.size(), 4u);
  // Compares the whole object, so a draft card may carry no other field, not even an empty one.
  EXPECT_EQ(ToJson(cards[0]), (Json{{"projectId", draft}, {"status", "draft"}}));
  // A cancelled analysis shows as failed on the card, while the job inside it keeps its own
  // status.
  EXPECT_EQ(cards[1].Status, "failed");
  EXPECT_EQ(cards[1].LatestJob->Status, "cancelled");
  EXPECT_EQ(cards[2].Status, "running");
  // The stored 42.5 percent is rounded to a whole number, upwards at the half.
  EXPECT_EQ(cards[2].Progress, 43);
  EXPECT_EQ(cards[3].Status, "queued");
  const Json q = ToJson(cards[3]);
  // A queued card leaves these out rather than showing 0, which would look like a measured value.
  EXPECT_FALSE(q.contains("progress"));
  EXPECT_FALSE(q.contains("pairCount"));
}

TEST_F(CompareResultTest, CardsOfCompletedJobs) {
  // The pair count is passed apart from the cells so that a case can make the two disagree.
  auto overview = [](const compare::Job& j, int pairCount, std::vector<std::pair<std::string, double>> cells) {
    Json m = Json::array();
    for (const auto& [level, ev] : cells)
      // The card shows the overall similarity, never the evidence score beneath it.
      m.push_back({{"pairId", "p"}, {"riskLevel", level}, {"score", ev}, {"evidenceScore", ev / 2}, {"segmentCount", 2}});
    return DumpJson(Json{{"v", kResultCacheVersion},
                         {"result", {{"jobId", j.ID}, {"projectId", j.ProjectID}, {"pairCount", pairCount}, {"matrix", m}}}});
  };
  struct Case {
    const char* name;
    int pairCount;
    std::vector<std::pair<std::string, double>> cells;
    std::string level;
    double rate;
    // Whether the card may be written to the job's card cache; a pending card must not be, or it
    // would hide a later complete overview.
    bool stored;
  } cases[] = {
      {"three high-level cells", 3, {{"medium", 0.12345}, {"high", 0.8765}, {"high", 1.2}}, "high", 100, true},
      {"a cell without a level", 2, {{"medium", 0.1}, {"", 0.2}}, "pending", 0, false},
      {"more pairs than cells", 3, {{"low", 0.1}, {"low", 0.2}}, "pending", 0, false},
      {"no pairs and an empty matrix", 0, {}, "low", 0, true},
      {"negative evidence", 1, {{"low", -0.1}}, "low", 0, true},
  };
  // The first case has its highest score at 1.2, held at 100 percent, and takes the highest level
  // present. The second has enough cells, but one lacks a level; the third has 2 cells for 3
  // pairs. Both are incomplete and stay pending. A score of -0.1 is held at 0.
  for (const auto& c : cases) {
    const std::string p = Project();
    const compare::Job j = Job(p, compare::kJobCompleted);
    ASSERT_TRUE(repo_->SaveL2ResultCache({}, j.ID, overview(j, c.pairCount, c.cells)));
    auto cards = svc_->Results().ListProjectCardSummaries({p});
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].Status, "completed") << c.name;
    EXPECT_EQ(cards[0].RiskLevel, c.level) << c.name;
    EXPECT_EQ(cards[0].RepeatRate, c.rate) << c.name;
    if (c.level != "pending") {
      EXPECT_EQ(cards[0].LatestJob->PairCount, c.pairCount) << c.name;
    }
    // Read from the store after the call, so this checks the write itself and not the returned
    // card.
    EXPECT_EQ(!Card(j.ID).empty(), c.stored) << c.name;
  }
  // One decimal is kept: 12.345 becomes 12.3, and 87.65 below becomes 87.7.
  EXPECT_EQ(compare::SimilarityPercent(0.12345), 12.3);
  EXPECT_EQ(compare::SimilarityPercent(0.8765), 87.7);

  // Unusable overviews: the pending card without a pair count.
  for (const char* bad : {R"({"v":10,"result":{"pairCount":null,"matrix":[]}})", R"({"v":10,"result":{"pairCount":1,"matrix":null}})"}) {
    const std::string p = Project();
    const compare::Job j = Job(p, compare::kJobCompleted);
    ASSERT_TRUE(repo_->SaveL2ResultCache({}, j.ID, bad));
    const Json card = ToJson(svc_->Results().ListProjectCardSummaries({p})[0]);
    // An unusable overview must not be mistaken for one with no findings, which the case with an
    // empty matrix above shows as low.
    EXPECT_EQ(card["riskLevel"], "pending") << bad;
    EXPECT_FALSE(card.contains("pairCount")) << bad;
  }
}

TEST_F(CompareResultTest, StoredCardsThatAreIgnoredAndTenderOnlyJobs) {
  const std::string p = Project();
  const std::string tender = Doc(p, "t.docx", "t");
  const std::string a = Doc(p, "a.docx", "a");
  compare::Config cfg = compare::DefaultConfig();
  cfg.TenderDocID = tender;
  const compare::Job j = Job(p, compare::kJobCompleted, cfg);
  // The job's one pair holds the tender document, so no pair of bids is left to judge.
  Pair(j.ID, a, tender);
  // The first text has the current version but a pending level, and the next two carry versions 6
  // and 5 where 7 is current. Their high level would show in the card if such a text were used.
  for (const char* text : {R"({"v":7,"summary":{"projectId":"P","status":"completed","riskLevel":"pending"}})",
                           R"({"v":6,"summary":{"projectId":"P","status":"completed","riskLevel":"high"}})",
                           R"({"v":5,"summary":{"projectId":"P","status":"completed","riskLevel":"high"}})",
                           R"({"v":7,"summary":{"status":"completed","riskLevel":"high"}})"}) {
    std::string stored = text;
    stored.replace(stored.find("\"P\"") == std::string::npos ? 0 : stored.find("\"P\""),
                   stored.find("\"P\"") == std::string::npos ? 0 : 3, "\"" + p + "\"");
    ASSERT_TRUE(repo_->SaveCardSummaryCache({}, j.ID, stored));
    auto card = svc_->Results().ListProjectCardSummaries({p});
    // Every pair involves the tender document and nothing is cached: low, and stored.
    EXPECT_EQ(card[0].RiskLevel, "low") << text;
    // Decoding checks the version and the project id, so success means that the old text was
    // replaced by a current card.
    auto now = decodeCardSummary(Card(j.ID));
    ASSERT_TRUE(now) << text;
    EXPECT_EQ(now->RiskLevel, "low");
  }
}

// ---- pair rerun ---------------------------------------------------------------------------------

TEST_F(CompareResultTest, RerunArgumentsAndARunningProject) {
  // An id of blanks is refused as an argument, before a lookup; an unknown id gets the lookup's
  // own error.
  EXPECT_EQ(svc_->Scheduler().RerunPair("  ").error().Text(), "[ERR_INVALID_ARG] pair ID 不能为空");
  EXPECT_EQ(svc_->Scheduler().RerunPair("nope").error().Text(), std::string(compare::kErrPairNotFound));
  EXPECT_EQ(svc_->Results().GetPairRerunHint(" ").error().Text(), "[ERR_INVALID_ARG] pair ID 不能为空");
  EXPECT_EQ(svc_->Results().GetSegmentsAlgoVersion(), compare::kSegmentsAlgoVersion);

  const std::string p = Project();
  const compare::Job done = Job(p, compare::kJobCompleted);
  const auto pair = Pair(done.ID, "a", "b");
  auto hint = svc_->Results().GetPairRerunHint(pair.ID);
  ASSERT_TRUE(hint);
  // A pair just saved by the helper counts as current, so no rerun is suggested.
  EXPECT_FALSE(hint->NeedsRerun);
  // The version is emptied directly in the table, which puts the pair in the state of a result
  // with no recorded algorithm version. That must count as outdated.
  Exec("UPDATE compare_pairs SET segments_algo_version = '' WHERE id = '" + pair.ID + "'");
  hint = svc_->Results().GetPairRerunHint(pair.ID);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->SegmentsAlgoVersion, "");
  EXPECT_TRUE(hint->NeedsRerun);

  // A running job of the project is tracked so the orphan reclaim leaves it.
  compare::Job running = Job(p, compare::kJobRunning);
  compare::TrackedHold hold(*pipe_, running.ID);
  const int64_t before = Count("SELECT COUNT(*) FROM compare_jobs");
  EXPECT_EQ(svc_->Scheduler().RerunPair(pair.ID).error().Text(), std::string(kErrJobRunning));
  // An unchanged number of jobs shows that the refused rerun was turned away before it stored a
  // job of its own.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM compare_jobs"), before);
}

TEST_F(CompareResultTest, ARerunRunsBesideAnotherProjectHoldsTheSlotAndRefreshesTheOverview) {
  const std::string busy = Project();
  compare::Job other = Job(busy, compare::kJobRunning);
  // Held in an optional so that the test can end the tracking midway with reset.
  std::optional<compare::TrackedHold> otherHold(std::in_place, *pipe_, other.ID);

  const std::string p = Project();
  const std::string a = Doc(p, "a.docx", "1");
  const std::string b = Doc(p, "b.docx", "2");
  const compare::Job source = Job(p, compare::kJobCompleted);
  const auto pair = Pair(source.ID, a, b);
  // Fills the source job's overview cache, which the rerun will have to empty and build again.
  auto first = svc_->Results().GetLatestResult(p);
  ASSERT_TRUE(first) << first.error().Text();
  ASSERT_FALSE(L2(source.ID).empty());

  auto rerun = svc_->Scheduler().RerunPair(pair.ID);
  ASSERT_TRUE(rerun) << rerun.error().Text();
  // The other project is still running here, so the start itself proves that a rerun need not wait
  // for it.
  ASSERT_TRUE(WaitStarted(*rerun));
  EXPECT_EQ(repo_->GetJob({}, *rerun)->Status, compare::kJobRunning);

  // A start of a third project waits while the rerun holds the slot.
  const std::string third = Project();
  // The third project gets two documents so that there is a pair to compare.
  Doc(third, "x.docx", "x");
  Doc(third, "y.docx", "y");
  CompareRequestDTO req;
  req.ProjectID = third;
  req.Config = svc_->Scheduler().GetDefaultConfig();
  auto waiting = svc_->Scheduler().StartCompare(req);
  ASSERT_TRUE(waiting) << waiting.error().Text();
  EXPECT_EQ(repo_->GetJob({}, *waiting)->Status, compare::kJobQueued);

  // The other project's job is ended in both places, the tracking and the store, before the rerun
  // is released. From then on the rerun is what the waiting job waits for.
  otherHold.reset();
  other.Status = std::string(compare::kJobCompleted);
  ASSERT_TRUE(repo_->UpdateJob({}, other));
  Release(*rerun);
  ASSERT_TRUE(WaitStarted(*waiting)) << "the queue advances when the rerun ends";
  Release(*waiting);
  // The card refresh follows the rerun's own completion, so the caches may be checked once the
  // tasks are idle.
  svc_->Scheduler().WaitTasksIdleForTests();

  EXPECT_EQ(repo_->GetJob({}, *rerun)->Status, compare::kJobCompleted);
  // The card refresh after the rerun rebuilt the source job's overview and card.
  EXPECT_FALSE(L2(source.ID).empty());
  // StandIn emptied both caches for the source job, so a text found here was written after the
  // rerun.
  EXPECT_FALSE(Card(source.ID).empty());
  auto latest = svc_->Results().GetLatestResult(p);
  ASSERT_TRUE(latest);
  // The rerun job is newer and completed as well, yet the project's latest result stays the source
  // job, whose pair was rerun.
  EXPECT_EQ(latest->JobID, source.ID);
  auto cards = svc_->Results().ListProjectCardSummaries({p});
  EXPECT_EQ(cards[0].LatestJob->JobID, source.ID);
  EXPECT_EQ(cards[0].PairCount, 1);
}

TEST_F(CompareResultTest, ConcurrentRerunsAndStartsOfOneProjectNeverRunSideBySide) {
  const std::string p = Project();
  const std::string a = Doc(p, "a.docx", "1");
  const std::string b = Doc(p, "b.docx", "2");
  const compare::Job source = Job(p, compare::kJobCompleted);
  const auto pair = Pair(source.ID, a, b);
  // No rerun reaches "running" while the calls race: only the scheduling lock
  // and the launching set can keep a second one out.
  holdStart_ = true;

  // Atomic because eight threads count into them at once.
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto r = svc_->Scheduler().RerunPair(pair.ID);
      // Another error raises neither counter, so the totals of 1 and 7 also rule out unexpected
      // failures.
      if (r) ++accepted;
      else if (r.error().Text() == kErrJobRunning) ++refused;
    });
  // All callers must have finished before the counters are read, and the accepted rerun is still
  // held at this point.
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(refused.load(), 7);

  // A start of the project meanwhile waits instead of running beside the rerun.
  CompareRequestDTO req;
  req.ProjectID = p;
  req.Config = svc_->Scheduler().GetDefaultConfig();
  auto start = svc_->Scheduler().StartCompare(req);
  // Both outcomes keep the start from running beside the rerun: it is accepted and queued, or
  // refused because a job is running.
  if (start) EXPECT_EQ(repo_->GetJob({}, *start)->Status, compare::kJobQueued);
  else EXPECT_EQ(start.error().Text(), kErrJobRunning);
  {
    std::lock_guard lock(mu_);
    // Opens the gate at the start of StandIn and the later hold together, so the rerun and a
    // queued start can both finish.
    releaseAll_ = true;
  }
  cv_.notify_all();
  svc_->Scheduler().WaitTasksIdleForTests();
  // Checked once the tasks are idle, so a job still stored as running would have been left behind.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM compare_jobs WHERE status = 'running'"), 0);
}

}  // namespace
}  // namespace tendra::app
