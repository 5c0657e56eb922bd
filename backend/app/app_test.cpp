/*
 * Tests the App object directly, calling its dispatcher table without a bridge: construction,
 * event delivery, dropped files, the close question and the recovery of stored jobs. The fixture
 * points the configuration at a temporary folder but leaves building the app to each test, so that
 * a test can first damage the settings. Jobs from "another process" are written to the same
 * database file through a second connection. Whether that happens before or after Startup decides
 * the outcome, because Startup closes jobs it finds running.
 */
#include "backend/app/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/base/timefmt.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/settings/settings.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"
#include "backend/platform/shell/events.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A job stored "running" through a second connection, as another process
// sharing the data folder would leave it.
void StoreJob(const fs::path& dbPath, const std::string& id, std::string_view status) {
  // Opens its own connection to the file the app already has open. The app must have been built
  // first in these tests, as its construction creates the data folder and the database.
  auto db = storage::Open(dbPath);
  ASSERT_TRUE(db) << db.error().Text();
  storage::SQLiteCompareRepo repo(*db);
  compare::Job job;
  job.ID = id;
  // No project "p" and no documents are stored with it, so an analysis of this job cannot succeed.
  // The reclaim test counts on that.
  job.ProjectID = "p";
  job.Status = std::string(status);
  job.Config = compare::DefaultConfig();
  job.CreatedAt = timefmt::Now();
  ASSERT_TRUE(repo.CreateJob({}, job));
}

void StoreRunningJob(const fs::path& dbPath, const std::string& id) { StoreJob(dbPath, id, compare::kJobRunning); }

class AppTest : public ::testing::Test {
 protected:
  // Clears the process-wide settings and program folder before the test builds an app; TearDown
  // does the same so that nothing leaks into the next test.
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    settings::ResetForTests();
    paths::SetProgramDirOverride(dir_.Path() / "prog");
  }
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    settings::ResetForTests();
  }
  fs::path Config() const { return dir_.Path() / "config"; }

  fileio::TempDir dir_;
  // Set while the fixture is being constructed, so it is in force before App::New looks for the
  // configuration. It needs dir_ and must stay below it.
  env::ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
};

TEST_F(AppTest, BrokenSettingsStopConstruction) {
  ASSERT_TRUE(fileio::MkdirAll(Config() / "varnel"));
  ASSERT_TRUE(fileio::WriteFileAtomic(Config() / "varnel" / "settings.json", "{ not json"));
  auto app = App::New();
  ASSERT_FALSE(app.has_value());
  // The prefix shows both layers: App::New adds "load settings" around the parser's own "parse
  // settings". What follows depends on the JSON parser and is left open.
  EXPECT_EQ(app.error().Text().rfind("load settings: parse settings: ", 0), 0u) << app.error().Text();
  // The settings are read before the database is opened, so the failure must leave no database
  // file behind.
  EXPECT_FALSE(fs::exists(Config() / "varnel" / "data" / "tendra.db"));
}

TEST_F(AppTest, BuildsBindsAndDeliversEventsOnlyAfterStartup) {
  auto app = App::New();
  ASSERT_TRUE(app.has_value()) << app.error().Text();
  EXPECT_TRUE(fs::exists(Config() / "varnel" / "data" / "tendra.db"));

  shell::Dispatcher table;
  (*app)->Bind(table);
  EXPECT_EQ(table.Services().front(), "App");
  // Bound methods answer before Startup; this call and the two below it run without a window
  // context.
  EXPECT_EQ(*table.Call("App", "Greet", Json::array({""})), "Hello tendra!");
  // The name goes in as given: "Hello " followed by " 张三 " gives two spaces in front of the name
  // and one before the mark.
  EXPECT_EQ(*table.Call("App", "Greet", Json::array({" 张三 "})), "Hello  张三 !");
  // The document service answers for page manifests from the store.
  auto sidecar = table.Call("DocumentService", "GetDocumentSidecar", Json::array({"no-such-document"}));
  ASSERT_FALSE(sidecar);
  EXPECT_EQ(sidecar.error().Text(), "[ERR_NOT_FOUND] 文档不存在");

  shell::EventHub hub;
  auto sub = hub.Subscribe();
  shell::Context ctx{.dialogs = nullptr, .events = &hub};
  (*app)->Events().PublishCompareProgress("j0", "normalize", 5, "before start");
  // A wait of 0 ms is enough because an event reaches the hub within the publishing call. What is
  // published before Startup is lost.
  EXPECT_FALSE(sub->Next(0ms));
  (*app)->Startup(&ctx);
  EXPECT_EQ((*app)->Context(), &ctx);
  (*app)->Events().PublishCompareProgress("j1", "queued", 0, "");
  // The first event out is j1, which shows that j0 was dropped and not held back for later
  // delivery.
  auto ev = sub->Next(0ms);
  ASSERT_TRUE(ev);
  // Compared as text, so the order of the keys is fixed along with their values.
  EXPECT_EQ(*ev, R"({"name":"compare:progress","data":{"jobId":"j1","stage":"queued","percent":0,"message":""}})");
  (*app)->Shutdown(&ctx);
  (*app)->Shutdown(&ctx);  // a second close is harmless
}

