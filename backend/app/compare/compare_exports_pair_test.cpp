// The pair evidence export: the row builders and the record over hand-built
// workspaces, the risk verdict and job facts over a real store, and the whole
// export of a real analysis through the dispatch table, read back from the
// written workbook.
#include "backend/app/export/pair_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/compare_service.h"
#include "backend/app/compare/result_read_fixture.h"
#include "backend/base/text.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/image/deriv.h"
#include "backend/domain/report/export_file.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/pkg/memguard/memguard.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/xlsx/testing/xlsx_reader.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// ---- the service over a real store -------------------------------------------------------------

// Answers the save dialog with a fixed path and keeps what it was asked.
class RecordingDialogs final : public shell::Dialogs {
 public:
  explicit RecordingDialogs(std::string answer) : answer_(std::move(answer)) {}
  Result<std::vector<std::string>> OpenMultipleFiles(const shell::OpenDialogOptions&) override { return {}; }
  Result<std::string> OpenDirectory(const shell::OpenDialogOptions&) override { return std::string(); }
  // The request is recorded before the failure switch is looked at, so a failing call is recorded
  // too.
  Result<std::string> SaveFile(const shell::SaveDialogOptions& opts) override {
    asked.push_back(opts);
    if (fail) return Fail(std::string("dialog broke"));
    return answer_;
  }
  Result<std::string> Message(const shell::MessageDialogOptions&) override { return std::string(); }
  std::vector<shell::SaveDialogOptions> asked;
  // May be switched on between two exports, so that one object plays both a cancelled and a broken
  // dialog.
  bool fail = false;

 private:
  std::string answer_;
};

// Gives each test a real SQLite store and two ways to fill it. Doc, StoredJob and StoredPair write
// bare records, enough for the risk verdict and the job facts; the two Analyse methods import
// documents and run the real pipeline, leaving the importer and the normalizer in members. Service
// hands over those members as they are when it is called, so the analysis must come first.
class PairExportStoreTest : public ResultReadFixture {
 protected:
  void SetUp() override {
    // The base opens the database that the two repositories below are built on.
    StoreFixture::SetUp();
    // The memory source is set outside this fixture's own members, which is why TearDown has to
    // clear it again.
    memguard::SetSource(memguard::NewUnknownSource());
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    meta_ = std::make_shared<storage::SQLiteMetadataRepo>(db_);
  }
  void TearDown() override {
    // The service goes first, while the store it works on is still open.
    svc_.reset();
    memguard::SetSource(nullptr);
    StoreFixture::TearDown();
  }
  std::string Project() {
    // The counter gives each project of a test its own name.
    auto p = manager_->Create({}, "项目" + std::to_string(++n_));
    EXPECT_TRUE(p);
    return p ? p->ID : "";
  }
  std::string Doc(const std::string& projectId, const std::string& name) {
    document::Document d;
    d.ID = NewUuid();
    d.ProjectID = projectId;
    d.FileName = name;
    // No file stands behind this record. The id doubles as the hash, so two such documents do not
    // share one.
    d.FileHash = d.ID;
    d.Format = "docx";
    d.Status = std::string(document::kStatusParsed);
    EXPECT_TRUE(docs_->Save({}, d));
    return d.ID;
  }
  compare::Job StoredJob(const std::string& projectId, std::string_view status, int minOverlap) {
    compare::Job j;
    j.ID = NewUuid();
    j.ProjectID = projectId;
    j.Status = std::string(status);
    j.Config = compare::DefaultConfig();
    j.Config.MinOverlapRunes = minOverlap;
    // Computed after the overlap has been set, so the hash belongs to the configuration that is
    // saved with the job.
    j.Config.NormConfigHash = compare::ComputeNormConfigHash(j.Config);
    j.CreatedAt = timefmt::Now();
    EXPECT_TRUE(repo_->CreateJob({}, j));
    return j;
  }
  compare::PairRecord StoredPair(const std::string& jobId, const std::string& a, const std::string& b, int excluded) {
    compare::PairRecord p;
    p.ID = NewUuid();
    p.JobID = jobId;
    p.DocAID = a;
    p.DocBID = b;
    // The count is simply written into the record; no segments are stored to match it.
    p.ExcludedSegmentCount = excluded;
    // JSON null stands for "no flags recorded", which differs from an empty list.
    p.MetadataFlagsJSON = "null";
    p.Flag = "none";
    EXPECT_TRUE(repo_->SavePairs({}, {p}));
    return p;
  }
  CompareService& Service() {
    // Each call replaces the previous service, so a reference from an earlier call must not be
    // used any more.
    svc_ = std::make_unique<CompareService>(ResultReadDeps(repo_, importer_, normalizer_, meta_));
    return *svc_;
  }

