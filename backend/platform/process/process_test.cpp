/*
 * Runs real programs, many of them short /bin/sh scripts, through Run and checks the Outcome or
 * the error that comes back. Where a whole process group must die, the shell starts a long sleep
 * in the background and writes its id to a file in a temporary folder; the test reads the id back
 * and polls /proc until that process has ended. The cancellation test also takes this file as the
 * sign that the child is running. Environment and working folder changes apply to the whole test
 * process, from which the child inherits them.
 */
#include "backend/platform/process/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "backend/base/env.h"
#include "backend/base/fileio.h"

namespace tendra::process {
namespace {

namespace fs = std::filesystem;

// The other fields keep their defaults: both streams captured and no time limit, unless the test
// changes them.
Command Sh(std::string script) { return Command{.argv = {"/bin/sh", "-c", std::move(script)}}; }

// Waits (bounded) until pid has ended: gone from /proc or left as a zombie that
// nobody has reaped yet.
bool ProcessEnds(pid_t pid) {
  // A thousand rounds of 10 ms bound the wait at roughly ten seconds. Polling is needed because a
  // process hit by SIGKILL may still show in /proc for a moment after Run returns.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    size_t close = all.rfind(')');
    // The state letter follows the command name, which stands in parentheses and may itself hold a
    // ")", hence the search from the end. In "42 (sleep) Z 1" the letter is two characters past
    // the last ")".
    if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

pid_t ReadPid(const fs::path& file) {
  std::ifstream in(file);
  // The id stays 0 when the file is missing or empty.
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Waits (bounded) for a file the child writes once it is running.
bool WaitForFile(const fs::path& file) {
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    // The shell creates the file for the redirection before echo writes the id, so existence alone
    // could be seen too early.
    if (fs::exists(file, ec) && fs::file_size(file, ec) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProcessRun, CapturesBothStreamsApart) {
  auto res = process::Run(Sh("printf 'to out'; printf 'to err' >&2"));
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_TRUE(res->Succeeded());
  EXPECT_TRUE(res->Check());
  EXPECT_EQ(res->out, "to out");
  EXPECT_EQ(res->err, "to err");
}

TEST(ProcessRun, ArgumentsReachTheProgramVerbatim) {
  // No shell sits between us and the program: quotes, blanks and metacharacters
  // arrive as they are.
  std::vector<std::string> args = {"a b", "$HOME", "; rm -rf x", "'q'", "*", ""};
  // printf repeats its format for each remaining argument, so each one gets a bracketed line of
  // its own and the empty one shows as "[]".
  Command cmd{.argv = {"/usr/bin/printf", "[%s]\n"}};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  auto res = process::Run(cmd);
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->out, "[a b]\n[$HOME]\n[; rm -rf x]\n['q']\n[*]\n[]\n");
}

TEST(ProcessRun, EndingsAndTheirErrors) {
  // The exit code of -1 in the signal cases is Outcome's initial value, since recordEnding sets
  // only termSignal for them.
  struct Case {
    std::string script;
    Ending ending;
    int exitCode;
    std::string error;
  } cases[] = {
      {"exit 0", Ending::kExited, 0, ""},
      {"exit 3", Ending::kExited, 3, "exit status 3"},
      {"kill -TERM $$", Ending::kSignalled, -1, "signal: terminated"},
      {"kill -SEGV $$", Ending::kSignalled, -1, "signal: segmentation fault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto res = process::Run(Sh(c.script));
    ASSERT_TRUE(res) << res.error().Text();
    EXPECT_EQ(res->ending, c.ending);
    EXPECT_EQ(res->exitCode, c.exitCode);
    auto st = res->Check();
    if (c.error.empty()) {
      EXPECT_TRUE(st);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), c.error);
    }
  }
}

TEST(ProcessRun, MergedStandardErrorKeepsTheOrderOfWrites) {
  Command cmd = Sh("echo one; echo two >&2; echo three");
  // Descriptor 2 becomes a duplicate of descriptor 1, so both streams share one pipe that keeps
  // the order of writes, and err has no pipe to fill it.
  cmd.stderrMode = Stream::kMerge;
  auto res = process::Run(cmd);
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->out, "one\ntwo\nthree\n");
  EXPECT_EQ(res->err, "");
}

TEST(ProcessRun, DiscardedStreamsAndClosedInput) {
  // Standard input is /dev/null, so cat ends at once instead of waiting on ours.
  Command cmd = Sh("cat; echo gone; echo gone >&2");
  cmd.stdoutMode = Stream::kDiscard;
  cmd.stderrMode = Stream::kDiscard;
  auto res = process::Run(cmd);
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_TRUE(res->Succeeded());
  EXPECT_EQ(res->out, "");
  EXPECT_EQ(res->err, "");
}

TEST(ProcessRun, BigInterleavedOutputOnBothStreamsDoesNotDeadlock) {
  // Each write is larger than a pipe's buffer, alternating between the streams: a
  // reader that waits on one stream at a time would hang here.
  auto res = process::Run(Sh("i=0; while [ $i -lt 40 ]; do head -c 100000 /dev/zero; head -c 70000 /dev/zero >&2; i=$((i+1)); done"));
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_TRUE(res->Succeeded());
  // The totals, 4,000,000 and 2,800,000 bytes, stay below the default cap of 64 MiB, so nothing
  // may be cut.
  EXPECT_EQ(res->out.size(), 40u * 100000u);
  EXPECT_EQ(res->err.size(), 40u * 70000u);
}

TEST(ProcessRun, EndlessOutputIsCutAtTheCapAndTheChildKilled) {
  // yes does not stop by itself, and with no time limit set the cap is what ends this run.
  Command cmd{.argv = {"yes", "spam"}};
  cmd.maxOutputBytes = 1 << 20;
  auto res = process::Run(cmd);
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->ending, Ending::kOutputTooLarge);
  // The read that crosses the cap is cut to the room left, so exactly 1048576 bytes are kept.
  EXPECT_EQ(res->out.size(), size_t{1} << 20);
  EXPECT_FALSE(res->Check());
}

TEST(ProcessRun, TimeLimitKillsTheWholeGroup) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  fs::path pidFile = tmp.Path() / "pid";
  // $! is the id of the background sleep, which stays in the shell's process group. The wait keeps
  // the shell alive until the time limit strikes.
  Command cmd = Sh("sleep 1000 & echo $! > '" + pidFile.string() + "'; wait");
  cmd.timeout = std::chrono::milliseconds(300);
  auto res = process::Run(cmd);
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->ending, Ending::kTimedOut);
  ASSERT_FALSE(res->Check());
  EXPECT_EQ(res->Check().error().Text(), "timed out");
  pid_t grandchild = ReadPid(pidFile);
  ASSERT_GT(grandchild, 0);
  // Run reaps only the shell; the sleep dies from the signal sent to the group.
  EXPECT_TRUE(ProcessEnds(grandchild));
}

