// The collaborators of the compare service, as the start-up wiring builds
// them; every part of the service takes the ones it uses from here.
//
// Plain values: the pointers are shared with the rest of the program. Every
// collaborator may be null; the parts then do less, as each states.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/compare/repository.h"
#include "backend/domain/document/document.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/registry.h"
#include "backend/domain/project/project.h"
#include "backend/domain/reference/reference.h"

namespace tendra::app {

class DocumentService;

struct CompareServiceDeps {
  std::shared_ptr<compare::Pipeline> pipeline;
  std::shared_ptr<compare::Repository> repo;
  std::shared_ptr<document::Repository> docs;
  std::shared_ptr<project::Manager> projects;
  std::shared_ptr<metadata::Repository> metaRepo;
  std::shared_ptr<reference::Repository> refRepo;
  std::shared_ptr<const parse::Registry> refParser;
  std::shared_ptr<document::Importer> importer;
  DocumentService* docPreview = nullptr;
  normalize::ServicePtr normalizer;
  std::shared_ptr<normalize::Cache> normCache;
  // The body of a job task; empty runs the pipeline. Tests put a stand-in here.
  std::function<Status(const CancelToken&, compare::Job&)> runJob;
  // Refreshes the project's stored card summary after a job task; empty
  // stores the card of the project's newest analysis (ResultReader).
  std::function<Status(const std::string& projectId)> refreshCardSummary;
};

}  // namespace tendra::app
