/*
 * Works on the parsed tree and the document around it: the id map, plain text, deep copies, the
 * cache form and the style fingerprint. SnapshotEngineTree puts a copy of the tree aside, and
 * RestoreTreeFromEngine later makes a fresh working tree from it. PrepareForParseCache gives a
 * document without blocks, which HydrateFromTreeCache fills again by flattening the tree. Walks
 * over the tree keep document order, and the copy stops at a fixed depth, so what is held in
 * memory matches what the stored form can return.
 */
#include "backend/domain/parse/model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse {

// A state is compared as text. IsSet asks only whether it is non-empty, whichever label it holds.
bool IsYes(const LabelState& s) { return s == kLabelYes; }
bool IsNo(const LabelState& s) { return s == kLabelNo; }
bool IsUnknown(const LabelState& s) { return s == kLabelUnknown; }
bool IsSet(const LabelState& s) { return !s.empty(); }

namespace {

// A table node without table data does not count; PlainTextFromTree then treats it like a text
// node.
bool HasTableData(const ParseNode& n) { return n.NodeType == kNodeTable && n.Table != nullptr; }

// Pushes items onto a depth-first stack so that they pop in their given order.
void PushInOrder(std::vector<const ParseNode*>& stack, const std::vector<const ParseNode*>& items) {
  // Pushed back to front: for A, B, C the stack holds C, B, A, and A pops first.
  for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(*it);
}

// Text of blanks only counts as missing, and the runes are then used. The result is trimmed in
// both cases.
std::string NodeTextOrRunes(const ParseNode& n) {
  std::string t(text::TrimSpace(n.Text));
  if (t.empty() && !n.OriginRunes.empty()) t = std::string(text::TrimSpace(utf8::FromRunes(n.OriginRunes)));
  return t;
}

}  // namespace

// Iterative so that a hostile nesting depth cannot exhaust the stack. The stack
// holds pointers to the tree's own shared_ptrs, which stay put while it runs.
void ParseDocument::RebuildNodeMap() {
  // Pointers to the shared_ptrs rather than copies, which spares reference counting when the map
  // turns out to be current.
  std::vector<const ParseNodePtr*> reached;  // in visiting order
  std::vector<const ParseNodePtr*> stack;
  std::vector<const ParseNodePtr*> next;
  auto pushInOrder = [&stack, &next] {
    for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
  };
  for (const auto& n : Nodes) next.push_back(&n);
  pushInOrder();
  while (!stack.empty()) {
    const ParseNodePtr& n = *stack.back();
    stack.pop_back();
    // A node without an id is passed over together with everything below it.
    if (!n || n->ParseNodeID.empty()) continue;
    reached.push_back(&n);
    next.clear();
    for (const auto& c : n->Children) next.push_back(&c);
    // Ordinary children come before the cells' paragraphs. With duplicate ids this order decides
    // which node the map keeps.
    if (n->Table) {
      for (const auto& row : n->Table->Rows)
        for (const auto& cell : row)
          for (const auto& c : cell.Children) next.push_back(&c);
    }
    pushInOrder();
  }
  // The map is rebuilt after every step that might have changed ids, and most
  // changed none: when it already names exactly the reached nodes, keep it.
  bool current = NodeMap.size() == reached.size();
  // The entry must point to the same node object, not merely carry the same id, since a replaced
  // node can keep its id.
  for (size_t i = 0; current && i < reached.size(); ++i) {
    auto it = NodeMap.find((*reached[i])->ParseNodeID);
    current = it != NodeMap.end() && it->second == *reached[i];
  }
  if (current) {
    // Matching sizes prove no stale entry only when no node is reached twice.
    std::vector<const ParseNode*> nodes;
    // Example: node A is reached twice, and the map holds A and a stale X. Both sizes are 2 and
    // both lookups succeed, yet X has to go. Sorting the addresses puts a repeated node next to
    // itself, so such a case falls through to the rebuild.
    nodes.reserve(reached.size());
    for (const ParseNodePtr* n : reached) nodes.push_back(n->get());
    std::sort(nodes.begin(), nodes.end());
    if (std::adjacent_find(nodes.begin(), nodes.end()) == nodes.end()) return;
  }
  NodeMap.clear();
  // With duplicate ids the node visited last wins. The map is then smaller than the list of
  // reached nodes, so such a tree is rebuilt on each call.
  for (const ParseNodePtr* n : reached) NodeMap[(*n)->ParseNodeID] = *n;
}

