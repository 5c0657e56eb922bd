// How each paragraph is shown and whether it takes part in comparison, decided
// after the first section build: the catalog (table of contents) region and the
// front matter, catalog fragments and short number-only fragments, and the
// policy that strips table grids, TOC blocks and weak headings by the
// document's structure capability ("full", "outline_toc", "linear",
// "text_only").
//
// All operations work in place on one paragraph list, never fail, and hold no
// state of their own (the patterns are compiled once and only read).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/structure_types.h"

namespace tendra::normalize {

// Reasons written to ExcludedReason by MarkFragmentSkips.
inline constexpr const char* kReasonFragmentTOC = "fragment_toc";
inline constexpr const char* kReasonFragmentShort = "fragment_short";

// Catalog region, front matter and heading marks that survive display.
void ApplyStrictDisplayRoles(std::vector<Paragraph>& paragraphs);

// Excludes catalog fragments before the first heading (and on TOC hints).
void MarkFragmentSkips(std::vector<Paragraph>& paragraphs);

// "fragment_toc" or "fragment_short" when comparison must ignore the paragraph;
// none for excluded and table-cell paragraphs.
std::optional<std::string> FragmentSkipReason(const Paragraph& p);

// A catalog line that PDF extraction left with its page number in front.
bool LooksLikeFragmentTOCResidual(std::string_view text);
// 1 to 4 runes of digits, marks and blanks only, at least one digit, no letter.
bool IsFragmentShortNoHan(std::string_view text);

void ApplyCapabilityDisplayPolicy(std::vector<Paragraph>& paragraphs, std::string_view capability);
void ApplyTableEvidencePolicy(std::vector<Paragraph>& paragraphs, std::string_view capability);

// ---- inner steps, exposed for tests ---------------------------------------------------

bool keepAsDisplayHeading(const Paragraph& p);
// Position of the first paragraph of a catalog that has no title line; -1 when none.
int findImplicitCatalogStart(const std::vector<Paragraph>& paragraphs);
// Exclusive end of the catalog region that starts at start.
int extendCatalogEnd(const std::vector<Paragraph>& paragraphs, int start);
std::string catalogChapterRepeatKey(std::string_view text);

bool isStructuralTOCBlock(const Paragraph& p);
bool isStrongChapterStart(const Paragraph& p);
bool isCatalogEntryLine(const Paragraph& p);
bool isCatalogSoftGap(std::string_view text);
bool isTableCellParagraph(const Paragraph& p);

}  // namespace tendra::normalize
