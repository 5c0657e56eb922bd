/*
 * Compares two normalized documents and turns their shared passages into scored, tiered matches.
 * Each document is first reduced to its own side (cut paragraphs, winnowing hashes, table cells),
 * either on the spot or through the cache in options.Sides. An inverted index over both sides then
 * steers the collection of candidate cells, from which matches are picked, joined, thinned to
 * one-to-one and annotated, and hints are chosen last against the finished matches. Warming fills
 * the same cache ahead of the pairs and is optional, since a pair builds whatever it does not
 * find. The cancel token is checked between stages, and a cancelled pair gives up its partial
 * work.
 */
#include "backend/domain/similarity/match_pair.h"

#include <functional>
#include <future>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/candidates.h"
#include "backend/domain/similarity/evidence_tier.h"
#include "backend/domain/similarity/side_cache.h"
#include "backend/domain/similarity/main_chain.h"
#include "backend/domain/similarity/paragraph_index.h"
#include "backend/domain/similarity/pair_sides.h"
#include "backend/domain/similarity/paragraph_score.h"
#include "backend/domain/similarity/piece_join.h"
#include "backend/domain/similarity/repeated_pairs.h"
#include "backend/domain/similarity/segment_pick.h"
#include "backend/domain/similarity/table_rows.h"

