/*
 * Answers the front end's document calls by passing them to the importer, the repository and the
 * optional sidecars, and turns their results into JSON. Choosing files comes first: dialogs, drops
 * and finished uploads fill importPaths_, and both import calls refuse a path that is not allowed
 * there. Bind ties methods to names in the dispatcher table, including the structure, preview and
 * figure reads whose bodies sit in the sibling document_service files.
 */
#include "backend/app/services/document_service.h"

#include "backend/app/wire/library_dto.h"

#include "backend/domain/compare/config.h"

#include "backend/app/services/upload_store.h"
#include "backend/base/text.h"
#include "backend/domain/settings/settings.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"

namespace tendra::app {

namespace {
// Handed on by the methods that take no token of their own. Stopping a parse goes through
// CancelParse by document ID, not through this token.
const CancelToken kBackground{};
}  // namespace

// loadNormalizedDocument takes both its cache key and its normalisation from this value, so a
// change in the compare defaults reaches the two together.
normalize::Options DefaultNormalizeOptions() { return compare::DefaultConfig().NormalizeOptions; }

// The DTO is filled by position, so the order here must follow its field order. The stored file
// path is not among the fields, and CreatedAt goes out as Unix seconds.
Json toDocumentDTO(const document::Document& d) {
  return ToJson(DocumentDTO{d.ID, d.ProjectID, d.FileName, d.Format, d.FileSize, d.PageCount, d.Status, d.ErrorMsg,
                            timefmt::UnixSeconds(d.CreatedAt)});
}

Result<std::vector<std::string>> DocumentService::openDialog(const shell::OpenDialogOptions& opts) {
  // The acquire load pairs with the release store in SetContext, so a context seen here is seen
  // fully written; until SetContext runs the pointer is null.
  auto picked = shell::OpenMultipleFilesDialog(ctx_.load(std::memory_order_acquire), opts);
  // A failed dialog returns before Mark, so the paths picked earlier stay importable.
  if (!picked) return picked;
  // A cancelled dialog marks an empty list and so refuses every import.
  importPaths_.Mark(*picked);
  return picked;
}

std::vector<std::string> DocumentService::MarkDroppedFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> kept;
  for (const auto& p : paths)
    if (auto clean = normalizeImportPath(p)) kept.push_back(std::move(*clean));
  // Replaces the earlier picks even when kept is empty, so a drop of nothing but folders leaves no
  // path importable.
  importPaths_.Mark(kept);
  return kept;
}

shell::FileFilter documentFileFilter() {
  return {.DisplayName = "文档 (*.pdf;*.docx;*.doc)", .Pattern = "*.pdf;*.docx;*.doc"};
}

Result<std::vector<std::string>> DocumentService::OpenFileDialog() {
  return openDialog({.Title = "选择文档", .Filters = {documentFileFilter()}});
}

Result<std::unique_ptr<shell::UploadReceiver>> DocumentService::OpenUpload(const std::string& fileName) {
  auto data = settings::DefaultDataDir();
  if (!data) return Fail(data.error());
  // Add rather than Mark, so that several uploads in a row can be imported together instead of
  // each displacing the one before. The callback holds a bare this, so the service must still
  // exist when the upload completes.
  return openUpload(*data, fileName, {documentFileFilter()}, [this](const std::string& p) { importPaths_.Add(p); });
}

Result<std::vector<std::string>> DocumentService::OpenScanFileDialog() {
  return openDialog({.Title = "选择扫描件（PDF / 图片）",
                     .Filters = {{.DisplayName = "扫描件 (*.pdf;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp)",
                                  .Pattern = "*.pdf;*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.webp"}}});
}

// The shared body of both import calls, which differ only in the text for an empty list and in the
// importer method. The whole batch is checked before the importer runs: with three paths of which
// the last was not picked, the call fails and none of the three is imported.
Result<Json> DocumentService::importChecked(const std::string& projectId, const std::vector<std::string>& paths,
                                            std::string_view emptyText, bool scan) {
  // An empty list would pass the loop below without a single check and reach the importer, so it
  // is refused here in the caller's own words.
  if (paths.empty()) return Fail(std::string(emptyText));
  for (const auto& p : paths)
    if (!importPaths_.Allowed(p)) return Fail(std::string(kErrOnlyPicked));
  auto docs = scan ? importer_->ImportScan(kBackground, projectId, paths)
                   : importer_->Import(kBackground, projectId, paths);
  if (!docs) return Fail(docs.error());
  Json out = Json::array();
  for (const auto& d : *docs) out.push_back(toDocumentDTO(d));
  return out;
}

Result<Json> DocumentService::ImportDocuments(const std::string& projectId, const std::vector<std::string>& paths) {
  return importChecked(projectId, paths, kErrPickOneFile, false);
}

Result<Json> DocumentService::ImportScanDocuments(const std::string& projectId,
                                                  const std::vector<std::string>& paths) {
  return importChecked(projectId, paths, kErrPickOneScan, true);
}

