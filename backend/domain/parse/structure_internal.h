// The steps of the structure pass and the helpers they share; used only by the
// pass's own sources and tests. Every step changes the nodes of the tree it is
// given in place and appends to the run's accumulators; none keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/domain/parse/model.h"
#include "backend/domain/parse/structure_records.h"

namespace tendra::parse {

// ---- node helpers ----------------------------------------------------------

// The node's text trimmed, or the trimmed text of its code points when Text is blank.
std::string structNodeText(const ParseNode& n);
// The node is a "table" node holding table data.
bool hasTableData(const ParseNode& n);
bool labelIs(const LabelState& s, std::string_view v);
bool labelSet(const LabelState& s);
void setLabel(LabelState& s, std::string_view v);
bool nodeTypeIs(const ParseNode& n, std::string_view t);
void setNodeType(ParseNode& n, std::string_view t);

void addDecision(StructureAccumulators& acc, const ParseNode& n, std::string_view kind,
                 std::string_view state, std::string_view reason, int64_t level = 0,
                 std::string preview = {});
// previewText(text, 40): the preview every decision carries.
std::string structPreview(std::string_view text);

// Visits the nodes of tree in reading order without recursion, so hostile nesting
// cannot exhaust the stack. visit(node, next) appends to next, in reading order,
// the nodes to descend into below node; null nodes are skipped.
template <typename Visit>
void walkTreePreOrder(const ParseDocument* tree, Visit&& visit) {
  if (tree == nullptr) return;
  std::vector<ParseNode*> stack;
  std::vector<ParseNode*> next;
  auto pushNext = [&] {
    for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
    next.clear();
  };
  for (const auto& n : tree->Nodes) next.push_back(n.get());
  pushNext();
  while (!stack.empty()) {
    ParseNode* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    visit(*n, next);
    pushNext();
  }
}

// ---- labelling walk --------------------------------------------------------

// Labels every node reachable from the top-level node root, in reading order.
void labelWalk(ParseNode* root, std::string_view format, StructureAccumulators& acc);
bool demoteWeakTable(ParseNode& n, StructureAccumulators& acc);
void annotateTOC(ParseNode& n, std::string_view text, bool tableMode, StructureAccumulators& acc);
void annotateHeading(ParseNode& n, std::string_view text, bool tableMode, std::string_view format,
                     StructureAccumulators& acc);
bool looksLikeNumberedHeading(std::string_view text);

// ---- PDF labels ------------------------------------------------------------

void annotatePDFTOC(ParseNode& n, std::string_view text, StructureAccumulators& acc);
void annotatePDFHeading(ParseNode& n, std::string_view text, StructureAccumulators& acc);
// (level, confidence): (1, "high"), (2, "high"), (2, "medium") or (0, "").
std::pair<int64_t, std::string> classifyPDFHeading(const ParseNode& n, std::string_view text);
bool pdfHeadingGeometryBoost(const ParseNode* n, int64_t runeCount);
bool isPDFHeadingCandidate(const ParseNode* n, std::string_view text);

// ---- TOC front window and outline -------------------------------------------

void applyTOCFrontWindowAndClusters(ParseDocument* tree, std::string_view format,
                                    StructureAccumulators& acc);
void promoteTOCClusters(std::vector<structLeaf>& leaves, std::string_view format,
                        StructureAccumulators& acc);
void limitToSingleMainTOC(std::vector<structLeaf>& leaves, StructureAccumulators& acc);
std::pair<int64_t, int64_t> findLongestFrontTOCCluster(const std::vector<structLeaf>& leaves);
void pruneTOCAfterBodyStart(std::vector<structLeaf>& leaves, StructureAccumulators& acc);
int64_t resolveTOCCutIndex(const std::vector<structLeaf>& leaves);
int64_t findMainTOCClusterEnd(const std::vector<structLeaf>& leaves);
bool looksLikeBodyLeak(std::string_view text);
bool isTOCClusterMember(const ParseNode& n, std::string_view text, std::string_view format);
std::vector<OutlineEntry> rebuildOutlineFromTree(const ParseDocument* tree);

// ---- TOC-to-heading alignment ----------------------------------------------

// Title comparisons one run may make. The search is quadratic in outside input (a
// hostile file can hold tens of thousands of TOC-like lines and as many body
// lines; this many take about two seconds); real documents stay far below it.
// Once spent, the remaining TOC lines link through anchors only and the pass
// warning "toc_align_budget_spent" is added.
inline constexpr int64_t kTitleComparisonBudget = 50'000'000;

std::vector<TOCHeadingAlign> alignTOCEntriesToHeadings(ParseDocument* tree, std::string_view format,
                                                       StructureAccumulators& acc,
                                                       int64_t comparisonBudget = kTitleComparisonBudget);
std::string normalizeTOCTitle(std::string_view text);
std::string extractTrailingPageToken(std::string_view text);
bool pageMatch(std::string_view token, const ParseNode* n);
std::string extractDigits(std::string_view text);
double titleSimilarity(std::string_view a, std::string_view b);
double diceBigram(std::string_view a, std::string_view b);
int64_t inferTOCEntryLevel(const ParseNode* n, std::string_view text);

}  // namespace tendra::parse
