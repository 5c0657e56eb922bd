/*
 * Tests the settings file with its in-memory copy, the choice of the data folder, and the folder
 * statistics, inspection and copy. SettingsTest points the configuration folder, home and program
 * folder into a temporary folder and resets the process-wide state around each test, since a copy
 * left by one test would answer the next one's load. DataDirTest needs no such reset, because the
 * folder functions keep no state. Failures are provoked with real files: broken JSON, a dangling
 * link and a file-size limit.
 */
#include "backend/domain/settings/settings.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"

namespace tendra::settings {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForTests();
    paths::SetProgramDirOverride(Prog());
    ASSERT_TRUE(fileio::MkdirAll(Prog()));
  }
  void TearDown() override {
    // A hook may capture locals of the test body by reference, so it must not outlive the test.
    SetAfterSettingsReadHookForTests(nullptr);
    paths::SetProgramDirOverride(std::nullopt);
    ResetForTests();
  }

  fs::path Config() const { return tmp_.Path() / "config"; }
  fs::path Home() const { return tmp_.Path() / "home"; }
  fs::path Prog() const { return tmp_.Path() / "prog"; }
  fs::path SettingsFile() const { return Config() / "varnel" / "settings.json"; }
  void WriteSettings(std::string_view text) {
    ASSERT_TRUE(fileio::MkdirAll(SettingsFile().parent_path()));
    ASSERT_TRUE(fileio::WriteFileAtomic(SettingsFile(), text));
  }
  static std::string Read(const fs::path& p) { return fileio::ReadFile(p).value_or("<unreadable>"); }

  // Declared before the two environment overrides because their initialisers use its path; members
  // are built in declaration order and destroyed in reverse.
  fileio::TempDir tmp_;
  env::ScopedEnv xdg_{"XDG_CONFIG_HOME", tmp_.Path().string() + "/config"};
  env::ScopedEnv home_{"HOME", tmp_.Path().string() + "/home"};
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndWritesNothing) {
  // The flag would select the portable folder. It is set to show that the defaults of a missing
  // settings file still win.
  ASSERT_TRUE(fileio::WriteFileAtomic(Prog() / "portable.flag", ""));
  auto s = LoadUserSettings();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->WorkDir, Home().string());
  EXPECT_EQ(s->DataDir, (Config() / "varnel" / "data").string());
  EXPECT_TRUE(s->DefaultFocusKeywords.empty());
  EXPECT_FALSE(fs::exists(SettingsFile()));

  ASSERT_TRUE(InitDataDirFromSettings());
  EXPECT_EQ(*DefaultDataDir(), Config() / "varnel" / "data");  // the flag does not win here
  EXPECT_EQ(*DefaultDBPath(), Config() / "varnel" / "data" / "tendra.db");
}

// A settings file that exists but names no folder sets no override, so the flag or an existing
// "data" folder beside the program decides.
TEST_F(SettingsTest, EmptyObjectLeavesTheDataFolderToThePortableRule) {
  struct Case {
    const char* what;
    bool flag;
    bool dataFolder;
    bool portable;
  };
  for (const Case& c : {Case{"flag", true, false, true}, Case{"data folder", false, true, true},
                        Case{"neither", false, false, false}}) {
    // Without this the second round would get the in-memory copy and the override of the first.
    // The program folder is emptied for the same reason.
    ResetForTests();
    std::error_code ec;
    fs::remove_all(Prog(), ec);
    ASSERT_TRUE(fileio::MkdirAll(Prog()));
    if (c.flag) {
      ASSERT_TRUE(fileio::WriteFileAtomic(Prog() / "portable.flag", ""));
    }
    if (c.dataFolder) {
      ASSERT_TRUE(fileio::MkdirAll(Prog() / "data"));
    }
    WriteSettings("{}");

    auto s = LoadUserSettings();
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(s->DataDir, "") << c.what;
    EXPECT_EQ(s->WorkDir, "") << c.what;  // defaults are not merged into a file
    ASSERT_TRUE(InitDataDirFromSettings());
    EXPECT_EQ(*DefaultDataDir(), c.portable ? Prog() / "data" : Config() / "varnel" / "data") << c.what;
  }
}

