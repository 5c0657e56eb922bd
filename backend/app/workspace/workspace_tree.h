// The content panel of the pair workspace: where the project's focus keywords
// occur in both documents (with the matches that cover an occurrence in A), and
// the pair's similar content as a tree of chapters of document A, clusters of
// matches, single matches and their aligned sentence pairs.
//
// Tender-excluded matches take no part in either half. Every list the panel
// writes is its own copy. Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/content_tree_dto.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

inline constexpr int kTreeParagraphLabelRunes = 100;
inline constexpr int kTreeSentenceLabelRunes = 80;

// One aligned pair of sections as the outline builder reports it.
struct SectionAlignmentRef {
  std::string SectionAID;
  std::string SectionBID;
  std::string TitleA;
  std::string TitleB;
  double TitleScore = 0;
};

using json::ToJson;

// focusKeywords: already normalised. Null documents hold no keyword.
ContentAlignmentDTO buildContentAlignment(const std::vector<std::string>& focusKeywords,
                                          const normalize::NormalizedDocument* normA,
                                          const normalize::NormalizedDocument* normB,
                                          const std::vector<MatchAnchorDTO>& matches,
                                          const std::vector<SectionAlignmentRef>& alignments);

std::vector<KeywordEvidenceDTO> buildKeywordEvidence(const std::vector<std::string>& focusKeywords,
                                                     const normalize::NormalizedDocument* normA,
                                                     const normalize::NormalizedDocument* normB,
                                                     const std::vector<MatchAnchorDTO>& matches);

// Chapters ordered by their smallest A index, then id. A match whose own
// section id names no section of A is left out; a match without a section id
// outside every section but the leading "s0" goes to "chapter-unassigned".
std::optional<std::vector<ContentTreeNodeDTO>> buildContentTree(const std::vector<normalize::Section>& sectionsA,
                                                                const std::vector<MatchAnchorDTO>& matches,
                                                                const std::vector<SectionAlignmentRef>& alignments);

// ---- helpers, exposed for their tests ----------------------------------------------------

std::vector<ContentTreeNodeDTO> buildClusterChildren(const std::vector<const MatchAnchorDTO*>& matches);
ContentTreeNodeDTO paragraphTreeNode(const MatchAnchorDTO& m);
std::vector<ContentTreeNodeDTO> sentenceTreeChildren(const MatchAnchorDTO& m);
std::string formatChapterLabel(const std::string& titleA, const std::string& titleB);

}  // namespace tendra::app
