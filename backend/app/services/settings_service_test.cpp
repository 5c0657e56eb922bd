/*
 * Runs SettingsService against temporary home and configuration folders, with recording doubles in
 * place of the launcher, the event emitter and the cache clearer. Each test builds a service
 * through the fixture's factory, calls it, and compares the returned record or exact error text
 * with what reached the disk or the doubles. The settings store and the program folder override
 * live outside the service object, so the fixture resets both before and after a test. These
 * services have no update host and no HTTP client, which leaves package downloads out of what is
 * tested here.
 */
#include "backend/app/services/settings_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <tuple>

#include "backend/app/services/settings_test_support.h"
#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/infra/storage/migrate.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using testing::CountingClearer;
using testing::RecordingEmitter;
using testing::RecordingLauncher;

// Makes a migration fail at its first database step; the migration test finds this text again
// behind the prefix "checkpoint database: ".
class FailingCheckpointer final : public settings::WALCheckpointer {
 public:
  Status CheckpointFull() override { return Fail("disk I/O error"); }
};

// The base is spelled ::testing::Test because tendra::app::testing, which holds the doubles, hides
// the global testing namespace in here.
class SettingsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with a folder
    // that could not be made.
    ASSERT_TRUE(dir_.Ok());
    // The members below are built before SetUp runs, so the environment already points into the
    // temporary folder when settings are first read after this reset.
    settings::ResetForTests();
    paths::SetProgramDirOverride(dir_.Path() / "prog");
  }
  // Runs before the members are destroyed: XDG_CONFIG_HOME and HOME are still redirected while the
  // settings are reset.
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    settings::ResetForTests();
  }
  // The default data folder that follows from the redirected XDG_CONFIG_HOME; a test that expects
  // files in it has to create them first.
  fs::path DataDir() const { return dir_.Path() / "config" / "varnel" / "data"; }
  // The service is built directly in the caller's variable, so it need not be movable. It keeps
  // pointers to the fixture's doubles and to wal and backup, which must outlive it.
  SettingsService Service(settings::WALCheckpointer* wal = nullptr, settings::DatabaseBackup* backup = nullptr) {
    return SettingsService(wal, backup, &clearer_, nullptr, &launcher_, &emitter_, UpdateConfig{});
  }

  // Must stay the first member: the initializers of xdg_ and home_ read its path, and members are
  // built in declaration order.
  fileio::TempDir dir_;
  env::ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  env::ScopedEnv home_{"HOME", (dir_.Path() / "home").string()};
  CountingClearer clearer_;
  RecordingLauncher launcher_;
  RecordingEmitter emitter_;
};

TEST_F(SettingsServiceTest, GetReportsDefaultsAndVersion) {
  auto svc = Service();
  auto s = svc.GetAppSettings();
  ASSERT_TRUE(s) << s.error().Text();
  const Json j = ToJson(*s);
  // With nothing saved yet, the work folder falls back to HOME and the data folder to the one
  // under the configuration folder.
  EXPECT_EQ(j["workDir"], (dir_.Path() / "home").string());
  EXPECT_EQ(j["dataDir"], DataDir().string());
  EXPECT_EQ(j["appVersion"], "3.7.6");
  // An empty keyword list is left out of the JSON instead of being written as an empty array.
  EXPECT_FALSE(j.contains("defaultFocusKeywords"));
}

TEST_F(SettingsServiceTest, SaveKeepsThisProcessDataFolderAndCleansPaths) {
  auto svc = Service();
  // Seeds a field that AppSettingsDTO is not given below, to show that saving merges into the
  // stored settings and does not replace them.
  ASSERT_TRUE(settings::SaveUserSettings({.LastKnownRemoteVersion = "3.9"}));
  // Both paths need cleaning: "w/../work//" becomes "work" although "w" does not exist, and
  // "elsewhere/." loses its last part.
  AppSettingsDTO in{.workDir = (dir_.Path() / "w" / ".." / "work//").string(),
                    .dataDir = (dir_.Path() / "elsewhere" / ".").string()};
  auto saved = svc.SaveAppSettings(in);
  ASSERT_TRUE(saved) << saved.error().Text();
  // dataDir reports the folder this process is using, while configuredDataDir holds the one just
  // saved; the two differ after the data folder is changed.
  EXPECT_EQ(saved->dataDir, DataDir().string());
  EXPECT_EQ(saved->configuredDataDir, (dir_.Path() / "elsewhere").string());
  EXPECT_EQ(saved->workDir, (dir_.Path() / "work").string());
  EXPECT_EQ(settings::LoadUserSettings()->LastKnownRemoteVersion, "3.9");

  // One path is blank in each pair, and the message names the one that is missing.
  for (auto [work, data, err] : {std::tuple{"", "/d", "[ERR_INVALID_ARG] 工作目录不能为空"},
                                 {"/w", "", "[ERR_INVALID_ARG] 数据目录不能为空"}}) {
    auto r = svc.SaveAppSettings({.workDir = work, .dataDir = data});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), err);
  }
  // The refused saves left the earlier value on disk, so both paths are checked before anything is
  // written.
  EXPECT_EQ(settings::LoadUserSettings()->WorkDir, (dir_.Path() / "work").string());
}

