/*
 * Loads and saves the user settings and chooses the data folder. One process-wide State holds the
 * in-memory copy and the folder override behind a reader/writer lock, which is not held during
 * file access. A load fills the copy only when there is none, while a save replaces it, so a save
 * wins over a load running beside it. InitDataDirFromSettings has to run before DefaultDataDir or
 * DefaultDBPath is asked, or the folder named in the settings is not yet used.
 */
#include "backend/domain/settings/settings.h"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"

namespace tendra::settings {

namespace {

struct State {
  std::shared_mutex mu;
  bool loaded = false;
  UserSettings copy;
  // Empty means no override; DefaultDataDir then goes on to the portable folder.
  std::string dataDirOverride;
};

State& Global() {
  static State s;
  return s;
}

std::mutex gHookMu;
std::function<void()> gAfterReadHook;

void RunAfterReadHook() {
  // The hook is copied under the lock and called outside it, so a hook may itself replace or
  // remove the hook without a deadlock.
  std::function<void()> hook;
  {
    std::lock_guard lock(gHookMu);
    hook = gAfterReadHook;
  }
  if (hook) hook();
}

Result<UserSettings> DefaultUserSettings() {
  auto dataDir = paths::DefaultDataDir();
  if (!dataDir) return Fail(dataDir.error());
  UserSettings s;
  s.WorkDir = env::Get("HOME");
  s.DataDir = dataDir->string();
  return s;
}

// Keeps s as the in-memory copy unless one is already there, and returns the copy.
UserSettings StoreLoaded(UserSettings s) {
  State& g = Global();
  std::unique_lock lock(g.mu);
  // True when a save or another load finished while this caller read the file; s is then dropped
  // and the newer copy returned.
  if (!g.loaded) {
    g.copy = std::move(s);
    g.loaded = true;
  }
  return g.copy;
}

}  // namespace

Result<fs::path> SettingsFilePath() {
  auto dir = paths::AppConfigDir();
  if (!dir) return WrapFail("resolve config dir", dir.error());
  return *dir / kSettingsFileName;
}

Result<UserSettings> LoadUserSettings() {
  State& g = Global();
  {
    std::shared_lock lock(g.mu);
    if (g.loaded) return g.copy;
  }
  auto path = SettingsFilePath();
  if (!path) return Fail(path.error());
  std::error_code ec;
  const auto st = fs::status(*path, ec);
  if (st.type() == fs::file_type::not_found) {
    auto defaults = DefaultUserSettings();
    if (!defaults) return defaults;
    // The defaults become the in-memory copy, so a settings file placed there by hand afterwards
    // is not picked up by later loads.
    return StoreLoaded(std::move(*defaults));
  }
  if (ec) return Fail("read settings: " + ec.message());
  auto text = fileio::ReadFile(*path);
  if (!text) return Fail(text.error());
  RunAfterReadHook();
  auto j = ParseJson(*text);
  if (!j) return WrapFail("parse settings", j.error());
  auto s = json::Decode<UserSettings>(*j);
  if (!s) return WrapFail("parse settings", s.error());
  return StoreLoaded(std::move(*s));
}

Status SaveUserSettings(const UserSettings& s) {
  auto path = SettingsFilePath();
  if (!path) return Fail(path.error());
  if (auto st = fileio::MkdirAll(path->parent_path()); !st) return st;
  if (auto st = fileio::WriteFileAtomic(*path, DumpJson(ToJson(s), 2), fileio::kFileMode); !st) return st;
  State& g = Global();
  std::unique_lock lock(g.mu);
  g.copy = s;
  g.loaded = true;
  return Ok();
}

Status InitDataDirFromSettings() {
  auto s = LoadUserSettings();
  if (!s) return Fail(s.error());
  // With no settings file the defaults name a folder too, so they win over a portable folder. Only
  // an empty DataDir leaves the choice to the portable rule.
  if (!s->DataDir.empty()) {
    State& g = Global();
    std::unique_lock lock(g.mu);
    g.dataDirOverride = s->DataDir;
  }
  return Ok();
}

std::optional<fs::path> PortableDataDir() {
  if (paths::ProgramPath().empty()) return std::nullopt;
  const fs::path dir = paths::ProgramDir();
  const fs::path candidate = dir / kPortableDataDirName;
  std::error_code ec;
  // The flag's own entry is tested, not what it points to: even a dangling link counts.
  if (fs::exists(fs::symlink_status(dir / kPortableFlag, ec))) return candidate;
  if (fs::is_directory(candidate, ec)) return candidate;
  return std::nullopt;
}

Result<fs::path> DefaultDataDir() {
  {
    State& g = Global();
    std::shared_lock lock(g.mu);
    if (!g.dataDirOverride.empty()) return fs::path(g.dataDirOverride);
  }
  if (auto portable = PortableDataDir()) return *portable;
  auto dir = paths::DefaultDataDir();
  if (!dir) return WrapFail("resolve config dir", dir.error());
  return dir;
}

Result<fs::path> DefaultDBPath() {
  auto dir = DefaultDataDir();
  if (!dir) return dir;
  return *dir / kDatabaseFileName;
}

void SetAfterSettingsReadHookForTests(std::function<void()> hook) {
  std::lock_guard lock(gHookMu);
  gAfterReadHook = std::move(hook);
}

void ResetForTests() {
  State& g = Global();
  std::unique_lock lock(g.mu);
  g.loaded = false;
  g.copy = {};
  g.dataDirOverride.clear();
}

}  // namespace tendra::settings
