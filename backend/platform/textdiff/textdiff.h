// A difference of two texts as rune (code point) sequences: Myers' O(ND) middle
// snake within a per-call work budget, and the semantic clean-up that moves and
// merges edits so that they fall on meaningful boundaries.
//
// Diff returns a minimal edit script unless its work budget (a count of
// diagonals visited by the search, the same on every machine and under any
// load) or an optional deadline runs out first; a sub-problem still open then
// comes back as one deletion and one insertion, so the result is always a
// valid (if coarser) script: the equal and deleted pieces spell text A, the
// equal and inserted pieces spell text B. The budget, not the clock, is what
// callers that store results rely on: one input gives one result.
//
// A Differ only reads its options while diffing, so one instance serves any
// number of threads, provided its clock may be called from all of them (the
// default steady clock may).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tendra::textdiff {

enum class Op : uint8_t { kEqual, kDelete, kInsert };

struct Piece {
  Op op = Op::kEqual;
  std::u32string text;
  bool operator==(const Piece&) const = default;
};

using TimePoint = std::chrono::steady_clock::time_point;
// The time source of the deadline; tests pass a fake one.
using Clock = std::function<TimePoint()>;

// No deadline by default: the step budget bounds a call instead.
inline constexpr std::chrono::nanoseconds kDefaultTimeout{0};
// About a second of search on a quiet desktop machine, far more than any two
// paragraphs need.
inline constexpr int64_t kDefaultStepBudget = 400'000'000;

struct Options {
  // Per call; zero or negative means no deadline.
  std::chrono::nanoseconds timeout = kDefaultTimeout;
  // Empty means std::chrono::steady_clock::now.
  Clock clock;
  // Diagonals the search may visit per call; zero or negative means no budget.
  int64_t steps = kDefaultStepBudget;
};

class Differ {
 public:
  Differ() = default;
  explicit Differ(Options options) : options_(std::move(options)) {}

  // The pieces of a minimal script (within the deadline), in text order, with no
  // empty piece and no two neighbours of the same kind; a deletion comes before
  // the insertion beside it.
  std::vector<Piece> Diff(std::u32string_view a, std::u32string_view b) const;
  // The same with a deadline of its own for this call.
  std::vector<Piece> Diff(std::u32string_view a, std::u32string_view b, std::chrono::nanoseconds timeout) const;
  // The same with a step budget of its own for this call (zero or negative:
  // none); exhausted, when given, tells whether the budget ran out.
  std::vector<Piece> DiffWithin(std::u32string_view a, std::u32string_view b, int64_t steps,
                                bool* exhausted = nullptr) const;

  TimePoint Now() const;
  const Options& options() const { return options_; }

 private:
  Options options_;
};

// Semantic clean-up: equalities no longer than the edits on both sides become
// part of the edits, single edits slide to word, sentence and line boundaries,
// and a deletion and insertion that overlap share the overlap as an equality.
// May leave pieces with empty text, which callers skip.
void CleanupSemantic(std::vector<Piece>& pieces);

// Joins neighbours of the same kind, factors out text common to the edits of one
// stretch and slides single edits over equal neighbours; drops empty pieces.
void CleanupMerge(std::vector<Piece>& pieces);

// The texts the pieces spell on side A (equal and deleted) and side B.
std::u32string TextA(const std::vector<Piece>& pieces);
std::u32string TextB(const std::vector<Piece>& pieces);

}  // namespace tendra::textdiff