  // Two generated bids sharing one paragraph, imported and analysed for real;
  // returns the stored pair's id.
  std::string AnalyseTwoBids(int fillers = 0) {
    const std::string p = Project();
    auto norm = normalize::NewService();
    EXPECT_TRUE(norm);
    // The ASSERT macros of GoogleTest need a function returning void. The helpers therefore
    // expect, then return an empty result, and the calling test stops on that.
    if (!norm) return "";
    normalizer_ = *norm;
    const std::string shared =
        "投标人应当按照招标文件的要求编制投标文件，并对投标文件的真实性、准确性和完整性负责，不得弄虚作假。";
    std::vector<std::pair<std::string, std::vector<std::string>>> bids = {
        {"甲公司投标文件.docx", {"甲公司投标文件"}}, {"乙公司投标文件.docx", {"乙公司投标文件"}}};
    // Paragraphs of each side's own wording, so that they match nothing.
    const std::string fillerA = "：本公司安排专职人员每周检查现场的安全设施并记录存在的问题。";
    const std::string fillerB = "：我方承诺材料进场前均经第三方检测机构抽样复验合格后使用。";
    for (int i = 0; i < fillers; ++i) {
      // The running number keeps the paragraphs of one side from being identical, while the
      // wording after it differs between the sides.
      bids[0].second.push_back("第" + std::to_string(i) + "条" + fillerA);
      bids[1].second.push_back("第" + std::to_string(i) + "条" + fillerB);
    }
    // The shared paragraph comes after the title and all the fillers: with 120 fillers, 121
    // paragraphs stand before it. Each side then closes with a sentence of its own.
    bids[0].second.insert(bids[0].second.end(), {shared, "甲公司的项目经理为张三，联系电话一三九。"});
    bids[1].second.insert(bids[1].second.end(), {shared, "乙公司承诺按期完成全部施工任务。"});
    importer_ = ImportBids(p, bids);
    compare::Pipeline pipeline(storage::StorePipelineDeps(
        db_, repo_, docs_, importer_, normalizer_, normCache_, meta_));
    // The job is stored as pending first and the pipeline is run on it directly, without the
    // service's scheduler.
    compare::Job job = StoredJob(p, compare::kJobPending, compare::DefaultConfig().MinOverlapRunes);
    auto run = pipeline.Run({}, job);
    EXPECT_TRUE(run) << (run ? "" : run.error().Text());
    auto pairs = repo_->ListPairsByJob({}, job.ID);
    // Two documents make exactly one pair.
    EXPECT_TRUE(pairs && pairs->size() == 1u);
    jobId_ = job.ID;
    if (!pairs || pairs->empty()) return "";
    // Which bid is side A follows the documents' ids.
    auto a = docs_->GetByID({}, pairs->front().DocAID);
    auto b = docs_->GetByID({}, pairs->front().DocBID);
    EXPECT_TRUE(a && b);
    if (!a || !b) return "";
    // The names are kept per side, because the tests cannot know beforehand which company becomes
    // side A.
    nameA_ = a->FileName;
    nameB_ = b->FileName;
    return pairs->front().ID;
  }

