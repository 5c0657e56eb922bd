// The paragraph contexts the compare service keeps for opened pairs, and the
// paging methods that serve the reading panes from them.
#include <mutex>
#include <shared_mutex>

#include "backend/app/compare/compare_workspace.h"
#include "backend/app/compare/workspace_read.h"
#include "backend/app/workspace/workspace_context.h"
#include "backend/app/workspace/workspace_matches.h"

namespace tendra::app {

// Keeps the paragraph contexts of recently opened pairs and cuts the pages of the reading panes
// from them. A paging call asks loadWorkspaceParagraphContext, which returns the cached context or
// builds one from the store and caches it, and then slices the wanted side. Contexts are handed
// out as shared pointers to const data, so a reader keeps using its own after the cache has
// dropped it, and the lock covers only the map access.
ParagraphContextPtr ParagraphContextCache::Get(const std::string& pairId) const {
  if (pairId.empty()) return nullptr;
  std::shared_lock lock(mu_);
  auto it = byPair_.find(pairId);
  return it == byPair_.end() ? nullptr : it->second;
}

void ParagraphContextCache::Put(const std::string& pairId, ParagraphContextPtr ctx) {
  if (pairId.empty() || !ctx) return;
  std::unique_lock lock(mu_);
  // Makes room for the new entry in key order, not by age. Holding P1 and P2, storing P3 erases
  // P1, stops at size 1 and leaves P2 and P3.
  for (auto it = byPair_.begin(); byPair_.size() >= 2 && it != byPair_.end();) {
    if (it->first != pairId)
      it = byPair_.erase(it);
    else
      ++it;
  }
  byPair_.insert_or_assign(pairId, std::move(ctx));
}

void ParagraphContextCache::Clear(const std::string& pairId) {
  if (pairId.empty()) return;
  std::unique_lock lock(mu_);
  byPair_.erase(pairId);
}

void CompareWorkspace::ClearPairParagraphContext(const std::string& pairId) { contexts_.Clear(pairId); }

Result<ParagraphContextPtr> CompareWorkspace::loadWorkspaceParagraphContext(CancelToken ctx,
                                                                          const std::string& pairId) {
  // A hit skips the store and the stale check, so whatever changes a pair's stored results must
  // clear its context.
  if (auto cached = contexts_.Get(pairId)) return cached;
  auto read = readPairForWorkspace(ctx, pairId);
  if (!read) return Fail(read.error());
  // The matches must be enriched before the highlight maps are built from them, and the maps built
  // before the matches are moved away.
  enrichMatchFourTuple(read->matches);
  auto built = std::make_shared<PairParagraphContext>();
  auto maps = buildHighlightMaps(read->matches);
  built->matchByA = std::move(maps.A);
  built->matchByB = std::move(maps.B);
  built->matches = std::move(read->matches);
  built->pair = std::move(read->pair);
  built->normA = std::move(read->normA);
  built->normB = std::move(read->normB);
  buildDerivedRangeData(*built);
  ParagraphContextPtr out = std::move(built);
  // No lock is held while building, so two threads may build the same pair at once; the later one
  // replaces the entry and each returns its own.
  contexts_.Put(pairId, out);
  return out;
}

Result<std::vector<ParagraphManifestDTO>> CompareWorkspace::workspaceParagraphSlice(const std::string& pairId,
                                                                                  const std::string& side, int start,
                                                                                  int end, bool capped) {
  // An empty range such as 5 to 5 is an error, not an empty page. The check also keeps the
  // subtraction below from overflowing.
  if (start < 0 || start >= end) return Fail(std::string(kErrInvalidParagraphRange));
  // With a cap of 150, a request for 100 to 400 becomes 100 to 250.
  if (capped && end - start > kParagraphRangeCap) end = start + kParagraphRangeCap;
  auto ctx = loadWorkspaceParagraphContext({}, pairId);
  if (!ctx) return Fail(ctx.error());
  // Parsed after the context is loaded, so a pair that cannot be read is reported before a wrong
  // side.
  auto sideA = parseWorkspaceSide(side);
  if (!sideA) return Fail(std::string(kErrInvalidSide));
  return paragraphSliceOf(**ctx, *sideA, start, end);
}

Result<std::vector<ParagraphManifestDTO>> CompareWorkspace::GetWorkspaceParagraphRange(const std::string& pairId,
                                                                                     const std::string& side,
                                                                                     int start, int end) {
  return workspaceParagraphSlice(pairId, side, start, end, true);
}

Result<std::vector<ParagraphManifestDTO>> CompareWorkspace::GetWorkspaceParagraphsFull(const std::string& pairId,
                                                                                     const std::string& side) {
  auto ctx = loadWorkspaceParagraphContext({}, pairId);
  if (!ctx) return Fail(ctx.error());
  auto sideA = parseWorkspaceSide(side);
  if (!sideA) return Fail(std::string(kErrInvalidSide));
  const auto& doc = *sideA ? (*ctx)->normA : (*ctx)->normB;
  const int count = doc ? static_cast<int>(doc->Paragraphs.size()) : 0;
  // Returns early because an empty side would otherwise ask for the range 0 to 0. This path
  // applies no cap.
  if (count == 0) return std::vector<ParagraphManifestDTO>{};
  return paragraphSliceOf(**ctx, *sideA, 0, count);
}

}  // namespace tendra::app