TEST_F(SettingsTest, NamedDataFolderBecomesTheOverrideAsStored) {
  WriteSettings(R"({"dataDir": "/srv/tendra//data/"})");
  ASSERT_TRUE(fileio::WriteFileAtomic(Prog() / "portable.flag", ""));
  ASSERT_TRUE(InitDataDirFromSettings());
  // Compared as a string, since path equality ignores doubled separators and would not notice a
  // cleaned path.
  EXPECT_EQ(DefaultDataDir()->string(), "/srv/tendra//data/");
}

TEST_F(SettingsTest, BrokenFileFailsEveryLoadUntilRepaired) {
  // Three ways to fail: no JSON at all, a wrong type at the top level, and a wrong type inside a
  // list element. They share one error prefix.
  for (const char* text : {"not json", R"({"dataDir": 5})", R"({"defaultExclusionRefs": [{"paraIndex": "x"}]})"}) {
    ResetForTests();
    WriteSettings(text);
    // The second load must fail as well, which shows that the first failure left nothing behind as
    // the copy.
    for (int i = 0; i < 2; ++i) {
      auto s = LoadUserSettings();
      ASSERT_FALSE(s) << text;
      EXPECT_THAT(s.error().Text(), StartsWith("parse settings: ")) << text;
    }
    auto init = InitDataDirFromSettings();
    ASSERT_FALSE(init);
    EXPECT_THAT(init.error().Text(), StartsWith("parse settings: "));
  }
  // No reset comes before this load: the repaired file is read because the failed loads stored
  // nothing.
  WriteSettings(R"({"workDir": "/w"})");
  auto s = LoadUserSettings();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->WorkDir, "/w");
}

