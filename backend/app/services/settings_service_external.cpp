// Links, the user manual, folders, the folder and save dialogs, and the text
// files the front end writes.
#include <unistd.h>

#include "backend/app/services/settings_service.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/base/text.h"

namespace tendra::app {

Status SettingsService::OpenExternalURL(const std::string& address) {
  const std::string a(text::TrimSpace(address));
  if (a.empty()) return Fail("[ERR_INVALID_ARG] 链接为空");
  auto u = http::ParseURL(a);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty())
    return Fail("[ERR_INVALID_ARG] 仅支持 http/https 链接");
  if (launcher_ == nullptr) return Fail("[ERR_INTERNAL] 无法打开浏览器：no launcher");
  auto st = launcher_->OpenDefault(a);
  // With a window context set, the call answers success whatever the launcher reported; a launch
  // error is returned only without one.
  if (ctx_.load(std::memory_order_acquire) != nullptr) return Ok();
  if (!st) return Fail("[ERR_INTERNAL] 无法打开浏览器：" + st.error().Text());
  return Ok();
}

Result<fs::path> SettingsService::resolveUserManualPath() const {
  std::vector<fs::path> candidates;
  const fs::path exe = paths::ProgramPath();
  // Places beside the program come before those under the working directory, and the first match
  // wins. An unknown program path or working directory just drops its two candidates.
  if (!exe.empty()) {
    candidates.push_back(exe.parent_path() / "docs" / kUserManualName);
    candidates.push_back(exe.parent_path() / kUserManualName);
  }
  std::error_code ec;
  const fs::path wd = fs::current_path(ec);
  if (!ec && !wd.empty()) {
    candidates.push_back(wd / "docs" / kUserManualName);
    candidates.push_back(wd / "build" / "bin" / "docs" / kUserManualName);
  }
  for (const auto& c : candidates) {
    // The error code is set afresh for each candidate, so one that cannot be read only moves the
    // search on.
    const auto st = fs::status(c, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return c;
  }
  return Fail("[ERR_NOT_FOUND] 未找到操作说明（" + std::string(kUserManualName) + "）。正式包将随附该 PDF。");
}

Status SettingsService::OpenUserManual() {
  auto manual = resolveUserManualPath();
  if (manual) {
    // Once a manual is found, a launch failure is returned as it is; the online help is tried only
    // when no file exists.
    if (launcher_ == nullptr) return Fail("no launcher");
    return launcher_->OpenDefault(manual->string());
  }
  // Without a product website there is no online help to fall back on.
  const std::string help = SiteURL("/help.html");
  if (help.empty()) return Fail(manual.error());
  return OpenExternalURL(help);
}

shell::Middleware SettingsService::UserManualMiddleware() const {
  // Returning false hands the request on, true means it was answered. The handler keeps a pointer
  // to the service, which must outlive it.
  return [this](const shell::HttpRequest& req, shell::HttpResponse& res) -> bool {
    if (req.path != kUserManualAddress) return false;
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      return true;
    }
    // Set before the outcome is known, so both the manual and the 404 carry it. The file is looked
    // up again on each request, so a manual added later is found.
    res.headers.emplace("Cache-Control", "no-store");
    auto manual = resolveUserManualPath();
    // A missing manual and a failed read, including one over the 256 MiB limit, end in the same
    // 404 below.
    auto bytes = manual ? fileio::ReadFile(*manual, kMaxServedManualBytes) : Result<std::string>(Fail(manual.error()));
    if (!bytes) {
      res.status = 404;
      res.contentType = "text/plain; charset=utf-8";
      if (req.method == "GET") res.body = bytes.error().Text();
      return true;
    }
    res.status = 200;
    res.contentType = "application/pdf";
    res.headers.emplace("Content-Disposition", "inline");
    // HEAD gets the same status and headers as GET but no body, though the file is still read to
    // decide between 200 and 404.
    if (req.method == "GET") res.body = std::move(*bytes);
    return true;
  };
}

Status SettingsService::OpenPathInExplorer(const std::string& path) {
  if (path.empty()) return Fail("[ERR_INVALID_ARG] 路径不能为空");
  if (launcher_ == nullptr) return Fail("no launcher");
  std::error_code ec;
  fs::path p = settings::CleanPath(path);
  // If the path cannot be made absolute, the cleaned one is used as it stands.
  if (const fs::path abs = fs::absolute(p, ec); !ec) p = abs;
  const auto st = fs::status(p, ec);
  if (!fs::exists(st)) return Fail("[ERR_NOT_FOUND] 路径不存在：" + p.string());
  // A file is only shown, never opened: opening would start whatever program it is.
  if (fs::is_directory(st)) return launcher_->OpenDefault(p.string());
  return launcher_->ShowInFolder(p);
}

Result<std::string> SettingsService::PickDirectory(const std::string& title) {
  const shell::Context* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return Fail(std::string(shell::kErrNotReady));
  const std::string_view t = text::TrimSpace(title);
  return shell::OpenDirectoryDialog(ctx, {.Title = t.empty() ? std::string("选择文件夹") : title});
}

Result<std::string> SettingsService::PickSaveFile(const std::string& defaultFilename, const std::string& pattern) {
  const shell::Context* ctx = ctx_.load(std::memory_order_acquire);
  if (ctx == nullptr) return Fail(std::string(shell::kErrNotReady));
  std::string p(text::TrimSpace(pattern));
  if (p.empty()) p = "*.*";
  auto chosen = shell::SaveFileDialog(ctx, {.DefaultFilename = defaultFilename, .Filters = {{p, p}}});
  // A failed dialog leaves an earlier grant in place, whereas an empty choice below withdraws it.
  // The lock is taken only after the dialog closes, so an open dialog holds up no write.
  if (!chosen) return chosen;
  std::lock_guard lock(saveMu_);
  if (text::TrimSpace(*chosen).empty()) {
    grantedSavePath_.reset();
  } else {
    // Cleaned the same way as in WriteTextFile, since the two are compared as strings.
    grantedSavePath_ = settings::CleanPath(std::string(text::TrimSpace(*chosen))).string();
  }
  return chosen;
}

Status SettingsService::WriteTextFile(const std::string& path, const std::string& text) {
  const std::string_view trimmed = text::TrimSpace(path);
  if (trimmed.empty()) return Fail("[ERR_INVALID_ARG] 路径不能为空");
  const fs::path clean = settings::CleanPath(std::string(trimmed));
  {
    // Only the file the user just chose in the save dialog, and only once: the
    // page cannot name a path of its own.
    std::lock_guard lock(saveMu_);
    if (!grantedSavePath_ || *grantedSavePath_ != clean.string()) return Fail(std::string(kErrWriteNotPicked));
    // The grant is spent before the write, so of two calls at once only one proceeds, and a write
    // that fails needs a new choice in the dialog.
    grantedSavePath_.reset();
  }
  if (clean.has_parent_path()) {
    if (auto st = fileio::MkdirAll(clean.parent_path()); !st) return st;
  }
  return fileio::WriteFileAtomic(clean, text, fileio::kFileMode);
}

}  // namespace tendra::app
