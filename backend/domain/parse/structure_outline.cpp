// One table of contents per document, near its front: clusters of TOC-looking
// lines before the first strong heading become TOC lines, only the main cluster
// keeps its labels, and TOC labels after the body start are taken away (lists of
// figures and cross-reference lists would otherwise read as a second TOC). Also the
// outline: every heading of the labelled tree in reading order.
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::parse {
namespace {

bool Contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

bool IsTOCYes(const structLeaf& l) { return labelIs(l.n->TOCState, "yes"); }

// A "yes" label alone does not make a heading strong: it also needs confidence "high" or a level
// above 0. A "yes" heading with neither leaves the promotion window open.
bool IsStrongHeading(const structLeaf& l) {
  return labelIs(l.n->HeadingState, "yes") && (l.n->HeadingConfidence == "high" || l.n->HeadingLevel > 0);
}

bool IsCatalogTitle(const structLeaf& l) { return IsPDFCatalogTitleText(l.text); }

// The TOC marks are set together because later steps read different ones: the cluster searches
// start from TOCState, while findMainTOCClusterEnd also looks at IsTOC and Style.TOCEntry.
// Clearing the heading label keeps the line out of rebuildOutlineFromTree, which takes every
// "yes".
void MakeTOCLine(ParseNode& n) {
  setLabel(n.TOCState, "yes");
  n.IsTOC = true;
  setNodeType(n, "toc");
  setLabel(n.HeadingState, "no");
  n.HeadingLevel = 0;
  n.Style.TOCEntry = true;
  setLabel(n.HardBreak, "yes");
}

// Takes back the TOC marks only; the heading label and the hard break stay as they are. The type
// falls back to "paragraph" only from "toc", so a node already typed otherwise keeps its type.
void DropTOCLabel(ParseNode& n) {
  setLabel(n.TOCState, "no");
  n.IsTOC = false;
  n.Style.TOCEntry = false;
  if (nodeTypeIs(n, "toc")) setNodeType(n, "paragraph");
}

}  // namespace

// Length is counted in code points, since a Chinese character takes three bytes in UTF-8. The
// bound is strict: 60 characters are not enough, 61 with a full-width stop or semicolon are.
bool looksLikeBodyLeak(std::string_view textIn) {
  std::string_view t = text::TrimSpace(textIn);
  return !t.empty() && utf8::RuneCount(t) > 60 && (Contains(t, "。") || Contains(t, "；"));
}

// An existing mark of any kind is enough in every format; text is judged only after that. Outside
// "pdf" a line needs both a heading number and a leader of four dots or two ellipsis characters,
// so "一、总则....3" passes and the same line with three dots does not.
bool isTOCClusterMember(const ParseNode& n, std::string_view text, std::string_view format) {
  if (labelIs(n.TOCState, "yes") || n.IsTOC || nodeTypeIs(n, "toc")) return true;
  if (n.Style.TOCEntry || n.Style.TOCDotLeader || IsPDFCatalogTitleText(text)) return true;
  if (format != "pdf") return looksLikeNumberedHeading(text) && (Contains(text, "....") || Contains(text, "……"));
  return IsEvidenceTOCLine(text) || IsWeakPDFTOCCandidate(text);
}

// Only leaves before the first strong heading are scanned, or all of them when there is none. A
// strong heading at index 0 gives end = 0, and nothing is promoted.
void promoteTOCClusters(std::vector<structLeaf>& leaves, std::string_view format, StructureAccumulators& acc) {
  const int64_t count = static_cast<int64_t>(leaves.size());
  int64_t end = count;
  for (int64_t i = 0; i < count; ++i)
    if (IsStrongHeading(leaves[i])) {
      end = i;
      break;
    }
  auto member = [&](int64_t i) { return isTOCClusterMember(*leaves[i].n, leaves[i].text, format); };
  int64_t j = 0;
  while (j < end) {
    if (!member(j)) {
      ++j;
      continue;
    }
    int64_t k = j + 1;
    while (k < end && member(k)) ++k;
    if (k - j >= 3) {
      for (int64_t i = j; i < k; ++i) {
        // Lines labelled earlier count towards the run length but get no second decision. The
        // warning below is still added once for the run, even if all its lines were labelled
        // before.
        if (IsTOCYes(leaves[i])) continue;
        MakeTOCLine(*leaves[i].n);
        addDecision(acc, *leaves[i].n, "toc", "yes", "toc_cluster_promote", 0, structPreview(leaves[i].text));
      }
      acc.warnings.push_back("toc_cluster_promoted");
    }
    j = k;
  }
}

// Returns inclusive indices, or {-1, -1} when no run qualifies. It reads TOCState rather than the
// text patterns, so promotion has to come before it.
std::pair<int64_t, int64_t> findLongestFrontTOCCluster(const std::vector<structLeaf>& leaves) {
  const int64_t count = static_cast<int64_t>(leaves.size());
  int64_t bestStart = -1, bestEnd = -1, bestLen = 0;
  bool bestTitled = false;
  int64_t i = 0;
  while (i < count) {
    if (!IsTOCYes(leaves[i])) {
      ++i;
      continue;
    }
    // The first line of a run is not tested for body text. A leaking line therefore ends one run
    // and opens the next: labels on 0 to 4 with a long sentence at 3 give the runs 0-2 and 3-4.
    int64_t j = i + 1;
    while (j < count && IsTOCYes(leaves[j]) && !looksLikeBodyLeak(leaves[j].text)) ++j;
    const int64_t len = j - i;
    bool titled = false;
    for (int64_t x = i; x < j && !titled; ++x) titled = IsCatalogTitle(leaves[x]);
    bool better;
    // From three lines up, a titled run beats any untitled one whatever its length, and otherwise
    // the longer wins. Equal lengths keep the earlier run.
    if (len >= 3) {
      better = (titled && (!bestTitled || len > bestLen)) || (!titled && !bestTitled && len > bestLen);
    } else {
      // A shorter run needs a catalog title and is taken only while nothing better is held, so a
      // lone title can stand as the main cluster but never displaces a run of three.
      better = titled && bestLen < 3 && (bestStart < 0 || (!bestTitled && len > bestLen));
    }
    if (better) {
      bestStart = i;
      bestEnd = j - 1;
      bestLen = len;
      bestTitled = titled;
    }
    i = j > i ? j : i + 1;
  }
  return {bestStart, bestEnd};
}

void limitToSingleMainTOC(std::vector<structLeaf>& leaves, StructureAccumulators& acc) {
  auto [a, b] = findLongestFrontTOCCluster(leaves);
  if (a < 0) return;
  const int64_t count = static_cast<int64_t>(leaves.size());
  int64_t stop = count;
  for (int64_t i = b + 1; i < count; ++i)
    if (IsStrongHeading(leaves[i])) {
      stop = i;
      break;
    }
  // The range grows to take in every TOC line before the next strong heading, including those
  // ahead of the cluster. With a titled cluster at 0-1, more TOC lines at 3-6 and a strong heading
  // at 7, b moves from 1 to 6 and only labels after the heading are dropped.
  for (int64_t i = 0; i < stop; ++i) {
    if (!IsTOCYes(leaves[i])) continue;
    if (i < a) a = i;
    if (i > b) b = i;
  }
  int64_t dropped = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (!IsTOCYes(leaves[i]) || (i >= a && i <= b)) continue;
    DropTOCLabel(*leaves[i].n);
    addDecision(acc, *leaves[i].n, "toc", "no", "toc_outside_main_cluster", 0, structPreview(leaves[i].text));
    ++dropped;
  }
  if (dropped > 0) acc.warnings.push_back("toc_limited_to_main:" + std::to_string(dropped));
}

