// Projects the stored segments of one compared pair into display matches, as
// the pair workspace (full) and the visible counts (counts only) do: the shared
// generated bid cut to about 2,000 paragraphs and its edited near copy, with
// 1,000 stored segments between them. The baseline, timed in the same run, is
// normalising one of the two documents. Prints the median of several rounds.
//
// Usage: bench_display_projection [rounds]   (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/app/workspace/workspace_matches.h"
#include "backend/domain/normalize/pipeline.h"
#include "bench/common/generated_bid.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace normalize = tendra::normalize;

double MillisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The bid cut to its first blocks so that it normalises to about 2,000 paragraphs.
tendra::parse::ParsedDocument Cut(tendra::parse::ParsedDocument doc, size_t blocks) {
  if (doc.Blocks.size() > blocks) doc.Blocks.resize(blocks);
  doc.PlainText.clear();
  for (const auto& b : doc.Blocks) doc.PlainText += b.Text + "\n";
  return doc;
}

// 1,000 segments between paragraphs of equal position, as the pipeline stores
// them: clean ranges, tiers, and stored difference and sentence-block columns
// (a third of each left empty, so that they are computed afresh).
std::vector<tendra::compare::SegmentRecord> Segments(const normalize::NormalizedDocument& a,
                                                     const normalize::NormalizedDocument& b) {
  std::vector<tendra::compare::SegmentRecord> out;
  const size_t n = std::min(a.Paragraphs.size(), b.Paragraphs.size());
  const char* tiers[] = {"red", "orange", "blue"};
  for (size_t i = 0; i < n && out.size() < 1000; i += 2) {
    const auto& pa = a.Paragraphs[i];
    const auto& pb = b.Paragraphs[i];
    tendra::compare::SegmentRecord r;
    r.ID = "seg-" + std::to_string(i);
    r.SegAIndex = pa.Index;
    r.SegBIndex = pb.Index;
    r.Score = 0.5 + 0.5 * static_cast<double>(i % 7) / 7;
    r.TextA = pa.Text;
    r.TextB = pb.Text;
    r.MatchKind = "confirmed";
    r.CleanStartA = pa.Start;
    r.CleanEndA = pa.End;
    r.CleanStartB = pb.Start;
    r.CleanEndB = pb.End;
    r.EvidenceTier = tiers[i % 3];
    r.Coverage = 0.9;
    r.DiffStructJSON = i % 3 == 0 ? "" : "[]";
    r.SentenceBlocksJSON = i % 3 == 1 ? "" : "[]";
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto bid = Cut(tendra::bench::MakeBid(300), 2470);
  const auto copy = Cut(tendra::bench::NearCopy(tendra::bench::MakeBid(300), 77), 2470);
  auto service = normalize::NewService();
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().what());
    return 1;
  }
  auto normalizeOne = [&](const tendra::parse::ParsedDocument& src, const char* id) {
    tendra::parse::ParsedDocument doc = src;  // Normalize writes the lifted tree into it
    return normalize::Normalize(**service, std::stop_token{}, id, &doc, {});
  };
  auto a = normalizeOne(bid, "a");
  auto b = normalizeOne(copy, "b");
  if (!a || !b) {
    std::fprintf(stderr, "normalize failed\n");
    return 1;
  }
  const auto segs = Segments(**a, **b);

  std::vector<double> baseline, full, counts;
  size_t matches = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    auto t0 = Clock::now();
    auto again = normalizeOne(bid, "a");
    const double norm = MillisSince(t0);
    if (!again) return 1;

    t0 = Clock::now();
    auto f = tendra::app::buildWorkspaceMatchesEx(8, segs, (*a)->Paragraphs, false, 0, 0.25, (*b)->Paragraphs,
                                                   (*a)->Sections, (*a)->TableRowViews, (*b)->TableRowViews, true,
                                                   false);
    const double fullMs = MillisSince(t0);
    t0 = Clock::now();
    auto c = tendra::app::buildWorkspaceMatchesEx(8, segs, (*a)->Paragraphs, false, 0, 0.25, (*b)->Paragraphs,
                                                   (*a)->Sections, (*a)->TableRowViews, (*b)->TableRowViews, true,
                                                   true);
    const double countsMs = MillisSince(t0);
    matches = f.size();
    if (c.size() != f.size()) return 1;
    if (round == 0) continue;
    baseline.push_back(norm);
    full.push_back(fullMs);
    counts.push_back(countsMs);
  }
  const double base = Median(baseline);
  std::printf("paragraphs A %zu, B %zu; segments %zu; display matches %zu\n", (*a)->Paragraphs.size(),
              (*b)->Paragraphs.size(), segs.size(), matches);
  std::printf("baseline: normalise one document   %9.1f ms\n", base);
  std::printf("projection, full                   %9.1f ms  (%.2fx baseline)\n", Median(full), Median(full) / base);
  std::printf("projection, counts only            %9.1f ms  (%.2fx baseline)\n", Median(counts),
              Median(counts) / base);
  return 0;
}
