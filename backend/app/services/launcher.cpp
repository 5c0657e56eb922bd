/*
 * Starts desktop programs through POSIX spawning and a D-Bus command. Opening a target and
 * starting a detached program share one helper, which leaves the child to a waiting thread; an
 * open also waits briefly for the child's result, a detached start does not. Showing a file asks
 * the file manager first and falls back to opening the parent folder.
 */
#include "backend/app/services/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/platform/process/process.h"

extern char** environ;

namespace tendra::app {

namespace fs = std::filesystem;

namespace {

// Starts argv in a new session with the standard streams on /dev/null; a thread
// of its own reaps it. With a verdict time the caller waits that long at most:
// a program that ends within it with a failure is an error (xdg-open ends so
// when the machine has no program for the file), one still running has started.
Status SpawnDetached(const std::vector<std::string>& argv, const fs::path& workDir,
                     std::chrono::milliseconds verdict = std::chrono::milliseconds(0)) {
  // The pointers borrow the strings of argv, which outlive the spawn call; the list must end in a
  // null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Runs in the child, so this process keeps its own working folder.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // Searches PATH when the name has no slash. The error comes back as the return value, not in
  // errno, hence strerror(rc) below.
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Fail("start " + argv[0] + ": " + std::strerror(rc));
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    int status = 0;
  };
  // Shared with the thread because this function may return on the timeout while the thread still
  // waits and later writes the result.
  auto outcome = std::make_shared<Outcome>();
  std::thread([pid, outcome] {
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the ended child as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(outcome->mu);
      outcome->ended = true;
      outcome->status = status;
    }
    outcome->cv.notify_all();
  }).detach();
  if (verdict.count() <= 0) return Ok();
  std::unique_lock lock(outcome->mu);
  // The predicate is tested before sleeping, so a child that ended earlier is not missed. False
  // means it is still running after the verdict time.
  if (!outcome->cv.wait_for(lock, verdict, [&] { return outcome->ended; })) return Ok();
  const int st = outcome->status;
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return Ok();
  const std::string how = WIFEXITED(st) ? "exit " + std::to_string(WEXITSTATUS(st)) : "signal " + std::to_string(WTERMSIG(st));
  return Fail("[ERR_INTERNAL] 本机没有可打开该文件的程序（" + argv[0] + " " + how + "）");
}

}  // namespace

std::string FileURI(const fs::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned, because isalnum and the shift need values from 0 to 255. A space (0x20) becomes
  // "%20", a comma "%2C".
  for (unsigned char c : absolute.native()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

Status SystemLauncher::OpenDefault(const std::string& target) {
  return SpawnDetached({"xdg-open", target}, {}, kOpenerVerdict);
}

Status SystemLauncher::ShowInFolder(const fs::path& file) {
  process::Command cmd;
  // dbus-send splits an array at commas, which FileURI has encoded, so one file stays one element.
  // Asking for the reply makes it wait for the file manager's answer.
  cmd.argv = {"dbus-send",
              "--session",
              "--print-reply",
              "--dest=org.freedesktop.FileManager1",
              "/org/freedesktop/FileManager1",
              "org.freedesktop.FileManager1.ShowItems",
              "array:string:" + FileURI(file),
              "string:"};
  cmd.stdoutMode = process::Stream::kDiscard;
  cmd.stderrMode = process::Stream::kDiscard;
  cmd.timeout = std::chrono::seconds(5);
  auto ran = process::Run(cmd);
  // A command that could not run, timed out or failed leads to the folder instead.
  if (ran && ran->Succeeded()) return Ok();
  return OpenDefault(file.parent_path().string());
}

Status SystemLauncher::StartDetached(const fs::path& program) {
  return SpawnDetached({program.string()}, program.parent_path());
}

}  // namespace tendra::app
