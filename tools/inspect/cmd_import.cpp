// import DIR: imports the bid files of a folder into a project of a temporary
// data folder (a fresh database, removed afterwards), waits for the background
// parses and prints every event and the documents' final statuses.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/event/publisher.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/repositories.h"
#include "tools/inspect/command.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: import DIR";
constexpr const char* kProject = "inspect-project";
// A folder is outside input: its listing is bounded.
constexpr size_t kMaxFiles = 10'000;

// Keeps the two document events as JSON in the order they arrive; the other overrides drop what
// they are given. The importer publishes from its background parses while this object is shared
// with the command, so the array is touched just under the mutex.
class EventLog final : public event::Publisher {
 public:
  void PublishCompareCompleted(const std::string&, const std::string&) override {}
  void PublishCompareFailed(const std::string&, const std::string&) override {}
  void PublishCompareProgress(const std::string&, const std::string&, double, const std::string&) override {}
  void PublishError(const std::string&, const std::string&) override {}
  void PublishDocumentParseProgress(const std::string& doc, const std::string& stage,
                                    const std::string& message) override {
    Add({{"event", "document:parse-progress"}, {"docId", doc}, {"stage", stage}, {"message", message}});
  }
  void PublishDocumentParsed(const std::string& doc, const std::string& status, const std::string& err) override {
    Add({{"event", "document:parsed"}, {"docId", doc}, {"status", status}, {"error", err}});
  }
  // Returns a copy made under the lock, so a later Add cannot change what the caller holds.
  Json Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  void Add(Json e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  Json events_ = Json::array();
};

// Compares the whole extension, dot included, with lowercase names; how "A.PDF" is treated
// therefore depends on document::extensionOf.
bool Importable(const fs::path& p) {
  const std::string ext = document::extensionOf(p.string());
  return ext == ".docx" || ext == ".doc" || ext == ".pdf";
}

Result<Json> RunImport(const Args& args) {
  if (args.size() != 1) return Fail(kUsage);
  std::error_code ec;
  std::vector<std::string> paths;
  // Uses the error-code overloads so that an unreadable folder ends the loop instead of throwing.
  // A failed type check on one entry just skips it, because the next successful increment clears
  // the code; an error that survives the loop comes from opening or advancing the listing and is
  // reported below.
  for (fs::directory_iterator it(args[0], ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || !Importable(it->path())) continue;
    // The limit counts importable files, not folder entries: the 10,000th is still taken and one
    // more fails the command.
    if (paths.size() >= kMaxFiles) return Fail("import: more than 10000 files in " + args[0]);
    paths.push_back(it->path().string());
  }
  if (ec) return Fail("import: read " + args[0] + ": " + ec.message());
  // Directory iteration has no defined order; sorting makes the import order the same from run to
  // run.
  std::sort(paths.begin(), paths.end());

  // Declared before the database handle so that it is destroyed after it, on early returns too.
  // The folder must outlive the open database file inside it.
  fileio::TempDir dataDir("varnel-inspect-import");
  if (!dataDir.Ok()) return Fail("import: cannot make a temporary data folder");
  auto db = storage::Open(dataDir.Path() / "tendra.db");
  if (!db) return Fail(db.error());
  auto repo = std::make_shared<storage::SQLiteDocumentRepo>(*db);
  auto log = std::make_shared<EventLog>();
  Json docs = Json::array();
  {
    // The importer lives in its own block, so it is gone before the database is closed below. The
    // repository and both caches share the one database handle.
    document::Importer importer(repo, std::make_shared<cache::SQLiteParseCache>(*db),
                                std::make_shared<cache::SQLiteNormalizedCache>(*db), BuildRegistry(), log);
    auto imported = importer.Import({}, kProject, paths);
    if (!imported) return Fail(imported.error());
    // Import hands the parsing to the background, so without this wait the statuses read next
    // could still be unfinished ones and late events could be missing.
    importer.WaitIdle();
    for (const auto& d : *imported) {
      // Reads each document back by its id, because the records returned by Import were made
      // before the wait and need not show the final status, page count or error.
      auto stored = repo->GetByID({}, d.ID);
      if (!stored) return Fail(stored.error());
      docs.push_back({{"docId", stored->ID},
                      {"fileName", stored->FileName},
                      {"format", stored->Format},
                      {"fileSize", stored->FileSize},
                      {"pageCount", stored->PageCount},
                      {"status", stored->Status},
                      {"errorMsg", stored->ErrorMsg}});
    }
  }
  (void)(*db)->Close();
  Json out = Json::object();
  out["events"] = log->Events();
  out["documents"] = std::move(docs);
  return out;
}

const Registrar kImport({"import",
                         "DIR: imports the folder's .docx, .doc and .pdf files into a temporary data folder and prints "
                         "the parse events and the final statuses",
                         RunImport});

}  // namespace
}  // namespace tendra::inspect
