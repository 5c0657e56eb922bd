/*
 * Keeps a library of reference documents: files are admitted, copied into the data directory,
 * parsed, normalised and stored as paragraphs that can be listed. A path must first be recorded in
 * importPaths_, by the dialog or by an upload, before an import accepts it. importOne then creates
 * the document row in the indexing state, and indexDocument moves it to indexed or the failure
 * path marks it failed. Paragraph listings read stored rows, whereas the structure view parses the
 * private copy again.
 */
#include "backend/app/services/reference_service.h"

#include "backend/app/wire/library_dto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "backend/app/services/document_service.h"
#include "backend/app/services/document_structure.h"
#include "backend/app/services/upload_store.h"
#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"
#include "backend/base/uuid.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/domain/settings/settings.h"

namespace tendra::app {

namespace fs = std::filesystem;

namespace {

const CancelToken kBackground{};

// Keys carry the dot and are lower-case, to match what importOne looks up. Returning one static
// map by reference lets its separate find and end calls refer to the same container.
const std::map<std::string, std::string, std::less<>>& referenceFormatByExt() {
  static const std::map<std::string, std::string, std::less<>> kFormats = {
      {".pdf", "pdf"}, {".docx", "docx"}, {".doc", "doc"}};
  return kFormats;
}

// Creates the directory on demand, so callers can write into the returned path without checking
// for it.
Result<fs::path> referenceStorageDir() {
  auto data = settings::DefaultDataDir();
  if (!data) return Fail(data.error());
  fs::path dir = *data / "reference";
  if (auto st = fileio::MkdirAll(dir); !st) return Fail(st.error());
  return dir;
}

// Copies with mode 0644: the copy is parsed again later and decides what text
// analyses leave out, so no other user may write it.
Status copyReferenceFile(const fs::path& source, const fs::path& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail("open " + source.string() + ": " + std::strerror(errno));
  // O_NOFOLLOW makes the open fail if the target name is a symbolic link, so the copy cannot be
  // written through it to another file.
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    // The message is built before close, which may overwrite errno.
    Error e("create " + target.string() + ": " + std::strerror(errno));
    ::close(in);
    return Fail(e);
  }
  char buf[1 << 16];
  Status result = Ok();
  // A write error breaks only the inner loop; the failed result then ends this one. Both paths
  // reach the closes below.
  while (result) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = Fail("read " + source.string() + ": " + std::strerror(errno));
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than asked. With 65536 bytes read and 40000 written, the next
    // turn writes the remaining 25536 from offset 40000.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        result = Fail("write " + target.string() + ": " + std::strerror(errno));
        break;
      }
      done += w;
    }
  }
  ::close(in);
  // Closing can report a write error that came late, so it counts as a failure, but it must not
  // replace an earlier and more precise one.
  if (::close(out) != 0 && result) result = Fail("close " + target.string() + ": " + std::strerror(errno));
  return result;
}

Json ParagraphDTO(const reference::Paragraph& p, const std::string& docName) {
  return ToJson(ReferenceParagraphDTO{p.ID, p.DocID, docName, p.Ordinal, p.ParaIndex, p.SectionID, p.BlockID,
                                      p.IsHeading, p.Text, p.TextPreview, p.Page});
}

}  // namespace

Json toReferenceDocumentDTO(const reference::Document& d) {
  return ToJson(ReferenceDocumentDTO{d.ID, d.Category, d.FileName, d.Format,
                                     d.FileSize, d.PageCount, d.Status, d.ParagraphCount, d.ErrorMsg,
                                     timefmt::UnixMillis(d.CreatedAt), timefmt::UnixMillis(d.UpdatedAt)});
}

