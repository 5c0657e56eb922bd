// 20 generated bids of about 100 pages each (a heading and six clauses a page,
// a contact line with names, telephone numbers, addresses and companies every
// fifth page, a price table every tenth; a third of every bid drawn from a
// shared template, and two bidders sharing most of the rest), as a user meets
// them: importing the files (the baseline), one analysis (the compare job, then
// the overview its card is built from) and the overview opened afresh, its
// cache emptied. Prints each as a ratio to importing, the cores each stage kept
// busy (user + system CPU time over wall time, sampled every 50 ms) and a time
// line of the cores busy every 5 s.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/domain/compare/pipeline.h"
#include "bench/common/analysis_store.h"
#include "bench/common/large_bid.h"

namespace {

using namespace tendra;
using bench::CpuMs;
using bench::Ms;
using bench::SteadyClock;

constexpr int kBids = 20;
constexpr auto kSampleEvery = std::chrono::milliseconds(50);
constexpr double kTimelineSliceMs = 5000;

[[noreturn]] void Die(const std::string& why) { bench::Die("bench_analyze_large", why); }

// The stage the run is in, set by the job's progress events and by the bench
// around its own steps, and a sampler that charges the wall and CPU time of
// every 50 ms to the stage it fell in.
class StageSampler final : public event::Publisher {
 public:
  StageSampler() : start_(SteadyClock::now()), cpu0_(CpuMs()) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~StageSampler() override { Stop(); }

  void PublishCompareCompleted(const std::string&, const std::string&) override {}
  void PublishCompareFailed(const std::string&, const std::string&) override {}
  void PublishCompareProgress(const std::string&, const std::string& stage, double, const std::string&) override {
    Enter(stage);
  }
  void PublishError(const std::string&, const std::string&) override {}
  void PublishDocumentParseProgress(const std::string&, const std::string&, const std::string&) override {}
  void PublishDocumentParsed(const std::string&, const std::string&, const std::string&) override {}

  void Enter(const std::string& stage) {
    std::lock_guard lock(mu_);
    if (stage_ == stage) return;
    Sample();
    stage_ = stage;
    if (!seen_.contains(stage)) {
      seen_[stage] = {};
      order_.push_back(stage);
    }
  }

  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    std::lock_guard lock(mu_);
    Sample();
  }

  void Print() const {
    std::printf("%-18s %10s %8s\n", "stage", "wall ms", "cores");
    for (const auto& s : order_) {
      const Totals& t = seen_.at(s);
      std::printf("%-18s %10.1f %8.2f\n", s.c_str(), t.wallMs, t.wallMs > 0 ? t.cpuMs / t.wallMs : 0);
    }
    std::printf("time line (cores busy every %.0f s, with the stage the slice ended in):\n", kTimelineSliceMs / 1e3);
    for (const auto& [at, slice] : slices_) {
      std::printf("  %6.0f s  %5.2f cores  %s\n", at / 1e3, slice.wallMs > 0 ? slice.cpuMs / slice.wallMs : 0,
                  slice.stage.c_str());
    }
  }

 private:
  struct Totals {
    double wallMs = 0;
    double cpuMs = 0;
  };
  struct Slice {
    double wallMs = 0;
    double cpuMs = 0;
    std::string stage;
  };

  void Loop() {
    while (!stop_) {
      std::this_thread::sleep_for(kSampleEvery);
      std::lock_guard lock(mu_);
      Sample();
    }
  }

  // Charges the time since the last sample to the current stage; mu_ held.
  void Sample() {
    const double at = Ms(SteadyClock::now() - start_);
    const double cpu = CpuMs() - cpu0_;
    const double dw = at - lastAt_;
    const double dc = cpu - lastCpu_;
    lastAt_ = at;
    lastCpu_ = cpu;
    if (stage_.empty()) return;
    Totals& t = seen_[stage_];
    t.wallMs += dw;
    t.cpuMs += dc;
    Slice& s = slices_[static_cast<int>(at / kTimelineSliceMs) * kTimelineSliceMs];
    s.wallMs += dw;
    s.cpuMs += dc;
    s.stage = stage_;
  }

