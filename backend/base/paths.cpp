/*
 * Works out the configuration folders from environment variables and the program's location from
 * /proc/self/exe or a stored override, and searches $PATH for executables. The configuration
 * functions build on one another and pass a failure up. The override is shared state behind one
 * mutex.
 */
#include "backend/base/paths.h"

#include <unistd.h>

#include <mutex>

#include "backend/base/env.h"
#include "backend/base/text.h"

namespace tendra::paths {

namespace {
std::mutex gMu;
std::optional<fs::path> gProgramDir;
}  // namespace

Result<fs::path> UserConfigDir() {
  std::string xdg = env::Get("XDG_CONFIG_HOME");
  // A relative $XDG_CONFIG_HOME is ignored, and $HOME decides instead.
  if (!xdg.empty() && fs::path(xdg).is_absolute()) return fs::path(xdg);
  std::string home = env::Get("HOME");
  if (home.empty()) return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return fs::path(home) / ".config";
}

Result<fs::path> AppConfigDir() {
  auto dir = UserConfigDir();
  if (!dir) return Fail(dir.error());
  return *dir / "varnel";
}

Result<fs::path> DefaultDataDir() {
  auto dir = AppConfigDir();
  if (!dir) return Fail(dir.error());
  return *dir / "data";
}

void SetProgramDirOverride(std::optional<fs::path> dir) {
  std::lock_guard lock(gMu);
  gProgramDir = std::move(dir);
}

fs::path ProgramPath() {
  {
    std::lock_guard lock(gMu);
    if (gProgramDir) return *gProgramDir / "varnel";
  }
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path ProgramDir() {
  {
    // The lock ends with this block because ProgramPath takes the same non-recursive mutex and
    // would deadlock under it.
    std::lock_guard lock(gMu);
    if (gProgramDir) return *gProgramDir;
  }
  return ProgramPath().parent_path();
}

std::optional<fs::path> LookPath(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto executable = [](const fs::path& p) {
    std::error_code ec;
    // access with X_OK also succeeds on searchable folders, hence the regular-file test.
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    fs::path p(name);
    if (executable(p)) return p;
    return std::nullopt;
  }
  // Split returns views into this string, so it must outlive the loop.
  const std::string searchPath = env::Get("PATH");
  for (std::string_view dir : text::Split(searchPath, ":")) {
    // An empty $PATH entry stands for the current folder.
    fs::path p = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
    if (executable(p)) return p;
  }
  return std::nullopt;
}

}  // namespace tendra::paths
