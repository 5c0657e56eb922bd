// The texts a reader shows for one stored segment: the matched text of each
// side and the whole paragraph (for a table-row match, the whole logical row)
// it belongs to. Never fails: at worst the stored texts come back. Pure.
#pragma once

#include <string>
#include <vector>

#include "backend/domain/compare/records.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

struct MatchTexts {
  std::string MatchA;
  std::string MatchB;
  std::string FullA;
  std::string FullB;
  bool operator==(const MatchTexts&) const = default;
};

// Empty row views of a side are derived from its paragraphs (table-row matches only).
MatchTexts ResolveMatchTexts(const std::vector<normalize::Paragraph>& paragraphsA,
                             const std::vector<normalize::Paragraph>& paragraphsB,
                             const std::vector<normalize::TableRowView>& viewsA, const compare::SegmentRecord& seg,
                             const std::vector<normalize::TableRowView>& viewsB);

}  // namespace tendra::app
