// The paragraph context of an opened pair: what serving its reading panes page
// by page needs (both normalized documents with their printed pages, the
// display matches, the highlight maps) and the data derived from it for paging
// (matches by id, cached marks per paragraph, the table path cover per side).
// The compare service keeps such contexts for at most two pairs; what it reads
// to build one is in compare/workspace_read.h.
//
// A context is never changed once it is made: it is handed out as a pointer to
// const, so a reader keeps using one that another thread has displaced, and
// every page copies what it hands out.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/app/workspace/workspace_manifest.h"
#include "backend/app/workspace/workspace_marks.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

inline constexpr int kParagraphRangeCap = 150;
inline constexpr int kParagraphRangeWidenCap = 300;
inline constexpr std::string_view kErrInvalidParagraphRange = "[ERR_INVALID_ARG] 无效段落范围";
inline constexpr std::string_view kErrInvalidSide = "[ERR_INVALID_ARG] side 必须为 a 或 b";

struct PairParagraphContext {
  compare::PairRecord pair;
  normalize::NormalizedDocumentPtr normA;  // pages of the page manifests applied
  normalize::NormalizedDocumentPtr normB;
  std::vector<MatchAnchorDTO> matches;
  HighlightMap matchByA;
  HighlightMap matchByB;
  // derived range data (buildDerivedRangeData)
  std::map<std::string, MatchAnchorDTO> matchByID;  // the later of two equal ids stays
  MarksByIndex marksByIndexA;
  MarksByIndex marksByIndexB;
  PathCover coverA;
  PathCover coverB;
};
using ParagraphContextPtr = std::shared_ptr<const PairParagraphContext>;

// Fills matchByID, both mark maps and both path covers from the rest.
void buildDerivedRangeData(PairParagraphContext& ctx);

// "a"/"A" -> true (side A), "b"/"B" -> false; anything else none.
std::optional<bool> parseWorkspaceSide(std::string_view side);

// [start, end) clipped to the list and widened to the whole table rows it
// touches, unless the widened range would hold more than 300 paragraphs.
std::pair<int, int> expandRangeToCompleteTableRows(const std::vector<normalize::Paragraph>& paragraphs, int start,
                                                   int end);
// A matched manifest with a matchId takes the stripped text of that match's side
// (when not empty) as text, display text and preview; textLength is kept. A
// table cell whose match is a table-row match keeps its own text.
void syncParagraphTextsFromMap(std::vector<ParagraphManifestDTO>& manifests,
                               const std::map<std::string, MatchAnchorDTO>& matchByID, bool sideA);
// Each manifest with cached marks at its index gets a copy of them.
void applyCachedMarks(std::vector<ParagraphManifestDTO>& manifests, const MarksByIndex& marks);

// The manifests of [start, end) of one side of a context (the range already
// checked): widened to whole rows, texts synced, cached marks attached and
// projected onto row leaders with the side's path cover.
std::vector<ParagraphManifestDTO> paragraphSliceOf(const PairParagraphContext& ctx, bool sideA, int start, int end);

}  // namespace tendra::app
