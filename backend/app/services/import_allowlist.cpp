/*
 * Keeps the set of files that may be imported, as normalised path strings. Filling and asking go
 * through the same normalisation, so two spellings of one path compare equal. The file system is
 * consulted before the lock is taken, which then covers the set alone.
 */
#include "backend/app/services/import_allowlist.h"

#include <filesystem>
#include <system_error>

#include "backend/base/text.h"

namespace tendra::app {

namespace fs = std::filesystem;

std::optional<std::string> normalizeImportPath(std::string_view path) {
  const std::string_view trimmed = text::TrimSpace(path);
  if (trimmed.empty()) return std::nullopt;
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(std::string(trimmed)), ec);
  if (ec) return std::nullopt;
  fs::path clean = abs.lexically_normal();
  // "/a/b/" has an empty last element; its parent path is "/a/b".
  if (!clean.has_filename()) clean = clean.parent_path();  // a trailing separator
  for (const auto& part : clean)
    if (part == "..") return std::nullopt;
  const auto st = fs::status(clean, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st)) return std::nullopt;
  return clean.string();
}

void ImportPathAllowlist::Mark(const std::vector<std::string>& paths) {
  std::set<std::string> next;
  for (const auto& p : paths)
    if (auto n = normalizeImportPath(p)) next.insert(std::move(*n));
  std::lock_guard lock(mu_);
  // An empty list still replaces the set, which then allows nothing.
  allowed_ = std::move(next);
}

void ImportPathAllowlist::Add(const std::string& path) {
  auto n = normalizeImportPath(path);
  if (!n) return;
  std::lock_guard lock(mu_);
  if (!allowed_) allowed_.emplace();
  allowed_->insert(std::move(*n));
}

bool ImportPathAllowlist::Allowed(std::string_view path) const {
  // Checked anew, so a marked file that has since been deleted is refused.
  auto n = normalizeImportPath(path);
  if (!n) return false;
  std::lock_guard lock(mu_);
  return allowed_ && allowed_->contains(*n);
}

}  // namespace tendra::app
