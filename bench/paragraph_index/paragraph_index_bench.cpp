// Builds and queries the paragraph index of two generated 2,000-paragraph bids,
// the second a near copy of the first (most paragraphs kept, a fifth with a few
// characters changed, a tenth rewritten), and, as the baseline, computes the
// compare form of the same 4,000 paragraphs once. Both run in the same process
// over the same texts; the index benchmarks report their time as a multiple of
// the baseline and the heap growth of the build (PeakAllocMB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/paragraph_index.h"

namespace {

using tendra::normalize::Paragraph;
using tendra::similarity::BuildInvertedIndexContext;
using tendra::similarity::IndexOptions;

constexpr int kParagraphs = 2000;

// A fixed generator, so the bids are the same on every run and machine.
class Gen {
 public:
  explicit Gen(uint64_t seed) : x_(seed) {}
  uint32_t Below(uint32_t n) {
    x_ = x_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((x_ >> 33) % n);
  }

 private:
  uint64_t x_;
};

// Words of 2 to 4 Han characters from a range of 3,000, plus the stock phrases
// every bid repeats, so both rare and very common grams occur.
std::string Word(Gen& g) {
  static const char* const kStock[] = {"投标人", "招标文件", "技术参数", "质量保证", "售后服务", "合同",
                                       "验收合格", "项目负责人", "响应", "供应商"};
  if (g.Below(12) == 0) return kStock[g.Below(10)];
  std::string w;
  const uint32_t n = 2 + g.Below(3);
  for (uint32_t i = 0; i < n; ++i) tendra::utf8::AppendRune(w, U'\u4E00' + g.Below(3000));
  return w;
}

std::string ParagraphText(Gen& g) {
  std::string s;
  const size_t target = 40 + g.Below(160);
  while (tendra::utf8::RuneCount(s) < target) {
    s += Word(g);
    const uint32_t k = g.Below(8);
    if (k == 0) s += "，";
    if (k == 1) s += std::to_string(g.Below(100000));
    if (k == 2) s += "。";
  }
  return s;
}

// A few characters replaced, as a bidder editing a copied paragraph would.
std::string Edit(Gen& g, const std::string& text) {
  std::u32string r = tendra::utf8::ToRunes(text);
  const uint32_t edits = 1 + g.Below(4);
  for (uint32_t i = 0; i < edits && !r.empty(); ++i) r[g.Below(static_cast<uint32_t>(r.size()))] = U'\u4E00' + g.Below(3000);
  return tendra::utf8::FromRunes(r);
}

struct Bids {
  std::vector<Paragraph> a;
  std::vector<Paragraph> b;
};

const Bids& Fixture() {
  static const Bids bids = [] {
    Bids t;
    Gen g(20261226);
    for (int i = 0; i < kParagraphs; ++i) {
      Paragraph p;
      p.Index = i;
      p.Text = ParagraphText(g);
      p.IsHeading = i % 25 == 0;
      t.a.push_back(p);
      const uint32_t k = g.Below(10);
      if (k < 2) {
        p.Text = Edit(g, p.Text);
      } else if (k == 2) {
        p.Text = ParagraphText(g);
      }
      t.b.push_back(std::move(p));
    }
    return t;
  }();
  return bids;
}

size_t CompareFormPass(const Bids& t) {
  size_t runes = 0;
  for (const auto* side : {&t.a, &t.b}) {
    for (const Paragraph& p : *side) {
      runes += static_cast<size_t>(tendra::normalize::CleanPlainTextForCompareWithMap(p.Text).map.NormLen());
    }
  }
  return runes;
}

double BaselineSeconds(const Bids& t) {
  using Clock = std::chrono::steady_clock;
  constexpr int kPasses = 5;
  const auto t0 = Clock::now();
  for (int i = 0; i < kPasses; ++i) benchmark::DoNotOptimize(CompareFormPass(t));
  return std::chrono::duration<double>(Clock::now() - t0).count() / kPasses;
}

void BM_CompareFormPass(benchmark::State& state) {
  const Bids& t = Fixture();
  for (auto _ : state) benchmark::DoNotOptimize(CompareFormPass(t));
  state.counters["paragraphs"] = static_cast<double>(t.a.size() + t.b.size());
}

// build: only build the index; otherwise build it and query every A paragraph.
void RunIndex(benchmark::State& state, bool query) {
  const Bids& t = Fixture();
  const double baseline = BaselineSeconds(t);
  using Clock = std::chrono::steady_clock;
  double total = 0;
  double peakMB = 0;
  int candidates = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    IndexOptions opts;
    opts.MinOverlapRunes = 8;
    auto ix = BuildInvertedIndexContext(std::stop_token{}, t.a, t.b, opts);
    if (!ix) {
      state.SkipWithError(ix.error().what());
      return;
    }
    if (query) {
      for (const Paragraph& p : t.a) benchmark::DoNotOptimize((*ix)->CandidatesForA(std::stop_token{}, p.Index));
    }
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    peakMB = (*ix)->Stats.PeakAllocMB;
    candidates = (*ix)->Stats.Candidates;
  }
  state.counters["x_compare_pass"] = total / static_cast<double>(state.iterations()) / baseline;
  state.counters["PeakAllocMB"] = peakMB;
  if (query) state.counters["candidates"] = candidates;
}

void BM_BuildIndex(benchmark::State& state) { RunIndex(state, false); }
void BM_BuildAndQueryIndex(benchmark::State& state) { RunIndex(state, true); }

BENCHMARK(BM_CompareFormPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndQueryIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
