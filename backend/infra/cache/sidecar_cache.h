// Page manifests as JSON files in the data folder's "preview_sidecar" folder, one
// per document and file content: "<document id>_<key>.json", the key being the
// first 16 bytes of the trimmed file hash ("unknown" when it is empty), so a
// changed file gets a new manifest beside the old one. Only manifests of the
// current version count as present.
//
// Files are written to a temporary name and renamed into place (mode 0644, JSON
// with a two-space indent), so a reader sees either the old or the new manifest,
// never a part of one, and a crash during a write leaves no broken file behind.
//
// Holds at most its folder; safe on any thread, taking no lock: of two writes of
// the same manifest the later one stays.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/preview/sidecar.h"

namespace tendra::cache {

namespace fs = std::filesystem;

inline constexpr const char* kSidecarDirName = "preview_sidecar";
// A manifest file larger than this is refused as damaged.
inline constexpr uint64_t kMaxSidecarBytes = 256ull << 20;

class PreviewSidecarCache {
 public:
  // dataDir: the data folder; empty means the process's data folder, resolved at
  // each call (settings::DefaultDataDir).
  explicit PreviewSidecarCache(fs::path dataDir = {}) : dataDir_(std::move(dataDir)) {}

  // The manifest's path; creates the folder ("create sidecar cache dir: ...").
  // An id or hash holding a path separator is refused, so no name leaves the folder.
  Result<fs::path> cachePath(const std::string& documentID, const std::string& fileHash) const;

  // The stored manifest, or nullopt when there is no file or it holds another
  // version. A read or decoding error is returned.
  Result<std::optional<preview::SidecarManifest>> Get(const CancelToken& ctx, const std::string& documentID,
                                                      const std::string& fileHash) const;

  // Writes the manifest; nullptr writes nothing and succeeds.
  Status Put(const CancelToken& ctx, const std::string& documentID, const std::string& fileHash,
             const preview::SidecarManifest* manifest) const;

 private:
  fs::path dataDir_;
};

}  // namespace tendra::cache
