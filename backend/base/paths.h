// The one place that derives the user's folders and the program's own folder.
// Tests redirect the configuration folder through XDG_CONFIG_HOME and the program
// folder through SetProgramDirOverride, so nothing a test does leaves its
// temporary folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "backend/base/error.h"

namespace tendra::paths {

namespace fs = std::filesystem;

// $XDG_CONFIG_HOME, else $HOME/.config. An error when neither can be found.
Result<fs::path> UserConfigDir();
// The application's folder under it: "<config>/varnel".
Result<fs::path> AppConfigDir();
// The default data folder: "<config>/varnel/data".
Result<fs::path> DefaultDataDir();

// The running program's path (/proc/self/exe), or, with an override set,
// "<override>/varnel".
fs::path ProgramPath();
// The folder holding the running program (or the override).
fs::path ProgramDir();
// Tests only: pretend the program lives in dir (nullopt removes the override).
void SetProgramDirOverride(std::optional<fs::path> dir);

// Searches the executable search path ($PATH) for name; a name with a slash is
// checked as it is. nullopt when not found or not executable.
std::optional<fs::path> LookPath(std::string_view name);

}  // namespace tendra::paths
