// Records of one structure-pass run: the decisions it made, the TOC lines it linked
// to body headings, and the summary it returns and stores as raw metadata
// "structure_diag". Also the structure leaves: the (node, trimmed text) pairs of
// every node outside tables that has text, in reading order, which the TOC steps
// of the pass scan.
//
// Leaves point at nodes of the tree they came from and do not own them: a leaf
// list is valid only while that tree is alive and unchanged in shape. The functions
// here keep no state and are safe to call on different trees from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/parse/model.h"

namespace tendra::parse {

// Version of the structure pass written with every tree it labels; a parse-cache
// entry labelled by another version is labelled again.
inline constexpr const char* kStructurePassVersion = "sp06";

// At most this many decisions go into the stored "structure_diag" JSON; the
// returned diagnostics keep them all.
inline constexpr size_t kStoredDecisionCap = 500;

// One labelling decision on one node.
struct StructureDecision {
  std::string ParseNodeID;
  std::string Kind;   // "table", "toc", "heading" or "hard_break"
  std::string State;  // a LabelState value
  std::string Reason;
  int64_t Level = 0;        // heading level where the decision carries one
  std::string TextPreview;  // previewText(text, 40) where the decision carries one
};

// One TOC line linked to the body paragraph it names, which became a heading.
struct TOCHeadingAlign {
  std::string TOCNodeID;
  std::string HeadingNodeID;
  std::string Title;  // the normalised TOC title
  int64_t Level = 0;  // inferred from the TOC line, not clamped
  double Score = 0;   // 1 for an anchor match; bonuses can take it above 1
  std::string Method; // "anchor", "text" or "page_text"
};

// Result of one run of the pass.
struct StructureDiag {
  std::string PassVersion;
  std::string Capability;
  int64_t OutlineN = 0;
  int64_t TOCN = 0;
  int64_t TableN = 0;
  int64_t HardBreakN = 0;
  int64_t AlignN = 0;
  double AlignRate = 0;  // AlignN / TOC-yes leaves without catalog titles
  std::vector<TOCHeadingAlign> Alignments;
  std::vector<StructureDecision> Decisions;
  std::vector<std::string> Warnings;
};

// JSON forms. Keys in field order; the optional ones are left out when empty.
TENDRA_JSON_RECORD(StructureDecision, "structure decision",
                   json::Field("parseNodeId", &R::ParseNodeID),
                   json::Field("kind", &R::Kind),
                   json::Field("state", &R::State),
                   json::Field("reason", &R::Reason),
                   json::Field("level", &R::Level).OmitEmpty(),
                   json::Field("textPreview", &R::TextPreview).OmitEmpty())

TENDRA_JSON_RECORD(TOCHeadingAlign, "toc heading alignment",
                   json::Field("tocNodeId", &R::TOCNodeID),
                   json::Field("headingNodeId", &R::HeadingNodeID),
                   json::Field("title", &R::Title),
                   json::Field("level", &R::Level),
                   json::Field("score", &R::Score),
                   json::Field("method", &R::Method))

TENDRA_JSON_RECORD(StructureDiag, "structure diag",
                   json::Field("passVersion", &R::PassVersion),
                   json::Field("capability", &R::Capability),
                   json::Field("outlineCount", &R::OutlineN),
                   json::Field("tocRegionCount", &R::TOCN),
                   json::Field("tableCount", &R::TableN),
                   json::Field("hardBreakCount", &R::HardBreakN),
                   json::Field("tocAlignCount", &R::AlignN).OmitEmpty(),
                   json::Field("tocAlignRate", &R::AlignRate).OmitEmpty(),
                   json::Field("tocHeadingAlignments", &R::Alignments).OmitEmpty(),
                   json::Field("decisions", &R::Decisions).OmitEmpty(),
                   json::Field("warnings", &R::Warnings).OmitEmpty())

// Decoding of the stored forms, for readers of raw metadata: the record must be
// an object. A wrong type or malformed text is an error, never an exception.
Result<StructureDiag> StructureDiagFromJson(const Json& j);
Result<TOCHeadingAlign> TOCHeadingAlignFromJson(const Json& j);

// The accumulators one run shares between its steps.
struct StructureAccumulators {
  std::vector<StructureDecision> decisions;
  std::vector<std::string> warnings;  // pass warnings, appended to the tree's after the run
  int64_t tableCount = 0;             // tables labelled yes
  int64_t hardBreakCount = 0;         // hard-break labels set by the walk and the alignment
};

// A structure leaf: a node outside every table that has text.
struct structLeaf {
  ParseNode* n = nullptr;  // not owned
  std::string text;        // Text trimmed, or the trimmed OriginRunes when Text is blank
};

// The structure leaves in reading order (each node before its children; table
// nodes with table data and everything inside their cells yield none). Iterative,
// so hostile nesting depth cannot exhaust the stack.
std::vector<structLeaf> flattenStructureLeaves(const ParseDocument& tree);

// Structure leaves labelled TOC "yes" whose text is not the catalog title itself.
int64_t countTOCYesLeaves(const ParseDocument& tree);

}  // namespace tendra::parse