// Compares each edited record with the same base. Keywords are compared in order, references
// without regard to order, and a reference's hash after trimming and folding its case, so "AB" and
// " ab " are equal.
TEST_F(SettingsServiceTest, SaveClearsTheNormalizedCacheOnlyWhenDefaultsChange) {
  project::ExclusionRef r1{.Source = "manual", .TextHash = "AB"};
  project::ExclusionRef r2{.Source = "reference", .DocID = "d1", .TemplateMode = "whole"};
  // Has two keywords in each list and two references, so that a case can swap or replace one entry
  // without changing the count.
  const AppSettingsDTO base{.workDir = "/w",
                            .dataDir = "/d",
                            .defaultFocusKeywords = {"工期", "质保"},
                            .defaultExclusionKeywords = {"甲", "乙"},
                            .defaultExclusionTexts = {"投标人须知"},
                            .defaultExclusionRefs = {r1, r2}};
  // Each edit is applied to a fresh copy of base; clears says whether that one change must reach
  // the cache clearer.
  struct Case {
    const char* name;
    std::function<void(AppSettingsDTO&)> edit;
    bool clears;
  } cases[] = {
      {"same again", [](AppSettingsDTO&) {}, false},
      {"references reordered", [&](AppSettingsDTO& d) { d.defaultExclusionRefs = {r2, r1}; }, false},
      {"hash case only", [&](AppSettingsDTO& d) { d.defaultExclusionRefs[0].TextHash = " ab "; }, false},
      {"work folder", [](AppSettingsDTO& d) { d.workDir = "/other"; }, false},
      {"text added", [](AppSettingsDTO& d) { d.defaultExclusionTexts.push_back("新"); }, true},
      {"focus keyword changed", [](AppSettingsDTO& d) { d.defaultFocusKeywords[1] = "保修"; }, true},
      {"keywords swapped", [](AppSettingsDTO& d) { std::swap(d.defaultExclusionKeywords[0], d.defaultExclusionKeywords[1]); }, true},
      {"reference replaced", [](AppSettingsDTO& d) { d.defaultExclusionRefs[1].TemplateMode = "sections"; }, true},
  };
  auto svc = Service();
  for (const Case& c : cases) {
    // Puts the stored settings back to base, as the previous case may have left others behind.
    ASSERT_TRUE(svc.SaveAppSettings(base));
    // Reset after the base save, because that save can itself clear the cache when it undoes the
    // previous case.
    clearer_.calls = 0;
    AppSettingsDTO next = base;
    c.edit(next);
    auto r = svc.SaveAppSettings(next);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Text();  // a failing clear is ignored
    EXPECT_EQ(clearer_.calls, c.clears ? 1 : 0) << c.name;
  }
}

// Decodes the record as the page sends it. Missing members are accepted here, so emptiness is a
// matter for SaveAppSettings, while a member of the wrong type is refused.
TEST_F(SettingsServiceTest, AppSettingsRecordFromThePage) {
  auto d = AppSettingsFromJson(Json::parse(R"({"workDir":"/w","dataDir":"/d","defaultExclusionTexts":["a"],
      "defaultExclusionRefs":[{"source":"manual","docId":"x","paraIndex":2}]})"));
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(d->defaultExclusionRefs.size(), 1u);
  // A number for a string, a number inside a string list, an array for the whole record, and an
  // object where a list belongs.
  for (const char* bad : {R"({"workDir":5})", R"({"defaultFocusKeywords":[1]})", R"([1])",
                          R"({"defaultExclusionRefs":{}})"}) {
    auto r = AppSettingsFromJson(Json::parse(bad));
    ASSERT_FALSE(r) << bad;
    // Finding the prefix at position 0 checks the error code alone; the rest of the text may vary
    // with the member.
    EXPECT_EQ(r.error().Text().rfind("[ERR_INVALID_ARG]", 0), 0u) << r.error().Text();
  }
}

