// The repositories over the shared database: documents, projects,
// fingerprints, metadata records and the reference library. Each holds only the
// database handle and implements its domain package's Repository; see those
// interfaces for the contracts. Every operation checks its token before it
// touches the database; database errors pass to the caller unchanged.
#pragma once

#include <memory>

#include "backend/domain/document/document.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/project/project.h"
#include "backend/domain/reference/reference.h"
#include "backend/infra/storage/sqlite.h"

namespace tendra::storage {

class SQLiteDocumentRepo final : public document::Repository {
 public:
  explicit SQLiteDocumentRepo(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  Status Save(CancelToken ctx, const document::Document& doc) override;
  Result<document::Document> GetByID(CancelToken ctx, const std::string& id) override;
  Result<std::vector<document::Document>> ListByProject(CancelToken ctx, const std::string& projectId) override;
  Result<std::vector<document::Document>> ListUnfinished(CancelToken ctx) override;
  Status Delete(CancelToken ctx, const std::string& id) override;
  Result<std::optional<document::Document>> FindByHash(CancelToken ctx, const std::string& projectId,
                                                       const std::string& fileHash) override;
  Result<std::optional<document::Document>> FindByPath(CancelToken ctx, const std::string& projectId,
                                                       const std::string& filePath) override;
  Status UpdateStatus(CancelToken ctx, const std::string& id, const document::DocStatus& status,
                      const std::string& errorMsg) override;

 private:
  // The newest document of the project whose column (a fixed name, never
  // outside input) holds value.
  Result<std::optional<document::Document>> findNewest(CancelToken ctx, const std::string& projectId,
                                                       std::string_view column, const std::string& value);
  std::shared_ptr<Database> db_;
};

class SQLiteProjectRepo final : public project::Repository {
 public:
  explicit SQLiteProjectRepo(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  Status Create(CancelToken ctx, const project::Project& p) override;
  Status Update(CancelToken ctx, const project::Project& p) override;
  Status Delete(CancelToken ctx, const std::string& id) override;
  Result<project::Project> GetByID(CancelToken ctx, const std::string& id) override;
  Result<std::vector<project::Project>> List(CancelToken ctx) override;
  Result<int64_t> CountDocuments(CancelToken ctx, const std::string& projectId) override;

 private:
  std::shared_ptr<Database> db_;
};

// Keeps DocID, SimHash (as the signed integer of the same bits), MinHash (8
// little-endian bytes per value; a trailing remainder of fewer than 8 bytes is
// ignored on reading), ShingleCount, Version and UpdatedAt (a zero time is
// stored as now). Winnowing hashes are not kept.
class SQLiteFingerprintRepo final : public fingerprint::Repository {
 public:
  explicit SQLiteFingerprintRepo(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  Status DeleteByDocID(CancelToken ctx, const std::string& docId) override;
  Result<fingerprint::FingerprintPtr> GetByDocID(CancelToken ctx, const std::string& docId) override;
  Result<fingerprint::FingerprintMap> ListByDocIDs(CancelToken ctx, const std::vector<std::string>& docIds) override;
  Status Save(CancelToken ctx, const fingerprint::Fingerprint& fp) override;

 private:
  std::shared_ptr<Database> db_;
};

class SQLiteMetadataRepo final : public metadata::Repository {
 public:
  explicit SQLiteMetadataRepo(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  Status SaveBatch(CancelToken ctx, const std::vector<metadata::Record>& records) override;
  Result<std::vector<metadata::Record>> ListByDocID(CancelToken ctx, const std::string& docId) override;
  Status DeleteByDocID(CancelToken ctx, const std::string& docId) override;

 private:
  std::shared_ptr<Database> db_;
};

class ReferenceRepo final : public reference::Repository {
 public:
  explicit ReferenceRepo(std::shared_ptr<Database> db) : db_(std::move(db)) {}
  Result<std::vector<reference::Document>> ListDocuments(CancelToken ctx) override;
  Result<std::optional<reference::Document>> FindByHash(CancelToken ctx, const std::string& fileHash) override;
  Result<reference::Document> GetDocument(CancelToken ctx, const std::string& id) override;
  Status InsertDocument(CancelToken ctx, const reference::Document& doc) override;
  Status UpdateDocument(CancelToken ctx, const reference::Document& doc) override;
  Status DeleteDocument(CancelToken ctx, const std::string& id) override;
  Status ReplaceParagraphs(CancelToken ctx, const std::string& docId,
                           const std::vector<reference::Paragraph>& paragraphs) override;
  Result<std::vector<reference::Paragraph>> ListParagraphsByDoc(CancelToken ctx, const std::string& docId) override;
  Result<reference::AllParagraphs> ListAllParagraphs(CancelToken ctx) override;
  Result<std::vector<std::string>> GetParagraphTextsByIDs(CancelToken ctx,
                                                          const std::vector<std::string>& ids) override;

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace tendra::storage
