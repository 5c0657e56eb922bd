// Reads a generated 8-page image-only PDF (the text page of the scan fixture, a
// 150 dpi picture, on every page) through the project's scan parse, and, as the
// baseline, runs the OCR engine alone over the same pages rendered once before
// timing: all pages started at once, one process with one thread each. The scan
// parse also reports its time as a multiple of that baseline, measured in the
// same run. Needs the tesseract engine with chi_sim and eng (scripts/setup).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/domain/ocr/ocr.h"
#include "backend/platform/pdf/render.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace {

namespace fs = std::filesystem;
namespace mk = tendra::pdf::testing;
namespace ocr = tendra::ocr;

constexpr int kPages = 8;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "ocr_pages: %s\n", why.c_str());
  std::exit(1);
}

// The first image of the scan fixture as it is stored: its dictionary entries
// besides /Length, and its compressed data.
mk::Spec::Image FixtureImage() {
  auto bytes = tendra::fileio::ReadFile(fs::path(TEST_DOCUMENTS_DIR) / "scan-zh-en.pdf");
  if (!bytes) Die("cannot read the scan fixture");
  const std::string& s = *bytes;
  const size_t dict = s.find("<< /Type /XObject /Subtype /Image");
  const size_t len = s.find("/Length ", dict);
  const size_t dictEnd = s.find(">>\nstream\n", len);
  if (dict == std::string::npos || len == std::string::npos || dictEnd == std::string::npos) Die("no image found");
  const size_t length = std::stoul(s.substr(len + 8));
  const size_t lenEnd = s.find_first_of(" >", len + 8);
  mk::Spec::Image img;
  img.dict = " " + s.substr(dict + 3, len - dict - 3) + s.substr(lenEnd, dictEnd - lenEnd);
  img.data = s.substr(dictEnd + 10, length);
  return img;
}

struct Fixture {
  tendra::fileio::TempDir dir{"ocr-pages-bench"};
  std::string pdf;
  std::vector<std::string> pictures;
};

const Fixture& TheFixture() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    mk::Spec spec;
    spec.treeMediaBox = {0, 0, 595.68, 841.92};
    spec.images.push_back(FixtureImage());
    for (int i = 0; i < kPages; ++i) {
      mk::Page page;
      page.extraContent = "q 595.68 0 0 841.92 0 0 cm /Im0 Do Q";
      spec.pages.push_back(std::move(page));
    }
    fx->pdf = (fx->dir.Path() / "scan-8.pdf").string();
    if (!mk::Write(fx->pdf, spec)) Die("cannot write the PDF");
    auto renderer = tendra::pdf::PageRenderer::Open(fx->pdf, kPages);
    if (!renderer) Die(renderer.error().Text());
    for (int p = 1; p <= kPages; ++p) {
      std::string picture = (fx->dir.Path() / fmt::format("page-{}.png", p)).string();
      const double dpi = ocr::scanRenderDpi(renderer->FullPageImageDpi(p));
      if (!renderer->RenderPagePng(p, dpi, ocr::kMaxPagePixels, picture)) Die("cannot render a page");
      fx->pictures.push_back(std::move(picture));
    }
    return fx;
  }();
  return *f;
}

const ocr::TesseractProvider& Engine() {
  static const ocr::TesseractProvider engine = [] {
    ocr::TesseractProvider p = ocr::NewTesseractProvider();
    if (!p.Available()) Die("the tesseract engine is missing (scripts/setup installs it)");
    return p;
  }();
  return engine;
}

// The engine over every rendered page, all processes started at once; returns
// the bytes of text recognised.
size_t EngineAlone() {
  const Fixture& fx = TheFixture();
  std::vector<size_t> got(fx.pictures.size());
  {
    std::vector<std::jthread> runs;
    for (size_t i = 0; i < fx.pictures.size(); ++i) {
      runs.emplace_back([&, i] {
        tendra::process::Command cmd =
            Engine().command(Engine().tessArgs({fx.pictures[i], "stdout", "-l", Engine().Lang, "--psm", "6"}));
        cmd.extraEnv.emplace_back("OMP_THREAD_LIMIT", "1");
        cmd.stderrMode = tendra::process::Stream::kDiscard;
        auto res = tendra::process::Run(cmd);
        got[i] = res && res->Succeeded() ? res->out.size() : 0;
      });
    }
  }
  size_t total = 0;
  for (size_t n : got) total += n;
  return total;
}

double Seconds(auto fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_EngineAlone(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bytes = EngineAlone());
  state.counters["pages"] = kPages;
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

void BM_ScanParse(benchmark::State& state) {
  const Fixture& fx = TheFixture();
  auto provider = std::make_shared<ocr::TesseractProvider>(Engine());
  double baseline = 0, total = 0;
  size_t blocks = 0;
  for (auto _ : state) {
    baseline += Seconds([] { benchmark::DoNotOptimize(EngineAlone()); });
    std::string failure;
    const double scan = Seconds([&] {
      auto doc = ocr::TryOCRParse({}, fx.pdf, provider);
      if (!doc) {
        failure = doc.error().Text();
        return;
      }
      blocks = (*doc)->Blocks.size();
    });
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(scan);
    total += scan;
  }
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["engine_alone_s"] = baseline / static_cast<double>(state.iterations());
  state.counters["x_engine_alone"] = total / baseline;
}

BENCHMARK(BM_EngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Timed by hand: each iteration also runs the baseline, which is not counted.
BENCHMARK(BM_ScanParse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
