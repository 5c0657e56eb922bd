// Child processes started from an argument vector, never through a shell.
//
// Run starts the program in a process group of its own with standard input on
// /dev/null, reads its standard output and error at the same time (so a child that
// fills one pipe while we wait on the other cannot deadlock us), and waits for it.
// The whole group is killed with SIGKILL when the cancellation token fires, when
// the time limit passes, or when the captured output grows past its cap; once the
// program itself has ended, whatever it left behind in its group is killed too, so
// no descendant keeps our pipes open. The child is always reaped before Run
// returns.
//
// Errors: Run fails only when the program cannot be started (not found, not
// executable, no resources) or the token had already fired; every started run gives
// an Outcome, whose Check() tells success (exit status 0) from the ways it failed.
// A cancelled run's error holds "[ERR_JOB_CANCELLED] context canceled".
//
// Thread safety: Run may be called from several threads at once. It reads the
// process environment while starting the child.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"

namespace tendra::process {

// Where one output stream of the child goes.
enum class Stream {
  kDiscard,  // to /dev/null
  kCapture,  // into the Outcome
  kMerge,    // standard error only: into the same pipe as standard output, in order
};

struct Command {
  // argv[0] is the program: a path when it holds a "/", otherwise a name looked up
  // in the absolute entries of $PATH.
  std::vector<std::string> argv;
  // Added to the parent's environment; an entry replaces an inherited one of the
  // same name.
  std::vector<std::pair<std::string, std::string>> extraEnv;
  Stream stdoutMode = Stream::kCapture;
  Stream stderrMode = Stream::kCapture;
  // Bytes kept per captured stream; a child writing more is killed
  // (Ending::kOutputTooLarge).
  size_t maxOutputBytes = 64u << 20;
  // Zero: no limit of its own (only the token ends the run early).
  std::chrono::milliseconds timeout{0};
};

enum class Ending {
  kExited,          // ended by itself with exitCode
  kSignalled,       // killed by a signal it did not get from us
  kCancelled,       // killed because the token fired
  kTimedOut,        // killed because the time limit passed
  kOutputTooLarge,  // killed because a captured stream passed maxOutputBytes
};

struct Outcome {
  Ending ending = Ending::kExited;
  int exitCode = -1;   // kExited only
  int termSignal = 0;  // kSignalled only
  std::string out;     // captured standard output (with standard error when merged)
  std::string err;     // captured standard error

  bool Succeeded() const { return ending == Ending::kExited && exitCode == 0; }
  // Ok for exit status 0; otherwise "exit status N", "signal: killed",
  // "[ERR_JOB_CANCELLED] context canceled", "timed out" or "output too large".
  Status Check() const;
};

Result<Outcome> Run(const Command& cmd, const CancelToken& cancel = {});

}  // namespace tendra::process