// Blocks are left out because HydrateFromTreeCache can derive them from the tree. Both trees are
// shared with the original and not cloned, so a change to a node shows in both documents.
ParsedDocumentPtr ParsedDocument::PrepareForParseCache() const {
  auto copy = std::make_shared<ParsedDocument>();
  copy->PlainText = PlainText;
  copy->RawMetadata = RawMetadata;
  copy->Warnings = Warnings;
  copy->ParserName = ParserName;
  copy->ParseVersion = ParseVersion;
  copy->Tree = Tree;
  copy->EngineTree = EngineTree;
  return copy;
}

// Does nothing when blocks exist already, so repeated calls are harmless, or when the tree has no
// nodes to derive them from.
void ParsedDocument::HydrateFromTreeCache() {
  if (!Blocks.empty()) return;
  if (!Tree || Tree->Nodes.empty()) return;
  Blocks = flattenParseDocument(Tree.get());
  // Stored text is kept; it is derived from the tree only when it is blank.
  if (text::TrimSpace(PlainText).empty()) PlainText = PlainTextFromTree(Tree.get());
}

// Only the first call takes a copy, so it has to come before any change to Tree that a later
// restore is meant to undo.
void ParsedDocument::SnapshotEngineTree() {
  if (!Tree || EngineTree) return;
  EngineTree = CloneParseDocument(Tree.get());
  RawMetadata[kMetaStructureEngineCached] = "1";
}

// Tree becomes a clone rather than EngineTree itself, so later changes do not reach the saved tree
// and it can be restored again.
Status ParsedDocument::RestoreTreeFromEngine() {
  if (!EngineTree || EngineTree->Nodes.empty()) return Fail("engine tree missing");
  Tree = CloneParseDocument(EngineTree.get());
  // The clone is null when the tree is nested deeper than kMaxCloneDepth.
  if (!Tree) return Fail("clone engine tree failed");
  return Ok();
}

// Adds the null check for callers holding a pointer that may be empty.
Status RestoreTreeFromEngine(ParsedDocument* doc) {
  if (doc == nullptr) return Fail("parsed document is nil");
  return doc->RestoreTreeFromEngine();
}

// Gives one line for each node with text, in document order, joined by line feeds. It uses an
// explicit stack, so nesting depth costs heap and not call stack.
std::string PlainTextFromTree(const ParseDocument* tree) {
  if (tree == nullptr) return {};
  std::vector<std::string> lines;
  std::vector<const ParseNode*> stack;
  std::vector<const ParseNode*> next;
  for (const auto& n : tree->Nodes) next.push_back(n.get());
  PushInOrder(stack, next);
  while (!stack.empty()) {
    const ParseNode* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    next.clear();
    // For a table only the cells' paragraphs are visited; the node's own text and children are
    // not.
    if (HasTableData(*n)) {
      for (const auto& row : n->Table->Rows)
        for (const auto& cell : row) {
          // Skipped just as in flattening, so text and blocks cover the same cells.
          if (cell.IsVMergeContinue) continue;
          for (const auto& c : cell.Children) next.push_back(c.get());
        }
    } else {
      std::string t = NodeTextOrRunes(*n);
      // A line that is field residue as a whole is dropped; from other lines only the residue is
      // removed. Nodes without text leave no empty line.
      if (!t.empty() && !IsWordFieldJunk(t)) lines.push_back(StripWordFieldJunk(t));
      for (const auto& c : n->Children) next.push_back(c.get());
    }
    PushInOrder(stack, next);
  }
  return text::Join(lines, "\n");
}

