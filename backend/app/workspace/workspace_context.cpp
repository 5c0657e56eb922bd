/*
 * Prepares an opened pair for paging and cuts single pages out of it. buildDerivedRangeData has to
 * run before paragraphSliceOf, which reads the maps and covers it fills. A slice is widened to
 * whole table rows, turned into manifests, given the texts of its matches, then its marks, and
 * finally has the marks projected onto row leaders.
 */
#include "backend/app/workspace/workspace_context.h"

#include <algorithm>
#include <set>

#include "backend/app/workspace/workspace_matches.h"
#include "backend/app/workspace/workspace_spans.h"
#include "backend/base/text.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::app {

void buildDerivedRangeData(PairParagraphContext& ctx) {
  ctx.matchByID.clear();
  for (const auto& m : ctx.matches)
    if (!m.ID.empty()) ctx.matchByID.insert_or_assign(m.ID, m);
  ctx.marksByIndexA = buildMarksByIndex(ctx.matches, true);
  ctx.marksByIndexB = buildMarksByIndex(ctx.matches, false);
  // A side without a document gets an empty cover, matching paragraphSliceOf, which returns no
  // manifests for it.
  ctx.coverA = ctx.normA ? pathCoverFromNorms(ctx.normA->Paragraphs) : PathCover{};
  ctx.coverB = ctx.normB ? pathCoverFromNorms(ctx.normB->Paragraphs) : PathCover{};
}

std::optional<bool> parseWorkspaceSide(std::string_view side) {
  if (side == "a" || side == "A") return true;
  if (side == "b" || side == "B") return false;
  return std::nullopt;
}

std::pair<int, int> expandRangeToCompleteTableRows(const std::vector<normalize::Paragraph>& paragraphs, int start,
                                                   int end) {
  const int count = static_cast<int>(paragraphs.size());
  start = std::max(start, 0);
  end = std::min(end, count);
  if (start >= end) return {start, end};
  // Collects the table and row numbers touched inside the range. The later pass runs over the
  // whole list, so cells on either side of the range are found.
  std::set<std::pair<int, int>> rows;
  for (int i = start; i < end; ++i)
    if (auto tp = parseTablePathKey(paragraphs[static_cast<size_t>(i)].PathKey)) rows.insert({tp->Table, tp->Row});
  if (rows.empty()) return {start, end};
  int lo = start;
  int hi = end;
  for (const auto& p : paragraphs) {
    auto tp = parseTablePathKey(p.PathKey);
    if (!tp || !rows.contains({tp->Table, tp->Row})) continue;
    // Widening goes by Index while the first pass goes by position, so the two are expected to
    // agree.
    lo = std::min(lo, p.Index);
    hi = std::max(hi, p.Index + 1);
  }
  lo = std::max(lo, 0);
  hi = std::min(hi, count);
  // Falls back to the clipped range, not to a partly widened one. With a row over 50 to 359,
  // asking for [40, 60) would give 320 paragraphs, so [40, 60) is returned.
  if (hi - lo <= kParagraphRangeWidenCap) return {lo, hi};
  return {start, end};
}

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
    // A match side that is blank after cleaning leaves the manifest's own text in place.
    if (text.empty()) continue;
    man.TextPreview = paragraphPreview(text);
    man.Text = text;
    man.DisplayText = std::move(text);
  }
}

void applyCachedMarks(std::vector<ParagraphManifestDTO>& manifests, const MarksByIndex& marks) {
  for (auto& man : manifests)
    if (auto it = marks.find(man.Index); it != marks.end()) man.Marks = it->second;
}

std::vector<ParagraphManifestDTO> paragraphSliceOf(const PairParagraphContext& ctx, bool sideA, int start, int end) {
  const auto& doc = sideA ? ctx.normA : ctx.normB;
  if (!doc) return {};
  const auto& paragraphs = doc->Paragraphs;
  const int count = static_cast<int>(paragraphs.size());
  if (start >= count) return {};
  auto [lo, hi] = expandRangeToCompleteTableRows(paragraphs, start, std::min(end, count));
  auto out = buildParagraphManifestRange(paragraphs, sideA ? ctx.matchByA : ctx.matchByB, lo, hi);
  syncParagraphTextsFromMap(out, ctx.matchByID, sideA);
  applyCachedMarks(out, sideA ? ctx.marksByIndexA : ctx.marksByIndexB);
  // Comes last because it works on the marks that the step before has just attached.
  projectDisplayMarksToRowLeadersCovered(out, sideA ? &ctx.coverA : &ctx.coverB);
  return out;
}

}  // namespace tendra::app
