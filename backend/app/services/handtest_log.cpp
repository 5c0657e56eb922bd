#include "backend/app/services/handtest_log.h"

#include <mutex>

#include "backend/base/paths.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"

namespace tendra::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogName = "l3-handtest.ndjson";
std::mutex gHandtestMu;

}  // namespace

std::vector<fs::path> l3HandtestLogPaths() {
  std::vector<fs::path> candidates;
  if (auto cfg = paths::UserConfigDir(); cfg && !cfg->empty()) candidates.push_back(*cfg / "varnel" / kLogName);
  const fs::path exe = paths::ProgramPath();
  if (!exe.empty()) {
    const fs::path dir = exe.parent_path();
    candidates.push_back(dir / kLogName);
    const fs::path test = (dir / ".." / ".." / "test").lexically_normal();
    std::error_code ec;
    if (fs::is_directory(test, ec)) candidates.push_back(test / kLogName);
  }
  std::vector<fs::path> out;
  for (auto& p : candidates) {
    if (p.empty() || std::find(out.begin(), out.end(), p) != out.end()) continue;
    out.push_back(std::move(p));
  }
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
    if (batch.back() != '\n') batch.push_back('\n');
  }
  return appendL3HandtestLine(l3HandtestLogPaths(), batch);
}

}  // namespace tendra::app
