// The document service: the bound object through which the front end picks bid
// files, imports them into a project, lists, reads and removes a project's
// documents, cancels a document's background parse, reads a document's
// structure and paragraphs, and reads its source file for the auxiliary page
// view.
//
// Only files picked in the service's last file dialog (either kind) may be
// imported. Thread safety: every method may run on any thread; the window
// context is written once by SetContext and read atomically, the allowlist
// guards itself. Errors of the importer and the repository pass unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/app/services/import_allowlist.h"
#include "backend/app/services/page_manifest.h"
#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/document/document.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/image/extract.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/platform/shell/dialogs.h"
#include "backend/platform/shell/dispatch.h"
#include "backend/platform/shell/upload.h"

namespace tendra::app {

inline constexpr std::string_view kErrOnlyPicked = "[ERR_INVALID_ARG] 只能导入文件对话框选择的文件";
inline constexpr std::string_view kErrPickOneFile = "[ERR_INVALID_ARG] 请选择至少一个文件";
inline constexpr std::string_view kErrPickOneScan = "[ERR_INVALID_ARG] 请选择至少一个扫描件";
inline constexpr std::string_view kErrDocNotFound = "[ERR_NOT_FOUND] 文档不存在";
inline constexpr std::string_view kErrFileMissing = "[ERR_NOT_FOUND] 文件不存在";

// A whole-file preview holds the file and its Base64 text at once; larger
// files are read in ranges.
inline constexpr int64_t kMaxWholePreviewBytes = 70LL << 20;  // 73,400,320
inline constexpr int64_t kMaxPreviewRangeBytes = 4LL << 20;   // 4,194,304
inline constexpr int64_t kLazyLoadAboveBytes = 5LL << 20;     // 5,242,880

// The normalisation options of the default compare configuration: headers
// kept, footers dropped, tables kept, nothing excluded.
normalize::Options DefaultNormalizeOptions();

Json toDocumentDTO(const document::Document& d);

// The filter of the bid and reference file dialogs, which uploads pass too.
shell::FileFilter documentFileFilter();

// The MIME type of a document format, compared without letter case.
std::string mimeForFormat(std::string_view format);

using text::Base64Encode;

inline constexpr std::string_view kErrFigureOrdinal = "[ERR_INVALID_ARG] 图序无效";
inline constexpr std::string_view kVectorFigureHint = "该格式图片需在原编辑软件中查看（EMF/WMF）";

// The figure record of a picture: its data URL by format, or for a vector
// picture the hint without data.
Json documentFigureDTO(const std::string& docId, int64_t ordinal, const image::EmbeddedImage& img);

class DocumentService {
 public:
  // Without sidecars the page-manifest methods report no manifest and change
  // nothing.
  DocumentService(std::shared_ptr<document::Importer> importer, std::shared_ptr<document::Repository> repo,
                  normalize::ServicePtr normalizer, std::shared_ptr<normalize::Cache> normCache,
                  std::shared_ptr<const DocumentSidecars> sidecars = nullptr)
      : importer_(std::move(importer)),
        repo_(std::move(repo)),
        normalizer_(std::move(normalizer)),
        normCache_(std::move(normCache)),
        sidecars_(std::move(sidecars)) {}

  void SetContext(const shell::Context* ctx) { ctx_.store(ctx, std::memory_order_release); }

  Result<std::vector<std::string>> OpenFileDialog();
  // Files dropped on the window count as picked: the set of importable paths
  // becomes the dropped files that exist (folders and missing files left out),
  // which are returned in their cleaned form.
  std::vector<std::string> MarkDroppedFiles(const std::vector<std::string>& paths);
  Result<std::vector<std::string>> OpenScanFileDialog();
  // An upload from the page (a browser run): kept in the data folder, and
  // importable once whole, as a file picked in the dialog.
  Result<std::unique_ptr<shell::UploadReceiver>> OpenUpload(const std::string& fileName);
  Result<Json> ImportDocuments(const std::string& projectId, const std::vector<std::string>& paths);
  Result<Json> ImportScanDocuments(const std::string& projectId, const std::vector<std::string>& paths);
  Result<Json> ListDocuments(const std::string& projectId);
  Result<Json> GetDocument(const std::string& id);
  Status RemoveDocument(const std::string& projectId, const std::string& id);
  Status CancelParse(const std::string& id);

  // The structure ("ds47") and the comparable paragraphs of a parsed document,
  // read through the normalized cache.
  Result<Json> ListDocumentStructure(const std::string& id);
  Result<Json> ListDocumentParagraphs(const std::string& id);

  Result<Json> GetDocumentPreviewInfo(const std::string& id);
  Result<Json> GetDocumentPreview(const std::string& id);
  Result<Json> ReadDocumentPreviewRange(const std::string& id, int64_t offset, int64_t length);

  // Page manifests (see DocumentSidecars for what each does).
  Result<Json> GetDocumentSidecar(const std::string& id) const;
  void EnsurePreviewSidecarForDoc(const CancelToken& ctx, const document::Document& doc) const;
  std::vector<normalize::Paragraph> ApplySidecarPages(const CancelToken& ctx, const document::Document* doc,
                                                      const std::vector<normalize::Paragraph>& paragraphs) const;
  std::string SidecarSourceForDoc(const CancelToken& ctx, const document::Document* doc) const;
  // The figure of an ordinal (from 1) of a document's pictures, as a data URL;
  // a vector figure comes without data and with a hint.
  Result<Json> GetDocumentFigure(const std::string& id, int64_t ordinal);

  void Bind(shell::Dispatcher& table);

  struct Loaded {
    document::Document Doc;
    normalize::NormalizedDocumentPtr Norm;
  };
  Result<Loaded> loadNormalizedDocument(const std::string& id);

  struct PreviewBytes {
    std::string Data;
    std::string Mime;
  };
  Result<PreviewBytes> readDocumentPreview(const document::Document& doc);

 private:
  Result<std::vector<std::string>> openDialog(const shell::OpenDialogOptions& opts);
  Result<Json> importChecked(const std::string& projectId, const std::vector<std::string>& paths,
                             std::string_view emptyText, bool scan);

  std::atomic<const shell::Context*> ctx_{nullptr};
  std::shared_ptr<document::Importer> importer_;
  std::shared_ptr<document::Repository> repo_;
  normalize::ServicePtr normalizer_;
  std::shared_ptr<normalize::Cache> normCache_;
  std::shared_ptr<const DocumentSidecars> sidecars_;
  ImportPathAllowlist importPaths_;
};

}  // namespace tendra::app
