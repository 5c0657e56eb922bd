#include "backend/platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <system_error>

#include "backend/base/env.h"
#include "backend/base/text.h"

extern char** environ;

namespace tendra::process {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Without a pidfd the loop looks for the child's end this often.
constexpr int kExitPollMs = 20;
constexpr size_t kReadChunk = 64 * 1024;

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail("create pipe: " + ErrnoText(errno));
  Pipe p{UniqueFd(fds[0]), UniqueFd(fds[1])};
  int flags = ::fcntl(p.read.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(p.read.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return Fail("create pipe: " + ErrnoText(errno));
  }
  return p;
}

// A bare name is looked up only in absolute $PATH entries, so a relative entry (or
// an empty one, meaning the working folder) can never plant a program.
std::optional<std::string> ResolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string searchPath = env::Get("PATH");
  for (std::string_view dir : text::Split(searchPath, ":")) {
    fs::path d(dir);
    if (!d.is_absolute()) continue;
    fs::path p = d / name;
    std::error_code ec;
    if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

std::vector<std::string> BuildEnvironment(const Command& cmd) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : cmd.extraEnv) {
      if (k == name) {
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [k, v] : cmd.extraEnv) out.push_back(k + "=" + v);
  return out;
}

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

Status Validate(const Command& cmd) {
  if (cmd.argv.empty() || cmd.argv[0].empty()) return Fail("start process: no program given");
  for (const auto& a : cmd.argv) {
    if (HasNul(a)) return Fail("start process: argument holds a NUL byte");
  }
  for (const auto& [k, v] : cmd.extraEnv) {
    if (k.empty() || k.find('=') != std::string::npos || HasNul(k) || HasNul(v)) {
      return Fail("start process: bad environment entry \"" + k + "\"");
    }
  }
  if (cmd.stdoutMode == Stream::kMerge) return Fail("start process: standard output cannot be merged");
  return Ok();
}

class SpawnSetup {
 public:
  SpawnSetup() {
    fileOk_ = ::posix_spawn_file_actions_init(&files_) == 0;
    attrOk_ = ::posix_spawnattr_init(&attr_) == 0;
  }
  ~SpawnSetup() {
    if (fileOk_) ::posix_spawn_file_actions_destroy(&files_);
    if (attrOk_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  bool Ok() const { return fileOk_ && attrOk_; }
  posix_spawn_file_actions_t* Files() { return &files_; }
  posix_spawnattr_t* Attr() { return &attr_; }

 private:
  posix_spawn_file_actions_t files_;
  posix_spawnattr_t attr_;
  bool fileOk_ = false;
  bool attrOk_ = false;
};

// One captured stream being drained.
struct Sink {
  UniqueFd fd;
  std::string* into = nullptr;
};


// A pipe for a captured stream; none for a stream that is not captured.
Result<Pipe> pipeFor(bool capture) {
  if (!capture) return Pipe{};
  return MakePipe();
}

// The child's standard streams and spawn attributes: standard input from
// /dev/null, each output captured, merged or discarded as cmd says, a process
// group of its own, nothing blocked and every signal at its default. Returns 0
// or the first failing call's error number.
int configureSpawn(SpawnSetup& setup, const Command& cmd, const Pipe& outPipe, const Pipe& errPipe) {
  auto* fa = setup.Files();
  int rc = ::posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) {
    rc = cmd.stdoutMode == Stream::kCapture ? ::posix_spawn_file_actions_adddup2(fa, outPipe.write.Get(), 1)
                                            : ::posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) {
    switch (cmd.stderrMode) {
      case Stream::kCapture:
        rc = ::posix_spawn_file_actions_adddup2(fa, errPipe.write.Get(), 2);
        break;
      case Stream::kMerge:
        rc = ::posix_spawn_file_actions_adddup2(fa, 1, 2);
        break;
      case Stream::kDiscard:
        rc = ::posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
        break;
    }
  }
  sigset_t noSignals, allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  auto* attr = setup.Attr();
  if (rc == 0) {
    rc = ::posix_spawnattr_setflags(attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(attr, 0);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr, &noSignals);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr, &allSignals);
  return rc;
}

// Starts the program with cmd's arguments and environment; the child's id, or
// the spawn's error number.
int spawnChild(pid_t* pid, const std::string& program, SpawnSetup& setup, const Command& cmd) {
  std::vector<char*> argv;
  for (const auto& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = BuildEnvironment(cmd);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  return ::posix_spawn(pid, program.c_str(), setup.Files(), setup.Attr(), argv.data(), envp.data());
}

// How the watch over a running child ended: the reason its group was killed,
// if it was, and the error that stopped the watch, if one did.
struct Watch {
  std::optional<Ending> killedFor;
  std::string loopError;
};

// Drains both captured streams until the child has ended and they are
// closed, killing the child's group on a wake (a cancel), at the deadline or
// when an output outgrows its bound. The child is left for the caller to reap.
Watch watchChild(pid_t pid, const Command& cmd, const UniqueFd& wake, Sink (&sinks)[2]) {
  const std::string& name = cmd.argv[0];
  Watch w;
  auto killGroup = [&](Ending why) {
    if (!w.killedFor) w.killedFor = why;
    ::kill(-pid, SIGKILL);
  };
  // Called through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  const bool hasDeadline = cmd.timeout.count() > 0;
  const Clock::time_point deadline = Clock::now() + cmd.timeout;
  bool exited = false;
  char buf[kReadChunk];

  for (;;) {
    if (!exited) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
        exited = true;
        // The leader is still an unreaped zombie, so its group id cannot have been
        // reused: whatever it left running in the group goes with it.
        ::kill(-pid, SIGKILL);
      }
    }
    const bool pipesOpen = sinks[0].fd.Valid() || sinks[1].fd.Valid();
    // After a kill of ours, a descendant that left the group could hold the pipes
    // open for ever; the leader's end is enough then.
    if (exited && (!pipesOpen || w.killedFor)) break;

    pollfd fds[4];
    int nfds = 0;
    int sinkAt[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      if (sinks[i].fd.Valid()) {
        sinkAt[i] = nfds;
        fds[nfds++] = {sinks[i].fd.Get(), POLLIN, 0};
      }
    }
    // The pidfd only wakes the poll; the end itself is read through waitid above.
    if (!exited && pidfd.Valid()) fds[nfds++] = {pidfd.Get(), POLLIN, 0};
    int wakeAt = -1;
    if (!w.killedFor) {
      wakeAt = nfds;
      fds[nfds++] = {wake.Get(), POLLIN, 0};
    }

    int waitMs = -1;
    if (hasDeadline && !w.killedFor) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      waitMs = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1 << 30));
    }
    if (!exited && !pidfd.Valid()) waitMs = waitMs < 0 ? kExitPollMs : std::min(waitMs, kExitPollMs);

    int n = ::poll(fds, static_cast<nfds_t>(nfds), waitMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      w.loopError = "wait for " + name + ": " + ErrnoText(errno);
      killGroup(Ending::kCancelled);
      break;
    }
    if (wakeAt >= 0 && (fds[wakeAt].revents & POLLIN)) killGroup(Ending::kCancelled);
    if (hasDeadline && !w.killedFor && Clock::now() >= deadline) killGroup(Ending::kTimedOut);
    for (int i = 0; i < 2; ++i) {
      if (sinkAt[i] < 0 || fds[sinkAt[i]].revents == 0) continue;
      ssize_t got = ::read(sinks[i].fd.Get(), buf, sizeof buf);
      if (got > 0) {
        std::string& into = *sinks[i].into;
        size_t room = cmd.maxOutputBytes > into.size() ? cmd.maxOutputBytes - into.size() : 0;
        into.append(buf, std::min(room, static_cast<size_t>(got)));
        if (static_cast<size_t>(got) > room) killGroup(Ending::kOutputTooLarge);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        sinks[i].fd.Reset();
      }
    }
  }
  return w;
}

