// The analysis pipeline's collaborators over one store, wired as the program
// wires them; the program, its tests, its benchmarks and the inspect tool all
// build their pipelines here, so a collaborator added to the analysis is added
// once.
#pragma once

#include <memory>

#include "backend/domain/compare/pipeline.h"
#include "backend/domain/compare/repository.h"
#include "backend/domain/document/document.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/infra/storage/sqlite.h"

namespace tendra::storage {

// The fingerprint store is the database's; events are left to the caller.
compare::PipelineDeps StorePipelineDeps(const std::shared_ptr<storage::Database>& db,
                                        std::shared_ptr<compare::Repository> repo,
                                        std::shared_ptr<document::Repository> docs,
                                        std::shared_ptr<document::Importer> importer,
                                        normalize::ServicePtr normalizer, std::shared_ptr<normalize::Cache> normCache,
                                        std::shared_ptr<metadata::Repository> metaRepo);

}  // namespace tendra::storage
