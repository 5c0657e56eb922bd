// Page manifests of documents (the manifest part of the document service, which
// answers through it): how a
// document's manifest is built, kept in the manifest file cache under the
// document's id and file hash, built after every committed parse
// (SidecarEnsurer, the importer's hook), served to the front end, and written
// into normalized paragraphs so that the pair workspace shows printed pages and
// marks uncertain ones.
//
// No lock is taken: two callers that find no manifest for one document both
// build it and write the same file, the later write winning. Errors are those of
// the document store, the parse and the file cache, passed on unchanged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/page_manifest_dto.h"
#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/json_fields.h"
#include "backend/domain/document/document.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/preview/sidecar.h"
#include "backend/infra/cache/sidecar_cache.h"

namespace tendra::app {

using json::ToJson;

inline constexpr const char* kSidecarPDFNative = "pdf-native";
inline constexpr const char* kSidecarExistingPDF = "existing-pdf";
inline constexpr const char* kSidecarDocxBreaks = "docx-breaks";

// The document's path with its extension replaced by ".pdf" (appended when the
// last path element has none).
std::string siblingPDFPath(const std::string& path);

// The manifest of the parsed document's non-empty blocks: "pdf-native" for a
// PDF; "existing-pdf" for a DOCX with a readable text PDF of the same name beside
// it (parsed without recognition, so a scanned one counts as unreadable);
// "docx-breaks" otherwise. None when every block is blank.
Result<std::optional<preview::SidecarManifest>> buildSidecarManifest(const CancelToken& ctx,
                                                                     const document::Document& doc,
                                                                     const parse::ParsedDocument& parsed);

// The manifest's hits written into a copy of the paragraphs (Page and
// PageUncertain); the paragraphs as given when the manifest is of an unknown
// kind or holds no hit.
std::vector<normalize::Paragraph> applySidecarManifest(const preview::SidecarManifest& m,
                                                       const std::vector<normalize::Paragraph>& paragraphs);

// The manifest part of the bound document service. Holds what it is given; the
// store and the importer may be null (GetDocumentSidecar and
// EnsurePreviewSidecarForDoc then fail or do nothing).
class DocumentSidecars {
 public:
  DocumentSidecars(std::shared_ptr<document::Repository> docs, document::Importer* importer,
                  cache::PreviewSidecarCache sidecars)
      : docs_(std::move(docs)), importer_(importer), sidecars_(std::move(sidecars)) {}

  // Makes sure a current manifest is stored: a stored one ends the call; one that
  // cannot be read or decoded is rebuilt and replaced.
  Status ensurePreviewSidecar(const CancelToken& ctx, const document::Document* doc,
                              const parse::ParsedDocument* parsed) const;

  // The manifest of a document for the front end; a parsed document without one
  // (or with a damaged one) gets it built first.
  Result<DocumentSidecarDTO> GetDocumentSidecar(const std::string& documentID) const;

  // For a "parsed" document: its manifest built when missing; errors dropped.
  void EnsurePreviewSidecarForDoc(const CancelToken& ctx, const document::Document& doc) const;

  // The paragraphs with the pages of the document's manifest; the list as given
  // without a document, paragraphs, a readable manifest or a known kind.
  std::vector<normalize::Paragraph> ApplySidecarPages(const CancelToken& ctx, const document::Document* doc,
                                                      const std::vector<normalize::Paragraph>& paragraphs) const;

  // The manifest's source kind, or "".
  std::string SidecarSourceForDoc(const CancelToken& ctx, const document::Document* doc) const;

 private:
  std::shared_ptr<document::Repository> docs_;
  document::Importer* importer_;
  cache::PreviewSidecarCache sidecars_;
};

// The importer's hook: builds the manifest after each committed parse.
class SidecarEnsurer final : public document::SidecarHook {
 public:
  explicit SidecarEnsurer(std::shared_ptr<const DocumentSidecars> service) : service_(std::move(service)) {}
  Status EnsureSidecar(const CancelToken& ctx, const document::Document& doc,
                       const parse::ParsedDocument& parsed) override;

 private:
  std::shared_ptr<const DocumentSidecars> service_;
};

}  // namespace tendra::app
