// How a match is painted in the two paragraphs of the side-by-side view: the
// paint mark ("none", "whole", "span" or "spanDiff"), the paint plan that turns
// a mark into gap-free runs over each side's display text, and the small
// display judgements the workspace makes around them (highlight level of a
// tier, paragraph or fragment, degrading a difference mark that has nothing to
// show, the runes a set of spans covers).
//
// Plans and intervals count display runes and are half-open. Pure functions
// over any input: out-of-range intervals are dropped or clipped as documented,
// never trusted. Safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/similarity/myers_runs.h"

namespace tendra::similarity {

inline constexpr const char* kMarkNone = "none";
inline constexpr const char* kMarkWhole = "whole";
inline constexpr const char* kMarkSpan = "span";
inline constexpr const char* kMarkSpanDiff = "spanDiff";

inline constexpr const char* kRunTier = "tier";
inline constexpr const char* kRunDiff = "diff";
inline constexpr const char* kRunPlain = "plain";

struct PaintRun {
  int Start = 0;
  int End = 0;
  std::string Kind;  // "tier", "diff" or "plain"
  bool operator==(const PaintRun&) const = default;
};

struct PaintIR {
  std::string Version = "1";
  std::vector<PaintRun> RunsA;
  std::vector<PaintRun> RunsB;
};

// One difference of a match, in display runes of both sides.
struct DiffDisplayInterval {
  int StartA = 0;
  int EndA = 0;
  int StartB = 0;
  int EndB = 0;
};

// One stretch of shared text in the display runes of one side.
struct EqualDisplayInterval {
  int Start = 0;
  int End = 0;
};

struct PaintSpanInterval {
  int Start = 0;
  int End = 0;
};

struct SegmentMarkInput {
  std::string_view TextA;  // display texts
  std::string_view TextB;
  bool HasPaintSpans = false;  // a main or extra display span on either side
  bool TableRowMatch = false;
  bool ChapterMatch = false;   // scale "chapter" or a "feat.chapter_heading" reason
  std::string_view BlockKind;  // from ClassifyEvidence
  std::string_view BodyRange;
};

// The paint mark of one match; minN below 1 counts as 8. A chapter match is
// "span" with paint spans, else "none"; literals of fewer than minN non-blank
// runes are never painted whole.
std::string DecideSegmentMark(int minN, const SegmentMarkInput& in);
// The rule for table-row matches.
std::string decideTableRowPaintMode(int minN, const SegmentMarkInput& in);

// The plan of a paragraph-scale mark: "span" paints the equal intervals in the
// tier colour on a plain ground; "whole" and "spanDiff" paint the side in the
// tier colour with its differences marked. None for any other mark and when
// both sides are empty. Difference intervals outside the side are dropped;
// equal intervals are clipped.
std::optional<PaintIR> BuildParagraphPaintIR(std::string_view mark, int runesA, int runesB,
                                             const std::vector<DiffDisplayInterval>& diffs,
                                             const std::vector<EqualDisplayInterval>& equalA,
                                             const std::vector<EqualDisplayInterval>& equalB);

// Both compare-clean forms are non-empty and differ.
bool DisplayTextsMeaningfullyDiffer(std::string_view a, std::string_view b);

// Runes covered by the intervals, overlaps and touching intervals counted once.
int UnionHalfOpenRunes(std::vector<PaintSpanInterval> spans);

// "paragraph" for an overlap of more than 19 runes, else "fragment".
std::string ClassifyMatchTier(int overlapRunes);

// The highlight level for an evidence tier: "red" "high", "blue" "low",
// "orange" "medium" in place of "high" or nothing; any other tier, and orange
// over "medium" or "low", keeps the level.
std::string SyncHighlightForEvidenceTier(std::string_view level, std::string_view tier);

// A "spanDiff" mark with no difference span to show but with paint spans, over
// texts that really differ, is painted as "span" instead.
bool ShouldDegradeSpanDiffToSpan(std::string_view mark, int diffCount, bool hasPaintSpans, std::string_view textA,
                                 std::string_view textB);

// ---- helpers, exposed for their tests ----------------------------------------------------

// Merges sorted intervals; touching ones join.
std::vector<RuneSpan> mergeIntervals(const std::vector<RuneSpan>& sorted);
// One side's difference intervals with 0 <= start < end <= n, sorted and merged.
std::vector<RuneSpan> diffRangesSide(const std::vector<DiffDisplayInterval>& diffs, bool sideA, int n);
std::vector<PaintRun> paintRunsFromDiffs(int n, const std::vector<RuneSpan>& ranges);
std::vector<PaintRun> paintRunsFromEqualWindows(int n, const std::vector<EqualDisplayInterval>& windows);

}  // namespace tendra::similarity
