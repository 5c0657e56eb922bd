// 20 generated bids (150 clauses each; a third of every bid drawn from a
// shared pool, as bidders copy a common template, and two bidders sharing most
// of their text) imported, parsed and compared in one job. Prints the parse time
// (the baseline) and the time of every stage of the job, from the job's own
// progress events, with each stage's share of the parse time.
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/app/pipeline_wiring.h"
#include "backend/domain/compare/pipeline.h"
#include "backend/domain/document/importer.h"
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

constexpr int kBids = 20;
constexpr int kClauses = 150;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_analyze: %s\n", why.c_str());
  std::exit(1);
}

// A clause of random terms: unlike the phrase-pool clauses, two of them share
// nothing by chance, as two bidders' own wording seldom does.
std::string OwnClause(bench::Lcg& rng, int runes) {
  std::string s;
  while (static_cast<int>(utf8::RuneCount(s)) < runes) s += bench::Term(rng) + (rng.Next(4) == 0 ? "，" : "");
  return s + "。";
}

std::string Paragraph(const std::string& text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

std::string BidBody(int bidder, const std::vector<std::string>& shared, const std::vector<std::string>& copied) {
  bench::Lcg rng{1000u + static_cast<uint64_t>(bidder)};
  std::string body = Paragraph("投标文件（投标人 " + std::to_string(bidder) + "）");
  for (int i = 0; i < kClauses; ++i) {
    std::string text;
    if (i % 3 == 0) {
      text = shared[static_cast<size_t>(i / 3) % shared.size()];
    } else if (bidder < 2) {
      text = copied[static_cast<size_t>(i) % copied.size()];
    } else {
      text = OwnClause(rng, 60 + static_cast<int>(rng.Next(120)));
    }
    body += Paragraph(std::to_string(i + 1) + ". " + text);
  }
  return body;
}

class StageClock final : public event::Publisher {
 public:
  void PublishCompareCompleted(const std::string&, const std::string&) override { Mark("completed"); }
  void PublishCompareFailed(const std::string&, const std::string& e) override { Mark("failed: " + e); }
  void PublishCompareProgress(const std::string&, const std::string& stage, double, const std::string&) override {
    Mark(stage);
  }
  void PublishError(const std::string&, const std::string&) override {}
  void PublishDocumentParseProgress(const std::string&, const std::string&, const std::string&) override {}
  void PublishDocumentParsed(const std::string&, const std::string&, const std::string&) override {}
  // Stages in order of first appearance with their first time.
  std::vector<std::pair<std::string, SteadyClock::time_point>> marks;

 private:
  void Mark(const std::string& stage) {
    std::lock_guard lock(mu_);
    if (marks.empty() || marks.back().first != stage) marks.emplace_back(stage, SteadyClock::now());
  }
  std::mutex mu_;
};

double Ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  fileio::TempDir dir("bench-analyze");
  bench::Lcg rng{424242};
  std::vector<std::string> shared, copied;
  for (int i = 0; i < 50; ++i) shared.push_back(OwnClause(rng, 80 + static_cast<int>(rng.Next(80))));
  for (int i = 0; i < kClauses; ++i) copied.push_back(OwnClause(rng, 60 + static_cast<int>(rng.Next(120))));
  std::vector<std::string> paths;
  for (int b = 0; b < kBids; ++b) {
    const std::string path = (dir.Path() / ("bid_" + std::to_string(b) + ".docx")).string();
    namespace zt = zip::testing;
    if (!zt::MakeDocx(path, {{"word/document.xml", zt::DocumentXml(BidBody(b, shared, copied))}}))
      Die("cannot write " + path);
    paths.push_back(path);
  }

  auto db = storage::Open(dir.Path() / "tendra.db");
  if (!db) Die(db.error().Text());
  auto docs = std::make_shared<storage::SQLiteDocumentRepo>(*db);
  auto normCache = std::make_shared<cache::SQLiteNormalizedCache>(*db);
  auto repo = std::make_shared<storage::SQLiteCompareRepo>(*db);
  auto registry = parse::NewRegistry();
  registry->Register(std::make_shared<parse::docx::Parser>());
  auto importer = std::make_shared<document::Importer>(docs, std::make_shared<cache::SQLiteParseCache>(*db),
                                                       normCache, std::move(registry), nullptr);
  const auto parseStart = SteadyClock::now();
  auto imported = importer->Import({}, "bench", paths);
  if (!imported) Die(imported.error().Text());
  importer->WaitIdle();
  const double parseMs = Ms(SteadyClock::now() - parseStart);

  auto norm = normalize::NewService();
  if (!norm) Die(norm.error().Text());
  auto clock = std::make_shared<StageClock>();
  compare::PipelineDeps d = app::StorePipelineDeps(*db, repo, docs, importer, *norm, normCache,
                                                     std::make_shared<storage::SQLiteMetadataRepo>(*db));
  d.events = clock;
  compare::Pipeline pipeline(d);
  compare::Job job;
  job.ID = NewUuid();
  job.ProjectID = "bench";
  job.Status = "pending";
  job.Config = compare::DefaultConfig();
  job.CreatedAt = timefmt::Now();
  if (!repo->CreateJob({}, job)) Die("cannot create the job");
  const auto runStart = SteadyClock::now();
  if (auto s = pipeline.Run({}, job); !s) Die(s.error().Text());
  const auto runEnd = SteadyClock::now();
  auto pairs = repo->CountPairsByJob({}, job.ID);

  std::printf("bids %d, pairs stored %lld\n", kBids, pairs ? static_cast<long long>(*pairs) : -1LL);
  std::printf("%-16s %10.1f ms  (baseline)\n", "parse", parseMs);
  for (size_t i = 0; i < clock->marks.size(); ++i) {
    const auto end = i + 1 < clock->marks.size() ? clock->marks[i + 1].second : runEnd;
    const double ms = Ms(end - clock->marks[i].second);
    std::printf("%-16s %10.1f ms  %5.2fx parse\n", clock->marks[i].first.c_str(), ms, ms / parseMs);
  }
  const double runMs = Ms(runEnd - runStart);
  std::printf("%-16s %10.1f ms  %5.2fx parse\n", "run total", runMs, runMs / parseMs);
  return 0;
}
