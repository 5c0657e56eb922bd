/*
 * Serves paragraphs of a pair's two documents to the workspace, as ranges or as a whole. A request
 * first gets the pair's context, from the cache or by reading the pair and deriving lookup maps,
 * marks and path covers from it. The slice is then widened to whole table rows, given the texts of
 * its matches and finally its marks. The cache map is guarded by a shared mutex, and contexts are
 * handed out as shared pointers, so a slice can finish on a context that has just been dropped.
 */
#include "backend/app/workspace_context.h"

#include <algorithm>
#include <set>

#include "backend/app/compare_service.h"
#include "backend/app/document_service.h"
#include "backend/app/workspace_matches.h"
#include "backend/app/workspace_spans.h"
#include "backend/base/text.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/parse/text_tests.h"

namespace tendra::app {

// Reads the matches and both documents of the context, so these have to be in place first, and it
// must run again if they change. A missing document gets an empty cover.
void buildDerivedRangeData(pairParagraphContext& ctx) {
  ctx.matchByID.clear();
  // Matches without an id cannot be looked up and are skipped; when two share an id, the later one
  // stays.
  for (const auto& m : ctx.matches)
    if (!m.ID.empty()) ctx.matchByID.insert_or_assign(m.ID, m);
  ctx.marksByIndexA = buildMarksByIndex(ctx.matches, true);
  ctx.marksByIndexB = buildMarksByIndex(ctx.matches, false);
  ctx.coverA = ctx.normA ? pathCoverFromNorms(ctx.normA->Paragraphs) : PathCover{};
  ctx.coverB = ctx.normB ? pathCoverFromNorms(ctx.normB->Paragraphs) : PathCover{};
}

// True stands for side A. Callers have to test the optional before the value, because side B is a
// present false.
std::optional<bool> parseWorkspaceSide(std::string_view side) {
  if (side == "a" || side == "A") return true;
  if (side == "b" || side == "B") return false;
  return std::nullopt;
}

// Takes and returns half-open ranges. The input counts positions in the list while the widening
// uses Paragraph::Index, so both must number the paragraphs alike. If the range is [4, 6) and its
// cells belong to a row with indexes 3 to 7, the result is [3, 8).
std::pair<int, int> expandRangeToCompleteTableRows(const std::vector<normalize::Paragraph>& paragraphs, int start,
                                                   int end) {
  const int count = static_cast<int>(paragraphs.size());
  start = std::max(start, 0);
  end = std::min(end, count);
  // An empty or reversed range goes back as clamped: 5 to 3 stays {5, 3}.
  if (start >= end) return {start, end};
  std::set<std::pair<int, int>> rows;
  for (int i = start; i < end; ++i)
    if (auto tp = parseTablePathKey(paragraphs[static_cast<size_t>(i)].PathKey)) rows.insert({tp->Table, tp->Row});
  if (rows.empty()) return {start, end};
  int lo = start;
  int hi = end;
  // The whole document is scanned, since the cells of a row can lie on both sides of the range.
  for (const auto& p : paragraphs) {
    auto tp = parseTablePathKey(p.PathKey);
    if (!tp || !rows.contains({tp->Table, tp->Row})) continue;
    lo = std::min(lo, p.Index);
    hi = std::max(hi, p.Index + 1);
  }
  lo = std::max(lo, 0);
  hi = std::min(hi, count);
  // A row too large for the cap is not widened in part: the clamped request is returned and may
  // cut through the row.
  if (hi - lo <= kParagraphRangeWidenCap) return {lo, hi};
  return {start, end};
}

// Replaces the text of matched paragraphs with the text their match carries for this side. A
// paragraph whose match id is unknown, or whose match text is blank after stripping, keeps its
// own.
void syncParagraphTextsFromMap(std::vector<ParagraphManifestDTO>& manifests,
                               const std::map<std::string, MatchAnchorDTO>& matchByID, bool sideA) {
  for (auto& man : manifests) {
    if (!man.Matched || man.MatchID.empty()) continue;
    auto it = matchByID.find(man.MatchID);
    if (it == matchByID.end()) continue;
    // A table-row match carries the whole row's text; a cell keeps its own, or the
    // row would read twice once its cells are laid end to end on the leader.
    if (it->second.IsTableRowMatch && parseTablePathKey(paraPathKey(man))) continue;
    std::string text(text::TrimSpace(parse::StripLegacyMarkup(sideA ? it->second.TextA : it->second.TextB)));
    if (text.empty()) continue;
    // The preview and Text are taken before the last assignment moves the string away.
    man.TextPreview = paragraphPreview(text);
    man.Text = text;
    man.DisplayText = std::move(text);
  }
}

// Looks up by document index, not by place in the list, so it works on any slice. A paragraph
// without an entry keeps the marks it has.
void applyCachedMarks(std::vector<ParagraphManifestDTO>& manifests, const MarksByIndex& marks) {
  for (auto& man : manifests)
    if (auto it = marks.find(man.Index); it != marks.end()) man.Marks = it->second;
}

std::vector<ParagraphManifestDTO> paragraphSliceOf(const pairParagraphContext& ctx, bool sideA, int start, int end) {
  const auto& doc = sideA ? ctx.normA : ctx.normB;
  if (!doc) return {};
  const auto& paragraphs = doc->Paragraphs;
  const int count = static_cast<int>(paragraphs.size());
  if (start >= count) return {};
  // The end is clamped to the document before widening, and a start past the last paragraph has
  // already returned an empty list.
  auto [lo, hi] = expandRangeToCompleteTableRows(paragraphs, start, std::min(end, count));
  auto out = buildParagraphManifestRange(paragraphs, sideA ? ctx.matchByA : ctx.matchByB, lo, hi);
  syncParagraphTextsFromMap(out, ctx.matchByID, sideA);
  applyCachedMarks(out, sideA ? ctx.marksByIndexA : ctx.marksByIndexB);
  // Comes last because it is given just the list and the cover, so the marks have to be on the
  // paragraphs by then.
  projectDisplayMarksToRowLeadersCovered(out, sideA ? &ctx.coverA : &ctx.coverB);
  return out;
}

// ---- the cache and the paging methods of the compare service ------------------------

ParagraphContextPtr CompareService::getParagraphContext(const std::string& pairId) const {
  // The pointer is copied under the lock, and that copy keeps the context alive after a later
  // eviction.
  if (pairId.empty()) return nullptr;
  std::shared_lock lock(paraCtxMu_);
  auto it = paraCtxByPair_.find(pairId);
  return it == paraCtxByPair_.end() ? nullptr : it->second;
}

// Keeps at most two pairs. With p1 and p2 held, storing p3 drops the first one met and then
// inserts; storing p2 again drops p1 and replaces p2. Which pair goes depends on the map's
// iteration order, not on when it was last used.
void CompareService::putParagraphContext(const std::string& pairId, ParagraphContextPtr ctx) {
  if (pairId.empty() || !ctx) return;
  std::unique_lock lock(paraCtxMu_);
  for (auto it = paraCtxByPair_.begin(); paraCtxByPair_.size() >= 2 && it != paraCtxByPair_.end();) {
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

// The lock is not held while the pair is read and built, so two callers that both miss may each
// build a context, and the later one stays in the cache. A failed read stores nothing, and the
// next call tries again.
Result<ParagraphContextPtr> CompareService::loadWorkspaceParagraphContext(CancelToken ctx,
                                                                          const std::string& pairId) {
  if (auto cached = getParagraphContext(pairId)) return cached;
  auto read = readPairForWorkspace(ctx, pairId);
  if (!read) return Fail(read.error());
  // Has to come before the highlight maps and the marks, which are both built from these matches.
  enrichMatchFourTuple(read->matches);
  auto built = std::make_shared<pairParagraphContext>();
  auto maps = buildHighlightMaps(read->matches);
  built->matchByA = std::move(maps.A);
  built->matchByB = std::move(maps.B);
  // Moved only after the highlight maps have been built from the list.
  built->matches = std::move(read->matches);
  built->pair = std::move(read->pair);
  built->normA = std::move(read->normA);
  built->normB = std::move(read->normB);
  buildDerivedRangeData(*built);
  ParagraphContextPtr out = std::move(built);
  putParagraphContext(pairId, out);
  return out;
}

// The range is checked before anything is loaded, the side only afterwards, so a pair that cannot
// be read is reported ahead of a bad side.
Result<std::vector<ParagraphManifestDTO>> CompareService::workspaceParagraphSlice(const std::string& pairId,
                                                                                  const std::string& side, int start,
                                                                                  int end, bool capped) {
  if (start < 0 || start >= end) return Fail(std::string(kErrInvalidParagraphRange));
  // The cap applies to the request; widening to whole rows comes later and can return more
  // paragraphs than this. As start is not negative and below end, the subtraction cannot overflow.
  if (capped && end - start > kParagraphRangeCap) end = start + kParagraphRangeCap;
  auto ctx = loadWorkspaceParagraphContext({}, pairId);
  if (!ctx) return Fail(ctx.error());
  auto sideA = parseWorkspaceSide(side);
  if (!sideA) return Fail(std::string(kErrInvalidSide));
  return paragraphSliceOf(**ctx, *sideA, start, end);
}

Result<std::vector<ParagraphManifestDTO>> CompareService::GetWorkspaceParagraphRange(const std::string& pairId,
                                                                                     const std::string& side,
                                                                                     int start, int end) {
  return workspaceParagraphSlice(pairId, side, start, end, true);
}

// Has its own path because the end is known only once the document is loaded, and because an empty
// document gives an empty list here, where the range 0 to 0 would be refused as invalid.
Result<std::vector<ParagraphManifestDTO>> CompareService::GetWorkspaceParagraphsFull(const std::string& pairId,
                                                                                     const std::string& side) {
  auto ctx = loadWorkspaceParagraphContext({}, pairId);
  if (!ctx) return Fail(ctx.error());
  auto sideA = parseWorkspaceSide(side);
  if (!sideA) return Fail(std::string(kErrInvalidSide));
  const auto& doc = *sideA ? (*ctx)->normA : (*ctx)->normB;
  const int count = doc ? static_cast<int>(doc->Paragraphs.size()) : 0;
  if (count == 0) return std::vector<ParagraphManifestDTO>{};
  return paragraphSliceOf(**ctx, *sideA, 0, count);
}

// The handlers capture this, so the service has to outlive the table. A failure is passed on
// unchanged, and a result is turned into JSON only on success.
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
  // Reports success for an unknown or empty pair id too, as there is then nothing to drop.
  table.Bind<std::string>("CompareService", "ClearPairParagraphContext", [this](std::string pairId) {
    ClearPairParagraphContext(pairId);
    return Status{};
  });
}

}  // namespace tendra::app
