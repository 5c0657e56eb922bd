// matchOnePair of two generated near-copy bids (the second a copy of the first
// with edits: every fifth body paragraph with a few characters changed, every
// tenth rewritten) at several sizes, each against the baseline of normalising
// and fingerprinting both documents, timed in the same process (median of the
// rounds; the baseline has a warm-up round of its own): time, peak resident
// memory, the ratio, and the exponent of growth between sizes. Two kinds of
// bid: "varied", whose body text comes from a large stock of phrases (as real
// bids that share much of their text), and "phrase", built from a small stock
// of tender phrases so that nearly every body paragraph shares anchors with
// nearly every other (the worst case). And "repeats": varied bids of which one
// body paragraph in four is boilerplate from a fixed stock (commitment
// paragraphs, "fully responds" lines), so that each stock paragraph recurs
// about seven times at 250 pages and more often in longer bids, as in real
// bids. Each size runs in a child process of its own, so that its peak memory
// is its own.
//
// Then one pair of documents each made of copies of one 60-rune paragraph
// (1,000 by default), matched once and timed: nothing bounds that case, so its
// figures are reported as they are.
//
// Usage: bench_match_pair [rounds] [copies] [varied pages] [phrase pages] [repeats pages]
//   defaults 1, 1000, "50,100,250,500", "50,100" and "100,250,500"; a list may
//   be "-" (none).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <vector>

#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/similarity/match_pair.h"
#include "bench/common/near_copy_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace sim = tendra::similarity;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double MillisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::vector<int> PageList(const char* arg) {
  std::vector<int> out;
  if (std::string(arg) == "-") return out;
  for (const char* p = arg; *p;) {
    out.push_back(std::max(3, std::atoi(p)));
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return out;
}

tendra::normalize::NormalizedDocumentPtr Repeated(const std::string& id, int copies) {
  const std::string para = "投标人应当按照招标文件的要求编制投标文件并对招标文件提出的实质性要求和条件作出响应，投标保证金的金额为人民币伍万元整";
  auto doc = std::make_shared<tendra::normalize::NormalizedDocument>();
  doc->DocID = id;
  doc->SourceFormat = "docx";
  for (int i = 0; i < copies; ++i) {
    tendra::normalize::Paragraph p;
    p.Index = i;
    p.Text = para;
    doc->FullText += (i ? "\n\n" : "") + para;
    doc->Paragraphs.push_back(std::move(p));
  }
  return doc;
}

struct Figures {
  double prepareMs = 0;
  double matchMs = 0;
  double peakMB = 0;
  int paragraphs = 0;
  int segments = 0;
  int hints = 0;
  int scored = 0;
  int accepted = 0;
  int ok = 0;
};

double PeakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// One size, in this (child) process.
Figures RunCase(tendra::bench::BidText kind, int pages, int rounds) {
  Figures f;
  const tendra::parse::ParsedDocument bidA = tendra::bench::MakeBid(pages, kind);
  const tendra::parse::ParsedDocument bidB =
      tendra::bench::NearCopy(bidA, 20261226, kind != tendra::bench::BidText::Phrase);
  auto service = tendra::normalize::NewService();
  if (!service) return f;
  std::vector<double> prepare, match;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    auto t0 = Clock::now();
    auto prepared = tendra::bench::PreparePair(**service, bidA, bidB);
    if (!prepared) return f;
    sim::DocumentMap& docs = prepared->docs;
    const double prep = MillisSince(t0);
    if (round == 0) continue;
    t0 = Clock::now();
    auto r = sim::matchOnePair({}, std::stop_token{}, "bid-a", "bid-b", docs, &prepared->fps, 0,
                                 tendra::bench::AnalysisMatchOptions(false));
    const double m = MillisSince(t0);
    if (!r) return f;
    f.segments = static_cast<int>(r->Result.Segments.size());
    f.hints = static_cast<int>(r->Result.FingerprintHints.size());
    f.scored = r->Result.IndexStats ? r->Result.IndexStats->MainScoredPairs : 0;
    f.accepted = r->Result.IndexStats ? r->Result.IndexStats->MainAcceptedPairs : 0;
    f.paragraphs = static_cast<int>(docs["bid-a"]->Paragraphs.size());
    prepare.push_back(prep);
    match.push_back(m);
  }
  f.prepareMs = Median(prepare);
  f.matchMs = Median(match);
  f.peakMB = PeakRssMB();
  f.ok = 1;
  return f;
}

