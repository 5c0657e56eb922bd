// zlib inflation of compressed streams read from files (PDF FlateDecode data),
// with a cap on the bytes produced, so a small stream that expands to gigabytes
// stops at the cap instead of filling memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "backend/base/error.h"

namespace tendra::codec {

// The start of the error text for output past the cap.
inline constexpr std::string_view kInflateCapped = "inflate: output exceeds";

// Inflates a zlib stream. Errors: "inflate: output exceeds N bytes" once more
// than maxOut bytes would be produced, or "inflate: <zlib reason>" for damaged
// data, including data that end before the stream does.
Result<std::string> InflateZlib(std::string_view data, size_t maxOut);

}  // namespace tendra::codec
