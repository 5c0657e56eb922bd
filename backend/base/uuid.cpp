#include "backend/base/uuid.h"

#include <uuid/uuid.h>

namespace tendra {
std::string NewUuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}
}  // namespace tendra