// Short paragraphs are left out, so Ordinal and ParaIndex differ: if source paragraphs 0, 1 and 2
// lose the middle one, the kept two have ordinals 0 and 1 but ParaIndex 0 and 2. Ordinal is the
// position among kept paragraphs; ParaIndex points back into the normalised document.
std::vector<reference::Paragraph> buildReferenceParagraphs(const std::string& docId,
                                                           const std::vector<normalize::Paragraph>& paragraphs) {
  std::vector<reference::Paragraph> out;
  for (const auto& p : paragraphs) {
    std::string text(text::TrimSpace(parse::StripLegacyMarkup(p.Text)));
    // Length is measured after markup and outer space are removed, and in runes, so a Chinese
    // character counts as one and not as its three UTF-8 bytes.
    if (utf8::RuneCountUpTo(text, kMinReferenceParagraphRunes) < static_cast<size_t>(kMinReferenceParagraphRunes))
      continue;
    reference::Paragraph r;
    r.ID = NewUuid();
    r.DocID = docId;
    r.Ordinal = static_cast<int>(out.size());
    r.ParaIndex = p.Index;
    r.SectionID = p.SectionID;
    r.BlockID = p.BlockID;
    r.IsHeading = p.IsHeading;
    r.Page = p.Page;
    // The preview has to be cut before text is moved into r.Text on the next line.
    r.TextPreview = CutPreview(text, kParagraphPreviewRunes);
    r.Text = std::move(text);
    out.push_back(std::move(r));
  }
  return out;
}

// Marks the picked paths so that ImportReferenceDocuments will accept them; a failed dialog marks
// nothing.
Result<std::vector<std::string>> ReferenceService::OpenImportDialog() {
  auto picked = shell::OpenMultipleFilesDialog(
      ctx_.load(std::memory_order_acquire),
      {.Title = "导入参考库文档", .Filters = {documentFileFilter()}});
  if (!picked) return picked;
  importPaths_.Mark(*picked);
  return picked;
}

// Uploads reach the import by the same gate as the dialog: the callback adds the path it is given
// to importPaths_. It captures this, so the service must outlive the receiver's use of it.
Result<std::unique_ptr<shell::UploadReceiver>> ReferenceService::OpenUpload(const std::string& fileName) {
  auto data = settings::DefaultDataDir();
  if (!data) return Fail(data.error());
  return openUpload(*data, fileName, {documentFileFilter()}, [this](const std::string& p) { importPaths_.Add(p); });
}

Result<Json> ReferenceService::ImportReferenceDocuments(const std::vector<std::string>& paths) {
  if (paths.empty()) return Fail(std::string(kErrPickOneFile));
  // Checks the whole list before importing anything, so one refused path leaves the library
  // untouched.
  for (const auto& p : paths)
    if (!importPaths_.Allowed(p)) return Fail(std::string(kErrOnlyPicked));
  Json out = Json::array();
  for (const auto& p : paths) {
    auto doc = importOne(std::string(text::TrimSpace(p)));
    // Stops at the first failure. Documents imported earlier in the list stay in the library,
    // although the caller receives just the error.
    if (!doc) return Fail(doc.error());
    out.push_back(toReferenceDocumentDTO(*doc));
  }
  return out;
}

