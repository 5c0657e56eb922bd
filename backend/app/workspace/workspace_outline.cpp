/*
 * Builds the per-side chapter outlines, the section pairs and the duplication figures for the A
 * side. buildWorkspaceOutlines aligns the two section lists once, turns the pairs into an ID
 * lookup for each direction, and hands each lookup to buildOutlineForDoc. That function picks the
 * sections to display and rates each with sectionMatchStats, which is also what decides whether a
 * minor section is displayed at all. Duplication figures are a separate step: they take alignments
 * already in DTO form and resolve the IDs back to sections.
 */
#include "backend/app/workspace/workspace_outline.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "backend/base/text.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/similarity/section_align.h"

namespace tendra::app {

// Two numbering schemes meet here. A section's ParaStart and ParaEnd are positions in the
// paragraph vector, while a match names its paragraph by the Index value, so the section is first
// turned into a set of Index values. Order of the matches matters: only the first non-excluded
// match of a paragraph contributes its level, so a "high" match that follows a "low" one on the
// same paragraph does not raise the section.
std::pair<int, std::string> sectionMatchStats(const std::vector<normalize::Paragraph>& paragraphs,
                                              const std::vector<MatchAnchorDTO>& matches, bool sideA,
                                              const normalize::Section& section) {
  std::unordered_set<int> inSection;
  const int n = static_cast<int>(paragraphs.size());
  // The range is half-open and clamped to the vector: with 10 paragraphs, -1..12 becomes 0..10. An
  // empty or inverted range leaves the set empty, which ends in {0, "none"}.
  for (int i = std::max(section.ParaStart, 0); i < std::min(section.ParaEnd, n); ++i)
    inSection.insert(paragraphs[static_cast<size_t>(i)].Index);
  std::unordered_set<int> counted;
  bool high = false;
  bool medium = false;
  // Every matched paragraph is counted, also in a section already rated "high".
  for (const auto& m : matches) {
    if (m.ExcludedByTender) continue;
    const int seg = sideA ? m.SegAIndex : m.SegBIndex;
    // Membership is tested before the insert so that paragraphs of other sections never enter the
    // count.
    if (!inSection.contains(seg) || !counted.insert(seg).second) continue;
    high = high || m.HighlightLevel == "high";
    medium = medium || m.HighlightLevel == "medium";
  }
  // The strongest level wins, whatever the number of paragraphs behind it. Three paragraphs rated
  // low, medium and medium give {3, "mid"}; note that the match level "medium" becomes the risk
  // level "mid", and a level that is neither "high" nor "medium" counts as "low".
  if (high) return {static_cast<int>(counted.size()), "high"};
  if (medium) return {static_cast<int>(counted.size()), "mid"};
  if (!counted.empty()) return {static_cast<int>(counted.size()), "low"};
  return {0, "none"};
}

std::vector<normalize::Section> outlineSectionsForDisplay(const std::vector<normalize::Section>& sections,
                                                          const std::vector<normalize::Paragraph>& paragraphs,
                                                          const std::vector<MatchAnchorDTO>& matches, bool sideA) {
  std::vector<normalize::Section> out;
  // Holds the IDs already in the result, so that a section is shown once even when both passes
  // would pick it or the input repeats an ID.
  std::unordered_set<std::string> ids;
  for (auto& s : normalize::FilterMajorOutlineSections(sections))
    if (ids.insert(s.ID).second) out.push_back(std::move(s));
  for (const auto& s : sections) {
    if (ids.contains(s.ID)) continue;
    // The ID is recorded only once the section has a match. A section without one therefore does
    // not block a later section with the same ID that has one.
    if (sectionMatchStats(paragraphs, matches, sideA, s).first > 0 && ids.insert(s.ID).second) out.push_back(s);
  }
  // The second pass appends minor sections behind the major ones, so document order has to be
  // restored. Level breaks ties: a chapter (5, 1) comes before its first subsection (5, 2)
  // starting at the same paragraph.
  std::sort(out.begin(), out.end(), [](const normalize::Section& a, const normalize::Section& b) {
    return std::tie(a.ParaStart, a.Level) < std::tie(b.ParaStart, b.Level);
  });
  return out;
}

std::vector<OutlineSectionDTO> buildOutlineForDoc(const std::vector<normalize::Section>& sections,
                                                  const std::vector<normalize::Paragraph>& paragraphs,
                                                  const std::vector<MatchAnchorDTO>& matches, bool sideA,
                                                  const std::map<std::string, std::string>& aligned) {
  std::vector<OutlineSectionDTO> out;
  if (sections.empty()) return out;
  for (const auto& s : outlineSectionsForDisplay(sections, paragraphs, matches, sideA)) {
    // The section titled "全文" (whole text) is dropped when the document has other sections, but
    // kept when it is the sole one, so that such a document still gets an outline entry. The size
    // tested is that of the full input, not of the filtered list.
    if (s.Title == "全文" && sections.size() > 1) continue;
    // "文首" (start of text) needs at least two paragraphs to be listed: 0..1 is dropped, 0..2
    // stays.
    if (s.Title == "文首" && s.ParaEnd - s.ParaStart <= 1) continue;
    // Values are given by position, so their order has to follow OutlineSectionDTO.
    OutlineSectionDTO o{s.ID, s.Title, s.Level, s.ParentID, s.Kind, s.OutlineSource, s.ParaStart, s.ParaEnd, s.Page};
    std::tie(o.MatchedCount, o.RiskLevel) = sectionMatchStats(paragraphs, matches, sideA, s);
    // The section takes the normalized ID of its first paragraph. A start outside the vector
    // leaves the field at its default.
    if (s.ParaStart >= 0 && s.ParaStart < static_cast<int>(paragraphs.size()))
      o.NormalizedID = paragraphs[static_cast<size_t>(s.ParaStart)].NormalizedID;
    if (auto it = aligned.find(s.ID); it != aligned.end()) o.AlignedWith = it->second;
    out.push_back(std::move(o));
  }
  return out;
}

bool structureAnchorAllowed(std::string_view capability) {
  return capability.empty() || capability == "full" || capability == "outline_toc";
}

WorkspaceOutlines buildWorkspaceOutlines(const normalize::NormalizedDocument& a,
                                         const normalize::NormalizedDocument& b,
                                         const std::vector<MatchAnchorDTO>& matches) {
  WorkspaceOutlines out;
  std::map<std::string, std::string> aToB;
  std::map<std::string, std::string> bToA;
  // Alignment does not depend on the structure capability, so Alignments can be filled while A or
  // B stays empty. If a section occurs in several pairs, the last one decides its AlignedWith.
  for (const auto& p : similarity::AlignSections(a.Sections, b.Sections)) {
    out.Alignments.push_back({p.SectionA.ID, p.SectionB.ID, p.SectionA.Title, p.SectionB.Title, p.TitleScore});
    aToB[p.SectionA.ID] = p.SectionB.ID;
    bToA[p.SectionB.ID] = p.SectionA.ID;
  }
  if (structureAnchorAllowed(a.StructureCapability)) out.A = buildOutlineForDoc(a.Sections, a.Paragraphs, matches, true, aToB);
  if (structureAnchorAllowed(b.StructureCapability))
    out.B = buildOutlineForDoc(b.Sections, b.Paragraphs, matches, false, bToA);
  return out;
}

std::vector<SectionDupStatDTO> buildSectionDupStatsDTO(const normalize::NormalizedDocument* a,
                                                       const normalize::NormalizedDocument* b,
                                                       const std::vector<MatchAnchorDTO>& matches,
                                                       const std::vector<SectionAlignmentDTO>& alignments) {
  // Without document B the function does not return early: secB stays empty, no alignment
  // resolves, and the aggregation runs over an empty pair list.
  if (a == nullptr || alignments.empty()) return {};
  std::unordered_map<std::string, const normalize::Section*> secA;
  std::unordered_map<std::string, const normalize::Section*> secB;
  // The maps point into the documents' own section vectors, which must stay unchanged while the
  // maps are in use. For a repeated ID the first section is kept.
  for (const auto& s : a->Sections) secA.try_emplace(s.ID, &s);
  if (b != nullptr)
    for (const auto& s : b->Sections) secB.try_emplace(s.ID, &s);
  std::vector<similarity::SectionPair> pairs;
  for (const auto& al : alignments) {
    auto ia = secA.find(al.SectionAID);
    auto ib = secB.find(al.SectionBID);
    // An alignment is left out when either of its IDs is unknown in its document.
    if (ia == secA.end() || ib == secB.end()) continue;
    pairs.push_back({*ia->second, *ib->second, al.TitleScore});
  }
  // Only A's paragraph indices are collected, since the aggregation below measures A's paragraphs.
  // The set counts a paragraph with several matches once.
  std::set<int> matched;
  for (const auto& m : matches)
    if (!m.ExcludedByTender && text::AsciiLower(m.EvidenceTier) != "blue") matched.insert(m.SegAIndex);
  return similarity::AggregateSectionDupStats(pairs, a->Paragraphs, matched);
}

}  // namespace tendra::app
