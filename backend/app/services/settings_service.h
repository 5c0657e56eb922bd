// The settings service: the bound object behind the settings page. It reads and
// saves the global settings (dropping the whole normalized cache when the saved
// defaults change what normalisation or focus marking depends on), moves the
// data folder (a checked copy that takes effect at the next start), checks for
// and applies software updates, opens links, the manual and folders, shows the
// folder and save dialogs and writes the text files the front end makes.
//
// The product website is one host, a setting of the service (UpdateConfig); a
// build that names none answers every check with "无法连接更新服务器，请稍后重试"
// without sending anything, and has no download or help page.
//
// Collaborators are borrowed through interfaces and must outlive the service:
// the WAL checkpointer and the database copy of the store, the normalized-cache
// clearer, the HTTPS client, the launcher and the event emitter. Any of the store
// ones may be null (then that step is skipped).
//
// Thread safety: every method may be called from many threads at once. The
// window context is written once and read atomically; the update offer and job
// state are guarded by one lock that no network or file work runs under; the
// save-dialog grant has a lock of its own. One update download runs at a time,
// on a thread of the service, which the destructor cancels and joins.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "backend/app/services/launcher.h"
#include "backend/app/wire/settings_dto.h"
#include "backend/base/error.h"
#include "backend/base/json_fields.h"
#include "backend/domain/settings/settings.h"
#include "backend/infra/event/shell_bus.h"
#include "backend/platform/http/http.h"
#include "backend/platform/shell/assets.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/dispatch.h"

namespace tendra::app {

using json::ToJson;

namespace fs = std::filesystem;

inline constexpr std::string_view kAppVersion = "3.7.6";
inline constexpr std::string_view kUpdateProgressEvent = "update:progress";
inline constexpr std::string_view kUserManualName = "Varnel-UserManual-zh-CN.pdf";
// Where the bridge serves the user manual (the launch token is needed, as for
// every "/__bridge/" address): without a window the page shows it in a tab.
inline constexpr std::string_view kUserManualAddress = "/__bridge/manual";
// The largest manual served.
inline constexpr uint64_t kMaxServedManualBytes = uint64_t{256} << 20;
// Names the product website's host ("host" or "host:port") in place of the
// build's, which is none.
inline constexpr std::string_view kUpdateHostEnv = "VARNEL_UPDATE_HOST";
// A PEM file of the authorities that host's certificate is checked against in
// place of the system's (a private update server); read only with the host.
inline constexpr std::string_view kUpdateCAFileEnv = "VARNEL_UPDATE_CA_FILE";

inline constexpr std::string_view kMigrationDone = "数据已迁移到新目录，请重启应用后生效";
inline constexpr std::string_view kErrWriteNotPicked = "[ERR_INVALID_ARG] 只能写入保存对话框选择的文件";

struct UpdateConfig {
  // The product website, "host" or "host:port"; empty: none.
  std::string host;
  // Trusted authorities in place of the system's.
  std::string caFile;
};
// The build's host (none), or the environment's when it names a valid one,
// with the environment's authorities file.
UpdateConfig UpdateConfigFromEnvironment();

// Clears the whole normalized cache.
class NormalizedCacheClearer {
 public:
  virtual ~NormalizedCacheClearer() = default;
  virtual Status DeleteAll() = 0;
};

// Whether the saved defaults changed what normalisation or focus marking uses:
// counts, then keywords, texts and focus keywords position by position, then a
// reference key of the new list the old list lacks.
bool exclusionDefaultsChanged(const settings::UserSettings& oldS, const settings::UserSettings& newS);

// "archive" (.zip, .7z, .tar.gz, .tar.xz), "installer" (.deb, .AppImage) or
// "other", by the file name without letter case.
std::string updateArtifactKind(std::string_view path);

class SettingsService {
 public:
  SettingsService(settings::WALCheckpointer* wal, settings::DatabaseBackup* backup,
                  NormalizedCacheClearer* normCache, http::Client* client, Launcher* launcher,
                  event::Emitter* emitter, UpdateConfig config = UpdateConfigFromEnvironment());
  ~SettingsService();
  SettingsService(const SettingsService&) = delete;
  SettingsService& operator=(const SettingsService&) = delete;

  // The window context: dialogs open and update events go out from then on.
  void SetContext(const shell::Context* ctx) { ctx_.store(ctx, std::memory_order_release); }
  // How the shell quits the application (after an installer was started).
  void SetQuit(std::function<void()> quit);

  Result<AppSettingsDTO> GetAppSettings();
  Result<AppSettingsDTO> SaveAppSettings(const AppSettingsDTO& in);
  Result<DataDirPreviewDTO> PreviewDataMigration(const std::string& target);
  Result<DataMigrationResultDTO> MigrateDataDirectory(const std::string& target);

  UpdateCheckDTO CheckForUpdates();
  Status ApplyUpdate(const std::string& downloadUrl, bool quitAfterLaunch);
  void CancelApplyUpdate();
  void OpenDownloadPage();
  Status OpenExternalURL(const std::string& address);
  Status OpenUserManual();
  // Answers GET and HEAD of kUserManualAddress with the user manual, shown in
  // place; without a manual, 404 with the reason as plain text.
  shell::Middleware UserManualMiddleware() const;
  Status OpenPathInExplorer(const std::string& path);
  Result<std::string> PickDirectory(const std::string& title);
  Result<std::string> PickSaveFile(const std::string& defaultFilename, const std::string& pattern);
  Status WriteTextFile(const std::string& path, const std::string& text);

  // Tests: whether an update job runs, and waiting for it to end.
  bool UpdateRunning();
  void WaitForUpdateJob();

 private:
  struct Offer {
    std::string version;
    std::string downloadUrl;
    std::string sha256;
    std::string releaseNotes;
    int64_t fileSizeBytes = 0;
  };
  using ProgressFn = std::function<void(int64_t received, int64_t total)>;

  std::string SiteURL(std::string_view path) const;
  void storePendingUpdate(const Offer& o);
  Offer pendingUpdateSnapshot();
  bool allowedUpdateDownloadURL(std::string_view address) const;
  void runApplyUpdate(std::stop_token stop, bool quitAfterLaunch, Offer offer);
  void finishUpdateJob();
  void Emit(const UpdateProgressEventDTO& ev);
  Result<fs::path> downloadUpdatePackage(std::stop_token stop, const std::string& address,
                                         const std::string& sha256, int64_t size, const ProgressFn& progress);
  Status launchUpdateArtifact(const fs::path& path);
  Result<fs::path> resolveUserManualPath() const;

  settings::WALCheckpointer* wal_;
  settings::DatabaseBackup* backup_;
  NormalizedCacheClearer* normCache_;
  http::Client* client_;
  Launcher* launcher_;
  event::Emitter* emitter_;
  const UpdateConfig config_;
  std::atomic<const shell::Context*> ctx_{nullptr};

  std::mutex updateMu_;
  Offer pendingUpdate_;
  std::optional<std::stop_source> updateCancel_;
  bool updateRunning_ = false;
  std::jthread job_;
  std::function<void()> quit_;

  std::mutex saveMu_;
  std::optional<std::string> grantedSavePath_;  // cleaned; one write
};

// Binds the service's methods under "SettingsService".
void BindSettings(shell::Dispatcher& table, SettingsService& svc);

}  // namespace tendra::app
