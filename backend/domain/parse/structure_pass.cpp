/*
 * Labels a parsed document's tree and turns the labels into an outline, TOC regions, a capability
 * grade and raw metadata. RunStructurePass walks the nodes, settles the front TOC and aligns TOC
 * entries to headings; outline and regions come after that because they read the final labels. One
 * StructureAccumulators gathers decisions, warnings and counts along the way. The labels are
 * written into the tree itself, so FinalizeParsedWithStructure takes a snapshot first, and
 * EnsureStructureAnnotated goes back to that snapshot before a rerun.
 */
#include "backend/domain/parse/structure_pass.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse {
namespace {

// Measured in text entries, not nodes: blank nodes and Word field residue do not use up the gap.
constexpr int64_t kTOCRegionGapLimit = 40;

bool Contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

// A missing key and a blank value both give an empty string, so detectFormat moves on to its next
// source in either case.
std::string MetaTrimmed(const ParsedDocument& doc, const char* key) {
  auto it = doc.RawMetadata.find(key);
  if (it == doc.RawMetadata.end()) return {};
  return std::string(text::TrimSpace(it->second));
}

// The order of the tests is the rule: "doc" is text only whatever was found, and "pdf" is never
// graded full, even with tables. For other formats one table outranks any outline. The comparison
// is exact, so "PDF" falls under the general rules.
std::string DecideCapability(std::string_view format, int64_t tables, size_t outline, size_t regions) {
  if (format == "doc") return kCapabilityTextOnly;
  const bool hasOutline = outline > 0 || regions > 0;
  if (format == "pdf") return hasOutline ? kCapabilityOutlineTOC : kCapabilityLinear;
  if (tables > 0) return kCapabilityFull;
  return hasOutline ? kCapabilityOutlineTOC : kCapabilityLinear;
}

StructureDiag NewDiag() {
  StructureDiag d;
  d.PassVersion = kStructurePassVersion;
  return d;
}

TOCEntry EntryOf(const TreeTextEntry& e) {
  TOCEntry t;
  t.ParseNodeID = e.PathKey;
  t.Text = e.Text;
  t.Level = e.Level;
  t.TargetAnchor = e.Anchor;
  return t;
}

}  // namespace

std::string detectFormat(const ParsedDocument& doc) {
  if (std::string v = MetaTrimmed(doc, "format_source"); !v.empty()) return v;
  if (std::string v = MetaTrimmed(doc, "format"); !v.empty()) return v;
  const std::string name = unicode::ToLower(doc.ParserName);
  if (Contains(name, "pdf")) return "pdf";
  // "docx" contains "doc", so the longer name has to be ruled out here. Names matching nothing end
  // as "docx".
  if (Contains(name, "doc") && !Contains(name, "docx")) return "doc";
  return "docx";
}

std::vector<TreeTextEntry> CollectTreeTextEntries(const ParseDocument* tree) {
  std::vector<TreeTextEntry> entries;
  walkTreePreOrder(tree, [&](ParseNode& n, std::vector<ParseNode*>& next) {
    // A table contributes its cells only; its own text and its direct children are passed over by
    // the early return.
    if (hasTableData(n)) {
      for (const auto& row : n.Table->Rows)
        for (const auto& cell : row) {
          if (cell.IsVMergeContinue) continue;
          for (const auto& c : cell.Children) next.push_back(c.get());
        }
      return;
    }
    std::string t = structNodeText(n);
    // Dropping a node's text does not drop what is below it: the children are queued either way.
    if (!t.empty() && !IsWordFieldJunk(t)) {
      TreeTextEntry e;
      e.PathKey = n.ParseNodeID;
      e.Text = std::move(t);
      // Levels run from 1 to 3: a list level of -1 or 0 gives 1, 1 gives 2, and 5 is capped at 3.
      e.Level = n.Style.NumILvl < 0 ? 1 : std::min<int64_t>(n.Style.NumILvl + 1, 3);
      e.Anchor = n.Style.TOCTargetAnchor;
      e.IsTOC = n.IsTOC || nodeTypeIs(n, kNodeTOC) || n.Style.TOCEntry;
      entries.push_back(std::move(e));
    }
    for (const auto& c : n.Children) next.push_back(c.get());
  });
  return entries;
}

