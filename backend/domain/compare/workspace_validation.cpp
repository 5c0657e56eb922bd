/*
 * Decides whether a stored comparison may still be opened. ValidateWorkspaceNormIDs runs checkSide
 * for each side into one report, and WorkspaceStaleHardBlockReason turns that report and the
 * configuration hash into a reason, or into an empty string when nothing stands in the way.
 */
#include "backend/domain/compare/workspace_validation.h"

#include <algorithm>

#include <fmt/format.h>

#include "backend/base/text.h"

namespace tendra::compare {

namespace {

// missing is the list inside r for this side, while blank ids of both sides add up in r. OK is
// only ever set to false here, so a good second side cannot undo a failure of the first.
void checkSide(const NormIDSet& set, const std::vector<std::string>& ids, std::vector<std::string>& missing,
               WorkspaceNormIDReport& r) {
  for (const auto& raw : ids) {
    std::string id(text::TrimSpace(raw));
    if (id.empty()) {
      ++r.EmptyMatchNorms;
      r.OK = false;
      continue;
    }
    // Ids are looked up trimmed, so the set must hold trimmed ids, as ManifestNormIDSet builds
    // them.
    if (set.contains(id)) continue;
    r.OK = false;
    if (std::find(missing.begin(), missing.end(), id) == missing.end()) missing.push_back(std::move(id));
  }
}

}  // namespace

NormIDSet ManifestNormIDSet(const std::vector<std::string>& ids) {
  NormIDSet out;
  for (const auto& raw : ids) {
    auto id = text::TrimSpace(raw);
    if (!id.empty()) out.emplace(id);
  }
  return out;
}

WorkspaceNormIDReport ValidateWorkspaceNormIDs(const NormIDSet& setA, const NormIDSet& setB,
                                               const std::vector<std::string>& matchIDsA,
                                               const std::vector<std::string>& matchIDsB) {
  WorkspaceNormIDReport r;
  checkSide(setA, matchIDsA, r.MissingOnA, r);
  checkSide(setB, matchIDsB, r.MissingOnB, r);
  r.Message = r.OK ? "ok"
                   : fmt::format("NormID 不一致：A缺{} B缺{} 空键{}", r.MissingOnA.size(), r.MissingOnB.size(),
                                 r.EmptyMatchNorms);
  return r;
}

std::string WorkspaceStaleHardBlockReason(const std::string& storedHash, const Config& c,
                                          const WorkspaceNormIDReport& report) {
  auto stored = text::TrimSpace(storedHash);
  if (stored.empty()) return "缺少归一化配置指纹，请重新分析后再打开对照阅读";
  std::string now = ComputeNormConfigHash(c);
  // An empty computed hash proves no change, so the check then goes on to the report.
  if (!now.empty() && now != stored) return "归一化配置与分析结果不一致，请重新分析后再打开对照阅读";
  if (report.OK) return "";
  std::string msg(text::TrimSpace(report.Message));
  // A failed report may still carry the default "ok", which would read as success.
  if (msg.empty() || msg == "ok") msg = "匹配段 NormID 与 Manifest 不一致";
  return msg + "；请重新分析后再打开对照阅读";
}

}  // namespace tendra::compare
