// The parse cache over the database: one entry per document in parse_cache, the
// parsed document as compact JSON without its block list, with the file hash it
// was made from and the parser's name and version. Reading an entry rebuilds the
// block list from the stored tree. A document without a tree (a recognition
// result) is stored with its blocks, since nothing could rebuild them.
//
// Holds only the database handle; safe on any thread (the connection serialises
// the SQL). Every operation checks its token first. Errors: "marshal parse
// cache: ...", "unmarshal parse cache: ..." (an entry that no longer decodes fails
// every read of it until it is replaced), and the database's own errors.
#pragma once

#include <memory>
#include <string>

#include "backend/domain/parse/model.h"
#include "backend/infra/storage/sqlite.h"

namespace tendra::cache {

class SQLiteParseCache final : public parse::Cache {
 public:
  explicit SQLiteParseCache(std::shared_ptr<storage::Database> db) : db_(std::move(db)) {}

  // The document's entry when it was made from contentHash; nullptr otherwise.
  Result<parse::ParsedDocumentPtr> Get(const CancelToken& ctx, const std::string& documentID,
                                       const std::string& contentHash) override;
  // The most recently stored entry of any document with that content hash;
  // nullptr when there is none or the hash is empty (no query then).
  Result<parse::ParsedDocumentPtr> GetByContentHash(const CancelToken& ctx, const std::string& contentHash) override;
  // Stores the entry, replacing the document's earlier one.
  Status Put(const CancelToken& ctx, const std::string& documentID, const std::string& contentHash,
             const parse::ParsedDocument& doc) override;
  Status Delete(const CancelToken& ctx, const std::string& documentID) override;

 private:
  std::shared_ptr<storage::Database> db_;
};

}  // namespace tendra::cache
