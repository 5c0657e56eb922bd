// The 64-bit perceptual hash of a raster picture (a DCT hash of a 32 × 32 grey
// image) and the distance between two hashes. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/platform/image/image.h"

namespace tendra::image {

// Decodes a PNG, JPEG or GIF picture (recognised by content) and hashes it:
// 16 lower-case hexadecimal digits. Fails with the decoder's error, also for a
// picture larger than the decoder's pixel cap.
Result<std::string> ComputePHash(std::string_view bytes);

// The hash of a decoded picture.
std::string PHashOf(const codec::Picture& picture);

// Bit positions in which two hashes differ, after trimming and lower-casing
// both; 64 when they differ in length, are empty, have an odd length or hold a
// character that is not a hexadecimal digit.
int HammingDistance(std::string_view a, std::string_view b);

}  // namespace tendra::image
