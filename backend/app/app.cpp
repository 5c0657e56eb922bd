/*
 * Builds the service graph over one shared database connection, exposes it to the shell's
 * dispatcher, and runs the program's start, drop, close and shutdown steps. Construction goes from
 * storage to caches, parsers and importer, then to the compare pipeline and last the settings
 * service, because the later pieces take pointers to the earlier ones. A call from the page enters
 * through a bound lambda or service method; events go back through the emitter, which looks up the
 * window context at the moment of sending. Startup publishes that context before it touches stored
 * jobs, and Shutdown quiets the background work before it closes the database.
 */
#include "backend/app/app.h"

#include "backend/app/compare/compare_service.h"
#include "backend/app/export/report_export.h"
#include "backend/app/services/document_service.h"
#include "backend/app/services/handtest_log.h"
#include "backend/app/services/page_manifest.h"
#include "backend/app/services/project_service.h"
#include "backend/app/services/reference_service.h"
#include "backend/app/services/upload_store.h"
#include "backend/app/workspace/image_compare.h"
#include "backend/app/workspace/image_deriv_init.h"
#include "backend/app/workspace/image_preview.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/ocr/ocr.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/settings/settings.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/infra/storage/repositories.h"
#include "backend/platform/shell/events.h"

namespace tendra::app {

// Clears the whole normalized cache when the global exclusion defaults change.
class NormCacheClearer final : public NormalizedCacheClearer {
 public:
  // Shares ownership of the cache, so the adapter stays usable even if another holder lets go of
  // it first. The settings service gets this object as a raw pointer; Services owns it.
  explicit NormCacheClearer(std::shared_ptr<cache::SQLiteNormalizedCache> cache) : cache_(std::move(cache)) {}
  Status DeleteAll() override { return cache_->DeleteAll({}); }

