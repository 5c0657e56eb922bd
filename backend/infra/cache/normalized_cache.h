// The normalized-document cache over the database: one entry per document
// (project or reference-library document) in normalized_cache, stored under the
// normalisation version key it was built with. A store under a new key replaces
// the entry of the older one.
//
// Holds only the database handle; safe on any thread. Every operation checks its
// token first. Errors: "marshal normalized cache: ..." (no document given),
// "unmarshal normalized cache: ...", and the database's own errors.
#pragma once

#include <memory>
#include <string>

#include "backend/domain/normalize/model.h"
#include "backend/infra/storage/sqlite.h"

namespace tendra::cache {

class SQLiteNormalizedCache final : public normalize::Cache {
 public:
  explicit SQLiteNormalizedCache(std::shared_ptr<storage::Database> db) : db_(std::move(db)) {}

  // The entry when its version key equals version; nullptr otherwise.
  Result<normalize::NormalizedDocumentPtr> Get(CancelToken ctx, const std::string& docId,
                                               const std::string& version) override;
  Status Put(CancelToken ctx, const std::string& docId, const std::string& version,
             const normalize::NormalizedDocument* doc) override;
  Status Delete(CancelToken ctx, const std::string& docId) override;
  // Removes every entry (the default exclusions changed).
  Status DeleteAll(CancelToken ctx);

 private:
  std::shared_ptr<storage::Database> db_;
};

}  // namespace tendra::cache
