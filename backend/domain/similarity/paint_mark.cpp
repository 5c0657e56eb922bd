/*
 * Decides how a matched pair of texts is painted and builds the runs that paint it. The mark comes
 * from the match kind, a literal comparison of the texts and their cleaned forms; the plan builder
 * then takes that mark with the rune counts and intervals of both sides. Intervals pass through
 * the same steps each time: filter or clip, sort, merge, then walk from 0 to n to fill the gaps.
 * The order matters, because merging relies on sorted input and the walk on disjoint ranges.
 */
#include "backend/domain/similarity/paint_mark.h"

#include <algorithm>
#include <limits>

#include "backend/base/text.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/evidence_class.h"
#include "backend/domain/similarity/exact_literal.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

// The fallback once no text rule has settled the mark: "span" needs something to paint.
std::string spanOrNone(const SegmentMarkInput& in) { return in.HasPaintSpans ? kMarkSpan : kMarkNone; }

int effectiveMin(int minN) { return minN < 1 ? 8 : minN; }

// mergeIntervals looks only at the last merged interval, so starts must ascend before it runs.
void sortIntervals(std::vector<RuneSpan>& v) {
  std::sort(v.begin(), v.end(), [](const RuneSpan& x, const RuneSpan& y) {
    return x.Start != y.Start ? x.Start < y.Start : x.End < y.End;
  });
}

// Runs over [0, n) with the ranges as inside and the gaps between as outside.
std::vector<PaintRun> walkRuns(int n, const std::vector<RuneSpan>& ranges, const char* inside,
                               const char* outside) {
  // Ranges must be sorted, disjoint and inside [0, n], as nothing is checked here. With n = 10 and
  // {3,5} the runs are {0,3} outside, {3,5} inside and {5,10} outside; with no ranges, one outside
  // run covers everything.
  std::vector<PaintRun> runs;
  int cursor = 0;
  for (const RuneSpan& r : ranges) {
    if (cursor < r.Start) runs.push_back({cursor, r.Start, outside});
    runs.push_back({r.Start, r.End, inside});
    cursor = r.End;
  }
  if (cursor < n) runs.push_back({cursor, n, outside});
  return runs;
}

std::string lowerTrim(std::string_view s) { return unicode::ToLower(text::TrimSpace(s)); }

}  // namespace

// A literal too short for "whole" is not settled here. Its texts do not differ either, so it ends
// at the fallback and can still be "span", whereas DecideSegmentMark gives "none" for the same
// pair outside a table row.
std::string decideTableRowPaintMode(int minN, const SegmentMarkInput& in) {
  if (ExactLiteralKeysEqual(in.TextA, in.TextB) && NonSpaceRuneCount(CompareClean(in.TextA)) >= effectiveMin(minN)) {
    return kMarkWhole;
  }
  if (DisplayTextsMeaningfullyDiffer(in.TextA, in.TextB)) return kMarkSpanDiff;
  return spanOrNone(in);
}

std::string DecideSegmentMark(int minN, const SegmentMarkInput& in) {
  // The chapter test comes first, so a match flagged as both chapter and table row follows the
  // chapter rule and its texts are not compared.
  if (in.ChapterMatch) return spanOrNone(in);
  if (in.TableRowMatch) return decideTableRowPaintMode(minN, in);
  const std::string cleanA = CompareClean(in.TextA);
  const std::string cleanB = CompareClean(in.TextB);
  if (!cleanA.empty() && !cleanB.empty()) {
    if (ExactLiteralKeysEqual(in.TextA, in.TextB)) {
      // Returns either way: a short literal ends as "none" even when paint spans exist. Six runes
      // against a minimum of 8 give "none", nine give "whole".
      return NonSpaceRuneCount(cleanA) >= effectiveMin(minN) ? kMarkWhole : kMarkNone;
    }
    const bool body = lowerTrim(in.BlockKind) == kBlockKindBody;
    const std::string range = lowerTrim(in.BodyRange);
    if (body && range == kBodyRangeParagraph && cleanA != cleanB) return kMarkSpanDiff;
    // A body sentence is settled here without looking at HasPaintSpans. A body paragraph with
    // equal clean texts matches neither line and goes on to the fallback.
    if (body && range == kBodyRangeSentence) return cleanA != cleanB ? kMarkSpanDiff : kMarkSpan;
  }
  return spanOrNone(in);
}

std::vector<RuneSpan> mergeIntervals(const std::vector<RuneSpan>& sorted) {
  std::vector<RuneSpan> out;
  for (const RuneSpan& r : sorted) {
    if (out.empty() || r.Start > out.back().End) {
      out.push_back(r);
    } else {
      // The maximum keeps a nested interval from shortening the merged one: {0,5} then {2,3} stays
      // {0,5}.
      out.back().End = std::max(out.back().End, r.End);
    }
  }
  return out;
}