  // The fixture bids and their tender, imported and analysed with that tender
  // named; returns the job's stored pairs.
  std::vector<compare::PairRecord> AnalyseWithTender(const std::vector<std::string>& bids, const std::string& tender) {
    const std::string p = Project();
    auto norm = normalize::NewService();
    EXPECT_TRUE(norm);
    if (!norm) return {};
    normalizer_ = *norm;
    // Unlike the generated bids, these are real files, read by the real parser registry.
    importer_ = std::make_shared<document::Importer>(docs_, parseCache_, normCache_, RealRegistry(), nullptr);
    std::vector<std::string> paths;
    for (const auto& name : bids) paths.push_back(Fixture(name));
    paths.push_back(Fixture(tender));
    auto imported = importer_->Import({}, p, paths);
    EXPECT_TRUE(imported) << (imported ? "" : imported.error().Text());
    // Waits until the importer has no work left before the pipeline starts on the same documents
    // and caches. This also holds when the import has failed.
    importer_->WaitIdle();
    if (!imported) return {};
    compare::Pipeline pipeline(storage::StorePipelineDeps(
        db_, repo_, docs_, importer_, normalizer_, normCache_, meta_));
    compare::Job job = StoredJob(p, compare::kJobPending, compare::DefaultConfig().MinOverlapRunes);
    // The tender's id exists only after the import, so it is found by file name and set on the job
    // that is passed to Run.
    for (const auto& d : *imported)
      if (d.FileName == tender) job.Config.TenderDocID = d.ID;
    // Without this check a misspelt fixture name would run an analysis without a tender, and the
    // failure would show up much later.
    EXPECT_FALSE(job.Config.TenderDocID.empty());
    auto run = pipeline.Run({}, job);
    EXPECT_TRUE(run) << (run ? "" : run.error().Text());
    auto pairs = repo_->ListPairsByJob({}, job.ID);
    EXPECT_TRUE(pairs);
    return pairs ? *pairs : std::vector<compare::PairRecord>{};
  }
  std::string Fixture(const std::string& name) {
    const fs::path to = dir_.Path() / name;
    // Works on a copy in the test's own folder. Overwriting lets the same file be asked for twice.
    fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / name, to, fs::copy_options::overwrite_existing);
    return to.string();
  }

  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
  std::shared_ptr<storage::SQLiteMetadataRepo> meta_;
  std::shared_ptr<document::Importer> importer_;
  normalize::ServicePtr normalizer_;
  std::unique_ptr<CompareService> svc_;
  std::string jobId_;
  std::string nameA_, nameB_;  // of the analysed pair's sides
  int n_ = 0;
};

// Stores one job per overlap value and reads the facts back through the pair. An overlap of 0
// gives the tier "不可确认" although the job can be read, and the excluded count of 3 still comes
// through. An unknown pair gives the same tier with both numbers 0, and no error.
TEST_F(PairExportStoreTest, JobFactsGiveTheTierOrFallBack) {
  const std::string p = Project();
  const std::string a = Doc(p, "a.docx"), b = Doc(p, "b.docx");
  struct Case {
    int minOverlap;
    const char* tier;
  } cases[] = {{10, "已调整"}, {0, "不可确认"}, {8, "标准"}};
  CompareService& svc = Service();
  for (const Case& c : cases) {
    compare::PairRecord pair = StoredPair(StoredJob(p, compare::kJobCompleted, c.minOverlap).ID, a, b, 3);
    PairExportJobMeta meta = svc.Exports().pairExportJobMeta(pair.ID);
    EXPECT_EQ(meta.tier, c.tier) << c.minOverlap;
    EXPECT_EQ(meta.minOverlapRunes, c.minOverlap);
    EXPECT_EQ(meta.excludedSegments, 3);
  }
  PairExportJobMeta missing = svc.Exports().pairExportJobMeta("no-such-pair");
  EXPECT_EQ(missing.tier, "不可确认");
  EXPECT_EQ(missing.minOverlapRunes, 0);
  EXPECT_EQ(missing.excludedSegments, 0);
}

