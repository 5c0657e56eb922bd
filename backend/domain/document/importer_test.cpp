/*
 * Runs Importer against a real SQLite database in a temporary directory and checks what an import
 * leaves behind: the document row, the parse cache entry and the published events. An import
 * returns while its parses go on in other threads, so a test calls WaitIdle, or waits on
 * TestParser's counters, before it reads results. TestParser can hold a parse at a known point,
 * which lets a test cancel, delete or supersede it there. Recorder and RecordingHook collect the
 * importer's output under their own locks. The later tests check the cache rules directly and put
 * other recognition engines in place.
 */
#include "backend/domain/document/importer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/base/heartbeat.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/docx/dom_engine.h"
#include "backend/domain/parse/docx/legacy.h"
#include "backend/domain/parse/docx/xml_engine.h"
#include "backend/domain/parse/pdf/finalize.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/repositories.h"

namespace tendra::document {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::Not;
using testing::ElementsAre;
using testing::HasSubstr;

// ---- a recording publisher ---------------------------------------------------------

struct Event {
  std::string kind;  // "progress" or "parsed"
  std::string doc;
  std::string what;  // stage or status
  std::string text;  // message or error
  // Compares all four strings, so whole event sequences can be matched with ElementsAre and single
  // events counted with std::count.
  bool operator==(const Event&) const = default;
};

// gtest finds this operator by argument-dependent lookup and prints readable events when a match
// fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.kind << " " << e.doc << " " << e.what << " \"" << e.text << "\"}";
}

// Expected events leave the document id empty because Recorder::Of clears it, so the two sides
// compare equal whatever id the store gave out.
Event Progress(const std::string& stage, const std::string& text) { return {"progress", "", stage, text}; }
Event Parsed(const std::string& status, const std::string& text = "") { return {"parsed", "", status, text}; }

// Keeps parse events in the order they arrive. Writers and readers both take mu_, since a parse
// publishes while the test thread is still running.
class Recorder final : public event::Publisher {
 public:
  // Compare and error events are dropped, so an empty All() speaks for parse events alone.
  void PublishCompareCompleted(const std::string&, const std::string&) override {}
  void PublishCompareFailed(const std::string&, const std::string&) override {}
  void PublishCompareProgress(const std::string&, const std::string&, double, const std::string&) override {}
  void PublishError(const std::string&, const std::string&) override {}
  void PublishDocumentParseProgress(const std::string& doc, const std::string& stage,
                                    const std::string& message) override {
    std::lock_guard lock(mu_);
    events_.push_back({"progress", doc, stage, message});
  }
  void PublishDocumentParsed(const std::string& doc, const std::string& status, const std::string& err) override {
    std::lock_guard lock(mu_);
    events_.push_back({"parsed", doc, status, err});
  }
  // The events of one document, without its id.
  std::vector<Event> Of(const std::string& doc) {
    std::lock_guard lock(mu_);
    std::vector<Event> out;
    // Taken by value: the id is cleared on the copy, and the recorded event must keep its own for
    // later calls.
    for (Event e : events_) {
      if (e.doc != doc) continue;
      e.doc.clear();
      out.push_back(e);
    }
    return out;
  }
  std::vector<Event> All() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Separates the phases of a test. A parse still in flight keeps publishing, so its later events
  // land in the cleared list.
  void Clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<Event> events_;
};

// ---- a controllable parser ------------------------------------------------------------

// Stands in for the DOCX parser. Each call takes the next mode from a script
// (the last repeats): return at once, fail, block until cancelled, or block until
// released whatever the token says.
class TestParser final : public parse::Parser {
 public:
  // kAdvance: shows progress every 50 ms for 1.2 s (a long scan), then returns.
  enum class Mode { kReturn, kFail, kBlockUntilCancelled, kBlockIgnoringCancel, kAdvance };

  // Uses the real DOCX parser's name, and its version below, so that cached results of this parser
  // pass the importer's checks for a fitting and current entry.
  std::string Name() const override { return parse::docx::kQuenbarParserName; }
  std::vector<std::string> SupportedFormats() const override { return {".docx"}; }

  // Holds mu_ for the whole call except while waiting on cv_. The waits release the lock, and that
  // is what lets several calls be active at once and lets tests read the counters meanwhile.
  Result<parse::ParsedDocumentPtr> Parse(const CancelToken& ctx, const std::string& path) const override {
    // The callback is made before the lock is taken and outlives it, so that a
    // cancellation arriving at any moment can take the lock.
    std::stop_callback wake(ctx, [this] {
      // Locking before the notify means a waiter is either asleep or has yet to test the token, so
      // the wake-up can't fall between its test and its sleep. If the token is already stopped,
      // this runs inside the constructor on the same thread, where an already held mu_ would
      // deadlock.
      std::lock_guard l(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    // The number of earlier calls serves as the index, clamped to the last entry: with two modes,
    // call 1 takes entry 0 and calls 2, 3 and so on take entry 1. An empty script is tested first
    // because size() - 1 would wrap around.
    const Mode mode = script_.empty() ? Mode::kReturn : script_[std::min(calls_, script_.size() - 1)];
    // Counted from 1 and written into PlainText, so a test can tell which call produced a cached
    // result.
    const size_t call = ++calls_;
    ++active_;
    maxActive_ = std::max(maxActive_, active_);
    // Wakes tests in WaitFor that wait for this call to become active.
    cv_.notify_all();
    // Release ends this wait too, so a test can finish such a call without cancelling it.
    if (mode == Mode::kBlockUntilCancelled) cv_.wait(lock, [&] { return ctx.stop_requested() || released_; });
    if (mode == Mode::kBlockIgnoringCancel) cv_.wait(lock, [&] { return released_; });
    if (mode == Mode::kAdvance) {
      Heartbeat* progress = CurrentHeartbeat();
      // 24 waits of 50 ms make about 1.2 s. The wait has no predicate, so a notification from
      // another call or from a cancellation cuts it short, and the loop condition then sees a
      // stopped token.
      for (int i = 0; i < 24 && !ctx.stop_requested(); ++i) {
        cv_.wait_for(lock, std::chrono::milliseconds(50));
        if (progress) progress->Beat();
      }
    }
    // The counters change before the function has returned, so returned_ tells nothing about the
    // commit. A test that needs the commit must still poll the store or call WaitIdle.
    --active_;
    ++returned_;
    cv_.notify_all();
    if (mode == Mode::kFail) return Fail("[ERR_PARSE_FAILED] 测试解析失败");
    // Applies to the blocking modes as well: a call that ignored its cancellation and is released
    // later yields the cancelled error, not a document.
    if (ctx.stop_requested()) return Fail(CancelledError());
    auto doc = std::make_shared<parse::ParsedDocument>();
    doc->ParserName = Name();
    doc->ParseVersion = parse::docx::kQuenbarParseVersion;
    doc->PlainText = "call " + std::to_string(call) + " " + fs::path(path).filename().string();
    // Becomes PageCount 3 in the stored document, which shows that metadata survives the way
    // through the cache.
    doc->RawMetadata["page_count"] = "3";
    return doc;
  }

  // Modes are picked by the total call count, which is not reset here. A script set after two
  // calls would start at its third entry, so set it before the first parse.
  void Script(std::vector<Mode> modes) {
    std::lock_guard lock(mu_);
    script_ = std::move(modes);
  }
  // Stays in effect: after one release, later calls in a blocking mode return without waiting.
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // Waits (up to 20 s) until pred holds over (active, calls, returned).
  bool WaitFor(const std::function<bool(size_t active, size_t calls, size_t returned)>& pred) const {
    std::unique_lock lock(mu_);
    // pred runs with mu_ held, so it must use its arguments and not call Calls or MaxActive, which
    // would lock mu_ again. After 20 s the result is false and the caller's assertion fails.
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return pred(active_, calls_, returned_); });
  }
  // The highest number of calls ever active together. It proves a limit for the whole run, where
  // the current count is only a sample.
  size_t MaxActive() const {
    std::lock_guard lock(mu_);
    return maxActive_;
  }
  size_t Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  // Mutable, like the counters, because Parse is const in the interface yet has to lock, count and
  // notify.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Mode> script_;
  mutable size_t calls_ = 0;
  mutable size_t active_ = 0;
  mutable size_t maxActive_ = 0;
  mutable size_t returned_ = 0;
  bool released_ = false;
};

// Writes one entry per call and returns a failure on both paths. A document that still ends
// "parsed" therefore shows that the importer keeps the parse when its hook fails.
class RecordingHook final : public SidecarHook {
 public:
  Status EnsureSidecar(const CancelToken& ctx, const Document& doc, const parse::ParsedDocument& parsed) override {
    if (waitForStop) {
      // Stands for a slow read of a sibling file; the bound is far past any limit.
      std::mutex m;
      // The _any variant is needed for the wait_for overload that takes a stop token.
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate never holds, so wait_for returns false on a stop as well as after 30 s.
      // Asking the token afterwards tells the two apart.
      const bool stopped = cv.wait_for(lock, ctx, std::chrono::seconds(30), [] { return false; }) || ctx.stop_requested();
      // Taken only after the wait, so that Calls is not held up while the hook is busy.
      std::lock_guard calls_lock(mu_);
      calls.push_back(stopped ? "stopped" : "ran out");
      return Fail("hook failures are ignored");
    }
    std::lock_guard lock(mu_);
    // Records the status the hook was handed, so a test can see that it ran after the document
    // became "parsed".
    calls.push_back(doc.ID + " " + doc.Status + " " + parsed.ParserName);
    return Fail("hook failures are ignored");
  }
  // Atomic because the test thread sets it and the thread that runs the hook reads it.
  std::atomic<bool> waitForStop{false};
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls;
};

// ---- the fixture -------------------------------------------------------------------------

constexpr const char* kProject = "project-1";

// Holds the store, caches, publisher and hook outside the importer. A test can therefore destroy
// an importer and build another over the same data, as after a restart.
class ImporterTest : public testing::Test {
 protected:
  void SetUp() override {
    auto db = storage::Open(tmp_.Path() / "tendra.db");
    // A fatal failure in SetUp keeps gtest from running the test body, which would otherwise use
    // null stores.
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
    repo_ = std::make_shared<storage::SQLiteDocumentRepo>(db_);
    parseCache_ = std::make_shared<cache::SQLiteParseCache>(db_);
    normCache_ = std::make_shared<cache::SQLiteNormalizedCache>(db_);
    publisher_ = std::make_shared<Recorder>();
    hook_ = std::make_shared<RecordingHook>();
  }

