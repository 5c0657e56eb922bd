/*
 * Decodes a manifest from JSON, giving version 0 where the key is absent or null.
 */
#include "backend/domain/preview/sidecar.h"

namespace tendra::preview {

Result<SidecarManifest> SidecarManifestFromJson(const Json& j) {
  auto m = json::Decode<SidecarManifest>(j);
  if (m && (!j.is_object() || !j.contains("version") || j["version"].is_null())) m->Version = 0;
  return m;
}

}  // namespace tendra::preview
