// Cost of the two cleaners on a bid-like text (Chinese with Latin, digits,
// full-width forms, layout blanks and line breaks), per byte of input. The
// baselines are the cheapest passes that any cleaner must make: decoding the
// runes, and ICU's NFKC of the whole text.
#include <benchmark/benchmark.h>

#include <string>

#include "backend/base/utf8.h"
#include "backend/domain/engine/clean.h"
#include "backend/platform/unicode/unicode.h"

namespace {

const std::string& Text() {
  static const std::string text = [] {
    const std::string para =
        "第一章 投标须知\n1. 总则　本招标文件适用于ＡＢＣ项目（编号 2026-017），投标人应当按照"
        "要求提交 3 份正本 。\tThe bidder shall submit the bid bond of 50,000 CNY before 10:00 AM.\r\n"
        "……  联系人：张三  电话：13812345678\u200B  \n";
    std::string out;
    while (out.size() < (1u << 20)) out += para;
    return out;
  }();
  return text;
}

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tendra::utf8::ToRunesDropInvalid(Text()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_WholeTextNfkc(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tendra::unicode::Nfkc(Text()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_CleanDisplay(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tendra::engine::CleanDisplay(Text()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_CleanDisplayThenCompare(benchmark::State& state) {
  for (auto _ : state) {
    auto d = tendra::engine::CleanDisplay(Text());
    benchmark::DoNotOptimize(tendra::engine::CleanCompareWithMap(d.text, d.normToRaw, d.rawToNorm));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

}  // namespace

BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeTextNfkc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanDisplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanDisplayThenCompare)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
