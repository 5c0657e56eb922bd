// Start-up of the program: the log file in the data folder and the way a failed
// start is reported (log, log file, message, wait).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace tendra::program {

inline constexpr std::string_view kAppTitle = "Varnel瓦讷标书查重";
inline constexpr std::string_view kFailureTitle = "Varnel瓦讷标书查重 - 启动失败";

// "tendra.log" in the data folder, opened for appending; closed with the object.
class LogFile {
 public:
  LogFile() = default;
  LogFile(std::FILE* f, std::filesystem::path path) : f_(f), path_(std::move(path)) {}
  ~LogFile();
  LogFile(LogFile&& o) noexcept : f_(o.f_), path_(std::move(o.path_)) { o.f_ = nullptr; }
  LogFile& operator=(LogFile&&) = delete;

  bool IsOpen() const { return f_ != nullptr; }
  // The file's path, or "" when there is none.
  const std::filesystem::path& Path() const { return path_; }
  // Appends "<RFC 3339 local time> <message>\n"; nothing without a file.
  void Write(std::string_view message);

 private:
  friend LogFile InitLogFile();
  std::FILE* f_ = nullptr;
  std::filesystem::path path_;
};

// Resolves and creates the data folder, opens "tendra.log" there (mode 0644) and
// writes "tendra starting at <time>\n". Any failure leaves no file.
LogFile InitLogFile();

// The line naming the log file that start-up failure texts end with: the real
// file, wherever the settings put the data folder.
std::string LogPathHint(const LogFile& log);

// The text shown when the shell fails to run: the web-view hint when the error
// speaks of the web view (any letter case), else "程序启动失败：…".
std::string StartupFailureMessage(const Error& err, const LogFile& log);

// Shows a start-up failure: on standard error, and in a message box when a
// desktop offers one.
void ShowStartupError(std::string_view title, std::string_view text);

// Tells where the log is and, on a terminal only, waits for Enter.
void WaitExit(const LogFile& log);

// Logs, appends to the log file, shows and waits: the whole failure report.
void ReportStartupFailure(const std::string& text, LogFile& log);

}  // namespace tendra::program
