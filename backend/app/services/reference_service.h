// The reference library service: imports template documents into the one
// global library (a private copy of each in "reference" of the data folder),
// indexes their paragraphs of 15 runes or more, lists documents and
// paragraphs, shows a document's structure and deletes documents.
//
// An import parses and indexes inside the call, on the caller's thread, so it
// holds up no other call. Only files picked in this service's last dialog may
// be imported. Thread safety: every method may run on any thread; the library's
// unique hash decides between two imports of one file at once.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "backend/app/services/import_allowlist.h"
#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/registry.h"
#include "backend/domain/reference/reference.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/shell/upload.h"

namespace tendra::app {

inline constexpr int kMinReferenceParagraphRunes = 15;

Json toReferenceDocumentDTO(const reference::Document& d);

// The kept paragraphs of a normalized document: markup stripped, trimmed, 15
// runes or more, ordinals from 0.
std::vector<reference::Paragraph> buildReferenceParagraphs(const std::string& docId,
                                                           const std::vector<normalize::Paragraph>& paragraphs);

class ReferenceService {
 public:
  ReferenceService(std::shared_ptr<reference::Repository> repo, std::shared_ptr<const parse::Registry> parser,
                   normalize::ServicePtr normalizer)
      : repo_(std::move(repo)), parser_(std::move(parser)), normalizer_(std::move(normalizer)) {}

  void SetContext(const shell::Context* ctx) { ctx_.store(ctx, std::memory_order_release); }

  Result<std::vector<std::string>> OpenImportDialog();
  // An upload from the page (a browser run), importable once whole as a file
  // picked in the import dialog.
  Result<std::unique_ptr<shell::UploadReceiver>> OpenUpload(const std::string& fileName);
  Result<Json> ImportReferenceDocuments(const std::vector<std::string>& paths);
  Result<Json> ListReferenceDocuments();
  Result<Json> ListReferenceParagraphs(const std::string& id);
  Result<Json> ListAllReferenceParagraphs();
  Result<Json> GetReferenceDocumentStructure(const std::string& id);
  Status DeleteReferenceDocument(const std::string& id);

  void Bind(shell::Dispatcher& table);

  Result<reference::Document> importOne(const std::string& path);
  Status indexDocument(reference::Document& doc);

 private:
  std::atomic<const shell::Context*> ctx_{nullptr};
  std::shared_ptr<reference::Repository> repo_;
  std::shared_ptr<const parse::Registry> parser_;
  normalize::ServicePtr normalizer_;
  ImportPathAllowlist importPaths_;
};

}  // namespace tendra::app
