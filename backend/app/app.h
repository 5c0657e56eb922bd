// The root object of the program: it builds every service once over one database
// connection (NewApp), receives the shell's window callbacks (Startup, Shutdown,
// BeforeClose) and binds the services' methods into the shell's dispatch table.
//
// Lifecycle: NewApp, then Bind, then the shell runs; Startup hands over the
// window context (from then on the event bus delivers and dialogs open), closes
// the compare jobs an earlier process left running and starts the oldest waiting
// one; Shutdown cancels the running analysis, waits for its task and closes the
// database. Bound methods may run on many threads at once, before
// Startup too; the context is written once and read atomically.
#pragma once

#include <filesystem>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/app/services/launcher.h"
#include "backend/app/services/settings_service.h"
#include "backend/base/error.h"
#include "backend/infra/event/shell_bus.h"
#include "backend/infra/storage/sqlite.h"
#include "backend/platform/shell/assets.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/shell/upload.h"

namespace tendra::app {

inline constexpr std::string_view kCloseTitle = "确认退出";
inline constexpr std::string_view kCloseMessage =
    "有任务正在分析中，关闭将中断当前分析；排队中的任务也不会保留。\n\n确定要退出吗？";
inline constexpr std::string_view kKeepAnalysing = "继续分析";
inline constexpr std::string_view kQuitAnyway = "仍要退出";

struct Services;

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Builds everything. Errors: "load settings: …", "resolve db path: …",
  // "open database: …"; nothing built so far survives a failure.
  static Result<std::unique_ptr<App>> New();
  // Everything over the database file dbPath instead of the data folder's
  // (the developer tool opens a kept data folder this way).
  static Result<std::unique_ptr<App>> NewAt(const std::filesystem::path& dbPath);

  // Binds the services' methods, in the order App, ProjectService,
  // DocumentService, CompareService, SettingsService, ReferenceService.
  void Bind(shell::Dispatcher& table);

  // The asset server's hook: the image-derivative addresses (the derivative
  // folder is prepared first).
  shell::Middleware AssetMiddleware() const;
  // The bridge's upload hook: "DocumentService" and "ReferenceService" take
  // files as their import dialogs would (see upload_store.h).
  shell::UploadHandler UploadHandler();

  void Startup(const shell::Context* ctx);
  void Shutdown(const shell::Context* ctx);
  // true keeps the window open: only while an analysis runs and the user does not
  // choose to quit.
  bool BeforeClose(const shell::Context* ctx);

  // Files dropped on the window: they become the document service's importable
  // paths and the page hears of them as "files:dropped" {"paths": [...]} (the
  // files that exist; nothing when none does).
  void FilesDropped(const std::vector<std::string>& paths);

  // What the page needs to know of how it runs (App.GetRuntimeInfo):
  // {"browser": the page is the whole client (no window, no native dialogs),
  //  "reportsDir": where exports go without a dialog, "maxImportBytes": the
  //  largest file an upload takes}.
  Result<Json> RuntimeInfo() const;

  // "Hello <name>!", "Hello tendra!" for an empty name.
  static std::string Greet(const std::string& name);

  // The window context, or null before Startup.
  const shell::Context* Context() const { return ctx_.load(std::memory_order_acquire); }
  event::ShellBus& Events() { return events_; }
  SettingsService& Settings() { return *settings_; }

 private:
  App() = default;

  std::atomic<const shell::Context*> ctx_{nullptr};
  std::shared_ptr<storage::Database> db_;
  event::ShellBus events_;
  // Every event of the program (the bus's, the settings service's, dropped
  // files) goes to the event hub of whatever context the window gave. Background
  // work (a parse, an analysis, a download) may still publish after Shutdown,
  // when the shell may already have destroyed its hub: Detach makes every later
  // event a no-op and waits for one in flight.
  class ContextEmitter final : public event::Emitter {
   public:
    explicit ContextEmitter(const App* app) : app_(app) {}
    void Emit(std::string_view name, const Json& data) override;
    void Detach();

   private:
    std::mutex mu_;
    bool detached_ = false;
    const App* app_;
  };
  std::unique_ptr<ContextEmitter> emitter_;
  std::unique_ptr<settings::WALCheckpointer> wal_;
  std::unique_ptr<settings::DatabaseBackup> backup_;
  std::unique_ptr<http::Client> http_;
  SystemLauncher launcher_;
  std::unique_ptr<SettingsService> settings_;
  // Built over db_ and destroyed before it.
  std::unique_ptr<Services> services_;
};

}  // namespace tendra::app
