// analyze DIR [--tender FILE] [--data DIR2]: one compare job over the bid files
// of a folder. The files are imported into one project of a data folder (a
// temporary one, or DIR2, which is kept), parsed by the background pool, and
// compared with the default configuration (FILE as the tender document, imported
// when it lies outside DIR). Prints the job, the documents and the pairs, best
// first, as the store holds them, each with the level and triggers of the job's
// risk overview; a job that does not complete fails the call with its error.
// Each document and each pair carries "excludedParagraphCount": the paragraphs
// its bid (or the pair's two bids) left out as tender or template text.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "backend/app/app.h"
#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/document/importer.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/infra/storage/repositories.h"
#include "backend/platform/shell/dispatch.h"
#include "tools/inspect/command.h"
#include "tools/inspect/segment_json.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: analyze DIR [--tender FILE] [--data DIR2]";
// Runs against the same --data folder share this project; the fresh job ID is what keeps their
// results apart.
constexpr const char* kProject = "inspect-project";
// A folder is outside input: its listing is bounded.
constexpr size_t kMaxFiles = 10'000;

bool Importable(const fs::path& p) {
  const std::string ext = document::extensionOf(p.string());
  return ext == ".docx" || ext == ".doc" || ext == ".pdf";
}

// Lists the folder itself, not its subfolders. A folder with nothing importable gives an empty
// list and no error.
Result<std::vector<std::string>> ListBids(const std::string& dir) {
  std::error_code ec;
  std::vector<std::string> paths;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A status error on one entry skips only that entry: continue goes on to increment, which sets
    // ec anew, so the error does not end the walk.
    if (!it->is_regular_file(ec) || !Importable(it->path())) continue;
    // Tested after the filter and before the push: 10000 importable files pass, the next one fails
    // the call, and other files do not count.
    if (paths.size() >= kMaxFiles) return Fail("analyze: more than 10000 files in " + dir);
    paths.push_back(it->path().string());
  }
  if (ec) return Fail("analyze: read " + dir + ": " + ec.message());
  // Directory order is unspecified; sorting gives the importer the same sequence for the same
  // folder.
  std::sort(paths.begin(), paths.end());
  return paths;
}

