#include "backend/domain/document/document.h"

namespace tendra::document {

bool IsKnownStatus(std::string_view status) {
  return status == kStatusPending || status == kStatusParsing || status == kStatusParsed ||
         status == kStatusFailed;
}

}  // namespace tendra::document