  // The real parsers, as the program registers them.
  std::shared_ptr<parse::Registry> RealRegistry() {
    auto r = parse::NewRegistry();
    r->Register(std::make_shared<parse::docx::Parser>());
    r->Register(std::make_shared<parse::doc::Parser>());
    r->Register(std::make_shared<parse::pdf::Parser>());
    return r;
  }
  // Registers parser_ last, under the name and extension of the real DOCX parser. The tests rely
  // on this later registration being the one that answers for .docx; PDF and DOC keep their real
  // parsers.
  std::shared_ptr<parse::Registry> TestRegistry() {
    auto r = RealRegistry();
    r->Register(parser_);
    return r;
  }
  // Each importer shares the fixture's publisher and hook. Tests set ParseWorkers, ParseTimeout
  // and SelectProvider on the result before their first import.
  std::unique_ptr<Importer> Make(std::shared_ptr<parse::Registry> registry) {
    return std::make_unique<Importer>(repo_, parseCache_, normCache_, std::move(registry), publisher_, hook_);
  }

  // A small file with its own content, so that each gets its own hash.
  std::string Placeholder(const std::string& name, const std::string& content = "") {
    const fs::path p = tmp_.Path() / name;
    // Without explicit content the name goes into the bytes, so "a.docx" and "b.docx" hash
    // differently; passing equal content makes equal hashes on purpose. EXPECT is used because
    // ASSERT needs a function returning void.
    EXPECT_TRUE(fileio::WriteFileAtomic(p, content.empty() ? "placeholder " + name : content));
    return p.string();
  }
  std::string Copy(const std::string& fixture, const std::string& name) {
    const fs::path to = tmp_.Path() / name;
    fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / fixture, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  // Reads the row anew. The documents that Import returns are snapshots and still say "pending"
  // after the parse has ended.
  Document Stored(const std::string& id) {
    auto d = repo_->GetByID({}, id);
    // gtest evaluates the streamed text only on failure, so error() is not reached for a
    // successful result. A failed lookup gives an empty Document, and the caller's comparisons
    // then fail without a crash.
    EXPECT_TRUE(d) << d.error().Text();
    return d ? *d : Document{};
  }
  int64_t Rows() {
    auto conn = db_->Acquire();
    auto st = conn.Prepare("SELECT COUNT(*) FROM documents");
    // Step has to run before the column can be read. COUNT(*) yields one row even for an empty
    // table, so zero documents is a normal result here.
    EXPECT_TRUE(st && *st->Step());
    return st->Int64(0);
  }

  // Declared first and so destroyed last: the directory outlives the members that keep the
  // database file in it open.
  fileio::TempDir tmp_{"importer-test"};
  std::shared_ptr<storage::Database> db_;
  std::shared_ptr<storage::SQLiteDocumentRepo> repo_;
  std::shared_ptr<cache::SQLiteParseCache> parseCache_;
  std::shared_ptr<cache::SQLiteNormalizedCache> normCache_;
  std::shared_ptr<Recorder> publisher_;
  std::shared_ptr<RecordingHook> hook_;
  // Shared with the registry, so a test can script, release and observe the parser while an
  // importer is using it.
  std::shared_ptr<TestParser> parser_ = std::make_shared<TestParser>();
};

using Mode = TestParser::Mode;

// ---- import ------------------------------------------------------------------------------

TEST_F(ImporterTest, ImportRefusesBadArgumentsAndFiles) {
  // One importer serves all cases, so a refused call that stored a row or published an event would
  // show in the two checks after the loop.
  auto imp = Make(RealRegistry());
  // The name carries a supported extension, so the refusal must come from its being a directory.
  fs::create_directories(tmp_.Path() / "folder.docx");
  const std::string txt = Placeholder("notes.txt");
  const std::string bare = Placeholder("README");
  struct Case {
    std::string project;
    std::vector<std::string> paths;
    // Chooses ImportScan, which words its errors for empty and blank lists differently from
    // Import.
    bool scan;
    // The full text, code included. BID.DOCX expects ".docx", so the extension is lowercased
    // before it is reported; README has none, so its message ends after the colon and space.
    std::string want;
  } cases[] = {
      {"  ", {txt}, false, "[ERR_INVALID_ARG] 项目 ID 不能为空"},
      {kProject, {}, false, "[ERR_INVALID_ARG] 请选择至少一个文件"},
      {kProject, {}, true, "[ERR_INVALID_ARG] 请选择至少一个扫描件"},
      {kProject, {" ", "\t"}, false, "[ERR_INVALID_ARG] 没有可导入的有效文件"},
      {kProject, {" "}, true, "[ERR_INVALID_ARG] 没有可导入的扫描件"},
      {kProject, {txt}, false, "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .txt"},
      {kProject, {bare}, false, "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: "},
      {kProject, {Placeholder("BID.DOCX")}, true, "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: .docx"},
      {kProject, {(tmp_.Path() / "folder.docx").string()}, false, "[ERR_INVALID_ARG] 不能导入目录: folder.docx"},
      {kProject, {(tmp_.Path() / "gone.docx").string()}, false, "[ERR_INVALID_ARG] 文件不存在: gone.docx"},
  };
  for (const auto& c : cases) {
    auto r = c.scan ? imp->ImportScan({}, c.project, c.paths) : imp->Import({}, c.project, c.paths);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Text(), c.want);
  }
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(publisher_->All().empty());
}

// Fixes the whole event order of a normal parse: queued, parsing status, started, parsing
// progress, parsed status, done. The first result shows "pending" because the parse is still to
// come.
TEST_F(ImporterTest, RealDocxAndPdfGoFromPendingToParsedWithTheExactEvents) {
  auto imp = Make(RealRegistry());
  const std::string docx = std::string(TEST_DOCUMENTS_DIR) + "/bid_road_original.docx";
  // The "/./" here and the blanks around the DOCX path below must not reach the stored paths.
  // Documents are recognised by path, so two spellings would otherwise count as two files.
  const std::string pdf = std::string(TEST_DOCUMENTS_DIR) + "/./bid_road_edited.pdf";
  auto docs = imp->Import({}, kProject, {"  " + docx + " ", pdf});
  ASSERT_TRUE(docs) << docs.error().Text();
  ASSERT_EQ(docs->size(), 2u);
  EXPECT_EQ((*docs)[0].Status, "pending");
  EXPECT_EQ((*docs)[0].Format, "docx");
  EXPECT_EQ((*docs)[0].FileName, "bid_road_original.docx");
  EXPECT_EQ((*docs)[0].FilePath, docx);  // trimmed
  EXPECT_EQ((*docs)[1].FilePath, std::string(TEST_DOCUMENTS_DIR) + "/bid_road_edited.pdf");  // cleaned
  EXPECT_EQ((*docs)[1].Format, "pdf");
  EXPECT_EQ((*docs)[0].FileHash, *hash::Sha256HexFile(docx));
  EXPECT_EQ((*docs)[0].FileSize, static_cast<int64_t>(fs::file_size(docx)));
  imp->WaitIdle();

  // The two parses may start in either order. The test therefore asks that "1/2" and "2/2" both
  // occur, not which document gets which.
  std::set<std::string> counters;
  for (const Document& d : *docs) {
    const Document s = Stored(d.ID);
    EXPECT_EQ(s.Status, "parsed");
    EXPECT_EQ(s.ErrorMsg, "");
    auto ev = publisher_->Of(d.ID);
    ASSERT_EQ(ev.size(), 6u) << testing::PrintToString(ev);
    EXPECT_EQ(ev[0], Progress("queued", "排队等待解析 0/2"));
    EXPECT_EQ(ev[1], Parsed("parsing"));
    EXPECT_EQ(ev[2].what, "started");
    // Takes what follows the first space: "开始解析 1/2" gives "1/2". The search goes by bytes, which
    // is sound in UTF-8 because no byte of a Chinese character equals a space.
    const std::string n = ev[2].text.substr(ev[2].text.find(' ') + 1);
    counters.insert(n);
    EXPECT_EQ(ev[3], Progress("parsing", "解析中 " + n));
    EXPECT_EQ(ev[4], Parsed("parsed"));
    EXPECT_EQ(ev[5].what, "done");
    // Only the start is compared, as the order in which the parses finish is not fixed either.
    EXPECT_THAT(ev[5].text, testing::StartsWith("解析完成 "));
    auto cached = parseCache_->Get({}, d.ID, d.FileHash);
    // Two conditions, because a cache miss is a successful result that holds a null pointer.
    ASSERT_TRUE(cached && *cached);
  }
  EXPECT_EQ(counters, (std::set<std::string>{"1/2", "2/2"}));
  EXPECT_GT(Stored((*docs)[1].ID).PageCount, 0);  // from the PDF's "page_count"
  // The sidecar hook ran once per committed parse, after the status was saved.
  EXPECT_EQ(hook_->Calls().size(), 2u);
  EXPECT_THAT(hook_->Calls(), testing::Contains(HasSubstr(" parsed pdf-")));

  // EnsureParsed answers from the cache now, blocks rebuilt from the tree.
  auto loaded = imp->EnsureParsed({}, (*docs)[0].ID);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_FALSE((*loaded)->Blocks.empty());
}

TEST_F(ImporterTest, SamePathIsOneDocumentAndACopyUnderAnotherPathIsAnother) {
  auto imp = Make(TestRegistry());
  // All three files get the same bytes and so the same hash, which leaves path and project as the
  // only things that can tell the documents apart.
  const std::string a = Placeholder("a.docx", "same content");
  fs::create_directories(tmp_.Path() / "乙公司");
  const std::string b = Placeholder("copy-of-a.docx", "same content");
  const std::string c = Placeholder("乙公司/a.docx", "same content");

  // Listed twice in one call: saved once, returned twice, scheduled twice; the
  // later request supersedes the earlier, which ends without a word.
  auto first = imp->Import({}, kProject, {a, a});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0].ID, (*first)[1].ID);
  imp->WaitIdle();
  const std::string id = (*first)[0].ID;
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Stored(id).Status, "parsed");
  auto ev = publisher_->Of(id);
  // Both requests announce themselves. The total is 2 because it counts the entries of the call,
  // not distinct documents, while just one of them commits.
  EXPECT_EQ(std::count(ev.begin(), ev.end(), Progress("queued", "排队等待解析 0/2")), 2);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), Parsed("parsed")), 1);
  for (const Event& e : ev) EXPECT_NE(e.what, "failed") << e;
  // A baseline, not a fixed number: the superseded request may or may not have reached the parser
  // before it was replaced.
  const size_t parsedSoFar = parser_->Calls();

  // The same path again, unchanged: the stored document, two events, no parse.
  publisher_->Clear();
  auto again = imp->Import({}, kProject, {a});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0].ID, id);
  imp->WaitIdle();
  EXPECT_THAT(publisher_->Of(id), ElementsAre(Progress("cache_hit", "文件已存在，已用缓存（跳过解析）"),
                                              Progress("done", "已用缓存，跳过解析")));
  EXPECT_EQ(parser_->Calls(), parsedSoFar);
  EXPECT_EQ(Rows(), 1);

  // The same bytes under another name, and under the same name in another
  // folder, as another bidder hands them in: documents of their own, parsed
  // from the cache by content.
  publisher_->Clear();
  auto copies = imp->Import({}, kProject, {b, c});
  ASSERT_TRUE(copies);
  ASSERT_EQ(copies->size(), 2u);
  imp->WaitIdle();
  EXPECT_EQ(Rows(), 3);
  // Starts with the first document's id, so three distinct ids in the end mean that neither copy
  // reused it or shared one with the other.
  std::set<std::string> ids{id};
  for (const Document& d : *copies) {
    ids.insert(d.ID);
    EXPECT_EQ(d.FileHash, (*first)[0].FileHash);
    EXPECT_EQ(Stored(d.ID).Status, "parsed");
    std::vector<std::string> stages;
    for (const Event& e : publisher_->Of(d.ID)) stages.push_back(e.what);
    // A cache hit without "started" shows that the lookup by content hash answered and no parse
    // began.
    EXPECT_THAT(stages, Contains("cache_hit"));
    EXPECT_THAT(stages, Not(Contains("started")));
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ((*copies)[0].FileName, "copy-of-a.docx");
  EXPECT_EQ((*copies)[1].FileName, "a.docx");
  EXPECT_EQ(parser_->Calls(), parsedSoFar);

  // Another project gets a document of its own, parsed from the cache by content.
  publisher_->Clear();
  auto other = imp->Import({}, "project-2", {b});
  ASSERT_TRUE(other);
  EXPECT_EQ(ids.count((*other)[0].ID), 0u);
  imp->WaitIdle();
  EXPECT_THAT(publisher_->Of((*other)[0].ID),
              ElementsAre(Progress("queued", "排队等待解析 0/1"), Progress("cache_hit", "已用缓存，跳过解析 1/1"),
                          Parsed("parsed"), Progress("done", "已用缓存 1/1")));
  auto own = parseCache_->Get({}, (*other)[0].ID, (*other)[0].FileHash);
  ASSERT_TRUE(own && *own);  // the adopted entry is stored under the new id too
  // The 3 comes from TestParser's metadata, carried over from an entry that was first stored for
  // another document.
  EXPECT_EQ(Stored((*other)[0].ID).PageCount, 3);

  // The first file changed where it lies: the same document, its new content
  // parsed anew; the copies keep theirs.
  ASSERT_TRUE(fileio::WriteFileAtomic(a, "changed content"));
  publisher_->Clear();
  auto changed = imp->Import({}, kProject, {a});
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)[0].ID, id);
  // The changed file puts the existing row back to "pending" during the import itself, before the
  // new parse runs.
  EXPECT_EQ((*changed)[0].Status, "pending");
  imp->WaitIdle();
  EXPECT_EQ(parser_->Calls(), parsedSoFar + 1);
  const Document now = Stored(id);
  EXPECT_EQ(now.Status, "parsed");
  EXPECT_EQ(now.FileHash, hash::Sha256Hex("changed content"));
  // "changed content" has 7 + 1 + 7 = 15 bytes.
  EXPECT_EQ(now.FileSize, 15);
  // The first document, its two copies and the one in the second project; the changed file added
  // none.
  EXPECT_EQ(Rows(), 4);
  auto fresh = imp->EnsureParsed({}, id);
  ASSERT_TRUE(fresh) << fresh.error().Text();
  EXPECT_THAT((*fresh)->PlainText, HasSubstr("a.docx"));
  // The call number in the text proves that it comes from the new parse and not from the old
  // entry.
  EXPECT_THAT((*fresh)->PlainText, testing::StartsWith("call " + std::to_string(parsedSoFar + 1) + " "));
  EXPECT_EQ(Stored((*copies)[0].ID).FileHash, (*first)[0].FileHash);
}

