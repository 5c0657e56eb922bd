/*
 * Checks arguments, stamps times and passes project operations on to the repository. Both changing
 * operations read the whole record, alter one part of that copy and write it back, so the rest
 * keeps the values just read. Errors from listing and from writes gain a prefix naming the
 * operation; those from reading one project or counting documents pass through as they come.
 */
#include "backend/base/text.h"
#include "backend/base/uuid.h"
#include "backend/domain/project/project.h"

namespace tendra::project {

Result<Project> Manager::Create(CancelToken ctx, std::string_view name) {
  const std::string_view trimmed = text::TrimSpace(name);
  if (trimmed.empty()) return Fail(std::string(kErrEmptyName));
  Project p;
  p.ID = NewUuid();
  p.Name = std::string(trimmed);
  p.CreatedAt = timefmt::Now();
  // Copied, not read from the clock again, so a new project's two times are exactly equal.
  p.UpdatedAt = p.CreatedAt;
  if (auto st = repo_->Create(ctx, p); !st) return WrapFail("create project", st.error());
  return p;
}

Result<std::vector<Project>> Manager::List(CancelToken ctx) {
  auto list = repo_->List(ctx);
  if (!list) return WrapFail("list projects", list.error());
  return list;
}

Result<Project> Manager::Get(CancelToken ctx, const std::string& id) {
  // Trimming only decides whether the id is blank; the store gets the id as given, spaces
  // included.
  if (text::TrimSpace(id).empty()) return Fail(std::string(kErrEmptyID));
  return repo_->GetByID(ctx, id);
}

Result<Project> Manager::Update(CancelToken ctx, const std::string& id, std::string_view name) {
  const std::string_view trimmed = text::TrimSpace(name);
  // The name is checked before the id, so a call with both blank fails with kErrEmptyName and
  // reads nothing.
  if (trimmed.empty()) return Fail(std::string(kErrEmptyName));
  auto p = Get(ctx, id);
  if (!p) return p;
  p->Name = std::string(trimmed);
  p->UpdatedAt = timefmt::Now();
  if (auto st = repo_->Update(ctx, *p); !st) return WrapFail("update project", st.error());
  return p;
}

Status Manager::Delete(CancelToken ctx, const std::string& id) {
  if (text::TrimSpace(id).empty()) return Fail(std::string(kErrEmptyID));
  if (auto st = repo_->Delete(ctx, id); !st) return WrapFail("delete project", st.error());
  return Ok();
}

Result<Project> Manager::UpdateSettings(CancelToken ctx, const std::string& id, const ProjectSettings& settings) {
  auto p = Get(ctx, id);
  if (!p) return p;
  p->Settings = settings;
  p->UpdatedAt = timefmt::Now();
  if (auto st = repo_->Update(ctx, *p); !st) return WrapFail("update project settings", st.error());
  return p;
}

Result<int64_t> Manager::DocumentCount(CancelToken ctx, const std::string& id) {
  return repo_->CountDocuments(ctx, id);
}

}  // namespace tendra::project
