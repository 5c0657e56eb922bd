/*
 * Tests the diagnostics log through real files in a temporary folder, and the two text helpers on
 * plain strings. The fixture redirects the configuration and program folders and resets the
 * remembered switch, so each test starts undecided and with an event count of zero. A test then
 * sets the variables or marker files, emits or appends, and reads the files back. Switches must be
 * set before the first Enabled or Emit, since the answer is kept from then on.
 */
#include "backend/pkg/handtestdiag/handtestdiag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"

namespace tendra::handtestdiag {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a log that was never written shows up
// in Lines as zero lines.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// getline yields no extra empty entry after the final newline, so the size equals the number of
// events written.
std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(ReadAll(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Puts the configuration folder and the program folder inside one temporary
// folder ("<tmp>/cfg" and "<tmp>/app/bin/bin2"), clears the switches and resets
// the decided state, so no test touches a real user folder.
class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    cfg_.emplace("XDG_CONFIG_HOME", (tmp_.Path() / "cfg").string());
    diag_.emplace("VARNEL_PDF_HL_DIAG", std::nullopt);
    handtest_.emplace("VARNEL_HANDTEST", std::nullopt);
    // The program sits two levels below "app" so that the "../../test" lookup lands in app/test,
    // still inside the temporary folder.
    progDir_ = tmp_.Path() / "app" / "bin" / "bin2";
    ASSERT_TRUE(fileio::MkdirAll(progDir_));
    paths::SetProgramDirOverride(progDir_);
    // Comes after the variables and folders are set, so a decision left from an earlier test
    // cannot carry over.
    ResetForTest();
  }
  // Runs before the members are destroyed, so the path override is gone by the time the temporary
  // folder goes away.
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    ResetForTest();
  }

  fs::path AppDir() const { return tmp_.Path() / "cfg" / "varnel"; }
  // emplace destroys the earlier ScopedEnv before it builds the new one, so two guards for the
  // same variable never overlap. Enabled does not notice the change until ResetForTest is called.
  void SetDiag(std::optional<std::string> v) { diag_.emplace("VARNEL_PDF_HL_DIAG", std::move(v)); }
  void SetHandtest(std::optional<std::string> v) { handtest_.emplace("VARNEL_HANDTEST", std::move(v)); }

  // Declared first and therefore destroyed last, after the environment guards whose values point
  // into it.
  fileio::TempDir tmp_{"diagtest"};
  std::optional<env::ScopedEnv> cfg_, diag_, handtest_;
  fs::path progDir_;
};

TEST_F(DiagTest, Switches) {
  struct Case {
    const char* name;
    std::optional<std::string> diag;
    std::optional<std::string> handtest;
    bool marker;      // marker file in the configuration folder
    bool markerDir;   // a folder of the marker's name beside the program
    bool want;
  };
  const std::vector<Case> cases = {
      {"off wins over marker", " OFF ", std::nullopt, true, false, false},
      {"false wins over handtest", "False", "1", false, false, false},
      {"true without marker", "True", std::nullopt, false, false, true},
      {"on", " on", std::nullopt, false, false, true},
      {"handtest 1", std::nullopt, "1", false, false, true},
      {"handtest true is not a switch", std::nullopt, "true", false, false, false},
      {"unknown value looks further", "maybe", "1", false, false, true},
      {"marker file", std::nullopt, std::nullopt, true, false, true},
      {"marker folder does not count", std::nullopt, std::nullopt, false, true, false},
      {"nothing", std::nullopt, std::nullopt, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Markers from an earlier case must go: the file made for "off wins over marker" would
    // otherwise turn on "handtest true is not a switch".
    fs::remove_all(AppDir());
    fs::remove_all(progDir_ / "pdf-hl-diag.on");
    SetDiag(c.diag);
    SetHandtest(c.handtest);
    if (c.marker) {
      ASSERT_TRUE(fileio::MkdirAll(AppDir()));
      ASSERT_TRUE(fileio::AppendFile(AppDir() / "pdf-hl-diag.on", ""));
    }
    if (c.markerDir) {
      ASSERT_TRUE(fileio::MkdirAll(progDir_ / "pdf-hl-diag.on"));
    }
    // Without this, each case after the first would get the first one's remembered answer.
    ResetForTest();
    EXPECT_EQ(Enabled(), c.want);
  }
}

TEST_F(DiagTest, DecidedOncePerRun) {
  SetDiag("1");
  EXPECT_TRUE(Enabled());
  // The variable now says off, but the stored state answers and the environment is not read again.
  SetDiag("0");
  EXPECT_TRUE(Enabled());
}

TEST_F(DiagTest, PathsWithAndWithoutTestFolder) {
  const fs::path appDir = AppDir();
  EXPECT_EQ(markerPaths(), (std::vector<fs::path>{appDir / "pdf-hl-diag.on", progDir_ / "pdf-hl-diag.on"}));
  // app/test does not exist yet, so its candidate is left out and three paths remain.
  const std::vector<fs::path> three = {appDir / "pdf-hl-diag.ndjson", appDir / "l3-handtest.ndjson",
                                       progDir_ / "pdf-hl-diag.ndjson"};
  EXPECT_EQ(logPaths(), three);
  ASSERT_TRUE(fileio::MkdirAll(tmp_.Path() / "app" / "test"));
  std::vector<fs::path> four = three;
  four.push_back(tmp_.Path() / "app" / "test" / "l3-handtest.ndjson");
  // The list is rebuilt on each call, so the new folder counts at once, without a reset.
  EXPECT_EQ(logPaths(), four);
}

TEST_F(DiagTest, EventLineEnvelopeAndFiles) {
  SetDiag("1");
  // Tries to forge "t" and "event" and passes an empty key; all three must be skipped, while
  // "zeta" and "alpha" join the envelope.
  Emit("pdf.hl.test", Json{{"zeta", 2}, {"t", "fake"}, {"event", "fake"}, {"alpha", {1, "x"}}, {"", 5}});
  Emit("", Json{{"a", 1}});  // no name: nothing written
  for (const auto& p : logPaths()) {
    SCOPED_TRACE(p.string());
    const auto lines = Lines(p);
    ASSERT_EQ(lines.size(), 1u);
    auto j = ParseJson(lines[0]);
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["event"], "pdf.hl.test");
    EXPECT_EQ((*j)["diag"], "pdf.hl");
    EXPECT_NE((*j)["t"], "fake");
    EXPECT_FALSE(j->contains(""));
    // Keys in ascending order.
    std::vector<std::string> keys;
    for (auto it = j->begin(); it != j->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "diag", "event", "t", "zeta"}));
  }
  Emit("pdf.hl.test", Json{{"diag", "mine"}});
  // The byte FF is not valid UTF-8. The event must still be written, with U+FFFD in its place.
  Emit("pdf.hl.test", Json{{"preview", "bad\xFF"}});
  auto lines = Lines(logPaths()[0]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ((*ParseJson(lines[1]))["diag"], "mine");
  EXPECT_EQ((*ParseJson(lines[2]))["preview"], "bad\uFFFD");
}

