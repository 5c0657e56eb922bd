// Normalize and fingerprint one generated bid-like document of about 250 pages
// (a table of contents, chapter and section headings, numbered clauses, tables;
// about 250,000 characters of Chinese and digits), against one baseline pass
// over the same text: ICU NFKC of the whole text plus its SHA-256. Both are
// timed in the same run (median of several rounds) and the ratio is printed,
// by the wall clock and by the thread's CPU time (the steadier figure on a
// loaded machine).
//
// Usage: bench_fingerprint [rounds]   (default 9)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/base/hash.h"
#include "backend/base/utf8.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/unicode/unicode.h"
#include "bench/common/generated_bid.h"
#include "bench/common/timing.h"

namespace {

using Clock = tendra::bench::SteadyClock;
using tendra::bench::Median;
using tendra::bench::ThreadCpuMs;

double MillisSince(Clock::time_point t0) { return tendra::bench::Ms(Clock::now() - t0); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const tendra::parse::ParsedDocument bid = tendra::bench::MakeBid();
  auto service = tendra::normalize::NewService();
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().what());
    return 1;
  }
  auto fpService = tendra::fingerprint::NewService(tendra::fingerprint::kApplicationMinHashSize);

  std::vector<double> baseline, normalize, fingerprint, both, baselineCpu, bothCpu;
  size_t paragraphs = 0;
  int shingles = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    double c0 = ThreadCpuMs();
    auto t0 = Clock::now();
    std::string nfkc = tendra::unicode::Nfkc(bid.PlainText);
    std::string digest = tendra::hash::Sha256Hex(nfkc);
    const double base = MillisSince(t0);
    const double baseCpu = ThreadCpuMs() - c0;
    if (digest.size() != 64) return 1;

    tendra::parse::ParsedDocument doc = bid;  // Normalize writes the lifted tree into it
    c0 = ThreadCpuMs();
    t0 = Clock::now();
    auto normalized = tendra::normalize::Normalize(**service, std::stop_token{}, "bench", &doc, {});
    const double norm = MillisSince(t0);
    if (!normalized) {
      std::fprintf(stderr, "normalize: %s\n", normalized.error().what());
      return 1;
    }
    t0 = Clock::now();
    auto fp = fpService->Compute(std::stop_token{}, normalized->get());
    const double fpMs = MillisSince(t0);
    const double nfCpu = ThreadCpuMs() - c0;
    if (!fp) {
      std::fprintf(stderr, "fingerprint: %s\n", fp.error().what());
      return 1;
    }
    paragraphs = (*normalized)->Paragraphs.size();
    shingles = (*fp)->ShingleCount;
    if (round == 0) continue;
    baseline.push_back(base);
    normalize.push_back(norm);
    fingerprint.push_back(fpMs);
    both.push_back(norm + fpMs);
    baselineCpu.push_back(baseCpu);
    bothCpu.push_back(nfCpu);
  }

  const double b = Median(baseline);
  const double n = Median(normalize);
  const double f = Median(fingerprint);
  const double nf = Median(both);
  std::printf("document: %zu blocks, %zu runes (%zu bytes), %zu paragraphs, %d distinct 3-grams\n", bid.Blocks.size(),
              tendra::utf8::RuneCount(bid.PlainText), bid.PlainText.size(), paragraphs, shingles);
  std::printf("rounds: %d (median of each)\n", rounds);
  std::printf("baseline NFKC + SHA-256:      %8.2f ms\n", b);
  std::printf("normalize:                    %8.2f ms\n", n);
  std::printf("fingerprint:                  %8.2f ms\n", f);
  std::printf("normalize + fingerprint:      %8.2f ms\n", nf);
  std::printf("ratio (normalize + fingerprint) / baseline: %.2f\n", nf / b);
  std::printf("ratio fingerprint / baseline: %.2f\n", f / b);
  std::printf("CPU time: baseline %.2f ms, normalize + fingerprint %.2f ms, ratio %.2f\n", Median(baselineCpu),
              Median(bothCpu), Median(bothCpu) / Median(baselineCpu));
  return 0;
}
