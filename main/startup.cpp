/*
 * Opens an append-mode log in the data folder and carries a failed start's text to the logger,
 * that file, standard error and the terminal. InitLogFile returns a LogFile owning the stream;
 * when nothing could be opened it is empty, Write does nothing and the hints use wording without a
 * path.
 */
#include "main/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>

#include "backend/base/fileio.h"
#include "backend/base/log.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/domain/settings/settings.h"

namespace tendra::program {

LogFile::~LogFile() {
  // A moved-from LogFile holds null, so the stream is closed only once.
  if (f_ != nullptr) std::fclose(f_);
}

void LogFile::Write(std::string_view message) {
  if (f_ == nullptr) return;
  const std::string line = timefmt::FormatRfc3339(timefmt::Now(), /*local=*/true) + " " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), f_);
  // Flushing hands the line to the system now, so it outlives a crash of the process.
  std::fflush(f_);
}

LogFile InitLogFile() {
  auto dir = settings::DefaultDataDir();
  if (!dir) return {};
  (void)fileio::MkdirAll(*dir);
  const auto path = *dir / "tendra.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, fileio::kFileMode);
  if (fd < 0) return {};
  std::FILE* f = ::fdopen(fd, "a");
  // A failed fdopen leaves the descriptor open, so it is closed by hand.
  if (f == nullptr) {
    ::close(fd);
    return {};
  }
  LogFile log(f, path);
  const std::string start = "tendra starting at " + timefmt::FormatRfc3339(timefmt::Now(), true) + "\n";
  std::fwrite(start.data(), 1, start.size(), f);
  std::fflush(f);
  return log;
}

std::string LogPathHint(const LogFile& log) {
  if (!log.IsOpen()) return "日志路径：（日志文件无法打开）";
  return "日志路径：" + log.Path().string();
}

std::string StartupFailureMessage(const Error& err, const LogFile& log) {
  // Lower-casing first lets "WebView2" match as "webview2".
  if (text::AsciiLower(err.Text()).find("webview") != std::string::npos) {
    return "无法加载内置网页组件。\n\n请先安装 WebKitGTK 4.1 运行库（Debian 软件包 libwebkit2gtk-4.1-0）。\n\n原始错误：" +
           err.Text() + "\n\n" + LogPathHint(log);
  }
  return "程序启动失败：" + err.Text() + "\n\n" + LogPathHint(log);
}

void ShowStartupError(std::string_view title, std::string_view text) {
  std::cerr << title << "\n" << text << std::endl;
}

void WaitExit(const LogFile& log) {
  std::cout << "启动失败，详见 " << (log.IsOpen() ? log.Path().string() : std::string("标准输出的日志")) << "\n"
            << "按 Enter 键退出..." << std::endl;
  // Only a person at a terminal can answer; a pipe or no input must not hang.
  if (::isatty(STDIN_FILENO) == 1) {
    std::string line;
    std::getline(std::cin, line);
  }
}

// WaitExit comes last because it may block until Enter; by then the text is already logged and
// shown.
void ReportStartupFailure(const std::string& text, LogFile& log) {
  log::Error(text);
  log.Write(text);
  ShowStartupError(kFailureTitle, text);
  WaitExit(log);
}

}  // namespace tendra::program