// ParseWorkers is left alone here, so the test fixes the default limit of three.
TEST_F(ImporterTest, FiveDocumentsParseThreeAtATime) {
  parser_->Script({Mode::kBlockIgnoringCancel});
  auto imp = Make(TestRegistry());
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back(Placeholder("bid-" + std::to_string(i) + ".docx"));
  auto docs = imp->Import({}, kProject, paths);
  ASSERT_TRUE(docs);
  // No call can leave before Release, so three active parses is a stable state and the rows can be
  // read without a race.
  ASSERT_TRUE(parser_->WaitFor([](size_t active, size_t, size_t) { return active == 3; }));
  // The two others wait without a slot: their status is still "pending".
  int pending = 0;
  // Each comparison adds 0 or 1. Five documents less three with a slot leaves 2.
  for (const Document& d : *docs) pending += Stored(d.ID).Status == "pending";
  EXPECT_EQ(pending, 2);
  parser_->Release();
  imp->WaitIdle();
  // Covers the run after the release too, when the waiting parses take over freed slots.
  EXPECT_EQ(parser_->MaxActive(), 3u);
  // A multiset keeps duplicates, so a number given out twice would not go unnoticed.
  std::multiset<std::string> started;
  for (const Document& d : *docs) {
    EXPECT_EQ(Stored(d.ID).Status, "parsed");
    for (const Event& e : publisher_->Of(d.ID))
      if (e.what == "started") started.insert(e.text);
  }
  EXPECT_EQ(started, (std::multiset<std::string>{"开始解析 1/5", "开始解析 2/5", "开始解析 3/5", "开始解析 4/5",
                                                 "开始解析 5/5"}));
}