TEST_F(SettingsTest, SaveWritesOnlyTheFilledFieldsAndReplacesTheCopy) {
  UserSettings s;
  s.WorkDir = "/w";
  s.LastKnownRemoteVersion = "1.2.3";
  ASSERT_TRUE(SaveUserSettings(s));
  // The exact text pins the two-space indent, the field order, the missing final newline and the
  // absence of empty fields.
  EXPECT_EQ(Read(SettingsFile()), "{\n  \"workDir\": \"/w\",\n  \"lastKnownRemoteVersion\": \"1.2.3\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat(SettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Answered from the in-memory copy; the comparison after the reset below goes through the file.
  EXPECT_EQ(*LoadUserSettings(), s);

  s.DefaultFocusKeywords = {"报价"};
  s.DefaultExclusionRefs.push_back({.Source = "reference", .DocID = "r1", .ParaIndex = -1, .TemplateMode = "whole"});
  ASSERT_TRUE(SaveUserSettings(s));
  EXPECT_THAT(Read(SettingsFile()), HasSubstr("\"defaultFocusKeywords\": [\n    \"报价\"\n  ]"));
  EXPECT_THAT(Read(SettingsFile()), HasSubstr("\"paraIndex\": -1,\n      \"templateMode\": \"whole\""));
  ResetForTests();
  EXPECT_EQ(*LoadUserSettings(), s);  // read back from the file
}

TEST_F(SettingsTest, SaveReplacesTheFileRatherThanOverwritingIt) {
  WriteSettings(R"({"workDir": "/old"})");
  // The open descriptor keeps the old file alive. If the save wrote into that file, the read
  // through fd below would show the new content.
  const int fd = ::open(SettingsFile().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  UserSettings s;
  s.WorkDir = "/new";
  ASSERT_TRUE(SaveUserSettings(s));
  // A reader of the old file (or a crash mid-save) never sees a torn mix.
  char buf[64] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  ::close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), R"({"workDir": "/old"})");
  EXPECT_THAT(Read(SettingsFile()), HasSubstr("/new"));
  // One entry in the folder means that no temporary file was left beside the settings.
  EXPECT_EQ(std::distance(fs::directory_iterator(SettingsFile().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsTest, LoadThatReadTheOldFileNeverOverwritesASave) {
  WriteSettings(R"({"workDir": "/old"})");
  UserSettings saved;
  saved.WorkDir = "/saved";
  // A save lands between this load's read of the file and its keeping of it.
  SetAfterSettingsReadHookForTests([&] {
    // The hook removes itself first, so it runs for one load only.
    SetAfterSettingsReadHookForTests(nullptr);
    ASSERT_TRUE(SaveUserSettings(saved));
  });
  // The file read gave "/old", but the save had already filled the copy, so this load must return
  // the saved settings and not what it read.
  auto first = LoadUserSettings();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->WorkDir, "/saved");
  EXPECT_EQ(LoadUserSettings()->WorkDir, "/saved");
}

// ---- folder statistics, inspection and copy ------------------------------------------

class DataDirTest : public ::testing::Test {
 protected:
  fs::path P(std::string_view rel) const { return tmp_.Path() / rel; }
  void Write(std::string_view rel, std::string_view data) {
    ASSERT_TRUE(fileio::MkdirAll(P(rel).parent_path()));
    ASSERT_TRUE(fileio::WriteFileAtomic(P(rel), data));
  }
  fileio::TempDir tmp_;
};

TEST_F(DataDirTest, DirStatsCountsFilesAndBytes) {
  Write("src/tendra.db", "12345");
  Write("src/reference/a.docx", "abc");
  Write("src/img-deriv/x/y.jpg", "z");
  // An empty folder adds nothing to either count. The three files hold 5, 3 and 1 bytes, 9
  // together.
  ASSERT_TRUE(fileio::MkdirAll(P("src/empty")));
  // The detour through "reference/.." must be cleaned away, so the reported folder is plain "src".
  auto st = DirStats(P("src/./reference/.."));
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(st->Dir, P("src"));
  EXPECT_EQ(st->Files, 3);
  EXPECT_EQ(st->Bytes, 9);

  auto file = DirStats(P("src/tendra.db"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Text(), "not a directory: " + P("src/tendra.db").string());
  EXPECT_FALSE(DirStats(P("missing")));
}

TEST_F(DataDirTest, InspectTargetDirFlags) {
  ASSERT_TRUE(fileio::MkdirAll(P("empty")));
  // The file is empty: HasDatabase depends on the name alone.
  Write("dbonly/tendra.db", "");
  Write("other/x.txt", "x");
  struct Case {
    const char* rel;
    TargetInfo want;
  };
  // The flags stand in the order Exists, Empty, HasDatabase, HasEntries. A missing folder is not
  // Empty, so a caller that accepts both has to test both.
  for (const Case& c : {Case{"missing", {false, false, false, false}}, Case{"empty", {true, true, false, false}},
                        Case{"dbonly", {true, false, true, true}}, Case{"other", {true, false, false, true}}}) {
    auto info = InspectTargetDir(P(c.rel));
    ASSERT_TRUE(info) << c.rel;
    EXPECT_EQ(info->Exists, c.want.Exists) << c.rel;
    EXPECT_EQ(info->Empty, c.want.Empty) << c.rel;
    EXPECT_EQ(info->HasDatabase, c.want.HasDatabase) << c.rel;
    EXPECT_EQ(info->HasEntries, c.want.HasEntries) << c.rel;
  }
  auto file = InspectTargetDir(P("other/x.txt"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Text(), "目标路径不是目录");
}

TEST_F(DataDirTest, CopyRefusesTargetsItCannotUse) {
  Write("src/tendra.db", "db");
  Write("full/x", "x");
  struct Case {
    std::string target;
    std::string_view want;
  };
  // The first two spellings clean to the source itself. "src/a/../b/c" cleans to "src/b/c", which
  // is inside although no part below "src" exists yet.
  const std::vector<Case> cases = {
      {P("src").string() + "/", kErrSameDir},
      {P("src").string() + "/.", kErrSameDir},
      {P("src/new").string(), kErrTargetInsideSource},
      {P("src/a/../b/c").string(), kErrTargetInsideSource},
      {P("full").string(), kErrTargetNotEmpty},
  };
  for (const auto& c : cases) {
    auto r = CopyDataDirectory(P("src"), c.target);
    ASSERT_FALSE(r) << c.target;
    EXPECT_EQ(r.error().Text(), c.want) << c.target;
  }
  // Nothing was created inside the source.
  EXPECT_EQ(std::distance(fs::directory_iterator(P("src")), fs::directory_iterator()), 1);

  // Through a symbolic link the target is still inside.
  fs::create_directory_symlink(P("src"), P("link"));
  // As text "link/new" lies beside the source; it is refused only because the link is resolved
  // before the paths are compared.
  auto viaLink = CopyDataDirectory(P("src"), P("link/new"));
  ASSERT_FALSE(viaLink);
  EXPECT_EQ(viaLink.error().Text(), kErrTargetInsideSource);
}

TEST_F(DataDirTest, CopyKeepsTheTreeAndCounts) {
  Write("src/tendra.db", "12345");
  Write("src/tendra.log", "log");
  Write("src/reference/a.docx", "abcd");
  Write("src/preview_sidecar/deep/m.json", "{}");
  ASSERT_TRUE(fileio::MkdirAll(P("src/img-deriv")));
  ASSERT_TRUE(fileio::MkdirAll(P("dst")));  // an empty target is fine

  // The trailing slash is cleaned, so Source is expected without it.
  auto r = CopyDataDirectory(P("src/"), P("dst"));
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Source, P("src"));
  EXPECT_EQ(r->Target, P("dst"));
  // Folders are created but not counted: four files with 5, 3, 4 and 2 bytes give 14.
  EXPECT_EQ(r->Files, 4);
  EXPECT_EQ(r->Bytes, 14);
  EXPECT_EQ(fileio::ReadFile(P("dst/preview_sidecar/deep/m.json")).value_or(""), "{}");
  EXPECT_EQ(fileio::ReadFile(P("dst/tendra.db")).value_or(""), "12345");
  // A folder without files is copied too, since the walk reports folders as entries of their own.
  EXPECT_TRUE(fs::is_directory(P("dst/img-deriv")));
  struct stat st {};
  ASSERT_EQ(::stat(P("dst/reference/a.docx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(fileio::ReadFile(P("src/tendra.db")).value_or(""), "12345");
}

TEST_F(DataDirTest, CopyStopsAtTheFirstUnreadableEntry) {
  Write("src/a.txt", "a");
  // The link points nowhere. The walk still reports it as an entry, and opening it for the copy
  // fails. Entries are visited by name, so "a.txt" is already copied and "c.txt" is not reached.
  fs::create_symlink(P("nowhere"), P("src/b.link"));
  Write("src/c.txt", "c");
  auto r = CopyDataDirectory(P("src"), P("dst"));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Text(), StartsWith("copy b.link: open "));
  EXPECT_TRUE(fs::exists(P("dst/a.txt")));
  EXPECT_FALSE(fs::exists(P("dst/c.txt")));
}

TEST_F(DataDirTest, CopyFailsOnAFailedWrite) {
  Write("src/big.bin", std::string(64, 'b'));
  // The limit set below holds for the whole process, so it is confined to a child.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A file-size limit makes the write fail part way, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    // 16 of the 64 bytes fit; the write after that fails. The signal sent at the limit is ignored
    // above, since by default it would end the child instead of letting write return an error.
    const rlimit lim{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto r = CopyDataDirectory(P("src"), P("dst"));
    // A failed expectation in the child would not reach the parent, so the verdict travels as the
    // exit code. _exit runs no destructors, so the child does not tear down the fixture it shares
    // with the parent.
    const bool ok = !r && r.error().Text().rfind("copy big.bin: write ", 0) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit code to read, so this is checked before the code is
  // compared.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tendra::settings
