/*
 * Lays the blocks read from a docx's document.xml over an existing parse-node tree, changing the
 * nodes in place. The merge runs three passes over one set of used flags: TOC lines by bookmark
 * anchor, TOC lines by text, then a reading-order walk that moves a cursor through the blocks. A
 * block taken by one pass is closed to the next, so they must share the flags and keep that order.
 * The walk finds blocks through a lookup index and copies evidence with the same overlay function
 * as the TOC passes. TOC regions are built last, from the final node types.
 */
#include "backend/domain/parse/docx/tree_merge.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/docx/table_grid_overlay.h"
#include "backend/domain/parse/docx/toc_infer.h"
#include "backend/domain/parse/docx/toc_splice.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::parse::docx {
namespace {

// A node with the same path key takes a block from this similarity on.
constexpr double kPathKeySimilarity = 0.6;
// A text match must score strictly above this.
constexpr double kTextMatchFloor = 0.85;
// A TOC text overlay must score strictly above this.
constexpr double kTOCTextFloor = 0.78;
// Blocks searched by text after and before the cursor.
constexpr int64_t kTextWindow = 64;
// A candidate text of this many runes is prose, never a TOC line.
constexpr size_t kProseMinRunes = 81;

bool HasTOCPrefix(std::string_view id) { return id.starts_with("toc/"); }
bool IsTOCEntryBlock(const Block& b) { return b.Style && b.Style->TOCEntry; }
// The result points into s, so s must outlive it.
std::string_view TrimmedView(std::string_view s) { return text::TrimSpace(s); }

bool IsSkippableText(std::string_view trimmed) { return trimmed.empty() || IsWordFieldJunk(trimmed); }

// What the sequential match searches, built once per merge: blocks by trimmed
// path key and by page, and each block's prepared match key (made on first use).
class MatchIndex {
 public:
  // Indices are appended in block order, so each list is ascending, which the binary search in
  // FindMatch relies on. The blocks are held by reference: they must outlive the index, and a text
  // must not change once its key is made. A block with a blank path key or a page below 1 stays
  // out of that lookup.
  explicit MatchIndex(const std::vector<Block>& blocks) : blocks_(blocks), keys_(blocks.size()), made_(blocks.size()) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      std::string_view pk = TrimmedView(blocks[i].PathKey);
      if (!pk.empty()) byPathKey_[std::string(pk)].push_back(int64_t(i));
      if (blocks[i].Page >= 1) byPage_[blocks[i].Page].push_back(int64_t(i));
    }
  }

  // keys_ has its full size from the start, so a returned reference stays valid while other keys
  // are made.
  const OverlayKey& Key(int64_t i) {
    if (!made_[size_t(i)]) {
      keys_[size_t(i)] = prepareOverlayKey(blocks_[size_t(i)].Text);
      made_[size_t(i)] = true;
    }
    return keys_[size_t(i)];
  }

  // nullptr when no block has the key. pk must be trimmed already, as the stored keys are.
  const std::vector<int64_t>* WithPathKey(std::string_view pk) const {
    auto it = byPathKey_.find(std::string(pk));
    return it == byPathKey_.end() ? nullptr : &it->second;
  }
  const std::vector<int64_t>* OnPage(int64_t page) const {
    auto it = byPage_.find(page);
    return it == byPage_.end() ? nullptr : &it->second;
  }

 private:
  const std::vector<Block>& blocks_;
  std::vector<OverlayKey> keys_;
  std::vector<bool> made_;
  std::unordered_map<std::string, std::vector<int64_t>> byPathKey_;
  std::unordered_map<int64_t, std::vector<int64_t>> byPage_;
};

