// The document importer: brings the user's bid files into a project and hands
// out their parsed form.
//
// Import hashes each file, reuses the project's document of the same path (its
// content updated and parsed anew when the file changed) or saves a new
// "pending" one, and schedules the background parse of every document that still
// needs one. Two paths of one content are two documents; the second parses from
// the first's cache entry. The background parses run through a pool of parse slots
// (ParseWorkers, 3 by default): a scheduled document first waits for a running
// commit of the same document and then for a slot, together at most ParseTimeout
// (180 s by default), and its parse has another ParseTimeout counted from the
// parse's last sign of progress (a scan beats at every page), so only a parse
// that stops advancing runs out of time. Each request of a
// document takes a new generation; the newest cancels the older ones and alone may
// write a status, publish an event or commit its result. Waiting documents hold no
// thread: one manager thread keeps the queue, and only a running parse has
// threads of its own (the job, and the parser it waits for).
//
// EnsureParsed answers from the parse cache when its entry is valid and otherwise
// parses the file on the caller's thread; it changes no document status.
//
// Thread safety: every public operation may be called from any thread. The
// destructor cancels what is queued or running (those documents end "failed"
// with "已取消" when the store still takes the write) and waits for every
// background thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/document/document.h"
#include "backend/domain/event/publisher.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/ocr/ocr.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/parse/registry.h"