// The ending of a reaped child: the kill's reason when the watch killed it,
// else its exit code or the signal that ended it.
void recordEnding(Outcome& outcome, int status, const std::optional<Ending>& killedFor) {
  if (killedFor) {
    outcome.ending = *killedFor;
  } else if (WIFEXITED(status)) {
    outcome.ending = Ending::kExited;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.ending = Ending::kSignalled;
    outcome.termSignal = WTERMSIG(status);
  }
}

}  // namespace

Status Outcome::Check() const {
  switch (ending) {
    case Ending::kExited:
      if (exitCode == 0) return Ok();
      return Fail("exit status " + std::to_string(exitCode));
    case Ending::kSignalled: {
      const char* d = ::sigdescr_np(termSignal);
      return Fail("signal: " + (d ? text::AsciiLower(d) : std::to_string(termSignal)));
    }
    case Ending::kCancelled:
      return Fail(CancelledError());
    case Ending::kTimedOut:
      return Fail("timed out");
    case Ending::kOutputTooLarge:
      return Fail("output too large");
  }
  return Fail("unknown ending");
}

Result<Outcome> Run(const Command& cmd, const CancelToken& cancel) {
  if (auto st = Validate(cmd); !st) return Fail(st.error());
  if (cancel.stop_requested()) return Fail(CancelledError());

  const std::string& name = cmd.argv[0];
  std::optional<std::string> program = ResolveProgram(name);
  if (!program) return Fail("start " + name + ": executable file not found in $PATH");

  auto outPipe = pipeFor(cmd.stdoutMode == Stream::kCapture);
  if (!outPipe) return Fail(outPipe.error());
  auto errPipe = pipeFor(cmd.stderrMode == Stream::kCapture);
  if (!errPipe) return Fail(errPipe.error());
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) return Fail("start " + name + ": eventfd: " + ErrnoText(errno));

  SpawnSetup setup;
  if (!setup.Ok()) return Fail("start " + name + ": spawn attributes");
  if (int rc = configureSpawn(setup, cmd, *outPipe, *errPipe); rc != 0)
    return Fail("start " + name + ": " + ErrnoText(rc));
  pid_t pid = -1;
  if (int rc = spawnChild(&pid, *program, setup, cmd); rc != 0) return Fail("start " + name + ": " + ErrnoText(rc));
  outPipe->write.Reset();
  errPipe->write.Reset();

  // From here on the child exists: every path below kills (when needed) and reaps it.
  Outcome outcome;
  std::stop_callback onCancel(cancel, [fd = wake.Get()] {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  });
  Sink sinks[2];
  sinks[0].fd = std::move(outPipe->read);
  sinks[0].into = &outcome.out;
  sinks[1].fd = std::move(errPipe->read);
  sinks[1].into = &outcome.err;
  const Watch watch = watchChild(pid, cmd, wake, sinks);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!watch.loopError.empty()) return Fail(watch.loopError);
  recordEnding(outcome, status, watch.killedFor);
  return outcome;
}

}  // namespace tendra::process
