// Starting the desktop's programs for the settings service: the default program
// for a web address, a folder or a file, the file manager with one file selected,
// and a detached program. Always from an argument vector, never through a shell.
//
// Thread safety: the system launcher keeps no state; any thread may call it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "backend/base/error.h"

namespace tendra::app {

// How long an open waits for the opener's verdict; an opener still running
// then has started the program.
inline constexpr std::chrono::milliseconds kOpenerVerdict{1500};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens an address, a folder or a file with the desktop's default program.
  // An error only when that program cannot be started (the opener is missing,
  // or ends with a failure within kOpenerVerdict).
  virtual Status OpenDefault(const std::string& target) = 0;
  // Shows the file selected in the file manager; when no file manager answers,
  // opens the file's folder.
  virtual Status ShowInFolder(const std::filesystem::path& file) = 0;
  // Starts the program in a session of its own with its folder as working
  // folder; it is not waited for.
  virtual Status StartDetached(const std::filesystem::path& program) = 0;
};

// xdg-open, the file manager's D-Bus call through dbus-send, and posix_spawn.
class SystemLauncher final : public Launcher {
 public:
  Status OpenDefault(const std::string& target) override;
  Status ShowInFolder(const std::filesystem::path& file) override;
  Status StartDetached(const std::filesystem::path& program) override;
};

// "file://" and the path with every byte outside the unreserved set and "/"
// percent-encoded, so the address holds no separator any consumer splits on.
std::string FileURI(const std::filesystem::path& absolute);

}  // namespace tendra::app
