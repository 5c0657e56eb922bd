// The project report export: the passages built from hand-made workspaces and
// stored segments, the pair limits, the fallback and the stale refusal, and the
// bound export over a real store, written to disk and read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "backend/app/compare/compare_result.h"
#include "backend/app/compare/compare_service.h"
#include "backend/app/compare/result_read_fixture.h"
#include "backend/app/export/report_export.h"
#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/metadata/service.h"
#include "backend/domain/report/report_test_support.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/pkg/memguard/memguard.h"
#include "backend/platform/shell/dispatch.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using report::testing::ReadBack;
using report::testing::Runes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- the bound export over a real store ------------------------------------------------------

// Answers the save dialog with a fixed path and keeps what it was asked.
class RecordingDialogs final : public shell::Dialogs {
 public:
  // SaveFile hands this back as it stands, so a test sets it before the export runs; blanks stand
  // for a dialog that gave no path.
  std::string answer;
  // One entry for each SaveFile call, in call order. An empty list after an export shows that it
  // was refused before the dialog opened.
  std::vector<shell::SaveDialogOptions> asked;
  Result<std::vector<std::string>> OpenMultipleFiles(const shell::OpenDialogOptions&) override {
    return std::vector<std::string>{};
  }
  Result<std::string> OpenDirectory(const shell::OpenDialogOptions&) override { return std::string(); }
  Result<std::string> SaveFile(const shell::SaveDialogOptions& opts) override {
    asked.push_back(opts);
    return answer;
  }
  Result<std::string> Message(const shell::MessageDialogOptions&) override { return std::string(); }
};

class ReportExportTest : public ResultReadFixture {
 protected:
  void SetUp() override {
    // The store fixture goes first, since the repository and the service below are built from
    // members it prepares.
    StoreFixture::SetUp();
    memguard::SetSource(memguard::NewUnknownSource());
    repo_ = std::make_shared<storage::SQLiteCompareRepo>(db_);
    // The service gets no pipeline, importer or normalizer here, so tests that use svc_ store
    // their finished jobs by hand through Job().
    CompareServiceDeps sd;
    sd.repo = repo_;
    sd.docs = docs_;
    sd.projects = manager_;
    sd.normCache = normCache_;
    svc_ = std::make_unique<CompareService>(std::move(sd));
  }
  void TearDown() override {
    // The service holds the repository, the documents and the cache, so it goes before the store
    // fixture takes the store down.
    svc_.reset();
    memguard::SetSource(nullptr);
    StoreFixture::TearDown();
  }

  // A job of status with a one-pair overview in its cache; the pair's stored
  // segments have no documents behind them, so its workspace cannot be built.
  compare::Job Job(std::string_view status, std::string projectId = NewUuid()) {
    compare::Job j;
    j.ID = NewUuid();
    j.ProjectID = projectId;
    j.Status = std::string(status);
    j.Config = compare::DefaultConfig();
    // The hash is taken from the very config stored beside it, which is what lets the export
    // accept the job; the stale test overwrites the hash alone.
    j.Config.NormConfigHash = compare::ComputeNormConfigHash(j.Config);
    j.CreatedAt = timefmt::Now();
    if (status == compare::kJobCompleted) j.EndedAt = j.CreatedAt;
    // EXPECT rather than ASSERT in this helper: a fatal assertion returns without a value, which a
    // function returning a Job cannot do.
    EXPECT_TRUE(repo_->CreateJob({}, j));
    compare::PairRecord p;
    p.ID = NewUuid();
    p.JobID = j.ID;
    p.DocAID = "da";
    p.DocBID = "db";
    p.Flag = "none";
    p.MetadataFlagsJSON = "null";
    EXPECT_TRUE(repo_->SavePairs({}, {p}));
    compare::SegmentRecord s;
    s.ID = NewUuid();
    // Both sides carry the same text while the score stays at 0.8; the report is still expected to
    // call the passage 完全一致.
    s.TextA = s.TextB = "投标人应当按照招标文件的要求编制投标文件。";
    s.Score = 0.8;
    // Stored indexes count from 0 and the report counts from 1, so index 4 shows as "5" in column
    // E.
    s.SegAIndex = 4;
    s.SegBIndex = 7;
    s.PairID = p.ID;
    EXPECT_TRUE(repo_->SaveSegments({}, {s}));
    // The cached overview carries what the pair row lacks: the row knows the documents as "da" and
    // "db", the overview gives the file names and the risk level that the sheets show.
    CompareResultDTO r;
    r.JobID = j.ID;
    r.ProjectID = projectId;
    PairSummaryDTO ps;
    ps.PairID = p.ID;
    ps.DocAName = "甲.docx";
    ps.DocBName = "乙.docx";
    ps.RiskLevel = "medium";
    r.TopPairs = {ps};
    r.PairCount = 1;
    EXPECT_TRUE(repo_->SaveL2ResultCache({}, j.ID, encodeL2ResultCache(r)));
    return j;
  }
  fs::path Reports() { return *settings::DefaultDataDir() / "reports"; }