TEST_F(ImporterTest, CancelParseOfQueuedAndRunningDocuments) {
  parser_->Script({Mode::kBlockUntilCancelled});
  auto imp = Make(TestRegistry());
  // With one slot the first document holds it and the second is sure to be still queued.
  imp->ParseWorkers = 1;
  auto docs = imp->Import({}, kProject, {Placeholder("running.docx"), Placeholder("queued.docx")});
  ASSERT_TRUE(docs);
  ASSERT_TRUE(parser_->WaitFor([](size_t active, size_t, size_t) { return active == 1; }));
  const std::string running = (*docs)[0].ID;
  const std::string queued = (*docs)[1].ID;

  // The queued document goes first. Cancelling the running one would free the slot, and the queued
  // one could start before its own cancellation.
  ASSERT_TRUE(imp->CancelParse(queued));
  // An unknown id counts as success, as does a document with nothing in flight; only an empty id
  // is an error.
  ASSERT_TRUE(imp->CancelParse("no-such-document"));
  auto empty = imp->CancelParse("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "[ERR_INVALID_ARG] 文档 ID 不能为空");
  ASSERT_TRUE(imp->CancelParse(running));
  imp->WaitIdle();

  EXPECT_EQ(Stored(queued).Status, "failed");
  EXPECT_EQ(Stored(queued).ErrorMsg, "已取消");
  // No "parsing" status appears in between, because this document never got a slot.
  EXPECT_THAT(publisher_->Of(queued), ElementsAre(Progress("queued", "排队等待解析 0/2"), Parsed("failed", "已取消"),
                                                  Progress("failed", "已取消")));
  EXPECT_EQ(Stored(running).Status, "failed");
  EXPECT_EQ(Stored(running).ErrorMsg, "已取消");
  auto ev = publisher_->Of(running);
  // Guards the index below: with fewer than two events, size() - 2 would wrap around.
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], Parsed("failed", "已取消"));
  EXPECT_EQ(ev.back(), Progress("failed", "已取消"));
  // Nothing is in flight now: cancelling again changes nothing.
  publisher_->Clear();
  ASSERT_TRUE(imp->CancelParse(running));
  EXPECT_TRUE(publisher_->All().empty());
}

TEST_F(ImporterTest, ADocumentDeletedWhileQueuedEndsWithoutEvents) {
  parser_->Script({Mode::kBlockIgnoringCancel});
  auto imp = Make(TestRegistry());
  imp->ParseWorkers = 1;
  auto docs = imp->Import({}, kProject, {Placeholder("first.docx"), Placeholder("deleted.docx")});
  ASSERT_TRUE(docs);
  ASSERT_TRUE(parser_->WaitFor([](size_t active, size_t, size_t) { return active == 1; }));
  const std::string deleted = (*docs)[1].ID;
  // Deleted while it waits behind the first parse. When the slot comes free its job finds no row,
  // and must stop without a status or a failure event.
  ASSERT_TRUE(repo_->Delete({}, deleted));
  parser_->Release();
  imp->WaitIdle();
  EXPECT_THAT(publisher_->Of(deleted), ElementsAre(Progress("queued", "排队等待解析 0/2")));
  EXPECT_EQ(Stored((*docs)[0].ID).Status, "parsed");
}

