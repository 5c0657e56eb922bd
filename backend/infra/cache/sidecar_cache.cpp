/*
 * Saves and loads preview manifests as JSON files, one file name per document id and shortened
 * hash. Get and Put both go through cachePath, which settles the root folder, checks the name
 * parts and creates the folder. The object keeps no record of what is on disk, so each Get looks
 * again.
 */
#include "backend/infra/cache/sidecar_cache.h"

#include <system_error>

#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/settings/settings.h"

namespace tendra::cache {
namespace {

constexpr size_t kKeyBytes = 16;

// The explicit length 3 keeps the NUL byte in the search set; a plain C string would end before
// it.
bool SafeNamePart(std::string_view s) {
  return s.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

Result<fs::path> PreviewSidecarCache::cachePath(const std::string& documentID, const std::string& fileHash) const {
  fs::path root = dataDir_;
  if (root.empty()) {
    auto dir = settings::DefaultDataDir();
    if (!dir) return Fail(dir.error());
    root = *dir;
  }
  // Trimming comes before the cut, so surrounding spaces use up none of the 16 bytes. A
  // 64-character hash keeps its first 16 characters.
  std::string key(text::TrimSpace(fileHash));
  if (key.empty()) key = "unknown";
  if (key.size() > kKeyBytes) key.resize(kKeyBytes);
  if (documentID.empty() || !SafeNamePart(documentID) || !SafeNamePart(key))
    return Fail("sidecar cache: invalid document id or file hash");
  const fs::path dir = root / kSidecarDirName;
  // Get passes through here as well, so a mere lookup also creates the folder.
  if (auto st = fileio::MkdirAll(dir); !st) return WrapFail("create sidecar cache dir", st.error());
  return dir / (documentID + "_" + key + ".json");
}

Result<std::optional<preview::SidecarManifest>> PreviewSidecarCache::Get(const CancelToken& ctx,
                                                                         const std::string& documentID,
                                                                         const std::string& fileHash) const {
  if (auto c = CheckCancelled(ctx); !c) return Fail(c.error());
  auto path = cachePath(documentID, fileHash);
  if (!path) return Fail(path.error());
  std::error_code ec;
  // A failed existence check is not taken for a miss: it falls through to ReadFile, which reports
  // the real error.
  if (!fs::exists(*path, ec) && !ec) return std::optional<preview::SidecarManifest>{};
  auto raw = fileio::ReadFile(*path, kMaxSidecarBytes);
  if (!raw) return Fail(raw.error());
  auto j = ParseJson(*raw);
  if (!j) return Fail(j.error());
  auto m = preview::SidecarManifestFromJson(*j);
  if (!m) return Fail(m.error());
  // A manifest of another version reads as absent, so the caller can build a new one and Put
  // replaces the file.
  if (m->Version != preview::kSidecarVersion) return std::optional<preview::SidecarManifest>{};
  return std::optional<preview::SidecarManifest>(std::move(*m));
}

Status PreviewSidecarCache::Put(const CancelToken& ctx, const std::string& documentID, const std::string& fileHash,
                                const preview::SidecarManifest* manifest) const {
  if (manifest == nullptr) return Ok();
  if (auto c = CheckCancelled(ctx); !c) return c;
  auto path = cachePath(documentID, fileHash);
  if (!path) return Fail(path.error());
  return fileio::WriteFileAtomic(*path, DumpJson(preview::ToJson(*manifest), 2), fileio::kFileMode);
}

}  // namespace tendra::cache
