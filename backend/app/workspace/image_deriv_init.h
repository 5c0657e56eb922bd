// Where the image-derivative cache lives: "img-deriv" in the data folder. The
// application sets it before the window shows pictures, before the
// image-derivative middleware answers, and before the pair workspace or the
// image preview fill thumbnails.
#pragma once

namespace tendra::app {

inline constexpr const char* kImageDerivDirName = "img-deriv";

// When no derivative root is set yet, sets it to the data folder (the one the
// settings named, else the default) joined with "img-deriv"; leaves it unset
// when no data folder can be resolved. Later calls keep the first root, so a
// data folder moved while the program runs keeps its derivatives in the old
// folder until the next start. Safe from any thread.
void ensureImageDerivRoot();

}  // namespace tendra::app