// Takes the first run that qualifies, not the longest, and returns its last index. A title, one
// flagged line or a length of three is enough; the limiting step before it may have chosen a
// different run as main.
int64_t findMainTOCClusterEnd(const std::vector<structLeaf>& leaves) {
  const int64_t count = static_cast<int64_t>(leaves.size());
  int64_t i = 0;
  while (i < count) {
    if (!IsTOCYes(leaves[i])) {
      ++i;
      continue;
    }
    bool flagged = leaves[i].n->Style.TOCEntry || leaves[i].n->IsTOC;
    bool titled = IsCatalogTitle(leaves[i]);
    int64_t j = i + 1;
    while (j < count && IsTOCYes(leaves[j]) && !looksLikeBodyLeak(leaves[j].text)) {
      flagged = flagged || leaves[j].n->Style.TOCEntry || leaves[j].n->IsTOC;
      titled = titled || IsCatalogTitle(leaves[j]);
      ++j;
    }
    if (titled || flagged || j - i >= 3) return j - 1;
    i = j;
  }
  return -1;
}

int64_t resolveTOCCutIndex(const std::vector<structLeaf>& leaves) {
  const int64_t count = static_cast<int64_t>(leaves.size());
  const int64_t e = findMainTOCClusterEnd(leaves);
  // Any "yes" heading counts as the body start here, a weaker test than IsStrongHeading. Without a
  // TOC cluster the search begins at the first leaf.
  for (int64_t i = e < 0 ? 0 : e + 1; i < count; ++i)
    if (labelIs(leaves[i].n->HeadingState, "yes")) return i;
  if (e < 0 || e + 1 >= count) return -1;
  // With no heading after the cluster, the body starts on the very next line. A second TOC run
  // further down then lies behind the cut and loses its labels.
  return e + 1;
}