  SteadyClock::time_point start_;
  double cpu0_;
  double lastAt_ = 0;
  double lastCpu_ = 0;
  std::mutex mu_;
  std::string stage_;
  std::map<std::string, Totals> seen_;
  std::vector<std::string> order_;
  std::map<double, Slice> slices_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main() {
  bench::AnalysisStore store("bench_analyze_large");
  const bench::LargeBidPools pools = bench::MakeLargeBidPools();
  std::vector<std::string> paths;
  for (int b = 0; b < kBids; ++b)
    paths.push_back(store.WriteDocx("bid_" + std::to_string(b) + ".docx", bench::LargeBidBody(b, pools)));

  auto sampler = std::make_shared<StageSampler>();
  sampler->Enter("import");
  const auto importStart = SteadyClock::now();
  const double importCpu0 = CpuMs();
  store.Import(paths);
  const double importMs = Ms(SteadyClock::now() - importStart);
  const double importCpuMs = CpuMs() - importCpu0;

  compare::PipelineDeps d = store.PipelineDeps();
  d.events = sampler;
  auto pipeline = std::make_shared<compare::Pipeline>(d);
  auto svc = store.Service(pipeline);
  const auto runStart = SteadyClock::now();
  const double runCpu0 = CpuMs();
  const compare::Job job = store.RunJob(*pipeline);
  if (job.Status != compare::kJobCompleted) Die("the job ended " + job.Status + ": " + job.ErrorMsg);
  // The card of the finished job, as the program stores it after every job.
  sampler->Enter("overview");
  if (auto s = svc->Results().persistLatestCardSummary(job.ProjectID); !s) Die(s.error().Text());
  const double runMs = Ms(SteadyClock::now() - runStart);
  const double runCpuMs = CpuMs() - runCpu0;

  // The overview opened afresh: its cache emptied, built again from the store.
  if (auto s = store.repo->SaveL2ResultCache({}, job.ID, ""); !s) Die(s.error().Text());
  sampler->Enter("overview afresh");
  const auto freshStart = SteadyClock::now();
  const double freshCpu0 = CpuMs();
  auto fresh = svc->Results().GetResultByJob(job.ID);
  const double freshMs = Ms(SteadyClock::now() - freshStart);
  const double freshCpuMs = CpuMs() - freshCpu0;
  if (!fresh) Die(fresh.error().Text());
  sampler->Stop();

  // The overview's counts and levels, as a digest that does not depend on the
  // random ids: two runs that agree on it agree on every pair's figures.
  int matches = 0;
  std::vector<std::string> cells;
  for (const auto& c : fresh->Matrix) {
    matches += c.SegmentCount;
    cells.push_back(std::to_string(c.SegmentCount) + "/" + std::to_string(c.FingerprintHintCount) + "/" + c.RiskLevel +
                    "/" + std::to_string(c.Score));
  }
  std::sort(cells.begin(), cells.end());
  uint64_t digest = 1469598103934665603ULL;
  for (const auto& c : cells)
    for (const char ch : c + ";") digest = (digest ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
  std::printf("bids %d of %d pages, pairs %zu, visible matches %d, overview digest %016llx\n", kBids, bench::kLargeBidPages,
              fresh->Matrix.size(), matches, static_cast<unsigned long long>(digest));
  std::printf("%-18s %10.1f ms  %5.2f cores  (baseline)\n", "import", importMs, importCpuMs / importMs);
  std::printf("%-18s %10.1f ms  %5.2f cores  %6.2fx import\n", "analysis", runMs, runCpuMs / runMs, runMs / importMs);
  std::printf("%-18s %10.1f ms  %5.2f cores  %6.2fx import\n", "overview afresh", freshMs, freshCpuMs / freshMs,
              freshMs / importMs);
  sampler->Print();
  return 0;
}