// mk is the prepared key of m's text.
int64_t FindByText(const std::vector<Block>& blocks, const std::vector<bool>& used, int64_t start, const Block& m,
                   const OverlayKey& mk, MatchIndex& index) {
  // TOC entries are refused on both sides, here for m and in consider for the blocks. A node
  // marked as a TOC entry can therefore reach a block in the walk only through its path key.
  if (TrimmedView(m.Text).empty() || IsTOCEntryBlock(m)) return -1;
  const int64_t n = int64_t(blocks.size());
  double best = kTextMatchFloor;
  int64_t winner = -1;
  // An equal score does not replace the winner, so of two blocks with the same text the one
  // considered first is kept.
  auto consider = [&](int64_t i) {
    if (i < 0 || i >= n || used[size_t(i)] || IsTOCEntryBlock(blocks[size_t(i)])) return;
    const OverlayKey& bk = index.Key(i);
    // A pair whose upper bound cannot beat the best score so far is dropped before the full
    // comparison.
    if (overlayKeySimilarBound(mk, bk) <= best) return;
    double score = overlayKeySimilar(mk, bk);
    if (score > best) {
      best = score;
      winner = i;
    }
  };
  // A known page is searched whole, without a window, and a hit there ends the search. With start
  // 0, a node of page 9 can find its text at block 150 although the window ends at block 63. A
  // node without a page goes straight to the windows.
  if (m.Page >= 1) {
    if (const auto* onPage = index.OnPage(m.Page)) {
      for (int64_t i : *onPage) consider(i);
    }
    if (winner >= 0) return winner;
  }
  // Blocks from start on come first, and those behind are tried when nothing ahead fits. With
  // start 70 the ranges are 70 to 133, then 6 to 69, both clipped to the list.
  for (int64_t i = std::max<int64_t>(start, 0); i < std::min(n, start + kTextWindow); ++i) consider(i);
  if (winner >= 0) return winner;
  for (int64_t i = std::max<int64_t>(start - kTextWindow, 0); i < std::min(start, n); ++i) consider(i);
  return winner;
}

// The path key round takes the first unused block that scores high enough, not the best one. It
// does not exclude TOC entries, so the caller must check what kind of block it got.
int64_t FindMatch(const std::vector<Block>& blocks, const std::vector<bool>& used, int64_t start, const Block& m,
                  MatchIndex& index) {
  OverlayKey mk = prepareOverlayKey(m.Text);
  std::string_view pk = TrimmedView(m.PathKey);
  if (!pk.empty()) {
    if (const auto* same = index.WithPathKey(pk)) {
      // The scan runs from start to the end, then from the top: the second round
      // only adds the blocks before start.
      auto from = std::lower_bound(same->begin(), same->end(), start);
      auto tryRange = [&](auto first, auto last) -> int64_t {
        for (auto it = first; it != last; ++it) {
          if (!used[size_t(*it)] && overlayKeySimilar(mk, index.Key(*it)) >= kPathKeySimilarity) return *it;
        }
        return -1;
      };
      if (int64_t c = tryRange(from, same->end()); c >= 0) return c;
      if (int64_t c = tryRange(same->begin(), from); c >= 0) return c;
    }
  }
  return FindByText(blocks, used, start, m, mk, index);
}

bool IsTOCNodeForVisit(const ParseNode& n) { return n.IsTOC || n.NodeType == kNodeTOC || HasTOCPrefix(n.ParseNodeID); }

// Wider than the test used by the walk: a TOC entry style alone lets a node be matched by anchor.
bool IsTOCNodeForOverlay(const ParseNode& n) { return IsTOCNodeForVisit(n) || n.Style.TOCEntry; }

// State of one reading-order walk. used comes from the TOC passes, and cursor is where the next
// search starts. Both carry over from one top-level node to the next, so a single Visitor must
// serve the whole tree.
struct Visitor {
  const std::vector<Block>& blocks;
  std::vector<bool>& used;
  MatchIndex& index;
  int64_t cursor = 0;

  // Does nothing when to is not above from, as when a path key match lies behind the cursor. to
  // must not exceed the number of blocks.
  void MarkUsed(int64_t from, int64_t to) {  // [from, to)
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) used[size_t(i)] = true;
  }

  void Children(ParseNode& node) {
    for (auto& c : node.Children) Visit(c.get());
  }

  void Visit(ParseNode* node) {
    if (!node) return;
    // A table node takes no block itself; its cells are walked instead. A cell that continues a
    // vertical merge is passed over, so its text neither uses up a block nor moves the cursor.
    if (node->NodeType == kNodeTable && node->Table) {
      for (auto& row : node->Table->Rows) {
        for (auto& cell : row) {
          if (cell.IsVMergeContinue) continue;
          for (auto& c : cell.Children) Visit(c.get());
        }
      }
      return;
    }
    if (IsSkippableText(TrimmedView(overlayNodeText(*node)))) return Children(*node);
    // A TOC node that already has an anchor takes no block here and leaves the cursor where it is.
    if (IsTOCNodeForVisit(*node) && !node->Style.TOCTargetAnchor.empty()) return Children(*node);

    int64_t c = FindMatch(blocks, used, cursor, parseNodeToMatchBlock(*node), index);
    if (c >= 0) {
      const Block& x = blocks[size_t(c)];
      if (IsTOCEntryBlock(x) && !treeLooksTOCLike(node)) {
        // A TOC line of the walker never lends its evidence to body text; the
        // cursor still moves past it.
        MarkUsed(cursor, c + 1);
        cursor = c + 1;
        return Children(*node);
      }
      // Blocks jumped over are given up, so later nodes cannot take them. With the cursor at 3 and
      // a match at 5, blocks 3 and 4 are marked, block 5 is taken and the cursor becomes 6. A
      // match behind the cursor marks nothing in between and sets the cursor back to just after
      // it.
      MarkUsed(cursor, c);
      overlayParseNodeFromXML(node, x);
      used[size_t(c)] = true;
      cursor = c + 1;
    }
    Children(*node);
  }
};

