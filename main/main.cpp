// The program: builds the services, then serves the front end through the shell
// until it is told to stop.
//
// Usage: varnel [--no-window]. Without a desktop, or with --no-window, the
// loopback bridge runs alone and prints one line "Varnel: <address>" (the address
// a browser opens, its launch token included) on standard output; SIGINT or
// SIGTERM end it cleanly. The shell's log records go to standard output too.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "backend/app/app.h"
#include "backend/base/env.h"
#include "backend/base/log.h"
#include "backend/base/timefmt.h"
#include "backend/domain/settings/settings.h"
#include "backend/platform/shell/assets.h"
#include "backend/platform/shell/bridge.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/shell/events.h"
#include "main/embedded_frontend.h"
#include "main/startup.h"

namespace {

using namespace tendra;

// Tried first for the bridge, so a browser keeps one origin (and its stored
// settings) from run to run; a taken port gives a free one.
constexpr int kBridgePort = 47115;

// Set to 1, binds Test.PublishCompareProgress, which sends one event through the
// real event bus: the browser tests' way to see an event arrive.
constexpr std::string_view kTestHooksEnv = "VARNEL_TEST_HOOKS";

std::mutex gStdoutMu;

void LogToStdout(const log::Record& rec) {
  const std::string line = log::FormatLine(rec, timefmt::FormatRfc3339(timefmt::Now(), /*local=*/true)) + "\n";
  std::lock_guard lock(gStdoutMu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// A callback of the shell must not end the process by throwing.
template <typename Fn>
void Guarded(const char* what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log::Error(what, {{"error", std::string("[ERR_INTERNAL] ") + e.what()}});
  } catch (...) {
    log::Error(what, {{"error", "[ERR_INTERNAL] unknown exception"}});
  }
}

// Serves the bridge until a stop signal arrives.
Status RunBridge(app::App& application, const shell::Dispatcher& table, const sigset_t& stopSignals) {
  shell::EventHub hub;
  const std::string script = env::Get(shell::kDialogScriptEnv);
  shell::ScriptedDialogs scripted(script);
  shell::UnavailableDialogs unavailable;
  shell::Context ctx{.dialogs = script.empty() ? static_cast<shell::Dialogs*>(&unavailable) : &scripted,
                     .events = &hub};

  const shell::AssetServer assets(frontend::Files());
  // The image-derivative middleware goes here once the image preview service exists.
  shell::Middleware middleware;
  shell::Bridge bridge(table, hub, assets, middleware, {.port = kBridgePort});
  if (auto st = bridge.Start(); !st) return st;

  Guarded("startup", [&] { application.Startup(&ctx); });
  {
    std::lock_guard lock(gStdoutMu);
    std::cout << "Varnel: " << bridge.LaunchAddress() << std::endl;
  }

  int sig = 0;
  while (sigwait(&stopSignals, &sig) != 0) {
  }
  log::Info("stop signal", {{"signal", std::string(strsignal(sig))}});
  bridge.Stop();
  Guarded("shutdown", [&] { application.Shutdown(&ctx); });
  return Ok();
}

}  // namespace

int main(int argc, char** argv) {
  bool noWindow = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--no-window") noWindow = true;
  }
  // Every thread started from here on inherits the mask, so only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a browser that goes away must not end the program

  log::SetSink(LogToStdout);
  // The process memory budget is applied and logged ("memguard") here once the
  // memory guard exists.
  if (auto st = settings::InitDataDirFromSettings(); !st) log::Error("load settings", {{"error", st.error().Text()}});
  program::LogFile logFile = program::InitLogFile();

  auto application = app::App::New();
  if (!application) {
    program::ReportStartupFailure(
        "初始化失败：" + application.error().Text() + "\n\n" + program::LogPathHint(logFile), logFile);
    return 1;
  }
  shell::Dispatcher table;
  (*application)->Bind(table);
  // The bridge ends on SIGTERM, which every thread blocks for sigwait: quitting
  // after an installer started is that signal.
  (*application)->Settings().SetQuit([] { ::kill(::getpid(), SIGTERM); });
  if (env::Get(kTestHooksEnv) == "1") {
    app::App* a = application->get();
    table.Bind<std::string, std::string, double, std::string>(
        "Test", "PublishCompareProgress", [a](std::string job, std::string stage, double percent, std::string msg) {
          a->Events().PublishCompareProgress(job, stage, percent, msg);
          return Status{};
        });
  }

  // The window door is not built yet: every run serves the bridge alone.
  (void)noWindow;
  if (auto st = RunBridge(**application, table, stopSignals); !st) {
    program::ReportStartupFailure(program::StartupFailureMessage(st.error(), logFile), logFile);
    return 1;
  }
  return 0;
}
