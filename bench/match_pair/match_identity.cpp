// The identity driver of the matcher: every field of matchOnePair's result for
// generated near-copy bid pairs, printed as plain lines, so that two builds can
// be compared byte for byte (tools/identity/match_identity.sh runs it with the
// fixture pairs and compares against a saved run). Timing and heap figures are
// left out: they differ from run to run.
//
// Usage: match_identity [kind:pages ...]   kind "phrase" (the small phrase
// stock, the worst case), "varied" or "repeats" (varied with recurring
// boilerplate); by default phrase:28 phrase:50 varied:50 varied:100
// varied:250 repeats:100 repeats:250.
#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <vector>

#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/fingerprint_hints.h"
#include "backend/domain/similarity/match_pair.h"
#include "bench/common/near_copy_pair.h"

namespace {

namespace sim = tendra::similarity;

// Prints a list of runs as one line, the A range before the B range: a run of 3 to 9 in A against
// 5 to 11 in B comes out as " 3-9/5-11". An empty list still prints its name, so a list that
// becomes empty shows up as a changed line and not as a missing one.
void Runs(const char* name, const std::vector<sim::AnchorRun>& runs) {
  std::printf("  %s", name);
  for (const sim::AnchorRun& r : runs) std::printf(" %d-%d/%d-%d", r.startA, r.endA, r.startB, r.endB);
  std::printf("\n");
}

// Writes a match as a block of lines, with the caller's kind as the first word; main uses it for
// both segments and hints. Fields go out in a fixed order and lists in the order they are stored,
// so a mere reordering of hits or row members also counts as a difference.
void Segment(const char* kind, const sim::SegmentMatch& m) {
  // 17 significant digits are enough to tell any two different doubles apart, so even a change in
  // the last bit of a score shows. The flags print as 0 or 1.
  std::printf("%s %d %d score=%.17g winnow=%.17g ngram=%.17g tier=%s scale=%s row=%d heading=%d/%d/%d literal=%d dual=%d\n",
              kind, m.SegAIndex, m.SegBIndex, m.Score, m.WinnowScore, m.NgramScore, m.EvidenceTier.c_str(),
              m.EvidenceScale.c_str(), m.IsTableRowMatch, m.IsHeadingMatch, m.HeadingLevelA, m.HeadingLevelB,
              m.IsExactLiteral, m.IsDualEvidence);
  std::printf("  textA %s\n  textB %s\n", m.TextA.c_str(), m.TextB.c_str());
  std::printf("  rowsA");
  for (int i : m.TableRowMembersA) std::printf(" %d", i);
  std::printf("\n  rowsB");
  for (int i : m.TableRowMembersB) std::printf(" %d", i);
  std::printf("\n");
  // Optional parts print nothing when absent, so whether Evidence or AnchorEvidence is set at all
  // is itself part of the comparison.
  if (m.Evidence) {
    std::printf("  reasons");
    for (const std::string& s : m.Evidence->ReasonCodes) std::printf(" %s", s.c_str());
    std::printf("\n");
  }
  for (const sim::SentenceHit& h : m.SentenceHits) {
    std::printf("  sentence %d %d %.17g %d-%d/%d-%d %s | %s | %s\n", h.SentAIndex, h.SentBIndex, h.Score, h.LocalStartA,
                h.LocalEndA, h.LocalStartB, h.LocalEndB, h.TextA.c_str(), h.TextB.c_str(), h.OverlapPreview.c_str());
  }
  if (const auto& ev = m.AnchorEvidence) {
    std::printf("  anchor max=%d total=%d sec=%d coverage=%.17g tier=%s reason=%s sentence=%d\n", ev->MaxAnchor,
                ev->AnchorTotal, ev->SecRuns, ev->Coverage, ev->Tier.c_str(), ev->Reason.c_str(), ev->SentenceScoped);
    Runs("runs", ev->AnchorRuns);
    // Each block repeats the run format under names of its own, "blockruns" and "blocksec", which
    // keeps its lines apart from the "runs" line of the whole match.
    for (const sim::SentenceTierBlock& b : ev->SentenceBlocks) {
      std::printf("  block max=%d total=%d sec=%d tier=%s reason=%s %d-%d/%d-%d\n", b.MaxAnchor, b.AnchorTotal, b.SecRuns,
                  b.Tier.c_str(), b.Reason.c_str(), b.SpanA.Start, b.SpanA.End, b.SpanB.Start, b.SpanB.End);
      Runs("blockruns", b.AnchorRuns);
      Runs("blocksec", b.SecAnchorRuns);
    }
    std::printf("  diff");
    for (const sim::DiffSpan& d : ev->DiffStruct()) std::printf(" %d-%d/%d-%d", d.StartA, d.EndA, d.StartB, d.EndB);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> cases;
  for (int i = 1; i < argc; ++i) cases.emplace_back(argv[i]);
  if (cases.empty()) {
    cases = {"phrase:28", "phrase:50", "varied:50", "varied:100", "varied:250", "repeats:100", "repeats:250"};
  }
  // One service normalizes both documents of every case.
  auto service = tendra::normalize::NewService();
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().what());
    return 1;
  }
  for (const std::string& c : cases) {
    const size_t colon = c.find(':');
    const std::string kindName = c.substr(0, colon);
    // A kind other than "varied" or "repeats" falls through to Phrase without an error, yet the
    // case header still shows the argument as typed.
    const tendra::bench::BidText kind = kindName == "varied"    ? tendra::bench::BidText::Varied
                                        : kindName == "repeats" ? tendra::bench::BidText::Repeats
                                                                : tendra::bench::BidText::Phrase;
    // "varied:250" splits at index 6 into "varied" and 250. Without a colon, substr takes the
    // whole argument as the kind and the size is 28 pages. The number goes to MakeBid as atoi
    // reads it, with no lower bound applied here.
    const int pages = colon == std::string::npos ? 28 : std::atoi(c.c_str() + colon + 1);
    const tendra::parse::ParsedDocument bidA = tendra::bench::MakeBid(pages, kind);
    // The constant must stay fixed, since a saved run can only be compared with one made from the
    // same pair. The last argument is true for varied and repeats bids and false for phrase bids.
    const tendra::parse::ParsedDocument bidB =
        tendra::bench::NearCopy(bidA, 20261226, kind != tendra::bench::BidText::Phrase);
    auto prepared = tendra::bench::PreparePair(**service, bidA, bidB);
    // A failed preparation ends the whole run with status 1, whereas a failed match below is
    // recorded and the next case goes on.
    if (!prepared) {
      std::fprintf(stderr, "%s: normalize or fingerprint failed\n", c.c_str());
      return 1;
    }
    // The default stop token has no stop source behind it, so it never asks the match to stop
    // early.
    auto r = sim::matchOnePair({}, std::stop_token{}, "bid-a", "bid-b", prepared->docs, &prepared->fps, 0,
                                 tendra::bench::AnalysisMatchOptions(true));
    std::printf("== case %s\n", c.c_str());
    // This goes to stdout as part of the compared output, so a case that starts or stops giving a
    // result counts as a difference.
    if (!r) {
      std::printf("no result\n");
      continue;
    }
    const sim::PairResult& p = r->Result;
    std::printf("score %s %s overall=%.17g minhash=%.17g evidence=%.17g flag=%s\n", p.Score.DocAID.c_str(),
                p.Score.DocBID.c_str(), p.Score.OverallScore, p.Score.MinHashJaccard, p.Score.EvidenceScore,
                p.Score.Flag.c_str());
    if (p.IndexStats) {
      const sim::InvertedIndexStats& s = *p.IndexStats;
      std::printf("index candidates=%d scored=%d accepted=%d depth=%d empty=%.17g indexedB=%d dfmax=%d total=%d\n",
                  s.Candidates, s.MainScoredPairs, s.MainAcceptedPairs, s.DepthCands, s.EmptyRate, s.IndexedB, s.DFMax,
                  s.Total);
    }
    for (const sim::SegmentMatch& m : p.Segments) Segment("segment", m);
    for (const sim::SegmentMatch& m : p.FingerprintHints) Segment("hint", m);
    for (const sim::TablePairEvidence& t : p.TablePairs) {
      std::printf("table %d %d rows=%d/%d/%d coverage=%.17g tier=%s sample=%d/%d\n", t.TableOrdA, t.TableOrdB,
                  t.MatchedRows, t.RowsA, t.RowsB, t.Coverage, t.Tier.c_str(), t.SampleSegA, t.SampleSegB);
    }
    std::printf("ledger %s\n", sim::ToJson(r->Ledger).dump().c_str());
    // Flushing here keeps the finished case in the output even if a later one crashes.
    std::fflush(stdout);
  }
  return 0;
}