TEST_F(ImporterTest, ADocumentDeletedWhileParsingStaysDeleted) {
  parser_->Script({Mode::kBlockIgnoringCancel});
  auto imp = Make(TestRegistry());
  auto docs = imp->Import({}, kProject, {Placeholder("removed.docx")});
  ASSERT_TRUE(docs);
  // Makes sure the parser has been entered, so the deletion falls in the middle of the parse and
  // not before it.
  ASSERT_TRUE(parser_->WaitFor([](size_t active, size_t, size_t) { return active == 1; }));
  const std::string removed = (*docs)[0].ID;
  ASSERT_TRUE(repo_->Delete({}, removed));
  parser_->Release();
  imp->WaitIdle();
  // The released parse has a result but no row to commit it to. It must neither create the row
  // again nor announce "parsed".
  EXPECT_FALSE(repo_->GetByID({}, removed));
  EXPECT_THAT(publisher_->Of(removed), Not(Contains(Parsed("parsed", ""))));
}

TEST_F(ImporterTest, DestroyingTheImporterEndsItsParses) {
  parser_->Script({Mode::kBlockUntilCancelled});
  std::vector<Document> docs;
  {
    auto imp = Make(TestRegistry());
    imp->ParseWorkers = 1;
    auto r = imp->Import({}, kProject, {Placeholder("running.docx"), Placeholder("queued.docx")});
    ASSERT_TRUE(r);
    // Copied out because the result goes out of scope together with the importer.
    docs = *r;
    ASSERT_TRUE(parser_->WaitFor([](size_t active, size_t, size_t) { return active == 1; }));
  }
  // There is no importer left to wait for. Both rows must be final already, so the destructor has
  // to cancel the running and the queued parse and see their failure stored before it returns.
  for (const Document& d : docs) {
    EXPECT_EQ(Stored(d.ID).Status, "failed") << d.FileName;
    EXPECT_EQ(Stored(d.ID).ErrorMsg, "已取消") << d.FileName;
  }
}

TEST_F(ImporterTest, ParseAndQueueTimeLimits) {
  // The first parse ignores its cancellation: the job fails it at its time limit
  // but keeps the only slot until the parser returns, so the second document's
  // queue wait runs out meanwhile.
  parser_->Script({Mode::kBlockIgnoringCancel});
  auto imp = Make(TestRegistry());
  imp->ParseWorkers = 1;
  imp->ParseTimeout = std::chrono::milliseconds(300);
  auto docs = imp->Import({}, kProject, {Placeholder("slow.docx"), Placeholder("waits.docx")});
  ASSERT_TRUE(docs);
  const std::string slow = (*docs)[0].ID;
  const std::string waits = (*docs)[1].ID;
  // Polls for at most 400 times 25 ms, or 10 s. WaitIdle can't be used yet, since the first parse
  // stays blocked until Release is called below.
  for (int i = 0; i < 400 && (Stored(slow).Status != "failed" || Stored(waits).Status != "failed"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(Stored(slow).ErrorMsg, "解析超时");
  EXPECT_EQ(Stored(waits).ErrorMsg, "解析排队超时");
  EXPECT_EQ(publisher_->Of(waits).back(), Progress("failed", "解析排队超时"));
  // The failed parse still occupied the slot, so the second document was never handed to the
  // parser.
  EXPECT_EQ(parser_->MaxActive(), 1u);
  parser_->Release();
  imp->WaitIdle();
  // The late result of the timed-out parse is not committed.
  EXPECT_EQ(Stored(slow).Status, "failed");
  EXPECT_EQ(*parseCache_->Get({}, slow, (*docs)[0].FileHash), nullptr);
}

// The time limit bounds a parse that stops advancing: one that shows progress
// all along runs past it (1.2 s against 300 ms) and commits.
TEST_F(ImporterTest, AParseThatKeepsAdvancingOutlivesTheTimeLimit) {
  parser_->Script({Mode::kAdvance});
  auto imp = Make(TestRegistry());
  // The beats come about 50 ms apart, well inside this limit, and each must push the deadline on;
  // counted from the start alone, the limit would end the parse after a quarter of its time.
  imp->ParseTimeout = std::chrono::milliseconds(300);
  auto docs = imp->Import({}, kProject, {Placeholder("long-scan.docx")});
  ASSERT_TRUE(docs);
  imp->WaitIdle();
  EXPECT_EQ(Stored((*docs)[0].ID).Status, "parsed");
  EXPECT_EQ(Stored((*docs)[0].ID).ErrorMsg, "");
}

// The page-manifest hook runs under the parse's time limit: a hook still busy at
// the deadline is told to stop, and the committed parse stands.
TEST_F(ImporterTest, TheSidecarHookIsBoundByTheParseTimeLimit) {
  hook_->waitForStop = true;
  auto imp = Make(TestRegistry());
  // The hook waits up to 30 s by itself, so an early end can come only from its token.
  imp->ParseTimeout = std::chrono::milliseconds(300);
  auto docs = imp->Import({}, kProject, {Placeholder("bid.docx")});
  ASSERT_TRUE(docs);
  // Waits for the hook too, which is why its entry can be read right after.
  imp->WaitIdle();
  EXPECT_EQ(Stored((*docs)[0].ID).Status, "parsed");
  // "ran out" would mean that the token was never stopped.
  EXPECT_EQ(hook_->Calls(), std::vector<std::string>{"stopped"});
}

TEST_F(ImporterTest, ANewerRequestSupersedesARunningParse) {
  // The first parse returns only when released, after the second request has
  // already committed; its result must not overwrite the newer one.
  parser_->Script({Mode::kBlockIgnoringCancel, Mode::kReturn});
  auto imp = Make(TestRegistry());
  const std::string path = Placeholder("bid.docx");
  auto docs = imp->Import({}, kProject, {path});
  ASSERT_TRUE(docs);
  const Document doc = (*docs)[0];
  ASSERT_TRUE(parser_->WaitFor([](size_t active, size_t, size_t) { return active == 1; }));
  // The user re-imports after a failure that the store recorded meanwhile.
  ASSERT_TRUE(repo_->UpdateStatus({}, doc.ID, "failed", "earlier failure"));
  // Drops what the first request has published so far. Anything it publishes after its release is
  // still recorded and would break the checks at the end.
  publisher_->Clear();
  ASSERT_TRUE(imp->Import({}, kProject, {path}));
  // The first call is blocked, so the one that returned must be the second.
  ASSERT_TRUE(parser_->WaitFor([](size_t, size_t, size_t returned) { return returned == 1; }));
  // Waits for the commit, which comes after the parser's return. WaitIdle would also wait for the
  // first parse, which is released only below.
  for (int i = 0; i < 400 && Stored(doc.ID).Status != "parsed"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  parser_->Release();
  imp->WaitIdle();
  EXPECT_EQ(Stored(doc.ID).Status, "parsed");
  auto cached = parseCache_->Get({}, doc.ID, doc.FileHash);
  ASSERT_TRUE(cached && *cached);
  // Text from the older parse would read "call 1 bid.docx".
  EXPECT_EQ((*cached)->PlainText, "call 2 bid.docx");
  auto ev = publisher_->Of(doc.ID);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), Parsed("parsed")), 1);
  for (const Event& e : ev) EXPECT_NE(e.what, "failed") << e;
}