// Collects in pre-order, so the earlier node wins on equal scores. Unlike the walk, this also
// enters cells that continue a vertical merge.
void CollectCands(const ParseNodePtr& node, std::vector<cand>& out) {
  if (!node) return;
  if (node->NodeType == kNodeTable && node->Table) {
    for (auto& row : node->Table->Rows) {
      for (auto& cell : row) {
        for (auto& c : cell.Children) CollectCands(c, out);
      }
    }
    return;
  }
  // Field residue is ruled out later, only for the candidates that could score.
  std::string full = overlayNodeText(*node);
  // t points into full, so full must be a named string, and the candidate gets its own copy.
  std::string_view t = TrimmedView(full);
  if (!t.empty()) out.push_back(cand{node, std::string(t)});
  for (auto& c : node->Children) CollectCands(c, out);
}

bool IsProse(std::string_view t) {
  return utf8::RuneCount(t) >= kProseMinRunes || t.find("。") != std::string_view::npos ||
         t.find("；") != std::string_view::npos;
}

// Pre-order: the node, its children, then its cells' children; a later node with
// the same anchor replaces an earlier one.
void CollectAnchored(const ParseNodePtr& node, std::map<std::string, ParseNode*>& byAnchor) {
  if (!node) return;
  std::string_view anchor = TrimmedView(node->Style.TOCTargetAnchor);
  // These are raw pointers into the tree, so no node may be removed while the map is in use.
  if (IsTOCNodeForOverlay(*node) && !anchor.empty()) byAnchor[std::string(anchor)] = node.get();
  for (auto& c : node->Children) CollectAnchored(c, byAnchor);
  if (node->Table) {
    for (auto& row : node->Table->Rows) {
      for (auto& cell : row) {
        for (auto& c : cell.Children) CollectAnchored(c, byAnchor);
      }
    }
  }
}

}  // namespace

namespace {

FormatTOCOverlay classifyExtraction(Result<FormattedDocument> formatted) {
  if (!formatted) return {kOverlayFailed, formatted.error().Text(), std::nullopt};
  // The document is handed on even without blocks, as it can still hold page headers.
  if (formatted->Blocks.empty()) return {kOverlaySkipped, kOverlayEmptyBlocks, std::move(*formatted)};
  return {kOverlayOK, "", std::move(*formatted)};
}

}  // namespace

FormatTOCOverlay classifyFormatTOCOverlay(const CancelToken& /*ctx: the parse checks it once, at its start*/,
                                          const std::string& path) {
  return classifyExtraction(ExtractFormattedDocument(path));
}

FormatTOCOverlay classifyFormatTOCOverlay(const CancelToken& /*ctx*/, const docxtree::Package& package) {
  return classifyExtraction(ExtractFormattedDocument(package));
}

void finalizeParseTree(ParseDocument* tree, NodeMapState map) {
  if (!tree) return;
  if (map == NodeMapState::kStale) tree->RebuildNodeMap();
  // Regions already present are kept here, whereas the merge replaces them.
  if (tree->TOCInfos.empty()) tree->TOCInfos = BuildTOCInfosFromTree(tree);
}

Block parseNodeToMatchBlock(const ParseNode& node) {
  Block b;
  b.PathKey = node.ParseNodeID;
  if (node.NodeType == kNodeList || node.NodeType == kNodeTable || node.NodeType == kNodeHeading) {
    b.Type = node.NodeType;
  } else {
    b.Type = kBlockParagraph;
  }
  b.Text = node.Text;
  b.Page = node.PageHint;
  auto s = std::make_shared<BlockStyle>();
  const StyleAnnotation& a = node.Style;
  s->StyleName = a.PStyle;
  s->OutlineLevel = a.OutlineLvl;
  s->HeadingLevel = node.HeadingLevel;
  // Outline levels count from 0 and heading levels from 1, so outline level 0 gives heading level
  // 1. A negative outline level means there is none.
  if (s->HeadingLevel < 1 && a.OutlineLvl >= 0) s->HeadingLevel = a.OutlineLvl + 1;
  s->Bold = a.Bold;
  s->FontFamily = a.FontFamily;
  s->TOCEntry = a.TOCEntry || node.IsTOC;
  s->TOCTargetAnchor = a.TOCTargetAnchor;
  s->TOCPageToken = a.TOCPageToken;
  s->TOCDotLeader = a.TOCDotLeader;
  s->ListMarker = a.ListMarker;
  s->BookmarkNames = a.BookmarkNames;
  if (a.NumILvl >= 0) {
    s->ListLevel = a.NumILvl;
    s->IndentLevel = a.NumILvl;
  }
  b.Style = std::move(s);
  return b;
}

