/*
 * Finds the paragraph of each match side by trying the figure ordinal, then the block id, and
 * writes the result back into the match. The page and label are filled in afterwards because they
 * are searched by the new segment index. When several paragraphs qualify, the first in list order
 * wins.
 */
#include "backend/app/workspace/image_remap.h"

#include <fmt/format.h>

namespace tendra::app {

namespace {

// Returns a pointer into ps, valid only while that vector is unchanged.
const normalize::Paragraph* FirstWithFigure(const std::vector<normalize::Paragraph>& ps, int64_t figure) {
  for (const auto& p : ps)
    if (p.FigureOrdinal == figure) return &p;
  return nullptr;
}

void RemapSide(const std::vector<normalize::Paragraph>& ps, int64_t& segIndex, int64_t& figure, int64_t& page,
               std::string& pageLabel) {
  // The arguments are passed by value, so both old values are read before either is overwritten.
  std::tie(segIndex, figure) = resolveImageSegAndFigure(ps, figure, segIndex);
  // Paragraphs with the right Index but no page are passed over; if none has a page, 0 remains.
  if (page < 1) {
    page = 0;
    if (segIndex >= 0)
      for (const auto& p : ps)
        if (p.Index == segIndex && p.Page > 0) {
          page = p.Page;
          break;
        }
  }
  if (pageLabel.empty() && segIndex >= 0)
    for (const auto& p : ps)
      if (p.Index == segIndex && !p.PageLabel.empty()) {
        pageLabel = p.PageLabel;
        break;
      }
}

}  // namespace

int64_t paraIndexFromBlockIDOnly(const std::vector<normalize::Paragraph>& paragraphs, int64_t n) {
  if (n < 0) return -1;
  // Pads to at least four digits: 7 gives "b0007", 12345 gives "b12345".
  const std::string id = fmt::format("b{:04d}", n);
  for (const auto& p : paragraphs)
    if (p.BlockID == id) return p.Index;
  return -1;
}

std::pair<int64_t, int64_t> resolveImageSegAndFigure(const std::vector<normalize::Paragraph>& paragraphs,
                                                     int64_t figure, int64_t segIndex) {
  if (figure > 0) {
    if (const auto* p = FirstWithFigure(paragraphs, figure)) return {p->Index, figure};
    if (segIndex > 0 && segIndex != figure) {
      const int64_t idx = paraIndexFromBlockIDOnly(paragraphs, segIndex);
      if (idx >= 0) return {idx, figure};
    }
    return {-1, figure};
  }
  if (segIndex <= 0) return {-1, 0};
  if (const auto* p = FirstWithFigure(paragraphs, segIndex)) return {p->Index, segIndex};
  const int64_t idx = paraIndexFromBlockIDOnly(paragraphs, segIndex);
  if (idx >= 0) {
    // The found index read as a list position (they agree unless paragraphs
    // were dropped); beyond the list there is no figure.
    const int64_t fig =
        idx < static_cast<int64_t>(paragraphs.size()) ? paragraphs[static_cast<size_t>(idx)].FigureOrdinal : 0;
    return {idx, fig};
  }
  // The unmatched number is kept as the figure: segment 8 with no hit gives {-1, 8}.
  return {-1, segIndex};
}

void remapImageCompareSegments(ImageCompareDTO* c, const std::vector<normalize::Paragraph>& a,
                               const std::vector<normalize::Paragraph>& b) {
  if (c == nullptr) return;
  for (auto& m : c->Matches) {
    RemapSide(a, m.SegAIndex, m.FigureOrdinalA, m.PageA, m.PageLabelA);
    RemapSide(b, m.SegBIndex, m.FigureOrdinalB, m.PageB, m.PageLabelB);
  }
}

}  // namespace tendra::app
