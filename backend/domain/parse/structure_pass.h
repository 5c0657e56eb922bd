// The structure pass "sp06": labels the parse-node tree of a parsed document
// (tables, TOC lines, headings, hard breaks), keeps one TOC near the front, links
// TOC lines to the body headings they name, rebuilds the outline and the TOC
// regions, grades the structure capability and writes the structure keys into the
// document's raw metadata.
//
// Every parser ends with FinalizeParsedWithStructure; the importer calls
// EnsureStructureAnnotated on documents read back from its parse cache. The pass is
// synchronous, changes the document it is given in place, and must not run while
// another thread reads that document. It never fails: an absent document or tree
// is reported in the returned diagnostics ("nil_doc", "empty_tree").
//
// Raw-metadata keys written (a run never removes keys): "structure_capability",
// "structure_pass_version", "structure_note", "outline_count" on every run over a
// non-empty tree; "toc_region_count" and "table_count" when above 0;
// "toc_heading_align" and "toc_align_rate" when a TOC line was aligned;
// "structure_diag" (at most 500 decisions stored).
#pragma once

#include <string>
#include <vector>

#include "backend/domain/parse/model.h"
#include "backend/domain/parse/structure_records.h"

namespace tendra::parse {

// The parsers' entry: keeps the untouched tree once as the engine tree, then runs
// the pass. nullptr gives diagnostics with the single warning "nil_doc".
StructureDiag FinalizeParsedWithStructure(ParsedDocument* doc);

// Reruns the pass from the engine tree when the stored pass version (raw
// "structure_pass_version", else the tree's own) is not "sp06". True when the
// pass ran; false for an absent or empty tree, a current version, or an engine
// tree that cannot be restored (the document then keeps its older labels).
bool EnsureStructureAnnotated(ParsedDocument* doc);

// One run of the pass over the document's current tree.
StructureDiag RunStructurePass(ParsedDocument* doc);

// The document format the pass works to: raw "format_source", else raw "format"
// (trimmed, case kept), else from the parser name: "pdf", "doc" or "docx".
std::string detectFormat(const ParsedDocument& doc);

// Stores the JSON of diag as raw "structure_diag", cut to the first 500 decisions
// with the warning "decisions_truncated:<full count>"; diag itself is unchanged.
void attachStructureDiag(ParsedDocument* doc, const StructureDiag* diag);

// The text entries of a tree in reading order, cell paragraphs included (vertical-
// merge continuations skipped), Word field residue left out. Absent tree: none.
std::vector<TreeTextEntry> CollectTreeTextEntries(const ParseDocument* tree);

// TOC regions of a tree without labels: every maximal run of consecutive TOC
// entries is one region.
std::vector<TOCInfo> BuildTOCInfosFromTree(const ParseDocument* tree);

// TOC regions of a labelled tree: TOC "yes" entries (or flagged ones where the
// node has no TOC label); more than 40 consecutive other entries close a region.
// Rebuilds the tree's node map.
std::vector<TOCInfo> BuildTOCInfosFromLabeledTree(ParseDocument* tree);

}  // namespace tendra::parse