// Walks through the verdict's failures in the order the code meets them: no such pair, a job not
// finished, a pair absent from the overview, then success, and finally a service without a store.
TEST_F(PairExportStoreTest, RiskVerdictErrorsKeepTheirCause) {
  const std::string p = Project();
  const std::string a = Doc(p, "a.docx"), b = Doc(p, "b.docx");
  CompareService& svc = Service();

  auto missing = svc.Exports().pairExportRiskSummary("no-such-pair");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "无法定位文档对：" + std::string(compare::kErrPairNotFound));
  // The cause is checked as well as the text, since a joined message alone would not show that the
  // original error was kept.
  ASSERT_NE(missing.error().Cause(), nullptr);
  EXPECT_EQ(missing.error().Cause()->Text(), compare::kErrPairNotFound);

  compare::PairRecord running = StoredPair(StoredJob(p, compare::kJobRunning, 12).ID, a, b, 0);
  auto notDone = svc.Exports().pairExportRiskSummary(running.ID);
  ASSERT_FALSE(notDone);
  EXPECT_EQ(notDone.error().Text(), "读取结果摘要失败：[ERR_NOT_FOUND] 任务尚未完成");
  ASSERT_NE(notDone.error().Cause(), nullptr);
  EXPECT_EQ(notDone.error().Cause()->Text(), "[ERR_NOT_FOUND] 任务尚未完成");
  // The padded id must not help: the pair of a running job is refused by the whole export too.
  auto exported = svc.Exports().ExportPairExcel(" " + running.ID + " ");
  EXPECT_FALSE(exported);

  // A completed job's overview served from its cache: once without the pair, once with it.
  compare::Job done = StoredJob(p, compare::kJobCompleted, 12);
  compare::PairRecord pair = StoredPair(done.ID, a, b, 0);
  // No pipeline has run for this job. The overview is written straight into the result cache, so
  // the test controls exactly which pairs it names.
  CompareResultDTO overview;
  overview.JobID = done.ID;
  overview.ProjectID = p;
  // Only another pair is listed, so the stored pair is known to the store but not to the result.
  overview.Matrix = {{.PairID = "other", .RiskLevel = "high"}};
  ASSERT_TRUE(repo_->SaveL2ResultCache({}, done.ID, encodeL2ResultCache(overview)));
  auto absent = svc.Exports().pairExportRiskSummary(pair.ID);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Text(), pairNotInResultMessage(pair.ID));

  // The two lists disagree on purpose: the matrix says medium, the top pairs say high. The
  // expected verdict is the matrix entry's, with its triggers joined by a full-width semicolon.
  overview.Matrix.push_back({.PairID = pair.ID, .RiskLevel = "medium", .RiskTriggers = {"甲", "乙"}});
  overview.TopPairs = {{.PairID = pair.ID, .RiskLevel = "high"}};
  // Saved over the first overview. The same service must pick up the new one on its next read.
  ASSERT_TRUE(repo_->SaveL2ResultCache({}, done.ID, encodeL2ResultCache(overview)));
  auto found = svc.Exports().pairExportRiskSummary(pair.ID);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->level, "medium");
  EXPECT_EQ(found->triggers, "甲；乙");

  CompareServiceDeps none;
  CompareService bare(std::move(none));
  auto noStore = bare.Exports().pairExportRiskSummary(pair.ID);
  ASSERT_FALSE(noStore);
  EXPECT_EQ(noStore.error().Text(), kErrExportNoStore);
  // The blank id is refused before any collaborator is used, so even a service without a store
  // gives this message.
  auto blank = bare.Exports().ExportPairExcel("  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), kErrPairIDRequired);
}

