/*
 * Exercises the hand-test log against a temporary folder: trimming and cutting of a batch, the one
 * place it may go, the error kept when nothing is writable, and the move to a backup past the cap.
 * The fixture points the settings root and the program folder into its temporary tree, so calls
 * that look up their own path land there. The last two tests pass explicit paths to the lower
 * function instead.
 */
#include "backend/app/services/handtest_log.h"

#include <gtest/gtest.h>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

class HandtestLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    paths::SetProgramDirOverride(Prog());
  }
  // The override is not tied to the fixture's lifetime, so it has to be cleared by hand.
  void TearDown() override { paths::SetProgramDirOverride(std::nullopt); }
  // Nested this deep so that the folder two levels above the program, "a", still lies inside the
  // temporary tree.
  fs::path Prog() const { return dir_.Path() / "a" / "b" / "prog"; }
  fs::path ConfigLog() const { return dir_.Path() / "config" / "varnel" / "l3-handtest.ndjson"; }
  std::string Read(const fs::path& p) { return fileio::ReadFile(p).value_or("<missing>"); }

  fileio::TempDir dir_;
  // Declared after dir_ because its initialiser reads dir_.Path(), and members are built in
  // declaration order.
  env::ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
};

TEST_F(HandtestLogTest, BatchesAreTrimmedTerminatedAndCut) {
  // With its newline this is 524288 bytes, the largest batch that passes unchanged. One more byte
  // ("c") is cut off again, and the newline now at the end is not doubled.
  const std::string exact = std::string(kHandtestMaxBatchBytes - 1, 'a') + "\n";
  // 524289 bytes without a newline: cut to 524288, then terminated, so the file ends up one byte
  // over the batch limit.
  const std::string longer = std::string(kHandtestMaxBatchBytes + 1, 'b');
  struct Case {
    std::string in;
    std::string written;  // "" writes nothing
  } cases[] = {
      {" \t\r \t", ""},
      {"\n", "\n"},
      {"{\"a\":1}\r\n", "{\"a\":1}\r\n"},
      {"{\"a\":1} \t\r", "{\"a\":1}\n"},
      {"x", "x\n"},
      {exact, exact},
      {exact + "c", std::string(kHandtestMaxBatchBytes - 1, 'a') + "\n"},
      {longer, std::string(kHandtestMaxBatchBytes, 'b') + "\n"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // The log appends, so what an earlier case wrote would otherwise show up in this one. The
    // error code absorbs a file that does not exist.
    fs::remove(ConfigLog(), ec);
    auto path = AppendL3HandtestLog(c.in);
    ASSERT_TRUE(path) << path.error().Text();
    if (c.written.empty()) {
      EXPECT_EQ(*path, "");
      EXPECT_FALSE(fs::exists(ConfigLog()));
    } else {
      EXPECT_EQ(*path, ConfigLog().string());
      // Only the first 20 bytes are printed, which keeps half-megabyte batches out of a failure
      // message.
      EXPECT_EQ(Read(ConfigLog()), c.written) << c.in.substr(0, 20);
    }
  }
}

TEST_F(HandtestLogTest, WritesOnlyInTheSettingsFolder) {
  // A "test" folder two levels above the program and the program's own folder
  // must stay untouched: the program folder may be a system folder.
  ASSERT_TRUE(fileio::MkdirAll(dir_.Path() / "a" / "test"));
  ASSERT_TRUE(fileio::MkdirAll(Prog()));
  auto path = AppendL3HandtestLog("{\"e\":1}");
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(*path, ConfigLog().string());
  EXPECT_EQ(Read(ConfigLog()), "{\"e\":1}\n");
  EXPECT_EQ(l3HandtestLogPaths(), std::vector<fs::path>{ConfigLog()});
  for (const fs::path& p : {Prog() / "l3-handtest.ndjson", dir_.Path() / "a" / "test" / "l3-handtest.ndjson"})
    EXPECT_FALSE(fs::exists(p)) << p;

  // An unwritable settings folder fails the call instead of falling back beside the program.
  ASSERT_TRUE(fileio::WriteFileAtomic(dir_.Path() / "config" / "varnel.blocker", ""));
  // A regular file as settings root: no folder can be made below it, whatever rights the test runs
  // with.
  env::ScopedEnv blocked("XDG_CONFIG_HOME", (dir_.Path() / "config" / "varnel.blocker").string());
  path = AppendL3HandtestLog("{\"e\":2}");
  EXPECT_FALSE(path);
  EXPECT_FALSE(fs::exists(Prog() / "l3-handtest.ndjson"));
}

TEST_F(HandtestLogTest, FailsWithTheFirstErrorWhenNothingIsWritable) {
  ASSERT_TRUE(fileio::WriteFileAtomic(dir_.Path() / "file", ""));
  // Both paths lie below a regular file, so neither can be opened; the text must not name the
  // second one.
  auto r = appendL3HandtestLine({dir_.Path() / "file" / "x.ndjson", dir_.Path() / "file" / "y.ndjson"}, "z\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().find("y.ndjson"), std::string::npos) << r.error().Text();
}

TEST_F(HandtestLogTest, RotatesOnlyPastTheCap) {
  // At 8388608 bytes the file is still appended to, giving 8388610; at 8388609 it is moved away
  // first and the new file holds just the two bytes of "n\n".
  for (int64_t size : {kHandtestFileCapBytes, kHandtestFileCapBytes + 1}) {
    const fs::path log = dir_.Path() / ("log-" + std::to_string(size));
    ASSERT_TRUE(fileio::WriteFileAtomic(log, std::string(static_cast<size_t>(size), 'o')));
    ASSERT_TRUE(appendL3HandtestLine({log}, "n\n"));
    fs::path bak = log;
    bak += ".bak";
    if (size > kHandtestFileCapBytes) {
      EXPECT_EQ(fs::file_size(bak), static_cast<uintmax_t>(size));
      EXPECT_EQ(Read(log), "n\n");
    } else {
      EXPECT_FALSE(fs::exists(bak));
      EXPECT_EQ(fs::file_size(log), static_cast<uintmax_t>(size + 2));
    }
  }
}

}  // namespace
}  // namespace tendra::app
