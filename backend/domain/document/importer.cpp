/*
 * Registers chosen files as documents of a project and supplies their parsed content. Import and
 * ImportScan share importAll, which has importOne save or find the record of each path and then
 * hands the ids that still need parsing to scheduleParseBatch; ResumeUnfinished queues what the
 * repository lists as unfinished. EnsureParsed takes the loading path: probeParseCache looks for
 * an entry that parserFits and needsReparse accept, and the registry's parser runs only on a miss.
 * A fresh parse or a changed structure also drops the document's entry in the normalize cache, so
 * that it cannot outlive the text it belongs to.
 */
#include "backend/domain/document/importer.h"

#include <filesystem>
#include <system_error>

#include "backend/base/hash.h"
#include "backend/base/log.h"
#include "backend/base/page_text.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/dom_engine.h"
#include "backend/domain/parse/docx/legacy.h"
#include "backend/domain/parse/docx/xml_engine.h"
#include "backend/domain/parse/pdf/finalize.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/domain/settings/settings.h"

namespace tendra::document {
namespace {

namespace fs = std::filesystem;

// Compared as prefixes by parserFits and needsReparse, so whatever follows them in a parser name
// plays no part.
constexpr const char* kOCRPdfPrefix = "pdf-ocr-";
constexpr const char* kOCRImagePrefix = "image-ocr-";
// The name of the DOCX engine before the current two; its entries up to this
// version are stale (later ones never come from it).
constexpr const char* kLegacyMorvaneName = "docx-morvane";
constexpr int64_t kLegacyMorvaneStaleUpTo = 8;

// An empty result means unsupported, which importOne turns into an error. The match is exact, so
// ext must be lower-case with its dot, as extensionOf gives it.
std::string_view OrdinaryFormat(std::string_view ext) {
  if (ext == ".pdf") return kFormatPDF;
  if (ext == ".docx") return kFormatDOCX;
  if (ext == ".doc") return kFormatDOC;
  return {};
}

bool IsImageExt(std::string_view ext) {
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".bmp" ||
         ext == ".webp";
}

// PDF is accepted by both kinds of import, images by a scan import alone.
std::string_view ScanFormat(std::string_view ext) {
  if (ext == ".pdf") return kFormatPDF;
  if (IsImageExt(ext)) return kFormatImage;
  return {};
}

// Both separators count on every platform: "C:\bids\a.pdf" and "/bids/a.pdf" both give "a.pdf". A
// path that ends in a separator gives an empty name.
std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// A dot before the last separator belongs to a directory: in "v1.2/readme" the last dot is at 2
// but the name starts at 5, so the result is empty. "A.PDF" gives ".pdf".
std::string extensionOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start) return "";
  return text::AsciiLower(path.substr(dot));
}

// Cancellation is tested before the deadline text, so an error that shows both reads as cancelled.
// A null or empty error gets the general message.
std::string parseFailMessage(const Error* err) {
  if (err == nullptr) return "解析失败";
  if (IsCancellation(*err)) return "已取消";
  if (text::Contains(err->Text(), kErrDeadlineText)) return "解析超时";
  if (err->Text().empty()) return "解析失败";
  // The row shows the reason in the user's words; the chain goes to the log.
  std::string shown = PageErrorText(err->Text());
  if (shown != err->Text()) log::Warn("parse failed", {{"err", err->Text()}});
  return shown;
}

// Whether a cached entry comes from a parser that this extension may use. The registry's name must
// match exactly, but recognised text of a PDF or image is accepted by its prefix although the
// registry may name another parser; otherwise an ordinary load would discard it. An empty registry
// name is ruled out first, since it would match an entry with an empty name.
bool parserFits(std::string_view cachedName, std::string_view registryName, std::string_view ext) {
  if (!registryName.empty() && cachedName == registryName) return true;
  if (ext == ".pdf") return cachedName.starts_with(kOCRPdfPrefix);
  if (IsImageExt(ext)) return cachedName.starts_with(kOCRImagePrefix);
  return false;
}