namespace {

// The copy must equal what the stored form gives back: the decoder refuses a
// node nested deeper than this (top-level nodes count 1, a child one more, a
// table-cell paragraph two more than its table node), so the copy does too.
constexpr int kMaxCloneDepth = 200;

// The stored form leaves a zero float out, so a negative zero comes back as 0.
double StoredFloat(double v) { return v == 0 ? 0.0 : v; }

// A copy of its own for each reference: two nodes sharing one image have two images afterwards.
// Null stays null.
std::shared_ptr<ImageData> CloneImage(const std::shared_ptr<ImageData>& img) {
  return img ? std::make_shared<ImageData>(*img) : nullptr;
}

// The two positions are the only fields that need adjusting after the plain copy.
StyleAnnotation CloneStyle(const StyleAnnotation& s) {
  StyleAnnotation c = s;
  c.PosXPt = StoredFloat(s.PosXPt);
  c.PosYPt = StoredFloat(s.PosYPt);
  return c;
}

bool CloneNodeList(const std::vector<ParseNodePtr>& in, std::vector<ParseNodePtr>& out, int depth);

// Field by field, leaving out what the stored form never holds (OriginRunes).
// Every reference becomes its own copy, as a round trip through the stored form
// makes it. Recursion is bounded by kMaxCloneDepth. False: nested too deep.
bool CloneNode(const ParseNode& n, int depth, ParseNodePtr& out) {
  // Top-level nodes arrive with depth 1, so depth 200 is still copied and 201 ends the whole
  // clone.
  if (depth > kMaxCloneDepth) return false;
  auto c = std::make_shared<ParseNode>();
  c->ParseNodeID = n.ParseNodeID;
  c->NodeType = n.NodeType;
  c->ParentID = n.ParentID;
  if (!CloneNodeList(n.Children, c->Children, depth)) return false;
  c->Depth = n.Depth;
  c->Text = n.Text;
  c->InlineItems.reserve(n.InlineItems.size());
  // Copying an item as a whole would share its image pointer with the source, so the fields are
  // set one by one.
  for (const auto& it : n.InlineItems) {
    InlineItem ci;
    ci.Type = it.Type;
    ci.Text = it.Text;
    ci.Image = CloneImage(it.Image);
    ci.RunIndex = it.RunIndex;
    ci.IsFloating = it.IsFloating;
    c->InlineItems.push_back(std::move(ci));
  }
  c->Style = CloneStyle(n.Style);
  c->IsEmpty = n.IsEmpty;
  c->IsTOC = n.IsTOC;
  c->TOCLevel = n.TOCLevel;
  c->HeadingLevel = n.HeadingLevel;
  c->HeadingConfidence = n.HeadingConfidence;
  c->IsFloating = n.IsFloating;
  c->HeadingState = n.HeadingState;
  c->TOCState = n.TOCState;
  c->TableState = n.TableState;
  c->HardBreak = n.HardBreak;
  if (n.Table) {
    const TableData& t = *n.Table;
    auto ct = std::make_shared<TableData>();
    ct->Rows.reserve(t.Rows.size());
    for (const auto& row : t.Rows) {
      std::vector<TableCell> cells;
      cells.reserve(row.size());
      for (const auto& cell : row) {
        TableCell cc;
        cc.ParseNodeID = cell.ParseNodeID;
        cc.RowSpan = cell.RowSpan;
        cc.ColSpan = cell.ColSpan;
        cc.IsVMergeContinue = cell.IsVMergeContinue;
        // One level more for the cell, and CloneNodeList adds another: a table node at depth 1 has
        // its cell paragraphs at depth 3.
        if (!CloneNodeList(cell.Children, cc.Children, depth + 1)) return false;
        cc.Row = cell.Row;
        cc.Col = cell.Col;
        cells.push_back(std::move(cc));
      }
      ct->Rows.push_back(std::move(cells));
    }
    ct->ColCount = t.ColCount;
    ct->ColWidths = t.ColWidths;
    ct->HasBorder = t.HasBorder;
    ct->TableOrd = t.TableOrd;
    c->Table = std::move(ct);
  }
  c->Image = CloneImage(n.Image);
  c->PageHint = n.PageHint;
  c->PageLabel = n.PageLabel;
  // Set only on success, so a caller never receives a half-copied node.
  out = std::move(c);
  return true;
}

// The nodes of a list one level below depth; absent nodes stay absent and, as
// in the stored form, are not held to the depth limit.
bool CloneNodeList(const std::vector<ParseNodePtr>& in, std::vector<ParseNodePtr>& out, int depth) {
  out.reserve(in.size());
  for (const auto& n : in) {
    ParseNodePtr c;
    // A null entry is kept as null, so positions in the list stay the same.
    if (n && !CloneNode(*n, depth + 1, c)) return false;
    out.push_back(std::move(c));
  }
  return true;
}

}  // namespace

