// The built front end, embedded into the program at build time (generated from
// the front end's build output by cmake/EmbedFiles.cmake).
#pragma once

#include <span>

#include "backend/platform/shell/assets.h"

namespace tendra::frontend {

std::span<const shell::EmbeddedFile> Files();

}  // namespace tendra::frontend
