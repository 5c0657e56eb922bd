// The display and compare forms of a text, each with its rune offset map back
// to the text it came from.
//
// Display form: each rune NFKC-normalised on its own, zero-width characters
// (U+200B, U+200C, U+200D, U+FEFF) dropped, every white-space run (U+3000
// included) one blank, no blank at either end.
// Compare form: the display form with dot-leader-only texts emptied and every
// blank dropped that does not stand between two word characters (underscore,
// decimal digit, non-Han letter).
//
// All positions count runes. Nothing here fails or throws; every function is a
// pure function of its arguments and safe on any number of threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/engine/offset_map.h"

namespace tendra::engine {

// A cleaned text with the two lists of its map to the source.
struct CleanResult {
  std::string text;
  std::vector<int> normToRaw;
  std::vector<int> rawToNorm;

  OffsetMap Map() const& { return OffsetMap(normToRaw, rawToNorm); }
  OffsetMap Map() && { return OffsetMap(std::move(normToRaw), std::move(rawToNorm)); }
};

// The display form of text and its map display -> text. A text that cleans to
// nothing gives "", an empty normToRaw and one -1 per raw rune.
CleanResult CleanDisplay(std::string_view text);

// The compare form of text with its map to the prior raw text. priorNormToRaw /
// priorRawToNorm map text to that raw text; both empty means text is the raw
// text itself. An empty result has an empty map.
CleanResult CleanCompareWithMap(std::string_view text, const std::vector<int>& priorNormToRaw,
                                const std::vector<int>& priorRawToNorm);

// Whether the compare form of text (as CleanDisplay then CleanCompareWithMap
// make it) holds more than limit runes, told without cleaning: printable ASCII
// and the plain CJK ideographs pass both unchanged, and with one of them other
// than a dot the text is no dot leader, so more such runes than limit make a
// longer form. A text with fewer may be long all the same: this only spares
// the cleaning of the many texts that are plainly long.
bool CompareFormPlainlyLongerThan(std::string_view text, size_t limit);

// Underscore, Unicode decimal digit, or a letter that is not Han.
bool isCompareTokenRune(char32_t r);

// The forms of one text: Display and DisplayMap from CleanDisplay(Raw); Compare is
// the compare form of Display (its own map is not kept).
struct DocSegment {
  std::string Raw;
  std::string Display;
  std::string Compare;
  OffsetMap DisplayMap;
};

DocSegment BuildSegment(std::string_view text);

}  // namespace tendra::engine