// Runs the whole path as the window would: a scripted answer to the save dialog, the call by name
// through the dispatch table, and the written file read back cell by cell.
TEST_F(PairExportStoreTest, ARealAnalysisIsExportedThroughTheDispatchTable) {
  const std::string pairId = AnalyseTwoBids();
  ASSERT_FALSE(pairId.empty());
  CompareService& svc = Service();
  const fs::path answers = dir_.Path() / "answers.json";
  // Neither the folder nor an extension is provided: the test does not create "out", and the
  // expected path below gains ".xlsx".
  const fs::path dest = dir_.Path() / "out" / "证据";
  ASSERT_TRUE(fileio::WriteFileAtomic(answers, Json{{"save", Json::array({dest.string()})}}.dump()));
  shell::ScriptedDialogs dialogs(answers);
  shell::Context window{.dialogs = &dialogs};
  // The context has to be set before the export, or the workbook would go to the data folder
  // instead of the scripted path.
  svc.SetContext(&window);
  shell::Dispatcher table;
  svc.Bind(table);

  auto written = table.Call("CompareService", "ExportPairExcel", Json::array({pairId}));
  ASSERT_TRUE(written) << written.error().Text();
  ASSERT_TRUE(written->is_string());
  EXPECT_EQ(written->get<std::string>(), dest.string() + ".xlsx");

  auto book = xlsx::testing::ReadWorkbook(written->get<std::string>());
  ASSERT_TRUE(book) << book.error().Text();
  // Pins the names of the seven sheets as well as their order.
  EXPECT_EQ(book->SheetNames(),
            (std::vector<std::string>{"对级汇总", "内容雷同明细", "指纹提示", "关键信息", "图片相似", "元数据", "格式"}));
  const auto* summary = book->Sheet("对级汇总");
  const auto* matches = book->Sheet("内容雷同明细");
  ASSERT_NE(summary, nullptr);
  ASSERT_NE(matches, nullptr);
  EXPECT_EQ(summary->Value("B3"), nameA_);
  EXPECT_EQ(summary->Value("C3"), nameB_);
  // One place, the single paragraph that the two bids share.
  EXPECT_EQ(summary->Value("B13"), "1 处");

  auto overview = svc.Results().GetResultByJob(jobId_);
  ASSERT_TRUE(overview) << overview.error().Text();
  // The expected risk is worked out from the same overview the export reads, so the test does not
  // depend on the level the analysis happens to reach. The pair's stored flag stands in when the
  // level is empty.
  auto risk = resolvePairExportRisk(pairId, *overview);
  ASSERT_TRUE(risk);
  auto stored = repo_->GetPair({}, pairId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(summary->Value("B21"), report::riskLevelLabelCN(risk->level.empty() ? stored->Flag : risk->level));
  EXPECT_EQ(summary->Value("B22"), report::SensitivityTierLabel(compare::DefaultConfig().MinOverlapRunes));
  // Guards the line above: if the job could not be read, the tier would be the unknown label.
  EXPECT_NE(summary->Value("B22"), "不可确认");

  EXPECT_EQ(matches->LastRow(), 2);
  EXPECT_EQ(matches->Value("A2"), "1");
  EXPECT_THAT(matches->Value("I2"), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
  EXPECT_THAT(matches->Value("J2"), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
  // The cell must be stored as a number, not as text that looks like one.
  EXPECT_EQ(matches->Find("K2")->type, "n");
}

TEST_F(PairExportStoreTest, TheSaveDialogItsCancelItsFailureAndNoWindow) {
  const std::string pairId = AnalyseTwoBids();
  ASSERT_FALSE(pairId.empty());
  CompareService& svc = Service();

  // Blanks only, not an empty string: such an answer also counts as a cancelled dialog and must
  // give an empty path without an error.
  RecordingDialogs cancelled("   ");
  shell::Context window{.dialogs = &cancelled};
  svc.SetContext(&window);
  auto none = svc.Exports().ExportPairExcel(pairId);
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_EQ(*none, "");
  ASSERT_EQ(cancelled.asked.size(), 1u);
  const shell::SaveDialogOptions& opts = cancelled.asked[0];
  EXPECT_EQ(opts.Title, "导出 XLSX 证据");
  EXPECT_EQ(opts.DefaultDirectory, "");
  ASSERT_EQ(opts.Filters.size(), 1u);
  EXPECT_EQ(opts.Filters[0].DisplayName, "工作簿 (*.xlsx)");
  EXPECT_EQ(opts.Filters[0].Pattern, "*.xlsx");
  // The name is built from the two file names without their extensions. The time of the export
  // follows, so only the start and the end of the name can be compared.
  const std::string stem = "雷同证据_" + fs::path(nameA_).stem().string() + "_vs_" + fs::path(nameB_).stem().string() + "_";
  EXPECT_THAT(opts.DefaultFilename, ::testing::StartsWith(stem));
  EXPECT_THAT(opts.DefaultFilename, ::testing::EndsWith(".xlsx"));

  // The same dialog object is still in the context; from now on it reports an error, which must
  // reach the caller unchanged.
  cancelled.fail = true;
  auto broken = svc.Exports().ExportPairExcel(pairId);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Text(), "dialog broke");

  // Without a window the workbook goes to "reports" in the data folder.
  svc.SetContext(nullptr);
  auto data = settings::DefaultDataDir();
  ASSERT_TRUE(data);
  // Also shows that the cancelled and the failed export before it left nothing in the fallback
  // folder.
  EXPECT_FALSE(fs::exists(*data / "reports"));
  auto path = svc.Exports().ExportPairExcel(pairId);
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(fs::path(*path).parent_path(), *data / "reports");
  EXPECT_THAT(fs::path(*path).filename().string(), ::testing::StartsWith(stem));
  auto book = xlsx::testing::ReadWorkbook(*path);
  ASSERT_TRUE(book) << book.error().Text();
  EXPECT_EQ(book->sheets.size(), 7u);
}

TEST_F(PairExportStoreTest, EveryParagraphCountsNotOnlyTheWorkspacesFirstPage) {
  // The shared paragraph comes after 120 others, past the texts of the
  // workspace's first page.
  const std::string pairId = AnalyseTwoBids(120);
  ASSERT_FALSE(pairId.empty());
  CompareService& svc = Service();
  auto ws = svc.Workspace().GetPairWorkspace(pairId, false);
  ASSERT_TRUE(ws) << ws.error().Text();
  // The test means something only if the workspace is really cut to a page; otherwise the late
  // text would be there already.
  ASSERT_TRUE(ws->ParagraphsPartial);
  // With 120 fillers on each side, an index above 100 can only be the shared paragraph among the
  // matches.
  const auto late = std::find_if(ws->Matches.begin(), ws->Matches.end(),
                                 [](const MatchAnchorDTO& m) { return m.SegAIndex > 100; });
  ASSERT_NE(late, ws->Matches.end());
  // The sheet lists the matches in the workspace's order under one heading row, so the match at
  // position 0 is in row 2.
  const size_t row = 2 + static_cast<size_t>(late - ws->Matches.begin());
  for (const auto& p : ws->ParagraphsA)
    if (p.Index == late->SegAIndex) {
      ASSERT_TRUE(p.Text.empty());  // the workspace alone lacks the text
    }

  auto path = svc.Exports().ExportPairExcel(pairId);  // no window: the reports folder
  ASSERT_TRUE(path) << path.error().Text();
  auto book = xlsx::testing::ReadWorkbook(*path);
  ASSERT_TRUE(book) << book.error().Text();
  const auto* matches = book->Sheet("内容雷同明细");
  ASSERT_NE(matches, nullptr);
  // Both sides are checked, since each side's paragraphs are fetched by a read of its own.
  EXPECT_THAT(matches->Value("I" + std::to_string(row)), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
  EXPECT_THAT(matches->Value("J" + std::to_string(row)), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
}

// Bids that fill in the tender's forms with their own names and figures: the
// segments two of them make of the forms' words and of the clauses they quote
// are set aside. Among them a DOCX–PDF pair, whose PDF letter is one paragraph
// holding several of the DOCX's, and a DOCX pair whose set-aside segments stand
// side by side, the first closing its paragraph where the next opens.
TEST_F(PairExportStoreTest, TheWorkbookCountsTheSetAsideSegmentsTheWorkspaceShows) {
  struct Case {
    std::vector<std::string> bids;
    std::string tender;
  } cases[] = {
      {{"bid_station_north.docx", "bid_station_south.docx", "bid_station_copy.docx", "bid_station_extract.docx"},
       "tender_station.docx"},
      {{"bid_letter_east.docx", "bid_letter_north.docx", "bid_letter_west.pdf"}, "tender_letter.docx"},
  };
  // Follows one number through four places for each pair: the stored segments, the pair record,
  // the workspace and the workbook. All four must agree.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tender);
    const auto pairs = AnalyseWithTender(c.bids, c.tender);
    // Each bid is paired with each other bid and the tender with none: four bids give 6 pairs,
    // three give 3.
    ASSERT_EQ(pairs.size(), c.bids.size() * (c.bids.size() - 1) / 2);
    // Built anew for each case, because the analysis has just replaced the importer and the
    // normalizer.
    CompareService& svc = Service();
    for (const auto& pair : pairs) {
      auto a = docs_->GetByID({}, pair.DocAID);
      auto b = docs_->GetByID({}, pair.DocBID);
      ASSERT_TRUE(a && b);
      SCOPED_TRACE(a->FileName + " / " + b->FileName);
      auto segs = repo_->ListSegmentsByPair({}, pair.ID);
      ASSERT_TRUE(segs);
      const auto aside = std::count_if(segs->begin(), segs->end(), [](const compare::SegmentRecord& r) {
        return r.ExcludedByTender;
      });
      // Without this, the comparisons below could pass with 0 on every side.
      EXPECT_GT(aside, 0) << "the pair sets form or clause segments aside";
      EXPECT_EQ(pair.ExcludedSegmentCount, aside);

      auto ws = svc.Workspace().GetPairWorkspace(pair.ID, false);
      ASSERT_TRUE(ws) << ws.error().Text();
      ASSERT_TRUE(ws->TenderExclusion);
      // Counts the marked matches themselves, so the workspace's own figure is checked against
      // what it shows.
      const auto shown = std::count_if(ws->Matches.begin(), ws->Matches.end(),
                                       [](const MatchAnchorDTO& m) { return m.ExcludedByTender; });
      EXPECT_EQ(ws->TenderExclusion->ExcludedSegmentCount, shown);
      // Ties the workspace's figure to the stored record; the two come from separate reads.
      EXPECT_EQ(ws->TenderExclusion->ExcludedSegmentCount, pair.ExcludedSegmentCount);

      auto path = svc.Exports().ExportPairExcel(pair.ID);  // no window: the reports folder
      ASSERT_TRUE(path) << path.error().Text();
      auto book = xlsx::testing::ReadWorkbook(*path);
      ASSERT_TRUE(book) << book.error().Text();
      fs::remove(*path);
      const auto* summary = book->Sheet("对级汇总");
      ASSERT_NE(summary, nullptr);
      std::string figure;
      // Finds the row by its label instead of by a fixed address: a label in A12 would lead to the
      // value in B12. If the label is missing, the figure stays empty and the comparison below
      // fails.
      for (const auto& [name, cell] : summary->cells)
        if (name.starts_with("A") && summary->Value(name) == "招标排除段数") figure = summary->Value("B" + name.substr(1));
      EXPECT_EQ(figure, std::to_string(ws->TenderExclusion->ExcludedSegmentCount));
    }
  }
}

}  // namespace
}  // namespace tendra::app