// Runs the cheap checks first, then hashing, and creates the copy and the row only for content the
// library does not hold yet.
Result<reference::Document> ReferenceService::importOne(const std::string& path) {
  const fs::path clean = fs::path(path).lexically_normal();
  std::error_code ec;
  const auto st = fs::status(clean, ec);
  if (ec || !fs::exists(st) || fs::is_directory(st))
    return Fail("[ERR_INVALID_ARG] 文件不存在: " + clean.filename().string());
  // The extension alone decides the format; the content is not looked at until parsing.
  const std::string dotted = document::extensionOf(clean.string());  // ".pdf", lower-cased
  auto fmt = referenceFormatByExt().find(dotted);
  if (fmt == referenceFormatByExt().end()) return Fail("[ERR_UNSUPPORTED_FORMAT] 不支持的格式: " + dotted);

  auto hash = hash::Sha256HexFile(clean);
  if (!hash) return Fail(hash.error());
  auto found = repo_->FindByHash(kBackground, *hash);
  if (!found) return Fail(found.error());
  // Matching is by content, so the same bytes under another file name return the existing
  // document, with its stored name and no second copy.
  if (*found) return std::move(**found);

  auto dir = referenceStorageDir();
  if (!dir) return Fail(dir.error());
  reference::Document doc;
  doc.ID = NewUuid();
  // Naming the copy by the new id prevents clashes between picked files that share a name. The
  // extension is kept, as the parser is handed just this path.
  const fs::path copy = *dir / (doc.ID + dotted);
  if (auto c = copyReferenceFile(clean, copy); !c) return Fail(c.error());

  doc.Category = std::string(reference::kCategoryTemplate);
  doc.FilePath = copy.string();
  doc.FileName = clean.filename().string();
  doc.FileHash = *hash;
  doc.Format = fmt->second;
  // An unreadable size is recorded as 0 instead of failing the import, since the copy has already
  // been made.
  doc.FileSize = static_cast<int64_t>(fs::file_size(clean, ec));
  if (ec) doc.FileSize = 0;
  doc.Status = std::string(reference::kStatusIndexing);
  doc.CreatedAt = doc.UpdatedAt = timefmt::Now();
  // The row goes in before indexing so that the outcome can be recorded on it. If the insert
  // fails, the copy is removed, because no row would lead to it.
  if (auto ins = repo_->InsertDocument(kBackground, doc); !ins) {
    fs::remove(copy, ec);
    return Fail(ins.error());
  }
  // After a failed indexing the row and the copy stay, with the status and message stored for
  // later listing, while the caller still gets an error. DeleteReferenceDocument clears both.
  if (auto idx = indexDocument(doc); !idx) {
    doc.Status = std::string(reference::kStatusFailed);
    doc.ErrorMsg = idx.error().Text();
    doc.UpdatedAt = timefmt::Now();
    (void)repo_->UpdateDocument(kBackground, doc);
    return Fail("[ERR_PARSE_FAILED] " + doc.FileName + ": " + idx.error().Text());
  }
  return doc;
}

// Fills in page count, status and paragraph count on the caller's doc as well as in the
// repository, so importOne can return doc without reading it back.
Status ReferenceService::indexDocument(reference::Document& doc) {
  if (!parser_ || !normalizer_) return Fail("解析服务未就绪");
  auto parsed = parser_->Parse(kBackground, doc.FilePath);
  if (!parsed) return Fail(parsed.error());
  int64_t pages = 0;
  // The page count is the highest page number on any block: pages 1, 3 and 2 give 3. When no block
  // has a positive page, a document with text counts as 1 page and one without as 0.
  for (const auto& b : (*parsed)->Blocks) pages = std::max(pages, b.Page);
  if (pages <= 0) pages = (*parsed)->PlainText.empty() ? 0 : 1;
  doc.PageCount = static_cast<int>(pages);
  auto norm = normalize::Normalize(*normalizer_, kBackground, doc.ID, parsed->get(), DefaultNormalizeOptions());
  if (!norm) return Fail(norm.error());
  auto paragraphs = buildReferenceParagraphs(doc.ID, (*norm)->Paragraphs);
  // A document with no paragraph long enough counts as a failed import, since it would add nothing
  // to the library.
  if (paragraphs.empty())
    return Fail("未提取到有效段落（至少 " + std::to_string(kMinReferenceParagraphRunes) + " 字）");
  // Paragraphs are stored before the status changes, so a row marked indexed already has its
  // paragraphs.
  if (auto st = repo_->ReplaceParagraphs(kBackground, doc.ID, paragraphs); !st) return st;
  doc.Status = std::string(reference::kStatusIndexed);
  doc.ParagraphCount = static_cast<int>(paragraphs.size());
  doc.ErrorMsg.clear();
  doc.UpdatedAt = timefmt::Now();
  return repo_->UpdateDocument(kBackground, doc);
}