// Dropped files become importable, and only they; the page hears of the ones
// that exist.
TEST_F(AppTest, DroppedFilesBecomeTheImportablePaths) {
  auto app = App::New();
  ASSERT_TRUE(app.has_value()) << app.error().Text();
  shell::Dispatcher table;
  (*app)->Bind(table);
  shell::EventHub hub;
  auto sub = hub.Subscribe();
  shell::Context ctx{.dialogs = nullptr, .events = &hub};
  (*app)->Startup(&ctx);
  auto project = table.Call("ProjectService", "CreateProject", Json::array({"拖放"}));
  ASSERT_TRUE(project) << project.error().Text();
  const std::string projectId = (*project)["id"];

  const fs::path bid = dir_.Path() / "投标 A.docx";
  const fs::path other = dir_.Path() / "other.docx";
  fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / "bid_road_original.docx", bid);
  fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / "bid_hospital_other.docx", other);
  (*app)->FilesDropped({bid.string(), (dir_.Path() / "missing.docx").string(), dir_.Path().string()});
  // Three paths were dropped: a real file, a missing one and a folder. The page hears of the file
  // alone.
  auto ev = sub->Next(1s);
  ASSERT_TRUE(ev);
  EXPECT_EQ(Json::parse(*ev), (Json{{"name", "files:dropped"}, {"data", {{"paths", {bid.string()}}}}}));

  // This file exists too but was not part of the drop, so existence by itself does not make a path
  // importable.
  auto refused = table.Call("DocumentService", "ImportDocuments", Json::array({projectId, Json::array({other.string()})}));
  ASSERT_FALSE(refused);
  auto imported = table.Call("DocumentService", "ImportDocuments", Json::array({projectId, Json::array({bid.string()})}));
  ASSERT_TRUE(imported) << imported.error().Text();
  EXPECT_EQ(imported->size(), 1u);

  // A drop of nothing that exists tells the page nothing.
  (*app)->FilesDropped({(dir_.Path() / "gone.pdf").string()});
  while (auto more = sub->Next(200ms)) EXPECT_NE(Json::parse(*more)["name"], "files:dropped") << *more;
  (*app)->Shutdown(&ctx);
}

TEST_F(AppTest, CloseGuardAsksOnlyDuringAnAnalysis) {
  auto app = App::New();
  ASSERT_TRUE(app.has_value()) << app.error().Text();
  const fs::path answers = dir_.Path() / "answers.json";
  shell::ScriptedDialogs dialogs(answers);
  shell::EventHub hub;
  shell::Context ctx{.dialogs = &dialogs, .events = &hub};
  (*app)->Startup(&ctx);

  // No analysis: closes at once, and no dialog takes the answer.
  ASSERT_TRUE(fileio::WriteFileAtomic(answers, R"({"question": ["继续分析"]})"));
  // False means the window may close. The answer file is checked next: had a dialog been opened,
  // it would have used up the answer.
  EXPECT_FALSE((*app)->BeforeClose(&ctx));
  EXPECT_NE(fileio::ReadFile(answers)->find("继续分析"), std::string::npos);

  // A job stored "running" holds the analysis slot.
  StoreRunningJob(Config() / "varnel" / "data" / "tendra.db", "running-job");
  struct Case {
    const char* answers;
    bool keepOpen;
  };
  // The answers are trimmed but case counts: " Yes\n" closes the window and "yes" does not. With
  // no answer scripted the window stays open, whereas the number 1 makes the dialog itself fail,
  // and a failed dialog lets the window close.
  const Case cases[] = {
      {R"({"question": ["仍要退出"]})", false}, {R"({"question": [" Yes\n"]})", false},
      {R"({"question": ["OK"]})", false},       {R"({"question": ["Ok"]})", false},
      {R"({"question": ["yes"]})", true},       {R"({"question": ["No"]})", true},
      {R"({"question": ["继续分析"]})", true},  {R"({})", true},
      {R"({"question": [1]})", false},  // a failing dialog lets the window close
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // Rewritten for each case, so an answer left over or used up by the case before has no effect.
    ASSERT_TRUE(fileio::WriteFileAtomic(answers, c.answers));
    EXPECT_EQ((*app)->BeforeClose(&ctx), c.keepOpen);
  }
  EXPECT_FALSE((*app)->BeforeClose(nullptr));  // no window context, no dialog
  (*app)->Shutdown(&ctx);
}

