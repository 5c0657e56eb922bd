/*
 * Appends batches of log text to a size-capped file in the user's settings folder. The text is
 * trimmed, ended with a newline and limited in size before it is written to the listed paths,
 * under one lock.
 */
#include "backend/app/services/handtest_log.h"

#include <mutex>

#include "backend/base/paths.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"

namespace tendra::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogName = "l3-handtest.ndjson";
// Held for a whole append over the paths, so batches from different threads do not mix.
std::mutex gHandtestMu;

}  // namespace

// Only the settings folder: the program's own folder may be a system folder,
// and a page call must never make the program write there.
std::vector<fs::path> l3HandtestLogPaths() {
  // Without a settings folder the list stays empty; the append then writes nothing and returns an
  // empty string, not an error.
  std::vector<fs::path> out;
  if (auto cfg = paths::UserConfigDir(); cfg && !cfg->empty()) out.push_back(*cfg / "varnel" / kLogName);
  return out;
}

Result<std::string> appendL3HandtestLine(const std::vector<fs::path>& paths, std::string_view text) {
  std::lock_guard lock(gHandtestMu);
  std::string first;
  std::optional<Error> firstErr;
  for (const auto& p : paths) {
    auto st = handtestdiag::appendCapped(p, text, kHandtestFileCapBytes);
    if (st) {
      if (first.empty()) first = p.string();
    } else if (!firstErr) {
      firstErr = st.error();
    }
  }
  // One successful write is enough: its path is returned and errors from other paths are dropped.
  if (!first.empty()) return first;
  if (firstErr) return Fail(*firstErr);
  return std::string();
}

Result<std::string> AppendL3HandtestLog(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return std::string();
  std::string batch(text);
  if (batch.back() != '\n') batch.push_back('\n');
  if (batch.size() > kHandtestMaxBatchBytes) {
    batch.resize(kHandtestMaxBatchBytes);
    // The cut may have removed the final newline, and without one the next batch would continue
    // the last line.
    if (batch.back() != '\n') batch.push_back('\n');
  }
  return appendL3HandtestLine(l3HandtestLogPaths(), batch);
}

}  // namespace tendra::app
