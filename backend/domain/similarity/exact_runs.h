// Exact runs: the longest stretches two texts share rune for rune, found with a
// raw rune diff under a budget of differ steps (exactDiffStepsFor: half as many
// when a text is longer than 2000 runes) so that one long pair cannot stall a
// matching worker. A budget, not a time limit: the runs of two texts are the
// same on any machine and under any load.
//
// A diff that reaches its budget is no error: it is counted in one process-wide
// atomic counter (never reset), logged as the warning "diff_timeout" through the
// default logger, and its coarser result is used. Offsets are half-open rune
// offsets into the texts as given; an invalid UTF-8 byte counts as one rune.
// Safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/platform/textdiff/textdiff.h"

namespace tendra::similarity {

inline constexpr int kExactRunMinRunes = 20;
inline constexpr int kExactRunMaxCount = 12;

struct ExactRun {
  int StartA = 0;
  int EndA = 0;
  int StartB = 0;
  int EndB = 0;
  bool operator==(const ExactRun&) const = default;

  // EndA - StartA, 0 when not positive.
  int Runes() const { return EndA > StartA ? EndA - StartA : 0; }
  // The run's runes taken from text by the A offsets; "" when the run is empty
  // or falls outside the text.
  std::string Text(std::string_view text) const;
};

inline constexpr int64_t kExactDiffSteps = 40'000'000;
inline constexpr int64_t kExactDiffStepsLong = 20'000'000;

// The differ steps one exact-run diff may take: kExactDiffStepsLong when
// either text has more than 2000 runes, else kExactDiffSteps (roughly the
// 50 ms and 100 ms of search on a quiet machine).
int64_t exactDiffStepsFor(size_t runesA, size_t runesB);

// Every equal piece of the two texts' raw rune diff, in text order.
std::vector<ExactRun> extractEqualRuns(std::u32string_view a, std::u32string_view b);
std::vector<ExactRun> extractEqualRuns(std::string_view a, std::string_view b);
// The same through a given differ under a given step budget (its own limits
// otherwise).
std::vector<ExactRun> extractEqualRunsWith(const textdiff::Differ& differ, std::u32string_view a,
                                           std::u32string_view b, int64_t steps);

// The runs of at least minRunes (20 when not positive), the maxCount (12 when not
// positive) longest of them (ties by StartA, then StartB), ordered by StartA,
// then StartB.
std::vector<ExactRun> selectExactRuns(std::vector<ExactRun> runs, int minRunes, int maxCount);

// The 12 longest equal runs of at least minRunes (20 when not positive); none when
// either text is shorter than that, or when the two share no stretch of that
// length (found without the differ: no equal piece could reach it).
std::vector<ExactRun> FindExactRuns(std::string_view a, std::string_view b, int minRunes);

// Whether the two texts hold some common stretch of n runes (n >= 1).
bool shareRunOf(std::u32string_view a, std::u32string_view b, int n);

// Diffs that reached their budget so far in this process.
uint64_t DiffTimeoutCount();

}  // namespace tendra::similarity