 private:
  std::shared_ptr<cache::SQLiteNormalizedCache> cache_;
};

// Declaration order matters: members are destroyed from the bottom up, so a user has to stand
// below whatever it points to without owning. The manager holds a raw projectRepo, the sidecars a
// raw importer and compare a raw document service, and all three targets are declared above their
// users.
struct Services {
  std::shared_ptr<storage::SQLiteProjectRepo> projectRepo;
  std::shared_ptr<project::Manager> manager;
  std::shared_ptr<storage::SQLiteDocumentRepo> docRepo;
  std::shared_ptr<cache::SQLiteParseCache> parseCache;
  std::shared_ptr<cache::SQLiteNormalizedCache> normCache;
  std::shared_ptr<storage::ReferenceRepo> referenceRepo;
  std::shared_ptr<parse::Registry> registry;
  normalize::ServicePtr normalizer;
  std::shared_ptr<document::Importer> importer;
  std::shared_ptr<DocumentSidecars> sidecars;
  std::unique_ptr<ProjectService> project;
  std::unique_ptr<DocumentService> document;
  std::unique_ptr<ReferenceService> reference;
  std::unique_ptr<NormCacheClearer> normCacheClearer;
  std::shared_ptr<storage::SQLiteCompareRepo> compareRepo;
  std::shared_ptr<storage::SQLiteFingerprintRepo> fingerprintRepo;
  std::shared_ptr<storage::SQLiteMetadataRepo> metadataRepo;
  std::shared_ptr<compare::Pipeline> pipeline;
  std::unique_ptr<CompareService> compare;
};

// Defined here and not in the header because the unique_ptr to Services needs the complete type to
// delete it, and the header only forward-declares that struct.
App::~App() = default;

// The mutex stays held across the hub's Emit, and that is what makes Detach wait for an event in
// flight: it cannot set the flag until the send has returned. An event that comes before Startup
// finds a null context and is dropped, not queued.
void App::ContextEmitter::Emit(std::string_view name, const Json& data) {
  std::lock_guard lock(mu_);
  if (detached_) return;
  const shell::Context* ctx = app_->Context();
  if (ctx != nullptr && ctx->events != nullptr) ctx->events->Emit(name, data);
}

// Once this returns, no thread is inside the hub through this emitter and later calls stop at the
// flag. There is no way back; the flag is not cleared again.
void App::ContextEmitter::Detach() {
  std::lock_guard lock(mu_);
  detached_ = true;
}

// The settings are read before the database path is asked for, since they can move the data
// folder. A broken settings file therefore ends construction before a database file is created.
Result<std::unique_ptr<App>> App::New() {
  if (auto st = settings::InitDataDirFromSettings(); !st) return WrapFail("load settings", st.error());
  auto dbPath = settings::DefaultDBPath();
  if (!dbPath) return WrapFail("resolve db path", dbPath.error());
  return NewAt(*dbPath);
}

// The two steps that can return an error, opening the database and making the normalizer, come
// before the App exists, so a failure leaves no half-wired object to take apart. From there on the
// function only wires pieces together.
Result<std::unique_ptr<App>> App::NewAt(const std::filesystem::path& dbPath) {
  auto db = storage::Open(dbPath);
  if (!db) return WrapFail("open database", db.error());

  auto normalizer = normalize::NewService();
  if (!normalizer) return Fail(normalizer.error());

  std::unique_ptr<App> app(new App());
  app->db_ = std::move(*db);
  auto s = std::make_unique<Services>();
  s->projectRepo = std::make_shared<storage::SQLiteProjectRepo>(app->db_);
  // The manager gets a bare pointer and does not keep the repository alive; Services has to hold
  // both, with the repository declared first.
  s->manager = std::make_shared<project::Manager>(s->projectRepo.get());
  s->docRepo = std::make_shared<storage::SQLiteDocumentRepo>(app->db_);
  s->parseCache = std::make_shared<cache::SQLiteParseCache>(app->db_);
  s->normCache = std::make_shared<cache::SQLiteNormalizedCache>(app->db_);
  s->referenceRepo = std::make_shared<storage::ReferenceRepo>(app->db_);
  s->registry = parse::NewRegistry();
  s->registry->Register(std::make_shared<parse::docx::Parser>());
  s->registry->Register(std::make_shared<parse::doc::Parser>());
  s->registry->Register(std::make_shared<parse::pdf::Parser>(ocr::SelectedScanReader()));
  s->normalizer = std::move(*normalizer);
  // The bus lives as long as the app; the importer does not own it.
  std::shared_ptr<event::Publisher> bus(std::shared_ptr<void>(), &app->events_);
  s->importer = std::make_shared<document::Importer>(s->docRepo, s->parseCache, s->normCache, s->registry, bus);
  // Every committed parse gets its page manifest.
  s->sidecars = std::make_shared<DocumentSidecars>(s->docRepo, s->importer.get(), cache::PreviewSidecarCache());
  // The importer and the sidecars need each other, so the link is closed in two steps: the
  // sidecars are built with a pointer to the finished importer, then the importer receives its
  // hook. The hook has to be in place before the first import, or that parse would commit without
  // a manifest.
  s->importer->SetSidecarHook(std::make_shared<SidecarEnsurer>(s->sidecars));
  s->project = std::make_unique<ProjectService>(s->manager, s->docRepo, s->normCache);
  s->document = std::make_unique<DocumentService>(s->importer, s->docRepo, s->normalizer, s->normCache, s->sidecars);
  s->reference = std::make_unique<ReferenceService>(s->referenceRepo, s->registry, s->normalizer);
  s->normCacheClearer = std::make_unique<NormCacheClearer>(s->normCache);
  s->compareRepo = std::make_shared<storage::SQLiteCompareRepo>(app->db_);
  s->fingerprintRepo = std::make_shared<storage::SQLiteFingerprintRepo>(app->db_);
  s->metadataRepo = std::make_shared<storage::SQLiteMetadataRepo>(app->db_);
  compare::PipelineDeps pd = storage::StorePipelineDeps(
      app->db_, s->compareRepo, s->docRepo, s->importer, s->normalizer,
      s->normCache, s->metadataRepo);
  // The store-backed part of the dependencies comes from the helper; the fingerprint repository
  // and the event bus are added by hand and must be set before pd is moved into the pipeline.
  pd.fpRepo = s->fingerprintRepo;
  pd.events = bus;
  s->pipeline = std::make_shared<compare::Pipeline>(std::move(pd));
  // An ending the store refused (a full disk) is written by the first write
  // that succeeds again, whoever makes it.
  app->db_->SetAfterWrite([pipeline = std::weak_ptr<compare::Pipeline>(s->pipeline)] {
    // The callback belongs to the database, so it holds the pipeline weakly: a strong pointer
    // would keep the pipeline alive as long as the database. Once the services are gone, lock()
    // gives null and a late write does nothing more here.
    if (auto p = pipeline.lock()) p->SettleOwedEndings();
  });
  CompareServiceDeps cd;
  cd.pipeline = s->pipeline;
  cd.repo = s->compareRepo;
  cd.docs = s->docRepo;
  cd.projects = s->manager;
  cd.metaRepo = s->metadataRepo;
  cd.refRepo = s->referenceRepo;
  cd.refParser = s->registry;
  cd.importer = s->importer;
  // A borrowed pointer: the document service is declared above compare in Services and so is
  // destroyed after it.
  cd.docPreview = s->document.get();
  cd.normalizer = s->normalizer;
  cd.normCache = s->normCache;
  s->compare = std::make_unique<CompareService>(std::move(cd));
  // This move has to come before the settings service is built below, which reads normCacheClearer
  // through app->services_. From here on s is empty.
  app->services_ = std::move(s);
  // The emitter keeps the App's address. That stays valid when the unique_ptr is returned, because
  // moving the pointer does not move the object; the same holds for the addresses of events_ and
  // launcher_.
  app->emitter_ = std::make_unique<ContextEmitter>(app.get());
  app->wal_ = std::make_unique<storage::SQLiteWALCheckpointer>(app->db_);
  app->backup_ = std::make_unique<storage::SQLiteBackup>(app->db_);
  app->http_ = http::NewCurlClient();
  app->settings_ = std::make_unique<SettingsService>(app->wal_.get(), app->backup_.get(),
                                                     app->services_->normCacheClearer.get(), app->http_.get(),
                                                     &app->launcher_, app->emitter_.get());
  return app;
}

// The bound lambdas capture this or a raw Services pointer, so the table must not dispatch calls
// after the App is destroyed. Binding needs no window context and is done before Startup.
void App::Bind(shell::Dispatcher& table) {
  table.Bind<std::string>("App", "Greet", [](std::string name) { return Greet(name); });
  table.Bind<>("App", "GetRuntimeInfo", [this] { return RuntimeInfo(); });
  services_->project->Bind(table);
  services_->document->Bind(table);
  services_->reference->Bind(table);
  services_->compare->Bind(table);
  // This method and the next are free functions, bound under the CompareService name beside the
  // methods that service binds itself. To the page they look like part of the same service.
  table.Bind<std::string>("CompareService", "AppendL3HandtestLog",
                          [](std::string text) { return AppendL3HandtestLog(text); });
  table.Bind<std::string, int64_t, std::string>(
      "CompareService", "GetPairImagePreview", [s = services_.get()](std::string pairId, int64_t index, std::string side) {
        auto p = GetPairImagePreview(*s->compareRepo, *s->docRepo, pairId, index, side);
        return p ? Result<Json>(ToJson(*p)) : Result<Json>(std::unexpected(p.error()));
      });
  BindSettings(table, *settings_);
}

// Callable before Startup, when the null context reads as "not a browser". A data folder that
// cannot be resolved gives an empty reportsDir instead of failing the call, so the page still gets
// the other two values.
Result<Json> App::RuntimeInfo() const {
  const shell::Context* ctx = Context();
  Json j = Json::object();
  j["browser"] = ctx != nullptr && ctx->browser;
  auto data = settings::DefaultDataDir();
  j["reportsDir"] = data ? (*data / kReportsFolder).string() : std::string();
  j["maxImportBytes"] = kMaxImportFileBytes;
  return j;
}

// The document service both filters the paths and marks the survivors as importable, so the import
// works even if the event is dropped for want of a context. With one real file, one missing file
// and a folder, the page is told of one path.
void App::FilesDropped(const std::vector<std::string>& paths) {
  std::vector<std::string> kept = services_->document->MarkDroppedFiles(paths);
  if (kept.empty()) return;
  if (emitter_) emitter_->Emit("files:dropped", Json{{"paths", kept}});
}

// The target name picks the service that opens the receiver, and an unknown one is refused with
// its name in the error. The handler holds a raw Services pointer and must not outlive the App.
shell::UploadHandler App::UploadHandler() {
  return [s = services_.get()](const shell::UploadRequest& r) -> Result<std::unique_ptr<shell::UploadReceiver>> {
    if (r.target == "DocumentService") return s->document->OpenUpload(r.fileName);
    if (r.target == "ReferenceService") return s->reference->OpenUpload(r.fileName);
    return Fail("[ERR_INVALID_ARG] 未知的上传目标: " + r.target);
  };
}

shell::Middleware App::AssetMiddleware() const {
  ensureImageDerivRoot();
  return [deriv = ImgDerivMiddleware(), reports = ReportsDownloadMiddleware(),
          manual = settings_->UserManualMiddleware()](const shell::HttpRequest& req, shell::HttpResponse& res) {
    // The handlers are tried in this order and the first that returns true has taken the request;
    // the rest are not run. False from all three tells the caller that the request is still
    // unanswered.
    return deriv(req, res) || reports(req, res) || manual(req, res);
  };
}

void App::Startup(const shell::Context* ctx) {
  // The release store pairs with the acquire load in Context(), so a thread that sees the pointer
  // also sees the filled-in context. It comes first because the emitter handed to the bus on the
  // next line looks the context up here.
  ctx_.store(ctx, std::memory_order_release);
  events_.SetContext(emitter_.get());
  services_->document->SetContext(ctx);
  services_->reference->SetContext(ctx);
  settings_->SetContext(ctx);
  services_->compare->SetContext(ctx);
  // Runs before the promotion below because a job left "running" holds the analysis slot. A
  // failure here is logged and startup goes on.
  if (auto n = services_->compare->Scheduler().ReclaimOrphanRunningJobs(); !n)
    log::Error("reclaim orphan compare jobs", {{"error", n.error().Text()}});
  else if (*n > 0)
    log::Warn("reclaimed orphan compare jobs on startup", {{"count", *n}});
  // Documents a killed process left waiting would otherwise never parse.
  if (auto n = services_->importer->ResumeUnfinished({}); !n)
    log::Error("resume unfinished parses", {{"error", n.error().Text()}});
  else if (*n > 0)
    log::Warn("resumed unfinished parses on startup", {{"count", *n}});
  // With one orphan and one waiting job in the store, the reclaim above has closed the orphan and
  // freed the slot, and this call gives it to the waiting job. Called earlier, it would find the
  // slot taken.
  services_->compare->Scheduler().PromoteNextQueuedJob();
  log::Info("tendra started");
}

// The order carries the weight here: the analysis ends while its last events can still reach the
// page, then events are cut off, then the remaining writes finish, and the connection closes last.
// A failure to close is logged, as the caller has nothing to act on.
void App::Shutdown(const shell::Context*) {
  // The running analysis is cancelled and its task ends before the store closes.
  if (services_ && services_->compare) services_->compare->Close();
  // Whatever still runs (a parse, a location fill, a download) publishes into
  // nothing from here on: the shell's hub does not outlive this call.
  if (emitter_) emitter_->Detach();
  // A location fill still running gets its write in before the connection closes.
  WaitImageLocateIdle();
  if (db_) {
    if (auto st = db_->Close(); !st) log::Error("close database", {{"error", st.error().Text()}});
  }
  log::Info("tendra shutdown");
}

bool App::BeforeClose(const shell::Context* ctx) {
  // Without an active analysis the window closes at once and no dialog is shown.
  if (!services_ || !services_->compare || !services_->compare->Scheduler().HasActiveAnalysis({})) return false;
  // The default names a button: the keep-open choice is the safe one.
  auto answer = shell::MessageDialog(ctx, {.Type = "question",
                                           .Title = std::string(kCloseTitle),
                                           .Message = std::string(kCloseMessage),
                                           .Buttons = {std::string(kKeepAnalysing), std::string(kQuitAnyway)},
                                           .DefaultButton = std::string(kKeepAnalysing),
                                           .CancelButton = std::string(kKeepAnalysing)});
  // A dialog that cannot be shown must not trap the user in the window, so an error lets it close.
  if (!answer) return false;
  const std::string_view a = text::TrimSpace(*answer);
  // Quitting needs one of these exact answers after trimming, case included: " Yes\n" closes the
  // window, while "yes", "No" or an empty answer keeps it open.
  return !(a == "OK" || a == "Ok" || a == "Yes" || a == kQuitAnyway);
}

std::string App::Greet(const std::string& name) { return "Hello " + (name.empty() ? std::string("tendra") : name) + "!"; }

}  // namespace tendra::app
