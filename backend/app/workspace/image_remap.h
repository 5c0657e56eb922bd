// Ties each image match of a pair to the paragraph that holds its figure on
// each side, with that paragraph's page and page label, so that the image view
// can jump to the figure in the reading panes. Pure functions.
#pragma once

#include <utility>
#include <vector>

#include "backend/app/wire/image_compare_dto.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

// Edits the matches in place: per side the segment index (-1 when no
// paragraph holds the figure), the figure ordinal, and a page below 1 or an
// empty page label from the paragraph found. A stored page of 1 or more stays.
void remapImageCompareSegments(ImageCompareDTO* c, const std::vector<normalize::Paragraph>& a,
                               const std::vector<normalize::Paragraph>& b);

// (paragraph index, figure ordinal) of one side from its stored figure ordinal
// and segment index: by figure ordinal first, then by the block id of the
// number ("b%04d").
std::pair<int64_t, int64_t> resolveImageSegAndFigure(const std::vector<normalize::Paragraph>& paragraphs,
                                                     int64_t figure, int64_t segIndex);

// The Index of the first paragraph whose block id is "b%04d" of n; -1 for a
// negative n or when there is none.
int64_t paraIndexFromBlockIDOnly(const std::vector<normalize::Paragraph>& paragraphs, int64_t n);

}  // namespace tendra::app
