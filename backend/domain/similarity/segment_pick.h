// Segment pick and one-to-one assignment: which proposed paragraph pairs become
// the pair's matches. Stronger evidence goes first; a paragraph with a
// near-exact partner keeps only near-exact partners; two matches may not claim
// the same stretch of text; and the PDF side of a cross-format pair may be
// matched more than once, because PDF text is broken into paragraphs
// differently from the text of a word-processing file.
//
// Rune counts and occupancy intervals count runes of the match texts as given
// (exact runs) or of their compare-clean forms where stated. Pure functions;
// results are sorted as each function says, so they never depend on input
// order beyond the stated ties.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/records.h"
#include "backend/domain/similarity/repeated_pairs.h"
#include "backend/domain/similarity/table_cell.h"

namespace tendra::similarity {

inline constexpr double kNearExactScore = 0.88;

// 3, 2 or 1: the anchor tier of dual evidence, then short-exact and table-cell
// tiers, 1 for headings, else by score (0.88 and 0.5).
int pickEvidenceRank(int minN, const SegmentMatch& m);
std::string shortExactTierOf(int minN, const SegmentMatch& m);
std::string tableCellTierOfMatch(int minN, const SegmentMatch& m);
int pickMaxAnchor(const SegmentMatch& m);
int pickLenDiff(const SegmentMatch& m);
// The pick order: rank, MaxAnchor (higher first), length difference (smaller
// first), SegAIndex, SegBIndex.
void sortPickOrder(int minN, std::vector<SegmentMatch>& matches);

// Over the two documents' table-cell facts: both paragraphs found and table
// cells / exactly one of them a cell (a missing one is no cell; false when
// either side's facts are null).
bool bothTableCellMatch(const TableCellFacts* a, const TableCellFacts* b, const SegmentMatch& m);
bool exactlyOneTableCell(const TableCellFacts* a, const TableCellFacts* b, const SegmentMatch& m);
bool qualifyPickedMatch(int minOverlap, const TableCellFacts* a, const TableCellFacts* b, const SegmentMatch& m);
// A short text (at most 64 clean runes) contained in the other, sharing less
// than 0.8 of the longer clean text.
bool isShortContainmentPair(std::string_view textA, std::string_view textB);
bool pickLenRatioOK(std::string_view textA, std::string_view textB);

struct OccupyInterval {
  int startA = 0;
  int endA = 0;
  int startB = 0;
  int endB = 0;
  bool operator==(const OccupyInterval&) const = default;
};
// One interval per exact run (pass on and runs found), else the whole texts (a
// length of 0 counting as 1).
std::vector<OccupyInterval> occupyIntervalsForMatch(std::string_view textA, std::string_view textB, bool exactRuns);

// The picked matches, sorted by SegAIndex, then SegBIndex. docA and docB may be
// null (no table-cell pairs then). With more than one thread the exact runs of
// the matches next in pick order are found ahead, at once; the decisions stay
// in pick order on the calling thread, so the outcome is the same for any count.
// The matches are taken (a long pair's are many; pass a copy to keep them).
std::vector<SegmentMatch> pickSegmentMatches(std::vector<SegmentMatch> matches, bool crossFormat,
                                             const normalize::NormalizedDocument* docA,
                                             const normalize::NormalizedDocument* docB, int minOverlap,
                                             bool exactRunPass, double segmentThreshold, int threads = 1);
// The same over matches held once per content (the cells as the matches).
std::vector<SegmentMatch> pickSegmentMatches(const MatchCells& matches, bool crossFormat,
                                             const normalize::NormalizedDocument* docA,
                                             const normalize::NormalizedDocument* docB, int minOverlap,
                                             bool exactRunPass, double segmentThreshold, int threads = 1);
// The same with the documents' table-cell facts given (null with a null
// document).
std::vector<SegmentMatch> pickSegmentMatches(const MatchCells& matches, bool crossFormat,
                                             const normalize::NormalizedDocument* docA,
                                             const normalize::NormalizedDocument* docB,
                                             const TableCellFacts* cellsA, const TableCellFacts* cellsB,
                                             int minOverlap, bool exactRunPass, double segmentThreshold,
                                             int threads = 1);

// Drops matches that are not near-exact on a paragraph that has a near-exact
// match, except on an exempt (PDF) side; input order kept.
std::vector<SegmentMatch> applyGlobalMainPairPriority(std::span<const SegmentMatch> matches, bool crossFormat,
                                                      bool pdfA, bool pdfB);
// Each paragraph (or table-row member) of a non-exempt side in at most one
// match, in pick order; sorted by SegAIndex, then SegBIndex.
std::vector<SegmentMatch> enforceStrictSegmentOneToOne(int minN, std::span<const SegmentMatch> matches,
                                                       bool crossFormat, bool pdfA, bool pdfB);

}  // namespace tendra::similarity
