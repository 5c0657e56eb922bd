/*
 * Turns front-end project requests into calls on project::Manager and answers with JSON. The
 * manager does the storing; this layer trims input, cleans keyword lists and shapes the result
 * through toDTO, which adds a document count. Creating a project may write twice, the second time
 * for default focus keywords. Saving settings reads the old ones, saves, then compares, because a
 * changed exclusion input drops the cached normalisation of the project's documents.
 */
#include "backend/app/services/project_service.h"

#include "backend/app/wire/library_dto.h"

#include "backend/app/services/global_settings_merge.h"

#include <set>

#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/cleaner.h"
#include "backend/domain/settings/settings.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::app {

namespace {
// Bound reads and writes run under a token nothing cancels.
const CancelToken kBackground{};
}  // namespace

// Asks for the count on each call, so ListProjects asks once per project and a single failed count
// fails the whole list.
Result<Json> ProjectService::toDTO(const project::Project& p) {
  auto count = manager_->DocumentCount(kBackground, p.ID);
  if (!count) return WrapFail("count documents", count.error());
  return ToJson(ProjectDTO{p.ID, p.Name, *count, p.Settings, timefmt::UnixMillis(p.CreatedAt),
                           timefmt::UnixMillis(p.UpdatedAt)});
}

Result<Json> ProjectService::CreateProject(const std::string& name) {
  auto p = manager_->Create(kBackground, name);
  if (!p) return Fail(p.error());
  // Seeding is best effort: unreadable user settings, or a list left empty by cleaning, skip the
  // second write. Defaults of "ab", "AB", "x" and " cd " seed just "ab" and "cd".
  if (auto us = settings::LoadUserSettings()) {
    auto kept = NormalizeFocusKeywords(us->DefaultFocusKeywords).Kept;
    if (!kept.empty()) {
      project::ProjectSettings s;
      s.FocusKeywords = std::move(kept);
      // A failure keeps the project as created.
      if (auto saved = manager_->UpdateSettings(kBackground, p->ID, s)) *p = std::move(*saved);
    }
  }
  return toDTO(*p);
}

Result<Json> ProjectService::ListProjects() {
  auto list = manager_->List(kBackground);
  if (!list) return Fail(list.error());
  Json out = Json::array();
  for (const auto& p : *list) {
    auto dto = toDTO(p);
    if (!dto) return dto;
    out.push_back(std::move(*dto));
  }
  return out;
}

Result<Json> ProjectService::GetProject(const std::string& id) {
  const std::string trimmed(text::TrimSpace(id));
  if (trimmed.empty()) return Fail(std::string(project::kErrEmptyID));
  auto p = manager_->Get(kBackground, trimmed);
  if (!p) return Fail(p.error());
  return toDTO(*p);
}

Result<Json> ProjectService::UpdateProject(const std::string& id, const std::string& name) {
  const std::string trimmedId(text::TrimSpace(id));
  if (trimmedId.empty()) return Fail(std::string(project::kErrEmptyID));
  if (text::TrimSpace(name).empty()) return Fail(std::string(project::kErrEmptyName));
  auto p = manager_->Update(kBackground, trimmedId, text::TrimSpace(name));
  if (!p) return Fail(p.error());
  return toDTO(*p);
}

// The given settings replace the stored ones; nothing is merged in from the old. A null dto counts
// as an empty object.
Result<Json> ProjectService::UpdateProjectSettings(const std::string& id, const Json& dto) {
  auto given = project::SettingsFromJson(dto.is_null() ? Json::object() : dto);
  if (!given) return WrapFail("[ERR_INVALID_ARG] settings", given.error());

  // Must be read before the save overwrites it. A failed read leaves old empty, which skips the
  // cache step but does not stop the save.
  std::optional<project::ProjectSettings> old;
  if (auto stored = manager_->Get(kBackground, id)) old = stored->Settings;

  project::ProjectSettings s = std::move(*given);
  // Cleaned before the save, so the counts compared below are of kept keywords: " 盖章 ", "盖章" and
  // "章" count as one.
  s.FocusKeywords = NormalizeFocusKeywords(s.FocusKeywords).Kept;
  s.ExclusionKeywords = NormalizeFocusKeywords(s.ExclusionKeywords).Kept;
  s.ExclusionRefs = enrichExclusionRefs(s.ExclusionRefs);
  s.WhitelistTexts.clear();
  s.ExcludedParagraphs.clear();

  auto saved = manager_->UpdateSettings(kBackground, id, s);
  if (!saved) return Fail(saved.error());
  if (old) {
    // The saved form is compared, not the request. Going from no exclusion texts to one is 0
    // against 1 and drops the rows; changing a threshold alone keeps them.
    const auto& n = saved->Settings;
    // Counts, not contents: entries cached under other exclusion inputs carry
    // another version key and are no longer read.
    if (old->TenderDocID != n.TenderDocID || old->ExclusionRefs.size() != n.ExclusionRefs.size() ||
        old->GlobalRefParagraphIDs.size() != n.GlobalRefParagraphIDs.size() ||
        old->ExclusionKeywords.size() != n.ExclusionKeywords.size() ||
        old->ExclusionTexts.size() != n.ExclusionTexts.size())
      invalidateProjectNormCache(saved->ID);
  }
  return toDTO(*saved);
}

// Called once the settings are saved, so it reports nothing: a null cache or repository, a failed
// listing or a failed delete leaves rows behind without failing the save.
void ProjectService::invalidateProjectNormCache(const std::string& projectId) {
  if (!normCache_ || !docs_) return;
  auto docs = docs_->ListByProject(kBackground, projectId);
  if (!docs) return;
  for (const auto& d : *docs) (void)normCache_->Delete(kBackground, d.ID);
}

Status ProjectService::DeleteProject(const std::string& id) {
  return manager_->Delete(kBackground, std::string(text::TrimSpace(id)));
}

// The handlers capture this, so the service must outlive any call made through the table.
void ProjectService::Bind(shell::Dispatcher& table) {
  table.Bind<std::string>("ProjectService", "CreateProject", [this](std::string n) { return CreateProject(n); });
  table.Bind<>("ProjectService", "ListProjects", [this] { return ListProjects(); });
  table.Bind<std::string>("ProjectService", "GetProject", [this](std::string id) { return GetProject(id); });
  table.Bind<std::string, std::string>("ProjectService", "UpdateProject",
                                       [this](std::string id, std::string n) { return UpdateProject(id, n); });
  table.Bind<std::string, Json>("ProjectService", "UpdateProjectSettings",
                                [this](std::string id, Json s) { return UpdateProjectSettings(id, s); });
  table.Bind<std::string>("ProjectService", "DeleteProject", [this](std::string id) { return DeleteProject(id); });
}

}  // namespace tendra::app
