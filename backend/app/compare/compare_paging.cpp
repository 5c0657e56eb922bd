// The paragraph contexts the compare service keeps for opened pairs, and the
// paging methods that serve the reading panes from them.
#include <mutex>
#include <shared_mutex>

#include "backend/app/compare/compare_service.h"
#include "backend/app/compare/workspace_read.h"
#include "backend/app/workspace/workspace_context.h"
#include "backend/app/workspace/workspace_matches.h"

namespace tendra::app {

// Keeps a small in-memory cache of per-pair paragraph contexts and serves slices of paragraphs
// from it to callers of the dispatcher. A request checks the cache first; on a miss the pair is
// read, its matches are enriched and indexed, and the finished context is stored before the slice
// is cut. Readers take the mutex shared and writers take it exclusively, but no lock is held while
// a context is built or sliced. Callers hold a shared pointer, so a context stays alive for them
// after it is evicted or cleared.
ParagraphContextPtr CompareService::getParagraphContext(const std::string& pairId) const {
  if (pairId.empty()) return nullptr;
  std::shared_lock lock(paraCtxMu_);
  auto it = paraCtxByPair_.find(pairId);
  return it == paraCtxByPair_.end() ? nullptr : it->second;
}

// Makes room before inserting, so the map holds at most two contexts afterwards. With A and B
// cached, storing C drops whichever of the two iterates first, not the least recently used.
void CompareService::putParagraphContext(const std::string& pairId, ParagraphContextPtr ctx) {
  if (pairId.empty() || !ctx) return;
  std::unique_lock lock(paraCtxMu_);
  for (auto it = paraCtxByPair_.begin(); paraCtxByPair_.size() >= 2 && it != paraCtxByPair_.end();) {
    // The entry for this pair is skipped because insert_or_assign replaces it below. Re-storing B
    // while A and B are cached therefore drops A and leaves only B.
    if (it->first != pairId)
      it = paraCtxByPair_.erase(it);
    else
      ++it;
  }
  paraCtxByPair_.insert_or_assign(pairId, std::move(ctx));
}

void CompareService::ClearPairParagraphContext(const std::string& pairId) {
  if (pairId.empty()) return;
  std::unique_lock lock(paraCtxMu_);
  paraCtxByPair_.erase(pairId);
}

Result<ParagraphContextPtr> CompareService::loadWorkspaceParagraphContext(CancelToken ctx,
                                                                          const std::string& pairId) {
  // The lock is released between this lookup and the later store, so two simultaneous misses may
  // both build a context, and the last one stored stays cached.
  if (auto cached = getParagraphContext(pairId)) return cached;
  auto read = readPairForWorkspace(ctx, pairId);
  if (!read) return Fail(read.error());
  enrichMatchFourTuple(read->matches);
  auto built = std::make_shared<pairParagraphContext>();
  // The maps must be built while the matches are still in the read result, as they are moved out
  // below.
  auto maps = buildHighlightMaps(read->matches);
  built->matchByA = std::move(maps.A);
  built->matchByB = std::move(maps.B);
  built->matches = std::move(read->matches);
  built->pair = std::move(read->pair);
  built->normA = std::move(read->normA);
  built->normB = std::move(read->normB);
  // Runs once the fields above are filled, and before the context is published to other threads.
  buildDerivedRangeData(*built);
  ParagraphContextPtr out = std::move(built);
  putParagraphContext(pairId, out);
  return out;
}

Result<std::vector<ParagraphManifestDTO>> CompareService::workspaceParagraphSlice(const std::string& pairId,
                                                                                  const std::string& side, int start,
                                                                                  int end, bool capped) {
  if (start < 0 || start >= end) return Fail(std::string(kErrInvalidParagraphRange));
  // Shortens an oversized request instead of rejecting it: start 10 with end 10 + cap + 5 becomes
  // end 10 + cap. The sum cannot overflow, since it is below the original end.
  if (capped && end - start > kParagraphRangeCap) end = start + kParagraphRangeCap;
  auto ctx = loadWorkspaceParagraphContext({}, pairId);
  if (!ctx) return Fail(ctx.error());
  auto sideA = parseWorkspaceSide(side);
  // This tests whether the side parsed, not which side it is; the contained value is true for A
  // and false for B.
  if (!sideA) return Fail(std::string(kErrInvalidSide));
  return paragraphSliceOf(**ctx, *sideA, start, end);
}

Result<std::vector<ParagraphManifestDTO>> CompareService::GetWorkspaceParagraphRange(const std::string& pairId,
                                                                                     const std::string& side,
                                                                                     int start, int end) {
  return workspaceParagraphSlice(pairId, side, start, end, true);
}

Result<std::vector<ParagraphManifestDTO>> CompareService::GetWorkspaceParagraphsFull(const std::string& pairId,
                                                                                     const std::string& side) {
  auto ctx = loadWorkspaceParagraphContext({}, pairId);
  if (!ctx) return Fail(ctx.error());
  auto sideA = parseWorkspaceSide(side);
  if (!sideA) return Fail(std::string(kErrInvalidSide));
  const auto& doc = *sideA ? (*ctx)->normA : (*ctx)->normB;
  // A missing document counts as zero paragraphs and gives an empty list, not an error.
  const int count = doc ? static_cast<int>(doc->Paragraphs.size()) : 0;
  if (count == 0) return std::vector<ParagraphManifestDTO>{};
  return paragraphSliceOf(**ctx, *sideA, 0, count);
}

// The handlers capture this, so the service must outlive their use by the table.
void CompareService::bindParagraphPaging(shell::Dispatcher& table) {
  table.Bind<std::string, std::string, int, int>(
      "CompareService", "GetWorkspaceParagraphRange",
      [this](std::string pairId, std::string side, int start, int end) -> Result<Json> {
        auto r = GetWorkspaceParagraphRange(pairId, side, start, end);
        if (!r) return std::unexpected(r.error());
        return ToJson(*r);
      });
  table.Bind<std::string, std::string>("CompareService", "GetWorkspaceParagraphsFull",
                                       [this](std::string pairId, std::string side) -> Result<Json> {
                                         auto r = GetWorkspaceParagraphsFull(pairId, side);
                                         if (!r) return std::unexpected(r.error());
                                         return ToJson(*r);
                                       });
  table.Bind<std::string>("CompareService", "ClearPairParagraphContext", [this](std::string pairId) {
    ClearPairParagraphContext(pairId);
    return Status{};
  });
}

}  // namespace tendra::app
