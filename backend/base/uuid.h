// Random (version 4) UUIDs in their lower-case text form.
#pragma once

#include <string>

namespace tendra {
std::string NewUuid();
}