  std::shared_ptr<storage::SQLiteCompareRepo> repo_;
  std::unique_ptr<CompareService> svc_;
  RecordingDialogs dialogs_;
  // SetUp does not attach this context. A test that wants the dialog calls SetContext; without
  // that call the export picks the folder itself.
  shell::Context ctx_{.dialogs = &dialogs_, .events = nullptr};
};

TEST_F(ReportExportTest, WithoutAWindowTheReportGoesToTheReportsFolder) {
  // The id is spelled out because its first eight characters, 01234567, become part of the file
  // name.
  const compare::Job job = Job(compare::kJobCompleted, "01234567-89ab-cdef-0123-456789abcdef");
  auto path = svc_->Exports().ExportExcelReport(job.ProjectID, "");  // the latest result
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(fs::path(*path).parent_path(), Reports());
  EXPECT_TRUE(std::regex_match(fs::path(*path).filename().string(),
                               std::regex("比对报告_01234567_[0-9]{8}-[0-9]{6}\\.xlsx")))
      << *path;
  const auto wb = ReadBack(path);
  // No 相似度矩阵 sheet here: the hand-made overview holds no matrix, whereas the real analysis further
  // down yields that fourth sheet.
  EXPECT_THAT(wb.SheetNames(), ElementsAre("比对结果", "说明", "雷同明细"));
  const auto* detail = wb.Sheet("雷同明细");
  ASSERT_NE(detail, nullptr);
  // The pair's workspace cannot be built: its passage comes from the stored segment.
  EXPECT_EQ(detail->Value("A2"), "甲.docx");
  EXPECT_EQ(detail->Value("E2"), "5");
  EXPECT_EQ(detail->Value("M2"), "投标人应当按照招标文件的要求编制投标文件。");
  EXPECT_EQ(detail->Value("O2"), "完全一致");
  // The cached risk level "medium" comes out as this advice.
  EXPECT_EQ(wb.Sheet("比对结果")->Value("D2"), "建议核查");
}

