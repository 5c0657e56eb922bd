// The records through which the similarity engine talks to its callers and its
// per-pair stages hand work to each other: the service object, the screening
// and matching options, the candidate pair, one pair's result with its scores,
// and the matched segment with its evidence.
//
// All records are plain values; the engine shares nothing between pairs except
// read-only package tables. Side A of a pair result is always the document
// whose id is the byte-wise smaller; every A/B field of its segments follows
// that order. Option fields of 0 or less take the engine defaults below
// (WithEngineDefaults); records defined beside their stages (AnchorEvidence,
// FingerprintPickLedger) are only declared here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"

namespace tendra::similarity {

struct AnchorEvidence;
struct FingerprintPickLedger;
class SideCache;

inline constexpr int kDefaultMinOverlapRunes = 8;
inline constexpr double kDefaultNgramThreshold = 0.72;
inline constexpr double kDefaultSegmentMatchThreshold = 0.25;

// The engine's entry object, made once at start-up with all fields empty.
struct Service {
  // When set, the matcher hands it the pick ledger of every matched pair
  // (document A id, document B id, ledger). Called from the matcher's workers.
  std::function<void(const std::string&, const std::string&, const FingerprintPickLedger&)>
      fingerprintPickLedgerDiag;
};

// Options of the two screens; passed as an optional trailing list of which only
// the first element is read.
struct ScreenOptions {
  std::function<void(int done, int total)> OnProgress;  // may be empty
};

// One document pair to be matched, as the screen produced it (the matcher
// orders the ids itself).
struct PairCandidate {
  std::string DocA;
  std::string DocB;
  double PreScore = 0;  // slot agreement, or 1 - d/64 for the SimHash screen
};

struct MatchOptions {
  // Every B paragraph is a candidate of every body paragraph of A; the result
  // then carries no index statistics.
  bool ExhaustiveCandidatesForDiagnostics = false;
  double NgramThreshold = 0;         // heading acceptance score; default 0.72
  double SegmentMatchThreshold = 0;  // paragraph acceptance threshold; default 0.25
  double MinHashWeight = 0;          // carried for the caller, not read
  double NgramWeight = 0;            // carried for the caller, not read
  double MetadataWeight = 0;         // carried for the caller, not read
  bool ScreeningMode = false;        // carried for the caller, not read
  bool SkipOrphanSections = false;   // carried for the caller, not read
  int MaxCompareParagraphs = 0;      // > 0: cut each side to its longest paragraphs
  int MinOverlapRunes = 0;           // minimum overlap N in runes; default 8
  std::function<void(int done, int total)> OnPairProgress;  // may be empty
  bool EnableExactRunsPass = false;  // pick occupancy from exact runs
  bool EnableTableRowMatch = false;  // run the table-row channel
  // Threads one pair's paragraph work may use (1 or less: the pair's own
  // thread); the result is the same for any count.
  int PairThreads = 0;
  // Where the pairs of one analysis share their documents' index sides; none:
  // each pair builds its own. The result is the same either way.
  SideCache* Sides = nullptr;
};

// A copy of o with every field of 0 or less replaced by its engine default:
// MinOverlapRunes 8, NgramThreshold 0.72, SegmentMatchThreshold 0.25. Fields
// without a default (MaxCompareParagraphs, the switches) are copied unchanged.
MatchOptions WithEngineDefaults(const MatchOptions& o);
// N: the minimum overlap with its default (8 when 0 or less).
int EffectiveMinOverlap(int minOverlapRunes);

// Statistics of one pair's paragraph index. Counters other than the build
// figures start at 0 and grow with candidate search and collection.
struct InvertedIndexStats {
  int64_t BuildMS = 0;       // build time in milliseconds
  double PeakAllocMB = 0;    // growth of the heap in use over the build, MiB
  int Candidates = 0;        // sum of the candidate list lengths returned for A
  int MainScoredPairs = 0;   // body pairs whose anchor evidence was computed
  int MainAcceptedPairs = 0; // of those, pairs whose evidence had a tier
  int DepthCands = 0;        // gram-pass candidates that also pass the coverage test
  double EmptyRate = 0;      // share of indexed B paragraphs with neither window nor gram key
  int IndexedB = 0;          // indexed B paragraphs
  int DFMax = 0;             // document-frequency ceiling
  int Total = 0;             // indexed paragraphs of both sides
};
// Keys "build_ms", "peak_alloc_mb", "candidates", "main_scored_pairs",
// "main_accepted_pairs", "depth_cands", "empty_rate", "indexed_b", "df_max",
// "total", in that order (for diagnostics; the engine does not store it).
using json::ToJson;

TENDRA_JSON_RECORD(InvertedIndexStats, "inverted index stats",
                   json::Field("build_ms", &R::BuildMS),
                   json::Field("peak_alloc_mb", &R::PeakAllocMB).Plain(),
                   json::Field("candidates", &R::Candidates),
                   json::Field("main_scored_pairs", &R::MainScoredPairs),
                   json::Field("main_accepted_pairs", &R::MainAcceptedPairs),
                   json::Field("depth_cands", &R::DepthCands),
                   json::Field("empty_rate", &R::EmptyRate).Plain(),
                   json::Field("indexed_b", &R::IndexedB),
                   json::Field("df_max", &R::DFMax),
                   json::Field("total", &R::Total))

struct PairScore {
  std::string DocAID;  // the byte-wise smaller id
  std::string DocBID;
  double OverallScore = 0;
  int SimHashDistance = 0;  // left 0 by the engine
  double MinHashJaccard = 0;
  double EvidenceScore = 0;  // equals OverallScore when the engine returns
  double MetadataRisk = 0;   // left 0 by the engine
  std::string Flag;          // ScoreFlag(EvidenceScore)
  std::vector<std::string> MetadataFlags;  // left empty by the engine
};

// Band of an evidence score: >= 0.8 "high", >= 0.6 "medium", >= 0.4 "low",
// otherwise "none".
std::string ScoreFlag(double evidenceScore);

// The two ids in pair order: A the byte-wise smaller. swapped tells whether
// the given order was reversed.
struct OrderedIDs {
  std::string A;
  std::string B;
  bool swapped = false;
};
OrderedIDs OrderPairIDs(std::string_view docA, std::string_view docB);

// Rank of an evidence tier after trimming and lower-casing: "red" 3, "orange"
// 2, "blue" 1, anything else 0.
int EvidenceTierRank(std::string_view tier);

struct MatchEvidence {
  std::vector<std::string> ReasonCodes;  // the only list the engine fills
  std::vector<std::string> LexiconHits;
  std::vector<std::string> FeatureCodes;
};

// One aligned sentence pair inside a paragraph pair. Local offsets are
// half-open rune offsets in each paragraph's display text.
struct SentenceHit {
  int SentAIndex = 0;
  int SentBIndex = 0;
  double Score = 0;
  std::string TextA;
  std::string TextB;
  std::string OverlapPreview;
  int LocalStartA = 0;
  int LocalEndA = 0;
  int LocalStartB = 0;
  int LocalEndB = 0;
};

// One matched paragraph pair (or logical table-row pair, or fingerprint hint).
struct SegmentMatch {
  std::string PairID;  // left empty by the engine
  int SegAIndex = 0;   // paragraph Index on side A (a row: its representing paragraph)
  int SegBIndex = 0;
  double Score = 0;        // 0..1
  double WinnowScore = 0;  // fingerprint hints only
  double NgramScore = 0;   // the score as first computed
  std::string TextA;
  std::string TextB;
  std::vector<SentenceHit> SentenceHits;
  bool IsTableRowMatch = false;
  std::vector<int> TableRowMembersA;
  std::vector<int> TableRowMembersB;
  bool IsHeadingMatch = false;
  int HeadingLevelA = 0;
  int HeadingLevelB = 0;
  bool IsExactLiteral = false;
  std::string EvidenceTier;  // "red", "orange", "blue" or ""
  std::optional<MatchEvidence> Evidence;
  std::string EvidenceScale;  // "chapter", "paragraph" or "sentence"
  bool IsDualEvidence = false;
  std::shared_ptr<::tendra::similarity::AnchorEvidence> AnchorEvidence;  // may be null
  bool IsShortExact = false;      // never set by the engine
  bool IsTableCellMatch = false;  // never set by the engine
};

// One table of A matched to one table of B.
struct TablePairEvidence {
  int TableOrdA = 0;
  int TableOrdB = 0;
  int MatchedRows = 0;
  int RowsA = 0;
  int RowsB = 0;
  double Coverage = 0;  // in [0.5, 1]
  std::string Tier;     // "red", "orange" or "blue"
  int SampleSegA = 0;
  int SampleSegB = 0;
};

struct PairResult {
  // Absent in exhaustive mode. Its A and B are the matcher's reading order
  // (pair_sides.h), which is not always the pair's side order.
  std::optional<InvertedIndexStats> IndexStats;
  PairScore Score;
  std::vector<SegmentMatch> Segments;  // ascending SegAIndex, then SegBIndex
  std::vector<SegmentMatch> FingerprintHints;
  std::vector<TablePairEvidence> TablePairs;
};

}  // namespace tendra::similarity