TEST_F(ImporterTest, DamagedFileFailsItsOwnDocumentOnly) {
  auto imp = Make(RealRegistry());
  // The ZIP signature with no archive behind it, so the failure has to come from reading the
  // content. The space after \x04 also ends the hex escape.
  const std::string bad = Placeholder("damaged.docx", "PK\x03\x04 this is not a zip archive");
  const std::string good = std::string(TEST_DOCUMENTS_DIR) + "/bid_hospital_other.docx";
  auto docs = imp->Import({}, kProject, {bad, good});
  ASSERT_TRUE(docs);
  imp->WaitIdle();
  const Document failed = Stored((*docs)[0].ID);
  EXPECT_EQ(failed.Status, "failed");
  // The stored error names the parser that failed, ahead of its own message.
  EXPECT_THAT(failed.ErrorMsg, HasSubstr("parse with docx-quenbar: "));
  auto ev = publisher_->Of(failed.ID);
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], Parsed("failed", failed.ErrorMsg));
  EXPECT_EQ(ev.back(), Progress("failed", failed.ErrorMsg));
  // A failed parse leaves no cache entry, so a later import can't be answered with it.
  EXPECT_EQ(*parseCache_->Get({}, failed.ID, failed.FileHash), nullptr);
  EXPECT_EQ(Stored((*docs)[1].ID).Status, "parsed");
}

// A parse cache whose writes fail while the disk is "full".
class FullDiskCache final : public parse::Cache {
 public:
  explicit FullDiskCache(std::shared_ptr<parse::Cache> inner) : inner_(std::move(inner)) {}
  Status Delete(const CancelToken& ctx, const std::string& id) override { return inner_->Delete(ctx, id); }
  Result<parse::ParsedDocumentPtr> Get(const CancelToken& ctx, const std::string& id, const std::string& h) override {
    return inner_->Get(ctx, id, h);
  }
  Result<parse::ParsedDocumentPtr> GetByContentHash(const CancelToken& ctx, const std::string& h) override {
    return inner_->GetByContentHash(ctx, h);
  }
  Status Put(const CancelToken& ctx, const std::string& id, const std::string& h,
             const parse::ParsedDocument& doc) override {
    // Fails before the inner cache is touched, so nothing is half written. Reads and deletes still
    // go through, as on a disk that is full but readable.
    if (full) return Fail("disk full");
    return inner_->Put(ctx, id, h, doc);
  }
  // Starts out full. Atomic because the test clears it while other threads may use the cache.
  std::atomic<bool> full{true};

 private:
  std::shared_ptr<parse::Cache> inner_;
};

TEST_F(ImporterTest, AFailedCacheWriteFailsTheCommitAndAnotherImportParsesAnew) {
  auto cache = std::make_shared<FullDiskCache>(parseCache_);
  // Built by hand because Make passes the plain parse cache.
  Importer imp(repo_, cache, normCache_, TestRegistry(), publisher_, hook_);
  const std::string file = Placeholder("bid.docx");
  auto docs = imp.Import({}, kProject, {file});
  ASSERT_TRUE(docs);
  imp.WaitIdle();
  const Document d = Stored((*docs)[0].ID);
  EXPECT_EQ(d.Status, "failed");
  // The text keeps its start and tells the user what brings the document back.
  EXPECT_EQ(d.ErrorMsg, kCacheWriteFailedText);
  EXPECT_THAT(d.ErrorMsg, testing::StartsWith("写入解析缓存失败"));
  EXPECT_THAT(d.ErrorMsg, HasSubstr("重新导入该文件"));
  auto ev = publisher_->Of(d.ID);
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], Parsed("failed", std::string(kCacheWriteFailedText)));
  EXPECT_EQ(ev.back(), Progress("failed", std::string(kCacheWriteFailedText)));
  // The hook belongs to a committed parse, and this commit failed.
  EXPECT_TRUE(hook_->Calls().empty());

  auto loaded = imp.EnsureParsed({}, d.ID);
  ASSERT_FALSE(loaded);
  // EnsureParsed parses in the call itself and meets the same full disk. It hands back the raw
  // cause, not the text stored for the user.
  EXPECT_EQ(loaded.error().Text(), "write parse cache: disk full");
  EXPECT_EQ(Stored(d.ID).Status, "failed");  // a load changes no status

  // Space was freed: importing the same file again parses the same document anew.
  cache->full = false;
  auto again = imp.Import({}, kProject, {file});
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].ID, d.ID);
  imp.WaitIdle();
  const Document after = Stored(d.ID);
  EXPECT_EQ(after.Status, "parsed");
  EXPECT_EQ(after.ErrorMsg, "");
  // Asks the inner cache directly, which shows that the second write went through the wrapper.
  auto entry = parseCache_->Get({}, d.ID, d.FileHash);
  ASSERT_TRUE(entry && *entry);
}

// A killed process leaves documents "pending" or "parsing"; the next start
// schedules them again, and fails those whose file is gone with a reason.
TEST_F(ImporterTest, ResumeUnfinishedParsesWhatAKilledProcessLeft) {
  auto first = Make(TestRegistry());
  auto docs = first->Import({}, kProject,
                            {Placeholder("a.docx"), Placeholder("b.docx"), Placeholder("c.docx"), Placeholder("d.docx")});
  ASSERT_TRUE(docs);
  first->WaitIdle();
  // Ends the first importer before the rows are changed by hand, so that none of its jobs can
  // write over them.
  first.reset();
  // What the kill left: two waiting, one cut off during its parse, one whose file went away.
  const auto& list = *docs;
  ASSERT_TRUE(repo_->UpdateStatus({}, list[0].ID, "pending", ""));
  ASSERT_TRUE(repo_->UpdateStatus({}, list[1].ID, "parsing", ""));
  ASSERT_TRUE(repo_->UpdateStatus({}, list[2].ID, "pending", ""));
  // Without this the parses would be answered from the cache, by id or by content hash, and none
  // would run again.
  for (const Document& d : list) ASSERT_TRUE(parseCache_->Delete({}, d.ID));
  fs::remove(list[2].FilePath);
  publisher_->Clear();

  auto next = Make(TestRegistry());
  auto n = next->ResumeUnfinished({});
  ASSERT_TRUE(n) << n.error().Text();
  // Documents a and b. The one whose file is gone is failed on the spot and not counted, and the
  // parsed one is not touched.
  EXPECT_EQ(*n, 2);
  next->WaitIdle();
  EXPECT_EQ(Stored(list[0].ID).Status, "parsed");
  EXPECT_EQ(Stored(list[1].ID).Status, "parsed");
  const Document gone = Stored(list[2].ID);
  EXPECT_EQ(gone.Status, "failed");
  EXPECT_EQ(gone.ErrorMsg, "[ERR_INVALID_ARG] 文件不存在: c.docx");
  EXPECT_THAT(publisher_->Of(gone.ID), ElementsAre(Parsed("failed", "[ERR_INVALID_ARG] 文件不存在: c.docx"),
                                                   Progress("failed", "[ERR_INVALID_ARG] 文件不存在: c.docx")));
  // The total is 2, so the document with the lost file does not take part in the progress count
  // either.
  EXPECT_THAT(publisher_->Of(list[0].ID), Contains(Progress("queued", "排队等待解析 0/2")));
  // The parsed one was left alone.
  EXPECT_TRUE(publisher_->Of(list[3].ID).empty());
  auto again = next->ResumeUnfinished({});
  ASSERT_TRUE(again);
  // The first call and its parses left no document "pending" or "parsing".
  EXPECT_EQ(*again, 0);
}

