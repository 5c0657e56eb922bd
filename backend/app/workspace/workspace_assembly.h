// The pieces of a pair workspace that are not read from one stored record: the
// documents' facts and the matched paragraphs' texts. The workspace's records
// are in wire/pair_workspace_dto.h; CompareWorkspace::GetPairWorkspace
// (app/compare) fills PairWorkspaceDTO.
//
// Plain values; no thread-safety concerns.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/compare_dto.h"
#include "backend/app/wire/compare_result_dto.h"
#include "backend/app/wire/pair_workspace_dto.h"
#include "backend/app/wire/table_row_dto.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/app/workspace/format_compare.h"
#include "backend/app/workspace/image_compare.h"
#include "backend/app/workspace/workspace_clues.h"
#include "backend/app/workspace/workspace_evidence_records.h"
#include "backend/app/workspace/workspace_hints.h"
#include "backend/app/workspace/workspace_manifest.h"
#include "backend/app/workspace/workspace_outline.h"
#include "backend/app/workspace/workspace_tree.h"
#include "backend/app/workspace/workspace_verdict.h"
#include "backend/base/json_fields.h"

namespace tendra::app {

inline constexpr std::string_view kErrMatchIDRequired = "matchId required";
inline constexpr std::string_view kErrMatchOtherPair = "match 不属于该文档对";

using json::ToJson;

// A matched manifest entry with a match id takes the stripped text of that
// match's side as its text, display text and preview; a later match of an id
// replaces an earlier one.
void syncParagraphTexts(std::vector<ParagraphManifestDTO>& manifests, const std::vector<MatchAnchorDTO>& matches,
                        bool sideA);

// The facts of one side: capability from the document's format, structure
// facts from its normalized form.
DocumentPreviewMetaDTO documentPreviewMeta(const document::Document& d, const normalize::NormalizedDocument& norm,
                                           int paragraphCount, const std::string& sidecarSource);

}  // namespace tendra::app