TEST_F(ReportExportTest, TheSaveDialogChoosesTheDestination) {
  svc_->SetContext(&ctx_);
  // With a blank project id there are no leading characters to put in the suggested file name, so
  // the name carries "report" in their place.
  const compare::Job job = Job(compare::kJobCompleted, "   ");
  struct Case {
    const char* name;
    std::string answer;
    std::string want;  // relative to the temporary folder; "" when nothing is written
  } cases[] = {
      {"a path without extension gets one", "out/报告", "out/报告.xlsx"},
      {"an extension in capitals stays", "out/REPORT.XLSX", "out/REPORT.XLSX"},
      {"a blank answer writes nothing", "  ", ""},
  };
  for (const auto& c : cases) {
    // A blank answer must reach the export unchanged; joined to the temporary folder it would turn
    // into a usable path.
    dialogs_.answer = c.answer.find_first_not_of(' ') == std::string::npos ? c.answer
                                                                           : (dir_.Path() / c.answer).string();
    auto path = svc_->Exports().ExportExcelReport("", job.ID);
    ASSERT_TRUE(path) << c.name << ": " << path.error().Text();
    // Giving no path is a success with an empty result, not an error, so the file checks are
    // skipped for it.
    if (c.want.empty()) {
      EXPECT_EQ(*path, "") << c.name;
      continue;
    }
    // The test never makes the "out" folder, so finding the file there also shows that the export
    // creates missing parent folders.
    EXPECT_EQ(*path, (dir_.Path() / c.want).string()) << c.name;
    EXPECT_TRUE(fs::is_regular_file(*path)) << c.name;
  }
  // With a dialog attached, even the blank answer must not send the report to the default folder.
  EXPECT_FALSE(fs::exists(Reports()));
  ASSERT_EQ(dialogs_.asked.size(), 3u);
  const auto& opts = dialogs_.asked[0];
  EXPECT_EQ(opts.Title, "导出 XLSX 报告");
  EXPECT_EQ(opts.DefaultDirectory, "");
  EXPECT_TRUE(std::regex_match(opts.DefaultFilename, std::regex("比对报告_report_[0-9]{8}-[0-9]{6}\\.xlsx")))
      << opts.DefaultFilename;
  ASSERT_EQ(opts.Filters.size(), 1u);
  EXPECT_EQ(opts.Filters[0].DisplayName, "工作簿 (*.xlsx)");
  EXPECT_EQ(opts.Filters[0].Pattern, "*.xlsx");
}

TEST_F(ReportExportTest, RefusedExportsWriteNothing) {
  svc_->SetContext(&ctx_);
  // A usable answer is ready, so the missing file below can be put down to the refusal and not to
  // a blank path.
  dialogs_.answer = (dir_.Path() / "never.xlsx").string();
  const compare::Job running = Job(compare::kJobRunning);
  auto r = svc_->Exports().ExportExcelReport(running.ProjectID, running.ID);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "[ERR_NOT_FOUND] 任务尚未完成");

  compare::Job stale = Job(compare::kJobCompleted);
  // The options stay as they were and the stored hash alone changes, so a hash computed again from
  // the config no longer matches it.
  stale.Config.NormConfigHash = "changed-since";
  ASSERT_TRUE(repo_->UpdateJob({}, stale));
  r = svc_->Exports().ExportExcelReport(stale.ProjectID, stale.ID);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Text(), HasSubstr("[ERR_WORKSPACE_STALE]"));

  // Both refusals come before the user is asked for a destination.
  EXPECT_TRUE(dialogs_.asked.empty());
  EXPECT_FALSE(fs::exists(dir_.Path() / "never.xlsx"));
}

// ---- one real analysis, exported through the dispatch table ---------------------------------

