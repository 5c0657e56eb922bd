// The dotted version comparison of the update check.
#pragma once

#include <string_view>

namespace tendra::app {

// 1 when a is newer than b, -1 when older, 0 when equal. One leading lower-case
// "v" is dropped; each dotted part counts as the decimal number it starts with
// (0 when it starts with none, and for a missing part), so "3.7" equals
// "3.7.0", "3.7.10" is newer than "3.7.6", and "V3.8" reads as 0.8.
int compareVersionStrings(std::string_view a, std::string_view b);

}  // namespace tendra::app
