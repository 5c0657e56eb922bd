#include "backend/app/app.h"

#include "backend/app/handtest_log.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/domain/settings/settings.h"
#include "backend/infra/storage/migrate.h"
#include "backend/platform/shell/events.h"

namespace tendra::app {

App::~App() = default;

void App::HubEmitter::Emit(std::string_view name, const Json& data) {
  if (hub_ != nullptr) hub_->Emit(name, data);
}

void App::ContextEmitter::Emit(std::string_view name, const Json& data) {
  const shell::Context* ctx = app_->Context();
  if (ctx != nullptr && ctx->events != nullptr) ctx->events->Emit(name, data);
}

Result<std::unique_ptr<App>> App::New() {
  if (auto st = settings::InitDataDirFromSettings(); !st) return WrapFail("load settings", st.error());
  auto dbPath = settings::DefaultDBPath();
  if (!dbPath) return WrapFail("resolve db path", dbPath.error());
  auto db = storage::Open(*dbPath);
  if (!db) return WrapFail("open database", db.error());

  std::unique_ptr<App> app(new App());
  app->db_ = std::move(*db);
  app->settingsEmitter_ = std::make_unique<ContextEmitter>(app.get());
  app->wal_ = std::make_unique<storage::SQLiteWALCheckpointer>(app->db_);
  app->backup_ = std::make_unique<storage::SQLiteBackup>(app->db_);
  app->http_ = http::NewCurlClient();
  // The normalized cache joins here (as the clearer) once the store has it.
  app->settings_ = std::make_unique<SettingsService>(app->wal_.get(), app->backup_.get(), nullptr, app->http_.get(),
                                                     &app->launcher_, app->settingsEmitter_.get());
  // The repositories, caches, engines and services are built here, in the order
  // of their dependencies, each over app->db_ and publishing through
  // app->events_: project manager, document repository and caches, parser
  // registry, importer, normaliser, document service with its sidecar hook,
  // compare repositories and pipeline, compare service, settings, project and
  // reference services.
  return app;
}

void App::Bind(shell::Dispatcher& table) {
  table.Bind<std::string>("App", "Greet", [](std::string name) { return Greet(name); });
  // ProjectService and DocumentService bind their methods here once they exist.
  table.Bind<std::string>("CompareService", "AppendL3HandtestLog",
                          [](std::string text) { return AppendL3HandtestLog(text); });
  BindSettings(table, *settings_);
  // ReferenceService binds its methods here once it exists.
}

void App::Startup(const shell::Context* ctx) {
  ctx_.store(ctx, std::memory_order_release);
  emitter_ = std::make_unique<HubEmitter>(ctx != nullptr ? ctx->events : nullptr);
  events_.SetContext(emitter_.get());
  settings_->SetContext(ctx);
  // The services receive the context here; then the compare service reclaims the
  // jobs a previous process left running, promotes the next queued job, and the
  // image-derivative folder is prepared.
  log::Info("tendra started");
}

void App::Shutdown(const shell::Context*) {
  if (db_) {
    if (auto st = db_->Close(); !st) log::Error("close database", {{"error", st.error().Text()}});
  }
  log::Info("tendra shutdown");
}

bool App::BeforeClose(const shell::Context* ctx) {
  if (!activeAnalysis_ || !activeAnalysis_()) return false;
  // The default names a button: the keep-open choice is the safe one.
  auto answer = shell::MessageDialog(ctx, {.Type = "question",
                                           .Title = std::string(kCloseTitle),
                                           .Message = std::string(kCloseMessage),
                                           .Buttons = {std::string(kKeepAnalysing), std::string(kQuitAnyway)},
                                           .DefaultButton = std::string(kKeepAnalysing),
                                           .CancelButton = std::string(kKeepAnalysing)});
  if (!answer) return false;
  const std::string_view a = text::TrimSpace(*answer);
  return !(a == "OK" || a == "Ok" || a == "Yes" || a == kQuitAnyway);
}

std::string App::Greet(const std::string& name) { return "Hello " + (name.empty() ? std::string("tendra") : name) + "!"; }

}  // namespace tendra::app