Result<Json> RunAnalyze(const Args& args) {
  auto parsed = ParseArgs(args, {}, {"tender", "data"});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 1) return Fail(kUsage);
  const std::string dir = parsed->positional[0];
  auto paths = ListBids(dir);
  if (!paths) return Fail(paths.error());
  std::string tender = parsed->Value("tender");
  std::error_code ec;
  if (!tender.empty()) {
    if (!fs::is_regular_file(tender, ec)) return Fail("analyze: not a file: " + tender);
    // Both sides are made canonical before comparing, so bids/../bids/t.pdf is recognised as the
    // listed bids/t.pdf and is not added a second time.
    const auto canon = fs::weakly_canonical(tender, ec).string();
    bool inside = false;
    for (const auto& p : *paths) inside = inside || fs::weakly_canonical(p, ec).string() == canon;
    // Added after the sort and the file limit, so an outside tender comes last and its extension
    // is not checked here.
    if (!inside) paths->push_back(tender);
  }

  // Stays null with --data. Declared before db so that it is destroyed after it, on early returns
  // too: the temporary folder outlives the handle on the database inside it.
  std::unique_ptr<fileio::TempDir> temp;
  fs::path dataDir = parsed->Value("data");
  if (dataDir.empty()) {
    temp = std::make_unique<fileio::TempDir>("varnel-inspect-analyze");
    if (!temp->Ok()) return Fail("analyze: cannot make a temporary data folder");
    dataDir = temp->Path();
  } else {
    fs::create_directories(dataDir, ec);
    if (ec) return Fail("analyze: create " + dataDir.string() + ": " + ec.message());
  }
  auto db = storage::Open(dataDir / "tendra.db");
  if (!db) return Fail(db.error());
  auto docRepo = std::make_shared<storage::SQLiteDocumentRepo>(*db);
  auto normCache = std::make_shared<cache::SQLiteNormalizedCache>(*db);
  auto compareRepo = std::make_shared<storage::SQLiteCompareRepo>(*db);
  auto normalizer = normalize::NewService();
  if (!normalizer) return Fail(normalizer.error());

  Json out = Json::object();
  // Holds the job's failure until the block below has ended, so that the importer, the pipeline
  // and the database are wound up before the call returns it.
  std::string failure;
  {
    auto importer = std::make_shared<document::Importer>(
        docRepo, std::make_shared<cache::SQLiteParseCache>(*db), normCache, BuildRegistry(), nullptr);
    auto imported = importer->Import({}, kProject, *paths);
    if (!imported) return Fail(imported.error());
    // Parsing goes on in the background after Import returns; waiting here has it finished before
    // the pipeline and the document listing read the store.
    importer->WaitIdle();

    compare::Pipeline pipeline(storage::StorePipelineDeps(*db, compareRepo, docRepo, importer, *normalizer, normCache,
                                                          std::make_shared<storage::SQLiteMetadataRepo>(*db)));

    compare::Job job;
    job.ID = NewUuid();
    job.ProjectID = kProject;
    job.Status = std::string(compare::kJobPending);
    job.Config = compare::DefaultConfig();
    job.CreatedAt = timefmt::Now();
    std::map<std::string, std::string> nameById;
    for (const auto& doc : *imported) {
      nameById[doc.ID] = doc.FileName;
      // The tender was given as a path while the job wants a document ID, so the imported document
      // with the same canonical path supplies it.
      if (!tender.empty() && fs::weakly_canonical(doc.FilePath, ec) == fs::weakly_canonical(tender, ec))
        job.Config.TenderDocID = doc.ID;
    }
    // Stored before the run, because the outcome is read back from this row: the value Run returns
    // is dropped.
    if (auto s = compareRepo->CreateJob({}, job); !s) return Fail(s.error());
    (void)pipeline.Run({}, job);

    auto stored = compareRepo->GetJob({}, job.ID);
    if (!stored) return Fail(stored.error());
    out["status"] = stored->Status;
    out["error"] = stored->ErrorMsg;
    // The status text stands in for an empty message, because an empty failure counts as success
    // at the end of the function.
    if (stored->Status != compare::kJobCompleted) failure = stored->ErrorMsg.empty() ? stored->Status : stored->ErrorMsg;
    // Paragraphs each bid left out of comparison as tender or template text.
    std::map<std::string, int> excludedByDoc;
    if (stored->Config.TenderExclusion) excludedByDoc = stored->Config.TenderExclusion->ExcludedParagraphCountByDoc;
    // Looks up with find, so a document without an entry, or a job without tender exclusion,
    // yields 0 and the map is not grown.
    auto excludedOf = [&](const std::string& id) {
      auto it = excludedByDoc.find(id);
      return it == excludedByDoc.end() ? 0 : it->second;
    };
    Json docs = Json::array();
    for (const auto& doc : *imported) {
      // Read again from the store, as the records Import returned were made before the wait and
      // may not show the outcome of parsing.
      auto s = docRepo->GetByID({}, doc.ID);
      if (!s) return Fail(s.error());
      docs.push_back({{"file", s->FileName},
                      {"status", s->Status},
                      {"error", s->ErrorMsg},
                      {"excludedParagraphCount", excludedOf(doc.ID)}});
    }
    out["documents"] = std::move(docs);
    // Each pair's level and triggers as the risk overview of the job gives them.
    std::map<std::string, Json> levels;
    std::map<std::string, Json> triggers;
    // Only a completed job is asked for its overview; for another status, an error from that call
    // would hide the job's own message.
    if (stored->Status == compare::kJobCompleted) {
      auto app = app::App::NewAt(dataDir / "tendra.db");
      if (!app) return Fail(app.error());
      shell::Dispatcher table;
      (*app)->Bind(table);
      // Goes through the bound service instead of computing levels here, so the output carries
      // what that service answers for the job.
      auto overview = table.Call("CompareService", "GetResultByJob", Json::array({job.ID}));
      if (!overview) return Fail(overview.error());
      for (const auto& cell : (*overview)["matrix"]) {
        const std::string id = cell.value("pairId", "");
        levels[id] = cell.value("riskLevel", "");
        triggers[id] = cell.contains("riskTriggers") ? cell["riskTriggers"] : Json::array();
      }
    }
    Json pairs = Json::array();
    auto listed = compareRepo->ListPairsByJob({}, job.ID);
    if (!listed) return Fail(listed.error());
    for (const auto& p : *listed) {
      auto segs = compareRepo->ListSegmentsByPair({}, p.ID);
      if (!segs) return Fail(segs.error());
      Json segments = Json::array();
      for (const auto& s : *segs) {
        Json seg = SegmentJson(s);
        seg["excludedByTender"] = s.ExcludedByTender;
        segments.push_back(std::move(seg));
      }
      Json pj = Json::object();
      pj["pairId"] = p.ID;
      pj["fileA"] = nameById[p.DocAID];
      pj["fileB"] = nameById[p.DocBID];
      pj["overallScore"] = p.OverallScore;
      pj["evidenceScore"] = p.EvidenceScore;
      pj["metadataRisk"] = p.MetadataRisk;
      pj["formatScore"] = p.FormatScore;
      pj["flag"] = p.Flag;
      // Null means the overview has no cell for this pair, which differs from an empty level in a
      // cell. Testing contains first keeps operator[] from inserting an entry.
      pj["level"] = levels.contains(p.ID) ? levels[p.ID] : Json(nullptr);
      pj["triggers"] = triggers.contains(p.ID) ? triggers[p.ID] : Json::array();
      // An empty column is parsed as null. The last argument turns exceptions off, so malformed
      // text gives a discarded value instead of a throw.
      pj["metadataFlags"] = Json::parse(p.MetadataFlagsJSON.empty() ? "null" : p.MetadataFlagsJSON, nullptr, false);
      pj["excludedSegmentCount"] = p.ExcludedSegmentCount;
      // With 3 paragraphs left out of A and 5 out of B, the pair shows 8.
      pj["excludedParagraphCount"] = excludedOf(p.DocAID) + excludedOf(p.DocBID);
      pj["segments"] = std::move(segments);
      pairs.push_back(std::move(pj));
    }
    out["pairs"] = std::move(pairs);
  }
  (void)(*db)->Close();
  if (!failure.empty()) return Fail(failure);
  return out;
}

const Registrar kAnalyze({"analyze",
                          "DIR [--tender FILE] [--data DIR2]: imports the folder's bids, runs one compare job and prints "
                          "the job, the documents and the pairs (flag, the overview's level and triggers) with their segments, best first",
                          RunAnalyze});

}  // namespace
}  // namespace tendra::inspect