// May change doc: the block check calls HydrateFromTreeCache on the caller's object. The name and
// version tests come first, so an outdated entry is rejected without that work. A parser name that
// none of them knows is judged by the markup checks alone.
bool needsReparse(parse::ParsedDocument* doc) {
  if (doc == nullptr) return true;
  const std::string& name = doc->ParserName;
  const int64_t v = doc->ParseVersion;
  // Every floor is the version its engine writes now, so an entry of the current
  // engine is fresh and any older one is parsed again.
  if (name == kLegacyMorvaneName && v <= kLegacyMorvaneStaleUpTo) return true;
  if (name == parse::docx::kQuenbarParserName && v < parse::docx::kQuenbarParseVersion) return true;
  if (name == parse::docx::kXMLParserName && v < parse::docx::kXMLParseVersion) return true;
  // Both PDF engines share one version number, so raising it makes the entries of both stale.
  if ((name == parse::pdf::kParserNameFolioscan || name == parse::pdf::kParserNameRastovelle) &&
      v < parse::pdf::kPDFParseVersion)
    return true;
  if (name == parse::doc::kParserName && v < parse::doc::kParseVersion) return true;
  if ((name.starts_with(kOCRPdfPrefix) || name.starts_with(kOCRImagePrefix)) && v < ocr::kOCRParseVersion) return true;
  // Legacy markup makes an entry stale even at the current version.
  if (parse::ContainsLegacyMarkup(doc->PlainText)) return true;
  doc->HydrateFromTreeCache();
  for (const auto& b : doc->Blocks)
    if (parse::ContainsLegacyMarkup(b.Text)) return true;
  return false;
}

Importer::Importer(std::shared_ptr<Repository> repo, std::shared_ptr<parse::Cache> parseCache,
                   std::shared_ptr<normalize::Cache> normCache, std::shared_ptr<const parse::Registry> registry,
                   std::shared_ptr<event::Publisher> publisher, std::shared_ptr<SidecarHook> hook)
    : repo_(std::move(repo)),
      parseCache_(std::move(parseCache)),
      normCache_(std::move(normCache)),
      registry_(std::move(registry)),
      publisher_(std::move(publisher)),
      hook_(std::move(hook)) {}

void Importer::SetSidecarHook(std::shared_ptr<SidecarHook> hook) {
  // The hook can be replaced while other threads ask for it, so both accessors take hookMu_.
  std::lock_guard lock(hookMu_);
  hook_ = std::move(hook);
}

// Returns a copy of the pointer, so the hook stays alive for the caller even if SetSidecarHook
// replaces it right afterwards.
std::shared_ptr<SidecarHook> Importer::hook() const {
  std::lock_guard lock(hookMu_);
  return hook_;
}

void Importer::publishProgress(const std::string& id, const std::string& stage, const std::string& message) {
  // The publisher is optional; without one the event is dropped.
  if (publisher_) publisher_->PublishDocumentParseProgress(id, stage, message);
}

void Importer::publishParsed(const std::string& id, const std::string& status, const std::string& errorMsg) {
  if (publisher_) publisher_->PublishDocumentParsed(id, status, errorMsg);
}

// Zero or a negative setting selects the default, so neither can be used to switch the timeout
// off.
std::chrono::milliseconds Importer::parseTimeout() const {
  return ParseTimeout.count() > 0 ? ParseTimeout : kDefaultParseTimeout;
}

int Importer::parseWorkerLimit() const { return ParseWorkers > 0 ? ParseWorkers : kDefaultParseWorkers; }

// ---- import ---------------------------------------------------------------------

Result<Document> Importer::importOne(const CancelToken& ctx, const std::string& projectID, const std::string& path,
                                     bool scan) {
  // There are three outcomes: a new path is saved as pending, a known path with another hash is
  // reset to pending, and a known path with the same hash is returned without a save. Outside the
  // scan branch nothing is scheduled here; importAll does that from the returned status.
  const std::string name = BaseName(path);
  std::error_code ec;
  // This overload reports failure through ec instead of throwing, so a path that cannot be
  // examined becomes an ordinary error result.
  const auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return Fail("[ERR_INVALID_ARG] 文件不存在: " + name);
  if (fs::is_directory(st)) return Fail("[ERR_INVALID_ARG] 不能导入目录: " + name);
  const std::string ext = extensionOf(path);
  const std::string_view format = scan ? ScanFormat(ext) : OrdinaryFormat(ext);
  if (format.empty()) {
    return Fail(scan ? "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: " + ext
                     : "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: " + ext);
  }
  // Anything that is neither a directory nor a regular file counts as 0 bytes. A failed size query
  // does too, because file_size then returns the largest uintmax_t, which must not reach FileSize.
  const uintmax_t size = fs::is_regular_file(st) ? fs::file_size(path, ec) : 0;
  const int64_t fileSize = ec ? 0 : static_cast<int64_t>(size);
  // Hashed on every import, since the hash is what tells an unchanged file from an edited one
  // below.
  auto hash = hash::Sha256HexFile(path);
  if (!hash) return WrapFail("hash file " + name, hash.error());
  // A document is one file of the project: the same path is the same document,
  // while another bidder's byte copy under its own path is a document of its
  // own (and, with the first, an identical-file pair).
  auto existing = repo_->FindByPath(ctx, projectID, path);
  if (!existing) return Fail(existing.error());
  if (*existing && (*existing)->FileHash != *hash) {
    // The file changed since it was imported: the same document with the new
    // content, parsed anew (its cache entries are keyed by the old hash).
    Document doc = std::move(**existing);
    // ID, ProjectID and CreatedAt are kept, so references to the document stay valid. Page count
    // and error described the old content, and the pending status is what makes importAll queue
    // the document.
    doc.FileHash = *hash;
    doc.Format = std::string(format);
    doc.FileSize = fileSize;
    doc.PageCount = 0;
    doc.Status = std::string(kStatusPending);
    doc.ErrorMsg.clear();
    doc.UpdatedAt = timefmt::Now();
    if (auto saved = repo_->Save(ctx, doc); !saved) return WrapFail("save document", saved.error());
    return doc;
  }
  if (*existing) {
    const Document& doc = **existing;
    if (scan) {
      // Recognised again, alone and at once, whatever its status.
      scheduleParseBatch({doc.ID}, true);
    } else if (doc.Status == kStatusParsed) {
      // No parse is queued for an already parsed document, so the closing "done" stage has to be
      // published here.
      publishProgress(doc.ID, "cache_hit", "文件已存在，已用缓存（跳过解析）");
      publishProgress(doc.ID, "done", "已用缓存，跳过解析");
    }
    return doc;
  }
  Document doc;
  // NewDocumentID, when set, supplies the id in place of NewUuid.
  doc.ID = NewDocumentID ? NewDocumentID() : NewUuid();
  doc.ProjectID = projectID;
  doc.FilePath = path;
  doc.FileName = name;
  doc.FileHash = *hash;
  doc.Format = std::string(format);
  doc.FileSize = fileSize;
  doc.PageCount = 0;
  doc.Status = std::string(kStatusPending);
  doc.CreatedAt = doc.UpdatedAt = timefmt::Now();
  if (auto saved = repo_->Save(ctx, doc); !saved) return WrapFail("save document", saved.error());
  return doc;
}