void pruneTOCAfterBodyStart(std::vector<structLeaf>& leaves, StructureAccumulators& acc) {
  const int64_t count = static_cast<int64_t>(leaves.size());
  const int64_t cut = resolveTOCCutIndex(leaves);
  if (cut < 0 || cut >= count) return;
  int64_t dropped = 0;
  for (int64_t i = cut; i < count; ++i) {
    if (!IsTOCYes(leaves[i])) continue;
    DropTOCLabel(*leaves[i].n);
    addDecision(acc, *leaves[i].n, "toc", "no", "toc_after_body_start", 0, structPreview(leaves[i].text));
    ++dropped;
  }
  if (dropped > 0) acc.warnings.push_back("toc_pruned_after_body:" + std::to_string(dropped));
}

// The leaves are collected once and point into the tree, so each step sees the labels the one
// before it wrote. The order matters: promotion forms the runs, limiting picks among them, pruning
// measures from what is left.
void applyTOCFrontWindowAndClusters(ParseDocument* tree, std::string_view format, StructureAccumulators& acc) {
  if (tree == nullptr || tree->Nodes.empty()) return;
  std::vector<structLeaf> leaves = flattenStructureLeaves(*tree);
  if (leaves.empty()) return;
  promoteTOCClusters(leaves, format, acc);
  limitToSingleMainTOC(leaves, acc);
  pruneTOCAfterBodyStart(leaves, acc);
}

std::vector<OutlineEntry> rebuildOutlineFromTree(const ParseDocument* tree) {
  std::vector<OutlineEntry> outline;
  walkTreePreOrder(tree, [&](ParseNode& n, std::vector<ParseNode*>& next) {
    if (labelIs(n.HeadingState, "yes")) {
      OutlineEntry e;
      e.ParseNodeID = n.ParseNodeID;
      std::string_view t = text::TrimSpace(n.Text);
      if (!t.empty()) {
        e.Title = std::string(t);
      } else {
        // A node with blank text takes its title from the original runes. If those are blank too,
        // the entry is kept with an empty title, so the outline has one entry for each "yes"
        // heading visited.
        e.Title = std::string(text::TrimSpace(utf8::FromRunes(n.OriginRunes)));
      }
      e.Level = n.HeadingLevel < 1 ? 1 : n.HeadingLevel;
      outline.push_back(std::move(e));
    }
    for (const auto& c : n.Children) next.push_back(c.get());
    // Cells are walked without looking at IsVMergeContinue, so a heading in a merge continuation
    // is listed, whereas CollectTreeTextEntries passes such cells over.
    if (n.Table != nullptr)
      for (const auto& row : n.Table->Rows)
        for (const auto& cell : row)
          for (const auto& c : cell.Children) next.push_back(c.get());
  });
  return outline;
}

}  // namespace tendra::parse
