// The anchor fact of two compare-clean texts: which stretches they share
// verbatim and how much of that shared text is meaningful.
//
// Shared stretches are anchor runs: chains of identical windows of W runes that
// advance together by one rune on both sides. Each run is weighed by its
// effective length on side A, which counts Han characters, Latin passages of
// six or more words and digit strings of six or more digits and ignores the
// rest; runs whose effective length stays below the minimum overlap are
// dropped. Two identical texts with enough non-space runes make an exact fact
// instead.
//
// Offsets are half-open rune offsets into the clean texts. Everything here is a
// pure function of its arguments, safe on any number of threads; texts shorter
// than W, empty or invalid give no window, no run and no fact.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/domain/similarity/paragraph_index.h"

namespace tendra::similarity {

// One anchor run; the two extents may differ in length (see mergeMainAnchors).
struct AnchorRun {
  int startA = 0;
  int endA = 0;
  int startB = 0;
  int endB = 0;
  friend bool operator==(const AnchorRun&, const AnchorRun&) = default;
};

// One matched window: its start in A and in B.
struct pairT {
  int pa = 0;
  int pb = 0;
};

struct pairMainAnchorFact {
  IndexedParaPtr a;  // side A
  IndexedParaPtr b;
  IndexOptions ix;   // the options of the index the texts belong to
  std::vector<AnchorRun> runs;  // every merged run, ascending startA
  std::vector<AnchorRun> kept;  // the runs passing the effective filter
  std::vector<int> keptEff;     // effective length of each kept run
  int maxEff = 0;  // largest kept effective length (exact: the non-space rune count)
  int sumEff = 0;  // sum over the kept runs (exact: the same count)
  int minN = 0;    // minimum overlap in effective runes (8 when below 1)
  int blueGate = 0;  // the gate of the table tiers, always minN
  bool exact = false;  // identical clean texts of at least minN non-space runes
};

// A pair index (options only, no postings) and the two texts indexed in it.
struct IndexedCleanPair {
  InvertedIndex ix;
  IndexedParaPtr a;
  IndexedParaPtr b;
};

// Indexes two clean texts as given (no further cleaning, except that invalid
// UTF-8 is dropped as the compare form drops it), each as paragraph 0: main
// windows of W = minOverlap (8 when not positive) and, when wantGrams, grams
// of 4 runes.
IndexedCleanPair buildIndexedCleanPair(int minOverlap, std::string_view cleanA, std::string_view cleanB,
                                       bool tblA, bool tblB, bool wantGrams);

// The main anchor fact of two clean texts through a pair index without
// grams; none when they share no run.
std::optional<pairMainAnchorFact> computePairMainAnchorFact(int minOverlap, std::string_view cleanA,
                                                            std::string_view cleanB, bool tblA, bool tblB);
// The fact of two texts already indexed with ix's options; none when they
// share no run.
std::optional<pairMainAnchorFact> computePairMainAnchorFactFromParas(const InvertedIndex& ix, const IndexedParaPtr& a,
                                                                     const IndexedParaPtr& b);

// The anchor runs of two indexed texts, ascending startA: the longest shared
// block seeds the pairing of windows, a greedy pass in A order with a forward
// cursor on B pairs the rest, and consecutive pairs chain into runs. A run's
// startA is raised to the end of the run emitted before it, so A extents never
// overlap; startB is never adjusted.
std::vector<AnchorRun> mergeMainAnchors(const InvertedIndex& ix, const indexedPara& a, const indexedPara& b);

struct SharedBlock {
  int startA = 0;
  int endA = 0;
  int startB = 0;
  int endB = 0;
  bool found = false;
};
// The longest stretch of at least w runes the two texts share, found by
// extending verified window matches (at most 8 per A window); equal lengths go
// to the smaller start in A, then in B.
SharedBlock findLongestSharedMainBlock(int w, const indexedPara& a, const indexedPara& b);

// The main windows two indexed texts share by hash: for each window of a, by
// start position, the [begin, end) range of b's hash-sorted windows with the
// same hash (empty when none), from one linear merge of the two hash-sorted
// lists. positions counts the windows of a with a non-empty range.
struct SharedWindows {
  std::vector<std::pair<uint32_t, uint32_t>> at;
  int positions = 0;
};
SharedWindows mergeSharedWindows(const indexedPara& a, const indexedPara& b);
// findLongestSharedMainBlock over a merge already made.
SharedBlock findLongestSharedMainBlock(int w, const indexedPara& a, const indexedPara& b,
                                       const SharedWindows& shared);

// Effective length of a rune sequence: Han characters 1 each; an ASCII-letter
// stretch (up to the next Han character, decimal digit or the end) counts the
// letters of its words of two or more letters when it holds six or more such
// words; a decimal-digit sequence counts its length when it has six or more
// digits; everything else counts nothing.
int anchorEffectiveRunes(std::u32string_view runes);

struct LatinStretch {
  int words = 0;    // maximal sequences of 2+ ASCII letters
  int letters = 0;  // letters of those words
  int end = 0;      // where the stretch ends
};
// The Latin stretch starting at i (an ASCII letter).
LatinStretch consumeASCIILetterRun(std::u32string_view runes, int i);
struct DigitSegment {
  int digits = 0;
  int end = 0;
};
// The decimal-digit sequence starting at i.
DigitSegment consumeDigitSegment(std::u32string_view runes, int i);

struct EffectiveRuns {
  std::vector<AnchorRun> kept;
  std::vector<int> eff;
  int maxEff = 0;
  int sumEff = 0;
};
// The runs (with valid A extents) whose effective length on side A reaches
// minN (1 when below 1).
EffectiveRuns filterAnchorRunsByEffective(std::span<const AnchorRun> runs, std::u32string_view runesA, int minN);

// White space, punctuation (P) or symbol (S).
bool isAnchorBoundaryRune(char32_t r);
// Whether [s, e) is a valid extent that touches a text end or has a boundary
// rune at either of its ends or just outside them.
bool sideBoundaryOK(std::u32string_view runes, int s, int e);
// Both extents valid, and side A or side B passes sideBoundaryOK.
bool anchorBoundaryOK(std::u32string_view runesA, std::u32string_view runesB, const AnchorRun& run);
// At least one kept run passes anchorBoundaryOK; false without kept runs or when
// the two lists differ in length.
bool blueWindowBoundaryOK(std::u32string_view runesA, std::u32string_view runesB, std::span<const AnchorRun> kept,
                          std::span<const int> keptEff);

}  // namespace tendra::similarity
