// Chapter outlines of the pair workspace: per side the display sections with
// their matched-paragraph counts, risk levels and aligned section of the other
// document; the aligned section pairs; and per aligned section of A how much of
// it is duplicated. Reads nothing else, changes nothing; safe on any thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backend/app/wire/section_alignment_dto.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/similarity/section_align.h"

namespace tendra::app {

using json::ToJson;

struct WorkspaceOutlines {
  std::vector<OutlineSectionDTO> A;
  std::vector<OutlineSectionDTO> B;
  std::vector<SectionAlignmentDTO> Alignments;
};
// Whether a structure capability lets outlines and section anchors be trusted:
// "", "full" or "outline_toc".
bool structureAnchorAllowed(std::string_view capability);

// A side gets an outline only with a structure capability of "", "full" or
// "outline_toc".
WorkspaceOutlines buildWorkspaceOutlines(const normalize::NormalizedDocument& a,
                                         const normalize::NormalizedDocument& b,
                                         const std::vector<MatchAnchorDTO>& matches);
std::vector<OutlineSectionDTO> buildOutlineForDoc(const std::vector<normalize::Section>& sections,
                                                  const std::vector<normalize::Paragraph>& paragraphs,
                                                  const std::vector<MatchAnchorDTO>& matches, bool sideA,
                                                  const std::map<std::string, std::string>& aligned);
// The major sections, then every other section holding a matched paragraph,
// ordered by first paragraph, then level.
std::vector<normalize::Section> outlineSectionsForDisplay(const std::vector<normalize::Section>& sections,
                                                          const std::vector<normalize::Paragraph>& paragraphs,
                                                          const std::vector<MatchAnchorDTO>& matches, bool sideA);
// Matched paragraphs of the section (each once, with the level of its first
// visible match) and the risk level they give.
std::pair<int, std::string> sectionMatchStats(const std::vector<normalize::Paragraph>& paragraphs,
                                              const std::vector<MatchAnchorDTO>& matches, bool sideA,
                                              const normalize::Section& section);
// Empty without document A or alignments. Matches of tier "blue" (any case)
// and tender-excluded ones count as unmatched.
std::vector<SectionDupStatDTO> buildSectionDupStatsDTO(const normalize::NormalizedDocument* a,
                                                       const normalize::NormalizedDocument* b,
                                                       const std::vector<MatchAnchorDTO>& matches,
                                                       const std::vector<SectionAlignmentDTO>& alignments);

}  // namespace tendra::app
