/*
 * Builds the set of collaborators the comparison pipeline runs on. The document, compare and
 * metadata repositories, the normalizer and its cache come from the caller and are only moved into
 * place, while the fingerprint, similarity and metadata services are created afresh on each call.
 * The database handle serves the fingerprint store alone.
 */
#include "backend/infra/storage/pipeline_wiring.h"

#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/metadata/service.h"
#include "backend/domain/similarity/records.h"
#include "backend/infra/storage/repositories.h"

namespace tendra::storage {

compare::PipelineDeps StorePipelineDeps(const std::shared_ptr<storage::Database>& db,
                                        std::shared_ptr<compare::Repository> repo,
                                        std::shared_ptr<document::Repository> docs,
                                        std::shared_ptr<document::Importer> importer,
                                        normalize::ServicePtr normalizer, std::shared_ptr<normalize::Cache> normCache,
                                        std::shared_ptr<metadata::Repository> metaRepo) {
  compare::PipelineDeps d;
  d.repo = std::move(repo);
  d.docs = std::move(docs);
  d.parsed = std::make_shared<compare::ImporterParsedLoader>(std::move(importer));
  d.normalizer = std::move(normalizer);
  d.normCache = std::move(normCache);
  d.fpService = fingerprint::NewService(fingerprint::kApplicationMinHashSize);
  // The repository keeps its own shared copy of the handle, so the caller's db stays usable
  // afterwards.
  d.fpRepo = std::make_shared<SQLiteFingerprintRepo>(db);
  d.similarity = std::make_shared<similarity::Service>();
  d.meta = std::make_shared<metadata::Service>();
  d.metaRepo = std::move(metaRepo);
  return d;
}

}  // namespace tendra::storage