// Checks the preview's answer for each kind of target, and that a blocked target makes the real
// migration fail with the same reason.
TEST_F(SettingsServiceTest, MigrationPreviewTable) {
  ASSERT_TRUE(fileio::MkdirAll(DataDir() / "reference"));
  // Five bytes here and three in a.docx give the 2 files and 8 bytes expected in each case; the
  // reference folder itself is not counted.
  ASSERT_TRUE(fileio::WriteFileAtomic(DataDir() / "tendra.db", "12345"));
  ASSERT_TRUE(fileio::WriteFileAtomic(DataDir() / "reference" / "a.docx", "abc"));
  ASSERT_TRUE(fileio::MkdirAll(dir_.Path() / "empty"));
  ASSERT_TRUE(fileio::MkdirAll(dir_.Path() / "full"));
  // The database file is empty on purpose: its name alone makes targetHasDb true, and its presence
  // makes the folder non-empty.
  ASSERT_TRUE(fileio::WriteFileAtomic(dir_.Path() / "full" / "tendra.db", ""));
  // The blank, same and nested targets show false for exists even though the data folder is there:
  // they are refused without a report on the target. A missing folder can be used as well as an
  // empty one.
  struct Case {
    std::string target;
    bool exists, empty, hasDb, can;
    std::string reason;
  } cases[] = {
      {"  ", false, false, false, false, "请输入目标目录"},
      {DataDir().string() + "/", false, false, false, false, "目标目录与当前数据目录相同"},
      {(DataDir() / "sub").string(), false, false, false, false, "目标目录不能位于当前数据目录内"},
      {(dir_.Path() / "new" / "x").string(), false, false, false, true, ""},
      {(dir_.Path() / "empty").string(), true, true, false, true, ""},
      {(dir_.Path() / "full").string(), true, false, true, false, "目标目录非空，请选择空文件夹"},
  };
  auto svc = Service();
  for (const Case& c : cases) {
    auto p = svc.PreviewDataMigration(c.target);
    ASSERT_TRUE(p) << c.target << ": " << p.error().Text();
    EXPECT_EQ(p->currentDir, DataDir().string());
    EXPECT_EQ(p->currentFiles, 2);
    EXPECT_EQ(p->currentBytes, 8);
    EXPECT_EQ(p->targetExists, c.exists) << c.target;
    EXPECT_EQ(p->targetEmpty, c.empty) << c.target;
    EXPECT_EQ(p->targetHasDb, c.hasDb) << c.target;
    EXPECT_EQ(p->canMigrate, c.can) << c.target;
    EXPECT_EQ(p->blockedReason, c.reason) << c.target;
    // Only blocked targets are passed on to the real migration. An allowed one would copy files
    // and change the saved data folder under the cases that follow.
    if (!c.can) {
      auto m = svc.MigrateDataDirectory(c.target);
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().Text(), "[ERR_INVALID_ARG] " + c.reason);
    }
  }
  // The refused migration into the nested folder must not have created it.
  EXPECT_FALSE(fs::exists(DataDir() / "sub"));
  // A target that is a plain file is an error of the preview itself, not a blockedReason in a
  // successful answer.
  ASSERT_TRUE(fileio::WriteFileAtomic(dir_.Path() / "afile", ""));
  auto file = svc.PreviewDataMigration((dir_.Path() / "afile").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Text(), "目标路径不是目录");
}

