// Parses a generated 200-page text PDF with each engine path (every page read,
// blocks built, labels, metadata and the structure pass included), and, as the
// baseline, extracts the plain text of every page with poppler's own text
// extraction (physical layout) over the same file. Both paths also report their
// time as a multiple of that baseline, measured in the same run.
//
// The default path also reads the real word-processor exports of the shared
// documents (long paragraphs over lines and pages, tables) and the generated
// file against the `pdftotext` command of poppler-utils run over the same file
// (x_pdftotext: the parse time as a multiple of that command's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <iterator>
#include <string>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/platform/pdf/pdf.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"
#include "backend/platform/process/process.h"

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

// Times parse over path; counter is the parse time as a multiple of baseline
// (seconds, measured in the same run).
template <typename ParseFn>
void RunPath(benchmark::State& state, ParseFn parse, const std::string& path, double baseline, const char* counter) {
  using Clock = std::chrono::steady_clock;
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
  state.counters[counter] = total / static_cast<double>(state.iterations()) / baseline;
}

void BM_Folioscan(benchmark::State& state) {
  RunPath(
      state, [](const std::string& p) { return tendra::parse::pdf::parseWithFolioscan(p); }, BidPath(),
      BaselineSeconds(BidPath()), "x_poppler_text");
}

void BM_Rastovelle(benchmark::State& state) {
  RunPath(
      state, [](const std::string& p) { return tendra::parse::pdf::parseWithRastovelle(p); }, BidPath(),
      BaselineSeconds(BidPath()), "x_poppler_text");
}

// The exports of tools/fixtures (LibreOffice, embedded CJK fonts).
const char* const kExports[] = {"pdf_para_indented.pdf", "pdf_para_spaced.pdf", "bid_road_original_export.pdf"};

std::string FileOf(int64_t arg) {
  if (arg < 0) return BidPath();
  return std::string(TEST_DOCUMENTS_DIR) + "/" + kExports[arg];
}

// One run of `pdftotext -layout FILE -`, its text thrown away; seconds, or a
// negative value when the command cannot run.
double PdftotextSeconds(const std::string& path) {
  using Clock = std::chrono::steady_clock;
  tendra::process::Command cmd;
  cmd.argv = {"pdftotext", "-layout", path, "-"};
  cmd.stdoutMode = tendra::process::Stream::kDiscard;
  cmd.stderrMode = tendra::process::Stream::kDiscard;
  const auto t0 = Clock::now();
  auto outcome = tendra::process::Run(cmd);
  if (!outcome || outcome->ending != tendra::process::Ending::kExited || outcome->exitCode != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_Pdftotext(benchmark::State& state) {
  const std::string path = FileOf(state.range(0));
  for (auto _ : state) {
    if (PdftotextSeconds(path) < 0) {
      state.SkipWithError("pdftotext (poppler-utils) cannot run");
      return;
    }
  }
}

void BM_FolioscanVsPdftotext(benchmark::State& state) {
  const std::string path = FileOf(state.range(0));
  const double baseline = PdftotextSeconds(path);
  if (baseline <= 0) {
    state.SkipWithError("pdftotext (poppler-utils) cannot run");
    return;
  }
  RunPath(
      state, [](const std::string& p) { return tendra::parse::pdf::parseWithFolioscan(p); }, path, baseline,
      "x_pdftotext");
}

// -1 is the generated 200-page file, 0 to 2 the exports.
void Files(benchmark::internal::Benchmark* b) {
  for (int64_t i = -1; i < static_cast<int64_t>(std::size(kExports)); ++i) b->Arg(i);
}

BENCHMARK(BM_PopplerPlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdftotext)->Apply(Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolioscanVsPdftotext)->Apply(Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Folioscan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rastovelle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
