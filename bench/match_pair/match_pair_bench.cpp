// matchOnePair of two generated bids (28 pages by default), the second a near copy of the
// first with edits (every fifth body paragraph with a few characters changed,
// every tenth rewritten), against the baseline of normalising and
// fingerprinting both documents, timed in the same run (median of the rounds;
// the baseline has a warm-up round of its own) with the ratio printed. The
// generated bid is built from a small stock of phrases, so nearly every body
// paragraph shares anchors with nearly every other: the match is close to its
// quadratic worst case: 28 pages take seconds, 250 pages most of an hour and
// several GiB, so the default is 28 and `bench_match_pair 1 2000 250` runs the
// full size. Then one pair of documents each made of copies of one 60-rune
// paragraph (1,000 by default), matched once and timed: nothing bounds that
// case, so its figures are reported as they are.
//
// Usage: bench_match_pair [rounds] [copies] [pages]   (default 1, 1000 and 28)
// The repeated-paragraph pair holds every copy against every copy: at 2,000
// copies a side that is 4,000,000 scored pairs and about 9 GiB of memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <vector>

#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/similarity/match_pair.h"
#include "bench/common/generated_bid.h"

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

sim::MatchOptions AnalysisOptions() {
  sim::MatchOptions o;
  o.MinOverlapRunes = 8;
  o.NgramThreshold = 0.50;
  o.SegmentMatchThreshold = 0.25;
  o.EnableExactRunsPass = true;
  return o;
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

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const int copies = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  const int pages = argc > 3 ? std::max(3, std::atoi(argv[3])) : 28;
  const tendra::parse::ParsedDocument bidA = tendra::bench::MakeBid(pages);
  const tendra::parse::ParsedDocument bidB = tendra::bench::NearCopy(bidA, 20261226);
  auto service = tendra::normalize::NewService();
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().what());
    return 1;
  }
  auto fpService = tendra::fingerprint::NewService(tendra::fingerprint::kApplicationMinHashSize);
  tendra::normalize::Options nopts;
  nopts.IgnoreFooters = true;

  std::vector<double> prepare, match;
  size_t segments = 0, hints = 0, parasA = 0;
  double score = 0;
  int scored = 0;
  int accepted = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    sim::DocumentMap docs;
    tendra::fingerprint::FingerprintMap fps;
    auto t0 = Clock::now();
    for (const auto* bid : {&bidA, &bidB}) {
      tendra::parse::ParsedDocument doc = *bid;
      const std::string id = bid == &bidA ? "bid-a" : "bid-b";
      auto normalized = tendra::normalize::Normalize(**service, std::stop_token{}, id, &doc, nopts);
      if (!normalized) {
        std::fprintf(stderr, "normalize: %s\n", normalized.error().what());
        return 1;
      }
      auto fp = fpService->Compute(std::stop_token{}, normalized->get());
      if (!fp) {
        std::fprintf(stderr, "fingerprint: %s\n", fp.error().what());
        return 1;
      }
      docs[id] = *normalized;
      fps[id] = *fp;
    }
    const double prep = MillisSince(t0);
    if (round == 0) continue;
    t0 = Clock::now();
    auto r = sim::matchOnePair({}, std::stop_token{}, "bid-a", "bid-b", docs, &fps, 0, AnalysisOptions());
    const double m = MillisSince(t0);
    if (!r) {
      std::fprintf(stderr, "match: no result\n");
      return 1;
    }
    segments = r->Result.Segments.size();
    hints = r->Result.FingerprintHints.size();
    score = r->Result.Score.EvidenceScore;
    scored = r->Result.IndexStats ? r->Result.IndexStats->MainScoredPairs : 0;
    accepted = r->Result.IndexStats ? r->Result.IndexStats->MainAcceptedPairs : 0;
    parasA = docs["bid-a"]->Paragraphs.size();
    prepare.push_back(prep);
    match.push_back(m);
  }
  const double p = Median(prepare);
  const double m = Median(match);
  std::printf("bids: %d pages, %zu paragraphs in A; %zu segments, %zu hints, evidence score %.3f, %d scored pairs, %d accepted\n",
              pages, parasA, segments, hints, score, scored, accepted);
  std::printf("rounds: %d (median of each)\n", rounds);
  std::printf("baseline normalize + fingerprint of both: %9.2f ms\n", p);
  std::printf("matchOnePair:                             %9.2f ms\n", m);
  std::printf("ratio matchOnePair / baseline: %.2f\n", m / p);

  sim::DocumentMap rep{{"rep-a", Repeated("rep-a", copies)}, {"rep-b", Repeated("rep-b", copies)}};
  tendra::fingerprint::FingerprintMap repFps;
  for (auto& [id, doc] : rep) repFps[id] = *fpService->Compute(std::stop_token{}, doc.get());
  auto t0 = Clock::now();
  auto r = sim::matchOnePair({}, std::stop_token{}, "rep-a", "rep-b", rep, &repFps, 0, AnalysisOptions());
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