TEST_F(AppTest, BindsTheSettingsServiceAndTheHandtestLog) {
  auto app = App::New();
  ASSERT_TRUE(app.has_value()) << app.error().Text();
  shell::Dispatcher table;
  (*app)->Bind(table);
  auto got = table.Call("SettingsService", "GetAppSettings", Json::array());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ((*got)["appVersion"], "3.7.6");
  EXPECT_EQ((*got)["dataDir"], (Config() / "varnel" / "data").string());

  auto saved = table.Call("SettingsService", "SaveAppSettings",
                          Json::array({{{"workDir", "/w"}, {"dataDir", "/d/"}, {"defaultExclusionTexts", {"x"}}}}));
  ASSERT_TRUE(saved) << saved.error().Text();
  // The trailing slash is dropped on saving: "/d/" comes back as "/d".
  EXPECT_EQ((*saved)["configuredDataDir"], "/d");
  EXPECT_EQ((*saved)["defaultExclusionTexts"], Json::array({"x"}));

  // No save dialog has returned this path, so the write is refused, and the check below makes sure
  // that the refusal came before a file was created.
  auto write = table.Call("SettingsService", "WriteTextFile", Json::array({(dir_.Path() / "x.html").string(), "x"}));
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().Text(), kErrWriteNotPicked);
  EXPECT_FALSE(fs::exists(dir_.Path() / "x.html"));
  // Startup was not called in this test, so there is no window to open a dialog on and the call
  // reports that the app is not ready.
  auto pick = table.Call("SettingsService", "PickDirectory", Json::array({""}));
  ASSERT_FALSE(pick);
  EXPECT_EQ(pick.error().Text(), "[ERR_INTERNAL] 应用未就绪");

  auto logged = table.Call("CompareService", "AppendL3HandtestLog", Json::array({"{\"a\":1}"}));
  ASSERT_TRUE(logged) << logged.error().Text();
  // The call returns the path of the log, which lies next to the data folder and not inside it.
  EXPECT_EQ(*logged, (Config() / "varnel" / "l3-handtest.ndjson").string());
}

TEST_F(AppTest, StartupReclaimsOrphanJobsAndTheCompareServiceIsBound) {
  auto app = App::New();
  ASSERT_TRUE(app.has_value()) << app.error().Text();
  const fs::path dbPath = Config() / "varnel" / "data" / "tendra.db";
  // Both jobs are stored before Startup, one holding the slot and one waiting for it, which is the
  // state a killed process would leave.
  StoreRunningJob(dbPath, "orphan");
  StoreJob(dbPath, "waiting", compare::kJobQueued);
  shell::Dispatcher table;
  (*app)->Bind(table);
  // The orphan counts as an active analysis until Startup closes it, although no task is running
  // for it.
  EXPECT_EQ(*table.Call("CompareService", "HasActiveAnalysis", Json::array()), true);
  shell::EventHub hub;
  shell::Context ctx{.dialogs = nullptr, .events = &hub};
  (*app)->Startup(&ctx);
  auto status = table.Call("CompareService", "GetJobStatus", Json::array({"orphan"}));
  ASSERT_TRUE(status) << status.error().Text();
  EXPECT_EQ((*status)["status"], "failed");
  EXPECT_EQ((*status)["errorMsg"], "[ERR_JOB_ORPHAN] 进程退出后残留的运行中任务已自动关闭");
  // The waiting job took the freed slot; with no documents behind it, it fails
  // its selection, and its task then frees the slot again.
  bool ended = false;
  // Polls up to 500 times with 10 ms between, about five seconds, since the job fails on a
  // background task.
  for (int i = 0; i < 500 && !ended; ++i) {
    auto waiting = table.Call("CompareService", "GetJobStatus", Json::array({"waiting"}));
    ASSERT_TRUE(waiting) << waiting.error().Text();
    // Holds from the first poll on, because the waiting job is promoted before Startup returns.
    EXPECT_NE((*waiting)["status"], "queued");
    // Both conditions are needed: the job is marked failed before its task gives up the slot, so
    // the status alone can be seen a moment too early.
    ended = (*waiting)["status"] == "failed" &&
            *table.Call("CompareService", "HasActiveAnalysis", Json::array()) == false;
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended);

  auto defaults = table.Call("CompareService", "GetDefaultConfig", Json::array());
  ASSERT_TRUE(defaults) << defaults.error().Text();
  EXPECT_EQ((*defaults)["analysisMode"], "strict");
  // The requests fail at successive stages: an empty id is refused as such, a number fails while
  // the request is decoded and the error names the field, and an unknown project gets as far as
  // the document count, where it has none of the two required.
  struct Case {
    Json request;
    const char* err;
  } cases[] = {
      {Json::object({{"projectId", ""}}), "[ERR_INVALID_ARG] 项目 ID 不能为空"},
      {Json::object({{"projectId", 1}}), "[ERR_INVALID_ARG] decode compare request.projectId: not a string"},
      {Json::object({{"projectId", "none"}}), "[ERR_INVALID_ARG] 至少需要 2 份已解析文档"},
  };
  for (const auto& c : cases) {
    auto got = table.Call("CompareService", "StartCompare", Json::array({c.request}));
    ASSERT_FALSE(got) << c.request.dump();
    EXPECT_EQ(got.error().Text(), c.err);
  }
  // An empty id is refused as an invalid argument before it is treated as the name of a job.
  auto cancel = table.Call("CompareService", "CancelJob", Json::array({""}));
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error().Text(), "[ERR_INVALID_ARG] 任务 ID 不能为空");
  (*app)->Shutdown(&ctx);
}

}  // namespace
}  // namespace tendra::app
