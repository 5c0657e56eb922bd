// The program: builds the services, then serves the front end through the shell
// until it is told to stop.
//
// Usage: varnel [--no-window]. On a desktop it opens the window; without one, or
// with --no-window, the loopback bridge runs alone. Either way it prints one line
// "Varnel: <address>" (the address a browser opens, its launch token included) on
// standard output; SIGINT or SIGTERM end it cleanly. The shell's log records go
// to standard output too.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "backend/app/app.h"
#include "backend/app/export/report_export.h"
#include "backend/app/services/upload_store.h"
#include "backend/base/env.h"
#include "backend/base/paths.h"
#include "backend/base/log.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"
#include "backend/domain/settings/settings.h"
#include "backend/pkg/memguard/memguard.h"
#include "backend/platform/shell/assets.h"
#include "backend/platform/shell/bridge.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/shell/events.h"
#ifdef TENDRA_HAVE_WINDOW
#include "backend/platform/shell/window.h"
#endif
#include "main/embedded_frontend.h"
#include "main/startup.h"

namespace {

using namespace tendra;

// Tried first for the bridge, so a browser keeps one origin (and its stored
// settings) from run to run; a taken port gives a free one.
constexpr int kBridgePort = 47115;

constexpr std::string_view kTestHooksEnv = "VARNEL_TEST_HOOKS";

std::mutex gStdoutMu;

// A stop signal writes its number here; the bridge-only run waits on the other
// end. A handler (not a blocked mask) serves, since libraries the program loads
// may start threads before main runs, and any thread may take the signal.
int gStopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int sig) {
  const unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t n = write(gStopPipe[1], &b, 1);
}

