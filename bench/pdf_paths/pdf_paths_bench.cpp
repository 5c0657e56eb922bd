// Parses a generated 200-page text PDF with each engine path (every page read,
// blocks built, labels, metadata and the structure pass included), and, as the
// baseline, extracts the plain text of every page with poppler's own text
// extraction (physical layout) over the same file. Both paths also report their
// time as a multiple of that baseline, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/platform/pdf/pdf.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace {

namespace mk = tendra::pdf::testing;

constexpr int kPages = 200;
constexpr int kLinesPerPage = 38;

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

// A body line of 14 to 34 Han characters, a sentence end on some of them; a fixed
// generator keeps the file the same from run to run.
std::string BodyLine(Rng& rng) {
  std::string s;
  const size_t len = 14 + rng.Below(21);
  for (size_t i = 0; i < len; ++i) tendra::utf8::AppendRune(s, U'\u4E00' + static_cast<char32_t>(rng.Below(3000) * 3));
  if (rng.Below(3) == 0) s += "。";
  return s;
}

// A bid as a word processor prints it: a header and a page number on every page, a
// table of contents on page 2, chapter headings, numbered clauses and body lines.
mk::Spec BidSpec() {
  mk::Spec spec;
  Rng rng{0x9E3779B97F4A7C15ULL};
  for (int p = 1; p <= kPages; ++p) {
    mk::Page page;
    auto add = [&page](double y, std::string text, double size = 10.5) {
      page.texts.push_back(mk::Text{72, y, size, std::move(text), mk::Font::kUnicode});
    };
    add(810, "某某市政道路改造工程投标文件");
    double y = 770;
    for (int l = 0; l < kLinesPerPage; ++l, y -= 18) {
      if (p == 2) {
        add(y, l == 0 ? "目录" : "第" + std::to_string(l) + "章 技术方案说明......" + std::to_string(l * 5));
      } else if (l == 0 && p % 10 == 1) {
        add(y, "第" + std::to_string(p / 10 + 1) + "章 施工组织设计", 16);
      } else if (l % 9 == 1) {
        add(y, std::to_string(p % 9 + 1) + "." + std::to_string(l) + " 工程质量保证措施");
      } else {
        add(y, BodyLine(rng));
      }
    }
    add(40, "第 " + std::to_string(p) + " 页");
    spec.pages.push_back(std::move(page));
  }
  return spec;
}

const std::string& BidPath() {
  static tendra::fileio::TempDir dir("pdf-paths-bench");
  static const std::string path = [] {
    std::string p = (dir.Path() / "bid-200.pdf").string();
    if (!mk::Write(p, BidSpec())) {
      std::fprintf(stderr, "cannot write the benchmark PDF\n");
      std::exit(1);
    }
    return p;
  }();
  return path;
}

// Poppler's plain text of every page; returns the runes read.
size_t PopplerPlainText(const std::string& path) {
  auto doc = tendra::pdf::TextDocument::Open(path);
  if (!doc) return 0;
  size_t runes = 0;
  for (int p = 1; p <= (*doc)->PageCount(); ++p) {
    auto text = (*doc)->PageText(p);
    if (text) runes += tendra::utf8::RuneCount(*text);
  }
  return runes;
}

double BaselineSeconds(const std::string& path) {
  using Clock = std::chrono::steady_clock;
  constexpr int kPasses = 3;
  const auto t0 = Clock::now();
  for (int i = 0; i < kPasses; ++i) benchmark::DoNotOptimize(PopplerPlainText(path));
  return std::chrono::duration<double>(Clock::now() - t0).count() / kPasses;
}

void BM_PopplerPlainText(benchmark::State& state) {
  const std::string& path = BidPath();
  size_t runes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(runes = PopplerPlainText(path));
  state.counters["pages"] = kPages;
  state.counters["runes"] = static_cast<double>(runes);
}

template <typename ParseFn>
void RunPath(benchmark::State& state, ParseFn parse) {
  using Clock = std::chrono::steady_clock;
  const std::string& path = BidPath();
  const double baseline = BaselineSeconds(path);
  double total = 0;
  size_t blocks = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto doc = parse(path);
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!doc) {
      state.SkipWithError(doc.error().Text().c_str());
      return;
    }
    blocks = (*doc)->Blocks.size();
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["x_poppler_text"] = total / static_cast<double>(state.iterations()) / baseline;
}

void BM_Folioscan(benchmark::State& state) {
  RunPath(state, [](const std::string& p) { return tendra::parse::pdf::parseWithFolioscan(p); });
}

void BM_Rastovelle(benchmark::State& state) {
  RunPath(state, [](const std::string& p) { return tendra::parse::pdf::parseWithRastovelle(p); });
}

BENCHMARK(BM_PopplerPlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Folioscan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rastovelle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
