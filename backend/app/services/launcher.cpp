#include "backend/app/services/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>
#include <vector>

#include "backend/platform/process/process.h"

extern char** environ;

namespace tendra::app {

namespace fs = std::filesystem;

namespace {

// Starts argv in a new session with the standard streams on /dev/null; a thread
// of its own reaps it, so nothing waits on the caller's side.
Status SpawnDetached(const std::vector<std::string>& argv, const fs::path& workDir) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Fail("start " + argv[0] + ": " + std::strerror(rc));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Ok();
}

}  // namespace

std::string FileURI(const fs::path& absolute) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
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

Status SystemLauncher::OpenDefault(const std::string& target) { return SpawnDetached({"xdg-open", target}, {}); }

Status SystemLauncher::ShowInFolder(const fs::path& file) {
  process::Command cmd;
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
  if (ran && ran->Succeeded()) return Ok();
  return OpenDefault(file.parent_path().string());
}

Status SystemLauncher::StartDetached(const fs::path& program) {
  return SpawnDetached({program.string()}, program.parent_path());
}

}  // namespace tendra::app