void InstallStopHandlers() {
  if (pipe2(gStopPipe, O_CLOEXEC) != 0) std::abort();
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int WaitForStopSignal() {
  unsigned char b = 0;
  for (;;) {
    const ssize_t n = read(gStopPipe[0], &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    return SIGTERM;
  }
}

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

// Serves the bridge, and the window over it when there is one, until the window
// closes or a stop signal arrives.
Status Serve(app::App& application, const shell::Dispatcher& table, bool windowed) {
  shell::EventHub hub;
  const std::string script = env::Get(shell::kDialogScriptEnv);
  shell::ScriptedDialogs scripted(script);
  // Without a window the page is the whole client: files come as uploads, and
  // what a save dialog would ask for goes to "reports" in the data folder.
  shell::BrowserDialogs browser([]() -> Result<std::filesystem::path> {
    auto data = settings::DefaultDataDir();
    if (!data) return std::unexpected(data.error());
    return *data / app::kReportsFolder;
  });
  shell::Dialogs* dialogs = &browser;
#ifdef TENDRA_HAVE_WINDOW
  shell::GtkDialogs native;
  if (windowed) dialogs = &native;
#endif
  if (!script.empty()) dialogs = &scripted;
  shell::Context ctx{.dialogs = dialogs, .events = &hub, .browser = !windowed && script.empty()};

  const shell::AssetServer assets(frontend::Files());
  shell::Middleware middleware = application.AssetMiddleware();
  shell::Bridge bridge(table, hub, assets, middleware,
                       {.port = kBridgePort, .maxUploadBytes = app::kMaxImportFileBytes});
  bridge.SetUploadHandler(application.UploadHandler());
  if (auto st = bridge.Start(); !st) return st;
  {
    std::lock_guard lock(gStdoutMu);
    std::cout << "Varnel: " << bridge.LaunchAddress() << std::endl;
  }

  Status result = Ok();
  if (!windowed) {
    Guarded("startup", [&] { application.Startup(&ctx); });
    const int sig = WaitForStopSignal();
    log::Info("stop signal", {{"signal", std::string(strsignal(sig))}});
  } else {
#ifdef TENDRA_HAVE_WINDOW
    auto config = paths::AppConfigDir();
    const std::filesystem::path base = config ? *config : std::filesystem::path();
    shell::WindowOptions window{
        .title = std::string(program::kAppTitle),
        .width = 1200, .height = 800, .minWidth = 960, .minHeight = 640,
        .red = 238, .green = 241, .blue = 246, .alpha = 255,
        .address = bridge.LaunchAddress(),
        .dataDir = base / "webview",
        .cacheDir = base / "webview-cache",
        .onStart = [&] { Guarded("startup", [&] { application.Startup(&ctx); }); },
        .beforeClose =
            [&] {
              bool keep = false;
              Guarded("before close", [&] { keep = application.BeforeClose(&ctx); });
              return keep;
            },
        .onFilesDropped =
            [&](const std::vector<std::string>& paths) {
              Guarded("files dropped", [&] { application.FilesDropped(paths); });
            },
    };
    result = shell::RunWindow(window);
#endif
  }
  bridge.Stop();
  if (!result) return result;
  Guarded("shutdown", [&] { application.Shutdown(&ctx); });
  return Ok();
}

// Set to 1: a few bound methods for the browser and window tests ("Test.*"), and
// a start-up failure box that answers itself.
void BindTestHooks(app::App& application, shell::Dispatcher& table) {
  static std::atomic<int> greets{0};
  table.Bind<std::string>("App", "Greet", [](std::string name) {
    ++greets;
    return app::App::Greet(name);
  });
  table.Bind<>("Test", "GreetCount", [] { return greets.load(); });
  table.Bind<std::string, std::string, double, std::string>(
      "Test", "PublishCompareProgress",
      [&application](std::string job, std::string stage, double percent, std::string msg) {
        application.Events().PublishCompareProgress(job, stage, percent, msg);
        return Status{};
      });
  // A job stored "running" holds the analysis slot, so the close guard asks.
  table.Bind<bool>("Test", "SetActiveAnalysis", [](bool active) -> Status {
    static const std::string jobId = NewUuid();
    auto path = settings::DefaultDBPath();
    if (!path) return Fail(path.error());
    auto db = storage::Open(*path);
    if (!db) return Fail(db.error());
    storage::SQLiteCompareRepo repo(*db);
    compare::Job job;
    job.ID = jobId;
    job.ProjectID = "test-hooks";
    job.Config = compare::DefaultConfig();
    job.CreatedAt = timefmt::Now();
    job.Status = std::string(active ? compare::kJobRunning : compare::kJobCompleted);
    if (repo.GetJob({}, jobId)) return repo.UpdateJob({}, job);
    return repo.CreateJob({}, job);
  });
#ifdef TENDRA_HAVE_WINDOW
  table.Bind<>("Test", "RequestClose", [] {
    shell::RequestWindowClose();
    return Status{};
  });
#endif
}

}  // namespace

int main(int argc, char** argv) {
  bool noWindow = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--no-window") noWindow = true;
  }
  InstallStopHandlers();
  signal(SIGPIPE, SIG_IGN);  // a browser that goes away must not end the program

  log::SetSink(LogToStdout);
#ifdef TENDRA_HAVE_WINDOW
  if (env::Get(kTestHooksEnv) == "1") shell::SetErrorBoxAutoCloseForTests(true);
#endif
  {
    const memguard::Budget budget = memguard::ApplyProcessBudget();
    log::Info("memguard", {{"goHeapLimitBytes", budget.Limit},
                           {"totalPhysBytes", budget.TotalPhys}});
  }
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
  // Quitting after an installer started is the stop signal the program already
  // handles.
  (*application)->Settings().SetQuit([] { ::kill(::getpid(), SIGTERM); });
  if (env::Get(kTestHooksEnv) == "1") BindTestHooks(**application, table);

  bool windowed = false;
#ifdef TENDRA_HAVE_WINDOW
  windowed = !noWindow && shell::DisplayAvailable();
#endif
  (void)noWindow;
  if (auto st = Serve(**application, table, windowed); !st) {
    program::ReportStartupFailure(program::StartupFailureMessage(st.error(), logFile), logFile);
    return 1;
  }
  return 0;
}
