// Masked numbers: identity-card, telephone and account numbers printed with
// "*" in place of some digits ("110101********1233", "139****5678"). What a bid
// hides is no evidence: two masked numbers never count as the same number, and
// a paragraph that holds nothing but masked numbers and their labels ("身份证号码："
// before the number) has no text of its own to compare.
//
// Pure functions over UTF-8 text, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tendra::similarity {

// "*" and its look-alikes, standing for hidden digits.
bool IsMaskRune(char32_t r);

// Whether text holds a masked number: a run of digits, Latin letters and mask
// runes with at least three mask runes in it.
bool HasMaskedNumber(std::string_view text);

// text without its masked numbers and the label directly before each (the
// words back to the previous clause mark, when they are at most 16 runes).
std::string WithoutMaskedNumbers(std::string_view text);

}  // namespace tendra::similarity