TEST(ProcessRun, CancellationKillsAHangingChildAndItsGroup) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  fs::path pidFile = tmp.Path() / "pid";
  std::stop_source stop;
  // Stopping only once the id is written makes the cancel hit a running child and leaves an id to
  // read below. Declared after the stop source and the path, the thread is joined before either is
  // destroyed.
  std::jthread canceller([&] {
    if (WaitForFile(pidFile)) stop.request_stop();
  });
  auto res = process::Run(Sh("sleep 1000 & echo $! > '" + pidFile.string() + "'; wait"), stop.get_token());
  // A cancel after the start still yields an Outcome; only a token that fired beforehand makes Run
  // itself fail.
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_EQ(res->ending, Ending::kCancelled);
  auto st = res->Check();
  ASSERT_FALSE(st);
  EXPECT_TRUE(IsCancellation(st.error()));
  pid_t grandchild = ReadPid(pidFile);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(ProcessEnds(grandchild));
}

TEST(ProcessRun, AlreadyCancelledTokenStartsNothing) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  fs::path marker = tmp.Path() / "ran";
  std::stop_source stop;
  stop.request_stop();
  auto res = process::Run(Command{.argv = {"/usr/bin/touch", marker.string()}}, stop.get_token());
  ASSERT_FALSE(res);
  EXPECT_TRUE(IsCancellation(res.error()));
  // The missing marker shows that touch never ran, which the error alone would not prove.
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ProcessRun, LeftoverDescendantDoesNotHoldTheRunOpen) {
  // The shell ends at once but its background child keeps the output pipe; the run
  // must still end when the program does.
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  fs::path pidFile = tmp.Path() / "pid";
  // The sleep inherits the shell's output pipes. When the watch sees that the shell has ended, it
  // kills the rest of the group, which closes them; that kill is not recorded as a reason, so the
  // ending remains kExited.
  auto res = process::Run(Sh("sleep 1000 & echo $! > '" + pidFile.string() + "'; echo done"));
  ASSERT_TRUE(res) << res.error().Text();
  EXPECT_TRUE(res->Succeeded());
  EXPECT_EQ(res->out, "done\n");
  EXPECT_TRUE(ProcessEnds(ReadPid(pidFile)));
}

