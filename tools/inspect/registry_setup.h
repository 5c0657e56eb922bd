// The parser registry the inspect commands share, set up as the program would.
#pragma once

#include <memory>

#include "backend/domain/parse/registry.h"

namespace tendra::inspect {

// A new registry with every available parser registered, DOCX, DOC and PDF in
// that order.
std::shared_ptr<parse::Registry> BuildRegistry();

}  // namespace tendra::inspect
