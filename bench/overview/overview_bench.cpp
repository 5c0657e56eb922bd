// 10 generated bids (120 clauses each, a third drawn from a shared pool and two
// bidders copying most of each other) imported, parsed and compared in one job
// (all 45 pairs stored); then the job's risk overview is built once from the
// stored pairs and read again from its cache. Prints the analysis time (the
// baseline), the build time and the cached read, with their ratios.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/app/pipeline_wiring.h"
#include "backend/app/compare_service.h"
#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"
#include "backend/base/uuid.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/repositories.h"
#include "backend/platform/zip/testing/zip_writer.h"
#include "bench/common/generated_bid.h"

namespace {

using namespace tendra;
using SteadyClock = std::chrono::steady_clock;

constexpr int kBids = 10;
constexpr int kClauses = 120;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_overview: %s\n", why.c_str());
  std::exit(1);
}

std::string Words(bench::Lcg& rng, int runes) {
  std::string s;
  while (static_cast<int>(utf8::RuneCount(s)) < runes) s += bench::Term(rng);
  return s + "。";
}

std::string Body(int bidder, const std::vector<std::string>& pool, const std::vector<std::string>& copied) {
  bench::Lcg rng{7000u + static_cast<uint64_t>(bidder)};
  std::string body = "<w:p><w:r><w:t>投标文件 " + std::to_string(bidder) + "</w:t></w:r></w:p>";
  for (int i = 0; i < kClauses; ++i) {
    const std::string text = i % 3 == 0 ? pool[static_cast<size_t>(i / 3) % pool.size()]
                             : bidder < 2 ? copied[static_cast<size_t>(i)]
                                          : Words(rng, 60 + static_cast<int>(rng.Next(100)));
    body += "<w:p><w:r><w:t xml:space=\"preserve\">" + std::to_string(i + 1) + ". " + text + "</w:t></w:r></w:p>";
  }
  return body;
}

double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  fileio::TempDir dir("bench-overview");
  bench::Lcg rng{99};
  std::vector<std::string> pool, copied;
  for (int i = 0; i < 40; ++i) pool.push_back(Words(rng, 80 + static_cast<int>(rng.Next(60))));
  for (int i = 0; i < kClauses; ++i) copied.push_back(Words(rng, 60 + static_cast<int>(rng.Next(100))));
  std::vector<std::string> paths;
  for (int b = 0; b < kBids; ++b) {
    const std::string path = (dir.Path() / ("bid_" + std::to_string(b) + ".docx")).string();
    namespace zt = zip::testing;
    if (!zt::MakeDocx(path, {{"word/document.xml", zt::DocumentXml(Body(b, pool, copied))}})) Die("cannot write " + path);
    paths.push_back(path);
  }

  auto db = storage::Open(dir.Path() / "tendra.db");
  if (!db) Die(db.error().Text());
  auto docs = std::make_shared<storage::SQLiteDocumentRepo>(*db);
  auto normCache = std::make_shared<cache::SQLiteNormalizedCache>(*db);
  auto repo = std::make_shared<storage::SQLiteCompareRepo>(*db);
  auto metaRepo = std::make_shared<storage::SQLiteMetadataRepo>(*db);
  auto registry = parse::NewRegistry();
  registry->Register(std::make_shared<parse::docx::Parser>());
  auto importer = std::make_shared<document::Importer>(docs, std::make_shared<cache::SQLiteParseCache>(*db),
                                                       normCache, std::move(registry), nullptr);
  auto imported = importer->Import({}, "bench", paths);
  if (!imported) Die(imported.error().Text());
  importer->WaitIdle();

  auto norm = normalize::NewService();
  if (!norm) Die(norm.error().Text());
  compare::PipelineDeps d = app::StorePipelineDeps(*db, repo, docs, importer, *norm, normCache, metaRepo);
  auto pipeline = std::make_shared<compare::Pipeline>(d);
  compare::Job job;
  job.ID = NewUuid();
  job.ProjectID = "bench";
  job.Status = "pending";
  job.Config = compare::DefaultConfig();
  job.CreatedAt = timefmt::Now();
  if (!repo->CreateJob({}, job)) Die("cannot create the job");
  const auto runStart = SteadyClock::now();
  if (auto s = pipeline->Run({}, job); !s) Die(s.error().Text());
  const double runMs = Ms(SteadyClock::now() - runStart);

  app::CompareServiceDeps sd;
  sd.pipeline = pipeline;
  sd.repo = repo;
  sd.docs = docs;
  sd.metaRepo = metaRepo;
  sd.importer = importer;
  sd.normalizer = *norm;
  sd.normCache = normCache;
  app::CompareService svc(std::move(sd));
  const auto buildStart = SteadyClock::now();
  auto built = svc.GetResultByJob(job.ID);
  const double buildMs = Ms(SteadyClock::now() - buildStart);
  if (!built) Die(built.error().Text());
  const auto readStart = SteadyClock::now();
  auto cached = svc.GetResultByJob(job.ID);
  const double readMs = Ms(SteadyClock::now() - readStart);
  if (!cached) Die(cached.error().Text());

  int matches = 0;
  for (const auto& c : built->Matrix) matches += c.SegmentCount;
  std::printf("bids %d, pairs %zu, visible matches %d\n", kBids, built->Matrix.size(), matches);
  std::printf("%-18s %10.1f ms  (baseline)\n", "analysis", runMs);
  std::printf("%-18s %10.1f ms  %6.3fx analysis\n", "overview build", buildMs, buildMs / runMs);
  std::printf("%-18s %10.1f ms  %6.3fx analysis\n", "overview cached", readMs, readMs / runMs);
  return 0;
}