namespace tendra::document {

inline constexpr std::chrono::milliseconds kDefaultParseTimeout{180'000};
inline constexpr int kDefaultParseWorkers = 3;

inline constexpr std::string_view kFormatPDF = "pdf";
inline constexpr std::string_view kFormatDOCX = "docx";
inline constexpr std::string_view kFormatDOC = "doc";
inline constexpr std::string_view kFormatImage = "image";

// Builds the page manifest of a document after a committed parse. The importer
// ignores its result.
class SidecarHook {
 public:
  virtual ~SidecarHook() = default;
  virtual Status EnsureSidecar(const CancelToken& ctx, const Document& doc, const parse::ParsedDocument& parsed) = 0;
};

// Picks the OCR provider for a forced recognition (ocr::SelectedProvider by default).
using ProviderSelector = std::function<ocr::ProviderPtr()>;

class Importer {
 public:
  // Every collaborator but the registry and the repository may be null: without a
  // parse cache nothing is cached, without a normalized cache nothing is cleared,
  // without a publisher no event goes out.
  Importer(std::shared_ptr<Repository> repo, std::shared_ptr<parse::Cache> parseCache,
           std::shared_ptr<normalize::Cache> normCache, std::shared_ptr<const parse::Registry> registry,
           std::shared_ptr<event::Publisher> publisher, std::shared_ptr<SidecarHook> hook = nullptr);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Both limits are read when a parse is scheduled; set them before the first
  // import. Zero or less means the default.
  std::chrono::milliseconds ParseTimeout{0};
  int ParseWorkers = 0;
  ProviderSelector SelectProvider;
  // Gives each newly imported document its id; empty, a random UUID. Tests set
  // it to fix the order of ids. Set it before the first import.
  std::function<std::string()> NewDocumentID;

  // Imports the files into the project, in order; see the file comment. Errors:
  // "[ERR_INVALID_ARG] 项目 ID 不能为空", "[ERR_INVALID_ARG] 请选择至少一个文件",
  // "[ERR_INVALID_ARG] 没有可导入的有效文件", and the first entry's failure
  // ("[ERR_INVALID_ARG] 文件不存在: <name>", "[ERR_INVALID_ARG] 不能导入目录: <name>",
  // "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: <ext>", "hash file <name>: ...", "save
  // document: ...", or the store's error). On a failure the documents saved for
  // earlier entries stay in the project and are scheduled all the same, so none is
  // left "pending" with no parse coming.
  Result<std::vector<Document>> Import(const CancelToken& ctx, const std::string& projectID,
                                       const std::vector<std::string>& paths);
  // The same for scanned PDFs and pictures, parsed by forced recognition; an
  // existing document of the same path is recognised again whatever its status.
  // Texts: "[ERR_INVALID_ARG] 请选择至少一个扫描件", "[ERR_INVALID_ARG] 没有可导入的扫描件",
  // "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: <ext>".
  Result<std::vector<Document>> ImportScan(const CancelToken& ctx, const std::string& projectID,
                                           const std::vector<std::string>& paths);

  // The document's parsed form: a valid parse-cache entry (written under this
  // document's id when it was found by content), else a parse now, then cached.
  // Errors: the store's ("[ERR_NOT_FOUND] 文档不存在"), the parser's, the token's,
  // "write parse cache: ...".
  Result<parse::ParsedDocumentPtr> EnsureParsed(const CancelToken& ctx, const std::string& documentID);

  void SetSidecarHook(std::shared_ptr<SidecarHook> hook);

  // At start-up: documents an ended process left "pending" or "parsing" are
  // scheduled again (pictures by forced recognition), and those whose file is
  // gone end "failed" with "[ERR_INVALID_ARG] 文件不存在: <name>". Returns how
  // many were scheduled; a document with a parse in flight is left alone.
  Result<int> ResumeUnfinished(const CancelToken& ctx);

  // Cancels every queued and the running parse of the document; a commit that has
  // begun completes. "[ERR_INVALID_ARG] 文档 ID 不能为空" for an empty id.
  Status CancelParse(const std::string& documentID);

  // Blocks until no parse is queued or running (for tests and shutdown).
  void WaitIdle();

  // ---- inner steps, exposed for tests ------------------------------------------------

  struct Ensured {
    parse::ParsedDocumentPtr Doc;
    bool FromCache = false;
  };
  Result<Ensured> ensureParsed(const CancelToken& ctx, const Document& doc);
  // A valid cache entry of the document (adopted), or nullptr.
  Result<parse::ParsedDocumentPtr> probeParseCache(const CancelToken& ctx, const Document& doc);
  std::chrono::milliseconds parseTimeout() const;
  int parseWorkerLimit() const;

 private:
  struct ParseBatch;
  struct Request;
  struct Job;
  struct CancelEntry {
    uint64_t gen = 0;
    std::shared_ptr<std::stop_source> cancel;
  };

  Result<Document> importOne(const CancelToken& ctx, const std::string& projectID, const std::string& path, bool scan);
  Result<std::vector<Document>> importAll(const CancelToken& ctx, const std::string& projectID,
                                          const std::vector<std::string>& paths, bool scan);
  // ownEntry: the hit is this document's own entry for its current hash.
  Result<parse::ParsedDocumentPtr> adoptCacheHit(const CancelToken& ctx, const Document& doc,
                                                 parse::ParsedDocumentPtr parsed, bool ownEntry);
  std::shared_ptr<SidecarHook> hook() const;
  void publishProgress(const std::string& id, const std::string& stage, const std::string& message);
  void publishParsed(const std::string& id, const std::string& status, const std::string& errorMsg);

  // The background pool.
  void scheduleParseBatch(const std::vector<std::string>& ids, bool force);
  bool parseInFlight(const std::string& id);
  void managerLoop();
  void runParseJob(const std::shared_ptr<Request>& req);
  void jobBody(const std::shared_ptr<Request>& req);
  Result<Ensured> runParseWorker(const std::shared_ptr<Request>& req, const Document& doc,
                                 const std::stop_token& parseToken);
  // stop and deadline bound the sidecar hook as they bound the parse.
  void finishParseSuccess(const std::shared_ptr<Request>& req, Document doc, const parse::ParsedDocument& parsed,
                          bool fromCache, const std::stop_token& stop,
                          std::chrono::steady_clock::time_point deadline);
  void runSidecarHook(const Document& doc, const parse::ParsedDocument& parsed, const std::stop_token& stop,
                      std::chrono::steady_clock::time_point deadline);
  void failParse(const std::shared_ptr<Request>& req, const std::string& text);
  void failQueuedParse(const std::string& id, const std::string& text);
  void endWait(const std::shared_ptr<Request>& req);

  // Control operations; the caller holds mu_.
  uint64_t beginParseGenLocked(const std::string& id);
  uint64_t currentParseGenLocked(const std::string& id) const;
  bool beginParseCommitLocked(const std::string& id, uint64_t gen);
  void endParseCommitLocked(const std::string& id, uint64_t gen);
  bool isDocCommittingLocked(const std::string& id) const;
  void registerParseCancelLocked(const std::string& id, uint64_t gen, std::shared_ptr<std::stop_source> cancel);
  void unregisterParseCancelLocked(const std::string& id, uint64_t gen);
  void finishParseGenLocked(const std::string& id, uint64_t gen);
  bool isCurrent(const std::string& id, uint64_t gen);

  std::shared_ptr<Repository> repo_;
  std::shared_ptr<parse::Cache> parseCache_;
  std::shared_ptr<normalize::Cache> normCache_;
  std::shared_ptr<const parse::Registry> registry_;
  std::shared_ptr<event::Publisher> publisher_;

  mutable std::mutex hookMu_;
  std::shared_ptr<SidecarHook> hook_;

  // The parse-control record, the queue and the slots, all under mu_.
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t seq_ = 0;
  std::map<std::string, uint64_t> tip_;
  std::map<std::string, int> inflight_;
  std::map<std::string, uint64_t> committing_;
  std::map<std::string, CancelEntry> cancels_;
  std::map<std::string, std::set<std::shared_ptr<Request>>> waitCancels_;
  std::deque<std::shared_ptr<Request>> waiting_;  // queued requests, in scheduling order
  std::map<std::string, int> requestsPerDoc_;     // requests queued or running
  int running_ = 0;
  std::map<uint64_t, std::thread> jobThreads_;
  std::vector<uint64_t> finishedJobs_;
  uint64_t nextJob_ = 0;
  bool shutdown_ = false;
  std::thread manager_;
};

// Whether a cached parse is stale: absent; written by an engine version older than
// the one that engine writes now ("docx-morvane" of version 8 or lower always);
// or its plain text or a block text (rebuilt from the tree, in place) still holds
// word-processing markup.
bool needsReparse(parse::ParsedDocument* doc);

// Whether a cached entry's parser fits the file: the registry's parser for the
// extension, or a recognition result of the same kind of file ("pdf-ocr-..." for
// a PDF, "image-ocr-..." for a picture).
bool parserFits(std::string_view cachedName, std::string_view registryName, std::string_view ext);

// A parse whose cache entry could not be written (a full disk, most often): the
// document is parsed anew when its file is imported again, and the text says so.
inline constexpr std::string_view kCacheWriteFailedText =
    "写入解析缓存失败（磁盘空间可能不足）：释放空间后重新导入该文件即可重新解析";

// The error a parse gets when its time limit passes.
inline constexpr std::string_view kErrDeadlineText = "parse deadline exceeded";

// "已取消" for a cancellation, "解析超时" for an expired time limit, else the
// error's text, "解析失败" when that is empty.
std::string parseFailMessage(const Error* err);

// The lower-cased text from the last "." after the last "/" or "\", or "".
std::string extensionOf(std::string_view path);

}  // namespace tendra::document