std::vector<TOCInfo> BuildTOCInfosFromTree(const ParseDocument* tree) {
  std::vector<TOCInfo> regions;
  bool open = false;
  for (const TreeTextEntry& e : CollectTreeTextEntries(tree)) {
    if (!e.IsTOC) {
      // One ordinary entry closes the region at once, with no gap allowed as in the labelled
      // variant. Blank nodes yield no entry and so do not split a region.
      open = false;
      continue;
    }
    if (!open) {
      regions.push_back({});
      regions.back().StartParseNodeID = e.PathKey;
      open = true;
    }
    regions.back().EndParseNodeID = e.PathKey;
    regions.back().Entries.push_back(EntryOf(e));
  }
  return regions;
}

std::vector<TOCInfo> BuildTOCInfosFromLabeledTree(ParseDocument* tree) {
  std::vector<TOCInfo> regions;
  if (tree == nullptr) return regions;
  const std::vector<TreeTextEntry> entries = CollectTreeTextEntries(tree);
  if (entries.empty()) return regions;
  // Labels live on the nodes, not on the entries, and are looked up by id below; a stale map would
  // give labels of an older tree or none.
  tree->RebuildNodeMap();
  bool open = false;
  TOCInfo current;
  int64_t gap = 0;
  for (const TreeTextEntry& e : entries) {
    bool isTOC = e.IsTOC;
    auto it = tree->NodeMap.find(e.PathKey);
    // A label that is set overrides the flags in both directions, so a TOC-styled line labelled
    // "no" is ordinary text here.
    if (it != tree->NodeMap.end() && it->second != nullptr && IsSet(it->second->TOCState))
      isTOC = IsYes(it->second->TOCState);
    if (isTOC) {
      if (!open) {
        current = TOCInfo{};
        current.StartParseNodeID = e.PathKey;
        open = true;
      }
      current.Entries.push_back(EntryOf(e));
      current.EndParseNodeID = e.PathKey;
      gap = 0;
      continue;
    }
    if (!open) continue;
    // The counter is raised before the test: the 40th ordinary entry in a row gives 40 and keeps
    // the region open, the 41st closes it. EndParseNodeID still names the last TOC entry, so the
    // gap is not part of the region.
    if (++gap > kTOCRegionGapLimit) {
      regions.push_back(std::move(current));
      open = false;
      gap = 0;
    }
  }
  // A region still open at the end of the document has not been stored by the loop.
  if (open) regions.push_back(std::move(current));
  return regions;
}

void attachStructureDiag(ParsedDocument* doc, const StructureDiag* diag) {
  if (doc == nullptr || diag == nullptr) return;
  Json j;
  if (diag->Decisions.size() > kStoredDecisionCap) {
    // The cut is made on a copy, so the caller keeps the full decision list.
    StructureDiag stored = *diag;
    stored.Decisions.resize(kStoredDecisionCap);
    stored.Warnings.push_back("decisions_truncated:" + std::to_string(diag->Decisions.size()));
    j = ToJson(stored);
  } else {
    j = ToJson(*diag);
  }
  doc->RawMetadata["structure_diag"] = DumpJson(j);
}