// The answer is a snapshot: the lock is released on return, so a parse may start or end before the
// caller acts on it.
bool Importer::parseInFlight(const std::string& id) {
  std::lock_guard lock(mu_);
  return requestsPerDoc_.contains(id);
}

Result<std::vector<Document>> Importer::importAll(const CancelToken& ctx, const std::string& projectID,
                                                  const std::vector<std::string>& paths, bool scan) {
  if (text::TrimSpace(projectID).empty()) return Fail("[ERR_INVALID_ARG] 项目 ID 不能为空");
  if (paths.empty()) return Fail(scan ? "[ERR_INVALID_ARG] 请选择至少一个扫描件" : "[ERR_INVALID_ARG] 请选择至少一个文件");
  std::vector<Document> docs;
  std::vector<std::string> batch;
  std::optional<Error> failure;
  for (const std::string& raw : paths) {
    std::string_view trimmed = text::TrimSpace(raw);
    if (trimmed.empty()) continue;
    // FindByPath compares paths exactly, so the path is trimmed and cleaned before the lookup and
    // is stored in that form.
    const std::string path = settings::CleanPath(fs::path(std::string(trimmed))).string();
    auto doc = importOne(ctx, projectID, path, scan);
    if (!doc) {
      // The first failure ends the loop. For the paths good, bad, good, the first is saved and
      // queued if it needs parsing, the third is not looked at, and the call returns the error.
      failure = doc.error();
      break;
    }
    // A document left "parsing" with no parse in flight was cut off by an ended
    // process; without this nothing would ever parse it again.
    if (doc->Status == kStatusPending || doc->Status == kStatusFailed ||
        (doc->Status == kStatusParsing && !parseInFlight(doc->ID)))
      batch.push_back(doc->ID);
    docs.push_back(std::move(*doc));
  }
  // Documents saved before a failing entry are parsed all the same: otherwise they
  // would stay "pending" until the same content is imported again.
  scheduleParseBatch(batch, scan);
  if (failure) return Fail(*failure);
  // Reached with no documents when every path was blank.
  if (docs.empty()) return Fail(scan ? "[ERR_INVALID_ARG] 没有可导入的扫描件" : "[ERR_INVALID_ARG] 没有可导入的有效文件");
  return docs;
}

Result<std::vector<Document>> Importer::Import(const CancelToken& ctx, const std::string& projectID,
                                               const std::vector<std::string>& paths) {
  return importAll(ctx, projectID, paths, false);
}

Result<std::vector<Document>> Importer::ImportScan(const CancelToken& ctx, const std::string& projectID,
                                                   const std::vector<std::string>& paths) {
  return importAll(ctx, projectID, paths, true);
}

