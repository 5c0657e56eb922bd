// The project service: the bound object through which the front end creates,
// lists, reads, renames, re-configures and deletes projects.
//
// Thread safety: holds no state of its own; every method may run on any thread.
// Errors are the manager's, returned as they stand (see project::Manager).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/similarity/focus_keywords.h"
#include "backend/base/json.h"
#include "backend/domain/document/document.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/project/project.h"
#include "backend/platform/shell/dispatch.h"

namespace tendra::app {

// Keywords trimmed, empties dropped; one of two or more runes is kept once
// (compared lower-cased), in input order and first-seen form; one-rune keywords
// go to the rejected list.
using KeptKeywords = similarity::FocusKeywords;
using similarity::NormalizeFocusKeywords;

class ProjectService {
 public:
  ProjectService(std::shared_ptr<project::Manager> manager, std::shared_ptr<document::Repository> docs,
                 std::shared_ptr<normalize::Cache> normCache)
      : manager_(std::move(manager)), docs_(std::move(docs)), normCache_(std::move(normCache)) {}

  Result<Json> CreateProject(const std::string& name);
  Result<Json> ListProjects();
  Result<Json> GetProject(const std::string& id);
  Result<Json> UpdateProject(const std::string& id, const std::string& name);
  // settings is a ProjectSettingsDTO; a member of the wrong type is refused.
  Result<Json> UpdateProjectSettings(const std::string& id, const Json& settings);
  // Deletes the project with its documents and everything stored about them.
  Status DeleteProject(const std::string& id);

  void Bind(shell::Dispatcher& table);

  Result<Json> toDTO(const project::Project& p);
  void invalidateProjectNormCache(const std::string& projectId);

 private:
  std::shared_ptr<project::Manager> manager_;
  std::shared_ptr<document::Repository> docs_;
  std::shared_ptr<normalize::Cache> normCache_;
};

}  // namespace tendra::app