// Migrates with a real database that stays open during the copy, then repeats with a checkpoint
// that fails to show that nothing is left at the target.
TEST_F(SettingsServiceTest, MigrationCopiesAConsistentDatabaseAndRecordsTheNewFolder) {
  // Nothing has created the data folder yet at this point, so opening the database also makes it.
  auto db = storage::Open(DataDir() / "tendra.db");
  ASSERT_TRUE(db) << db.error().Text();
  ASSERT_TRUE(fileio::MkdirAll(DataDir() / "reference"));
  ASSERT_TRUE(fileio::WriteFileAtomic(DataDir() / "reference" / "a.docx", "abc"));
  // Both fields must come through the migration unchanged; only DataDir may be replaced.
  ASSERT_TRUE(settings::SaveUserSettings({.WorkDir = "/w", .LastKnownRemoteVersion = "4.0"}));
  // Both helpers work on the open connection and are declared before the service that keeps
  // pointers to them.
  storage::SQLiteWALCheckpointer wal(*db);
  storage::SQLiteBackup backup(*db);
  auto svc = Service(&wal, &backup);
  const fs::path target = dir_.Path() / "moved";
  // The trailing slash is removed before the path is reported and saved, as the next checks show.
  auto r = svc.MigrateDataDirectory(target.string() + "/");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->toDir, target.string());
  EXPECT_EQ(r->fromDir, DataDir().string());
  EXPECT_TRUE(r->needsRestart);
  EXPECT_EQ(r->message, "数据已迁移到新目录，请重启应用后生效");
  // At least the database and a.docx; the test does not fix the exact number.
  EXPECT_GE(r->filesCopied, 2);
  EXPECT_TRUE(fs::exists(DataDir() / "tendra.db"));  // the old folder stays
  // Opening the copy as a database shows that it is usable, which the mere existence of the file
  // would not.
  auto reopened = storage::Open(target / "tendra.db");
  ASSERT_TRUE(reopened) << reopened.error().Text();
  EXPECT_EQ(fileio::ReadFile(target / "reference" / "a.docx").value_or(""), "abc");
  auto s = settings::LoadUserSettings();
  EXPECT_EQ(s->DataDir, target.string());
  EXPECT_EQ(s->WorkDir, "/w");
  EXPECT_EQ(s->LastKnownRemoteVersion, "4.0");
  // This process keeps its folder until it ends.
  EXPECT_EQ(svc.GetAppSettings()->dataDir, DataDir().string());

  // The checkpoint comes before the target folder is created, so its failure leaves no half-filled
  // "second" behind.
  FailingCheckpointer failing;
  auto svc2 = Service(&failing);
  auto f = svc2.MigrateDataDirectory((dir_.Path() / "second").string());
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().Text(), "checkpoint database: disk I/O error");
  EXPECT_FALSE(fs::exists(dir_.Path() / "second"));
}