// Returns null both for a null tree and for one nested too deep, so callers have to check the
// result.
ParseDocumentPtr CloneParseDocument(const ParseDocument* tree) {
  if (tree == nullptr) return nullptr;
  auto copy = std::make_shared<ParseDocument>();
  copy->DocHash = tree->DocHash;
  copy->ParserVersion = tree->ParserVersion;
  copy->MergeVersion = tree->MergeVersion;
  // Starting at depth 0 gives the top-level nodes depth 1.
  if (!CloneNodeList(tree->Nodes, copy->Nodes, 0)) return nullptr;
  for (const auto& [k, v] : tree->Images) copy->Images[k] = v ? std::make_shared<ImageAsset>(*v) : nullptr;
  copy->Sections = tree->Sections;
  copy->Outline = tree->Outline;
  copy->TOCInfos = tree->TOCInfos;
  copy->Warnings = tree->Warnings;
  copy->StructureCapability = tree->StructureCapability;
  copy->StructurePassVersion = tree->StructurePassVersion;
  // The map has to point to the copy's own nodes, so it is built anew and not copied from the
  // source.
  copy->RebuildNodeMap();
  return copy;
}

// The tree's own value comes first, then the metadata entry, then linear. A blank value counts as
// missing at either place.
std::string CapabilityOf(const ParsedDocument* doc) {
  if (doc == nullptr) return kCapabilityLinear;
  if (doc->Tree) {
    std::string_view v = text::TrimSpace(doc->Tree->StructureCapability);
    if (!v.empty()) return std::string(v);
  }
  auto it = doc->RawMetadata.find("structure_capability");
  if (it != doc->RawMetadata.end()) {
    std::string_view v = text::TrimSpace(it->second);
    if (!v.empty()) return std::string(v);
  }
  return kCapabilityLinear;
}

