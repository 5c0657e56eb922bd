// How each display match is painted: its paint mode ("none", "whole", "span",
// "spanDiff"), its difference spans (the stored structure, else a fresh
// difference of the two display texts), the pruning of spans that map to no
// display text, and the paint instructions of body matches at paragraph range:
// gap-free runs over each side's display text (DisplayRune).
//
// A stored difference structure that does not parse is ignored and the
// difference is computed afresh; "[]" stands for an evaluated match without
// differences. Pure functions.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/domain/similarity/paint_mark.h"

namespace tendra::app {

// "spanA"/"spanB" with a local start below its end, or any extra span.
bool matchHasPaintSpans(const MatchAnchorDTO& m);

void attachWorkspacePaintModes(int minOverlap, std::vector<MatchAnchorDTO>& matches);
void attachWorkspaceDiffStructs(std::vector<MatchAnchorDTO>& matches);
void pruneInvalidDisplayDiffAndDegrade(std::vector<MatchAnchorDTO>& matches);
void attachWorkspacePaintIR(std::vector<MatchAnchorDTO>& matches);

// The stored list mapped onto the display texts; nullopt when the trimmed text
// is empty or does not parse.
std::optional<std::vector<DiffSpanDTO>> diffStructDTOFromStoredJSON(std::string_view stored, std::string_view textA,
                                                                   std::string_view textB);
// Fresh differences of the two texts; nullopt when either is empty, they are
// byte-equal, or nothing differs.
std::optional<std::vector<DiffSpanDTO>> diffStructDTOFromTexts(std::string_view textA, std::string_view textB);
std::optional<PaintIRDTO> paintIRToDTO(const std::optional<similarity::PaintIR>& ir);

}  // namespace tendra::app