std::vector<RuneSpan> diffRangesSide(const std::vector<DiffDisplayInterval>& diffs, bool sideA, int n) {
  std::vector<RuneSpan> v;
  for (const DiffDisplayInterval& d : diffs) {
    const RuneSpan r = sideA ? RuneSpan{d.StartA, d.EndA} : RuneSpan{d.StartB, d.EndB};
    // A difference can count on one side only. A deletion has an empty B extent, so it marks side
    // A and leaves side B untouched.
    if (r.Start >= 0 && r.Start < r.End && r.End <= n) v.push_back(r);
  }
  sortIntervals(v);
  return mergeIntervals(v);
}

std::vector<PaintRun> paintRunsFromDiffs(int n, const std::vector<RuneSpan>& ranges) {
  if (n <= 0) return {};
  return walkRuns(n, ranges, kRunDiff, kRunTier);
}

std::vector<PaintRun> paintRunsFromEqualWindows(int n, const std::vector<EqualDisplayInterval>& windows) {
  if (n <= 0) return {};
  std::vector<RuneSpan> v;
  for (const EqualDisplayInterval& w : windows) {
    // Clipping can empty a window that lies wholly outside the text, hence the check that follows.
    // With n = 10, {-2,4} and {3,12} become {0,4} and {3,10}, which merge into {0,10}. The early
    // return for n <= 0 also keeps the clamp bounds in order.
    const RuneSpan r{std::clamp(w.Start, 0, n), std::clamp(w.End, 0, n)};
    if (r.Start < r.End) v.push_back(r);
  }
  sortIntervals(v);
  return walkRuns(n, mergeIntervals(v), kRunTier, kRunPlain);
}

std::optional<PaintIR> BuildParagraphPaintIR(std::string_view mark, int runesA, int runesB,
                                             const std::vector<DiffDisplayInterval>& diffs,
                                             const std::vector<EqualDisplayInterval>& equalA,
                                             const std::vector<EqualDisplayInterval>& equalB) {
  runesA = std::max(runesA, 0);
  runesB = std::max(runesB, 0);
  PaintIR ir;
  if (mark == kMarkSpan) {
    ir.RunsA = paintRunsFromEqualWindows(runesA, equalA);
    ir.RunsB = paintRunsFromEqualWindows(runesB, equalB);
  } else if (mark == kMarkWhole || mark == kMarkSpanDiff) {
    ir.RunsA = paintRunsFromDiffs(runesA, diffRangesSide(diffs, true, runesA));
    ir.RunsB = paintRunsFromDiffs(runesB, diffRangesSide(diffs, false, runesB));
  } else {
    return std::nullopt;
  }
  // A side with at least one rune always gets a run, so this holds only when both counts are zero.
  // One empty side still yields a plan.
  if (ir.RunsA.empty() && ir.RunsB.empty()) return std::nullopt;
  return ir;
}

bool DisplayTextsMeaningfullyDiffer(std::string_view a, std::string_view b) {
  const std::string cleanA = CompareClean(a);
  if (cleanA.empty()) return false;
  const std::string cleanB = CompareClean(b);
  return !cleanB.empty() && cleanA != cleanB;
}

int UnionHalfOpenRunes(std::vector<PaintSpanInterval> spans) {
  std::vector<RuneSpan> v;
  for (const PaintSpanInterval& s : spans) {
    if (s.Start < s.End) v.push_back({s.Start, s.End});
  }
  sortIntervals(v);
  // The sum is 64-bit because one interval from a negative start to a large end can be longer than
  // an int holds; the result is capped at the int maximum.
  long long total = 0;
  for (const RuneSpan& r : mergeIntervals(v)) total += static_cast<long long>(r.End) - r.Start;
  return static_cast<int>(std::min<long long>(total, std::numeric_limits<int>::max()));
}

std::string ClassifyMatchTier(int overlapRunes) { return overlapRunes > 19 ? "paragraph" : "fragment"; }

std::string SyncHighlightForEvidenceTier(std::string_view level, std::string_view tier) {
  if (tier == "red") return "high";
  if (tier == "blue") return "low";
  // Orange lowers "high" and fills an empty level but never raises "low".
  if (tier == "orange" && (level == "high" || level.empty())) return "medium";
  return std::string(level);
}

bool ShouldDegradeSpanDiffToSpan(std::string_view mark, int diffCount, bool hasPaintSpans, std::string_view textA,
                                 std::string_view textB) {
  return mark == kMarkSpanDiff && diffCount <= 0 && hasPaintSpans && DisplayTextsMeaningfullyDiffer(textA, textB);
}

}  // namespace tendra::similarity