TEST_F(ReportExportTest, ARealAnalysisExportedThroughTheBridge) {
  const auto project = manager_->Create({}, "道路标");
  ASSERT_TRUE(project);
  auto norm = normalize::NewService();
  ASSERT_TRUE(norm);
  // Longer than the workspace's match previews, so that the report shows whether
  // it wrote the whole passage.
  const std::string shared =
      "投标人应当按照招标文件的要求编制投标文件，并对投标文件的真实性、准确性和完整性负责，不得弄虚作假。"
      "本项目施工期间，投标人应当建立健全安全生产责任制度，配备专职安全管理人员，落实各项安全防护措施。"
      "投标人承诺在合同签订后七日内进场，按照批准的施工组织设计组织施工，确保工程质量达到国家现行验收标准。"
      "如因投标人原因造成工期延误，投标人应当按照合同约定承担相应的违约责任，并采取有效措施追回延误的工期。";
  // Each bid opens with the shared paragraph and ends with one of its own, so the report should
  // hold one pair and one passage.
  auto importer = ImportBids(project->ID, {{"甲公司.docx", {shared, "甲公司的项目经理为张三，联系电话一三九。"}},
                                           {"乙公司.docx", {shared, "乙公司承诺按期完成全部施工任务。"}}});
  auto meta = std::make_shared<storage::SQLiteMetadataRepo>(db_);
  compare::PipelineDeps d = storage::StorePipelineDeps(
      db_, repo_, docs_, importer, *norm, normCache_, meta);
  compare::Pipeline pipeline(d);
  compare::Job job;
  job.ID = NewUuid();
  job.ProjectID = project->ID;
  job.Status = std::string(compare::kJobPending);
  job.Config = compare::DefaultConfig();
  job.Config.NormConfigHash = compare::ComputeNormConfigHash(job.Config);
  job.CreatedAt = timefmt::Now();
  ASSERT_TRUE(repo_->CreateJob({}, job));
  // Run works to the end on this thread, so the results are in the store when the service below
  // reads them.
  ASSERT_TRUE(pipeline.Run({}, job));

  CompareService real(ResultReadDeps(repo_, importer, *norm, meta));
  shell::Dispatcher table;
  // Bind enters the service's methods in the table, and the export is then called by name with
  // JSON arguments, as a bridge call would be.
  real.Bind(table);
  const fs::path answers = dir_.Path() / "answers.json";
  // Neither the folder nor the extension exists yet: the export has to create the first and add
  // ".xlsx" to the second.
  const fs::path chosen = dir_.Path() / "导出" / "道路标报告";
  ASSERT_TRUE(fileio::WriteFileAtomic(answers, Json{{"save", Json::array({chosen.string()})}}.dump()));
  shell::ScriptedDialogs scripted(answers);
  shell::Context ctx{.dialogs = &scripted, .events = nullptr};
  real.SetContext(&ctx);

  // The empty job id asks for the project's latest completed result.
  auto result = table.Call("CompareService", "ExportExcelReport", Json::array({project->ID, ""}));
  ASSERT_TRUE(result) << result.error().Text();
  ASSERT_TRUE(result->is_string());
  EXPECT_EQ(result->get<std::string>(), chosen.string() + ".xlsx");
  const auto wb = ReadBack(result->get<std::string>());
  EXPECT_THAT(wb.SheetNames(), ElementsAre("比对结果", "说明", "相似度矩阵", "雷同明细"));
  const auto* pairs = wb.Sheet("比对结果");
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs->Value("A2"), "1");
  // Compared as a set because either bid may have been stored as side A.
  EXPECT_THAT((std::set<std::string>{pairs->Value("B2"), pairs->Value("C2")}),
              ::testing::UnorderedElementsAre("甲公司.docx", "乙公司.docx"));
  EXPECT_EQ(pairs->Value("G2"), "1");
  // Row 1 is the heading, so a last row of 2 means exactly one entry; the detail sheet is checked
  // in the same way.
  EXPECT_EQ(pairs->LastRow(), 2);
  const auto* detail = wb.Sheet("雷同明细");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->LastRow(), 2);
  // The passage as the analysis stored it (normalised punctuation).
  EXPECT_THAT(detail->Value("M2"), HasSubstr("投标人应当按照招标文件的要求编制投标文件"));
  EXPECT_EQ(detail->Value("M2"), detail->Value("N2"));
  EXPECT_EQ(detail->Value("O2"), "完全一致");
  EXPECT_EQ(detail->Value("E2"), "1");  // the first paragraph, counted from 1
  // The shared paragraph is made of four long sentences; more than 180 characters together with
  // its closing words shows that nothing was cut off.
  EXPECT_GT(utf8::RuneCount(detail->Value("M2")), 180u) << detail->Value("M2");
  EXPECT_THAT(detail->Value("M2"), ::testing::EndsWith("延误的工期。"));
  EXPECT_THAT(detail->Value("L2"), ::testing::StartsWith("句1↔1 投标人应当"));
  // The passage came through the pair's workspace: the stored segments alone
  // know neither its section, cluster, page nor tier.
  EXPECT_EQ(detail->Value("C2"), "全文");
  // Only the presence of a cluster is checked, not its name.
  EXPECT_NE(detail->Value("D2"), "");
  EXPECT_EQ(detail->Value("G2"), "约第 1 页");
  EXPECT_EQ(detail->Value("J2"), "paragraph");
}

}  // namespace
}  // namespace tendra::app