// Builds an index over all blocks for a single lookup; the merge keeps one index for its whole
// walk instead.
int64_t findXMLMatch(const std::vector<Block>& blocks, const std::vector<bool>& used, int64_t start, const Block& m) {
  MatchIndex index(blocks);
  return FindMatch(blocks, used, start, m, index);
}

int64_t findXMLMatchByText(const std::vector<Block>& blocks, const std::vector<bool>& used, int64_t start,
                           const Block& m) {
  MatchIndex index(blocks);
  return FindByText(blocks, used, start, m, prepareOverlayKey(m.Text), index);
}

void overlayParseNodeFromXML(ParseNode* node, const Block& block) {
  if (!node) return;
  // Page and label overwrite the node's own, but a page of 0 or an empty label leaves them alone.
  if (block.Page > 0) node->PageHint = block.Page;
  if (!block.PageLabel.empty()) node->PageLabel = block.PageLabel;
  if (!block.Style) return;
  const BlockStyle& s = *block.Style;
  StyleAnnotation& a = node->Style;
  // Must come before the TOC step: a block that is both heading and TOC entry then ends as a TOC
  // node with heading level 0.
  if (s.HeadingLevel > 0 && !node->IsTOC) {
    node->HeadingLevel = s.HeadingLevel;
    node->NodeType = kNodeHeading;
    if (s.OutlineLevel >= 0) a.OutlineLvl = s.OutlineLevel;
  }
  if (s.TOCEntry) {
    node->IsTOC = true;
    node->NodeType = kNodeTOC;
    node->HeadingLevel = 0;
    a.TOCEntry = true;
  }
  // The node's own text values win; a block fills just the empty ones.
  auto fill = [](std::string& dst, const std::string& src) {
    if (!src.empty() && dst.empty()) dst = src;
  };
  fill(a.TOCTargetAnchor, s.TOCTargetAnchor);
  fill(a.TOCPageToken, s.TOCPageToken);
  fill(a.FontFamily, s.FontFamily);
  fill(a.PStyle, s.StyleName);
  fill(a.ListMarker, s.ListMarker);
  if (s.TOCDotLeader) a.TOCDotLeader = true;
  if (s.Bold) a.Bold = true;
  if (!s.BookmarkNames.empty() && a.BookmarkNames.empty()) a.BookmarkNames = s.BookmarkNames;
  // Only a numbered block lends a list level: a block's ListLevel reads 0 also
  // when it has no numbering, and taking that would make every paragraph a
  // level-0 list item.
  if (block.Type == kBlockList && s.ListLevel >= 0 && a.NumILvl < 0) a.NumILvl = s.ListLevel;
  // TOC and heading outrank list: such a node may have taken the list level above, yet it keeps
  // its type.
  if (block.Type == kBlockList && node->NodeType != kNodeTOC && node->NodeType != kNodeHeading) {
    node->NodeType = kNodeList;
  }
}

bool treeLooksTOCLike(const ParseNode* node) {
  if (!node) return false;
  const StyleAnnotation& a = node->Style;
  if (node->IsTOC || node->NodeType == kNodeTOC || a.TOCEntry || HasTOCPrefix(node->ParseNodeID) || a.TOCDotLeader ||
      !a.TOCTargetAnchor.empty() || !a.TOCPageToken.empty() || isWordTOCStyle(a.PStyle)) {
    return true;
  }
  // Without other evidence the text decides. A title followed by a page number still has text once
  // the number is stripped, so it counts; a text left unchanged, or with nothing left, does not.
  std::string t(TrimmedView(node->Text));
  std::string stripped = stripTOCPageSuffix(t);
  return !stripped.empty() && stripped != t;
}

