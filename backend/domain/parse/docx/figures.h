// Figure placeholders: every drawing or picture of the main part gets a figure
// ordinal (from 1, in document order). A paragraph's first figure is tied to that
// paragraph's text block (BlockStyle::FigureOrdinal, ImageRelID); every other
// figure becomes a placeholder block "fig%04d" at path key "p/0/img/%d", standing
// after the block its paragraph (or the last paragraph before it) paired with.
// Blocks keep their order, paired or not. Placeholder Index = ordinal - 1 (blocks are
// not renumbered, so an Index may repeat).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/parse/model.h"
#include "backend/platform/docxtree/package.h"
#include "backend/platform/zip/zip.h"

namespace tendra::parse::docx {

// Replaces doc's blocks by the merged list; an unreadable package or a missing or
// empty main part leaves them as they were.
void InjectDOCXFigurePlaceholders(const std::string& path, ParsedDocument& doc);
void InjectDOCXFigurePlaceholders(const docxtree::Package& package, ParsedDocument& doc);

// Pictures nest this deep in tables at most when the tree is searched for them.
inline constexpr int kMaxFigureTreeDepth = 64;

// Gives the tree the figures of the merged blocks, so a document read back from
// its cached tree keeps them: the node of a text block tied to a figure takes
// that figure as its Image, and a placeholder becomes an "image" node (text
// "[图]", id its path key) after the top-level node holding the block before it.
// Figures already in the tree are left as they are.
void carryFiguresIntoTree(const std::vector<Block>& blocks, ParseDocument& tree);

std::vector<Block> mergeFigureBlocks(std::string_view documentXml, const std::vector<Block>& blocks);

Block makeFigureBlock(int64_t ordinal, std::string_view paragraphXml);

// Position of the first unused, non-figure block from cursor on (wrapping) whose
// text key matches the paragraph text's; -1 when none.
int64_t findMatchingTextBlock(const std::vector<Block>& blocks, const std::vector<bool>& used, size_t cursor,
                              std::string_view paragraphText);

// The text trimmed, with every Unicode white-space character removed.
std::string normFigMatchKey(std::string_view text);

int64_t countParagraphDrawings(std::string_view paragraphXml);

// The contents of the paragraph's text elements, joined, entities not decoded.
std::string paragraphXMLPlainText(std::string_view paragraphXml);
bool paragraphXMLHasVisibleText(std::string_view paragraphXml);

// The figures of word/document.xml in document order, by the figure count: each
// r:embed value of a paragraph is one figure (with that relation id); a
// paragraph without one counts one figure (with no id) when it holds a drawing
// or a legacy picture. The figure ordinal of element i is i + 1.
std::vector<std::string> listFigureRelIDs(std::string_view documentXml);

// The whole entry, or the error "missing <name>" (other errors wrapped with the name).
Result<std::string> readZipEntryBytes(const zip::Archive& archive, std::string_view name);

}  // namespace tendra::parse::docx