// RunCase in a child process: its figures come back through a pipe.
Figures RunInChild(tendra::bench::BidText kind, int pages, int rounds) {
  Figures f;
  int fds[2];
  if (pipe(fds) != 0) return f;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Figures mine = RunCase(kind, pages, rounds);
    const ssize_t n = write(fds[1], &mine, sizeof mine);
    _exit(n == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
  }
  close(fds[1]);
  if (pid > 0) {
    if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = Figures{};
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  return f;
}

void RunKind(const char* name, tendra::bench::BidText kind, const std::vector<int>& sizes, int rounds) {
  if (sizes.empty()) return;
  std::printf("%s bids (median of %d rounds):\n", name, rounds);
  std::printf("  %5s %6s %9s %10s %12s %7s %9s %9s %9s %9s\n", "pages", "paras", "segments", "normalise",
              "matchOnePair", "ratio", "peak MiB", "scored", "accepted", "exponent");
  Figures first, prev;
  int firstPages = 0, prevPages = 0;
  for (int pages : sizes) {
    const Figures f = RunInChild(kind, pages, rounds);
    if (!f.ok) {
      std::printf("  %5d failed\n", pages);
      continue;
    }
    std::string exponent = "";
    if (prev.ok && pages != prevPages && prev.matchMs > 0) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f",
                    std::log(f.matchMs / prev.matchMs) / std::log(static_cast<double>(pages) / prevPages));
      exponent = buf;
    }
    std::printf("  %5d %6d %9d %8.0fms %10.0fms %7.2f %9.0f %9d %9d %9s\n", pages, f.paragraphs, f.segments,
                f.prepareMs, f.matchMs, f.matchMs / f.prepareMs, f.peakMB, f.scored, f.accepted, exponent.c_str());
    std::fflush(stdout);
    if (!first.ok) {
      first = f;
      firstPages = pages;
    }
    prev = f;
    prevPages = pages;
  }
  if (first.ok && prev.ok && prevPages != firstPages && first.matchMs > 0) {
    std::printf("  exponent of growth %d to %d pages: %.2f\n", firstPages, prevPages,
                std::log(prev.matchMs / first.matchMs) / std::log(static_cast<double>(prevPages) / firstPages));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const int copies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  const std::vector<int> varied = PageList(argc > 3 ? argv[3] : "50,100,250,500");
  const std::vector<int> phrase = PageList(argc > 4 ? argv[4] : "50,100");
  const std::vector<int> repeats = PageList(argc > 5 ? argv[5] : "100,250,500");
  RunKind("varied", tendra::bench::BidText::Varied, varied, rounds);
  RunKind("phrase", tendra::bench::BidText::Phrase, phrase, rounds);
  RunKind("repeats", tendra::bench::BidText::Repeats, repeats, rounds);

  auto fpService = tendra::fingerprint::NewService(tendra::fingerprint::kApplicationMinHashSize);
  sim::DocumentMap rep{{"rep-a", Repeated("rep-a", copies)}, {"rep-b", Repeated("rep-b", copies)}};
  tendra::fingerprint::FingerprintMap repFps;
  for (auto& [id, doc] : rep) repFps[id] = *fpService->Compute(std::stop_token{}, doc.get());
  auto t0 = Clock::now();
  auto r = sim::matchOnePair({}, std::stop_token{}, "rep-a", "rep-b", rep, &repFps, 0,
                                 tendra::bench::AnalysisMatchOptions(false));
  const double t = MillisSince(t0);
  if (!r) return 1;
  std::printf(
      "repeated paragraph, %d copies a side: matchOnePair %.1f ms, %zu segments, %zu hints, %d scored pairs, %d "
      "accepted\n",
      copies, t, r->Result.Segments.size(), r->Result.FingerprintHints.size(),
      r->Result.IndexStats ? r->Result.IndexStats->MainScoredPairs : 0,
      r->Result.IndexStats ? r->Result.IndexStats->MainAcceptedPairs : 0);
  return 0;
}