// Returns how many documents were queued. Those already in flight and those whose file is gone are
// not counted.
Result<int> Importer::ResumeUnfinished(const CancelToken& ctx) {
  auto unfinished = repo_->ListUnfinished(ctx);
  if (!unfinished) return Fail(unfinished.error());
  std::vector<std::string> ordinary, recognised;
  for (const Document& doc : *unfinished) {
    if (parseInFlight(doc.ID)) continue;
    std::error_code ec;
    // Checked before queuing, so a document whose file has vanished leaves the unfinished state
    // with a clear reason and takes no place in a batch. A failed check counts as a missing file.
    if (!fs::is_regular_file(doc.FilePath, ec)) {
      failQueuedParse(doc.ID, "[ERR_INVALID_ARG] 文件不存在: " + doc.FileName);
      continue;
    }
    (doc.Format == kFormatImage ? recognised : ordinary).push_back(doc.ID);
  }
  // Images go to the scan batch because the ordinary import has no format for them. Format does
  // not record how a PDF was imported, so PDFs resume in the ordinary batch.
  scheduleParseBatch(ordinary, false);
  scheduleParseBatch(recognised, true);
  return static_cast<int>(ordinary.size() + recognised.size());
}

// ---- loading ----------------------------------------------------------------------

Result<parse::ParsedDocumentPtr> Importer::adoptCacheHit(const CancelToken& ctx, const Document& doc,
                                                         parse::ParsedDocumentPtr parsed, bool ownEntry) {
  // A true result means the structure was annotated anew, so the entry must be stored again and a
  // failed write fails the load. Copying a hit found by content is best effort: if it fails, the
  // hit is still returned and a later load can find it by content again.
  if (parse::EnsureStructureAnnotated(parsed.get())) {
    if (auto st = parseCache_->Put(ctx, doc.ID, doc.FileHash, *parsed); !st)
      return WrapFail("write parse cache after structure reannotate", st.error());
    if (normCache_) (void)normCache_->Delete(ctx, doc.ID);
  } else if (!ownEntry) {
    // A hit found by content gets an entry of this document's own. The document's
    // own entry is not written back: it would store the same text again, and
    // every load of a large document would rewrite megabytes.
    (void)parseCache_->Put(ctx, doc.ID, doc.FileHash, *parsed);
  }
  return parsed;
}

Result<parse::ParsedDocumentPtr> Importer::probeParseCache(const CancelToken& ctx, const Document& doc) {
  // A null pointer in a successful result means a miss and leads to a parse; an error means the
  // cache itself failed and ends the load.
  if (!parseCache_) return parse::ParsedDocumentPtr{};
  const std::string ext = extensionOf(doc.FilePath);
  const std::string name = registry_ ? registry_->ParserNameForExt(ext) : std::string();
  auto fits = [&](const parse::ParsedDocumentPtr& hit) {
    return hit && parserFits(hit->ParserName, name, ext) && !needsReparse(hit.get());
  };
  // The document's own entry is tried first. The lookup by content then lets a copy of the same
  // file under another path reuse the parse, provided that entry passes the same fitness test.
  auto own = parseCache_->Get(ctx, doc.ID, doc.FileHash);
  if (!own) return Fail(own.error());
  if (fits(*own)) return adoptCacheHit(ctx, doc, std::move(*own), true);
  auto byContent = parseCache_->GetByContentHash(ctx, doc.FileHash);
  if (!byContent) return Fail(byContent.error());
  if (fits(*byContent)) return adoptCacheHit(ctx, doc, std::move(*byContent), false);
  return parse::ParsedDocumentPtr{};
}

Result<Importer::Ensured> Importer::ensureParsed(const CancelToken& ctx, const Document& doc) {
  auto hit = probeParseCache(ctx, doc);
  if (!hit) return Fail(hit.error());
  if (*hit) return Ensured{std::move(*hit), true};
  auto parsed = registry_->Parse(ctx, doc.FilePath);
  if (!parsed) return Fail(parsed.error());
  // Checked before the write, so a result that arrives after cancellation is not cached.
  if (ctx.stop_requested()) return Fail(CancelledError());
  if (parseCache_) {
    if (auto st = parseCache_->Put(ctx, doc.ID, doc.FileHash, **parsed); !st)
      return WrapFail("write parse cache", st.error());
  }
  // The result is ignored: a failed delete does not cost the caller the parse just made.
  if (normCache_) (void)normCache_->Delete(ctx, doc.ID);
  return Ensured{std::move(*parsed), false};
}

// The record's Status is neither consulted nor updated, so even a document marked "failed" is
// parsed here when the cache has nothing usable.
Result<parse::ParsedDocumentPtr> Importer::EnsureParsed(const CancelToken& ctx, const std::string& documentID) {
  auto doc = repo_->GetByID(ctx, documentID);
  if (!doc) return Fail(doc.error());
  auto ensured = ensureParsed(ctx, *doc);
  if (!ensured) return Fail(ensured.error());
  return std::move(ensured->Doc);
}

}  // namespace tendra::document
