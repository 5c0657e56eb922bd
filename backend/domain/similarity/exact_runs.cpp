/*
 * Diffs two texts rune by rune, turns the equal pieces into paired offset ranges and keeps the
 * longest of them. The full path first looks for one common window of the minimum length by hash,
 * and only pairs that have one go on to the diff and the selection. Calls share a counter of
 * exhausted diffs and one constant differ.
 */
#include "backend/domain/similarity/exact_runs.h"

#include <algorithm>
#include <atomic>

#include "backend/base/log.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/paragraph_index.h"

namespace tendra::similarity {
namespace {

// Relaxed order is enough, as the count guards no other data.
std::atomic<uint64_t> gDiffTimeouts{0};

constexpr size_t kLongTextRunes = 2000;

}  // namespace

std::string ExactRun::Text(std::string_view text) const {
  // These tests come before the casts to size_t, where a negative offset would turn into a huge
  // one. Offsets count runes, so the text has to be decoded: {1, 3} on "甲乙丙丁" gives "乙丙".
  if (StartA < 0 || EndA <= StartA) return "";
  const std::u32string runes = utf8::ToRunes(text);
  if (static_cast<size_t>(EndA) > runes.size()) return "";
  return utf8::FromRunes(std::u32string_view(runes).substr(static_cast<size_t>(StartA),
                                                          static_cast<size_t>(EndA - StartA)));
}

int64_t exactDiffStepsFor(size_t runesA, size_t runesB) {
  return runesA > kLongTextRunes || runesB > kLongTextRunes ? kExactDiffStepsLong : kExactDiffSteps;
}

std::vector<ExactRun> extractEqualRunsWith(const textdiff::Differ& differ, std::u32string_view a,
                                           std::u32string_view b, int64_t steps) {
  if (a.empty() || b.empty()) return {};
  bool exhausted = false;
  const std::vector<textdiff::Piece> pieces = differ.DiffWithin(a, b, steps, &exhausted);
  if (exhausted) {
    // fetch_add returns the value before the addition, so each exhausted diff logs its own number
    // even when several threads get here together.
    const uint64_t hits = gDiffTimeouts.fetch_add(1, std::memory_order_relaxed) + 1;
    log::Warn("diff_timeout", {{"hits", hits}, {"steps", steps}, {"runesA", a.size()}, {"runesB", b.size()}});
  }
  std::vector<ExactRun> runs;
  // The offsets are rebuilt from the piece lengths. For equal 4, delete 5, insert 5, equal 4 the
  // cursors go (4,4), (9,4), (9,9), which gives the runs {0,4,0,4} and {9,13,9,13}.
  int pA = 0, pB = 0;
  for (const textdiff::Piece& p : pieces) {
    const int c = static_cast<int>(p.text.size());
    if (c == 0) continue;
    if (p.op == textdiff::Op::kEqual) {
      runs.push_back({pA, pA + c, pB, pB + c});
      pA += c;
      pB += c;
    } else if (p.op == textdiff::Op::kDelete) {
      pA += c;
    } else {
      pB += c;
    }
  }
  return runs;
}

std::vector<ExactRun> extractEqualRuns(std::u32string_view a, std::u32string_view b) {
  // Built on the first call, with initialisation that is thread-safe in C++, then shared by later
  // calls.
  static const textdiff::Differ differ;
  return extractEqualRunsWith(differ, a, b, exactDiffStepsFor(a.size(), b.size()));
}

bool shareRunOf(std::u32string_view a, std::u32string_view b, int n) {
  if (n < 1 || a.size() < static_cast<size_t>(n) || b.size() < static_cast<size_t>(n)) return false;
  std::vector<winPos> wb = makeWinPos(b, n);
  sortWinPos(wb);
  for (const winPos& wa : makeWinPos(a, n)) {
    const std::u32string_view ta = a.substr(static_cast<size_t>(wa.pos), static_cast<size_t>(n));
    for (const winPos& w : windowsForHash(wb, wa.h)) {
      // Different windows can have the same hash, so the runes themselves decide.
      if (ta == b.substr(static_cast<size_t>(w.pos), static_cast<size_t>(n))) return true;
    }
  }
  return false;
}

std::vector<ExactRun> extractEqualRuns(std::string_view a, std::string_view b) {
  // The decoded temporaries live until the call returns, and the runs hold offsets rather than
  // views into them.
  return extractEqualRuns(utf8::ToRunes(a), utf8::ToRunes(b));
}

// Sorts twice: by length to choose, then by position to restore text order. With runs of 20 at 30,
// 20 at 0 and 25 at 60 and a maxCount of 2, it chooses 60 and 0 and returns 0, 60.
std::vector<ExactRun> selectExactRuns(std::vector<ExactRun> runs, int minRunes, int maxCount) {
  if (minRunes <= 0) minRunes = kExactRunMinRunes;
  if (maxCount <= 0) maxCount = kExactRunMaxCount;
  std::erase_if(runs, [&](const ExactRun& r) { return r.Runes() < minRunes; });
  std::stable_sort(runs.begin(), runs.end(), [](const ExactRun& x, const ExactRun& y) {
    if (x.Runes() != y.Runes()) return x.Runes() > y.Runes();
    if (x.StartA != y.StartA) return x.StartA < y.StartA;
    return x.StartB < y.StartB;
  });
  if (runs.size() > static_cast<size_t>(maxCount)) runs.resize(static_cast<size_t>(maxCount));
  std::stable_sort(runs.begin(), runs.end(), [](const ExactRun& x, const ExactRun& y) {
    if (x.StartA != y.StartA) return x.StartA < y.StartA;
    return x.StartB < y.StartB;
  });
  return runs;
}

std::vector<ExactRun> FindExactRuns(std::string_view a, std::string_view b, int minRunes) {
  // The default is needed here already, because shareRunOf answers false for a length below 1 and
  // would rule out every pair.
  if (minRunes <= 0) minRunes = kExactRunMinRunes;
  const std::u32string ra = utf8::ToRunes(a);
  const std::u32string rb = utf8::ToRunes(b);
  if (ra.size() < static_cast<size_t>(minRunes) || rb.size() < static_cast<size_t>(minRunes)) return {};
  // Every equal piece is a common stretch: without one of minRunes the
  // selection would be empty, so the differ need not run.
  if (!shareRunOf(ra, rb, minRunes)) return {};
  return selectExactRuns(extractEqualRuns(ra, rb), minRunes, kExactRunMaxCount);
}

uint64_t DiffTimeoutCount() { return gDiffTimeouts.load(std::memory_order_relaxed); }

}  // namespace tendra::similarity
