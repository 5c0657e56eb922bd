// Document intake over the generated 250-page bid of bench_docx_parse.
//
// EnsureParsed: loading the parsed bid from the parse cache of a real database
// (decoding, rebuilding its blocks from the tree, the staleness checks and the
// entry's rewrite), against parsing the file anew with the DOCX parser, measured
// in the same run ("x_parse").
//
// Aligner: the bid's blocks aligned to an unrelated 250-page PDF (its text drawn
// from characters the bid never uses), so no block finds a partner nearby and
// every one goes to the page search, the aligner's worst case. The baseline,
// measured in the same run, is one normalising pass over that PDF's page texts
// ("x_norm_pages").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/base/timefmt.h"
#include "backend/domain/document/importer.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/preview/sidecar.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/repositories.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"
#include "bench/docx_parse/bid_fixture.h"

namespace {

namespace mk = tendra::pdf::testing;
namespace preview = tendra::preview;

constexpr int kPdfPages = 250;
constexpr int kLinesPerPage = 34;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// Lines of 14 to 40 Han characters from U+6000 on; the bid's text lies below U+59B8.
mk::Spec UnrelatedSpec() {
  mk::Spec spec;
  uint64_t s = 0x2545F4914F6CDD1DULL;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  for (int p = 1; p <= kPdfPages; ++p) {
    mk::Page page;
    double y = 800;
    for (int l = 0; l < kLinesPerPage; ++l, y -= 22) {
      std::string line;
      const size_t len = 14 + next() % 27;
      for (size_t i = 0; i < len; ++i) tendra::utf8::AppendRune(line, U'\u6000' + static_cast<char32_t>(next() % 3000));
      page.texts.push_back(mk::Text{60, y, 10.5, std::move(line), mk::Font::kUnicode});
    }
    spec.pages.push_back(std::move(page));
  }
  return spec;
}

struct Fixture {
  tendra::fileio::TempDir dir{"bench-intake"};
  std::string docxPath;
  std::string pdfPath;
  std::vector<tendra::parse::Block> docxBlocks;
  std::vector<tendra::parse::Block> pdfBlocks;
  std::shared_ptr<tendra::storage::Database> db;
  std::unique_ptr<tendra::document::Importer> importer;
  std::string docID;
};

Fixture* MakeFixture() {
  auto* fx = new Fixture;
  fx->docxPath = (fx->dir.Path() / "bid.docx").string();
  fx->pdfPath = (fx->dir.Path() / "unrelated.pdf").string();
  if (!tendra::bench::WriteBenchBid(fx->docxPath)) Die("cannot write the benchmark bid");
  if (!mk::Write(fx->pdfPath, UnrelatedSpec())) Die("cannot write the unrelated PDF");
  auto docx = tendra::parse::docx::Parser{}.Parse({}, fx->docxPath);
  if (!docx) Die(docx.error().Text());
  fx->docxBlocks = (*docx)->Blocks;
  auto pdf = tendra::parse::pdf::Parser{}.Parse({}, fx->pdfPath);
  if (!pdf) Die(pdf.error().Text());
  fx->pdfBlocks = (*pdf)->Blocks;

  auto db = tendra::storage::Open(fx->dir.Path() / "data" / "tendra.db");
  if (!db) Die(db.error().Text());
  fx->db = *db;
  auto repo = std::make_shared<tendra::storage::SQLiteDocumentRepo>(fx->db);
  auto registry = tendra::parse::NewRegistry();
  registry->Register(std::make_shared<tendra::parse::docx::Parser>());
  fx->importer = std::make_unique<tendra::document::Importer>(
      repo, std::make_shared<tendra::cache::SQLiteParseCache>(fx->db),
      std::make_shared<tendra::cache::SQLiteNormalizedCache>(fx->db), registry, nullptr);
  tendra::document::Document doc;
  doc.ID = "bench-bid";
  doc.ProjectID = "bench";
  doc.FilePath = fx->docxPath;
  doc.FileName = "bid.docx";
  doc.FileHash = *tendra::hash::Sha256HexFile(fx->docxPath);
  doc.Format = "docx";
  doc.Status = "parsed";
  doc.CreatedAt = doc.UpdatedAt = tendra::timefmt::Now();
  if (!repo->Save({}, doc)) Die("cannot save the benchmark document");
  fx->docID = doc.ID;
  // The first load parses and fills the cache; the benchmark reads it back.
  if (auto first = fx->importer->EnsureParsed({}, fx->docID); !first) Die(first.error().Text());
  return fx;
}

// Made once; destroyed at exit, which removes its temporary folder.
const Fixture& GetFixture() {
  static const std::unique_ptr<Fixture> f(MakeFixture());
  return *f;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t NormalisePages(const preview::PageIndex& pages) {
  size_t bytes = 0;
  for (const auto& t : pages.Texts) bytes += preview::norm(t).size();
  return bytes;
}

void BM_EnsureParsedFromCache(benchmark::State& state) {
  const Fixture& fx = GetFixture();
  tendra::parse::docx::Parser parser;
  double loadSeconds = 0, baselineSeconds = 0;
  size_t blocks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto baseStart = std::chrono::steady_clock::now();
    auto fresh = parser.Parse({}, fx.docxPath);
    baselineSeconds += Seconds(baseStart);
    if (!fresh) Die(fresh.error().Text());
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    auto cached = fx.importer->EnsureParsed({}, fx.docID);
    loadSeconds += Seconds(start);
    if (!cached) {
      state.SkipWithError(cached.error().Text().c_str());
      return;
    }
    blocks = (*cached)->Blocks.size();
    benchmark::DoNotOptimize(cached);
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["x_parse"] = loadSeconds / baselineSeconds;
}
BENCHMARK(BM_EnsureParsedFromCache)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AlignUnrelatedPDF(benchmark::State& state) {
  const Fixture& fx = GetFixture();
  const preview::PageIndex pages = preview::buildPDFPageIndex(fx.pdfBlocks);
  double alignSeconds = 0, baselineSeconds = 0;
  preview::SidecarManifest m;
  for (auto _ : state) {
    // The baseline runs beside each alignment so that both see the same machine load.
    state.PauseTiming();
    auto baseStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(NormalisePages(pages));
    baselineSeconds += Seconds(baseStart);
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    m = preview::BuildSidecar(fx.docxBlocks, fx.pdfBlocks);
    alignSeconds += Seconds(start);
    benchmark::DoNotOptimize(m);
  }
  state.counters["docx_blocks"] = static_cast<double>(m.BlockCount);
  state.counters["pdf_blocks"] = static_cast<double>(fx.pdfBlocks.size());
  state.counters["pdf_pages"] = static_cast<double>(pages.Pages.size());
  state.counters["mapped"] = static_cast<double>(m.MappedCount);
  state.counters["x_norm_pages"] = alignSeconds / baselineSeconds;
}
BENCHMARK(BM_AlignUnrelatedPDF)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