// A negative count means "not known". The counts matter only for the full capability; the other
// notes are fixed texts.
std::string CapabilityUserNoteDetailed(std::string_view capability, int64_t outlineCount,
                                       int64_t tocRegionCount, int64_t tableCount) {
  if (capability == kCapabilityFull) {
    // Only when all three counts are unknown is the general note given; a single known count leads
    // to the detailed one.
    if (outlineCount < 0 && tocRegionCount < 0 && tableCount < 0)
      return "本报告结构能力：完整（章节、目录、表格网格可用）";
    std::vector<std::string> avail;
    if (outlineCount > 0) avail.push_back("章节");
    if (tocRegionCount > 0) avail.push_back("目录");
    if (tableCount > 0) avail.push_back("表格网格");
    if (avail.empty()) return "本报告结构能力：已声明完整，但未检出章/目录/表";
    std::vector<std::string> weak;
    // Missing tables are not reported as weak. With 2 chapters, no TOC region and 1 table the note
    // reads "可用（章节、表格网格）；目录弱".
    if (outlineCount <= 0) weak.push_back("章节弱");
    if (tocRegionCount <= 0) weak.push_back("目录弱");
    std::string s = "本报告结构能力：可用（" + text::Join(avail, "、") + "）";
    if (!weak.empty()) s += "；" + text::Join(weak, "、");
    return s;
  }
  if (capability == kCapabilityLinear) return "本报告结构能力：线性文本；结构增强有限";
  if (capability == kCapabilityTextOnly) return "本报告结构能力：纯文本；建议另存为 DOCX 以获得完整结构";
  if (capability == kCapabilityOutlineTOC) return "本报告结构能力：有章节/目录；表格按段落呈现（无可靠表网格）";
  return "本报告结构能力：未声明";
}

// Blocks that look alike get the same key. Its parts are font, size, bold, style, role, line
// spacing, space before and space after: "宋体" at 10.5 pt without a style or spacing gives
// "宋体|10.5|0|-|body|0|0|0". Since keys are stored, a change in order or format stops old ones from
// matching.
std::string BlockStyle::Fingerprint() const {
  std::string font = unicode::ToLower(text::TrimSpace(FontFamily));
  if (font.empty()) font = "-";
  std::string style = unicode::ToLower(text::TrimSpace(StyleName));
  if (style.empty()) style = "-";
  std::string role;
  // The first match decides: a heading inside a table cell gets the table role, and a table in a
  // header gets "header".
  if (IsHeader) {
    role = "header";
  } else if (IsFooter) {
    role = "footer";
  } else if (IsTable) {
    // Columns come before rows: 3 columns and 2 rows give "table:3x2".
    role = "table:" + std::to_string(TableCols) + "x" + std::to_string(TableRows);
  } else if (HeadingLevel > 0) {
    role = "h" + std::to_string(HeadingLevel);
  } else {
    role = "body";
  }
  // printf rounds the exact binary value half to even, as the stored keys were made.
  char nums[4][64];
  // Size keeps one decimal and the spacings none, so small differences fall together: 10.25 gives
  // "10.2", and line spacings of 1.5 and 2.5 both give "2".
  std::snprintf(nums[0], sizeof nums[0], "%.1f", FontSizePt);
  std::snprintf(nums[1], sizeof nums[1], "%.0f", LineSpacing);
  std::snprintf(nums[2], sizeof nums[2], "%.0f", SpaceBefore);
  std::snprintf(nums[3], sizeof nums[3], "%.0f", SpaceAfter);
  std::string key;
  key.reserve(font.size() + style.size() + role.size() + 48);
  key += font;
  key += '|';
  key += nums[0];
  key += '|';
  key += Bold ? "1" : "0";
  key += '|';
  key += style;
  key += '|';
  key += role;
  for (int i = 1; i < 4; ++i) {
    key += '|';
    key += nums[i];
  }
  return key;
}

// limit counts code points, not bytes, and the ellipsis comes on top: "abcdef" with limit 4 gives
// "abcd…". Blank text gives an empty string whatever the limit.
std::string previewText(std::string_view textIn, int64_t limit) {
  std::string_view t = text::TrimSpace(textIn);
  // Has to come before the unsigned cast below, where a negative limit would turn into a huge one
  // and return the whole text.
  if (limit < 0) limit = 0;
  if (static_cast<uint64_t>(limit) >= utf8::RuneCount(t)) return std::string(t);
  // Converts the limit to a byte offset at a character boundary, so multi-byte characters are not
  // split.
  size_t cut = utf8::ByteOffsetOfRune(t, static_cast<size_t>(limit));
  return std::string(t.substr(0, cut)) + "\u2026";
}

}  // namespace tendra::parse
