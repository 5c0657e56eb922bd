/*
 * Turns project settings into compact JSON text and back, handing parse and decode errors to the
 * caller unchanged.
 */
#include "backend/domain/project/project.h"

#include <utility>

namespace tendra::project {

std::string EncodeSettings(const ProjectSettings& settings) { return DumpJson(ToJson(settings)); }

Result<ProjectSettings> DecodeSettings(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return Fail(j.error());
  return SettingsFromJson(*j);
}

}  // namespace tendra::project
