// The software update: the version document, the remembered offer, the
// background download with its progress events, and the launch of the package.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "backend/app/services/compare_version.h"
#include "backend/app/services/settings_service.h"
#include "backend/base/hash.h"
#include "backend/base/text.h"

namespace tendra::app {

namespace {

// Limits what CheckForUpdates keeps in memory; a longer document is cut here and then fails to
// parse.
constexpr size_t kMaxVersionDocBytes = 65536;
// 512 MiB. A download that reaches this size is stopped, so a larger package ends in a hash
// mismatch.
constexpr int64_t kMaxPackageBytes = 536870912;
constexpr auto kCheckTimeout = std::chrono::seconds(8);
constexpr auto kDownloadTimeout = std::chrono::seconds(300);
// The shortest gap between two progress events, apart from the first, the forced last one and
// those sent once the total is reached.
constexpr auto kProgressEvery = std::chrono::milliseconds(200);
constexpr auto kVerifyPause = std::chrono::milliseconds(80);
// The time between opening an installer and quitting; a cancel during it keeps the program
// running.
constexpr auto kQuitDelay = std::chrono::seconds(2);

constexpr std::string_view kMsgUnreachable = "无法连接更新服务器，请稍后重试";
constexpr std::string_view kMsgDownloading = "正在下载安装包…";
constexpr std::string_view kMsgCancelled = "已取消更新";
// Used for an offer without a hash as well as for one that does not match, so the user sees the
// same text for both.
constexpr std::string_view kErrHash = "SHA256 校验失败";

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The size test must come first: for a shorter s the subtraction would wrap round and substr
  // would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Sleeps for d unless stop is requested first; true when the time passed.
bool SleepUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate is constantly false, so a spurious wake-up goes back to waiting; only the time
  // limit or a stop request ends the wait.
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

// The version document's fields; a member of another type fails the decoding.
struct RemoteVersionInfo {
  std::string version, downloadUrl, sha256, releaseNotes;
  int64_t fileSizeBytes = 0;
};
// Missing and null members keep their defaults, and unknown ones are ignored. The caller decides
// whether an empty version is acceptable.
Result<RemoteVersionInfo> DecodeVersionInfo(std::string_view body) {
  auto j = ParseJson(body, 64);
  if (!j) return Fail(j.error());
  if (!j->is_object()) return Fail("not an object");
  RemoteVersionInfo v;
  for (auto [key, out] : {std::pair{"version", &v.version}, {"downloadUrl", &v.downloadUrl},
                          {"sha256", &v.sha256}, {"releaseNotes", &v.releaseNotes}}) {
    auto it = j->find(key);
    if (it == j->end() || it->is_null()) continue;
    if (!it->is_string()) return Fail(std::string(key) + " is not a string");
    *out = it->get<std::string>();
  }
  auto it = j->find("fileSizeBytes");
  // A size given as the string "12" is refused, not converted.
  if (it != j->end() && !it->is_null() && !json::IntegerValue(*it, v.fileSizeBytes))
    return Fail("fileSizeBytes is not an integer");
  return v;
}

// A file created only by us, in a folder only we can enter.
Result<std::pair<fs::path, int>> CreatePrivateFile(const std::string& name) {
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return Fail("temp dir: " + ec.message());
  // mkdtemp replaces the six X characters in place and creates the folder with mode 0700.
  std::string templ = (tmp / "varnel-update-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return Fail("create download dir: " + std::string(std::strerror(errno)));
  // The package's own name stays at the end, so updateArtifactKind can still read its extension
  // from the finished path.
  const fs::path file = fs::path(templ) / ("varnel-update-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()) + "-" + name);
  // O_EXCL and O_NOFOLLOW make the call fail if the name exists already or is a link. The caller
  // owns the descriptor and must close it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail("create " + file.string() + ": " + std::strerror(errno));
  return std::pair{file, fd};
}

// Takes the private folder away with the file. Errors are ignored, and a folder that is not empty
// stays, since remove does not delete contents.
void RemoveDownload(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  fs::remove(file.parent_path(), ec);
}

}  // namespace

// Sorts a package by the extension of its last path part, ignoring case: "/t/A.ZIP" is an archive,
// while "dir.zip\file.pdf" is "other" because the folder's name is cut off first. The result
// decides how the package is launched and whether the program may quit.
std::string updateArtifactKind(std::string_view path) {
  std::string_view p = text::TrimSpace(path);
  const size_t slash = p.find_last_of("/\\");
  if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
  const std::string name = text::AsciiLower(p);
  for (std::string_view ext : {".zip", ".7z", ".tar.gz", ".tar.xz"})
    if (EndsWith(name, ext)) return "archive";
  for (std::string_view ext : {".deb", ".appimage"})
    if (EndsWith(name, ext)) return "installer";
  return "other";
}

// Returns an empty string when no host is configured; OpenDownloadPage relies on that to do
// nothing.
std::string SettingsService::SiteURL(std::string_view path) const {
  return config_.host.empty() ? std::string() : "https://" + config_.host + std::string(path);
}

// Trims the fields and lowers the hash before the lock is taken, so that later comparisons work on
// one form. The previous offer is replaced as a whole.
void SettingsService::storePendingUpdate(const Offer& o) {
  Offer t;
  t.version = std::string(text::TrimSpace(o.version));
  t.downloadUrl = std::string(text::TrimSpace(o.downloadUrl));
  t.sha256 = text::AsciiLower(text::TrimSpace(o.sha256));
  t.releaseNotes = std::string(text::TrimSpace(o.releaseNotes));
  t.fileSizeBytes = o.fileSizeBytes;
  std::lock_guard lock(updateMu_);
  pendingUpdate_ = std::move(t);
}

// Returns a copy, so the caller can go on using one consistent offer while a new check replaces
// the stored one.
SettingsService::Offer SettingsService::pendingUpdateSnapshot() {
  std::lock_guard lock(updateMu_);
  return pendingUpdate_;
}

// Accepts an address only on the configured host, port included. Without a configured host nothing
// is accepted.
bool SettingsService::allowedUpdateDownloadURL(std::string_view address) const {
  const std::string_view a = text::TrimSpace(address);
  if (a.empty() || config_.host.empty()) return false;
  auto u = http::ParseURL(a);
  // Only https: the hash and the package would otherwise travel in the clear together.
  if (!u || u->scheme != "https") return false;
  return u->HostPort() == text::AsciiLower(config_.host);
}

// Fetches and decodes the version document. Failures are told through message, with latestVersion
// left at the running version, and an earlier offer stays in place until a valid document replaces
// it.
UpdateCheckDTO SettingsService::CheckForUpdates() {
  UpdateCheckDTO r;
  r.currentVersion = std::string(kAppVersion);
  r.latestVersion = std::string(kAppVersion);
  if (config_.host.empty() || client_ == nullptr) {
    r.message = std::string(kMsgUnreachable);
    return r;
  }
  std::string body;
  long status = 0;
  auto got = client_->Get(
      {SiteURL("/api/version.json"), kCheckTimeout, config_.caFile},
      [&](const http::Response& resp) {
        status = resp.status;
        // Refusing the body ends the transfer without making got an error, so another status is
        // told apart below from an unreachable server.
        return status == 200;
      },
      [&](std::string_view chunk) {
        // The transfer stops as soon as body is full, so this difference does not fall below zero.
        body.append(chunk.substr(0, kMaxVersionDocBytes - body.size()));
        return body.size() < kMaxVersionDocBytes;
      });
  if (!got) {
    r.message = std::string(kMsgUnreachable);
    return r;
  }
  if (status != 200) {
    r.message = "更新检查失败";
    return r;
  }
  auto info = DecodeVersionInfo(body);
  if (!info || text::TrimSpace(info->version).empty()) {
    r.message = "更新信息格式无效";
    return r;
  }
  r.latestVersion = info->version;
  r.downloadUrl = info->downloadUrl;
  r.sha256 = info->sha256;
  r.releaseNotes = info->releaseNotes;
  r.fileSizeBytes = info->fileSizeBytes;
  r.updateAvailable = compareVersionStrings(info->version, kAppVersion) > 0;
  // Stored even when the version is not newer; ApplyUpdate works from the last valid document, not
  // from updateAvailable.
  storePendingUpdate({info->version, info->downloadUrl, info->sha256, info->releaseNotes, info->fileSizeBytes});
  r.message = r.updateAvailable ? "发现新版本 " + info->version : "当前已是最新版本";
  // Loads first and changes one field, so the other settings are kept. The answer does not depend
  // on whether the save succeeds.
  if (auto s = settings::LoadUserSettings()) {
    s->LastKnownRemoteVersion = info->version;
    (void)settings::SaveUserSettings(*s);
  }
  return r;
}

void SettingsService::OpenDownloadPage() {
  const std::string url = SiteURL("/download.html");
  if (url.empty() || launcher_ == nullptr) return;
  (void)launcher_->OpenDefault(url);
}

// Checks the request and starts the job, then returns; the outcome arrives as progress events. An
// empty downloadUrl means the remembered offer, and any other must match it apart from letter
// case. The refusals that concern the address also open the download page, a job already running
// does not.
Status SettingsService::ApplyUpdate(const std::string& downloadUrl, bool quitAfterLaunch) {
  // The snapshot takes updateMu_ itself, so it comes before the lock further down.
  const Offer offer = pendingUpdateSnapshot();
  const std::string given(text::TrimSpace(downloadUrl));
  if (offer.downloadUrl.empty()) {
    OpenDownloadPage();
    return Fail("[ERR_UPDATE] 请先检查更新");
  }
  if (!given.empty() && text::AsciiLower(given) != text::AsciiLower(offer.downloadUrl)) {
    OpenDownloadPage();
    return Fail("[ERR_UPDATE] 下载地址无效，已打开下载页");
  }
  if (!allowedUpdateDownloadURL(offer.downloadUrl)) {
    OpenDownloadPage();
    return Fail("[ERR_UPDATE] 下载地址不在信任域内");
  }
  std::lock_guard lock(updateMu_);
  if (updateRunning_) return Fail("[ERR_UPDATE] 更新下载进行中，请稍候或取消后再试");
  // The earlier job has cleared its mark and only returns: joining is short.
  if (job_.joinable()) job_.join();
  // A stop source that was triggered cannot be reset, so each job gets a new one.
  updateCancel_.emplace();
  updateRunning_ = true;
  std::stop_token stop = updateCancel_->get_token();
  // The job follows the token from updateCancel_ and ignores the thread's own, so joining or
  // destroying the thread waits for the job without cancelling it. The offer is copied, as a later
  // check may replace the stored one.
  job_ = std::jthread([this, stop, quitAfterLaunch, offer](std::stop_token) {
    runApplyUpdate(stop, quitAfterLaunch, offer);
  });
  return Ok();
}

void SettingsService::CancelApplyUpdate() {
  // Copies share one stop state, so the request reaches the job even if finishUpdateJob resets the
  // member meanwhile. It is made outside the lock because stop callbacks run inside request_stop.
  std::optional<std::stop_source> cancel;
  {
    std::lock_guard lock(updateMu_);
    cancel = updateCancel_;
  }
  if (cancel) cancel->request_stop();
}

bool SettingsService::UpdateRunning() {
  std::lock_guard lock(updateMu_);
  return updateRunning_;
}

void SettingsService::WaitForUpdateJob() {
  // Declared outside the locked block so that its destructor joins after updateMu_ is released.
  // The job needs that mutex to finish, and joining under the lock would deadlock.
  std::jthread job;
  {
    std::lock_guard lock(updateMu_);
    job = std::move(job_);
  }
}

// Must be the job's last step on every path: ApplyUpdate takes a cleared mark to mean that the
// thread can be joined at once.
void SettingsService::finishUpdateJob() {
  std::lock_guard lock(updateMu_);
  updateRunning_ = false;
  updateCancel_.reset();
}

void SettingsService::Emit(const UpdateProgressEventDTO& ev) {
  // Without a window context the job still runs to its end, only silently.
  if (emitter_ == nullptr || ctx_.load(std::memory_order_acquire) == nullptr) return;
  emitter_->Emit(kUpdateProgressEvent, ToJson(ev));
}

// The body of the background job: download with hash check, a short pause, launch, and for an
// installer perhaps quitting. Each way out sends one final phase (cancelled, failed or done)
// before it clears the running mark.
void SettingsService::runApplyUpdate(std::stop_token stop, bool quitAfterLaunch, Offer offer) {
  auto event = [&](std::string phase, std::string message, int64_t received, int64_t total) {
    UpdateProgressEventDTO ev{std::move(phase), received, total, 0, std::move(message), offer.version};
    // For example, 100000 of 400000 bytes gives 25. The offered size may be too small, hence the
    // limit of 100; with an unknown total the percentage stays 0.
    if (total > 0) ev.percent = std::min(100.0, static_cast<double>(received) / static_cast<double>(total) * 100);
    Emit(ev);
  };
  event("downloading", std::string(kMsgDownloading), 0, offer.fileSizeBytes);
  auto file = downloadUpdatePackage(stop, offer.downloadUrl, offer.sha256, offer.fileSizeBytes,
                                    [&](int64_t received, int64_t total) {
                                      event("downloading", std::string(kMsgDownloading), received, total);
                                    });
  if (!file) {
    // A stopped transfer also comes back as an error, so the token decides between cancelled and
    // failed. A cancel does not open the download page.
    if (stop.stop_requested()) {
      event("cancelled", std::string(kMsgCancelled), 0, 0);
    } else {
      OpenDownloadPage();
      event("failed", "自动更新失败（" + file.error().Text() + "），已打开下载页", 0, 0);
    }
    finishUpdateJob();
    return;
  }
  // The hash was already compared inside downloadUpdatePackage; this phase adds the pause, which
  // is the last point where a cancel still prevents the launch.
  event("verifying", "正在校验安装包…", 0, offer.fileSizeBytes);
  if (!SleepUnlessStopped(stop, kVerifyPause)) {
    RemoveDownload(*file);
    event("cancelled", std::string(kMsgCancelled), 0, 0);
    finishUpdateJob();
    return;
  }
  const std::string kind = updateArtifactKind(file->string());
  event("launching", kind == "archive" ? "正在打开便携更新包…" : "正在打开安装程序…", 0, 0);
  // A failed launch leaves the downloaded file where it is, unlike a cancel or a failed download.
  if (auto st = launchUpdateArtifact(*file); !st) {
    OpenDownloadPage();
    event("failed", "无法打开更新包（" + st.error().Text() + "），已打开下载页", 0, 0);
    finishUpdateJob();
    return;
  }
  if (kind == "archive") {
    event("done", "便携更新包已下载，并已在资源管理器中选中。请解压后替换运行；本程序不会自动安装。", 0, 0);
  } else {
    event("done", "安装程序已打开。请按向导完成安装；完成后重新打开 Varnel。", 0, 0);
    // Only a started installer replaces the program; anything else leaves it running.
    if (kind == "installer" && quitAfterLaunch && ctx_.load(std::memory_order_acquire) != nullptr) {
      if (SleepUnlessStopped(stop, kQuitDelay)) {
        std::function<void()> quit;
        {
          std::lock_guard lock(updateMu_);
          // Copied under the lock and called after it is released, so the callback may itself use
          // methods that lock updateMu_.
          quit = quit_;
        }
        if (quit) quit();
      }
    }
  }
  finishUpdateJob();
}

// Streams the package into a private file while hashing it, and returns the path only if the hash
// matches. On failure after the file was created, the file and its folder are removed.
Result<fs::path> SettingsService::downloadUpdatePackage(std::stop_token stop, const std::string& address,
                                                        const std::string& sha256, int64_t size,
                                                        const ProgressFn& progress) {
  const std::string want = text::AsciiLower(text::TrimSpace(sha256));
  // Fails before any request is made: a package without a hash is not fetched at all.
  if (want.empty()) return Fail(std::string(kErrHash));
  if (client_ == nullptr) return Fail("no http client");
  auto url = http::ParseURL(address);
  if (!url) return Fail(url.error());
  // The part after the last slash. For an address ending in "/dl/" it is empty, and the fallback
  // name is used so that the file still has one.
  std::string name = url->path.substr(url->path.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..") name = "varnel-update.exe";

  fs::path file;
  int fd = -1;
  Error fileErr;
  bool failed = false;
  long status = 0;
  int64_t total = size, count = 0;
  auto lastReport = std::chrono::steady_clock::now();
  bool reported = false;
  hash::Sha256 digest;
  auto report = [&](bool force) {
    if (!progress) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call reports at once; later ones wait for the interval, unless forced or the total
    // is reached.
    if (!reported || force || now - lastReport >= kProgressEvery || (total > 0 && count >= total)) {
      progress(count, total);
      lastReport = now;
      reported = true;
    }
  };
  auto got = client_->Get(
      {address, kDownloadTimeout, config_.caFile},
      [&](const http::Response& resp) {
        status = resp.status;
        if (status != 200) return false;
        // The server's length replaces the offered size when it is known; without one, progress
        // counts against the offer.
        if (resp.contentLength > 0) total = resp.contentLength;
        // Created only after a 200 answer, so an error status leaves no file to clean up.
        auto created = CreatePrivateFile(name);
        if (!created) {
          fileErr = created.error();
          failed = true;
          return false;
        }
        std::tie(file, fd) = *created;
        return true;
      },
      [&](std::string_view chunk) {
        // At least 1 here, since the previous call ends the transfer when the limit is reached.
        const int64_t room = kMaxPackageBytes - count;
        if (static_cast<int64_t>(chunk.size()) > room) chunk = chunk.substr(0, static_cast<size_t>(room));
        // write may take only part of the chunk, so the loop goes on from off, and an interrupted
        // call is repeated.
        for (size_t off = 0; off < chunk.size();) {
          const ssize_t w = ::write(fd, chunk.data() + off, chunk.size() - off);
          if (w < 0) {
            if (errno == EINTR) continue;
            fileErr = Error("write " + file.string() + ": " + std::strerror(errno));
            failed = true;
            return false;
          }
          off += static_cast<size_t>(w);
        }
        // Updated only after the whole chunk is written, so digest and count cover the same bytes
        // as the file.
        digest.Update(chunk);
        count += static_cast<int64_t>(chunk.size());
        report(false);
        return count < kMaxPackageBytes;
      },
      stop);
  // Closed on every path before the file is removed or launched. A close error can mean lost data
  // and counts as a failure, but does not replace an earlier write error.
  if (fd >= 0 && ::close(fd) != 0 && !failed) {
    fileErr = Error("close " + file.string() + ": " + std::strerror(errno));
    failed = true;
  }
  auto discard = [&](Error err) -> Result<fs::path> {
    if (!file.empty()) RemoveDownload(file);
    return Fail(std::move(err));
  };
  if (!got) return discard(got.error());
  if (failed) return discard(fileErr);
  if (status != 200) return discard(Error("HTTP " + std::to_string(status)));
  // Sends the final count even if the last chunk fell within the interval.
  report(true);
  if (digest.FinishHex() != want) return discard(Error(std::string(kErrHash)));
  return file;
}

// An archive is only shown in its folder, an AppImage is made executable and started, and the
// rest, .deb included, goes to the desktop's default handler.
Status SettingsService::launchUpdateArtifact(const fs::path& path) {
  const std::string trimmed(text::TrimSpace(path.string()));
  if (trimmed.empty()) return Fail("empty path");
  if (launcher_ == nullptr) return Fail("no launcher");
  std::error_code ec;
  fs::path abs = fs::absolute(trimmed, ec);
  if (ec) abs = trimmed;
  const std::string kind = updateArtifactKind(abs.string());
  if (kind == "archive") return launcher_->ShowInFolder(abs);
  if (kind == "installer" && EndsWith(text::AsciiLower(abs.filename().string()), ".appimage")) {
    // Executable only now, after its hash matched, and only by us.
    if (::chmod(abs.c_str(), 0700) != 0) return Fail("chmod " + abs.string() + ": " + std::strerror(errno));
    return launcher_->StartDetached(abs);
  }
  return launcher_->OpenDefault(abs.string());
}

}  // namespace tendra::app
