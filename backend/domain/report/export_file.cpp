/*
 * Prepares names and short texts for workbook exports and puts finished workbooks in place. A
 * workbook is built and saved in the temporary folder, read back into memory, and only then
 * written over the destination, so a failure while building never touches the user's old file.
 * Cuts are counted in runes, which keeps Chinese characters whole.
 */
#include "backend/domain/report/export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "backend/base/fileio.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"

namespace tendra::report {

std::string ExportTimeStamp(timefmt::TimePoint t) {
  std::time_t secs = static_cast<std::time_t>(timefmt::UnixSeconds(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

std::string sanitizeExportFilePart(std::string_view name) {
  std::string_view s = text::TrimSpace(name);
  size_t dot = s.rfind('.');
  size_t sep = s.find_last_of("/\\");
  // A dot starts an extension only after the last separator: "dir.v2/bid" keeps its dot, while
  // ".docx" becomes empty, so callers must be ready for an empty result.
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) s = s.substr(0, dot);
  std::string out(s);
  for (char& c : out) {
    // strchr also finds the set's closing zero byte, hence the second test: a zero byte in the
    // name is not replaced.
    if (std::strchr("\\/:*?\"<>|", c) != nullptr && c != '\0') c = '_';
  }
  return std::string(text::TrimSpace(out));
}

std::string truncateRunes(std::string_view text, size_t n) {
  return std::string(text.substr(0, utf8::ByteOffsetOfRune(text, n)));
}

std::string trimRunes(std::string_view text, int n) {
  // With n = 0 the text comes back whole; without the first test it would shrink to a bare "…".
  if (n <= 0 || utf8::RuneCountUpTo(text, static_cast<size_t>(n)) <= static_cast<size_t>(n)) {
    return std::string(text);
  }
  return truncateRunes(text, static_cast<size_t>(n)) + "…";
}

std::string riskLevelLabelCN(std::string_view level) {
  if (level == "high") return "紧急核查";
  if (level == "medium") return "建议核查";
  if (level == "low") return "低关注";
  if (level.empty()) return "—";
  return std::string(level);
}

bool HasXlsxExtension(std::string_view path) {
  return path.size() >= 5 && text::AsciiLower(path.substr(path.size() - 5)) == ".xlsx";
}

std::string WithXlsxExtension(std::string_view path) {
  return HasXlsxExtension(path) ? std::string(path) : std::string(path) + ".xlsx";
}

Status InstallFileCopy(const fs::path& source, const fs::path& dest) {
  auto data = fileio::ReadFile(source);
  if (!data) return Fail(data.error());
  return fileio::WriteFileAtomic(dest, *data, fileio::kFileMode);
}

Status SaveWorkbookOver(const fs::path& dest, const std::function<void(xlsx::Workbook&)>& fill) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string tmpl = (dir / "varnel-xlsx-XXXXXX.xlsx").string();
  // The 5 is the length of ".xlsx", which mkstemps leaves in place behind the X's. It writes the
  // chosen name into tmpl, so the path is taken from tmpl only after this call.
  int fd = ::mkstemps(tmpl.data(), 5);
  if (fd < 0) return Fail("create temporary workbook " + tmpl + ": " + std::strerror(errno));
  ::close(fd);
  const fs::path tmp = tmpl;
  // Declared before the workbook, so it is destroyed after it: the file is unlinked once the
  // workbook object is gone.
  struct Remove {
    fs::path p;
    ~Remove() { ::unlink(p.c_str()); }
  } remove{tmp};

  auto wb = xlsx::Workbook::Create(tmp);
  if (!wb) return Fail(wb.error());
  fill(*wb);
  if (auto st = wb->Save(); !st) return st;
  return InstallFileCopy(tmp, dest);
}

}  // namespace tendra::report
