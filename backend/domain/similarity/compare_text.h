// The compare-clean form of a text, as the engine measures anchor runs, sentence
// blocks, difference spans and literal keys on it (without the offset maps).
#pragma once

#include <string>
#include <string_view>

namespace tendra::similarity {

std::string CompareClean(std::string_view text);

// Runes of the text other than the blank U+0020.
int NonSpaceRuneCount(std::string_view text);

}  // namespace tendra::similarity
