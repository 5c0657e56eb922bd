/*
 * Loads and saves the user settings, moves the data folder and exposes the whole service to the
 * page. A save first reads the stored settings, because one field is carried over from them and
 * the old defaults decide whether the normalized cache is dropped. A migration runs the preview's
 * checks again, checkpoints the database, copies the folder and only then points the settings at
 * the copy. The binding at the end turns typed results into JSON and passes errors through
 * unchanged.
 */
#include "backend/app/services/settings_service.h"

#include "backend/app/services/global_settings_merge.h"

#include "backend/base/env.h"
#include "backend/base/text.h"

namespace tendra::app {

namespace {

// Preview texts without an error code; MigrateDataDirectory puts "[ERR_INVALID_ARG] " in front
// when it refuses a target.
constexpr std::string_view kReasonEmptyTarget = "请输入目标目录";
constexpr std::string_view kReasonSameDir = "目标目录与当前数据目录相同";
constexpr std::string_view kReasonNotEmpty = "目标目录非空，请选择空文件夹";

std::string HomeDir() { return env::Get("HOME"); }

}  // namespace

UpdateConfig UpdateConfigFromEnvironment() {
  UpdateConfig c;
  const std::string host(text::TrimSpace(env::Get(kUpdateHostEnv)));
  if (host.empty()) return c;
  // Only a bare host with an optional port: anything else would move the
  // version document's path or scheme.
  auto u = http::ParseURL("https://" + host + "/");
  // A setting of "host/x" parses to the path "/x/" and is dropped. Comparing the rebuilt host and
  // port with the whole setting also catches extras that leave the path at "/", such as "host/?q".
  // Letter case is ignored.
  if (u && u->path == "/" && u->HostPort() == text::AsciiLower(host)) c.host = u->HostPort();
  if (!c.host.empty()) c.caFile = std::string(text::TrimSpace(env::Get(kUpdateCAFileEnv)));
  return c;
}

bool exclusionDefaultsChanged(const settings::UserSettings& o, const settings::UserSettings& n) {
  // The size check is what catches a removed reference: the loop below only looks for new keys, so
  // old {a, b} against new {a} would pass it.
  if (o.DefaultExclusionKeywords.size() != n.DefaultExclusionKeywords.size() ||
      o.DefaultExclusionTexts.size() != n.DefaultExclusionTexts.size() ||
      o.DefaultExclusionRefs.size() != n.DefaultExclusionRefs.size() ||
      o.DefaultFocusKeywords.size() != n.DefaultFocusKeywords.size())
    return true;
  if (o.DefaultExclusionKeywords != n.DefaultExclusionKeywords) return true;
  if (o.DefaultExclusionTexts != n.DefaultExclusionTexts) return true;
  if (o.DefaultFocusKeywords != n.DefaultFocusKeywords) return true;
  // References are matched by key in any order, so {a, b} saved as {b, a} counts as unchanged,
  // while the same swap among keywords counts as a change.
  for (const auto& r : n.DefaultExclusionRefs) {
    const std::string key = exclusionRefKey(r);
    bool found = false;
    for (const auto& q : o.DefaultExclusionRefs) found = found || exclusionRefKey(q) == key;
    if (!found) return true;
  }
  return false;
}

SettingsService::SettingsService(settings::WALCheckpointer* wal, settings::DatabaseBackup* backup,
                                 NormalizedCacheClearer* normCache, http::Client* client, Launcher* launcher,
                                 event::Emitter* emitter, UpdateConfig config)
    : wal_(wal),
      backup_(backup),
      normCache_(normCache),
      client_(client),
      launcher_(launcher),
      emitter_(emitter),
      config_(std::move(config)) {}

SettingsService::~SettingsService() {
  // Declared outside the locked block so that it is destroyed after the lock is released. A
  // jthread's destructor waits for its thread, and an empty one, when no job was started, returns
  // at once.
  std::jthread job;
  {
    std::lock_guard lock(updateMu_);
    // This only asks the job to stop; the wait for it comes when the handle goes out of scope.
    if (updateCancel_) updateCancel_->request_stop();
    job = std::move(job_);
  }
}  // job joins here, outside the lock its thread takes

void SettingsService::SetQuit(std::function<void()> quit) {
  std::lock_guard lock(updateMu_);
  quit_ = std::move(quit);
}

Result<AppSettingsDTO> SettingsService::GetAppSettings() {
  auto s = settings::LoadUserSettings();
  if (!s) return Fail(s.error());
  auto dataDir = settings::DefaultDataDir();
  if (!dataDir) return Fail(dataDir.error());
  AppSettingsDTO d;
  // An empty saved folder is shown as the home directory. SaveAppSettings refuses an empty one, so
  // the page can normally send back what it got here.
  d.workDir = s->WorkDir.empty() ? HomeDir() : s->WorkDir;
  // The folder DefaultDataDir resolves to and the value stored in the settings are reported
  // separately.
  d.dataDir = dataDir->string();
  d.configuredDataDir = s->DataDir;
  d.appVersion = std::string(kAppVersion);
  d.defaultFocusKeywords = s->DefaultFocusKeywords;
  d.defaultExclusionKeywords = s->DefaultExclusionKeywords;
  d.defaultExclusionTexts = s->DefaultExclusionTexts;
  d.defaultExclusionRefs = s->DefaultExclusionRefs;
  return d;
}

Result<AppSettingsDTO> SettingsService::SaveAppSettings(const AppSettingsDTO& in) {
  // Settings that cannot be loaded count as defaults, so a save can still replace them; the cache
  // decision below then compares against those defaults.
  const settings::UserSettings current = settings::LoadUserSettings().value_or(settings::UserSettings{});
  if (in.workDir.empty()) return Fail("[ERR_INVALID_ARG] 工作目录不能为空");
  if (in.dataDir.empty()) return Fail("[ERR_INVALID_ARG] 数据目录不能为空");
  // The record is built from scratch, so a field added to UserSettings must be copied here or
  // every save resets it. LastKnownRemoteVersion comes from the stored settings, not from the
  // caller.
  settings::UserSettings next;
  next.WorkDir = settings::CleanPath(in.workDir).string();
  // Only the path is stored here; no files move. Copying the data is the work of
  // MigrateDataDirectory.
  next.DataDir = settings::CleanPath(in.dataDir).string();
  next.LastKnownRemoteVersion = current.LastKnownRemoteVersion;
  next.DefaultFocusKeywords = in.defaultFocusKeywords;
  next.DefaultExclusionKeywords = in.defaultExclusionKeywords;
  next.DefaultExclusionTexts = in.defaultExclusionTexts;
  next.DefaultExclusionRefs = in.defaultExclusionRefs;
  if (auto st = settings::SaveUserSettings(next); !st) return Fail(st.error());
  // The cache is touched only after the new settings are stored, so a failed save leaves it alone.
  if (normCache_ != nullptr && exclusionDefaultsChanged(current, next)) (void)normCache_->DeleteAll();
  return GetAppSettings();
}

// A target that cannot be used is a successful answer with blockedReason filled in; an error means
// that a folder could not be resolved or inspected.
Result<DataDirPreviewDTO> SettingsService::PreviewDataMigration(const std::string& target) {
  auto current = settings::DefaultDataDir();
  if (!current) return Fail(current.error());
  DataDirPreviewDTO d;
  const fs::path cur = settings::CleanPath(*current);
  d.currentDir = current->string();
  const std::string_view trimmed = text::TrimSpace(target);
  // Sizes are gathered before the target is judged, so the page can show them even with no target
  // typed. If counting fails, the figures keep their defaults and the preview goes on.
  if (auto stats = settings::DirStats(cur)) {
    d.currentFiles = stats->Files;
    d.currentBytes = stats->Bytes;
  }
  if (trimmed.empty()) {
    d.blockedReason = std::string(kReasonEmptyTarget);
    return d;
  }
  const fs::path tgt = settings::CleanPath(fs::path(std::string(trimmed)));
  d.targetDir = tgt.string();
  if (tgt.native() == cur.native()) {
    d.blockedReason = std::string(kReasonSameDir);
    return d;
  }
  // A copy into its own source would walk its own output.
  if (settings::TargetInsideSource(cur, tgt)) {
    d.blockedReason = std::string(settings::kErrTargetInsideSource);
    return d;
  }
  auto info = settings::InspectTargetDir(tgt);
  if (!info) return Fail(info.error());
  d.targetExists = info->Exists;
  d.targetEmpty = info->Empty;
  d.targetHasDb = info->HasDatabase;
  // A missing folder or an empty one will do; one that holds a single file is refused. The
  // database flag is only reported and does not affect the choice.
  d.canMigrate = !info->Exists || info->Empty;
  if (!d.canMigrate) d.blockedReason = std::string(kReasonNotEmpty);
  return d;
}

Result<DataMigrationResultDTO> SettingsService::MigrateDataDirectory(const std::string& target) {
  // The checks are repeated at the time of the move, as the target may have changed since the page
  // showed its preview.
  auto preview = PreviewDataMigration(target);
  if (!preview) return Fail(preview.error());
  if (!preview->canMigrate) {
    return Fail("[ERR_INVALID_ARG] " +
                (preview->blockedReason.empty() ? std::string("无法迁移到目标目录") : preview->blockedReason));
  }
  // A checkpoint brings changes still in the write-ahead log into the database file before the
  // copy starts; if it fails, nothing is copied.
  if (wal_ != nullptr) {
    if (auto st = wal_->CheckpointFull(); !st) return WrapFail("checkpoint database", st.error());
  }
  auto copied = settings::CopyDataDirectory(preview->currentDir, preview->targetDir, backup_);
  if (!copied) return Fail(copied.error());
  // The settings switch comes last, so an earlier failure leaves the old folder configured.
  // Loading them after the copy keeps changes saved meanwhile, since only DataDir is replaced.
  auto s = settings::LoadUserSettings();
  if (!s) return Fail(s.error());
  s->DataDir = copied->Target.string();
  if (auto st = settings::SaveUserSettings(*s); !st) return Fail(st.error());
  DataMigrationResultDTO r;
  r.fromDir = copied->Source.string();
  r.toDir = copied->Target.string();
  r.filesCopied = copied->Files;
  r.bytesCopied = copied->Bytes;
  r.needsRestart = true;
  r.message = std::string(kMigrationDone);
  return r;
}

// The handlers hold the service by reference, so it must outlive the table's use of them.
void BindSettings(shell::Dispatcher& table, SettingsService& svc) {
  auto json = [](auto r) -> Result<Json> {
    if (!r) return Fail(r.error());
    return ToJson(*r);
  };
  const std::string s = "SettingsService";
  table.Bind<>(s, "GetAppSettings", [&svc, json] { return json(svc.GetAppSettings()); });
  // A record that cannot be decoded is refused before anything is saved.
  table.Bind<Json>(s, "SaveAppSettings", [&svc, json](Json record) -> Result<Json> {
    auto in = AppSettingsFromJson(record);
    if (!in) return Fail(in.error());
    return json(svc.SaveAppSettings(*in));
  });
  table.Bind<std::string>(s, "PreviewDataMigration",
                          [&svc, json](std::string target) { return json(svc.PreviewDataMigration(target)); });
  table.Bind<std::string>(s, "MigrateDataDirectory",
                          [&svc, json](std::string target) { return json(svc.MigrateDataDirectory(target)); });
  // A check has no separate error path: its outcome, good or bad, is inside the returned record.
  table.Bind<>(s, "CheckForUpdates", [&svc] { return ToJson(svc.CheckForUpdates()); });
  table.Bind<std::string, bool>(s, "ApplyUpdate",
                                [&svc](std::string url, bool quit) { return svc.ApplyUpdate(url, quit); });
  // Methods that return nothing answer with an empty Status, which the page sees as success.
  table.Bind<>(s, "CancelApplyUpdate", [&svc] {
    svc.CancelApplyUpdate();
    return Status{};
  });
  table.Bind<>(s, "OpenDownloadPage", [&svc] {
    svc.OpenDownloadPage();
    return Status{};
  });
  table.Bind<std::string>(s, "OpenExternalURL", [&svc](std::string url) { return svc.OpenExternalURL(url); });
  table.Bind<>(s, "OpenUserManual", [&svc] { return svc.OpenUserManual(); });
  table.Bind<std::string>(s, "OpenPathInExplorer", [&svc](std::string path) { return svc.OpenPathInExplorer(path); });
  table.Bind<std::string>(s, "PickDirectory", [&svc](std::string title) { return svc.PickDirectory(title); });
  table.Bind<std::string, std::string>(s, "PickSaveFile", [&svc](std::string name, std::string pattern) {
    return svc.PickSaveFile(name, pattern);
  });
  // Both arguments are strings matched by position, so swapping them would still compile.
  table.Bind<std::string, std::string>(s, "WriteTextFile", [&svc](std::string path, std::string text) {
    return svc.WriteTextFile(path, text);
  });
}

}  // namespace tendra::app