TEST(ProcessRun, ExtraEnvironmentAddsAndReplaces) {
  env::ScopedEnv inherited("TENDRA_PROC_TEST_A", "inherited");
  env::ScopedEnv kept("TENDRA_PROC_TEST_KEEP", "kept");
  Command cmd{.argv = {"/usr/bin/env"}};
  // An "=" is refused in a name but allowed in a value, as the second entry shows.
  cmd.extraEnv = {{"TENDRA_PROC_TEST_A", "mine"}, {"TENDRA_PROC_TEST_B", "new=value"}};
  auto res = process::Run(cmd);
  ASSERT_TRUE(res) << res.error().Text();
  std::istringstream lines(res->out);
  std::vector<std::string> ours;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("TENDRA_PROC_TEST_")) ours.push_back(line);
  }
  // Sorting frees the check from the order in which env prints. The exact list also shows that the
  // inherited value was dropped, not passed along beside the new one.
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"TENDRA_PROC_TEST_A=mine", "TENDRA_PROC_TEST_B=new=value",
                                            "TENDRA_PROC_TEST_KEEP=kept"}));
}

TEST(ProcessRun, ProgramsThatCannotStart) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  fs::path plain = tmp.Path() / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\necho hi\n";
  ::chmod(plain.c_str(), 0644);
  // The bare name fails in the $PATH lookup. The other two hold a "/", skip that lookup and get
  // their error text from the failed spawn.
  struct Case {
    std::string program;
    std::string error;
  } cases[] = {
      {"tendra-no-such-program", "start tendra-no-such-program: executable file not found in $PATH"},
      {"/nonexistent/tendra-prog", "start /nonexistent/tendra-prog: No such file or directory"},
      {plain.string(), "start " + plain.string() + ": Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    auto res = process::Run(Command{.argv = {c.program}});
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().Text(), c.error);
  }
}

TEST(ProcessRun, RefusesMalformedCommands) {
  EXPECT_FALSE(process::Run(Command{}));
  // The explicit length keeps the NUL inside the string; built from the literal alone it would end
  // after "a".
  EXPECT_FALSE(process::Run(Command{.argv = {"/bin/echo", std::string("a\0b", 3)}}));
  Command badEnv{.argv = {"/bin/true"}};
  // Joined as "A=B=c", this entry would reach the child as a variable A with the value "B=c".
  badEnv.extraEnv = {{"A=B", "c"}};
  EXPECT_FALSE(process::Run(badEnv));
}

TEST(ProcessRun, BareNamesAreSearchedOnlyInAbsolutePathEntries) {
  fileio::TempDir tmp;
  ASSERT_TRUE(tmp.Ok());
  fs::path prog = tmp.Path() / "tendra-planted";
  std::ofstream(prog) << "#!/bin/sh\necho planted\n";
  ::chmod(prog.c_str(), 0755);

  fs::path before = fs::current_path();
  fs::current_path(tmp.Path());
  {
    // An empty entry and "." both mean the working folder, where the program lies.
    env::ScopedEnv path("PATH", ":.:/usr/bin:/bin");
    auto res = process::Run(Command{.argv = {"tendra-planted"}});
    EXPECT_FALSE(res);
  }
  {
    // The same folder, now as an absolute entry, makes the program start, so the failure above
    // came from the kind of entry. The search also goes on past /usr/bin, which lacks it.
    env::ScopedEnv path("PATH", "/usr/bin:" + tmp.Path().string());
    auto res = process::Run(Command{.argv = {"tendra-planted"}});
    ASSERT_TRUE(res) << res.error().Text();
    EXPECT_EQ(res->out, "planted\n");
  }
  fs::current_path(before);
}

TEST(ProcessRun, ConcurrentRunsKeepTheirOwnOutput) {
  // Sized before the threads start, so each one assigns its own element and the vector never
  // reallocates under them.
  std::vector<std::string> outs(8);
  {
    // Leaving this inner scope joins all the threads, so outs is complete before it is read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([i, &outs] {
        auto res = process::Run(Sh("i=0; while [ $i -lt 200 ]; do echo " + std::to_string(i) + "; i=$((i+1)); done"));
        // A failed run leaves its element empty, which the comparison below then reports.
        if (res) outs[i] = res->out;
      });
    }
  }
  for (int i = 0; i < 8; ++i) {
    std::string want;
    for (int k = 0; k < 200; ++k) want += std::to_string(i) + "\n";
    EXPECT_EQ(outs[i], want) << i;
  }
}

}  // namespace
}  // namespace tendra::process
