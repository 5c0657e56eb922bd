// Marks the paragraphs of a 2,000-paragraph bid against the filter of a
// 500-paragraph tender, and, as the baseline, computes the compare form of the
// same bid once. Both run in the same process over the same generated texts; the
// filter benchmark also reports its time as a multiple of the baseline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/tender_filter.h"

namespace {

using tendra::normalize::CleanPlainTextForCompareWithMap;
using tendra::normalize::NormalizedDocument;
using tendra::normalize::Paragraph;
using tendra::normalize::TextPage;

struct Rng {
  uint64_t s;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
};

// A vocabulary of words of 2 to 5 Han characters drawn from 2,000 characters; a
// fixed generator keeps the texts the same from run to run.
std::vector<std::string> Vocabulary(uint64_t seed, size_t words) {
  Rng rng{seed};
  std::vector<std::string> out;
  for (size_t w = 0; w < words; ++w) {
    std::string word;
    const size_t len = 2 + rng.Below(4);
    for (size_t i = 0; i < len; ++i) {
      tendra::utf8::AppendRune(word, U'\u4E00' + static_cast<char32_t>(rng.Below(2000) * 3));
    }
    out.push_back(std::move(word));
  }
  return out;
}

const std::vector<std::string> kPhrases = Vocabulary(1, 1500);     // the tender's words
const std::vector<std::string> kBidPhrases = Vocabulary(2, 1500);  // a bidder's own words

enum class Voice { kTender, kBidder };

std::string Sentence(Rng& rng, Voice voice) {
  std::string s;
  const size_t parts = 3 + rng.Below(5);
  for (size_t i = 0; i < parts; ++i) {
    // A bidder's own sentences still borrow one word in six from the tender.
    const bool tenderWord = voice == Voice::kTender || rng.Below(6) == 0;
    const std::vector<std::string>& words = tenderWord ? kPhrases : kBidPhrases;
    s += words[rng.Below(words.size())];
    s += i + 1 < parts ? (rng.Below(3) == 0 ? "，" : "") : "。";
  }
  return s;
}

std::string ParagraphText(Rng& rng, Voice voice) {
  std::string p;
  const size_t sentences = 1 + rng.Below(3);
  for (size_t i = 0; i < sentences; ++i) p += Sentence(rng, voice);
  return p;
}

struct Texts {
  NormalizedDocument tender;
  std::vector<TextPage> bid;
};

const Texts& Fixture() {
  static const Texts texts = [] {
    Texts t;
    Rng rng{0x9E3779B97F4A7C15ULL};
    for (int i = 0; i < 500; ++i) {
      Paragraph p;
      p.Index = i;
      p.Text = ParagraphText(rng, Voice::kTender);
      if (i > 0) t.tender.FullText += "\n\n";
      t.tender.FullText += p.Text;
      t.tender.Paragraphs.push_back(std::move(p));
    }
    for (int i = 0; i < 2000; ++i) {
      TextPage page;
      // A quarter of the bid repeats tender paragraphs, some with a clause added.
      if (rng.Below(4) == 0) {
        page.Text = t.tender.Paragraphs[rng.Below(500)].Text;
        if (rng.Below(2) == 0) page.Text += Sentence(rng, Voice::kBidder);
      } else {
        page.Text = ParagraphText(rng, Voice::kBidder);
      }
      t.bid.push_back(std::move(page));
    }
    return t;
  }();
  return texts;
}

size_t CompareFormPass(const std::vector<TextPage>& bid) {
  size_t runes = 0;
  for (const TextPage& p : bid) runes += CleanPlainTextForCompareWithMap(p.Text).map.NormLen();
  return runes;
}

void BM_CompareFormPass(benchmark::State& state) {
  const Texts& t = Fixture();
  for (auto _ : state) benchmark::DoNotOptimize(CompareFormPass(t.bid));
  state.counters["paragraphs"] = static_cast<double>(t.bid.size());
}

void BM_BuildTenderFilter(benchmark::State& state) {
  const Texts& t = Fixture();
  for (auto _ : state) benchmark::DoNotOptimize(tendra::normalize::BuildTenderFilter(&t.tender));
}

void BM_TenderFilterPass(benchmark::State& state) {
  const Texts& t = Fixture();
  auto filter = tendra::normalize::BuildTenderFilter(&t.tender);
  using Clock = std::chrono::steady_clock;
  // The baseline: the mean of a few compare-form passes over the same bid.
  constexpr int kBaselinePasses = 5;
  const auto b0 = Clock::now();
  for (int i = 0; i < kBaselinePasses; ++i) benchmark::DoNotOptimize(CompareFormPass(t.bid));
  const double baseline = std::chrono::duration<double>(Clock::now() - b0).count() / kBaselinePasses;
  int marked = 0;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    marked = tendra::normalize::MarkTenderParagraphsWithFilter(t.bid, filter.get()).count;
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["marked"] = marked;
  state.counters["x_compare_pass"] = total / static_cast<double>(state.iterations()) / baseline;
}

BENCHMARK(BM_CompareFormPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTenderFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenderFilterPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