int64_t overlayTOCByAnchor(ParseDocument* tree, const std::vector<Block>& blocks, std::vector<bool>& used) {
  if (!tree) return 0;
  std::map<std::string, ParseNode*> byAnchor;
  for (auto& n : tree->Nodes) CollectAnchored(n, byAnchor);
  if (byAnchor.empty()) return 0;
  int64_t count = 0;
  // A node stays in the map after a match, so several blocks with its anchor all go to it and each
  // is counted. A later page overwrites the earlier one, while the page token keeps its first
  // value.
  for (size_t i = 0; i < blocks.size() && i < used.size(); ++i) {
    const Block& b = blocks[i];
    if (used[i] || !IsTOCEntryBlock(b)) continue;
    std::string_view anchor = TrimmedView(b.Style->TOCTargetAnchor);
    if (anchor.empty()) continue;
    auto it = byAnchor.find(std::string(anchor));
    if (it == byAnchor.end()) continue;
    overlayParseNodeFromXML(it->second, b);
    used[i] = true;
    ++count;
  }
  return count;
}

int64_t overlayTOCByText(ParseDocument* tree, const std::vector<Block>& blocks, std::vector<bool>& used) {
  if (!tree || blocks.empty()) return 0;
  std::vector<size_t> eligible;
  for (size_t i = 0; i < blocks.size() && i < used.size(); ++i) {
    const Block& b = blocks[i];
    if (used[i] || !IsTOCEntryBlock(b)) continue;
    // An entry with neither anchor nor page token is left to the reading-order walk.
    if (TrimmedView(b.Style->TOCTargetAnchor).empty() && TrimmedView(b.Style->TOCPageToken).empty()) continue;
    std::string_view t = TrimmedView(b.Text);
    if (t.empty() || isCatalogHeadingText(t)) continue;
    eligible.push_back(i);
  }
  if (eligible.empty()) return 0;

  std::vector<cand> cands;
  for (auto& n : tree->Nodes) CollectCands(n, cands);
  std::vector<OverlayKey> candKeys;
  candKeys.reserve(cands.size());
  for (const cand& c : cands) candKeys.push_back(prepareOverlayKey(c.t));
  // Prose (and field residue, which is no candidate either) is decided only for
  // the candidates that could score at all.
  enum : uint8_t { kUnknown, kProse, kNotProse };
  std::vector<uint8_t> prose(cands.size(), kUnknown);

  // Nodes taken in this pass, by id. A block with just a page token leaves the node's anchor
  // empty, so the anchor test alone would let the next block take the same node again.
  std::set<std::string> overlaid;
  int64_t count = 0;
  // Greedy in block order: a block takes the best free node, and later blocks choose among the
  // rest.
  for (size_t i : eligible) {
    const Block& b = blocks[i];
    if (used[i]) continue;
    OverlayKey bk = prepareOverlayKey(b.Text);
    double best = kTOCTextFloor;
    ParseNode* winner = nullptr;
    for (size_t k = 0; k < cands.size(); ++k) {
      const ParseNodePtr& n = cands[k].n;
      if (!n || overlayKeySimilarBound(candKeys[k], bk) <= best) continue;
      if (overlaid.contains(n->ParseNodeID) || !TrimmedView(n->Style.TOCTargetAnchor).empty()) continue;
      if (prose[k] == kUnknown) prose[k] = IsProse(cands[k].t) || IsWordFieldJunk(cands[k].t) ? kProse : kNotProse;
      if (prose[k] == kProse) continue;
      double score = overlayKeySimilar(candKeys[k], bk);
      if (score > best) {
        best = score;
        winner = n.get();
      }
    }
    if (!winner) continue;
    overlayParseNodeFromXML(winner, b);
    used[i] = true;
    overlaid.insert(winner->ParseNodeID);
    ++count;
  }
  return count;
}

void mergeQuenbarWithXMLOnTree(ParseDocument* tree, const std::vector<Block>& blocks, NodeMapState map) {
  // Without blocks the tree is left as it came, a stale map included.
  if (!tree || blocks.empty()) return;
  // An insertion rebuilds the map itself; without one the tree is as it came.
  if (insertMissingTOCPagesFromXML(tree, blocks) == 0 && map == NodeMapState::kStale) tree->RebuildNodeMap();
  std::vector<bool> used(blocks.size(), false);
  overlayTOCByAnchor(tree, blocks, used);
  overlayTOCByText(tree, blocks, used);
  MatchIndex index(blocks);
  Visitor visitor{blocks, used, index};
  for (auto& n : tree->Nodes) visitor.Visit(n.get());
  // The overlays change types and styles, never ids: the map is still current.
  markInferredTOCOnTree(tree, NodeMapState::kCurrent);
  tree->TOCInfos = BuildTOCInfosFromTree(tree);
}

}  // namespace tendra::parse::docx
