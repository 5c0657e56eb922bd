// 10 generated bids (120 clauses each, a third drawn from a shared pool and two
// bidders copying most of each other) imported, parsed and compared in one job
// (all 45 pairs stored); then the job's risk overview is built once from the
// stored pairs and read again from its cache. Prints the analysis time (the
// baseline), the build time and the cached read, with their ratios.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "bench/common/analysis_store.h"
#include "bench/common/generated_bid.h"

namespace {

using namespace tendra;

constexpr int kBids = 10;
constexpr int kClauses = 120;

using bench::Ms;
using bench::SteadyClock;

[[noreturn]] void Die(const std::string& why) { bench::Die("bench_overview", why); }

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

}  // namespace

int main() {
  bench::AnalysisStore store("bench_overview");
  bench::Lcg rng{99};
  std::vector<std::string> pool, copied;
  for (int i = 0; i < 40; ++i) pool.push_back(Words(rng, 80 + static_cast<int>(rng.Next(60))));
  for (int i = 0; i < kClauses; ++i) copied.push_back(Words(rng, 60 + static_cast<int>(rng.Next(100))));
  std::vector<std::string> paths;
  for (int b = 0; b < kBids; ++b)
    paths.push_back(store.WriteDocx("bid_" + std::to_string(b) + ".docx", Body(b, pool, copied)));
  store.Import(paths);

  auto pipeline = std::make_shared<compare::Pipeline>(store.PipelineDeps());
  const auto runStart = SteadyClock::now();
  const compare::Job job = store.RunJob(*pipeline);
  const double runMs = Ms(SteadyClock::now() - runStart);

  auto svc = store.Service(pipeline);
  const auto buildStart = SteadyClock::now();
  auto built = svc->Results().GetResultByJob(job.ID);
  const double buildMs = Ms(SteadyClock::now() - buildStart);
  if (!built) Die(built.error().Text());
  const auto readStart = SteadyClock::now();
  auto cached = svc->Results().GetResultByJob(job.ID);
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