TEST_F(DiagTest, EventCapPerRun) {
  SetDiag("1");
  // Emits 805 events numbered from 0. The first 800 are kept, so the last line carries 799.
  for (int i = 0; i < kMaxEvents + 5; ++i) Emit("e", Json{{"i", i}});
  const auto lines = Lines(logPaths()[0]);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kMaxEvents));
  EXPECT_EQ((*ParseJson(lines.back()))["i"], kMaxEvents - 1);
}

TEST_F(DiagTest, LongLineIsCut) {
  SetDiag("1");
  Emit("e", Json{{"big", std::string(30000, 'x')}});
  const std::string all = ReadAll(logPaths()[0]);
  // The 30,000 letters alone exceed the limit, so the line is cut to 24,576 bytes and the newline
  // makes one more.
  EXPECT_EQ(all.size(), kMaxLineBytes + 1);
  EXPECT_EQ(all.back(), '\n');
}

TEST_F(DiagTest, RotatesOversizedFile) {
  const fs::path p = tmp_.Path() / "rot" / "log.ndjson";
  // The file does not exist when its size is checked, so 9 MiB go in whole despite the 8 MiB cap.
  // The next append finds it oversized and rotates it.
  ASSERT_TRUE(appendCapped(p, std::string(9 * 1024 * 1024, 'a'), kFileCapBytes));
  ASSERT_TRUE(fileio::MkdirAll(p.parent_path()));
  // An older .bak is put in the way to show that the rotation replaces it.
  ASSERT_TRUE(fileio::WriteFileAtomic(fs::path(p.string() + ".bak"), "old"));
  ASSERT_TRUE(appendCapped(p, "line\n", kFileCapBytes));
  EXPECT_EQ(ReadAll(p), "line\n");
  EXPECT_EQ(fs::file_size(p.string() + ".bak"), 9u * 1024 * 1024);
  // At the cap exactly, the file is not rotated.
  ASSERT_TRUE(appendCapped(p, "more\n", 10));
  // The check saw the 5 bytes of "line\n" against a cap of 10, so the second write joined them.
  EXPECT_EQ(ReadAll(p), "line\nmore\n");
  // open filters its mode through the umask, so this exact match needs one that leaves 0644 whole,
  // such as 022.
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(DiagTest, AppendFailsWhenFolderCannotBeMade) {
  // A regular file stands where a folder is needed, which fails for any user, unlike a test built
  // on permissions.
  const fs::path blocker = tmp_.Path() / "file";
  ASSERT_TRUE(fileio::AppendFile(blocker, "x"));
  EXPECT_FALSE(appendCapped(blocker / "sub" / "log", "x", kFileCapBytes));
}

TEST(Preview, Cuts) {
  const std::string fifty(50, 'a');
  // A limit of 0 means 48, so 50 letters lose two and gain the ellipsis.
  EXPECT_EQ(Preview(fifty, 0), std::string(48, 'a') + "\u2026");
  // The two characters take six bytes, so a limit of 2 keeps both only if runes are counted. With
  // a limit of 1 the cut falls after byte 3.
  EXPECT_EQ(Preview("  \xE4\xB8\xAD\xE6\x96\x87  ", 2), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(Preview("\xE4\xB8\xAD\xE6\x96\x87", 1), "\xE4\xB8\xAD\u2026");
}

TEST(LooksListish, Starts) {
  struct Case {
    std::string text;
    bool want;
  };
  // The pair "中、文" and "三、总则" shows that the first character decides, not the mark after it. The
  // 81 digits start like a list item but exceed the 80-rune bound.
  const std::vector<Case> cases = {
      {"三、总则", true},     {"四、报价", true},      {"(1) item", true}, {"（二）", true},
      {"中、文", false},      {"abc", false},          {"", false},        {"7 days", true},
      {"\u2022 dot", true},   {"百分", true},          {"  - x", true},    {std::string(81, '1'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksListish(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tendra::handtestdiag
