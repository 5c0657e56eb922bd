// The tree and XML merge: the document.xml walker's blocks laid over the DOM
// engine's parse-node tree. A missing TOC page is spliced in first (toc_splice.h);
// walker TOC entries are then matched to tree TOC nodes by bookmark anchor and by
// text; finally the tree is walked in reading order and each text node takes the
// next fitting walker block (same path key and similar text, else a text match in
// the node's page or a window of 64 blocks on either side of the cursor) and copies
// its evidence: pages and page labels, heading level, TOC flag, anchor, page token
// and dot leader, bookmarks, some formatting and the list level of numbered blocks.
// A node that is not a list item keeps list level -1.
//
// classifyFormatTOCOverlay runs the walker and tells whether the merge applies;
// finalizeParseTree finishes a tree that was not merged. Nothing here fails or
// keeps state between calls; a tree is changed by one caller at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/domain/parse/docx/toc_infer.h"
#include "backend/domain/parse/docx/walker.h"
#include "backend/domain/parse/model.h"

namespace tendra::parse::docx {

inline constexpr const char* kOverlayEmptyBlocks = "empty_blocks";

// The walker's outcome: "failed" (detail: the walker's error text, no document),
// "skipped" ("empty_blocks", the document without blocks) or "ok" ("", the document).
struct FormatTOCOverlay {
  std::string outcome;
  std::string detail;
  std::optional<FormattedDocument> formatted;
};

// A candidate node of the TOC text overlay and its trimmed text.
struct cand {
  ParseNodePtr n;
  std::string t;
};

FormatTOCOverlay classifyFormatTOCOverlay(const CancelToken& ctx, const std::string& path);
FormatTOCOverlay classifyFormatTOCOverlay(const CancelToken& ctx, const docxtree::Package& package);

// Merges blocks into tree in place; rebuilds the node map and the TOC regions. A
// map the caller knows is current is rebuilt only where the merge changes ids.
void mergeQuenbarWithXMLOnTree(ParseDocument* tree, const std::vector<Block>& blocks,
                               NodeMapState map = NodeMapState::kStale);

// Node map rebuilt (unless current); TOC regions built when the tree has none.
// nullptr is ignored.
void finalizeParseTree(ParseDocument* tree, NodeMapState map = NodeMapState::kStale);

// Counts of walker blocks overlaid; used marks the blocks taken (one flag per block).
int64_t overlayTOCByAnchor(ParseDocument* tree, const std::vector<Block>& blocks, std::vector<bool>& used);
int64_t overlayTOCByText(ParseDocument* tree, const std::vector<Block>& blocks, std::vector<bool>& used);

// The node as a block, so that node and walker block compare alike.
Block parseNodeToMatchBlock(const ParseNode& node);

// The block index matching m from start on (path key first, then text); -1 when none.
int64_t findXMLMatch(const std::vector<Block>& blocks, const std::vector<bool>& used, int64_t start, const Block& m);
int64_t findXMLMatchByText(const std::vector<Block>& blocks, const std::vector<bool>& used, int64_t start,
                           const Block& m);

// Copies the block's evidence onto the node; nullptr is ignored.
void overlayParseNodeFromXML(ParseNode* node, const Block& block);

// The node shows TOC evidence of its own (flag, type, id, dot leader, anchor, page
// token, TOC style, or a text ending in a page number).
bool treeLooksTOCLike(const ParseNode* node);

}  // namespace tendra::parse::docx
