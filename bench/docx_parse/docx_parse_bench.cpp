// Parses a generated 250-page DOCX bid (cover, a TOC field of hyperlinked
// PAGEREF entries, chapter headings with bookmarks, numbered clauses, tables with
// horizontal and vertical merges, inline images, hard page breaks) with the .docx
// parser's default engine. The baseline, measured in the same run, is the time to
// unzip word/document.xml and pass it once through the XML token reader (expat);
// the parse reports its time as a multiple of that baseline ("x_unzip_expat").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "backend/base/fileio.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/docx/walker.h"
#include "backend/platform/zip/zip.h"
#include "bench/docx_parse/bid_fixture.h"

namespace {

namespace docx = tendra::parse::docx;
namespace zip = tendra::zip;
namespace xml = tendra::xml;

struct Fixture {
  tendra::fileio::TempDir dir{"bench-docx-parse"};
  std::string path;
  uint64_t xmlBytes = 0;
};

Fixture* MakeFixture() {
  auto* fx = new Fixture;
  fx->path = (fx->dir.Path() / "bid.docx").string();
  if (!tendra::bench::WriteBenchBid(fx->path, &fx->xmlBytes)) std::abort();
  return fx;
}

// Made once; destroyed at exit, which removes its temporary folder.
const Fixture& GetFixture() {
  static const std::unique_ptr<Fixture> f(MakeFixture());
  return *f;
}

// Unzips word/document.xml and reads it once as tokens.
uint64_t UnzipExpatPass(const std::string& path) {
  auto archive = zip::Archive::Open(path);
  if (!archive) std::abort();
  auto stream = docx::openZipFile(*archive, *archive->Find("word/document.xml"));
  if (!stream) std::abort();
  uint64_t tokens = 0;
  for (;;) {
    auto next = stream->Next();
    if (!next || *next == nullptr) break;
    ++tokens;
  }
  return tokens;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UnzipExpat(benchmark::State& state) {
  const Fixture& fx = GetFixture();
  for (auto _ : state) benchmark::DoNotOptimize(UnzipExpatPass(fx.path));
  state.counters["xml_MB"] = static_cast<double>(fx.xmlBytes) / (1 << 20);
}
BENCHMARK(BM_UnzipExpat)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParseDefaultEngine(benchmark::State& state) {
  const Fixture& fx = GetFixture();
  docx::Parser parser;
  double parseSeconds = 0, baselineSeconds = 0;
  size_t blocks = 0, nodes = 0;
  for (auto _ : state) {
    // The baseline runs beside each parse so that both see the same machine load.
    state.PauseTiming();
    auto baseStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(UnzipExpatPass(fx.path));
    baselineSeconds += Seconds(baseStart);
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    auto doc = parser.Parse({}, fx.path);
    parseSeconds += Seconds(start);
    if (!doc) {
      state.SkipWithError(doc.error().Text().c_str());
      return;
    }
    blocks = (*doc)->Blocks.size();
    nodes = (*doc)->Tree ? (*doc)->Tree->NodeMap.size() : 0;
    benchmark::DoNotOptimize(doc);
  }
  state.counters["xml_MB"] = static_cast<double>(fx.xmlBytes) / (1 << 20);
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["x_unzip_expat"] = parseSeconds / baselineSeconds;
}
BENCHMARK(BM_ParseDefaultEngine)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
