// Rune-level comparisons of two texts through the raw Myers difference (no
// clean-up): the equal runs on both sides, the replace spans, and two helpers
// built on them for the display side.
//
// Offsets are half-open rune offsets into the texts as given (callers pass
// compare-clean texts); an invalid UTF-8 byte counts as one rune. Pure
// functions; each comparison is bounded by the differ's step budget, past
// which the result is valid but coarser. Safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/platform/textdiff/textdiff.h"

namespace tendra::similarity {

// One difference between two texts. A deletion has StartB == EndB, an insertion
// StartA == EndA, a replacement non-empty extents on both sides.
struct DiffSpan {
  int StartA = 0;
  int EndA = 0;
  int StartB = 0;
  int EndB = 0;
  bool operator==(const DiffSpan&) const = default;
};
// {"startA":..,"endA":..,"startB":..,"endB":..}
using json::ToJson;

TENDRA_JSON_RECORD(DiffSpan, "diff span",
                   json::Field("startA", &R::StartA),
                   json::Field("endA", &R::EndA),
                   json::Field("startB", &R::StartB),
                   json::Field("endB", &R::EndB))

// A half-open rune extent [Start, End).
struct RuneSpan {
  int Start = 0;
  int End = 0;
  bool operator==(const RuneSpan&) const = default;
};

struct MyersRuns {
  std::vector<RuneSpan> EqualA;  // in text order
  std::vector<RuneSpan> EqualB;  // parallel to EqualA
  std::vector<DiffSpan> Spans;   // replace spans, adjacent deletion and insertion joined
};

// The differ every raw rune comparison of the engine shares (its default step budget).
const textdiff::Differ& RuneDiffer();

MyersRuns pairMyersRuns(std::u32string_view a, std::u32string_view b);
MyersRuns pairMyersRuns(std::string_view a, std::string_view b);

// Joins a deletion directly followed by an insertion at the same place (or the
// reverse) into one replacement; a joined span is not joined again.
std::vector<DiffSpan> coalesceAdjacentReplaceSpans(std::vector<DiffSpan> spans);

// The replace spans of two non-empty, different texts; otherwise none.
std::vector<DiffSpan> DiffSpansForShortTexts(std::string_view a, std::string_view b);
std::vector<DiffSpan> DiffSpansForShortTexts(std::u32string_view a, std::u32string_view b);

// The text two texts share: "" when either is blank after trimming, the trimmed
// text when both are the same, otherwise A's equal runs joined and trimmed.
std::string SharedEqualText(std::string_view a, std::string_view b);

}  // namespace tendra::similarity
