// TOC lines of a DOCX that carry no TOC style or field: line tests and the two
// marking passes, over the flat blocks of the XML engine and over a parse-node
// tree. Both passes scan in document order with a TOC mode (switched on by a
// catalog heading such as "目录" or by TOC evidence) and a gap: four consecutive
// lines without evidence, or one line of more than 120 runes, end TOC mode.
// A catalog heading is never marked itself.
#pragma once

#include <string_view>
#include <vector>

#include "backend/domain/parse/model.h"

namespace tendra::parse::docx {

// "TOC 1", "toc1", "TOCHeading", or a name with "目录" and "1", "2", "3" or "项".
bool isWordTOCStyle(std::string_view styleIdOrName);

// "目录", "目次", "CONTENTS" or "Contents", ASCII spaces ignored.
bool isCatalogHeadingText(std::string_view text);

// A title followed by a page number of 1 to 4 digits, a dot leader, or field residue.
bool isLikelyTOCLine(std::string_view text);

// Mostly digits once blanks, "-", ".", "/", "年", "月" and "日" are removed (or empty).
bool looksLikeDateOrIDLine(std::string_view text);

// Sets BlockStyle::TOCEntry (creating the style) on inferred TOC blocks.
void markInferredTOC(std::vector<Block>& blocks);

// Whether a tree's node map already names its nodes as they are (rebuilt since
// the last change of ids or shape), so a step that only reads it may skip the
// rebuild; a rebuild walks and re-keys every node.
enum class NodeMapState { kStale, kCurrent };

// Marks inferred TOC nodes: IsTOC, NodeType "toc", Style.TOCEntry, HeadingLevel 0.
// Rebuilds the tree's node map unless it is current (ids are left as they are,
// so a current map stays current). A null tree is ignored.
void markInferredTOCOnTree(ParseDocument* tree, NodeMapState map = NodeMapState::kStale);

}  // namespace tendra::parse::docx