// A failing entry used to leave the documents saved before it "pending" with no
// parse ever coming, and a document left "parsing" by an ended process was never
// scheduled again.
TEST_F(ImporterTest, NoDocumentIsLeftWaitingForAParseThatNeverComes) {
  auto imp = Make(TestRegistry());
  const std::string a = Placeholder("a.docx");
  const std::string b = Placeholder("b.docx");
  // The third of four entries is bad, so there are good ones on both sides of it.
  auto r = imp->Import({}, kProject, {a, b, (tmp_.Path() / "missing.docx").string(), Placeholder("d.docx")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "[ERR_INVALID_ARG] 文件不存在: missing.docx");
  imp->WaitIdle();
  auto all = repo_->ListByProject({}, kProject);
  ASSERT_TRUE(all);
  // The documents saved before the bad entry stay, and the one after it is never reached: the call
  // fails as a whole, yet a and b exist and must be parsed.
  ASSERT_EQ(all->size(), 2u);
  for (const Document& d : *all) EXPECT_EQ(d.Status, "parsed") << d.FileName;

  // A process that ended during a parse left this document "parsing".
  const Document left = (*all)[0];
  ASSERT_TRUE(repo_->UpdateStatus({}, left.ID, "parsing", ""));
  // Makes the new import parse again, since a cache entry would settle it without one.
  ASSERT_TRUE(parseCache_->Delete({}, left.ID));
  publisher_->Clear();
  auto again = imp->Import({}, kProject, {left.FilePath});
  ASSERT_TRUE(again);
  imp->WaitIdle();
  EXPECT_EQ(Stored(left.ID).Status, "parsed");
  EXPECT_THAT(publisher_->Of(left.ID), testing::Contains(Progress("queued", "排队等待解析 0/1")));
}

// ---- the cache and its floors ----------------------------------------------------------------

TEST(ImporterFloors, StaleParsesAreThoseOlderThanTheirEngineWritesNow) {
  struct Case {
    std::string name;
    int64_t version;
    // An entry is stale when its version lies below the floor for its parser name. For
    // docx-morvane the floor is 9: version 8 is stale and 9 is not.
    bool stale;
  } cases[] = {
      {parse::docx::kQuenbarParserName, parse::docx::kQuenbarParseVersion, false},
      {parse::docx::kQuenbarParserName, parse::docx::kQuenbarParseVersion - 1, true},
      {parse::docx::kXMLParserName, parse::docx::kXMLParseVersion, false},
      {parse::docx::kXMLParserName, parse::docx::kXMLParseVersion - 1, true},
      {parse::pdf::kParserNameFolioscan, parse::pdf::kPDFParseVersion, false},
      {parse::pdf::kParserNameRastovelle, parse::pdf::kPDFParseVersion - 1, true},
      {parse::doc::kParserName, parse::doc::kParseVersion, false},
      {parse::doc::kParserName, parse::doc::kParseVersion - 1, true},
      {"docx-morvane", 8, true},
      {"docx-morvane", 9, false},
      {"pdf-ocr-tesseract", ocr::kOCRParseVersion, false},
      {"image-ocr-tesseract", ocr::kOCRParseVersion - 1, true},
  };
  for (const auto& c : cases) {
    parse::ParsedDocument d;
    d.ParserName = c.name;
    d.ParseVersion = c.version;
    // The same ordinary text in each case leaves name and version as the only difference.
    d.PlainText = "正文";
    EXPECT_EQ(needsReparse(&d), c.stale) << c.name << " " << c.version;
  }
  // No entry at all counts as stale, so callers need no null check of their own.
  EXPECT_TRUE(needsReparse(nullptr));
  parse::ParsedDocument markup;
  markup.ParserName = parse::doc::kParserName;
  markup.ParseVersion = parse::doc::kParseVersion;
  // The version is current here, so raw markup left in the text is by itself enough to reject an
  // entry.
  markup.PlainText = "<w:p><w:r><w:t>残留</w:t></w:r></w:p>";
  EXPECT_TRUE(needsReparse(&markup));
}

// A cached name fits if it equals the registry's parser for the file, or if it is the recognition
// result of the matching kind: pdf-ocr for .pdf, image-ocr for .png.
TEST(ImporterFloors, CachedParsersThatFitAFile) {
  struct Case {
    const char* cached;
    // Empty where the registry has no parser for the extension, as with images. An empty cached
    // name must not match it.
    const char* registry;
    const char* ext;
    bool fits;
  } cases[] = {
      {"docx-quenbar", "docx-quenbar", ".docx", true}, {"docx-xml", "docx-quenbar", ".docx", false},
      {"pdf-ocr-tesseract", "pdf-folioscan", ".pdf", true}, {"image-ocr-tesseract", "pdf-folioscan", ".pdf", false},
      {"image-ocr-tesseract", "", ".png", true},      {"pdf-ocr-tesseract", "", ".jpg", false},
      {"", "", ".png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parserFits(c.cached, c.registry, c.ext), c.fits) << c.cached << c.ext;
  // The dot belongs to the folder "b.c", not to the file name, so there is no extension.
  EXPECT_EQ(extensionOf("a/b.c/README"), "");
  // Backslashes in the path do no harm, and the result is lowercased.
  EXPECT_EQ(extensionOf("C:\\bids\\甲.PDF"), ".pdf");
}

TEST_F(ImporterTest, EnsureParsedUsesOnlyEntriesThatFit) {
  auto imp = Make(RealRegistry());
  const std::string docx = Copy("bid_road_original.docx", "bid.docx");
  auto docs = imp->Import({}, kProject, {docx});
  ASSERT_TRUE(docs);
  imp->WaitIdle();
  const Document doc = (*docs)[0];

  auto missing = imp->EnsureParsed({}, "no-such-id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "[ERR_NOT_FOUND] 文档不存在");

  // The lowercase form takes the document itself and reports in FromCache where the result came
  // from; EnsureParsed takes an id and gives only the parse.
  auto fromCache = imp->ensureParsed({}, doc);
  ASSERT_TRUE(fromCache);
  EXPECT_TRUE(fromCache->FromCache);
  EXPECT_EQ(fromCache->Doc->ParserName, "docx-quenbar");

  // The engine switch changed the registry's parser: the entry no longer fits.
  {
    // The importer was built earlier and still sees the switch, so the engine is chosen at each
    // lookup. The block ends the setting before the checks that follow.
    env::ScopedEnv engine("VARNEL_DOCX_ENGINE", "xml");
    auto reparsed = imp->ensureParsed({}, doc);
    ASSERT_TRUE(reparsed) << reparsed.error().Text();
    EXPECT_FALSE(reparsed->FromCache);
    EXPECT_EQ(reparsed->Doc->ParserName, "docx-xml");
    // Parsed again by the same engine, its own entry is fresh now.
    auto second = imp->ensureParsed({}, doc);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->FromCache);
  }
  // A cached recognition result of a scan is adopted instead of recognising it anew.
  parse::ParsedDocument scanned;
  scanned.ParserName = "pdf-ocr-tesseract";
  scanned.ParseVersion = ocr::kOCRParseVersion;
  scanned.PlainText = "识别出的文字";
  Document pdfDoc = doc;
  pdfDoc.ID = "scan-pdf";
  // No such file is written, so success here can only come from the cache.
  pdfDoc.FilePath = (tmp_.Path() / "scan.pdf").string();
  pdfDoc.FileHash = "hash-of-scan";
  // Stored under another id, so it can be found only through the content hash.
  ASSERT_TRUE(parseCache_->Put({}, "another-document", pdfDoc.FileHash, scanned));
  auto adopted = imp->ensureParsed({}, pdfDoc);
  ASSERT_TRUE(adopted) << adopted.error().Text();
  EXPECT_TRUE(adopted->FromCache);
  EXPECT_EQ(adopted->Doc->PlainText, "识别出的文字");
  Document image = pdfDoc;
  image.ID = "scan-image";
  image.FilePath = (tmp_.Path() / "scan.png").string();
  image.FileHash = "hash-of-image";
  scanned.ParserName = "image-ocr-tesseract";
  ASSERT_TRUE(parseCache_->Put({}, "scan-image", image.FileHash, scanned));
  // No parser is registered for .png, so the load depends wholly on the cached recognition result.
  auto picture = imp->ensureParsed({}, image);
  ASSERT_TRUE(picture) << picture.error().Text();
  EXPECT_EQ(picture->Doc->ParserName, "image-ocr-tesseract");
}

// ---- forced recognition -----------------------------------------------------------------------

class ScanImportTest : public ImporterTest {
 protected:
  // The fake engine of the OCR tests, copied to an executable place.
  std::shared_ptr<ocr::TesseractProvider> FakeEngine() {
    const fs::path to = tmp_.Path() / "bin" / "tesseract";
    fs::create_directories(to.parent_path());
    fs::copy_file(fs::path(TEST_SOURCE_ROOT) / "backend/domain/ocr/testdata/fake-tesseract.sh", to,
                  fs::copy_options::overwrite_existing);
    // The copy needs the execute bit, or the provider could not start it.
    fs::permissions(to, fs::perms::owner_all);
    auto p = std::make_shared<ocr::TesseractProvider>(ocr::NewTesseractProvider());
    p->Binary = to.string();
    p->TessdataDir.clear();
    return p;
  }
};

TEST_F(ScanImportTest, AHungEngineIsKilledAtTheTimeLimitAndFreesItsSlot) {
  const fs::path pidFile = tmp_.Path() / "engine.pid";
  // Set before the engine starts so that the child inherits it. The script hangs and writes its
  // process id to this path, where the test reads it back.
  env::ScopedEnv hang("FAKE_TESS_HANG", pidFile.string());
  auto engine = FakeEngine();
  ASSERT_TRUE(engine->Available());
  auto imp = Make(RealRegistry());
  // Must leave the script time to start and write its process id, or the file read below would
  // fail.
  imp->ParseTimeout = std::chrono::milliseconds(1500);
  imp->ParseWorkers = 1;
  // The lambda holds a share of the engine, so it stays alive for as long as the importer may ask
  // for it.
  imp->SelectProvider = [engine] { return engine; };
  auto docs = imp->ImportScan({}, kProject, {Copy("scan-zh-en.png", "scan.png")});
  ASSERT_TRUE(docs) << docs.error().Text();
  EXPECT_EQ((*docs)[0].Format, "image");
  imp->WaitIdle();  // returns only once the engine is gone
  const Document d = Stored((*docs)[0].ID);
  EXPECT_EQ(d.Status, "failed");
  EXPECT_EQ(d.ErrorMsg, "解析超时");
  auto pid = fileio::ReadFile(pidFile);
  ASSERT_TRUE(pid);
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
  // has reaped would still exist, so this shows that it was reaped too.
  EXPECT_NE(::kill(std::stoi(*pid), 0), 0);  // the child is gone
}

TEST_F(ScanImportTest, AnUnavailableEngineGetsItsOwnText) {
  auto imp = Make(RealRegistry());
  imp->SelectProvider = [] { return std::make_shared<ocr::NoopProvider>(); };
  auto docs = imp->ImportScan({}, kProject, {Copy("scan-zh-en.pdf", "scan.pdf")});
  // The import itself succeeds; the engine is judged inside the parse, so its failure shows up in
  // the row.
  ASSERT_TRUE(docs);
  imp->WaitIdle();
  EXPECT_EQ(Stored((*docs)[0].ID).ErrorMsg, "OCR 引擎不可用：请确认安装包内 ocr/tesseract 完整");
}

TEST_F(ScanImportTest, RealEngineReadsAScannedPdfOnce) {
  ocr::TesseractProvider real = ocr::NewTesseractProvider();
  // Depends on an engine installed on the machine, so the test is skipped where there is none.
  if (!real.Available()) GTEST_SKIP() << "tesseract is not installed";
  auto engine = std::make_shared<ocr::TesseractProvider>(real);
  auto imp = Make(RealRegistry());
  imp->SelectProvider = [engine] { return engine; };
  const std::string path = Copy("scan-zh-en.pdf", "scan.pdf");
  auto docs = imp->ImportScan({}, kProject, {path});
  ASSERT_TRUE(docs);
  imp->WaitIdle();
  const Document d = Stored((*docs)[0].ID);
  ASSERT_EQ(d.Status, "parsed") << d.ErrorMsg;
  EXPECT_GT(d.PageCount, 0);
  // A later load adopts the recognition result instead of running the engine again.
  auto loaded = imp->ensureParsed({}, d);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_TRUE(loaded->FromCache);
  // The name differs from that of the registry's PDF parser, and the entry is accepted only
  // because recognition results fit .pdf files.
  EXPECT_EQ(loaded->Doc->ParserName, "pdf-ocr-tesseract");
  EXPECT_EQ(loaded->Doc->RawMetadata.at("force_ocr"), "1");
  EXPECT_FALSE(loaded->Doc->PlainText.empty());
  ASSERT_FALSE(loaded->Doc->Blocks.empty());  // with their pages
  EXPECT_GE(loaded->Doc->Blocks.front().Page, 1);
}

TEST_F(ScanImportTest, ScanningAgainRecognisesAgainWhateverTheStatus) {
  const fs::path out = tmp_.Path() / "engine-output.txt";
  // The fake engine gives back the content of this file as its recognised text, so rewriting the
  // file changes what the next scan reads.
  ASSERT_TRUE(fileio::WriteFileAtomic(out, "投标人名称：某某公司\n\n第二段"));
  env::ScopedEnv text("FAKE_TESS_OUT", out.string());
  auto engine = FakeEngine();
  auto imp = Make(RealRegistry());
  imp->SelectProvider = [engine] { return engine; };
  const std::string png = Copy("scan-zh-en.png", "scan.png");
  auto docs = imp->ImportScan({}, kProject, {png});
  ASSERT_TRUE(docs);
  imp->WaitIdle();
  const std::string id = (*docs)[0].ID;
  ASSERT_EQ(Stored(id).Status, "parsed") << Stored(id).ErrorMsg;
  auto cached = parseCache_->Get({}, id, (*docs)[0].FileHash);
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ((*cached)->ParserName, "image-ocr-tesseract");
  EXPECT_EQ((*cached)->RawMetadata.at("force_ocr"), "1");

  publisher_->Clear();
  ASSERT_TRUE(fileio::WriteFileAtomic(out, "重新识别"));
  // Same path, same bytes and already "parsed": Import would answer this from the cache, but
  // ImportScan has to recognise again. The exact sequence below therefore has no "cache_hit".
  auto again = imp->ImportScan({}, kProject, {png});
  ASSERT_TRUE(again);
  imp->WaitIdle();
  EXPECT_THAT(publisher_->Of(id), ElementsAre(Progress("queued", "排队等待解析 0/1"), Parsed("parsing"),
                                              Progress("started", "开始解析 1/1"), Progress("parsing", "解析中 1/1"),
                                              Parsed("parsed"), Progress("done", "解析完成 1/1")));
  // The new text replaces the entry under the same id and hash; the first result must not survive
  // beside it.
  EXPECT_EQ((*parseCache_->Get({}, id, (*docs)[0].FileHash))->PlainText, "重新识别");
}

}  // namespace
}  // namespace tendra::document