Result<Json> ReferenceService::ListReferenceDocuments() {
  auto docs = repo_->ListDocuments(kBackground);
  if (!docs) return Fail(docs.error());
  Json out = Json::array();
  for (const auto& d : *docs) out.push_back(toReferenceDocumentDTO(d));
  return out;
}

Result<Json> ReferenceService::ListReferenceParagraphs(const std::string& id) {
  // Fetched for the file name, which paragraph rows lack, and so that a failed lookup gives an
  // error instead of an empty list.
  auto doc = repo_->GetDocument(kBackground, id);
  if (!doc) return Fail(doc.error());
  auto paras = repo_->ListParagraphsByDoc(kBackground, id);
  if (!paras) return Fail(paras.error());
  Json out = Json::array();
  for (const auto& p : *paras) out.push_back(ParagraphDTO(p, doc->FileName));
  return out;
}

Result<Json> ReferenceService::ListAllReferenceParagraphs() {
  auto all = repo_->ListAllParagraphs(kBackground);
  if (!all) return Fail(all.error());
  Json out = Json::array();
  for (const auto& p : all->Paragraphs) {
    // A paragraph whose document has no entry in FileNames is still listed, with an empty name.
    auto name = all->FileNames.find(p.DocID);
    out.push_back(ParagraphDTO(p, name == all->FileNames.end() ? std::string() : name->second));
  }
  return out;
}

// Rebuilt on each call from the stored copy, with the same normalise options as the import, so it
// works even after the file first picked has moved. It costs a full parse call and does not touch
// the stored paragraphs.
Result<Json> ReferenceService::GetReferenceDocumentStructure(const std::string& id) {
  if (!parser_ || !normalizer_) return Fail("[ERR_INTERNAL] 解析服务未就绪");
  auto doc = repo_->GetDocument(kBackground, id);
  if (!doc) return Fail(doc.error());
  if (doc->Status != reference::kStatusIndexed) return Fail("[ERR_INVALID_ARG] 参考文档尚未完成索引");
  auto parsed = parser_->Parse(kBackground, doc->FilePath);
  if (!parsed) return Fail("[ERR_PARSE_FAILED] " + parsed.error().Text());
  auto norm = normalize::Normalize(*normalizer_, kBackground, doc->ID, parsed->get(), DefaultNormalizeOptions());
  if (!norm) return Fail(norm.error());
  return buildDocumentStructure(doc->ID, doc->FileName, doc->Format, norm->get());
}

// The row is read first because its FilePath is needed once the row is gone. Deleting the row
// before the file means a failed delete leaves a document whose copy still exists.
Status ReferenceService::DeleteReferenceDocument(const std::string& id) {
  auto doc = repo_->GetDocument(kBackground, id);
  if (!doc) return Fail(doc.error());
  if (auto st = repo_->DeleteDocument(kBackground, id); !st) return st;
  std::error_code ec;
  fs::remove(doc->FilePath, ec);  // a copy already gone is no failure
  return Ok();
}

// The handlers capture this, so the service must stay alive for as long as the table can call
// them.
void ReferenceService::Bind(shell::Dispatcher& table) {
  const std::string s = "ReferenceService";
  table.Bind<>(s, "OpenImportDialog", [this] { return OpenImportDialog(); });
  table.Bind<std::vector<std::string>>(s, "ImportReferenceDocuments",
                                       [this](std::vector<std::string> p) { return ImportReferenceDocuments(p); });
  table.Bind<>(s, "ListReferenceDocuments", [this] { return ListReferenceDocuments(); });
  table.Bind<std::string>(s, "ListReferenceParagraphs", [this](std::string id) { return ListReferenceParagraphs(id); });
  table.Bind<>(s, "ListAllReferenceParagraphs", [this] { return ListAllReferenceParagraphs(); });
  table.Bind<std::string>(s, "GetReferenceDocumentStructure",
                          [this](std::string id) { return GetReferenceDocumentStructure(id); });
  table.Bind<std::string>(s, "DeleteReferenceDocument", [this](std::string id) { return DeleteReferenceDocument(id); });
}

}  // namespace tendra::app