namespace tendra::similarity {
namespace {

constexpr double kFallbackWinnowThreshold = 0.2;
constexpr size_t kCleanCacheHint = 64;

// A null map and an absent id both come back as null, so callers test one thing only.
fingerprint::FingerprintPtr FingerprintOf(const fingerprint::FingerprintMap* fps, const std::string& id) {
  if (!fps) return nullptr;
  auto it = fps->find(id);
  return it == fps->end() ? nullptr : it->second;
}

// Held index sides and the pair's index must be built from equal options, which is why both take
// them from here. Only the thread count may differ: warming passes 1 while a pair passes
// PairThreads, and the cache is not told which was used.
IndexOptions pairIndexOptions(int N, int threads) {
  IndexOptions ixOpts;
  ixOpts.KBottom = 3;
  ixOpts.KPct = 5;
  ixOpts.DFPercent = 20;
  ixOpts.WinLen = N;
  ixOpts.GramLen = kIndexGramLen;
  ixOpts.MinRatio = 0.6;
  ixOpts.MaxRatio = 1.4;
  ixOpts.MinOverlapRunes = N;
  ixOpts.Threads = threads;
  return ixOpts;
}

// What the collection reads of a document (the document cut to the paragraph
// limit among it), through the analysis's cache when there is one.
CollectSidePtr collectSideOf(int N, const MatchOptions& options,
                             const std::shared_ptr<const normalize::NormalizedDocument>& original,
                             const fingerprint::FingerprintPtr& fp) {
  // Captures the arguments by reference, so it must not be kept beyond this call.
  auto build = [&] { return WorkOutCollectSide(N, original, options.MaxCompareParagraphs, fp, options.PairThreads); };
  return options.Sides ? options.Sides->Collect(original, N, options.MaxCompareParagraphs, fp.get(), build) : build();
}

// The index side of a document held by the analysis's cache; paras are its
// paragraphs cut to the paragraph limit.
Result<IndexedSidePtr> heldIndexSideOf(const CancelToken& ctx, const MatchOptions& options, int N,
                                       const std::shared_ptr<const normalize::NormalizedDocument>& original,
                                       const std::vector<normalize::Paragraph>& paras) {
  // Uses options.Sides unchecked, so callers test it first. The cache is told the original and the
  // limit but never sees paras, so paras must be that same original cut to that same limit. The
  // chain is worked out inside the builder, which saves the work when the builder is not called.
  return options.Sides->Get(original, N, options.MaxCompareParagraphs, [&]() {
    const std::vector<normalize::Paragraph> chain = paragraphsForMainChain(paras, options.PairThreads);
    return BuildIndexedSide(ctx, chain, pairIndexOptions(N, options.PairThreads));
  });
}

}  // namespace

// Works by best effort: unknown ids, null documents and failed builds are passed over without a
// report, and matchOnePair works those out itself.
void WarmSides(const CancelToken& ctx, const std::vector<std::string>& ids, const DocumentMap& documents,
               const fingerprint::FingerprintMap* fingerprints, const MatchOptions& options) {
  if (!options.Sides) return;
  // Must be the same effective overlap as in matchOnePair, because entries are asked for by it;
  // another value would warm sides that no pair looks up.
  const int N = EffectiveMinOverlap(options.MinOverlapRunes);
  MatchOptions one = options;
  one.PairThreads = 1;
  // Half the bound at most: the pairs then still have room for what they
  // build again, and a bound too small for every document warms only the
  // documents the first pairs read.
  const size_t room = one.Sides->Bound() / 2;
  // The held size is read before each document while others may still be building, so the total
  // can pass the half. With a bound of 1 the room is 0, the test holds at once and nothing is
  // warmed.
  SpreadOverProcessors(ids.size(), [&](size_t k) {
    if (ctx.stop_requested() || one.Sides->HeldBytes() >= room) return;
    auto it = documents.find(ids[k]);
    if (it == documents.end() || !it->second) return;
    // The collect side comes first because the index side is built from its cut paragraphs.
    const CollectSidePtr side = collectSideOf(N, one, it->second, FingerprintOf(fingerprints, ids[k]));
    if (!side || !side->document) return;
    (void)heldIndexSideOf(ctx, one, N, it->second, side->document->Paragraphs);
  });
}

bool IsCrossFormat(const std::string& formatA, const std::string& formatB) {
  if (formatA == formatB) return false;
  if (!formatA.empty() && !formatB.empty()) return true;
  // Exactly one format is empty here, so this asks whether the known one is PDF: "" with "pdf" is
  // cross-format, "" with "docx" is not.
  return formatA == "pdf" || formatB == "pdf";
}

// An empty optional stands for a missing document, a cancelled token or a failed index or
// table-row stage alike, and the error itself is dropped. Two documents with nothing in common
// still give a result, with a low score.
std::optional<PairMatch> matchOnePair(const Service& /*service*/, const CancelToken& ctx, const std::string& id1,
                                      const std::string& id2, const DocumentMap& documents,
                                      const fingerprint::FingerprintMap* fingerprints, double preScore,
                                      const MatchOptions& options) {
  const int N = EffectiveMinOverlap(options.MinOverlapRunes);
  if (ctx.stop_requested()) return std::nullopt;
  const OrderedIDs pairIds = OrderPairIDs(id1, id2);
  auto ita = documents.find(pairIds.A);
  auto itb = documents.find(pairIds.B);
  if (ita == documents.end() || itb == documents.end() || !ita->second || !itb->second) return std::nullopt;
  // Every stage below reads its first side first (greedy row pairing, the
  // pick's ties, the one-to-one step, the hint pool). Ids are random, so the
  // stages read the documents in an order their content fixes, and the result
  // is turned round to the pair's side order at the end.
  // A document's figure, worked out once per analysis when it has a side cache.
  auto figureOf = [&](const std::shared_ptr<const normalize::NormalizedDocument>& doc, SideCache::Figure figure,
                      const std::function<uint64_t()>& compute) {
    // The overlap and the paragraph limit go along with the document, so a figure that depends on
    // the cut is not mixed up with one taken under another limit.
    return options.Sides ? options.Sides->FigureOf(doc, N, options.MaxCompareParagraphs, figure, compute) : compute();
  };
  auto digestOf = [&](const std::shared_ptr<const normalize::NormalizedDocument>& doc) {
    return figureOf(doc, SideCache::Figure::ContentDigest, [&] { return MatchContentDigest(*doc); });
  };
  const bool turned = ReadSecondFirst(digestOf(ita->second), pairIds.A, digestOf(itb->second), pairIds.B);
  // From here on A and B mean reading order, not the pair's sides. For the pair "a", "b" read
  // second first, ids.A is "b" and ita points at document "b"; the ids must turn together with the
  // iterators or fingerprints would be looked up for the wrong document.
  if (turned) std::swap(ita, itb);
  const OrderedIDs ids{turned ? pairIds.B : pairIds.A, turned ? pairIds.A : pairIds.B, false};

  const fingerprint::FingerprintPtr fpA = FingerprintOf(fingerprints, ids.A);
  const fingerprint::FingerprintPtr fpB = FingerprintOf(fingerprints, ids.B);
  // Zero or a negative value means unset and takes the default, so a threshold of 0 cannot be
  // asked for; the same holds for G.
  const double S = options.SegmentMatchThreshold > 0 ? options.SegmentMatchThreshold : kDefaultSegmentMatchThreshold;
  const double G = options.NgramThreshold > 0 ? options.NgramThreshold : kDefaultNgramThreshold;
  const bool cross = IsCrossFormat(ita->second->SourceFormat, itb->second->SourceFormat);
  // At most one of pdfA and pdfB is true: two PDFs are not cross-format, and "doc" against "docx"
  // is cross-format with both false.
  const bool pdfA = cross && ita->second->SourceFormat == "pdf";
  const bool pdfB = cross && itb->second->SourceFormat == "pdf";
  CleanTextCache cache;
  cache.reserve(kCleanCacheHint);
  // The references and raw pointers below reach into sideA and sideB, so both must live until the
  // last stage is done.
  const CollectSidePtr sideA = collectSideOf(N, options, ita->second, fpA);
  const CollectSidePtr sideB = collectSideOf(N, options, itb->second, fpB);
  const WinnowMap& winA = sideA->winnow;
  const WinnowMap& winB = sideB->winnow;
  const normalize::NormalizedDocument* docA = sideA->document.get();
  const normalize::NormalizedDocument* docB = sideB->document.get();
  const std::vector<normalize::Paragraph>& parasA = docA->Paragraphs;
  const std::vector<normalize::Paragraph>& parasB = docB->Paragraphs;

  const IndexOptions ixOpts = pairIndexOptions(N, options.PairThreads);
  // The table-row channel reads nothing the index and the paragraph cells
  // make, and runs on one thread: beside them it leaves the critical path.
  bool rowsBeside = options.EnableTableRowMatch && options.PairThreads > 1;
  // Declared after the sides on purpose: locals are destroyed in reverse order, and the destructor
  // of a future from std::async with launch::async waits for its task. An early return therefore
  // blocks until the channel ends, while the paragraphs it reads by reference still exist.
  std::future<Result<std::vector<SegmentMatch>>> rowsLater;
  if (rowsBeside) {
    try {
      rowsLater = std::async(std::launch::async, [&ctx, N, &parasA, &parasB] {
        return CollectTableRowChannelMatchesContext(ctx, N, parasA, parasB);
      });
    } catch (const std::system_error&) {
      rowsBeside = false;  // no thread to be had: the channel runs in turn
    }
  }
  auto built = [&]() -> Result<std::unique_ptr<InvertedIndex>> {
    if (!options.Sides) {
      const std::vector<normalize::Paragraph> chainA = paragraphsForMainChain(parasA, options.PairThreads);
      const std::vector<normalize::Paragraph> chainB = paragraphsForMainChain(parasB, options.PairThreads);
      return BuildInvertedIndexContext(ctx, chainA, chainB, ixOpts);
    }
    // Asks with the original document, not the cut copy, just as WarmSides does, so both reach the
    // same entry.
    auto indexedA = heldIndexSideOf(ctx, options, N, ita->second, parasA);
    if (!indexedA) return Fail(indexedA.error());
    auto indexedB = heldIndexSideOf(ctx, options, N, itb->second, parasB);
    if (!indexedB) return Fail(indexedB.error());
    return BuildInvertedIndexContext(ctx, std::move(*indexedA), std::move(*indexedB), ixOpts);
  }();
  if (!built) return std::nullopt;
  InvertedIndex& ix = **built;

  CollectInputs in;
  in.minN = N;
  in.crossFormat = cross;
  in.segmentThreshold = S;
  in.ngramThreshold = G;
  in.winnowA = &winA;
  in.winnowB = &winB;
  // Says only that a map was given; either document may still lack a fingerprint in it.
  in.haveFingerprints = fingerprints != nullptr;
  in.cache = &cache;
  in.exhaustive = options.ExhaustiveCandidatesForDiagnostics;
  in.threads = options.PairThreads;
  CollectedCells collected = collectParagraphMatchCells(ctx, *sideA, *sideB, ix, in);
  // The collection returns no error, so the token is the only sign that its cells may be
  // incomplete.
  if (ctx.stop_requested()) return std::nullopt;
  std::optional<InvertedIndexStats> stats;
  if (!options.ExhaustiveCandidatesForDiagnostics) stats = ix.Stats;

  if (ctx.stop_requested()) return std::nullopt;
  std::vector<SegmentMatch> hints = std::move(collected.hints);
  // Needs hashes on both sides. It reads collected.main.cells, so it has to run before they are
  // released below.
  if (!winA.empty() && !winB.empty()) {
    std::vector<SegmentMatch> more = collectWinnowHintFallbackOfCells(ctx, *sideA, kFallbackWinnowThreshold, *sideB,
                                                                      collected.main.cells, options.PairThreads);
    for (SegmentMatch& h : more) hints.push_back(std::move(h));
  }
  if (ctx.stop_requested()) return std::nullopt;

  std::vector<SegmentMatch> matches =
      pickSegmentMatches(collected.main, cross, docA, docB, &sideA->tableCells, &sideB->tableCells,
                         options.MinOverlapRunes, options.EnableExactRunsPass, S, options.PairThreads);
  // Nothing below reads the cells, so their memory is let go before the remaining stages.
  collected.main = {};
  std::vector<SegmentMatch> tableRows;
  if (options.EnableTableRowMatch) {
    // rowsBeside is true only if the task was started, so get() has a valid future and is called
    // once; otherwise the channel runs here on the pair's own thread.
    auto channel = rowsBeside ? rowsLater.get() : CollectTableRowChannelMatchesContext(ctx, N, parasA, parasB);
    if (!channel) return std::nullopt;
    // Kept apart from matches, because the table-pair evidence is later drawn from the channel's
    // own rows, not from what the following steps leave of them.
    tableRows = std::move(*channel);
    matches = MergeWithTableRowMatches(matches, tableRows);
  }
  // Joining precedes the one-to-one step: three neighbouring PDF pieces of one DOCX paragraph all
  // claim that paragraph, and would compete for it instead of forming one match.
  matches = joinAdjacentPieceMatches(N, std::move(matches), parasA, parasB, cross, pdfA, pdfB, S);
  matches = applyGlobalMainPairPriority(matches, cross, pdfA, pdfB);
  matches = enforceStrictSegmentOneToOne(N, matches, cross, pdfA, pdfB);
  if (options.EnableTableRowMatch)
    matches = dropIndependentTableCellMatches(matches, sideA->tableCells, sideB->tableCells);
  annotateExactLiterals(matches, options.PairThreads);
  AttachDiffStructGlobal(matches);
  matches = annotateEvidenceTierSlice(N, std::move(matches), options.PairThreads);
  enforceExactRedFinal(N, matches);

  // Waits for the final matches, since the hints are picked against them.
  FingerprintPick pick = PickFingerprintHintsWithLedger(hints, matches, kFingerprintHintCap);
  std::vector<SegmentMatch> finalHints = annotateEvidenceTierSlice(N, std::move(pick.Hints), options.PairThreads);
  auto runesOf = [&](const std::shared_ptr<const normalize::NormalizedDocument>& original,
                     const std::vector<normalize::Paragraph>& paras) {
    return static_cast<int>(figureOf(original, SideCache::Figure::RuneCount,
                                     [&] { return static_cast<uint64_t>(ParagraphsRuneCount(paras)); }));
  };
  // For example, 60 overlapping runes between documents of 120 and 91 runes score 60 / 105, the
  // mean being taken as a whole number.
  const EvidenceAggregate agg =
      AggregateEvidenceScore(matches, runesOf(ita->second, parasA), runesOf(itb->second, parasB));

  double agreement = preScore;
  // The pre-score survives unless both fingerprints exist; one alone is not enough to replace it.
  if (fingerprints && fpA && fpB) agreement = fingerprint::MinHashJaccard(fpA->MinHash, fpB->MinHash);
  std::vector<TablePairEvidence> tablePairs;
  if (options.EnableTableRowMatch && !tableRows.empty()) tablePairs = AggregateTablePairEvidence(parasA, parasB, tableRows);
  if (ctx.stop_requested()) return std::nullopt;

  PairMatch out;
  PairResult& r = out.Result;
  r.IndexStats = stats;
  r.Score.DocAID = ids.A;
  r.Score.DocBID = ids.B;
  // Overall and evidence score are the same figure, and the flag follows from it too; the MinHash
  // agreement is reported beside them without changing either.
  r.Score.OverallScore = agg.Score;
  r.Score.SimHashDistance = 0;
  r.Score.MinHashJaccard = agreement;
  r.Score.EvidenceScore = agg.Score;
  r.Score.MetadataRisk = 0;
  r.Score.Flag = ScoreFlag(agg.Score);
  // The differences owed by what is kept are taken here, on this pair's
  // thread; the candidates passed over never need theirs.
  for (const auto* list : {&matches, &finalHints})
    for (const SegmentMatch& m : *list)
      if (m.AnchorEvidence) m.AnchorEvidence->ResolveDiff();
  r.Segments = std::move(matches);
  r.FingerprintHints = std::move(finalHints);
  r.TablePairs = std::move(tablePairs);
  // Comes after every field of r is filled, so that ids, segments, hints and table pairs turn
  // together. The ledger lies outside r and is not turned.
  if (turned) MirrorPairResult(r);
  out.Ledger = pick.Ledger;
  return out;
}

}  // namespace tendra::similarity