Result<Json> DocumentService::ListDocuments(const std::string& projectId) {
  Json out = Json::array();
  // No project is not an error: the answer is an empty array, and the repository is not asked.
  if (projectId.empty()) return out;
  auto docs = repo_->ListByProject(kBackground, projectId);
  if (!docs) return Fail(docs.error());
  for (const auto& d : *docs) out.push_back(toDocumentDTO(d));
  return out;
}

Result<Json> DocumentService::GetDocument(const std::string& id) {
  auto d = repo_->GetByID(kBackground, id);
  if (!d) return Fail(d.error());
  return toDocumentDTO(*d);
}

Status DocumentService::RemoveDocument(const std::string& projectId, const std::string& id) {
  auto d = repo_->GetByID(kBackground, id);
  if (!d) return Fail(d.error());
  // The delete takes only the document ID, so the project has to be compared first. A document of
  // project "p1" asked for with "p2" is reported as not found and stays in place.
  if (d->ProjectID != projectId) return Fail(std::string(kErrDocNotFound));
  return repo_->Delete(kBackground, id);
}

Status DocumentService::CancelParse(const std::string& id) {
  // Trimming serves the test only; an ID with blanks around it is passed to the importer as it
  // came.
  if (text::TrimSpace(id).empty()) return Fail("[ERR_INVALID_ARG] 文档 ID 不能为空");
  return importer_->CancelParse(id);
}

Result<Json> DocumentService::GetDocumentSidecar(const std::string& id) const {
  // Without sidecars the call still succeeds, with a record in which only the document ID is set.
  if (!sidecars_) return ToJson(DocumentSidecarDTO{.DocID = id});
  auto dto = sidecars_->GetDocumentSidecar(id);
  if (!dto) return Fail(dto.error());
  return ToJson(*dto);
}

void DocumentService::EnsurePreviewSidecarForDoc(const CancelToken& ctx, const document::Document& doc) const {
  if (sidecars_) sidecars_->EnsurePreviewSidecarForDoc(ctx, doc);
}

std::vector<normalize::Paragraph> DocumentService::ApplySidecarPages(
    const CancelToken& ctx, const document::Document* doc, const std::vector<normalize::Paragraph>& paragraphs) const {
  return sidecars_ ? sidecars_->ApplySidecarPages(ctx, doc, paragraphs) : paragraphs;
}

std::string DocumentService::SidecarSourceForDoc(const CancelToken& ctx, const document::Document* doc) const {
  return sidecars_ ? sidecars_->SidecarSourceForDoc(ctx, doc) : std::string();
}

// The names are what the front end calls, so renaming one here breaks its callers. The template
// arguments give the parameter types in call order. Each handler captures this, so the service
// must outlive the use of the table. MarkDroppedFiles and OpenUpload are not bound.
void DocumentService::Bind(shell::Dispatcher& table) {
  const std::string s = "DocumentService";
  table.Bind<std::string>(s, "GetDocumentSidecar", [this](std::string id) { return GetDocumentSidecar(id); });
  table.Bind<>(s, "OpenFileDialog", [this] { return OpenFileDialog(); });
  table.Bind<>(s, "OpenScanFileDialog", [this] { return OpenScanFileDialog(); });
  table.Bind<std::string, std::vector<std::string>>(
      s, "ImportDocuments", [this](std::string p, std::vector<std::string> paths) { return ImportDocuments(p, paths); });
  table.Bind<std::string, std::vector<std::string>>(
      s, "ImportScanDocuments",
      [this](std::string p, std::vector<std::string> paths) { return ImportScanDocuments(p, paths); });
  table.Bind<std::string>(s, "ListDocuments", [this](std::string p) { return ListDocuments(p); });
  table.Bind<std::string>(s, "GetDocument", [this](std::string id) { return GetDocument(id); });
  table.Bind<std::string, std::string>(s, "RemoveDocument",
                                       [this](std::string p, std::string id) { return RemoveDocument(p, id); });
  table.Bind<std::string>(s, "CancelParse", [this](std::string id) { return CancelParse(id); });
  table.Bind<std::string>(s, "ListDocumentStructure", [this](std::string id) { return ListDocumentStructure(id); });
  table.Bind<std::string>(s, "ListDocumentParagraphs", [this](std::string id) { return ListDocumentParagraphs(id); });
  table.Bind<std::string>(s, "GetDocumentPreviewInfo", [this](std::string id) { return GetDocumentPreviewInfo(id); });
  table.Bind<std::string>(s, "GetDocumentPreview", [this](std::string id) { return GetDocumentPreview(id); });
  // Offset and length arrive as the page sent them; the method itself refuses a negative offset or
  // a length below 1, and cuts a longer length to 4,194,304 bytes.
  table.Bind<std::string, int64_t, int64_t>(s, "ReadDocumentPreviewRange",
                                            [this](std::string id, int64_t off, int64_t len) {
                                              return ReadDocumentPreviewRange(id, off, len);
                                            });
  table.Bind<std::string, int64_t>(s, "GetDocumentFigure",
                                   [this](std::string id, int64_t ordinal) { return GetDocumentFigure(id, ordinal); });
}

}  // namespace tendra::app