// Follows the permission to write one file: a save dialog grants it for the path it returned, and
// one successful write uses it up.
TEST_F(SettingsServiceTest, WriteTextFileOnlyOnceToThePathTheSaveDialogReturned) {
  const fs::path report = dir_.Path() / "out" / "new" / "report.html";
  const fs::path script = dir_.Path() / "answers.json";
  // Two scripted answers for the save dialog: the report's path first, then an empty string, which
  // stands for a cancelled dialog.
  ASSERT_TRUE(fileio::WriteFileAtomic(script, Json({{"save", {report.string(), ""}}}).dump()));
  shell::ScriptedDialogs dialogs(script);
  shell::Context ctx{.dialogs = &dialogs};
  auto svc = Service();

  // Without a context there is no dialog to ask, and no path has been granted either.
  auto notReady = svc.PickSaveFile("report.html", "*.html");
  ASSERT_FALSE(notReady);
  EXPECT_EQ(notReady.error().Text(), "[ERR_INTERNAL] 应用未就绪");
  EXPECT_EQ(svc.WriteTextFile(report.string(), "x").error().Text(), kErrWriteNotPicked);

  svc.SetContext(&ctx);
  auto picked = svc.PickSaveFile("report.html", " *.html ");
  ASSERT_TRUE(picked) << picked.error().Text();
  EXPECT_EQ(*picked, report.string());
  // Neither this refused path nor the blank one below uses up the grant, since the write to the
  // report still succeeds afterwards.
  EXPECT_EQ(svc.WriteTextFile((dir_.Path() / "other.html").string(), "x").error().Text(), kErrWriteNotPicked);
  EXPECT_EQ(svc.WriteTextFile("  ", "x").error().Text(), "[ERR_INVALID_ARG] 路径不能为空");
  // The path is trimmed before it is compared with the granted one, and the missing folders
  // "out/new" are created.
  ASSERT_TRUE(svc.WriteTextFile(" " + report.string() + " ", "<html>报告</html>"));
  EXPECT_EQ(fileio::ReadFile(report).value_or(""), "<html>报告</html>");
  struct stat st{};
  ASSERT_EQ(::stat(report.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The same path again, now refused because the first write spent the grant.
  EXPECT_EQ(svc.WriteTextFile(report.string(), "again").error().Text(), kErrWriteNotPicked);

  // A cancelled dialog grants nothing.
  picked = svc.PickSaveFile("report.html", "");
  // Cancelling is a success with an empty path, so callers must test the value as well as the
  // result.
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, "");
  EXPECT_EQ(svc.WriteTextFile(report.string(), "x").error().Text(), kErrWriteNotPicked);
}

// Checks what reaches the launcher. Its full record is compared at the end, so a refused link or
// missing path that was opened anyway would show up there.
TEST_F(SettingsServiceTest, LinksFoldersAndTheManual) {
  auto svc = Service();
  // Includes an https link without a host: the right scheme alone is not enough.
  for (const char* bad : {"mailto:a@b.test", "file:///etc/passwd", "https://", "javascript:alert(1)", "ftp://h.test/x"}) {
    auto st = svc.OpenExternalURL(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Text(), "[ERR_INVALID_ARG] 仅支持 http/https 链接") << bad;
  }
  EXPECT_EQ(svc.OpenExternalURL(" ").error().Text(), "[ERR_INVALID_ARG] 链接为空");
  ASSERT_TRUE(svc.OpenExternalURL(" https://example.test/a?b=1 "));
  // The double records a call before it fails, so this link appears in the final list too.
  launcher_.FailWith("no xdg-open");
  EXPECT_EQ(svc.OpenExternalURL("http://example.test").error().Text(), "[ERR_INTERNAL] 无法打开浏览器：no xdg-open");
  launcher_.FailWith("");

  const fs::path folder = dir_.Path() / "folder";
  ASSERT_TRUE(fileio::MkdirAll(folder));
  // A script, to show that a file is selected in its folder and never started or opened.
  ASSERT_TRUE(fileio::WriteFileAtomic(folder / "run.sh", "#!/bin/sh\n"));
  EXPECT_EQ(svc.OpenPathInExplorer("").error().Text(), "[ERR_INVALID_ARG] 路径不能为空");
  ASSERT_TRUE(svc.OpenPathInExplorer(folder.string() + "/./"));
  ASSERT_TRUE(svc.OpenPathInExplorer((folder / "run.sh").string()));
  // A path that does not exist fails before the launcher is asked, and leaves no entry in the
  // list.
  EXPECT_FALSE(svc.OpenPathInExplorer((folder / "missing").string()));

  // No manual anywhere and no product website: the not-found text, nothing opened.
  auto manual = svc.OpenUserManual();
  ASSERT_FALSE(manual);
  EXPECT_EQ(manual.error().Text(), "[ERR_NOT_FOUND] 未找到操作说明（Varnel-UserManual-zh-CN.pdf）。正式包将随附该 PDF。");
  ASSERT_TRUE(fileio::MkdirAll(dir_.Path() / "prog"));
  // The bridge's copy for a page without a window: the same reason while none is found, then the file.
  const shell::Middleware serveManual = svc.UserManualMiddleware();
  // Sends one request through the middleware and returns whether it was handled, with the status,
  // content type and body.
  auto served = [&](std::string method, std::string path) {
    shell::HttpRequest req;
    req.method = std::move(method);
    req.path = std::move(path);
    shell::HttpResponse res;
    const bool handled = serveManual(req, res);
    return std::tuple{handled, res.status, res.contentType, res.body};
  };
  // With no manual found the request is still handled: the answer is 404 with the same text that
  // OpenUserManual gave.
  EXPECT_EQ(served("GET", "/__bridge/manual"),
            std::tuple(true, 404, std::string("text/plain; charset=utf-8"), manual.error().Text()));
  // The path must match exactly. A longer name and another bridge path are left for other
  // handlers.
  EXPECT_EQ(std::get<0>(served("GET", "/__bridge/manualx")), false);
  EXPECT_EQ(std::get<0>(served("GET", "/__bridge/reports/a.pdf")), false);
  // Written after the middleware was made, so the file is looked up for each request and not once
  // at the start.
  ASSERT_TRUE(fileio::WriteFileAtomic(dir_.Path() / "prog" / "Varnel-UserManual-zh-CN.pdf", "%PDF"));
  EXPECT_EQ(served("GET", "/__bridge/manual"), std::tuple(true, 200, std::string("application/pdf"), std::string("%PDF")));
  // HEAD gets the same status and type as GET but no body, and a method other than these two gets
  // 405.
  EXPECT_EQ(served("HEAD", "/__bridge/manual"), std::tuple(true, 200, std::string("application/pdf"), std::string()));
  EXPECT_EQ(std::get<1>(served("POST", "/__bridge/manual")), 405);
  ASSERT_TRUE(svc.OpenUserManual());

  // In call order: the trimmed link, the link whose start failed, the folder without its "/./",
  // the selected script and the manual.
  EXPECT_EQ(launcher_.Calls(), (std::vector<std::string>{
                                   "open https://example.test/a?b=1",
                                   "open http://example.test",
                                   "open " + folder.string(),
                                   "show " + (folder / "run.sh").string(),
                                   "open " + (dir_.Path() / "prog" / "Varnel-UserManual-zh-CN.pdf").string(),
                               }));
}

}  // namespace
}  // namespace tendra::app
