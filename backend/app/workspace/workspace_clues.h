// Signs that two bids were prepared by the same hands, for the pair workspace:
// the entity reviews (stored paragraph pairs that share identifying values and
// are to be checked by hand) and the clue bar, which groups the shared values
// by kind and value with hit counts and adds the metadata flags, the image
// counts and an advice on the document formats.
//
// Texts are read as stored and cleaned of leftover Word markup; recognising the
// entities is the similarity engine's. Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/wire/collusion_clues_dto.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/app/workspace/image_compare.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

inline constexpr int kEntityReviewPreviewRunes = 120;

using json::ToJson;

// segments: the pair's stored "entity_review" segments. Highest score first,
// equal scores by A index. No list when there are no segments.
std::optional<std::vector<EntityReviewDTO>> buildWorkspaceEntityReviews(
    const std::vector<compare::SegmentRecord>& segments, const std::vector<normalize::Paragraph>& paragraphsA,
    const std::vector<normalize::Paragraph>& paragraphsB);

// matches: the display matches while they still hold their texts. Groups are
// ordered by kind (company, person, phone, credit code, identity card,
// address, other), then by hit count, highest first.
CollusionCluesDTO buildCollusionClues(const std::vector<MatchAnchorDTO>& matches,
                                      const std::vector<EntityReviewDTO>& reviews,
                                      const std::vector<std::string>& metadataFlags, std::string_view formatA,
                                      std::string_view formatB, const ImageCompareDTO& images);

// The advice on a pair of document formats ("docx", "doc", "pdf", any case),
// or "" when there is none.
std::string formatAdvice(std::string_view formatA, std::string_view formatB);

// ---- helpers, exposed for their tests ----------------------------------------------------

// The group kind of an entity label and its place in the clue order.
struct EntityClueKind {
  std::string_view Kind;
  int Rank = 0;
};
EntityClueKind entityClueKindForLabel(std::string_view label);

}  // namespace tendra::app