StructureDiag RunStructurePass(ParsedDocument* doc) {
  StructureDiag result = NewDiag();
  // Returns before the metadata is touched, so an empty document gains no structure keys and no
  // stored version.
  if (doc == nullptr || doc->Tree == nullptr || doc->Tree->Nodes.empty()) {
    result.Warnings.push_back("empty_tree");
    return result;
  }
  ParseDocument& tree = *doc->Tree;
  tree.RebuildNodeMap();
  const std::string format = detectFormat(*doc);
  StructureAccumulators acc;

  for (const auto& n : tree.Nodes) labelWalk(n.get(), format, acc);
  applyTOCFrontWindowAndClusters(&tree, format, acc);
  std::vector<TOCHeadingAlign> alignments = alignTOCEntriesToHeadings(&tree, format, acc);

  std::vector<OutlineEntry> outline = rebuildOutlineFromTree(&tree);
  std::vector<TOCInfo> regions = BuildTOCInfosFromLabeledTree(&tree);
  // The sizes are taken before both lists are moved into the tree and can no longer be counted.
  const int64_t outlineN = static_cast<int64_t>(outline.size());
  const int64_t regionN = static_cast<int64_t>(regions.size());
  const std::string capability = DecideCapability(format, acc.tableCount, outline.size(), regions.size());
  tree.TOCInfos = std::move(regions);
  tree.Outline = std::move(outline);
  tree.StructurePassVersion = kStructurePassVersion;
  tree.StructureCapability = capability;
  // Appended after the warnings already on the tree, so the reader's own come first. The result
  // later copies this combined list.
  tree.Warnings.insert(tree.Warnings.end(), acc.warnings.begin(), acc.warnings.end());

  result.Capability = capability;
  result.OutlineN = outlineN;
  result.TOCN = regionN;
  result.TableN = acc.tableCount;
  result.HardBreakN = acc.hardBreakCount;
  result.AlignN = static_cast<int64_t>(alignments.size());
  result.Alignments = std::move(alignments);
  result.Decisions = std::move(acc.decisions);

  const int64_t tocYes = countTOCYesLeaves(tree);
  // The divisor is the number of TOC "yes" leaves, as in 5 of 7 giving 0.71. Without such leaves
  // there is no division and the rate keeps its initial value.
  if (tocYes > 0) result.AlignRate = static_cast<double>(result.AlignN) / static_cast<double>(tocYes);

  std::string note = CapabilityUserNoteDetailed(capability, result.OutlineN, result.TOCN, result.TableN);
  if (result.AlignN > 0 && tocYes > 0) note += fmt::format("；目录对齐 {}/{}", result.AlignN, tocYes);

  auto& meta = doc->RawMetadata;
  meta["structure_capability"] = capability;
  meta["structure_pass_version"] = kStructurePassVersion;
  meta["structure_note"] = note;
  meta["outline_count"] = std::to_string(result.OutlineN);
  if (result.TOCN > 0) meta["toc_region_count"] = std::to_string(result.TOCN);
  if (result.TableN > 0) meta["table_count"] = std::to_string(result.TableN);
  if (result.AlignN > 0) {
    meta["toc_heading_align"] = DumpJson(ToJson(result.Alignments));
    meta["toc_align_rate"] = fmt::format("{:.2f}", result.AlignRate);
  }

  result.Warnings.insert(result.Warnings.end(), tree.Warnings.begin(), tree.Warnings.end());
  // Comes last so that the stored diagnostics hold the final counts, rate and warnings.
  attachStructureDiag(doc, &result);
  return result;
}

StructureDiag FinalizeParsedWithStructure(ParsedDocument* doc) {
  if (doc == nullptr) {
    StructureDiag d = NewDiag();
    d.Warnings.push_back("nil_doc");
    return d;
  }
  // Has to precede the pass, which would otherwise leave its own labels in the tree kept as
  // untouched.
  doc->SnapshotEngineTree();
  return RunStructurePass(doc);
}

bool EnsureStructureAnnotated(ParsedDocument* doc) {
  if (doc == nullptr || doc->Tree == nullptr || doc->Tree->Nodes.empty()) return false;
  std::string version;
  if (auto it = doc->RawMetadata.find("structure_pass_version"); it != doc->RawMetadata.end()) version = it->second;
  // The tree's version is consulted only when the raw key is missing or empty; a raw value wins
  // even if the two differ.
  if (version.empty()) version = doc->Tree->StructurePassVersion;
  if (version == kStructurePassVersion) return false;
  // Without an engine tree the current one is copied, with whatever labels it carries, and the
  // metadata key records that this happened. The rerun then starts from those labels instead of
  // from a clean tree.
  if (doc->EngineTree == nullptr || doc->EngineTree->Nodes.empty()) {
    doc->EngineTree = CloneParseDocument(doc->Tree.get());
    doc->RawMetadata[kMetaStructureEngineCached] = "1";
  }
  if (!doc->RestoreTreeFromEngine()) return false;
  RunStructurePass(doc);
  return true;
}

}  // namespace tendra::parse
