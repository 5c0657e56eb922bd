// 20 generated bids (150 clauses each; a third of every bid drawn from a
// shared pool, as bidders copy a common template, and two bidders sharing most
// of their text) imported, parsed and compared in one job. Prints the parse time
// (the baseline) and the time of every stage of the job, from the job's own
// progress events, with each stage's share of the parse time, and the cores
// each phase kept busy (user + system CPU time over wall time).
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend/domain/compare/pipeline.h"
#include "bench/common/analysis_store.h"
#include "bench/common/generated_bid.h"

namespace {

using namespace tendra;
using bench::CpuMs;
using bench::Ms;
using bench::SteadyClock;

constexpr int kBids = 20;
constexpr int kClauses = 150;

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
      text = bench::OwnClause(rng, 60 + static_cast<int>(rng.Next(120)));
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

}  // namespace

int main() {
  bench::AnalysisStore store("bench_analyze");
  bench::Lcg rng{424242};
  std::vector<std::string> shared, copied;
  for (int i = 0; i < 50; ++i) shared.push_back(bench::OwnClause(rng, 80 + static_cast<int>(rng.Next(80))));
  for (int i = 0; i < kClauses; ++i) copied.push_back(bench::OwnClause(rng, 60 + static_cast<int>(rng.Next(120))));
  std::vector<std::string> paths;
  for (int b = 0; b < kBids; ++b)
    paths.push_back(store.WriteDocx("bid_" + std::to_string(b) + ".docx", BidBody(b, shared, copied)));
  const auto parseStart = SteadyClock::now();
  const double parseCpu0 = CpuMs();
  store.Import(paths);
  const double parseMs = Ms(SteadyClock::now() - parseStart);
  const double parseCpuMs = CpuMs() - parseCpu0;

  auto clock = std::make_shared<StageClock>();
  compare::PipelineDeps d = store.PipelineDeps();
  d.events = clock;
  compare::Pipeline pipeline(d);
  const auto runStart = SteadyClock::now();
  const double runCpu0 = CpuMs();
  const compare::Job job = store.RunJob(pipeline);
  const auto runEnd = SteadyClock::now();
  const double runCpuMs = CpuMs() - runCpu0;
  auto pairs = store.repo->CountPairsByJob({}, job.ID);

  std::printf("bids %d, pairs stored %lld\n", kBids, pairs ? static_cast<long long>(*pairs) : -1LL);
  std::printf("%-16s %10.1f ms  (baseline)\n", "parse", parseMs);
  for (size_t i = 0; i < clock->marks.size(); ++i) {
    const auto end = i + 1 < clock->marks.size() ? clock->marks[i + 1].second : runEnd;
    const double ms = Ms(end - clock->marks[i].second);
    std::printf("%-16s %10.1f ms  %5.2fx parse\n", clock->marks[i].first.c_str(), ms, ms / parseMs);
  }
  const double runMs = Ms(runEnd - runStart);
  std::printf("%-16s %10.1f ms  %5.2fx parse\n", "run total", runMs, runMs / parseMs);
  std::printf("cpu use: parse %.2f cores, run %.2f cores (user + system over wall)\n", parseCpuMs / parseMs,
              runCpuMs / runMs);
  return 0;
}
