// Sections of two bids paired one to one by title, and for each pair how many
// of A's comparable paragraphs in the section take part in a match.
//
// Section ranges are positions in the paragraph list, [ParaStart, ParaEnd)
// as the normalizer writes them. Pure functions; ties between equal title
// scores are broken by A's ParaStart, then B's, so the alignment is the same on
// every run. Safe on any thread.
#pragma once

#include <set>
#include <string_view>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"

namespace tendra::similarity {

inline constexpr double kSectionTitleMinScore = 0.42;

struct SectionPair {
  normalize::Section SectionA;
  normalize::Section SectionB;
  double TitleScore = 0;
};

struct SectionDupStat {
  std::string SectionAID;
  std::string SectionATitle;
  std::string SectionBID;
  std::string SectionBTitle;
  double TitleScore = 0;
  int MatchCount = 0;
  double Coverage = 0;
};
// Keys "sectionAId", "sectionATitle", "sectionBId" and "sectionBTitle" (left
// out when empty), "titleScore" (left out when 0), "matchCount", "coverage".
using json::ToJson;

TENDRA_JSON_RECORD(SectionDupStat, "section dup stat",
                   json::Field("sectionAId", &R::SectionAID),
                   json::Field("sectionATitle", &R::SectionATitle),
                   json::Field("sectionBId", &R::SectionBID).OmitEmpty(),
                   json::Field("sectionBTitle", &R::SectionBTitle).OmitEmpty(),
                   json::Field("titleScore", &R::TitleScore).OmitEmpty().Plain(),
                   json::Field("matchCount", &R::MatchCount),
                   json::Field("coverage", &R::Coverage).Plain())

// Leaves out "s0", catalog sections and those titled "全文", "文首" or "目录";
// pairs scoring at least 0.42 are taken best first, each section once; the
// result is ordered by A's ParaStart.
std::vector<SectionPair> AlignSections(const std::vector<normalize::Section>& a,
                                       const std::vector<normalize::Section>& b);

// One statistic per pair with a matched paragraph: matched and compared
// paragraphs of A's section (paragraphs out of comparison not counted).
std::vector<SectionDupStat> AggregateSectionDupStats(const std::vector<SectionPair>& pairs,
                                                     const std::vector<normalize::Paragraph>& parasA,
                                                     const std::set<int>& matchedA);

// 1 for equal normalised titles, else the higher of the 3-gram Jaccard and
// overlap scores; 0 when either title normalises to nothing.
double sectionTitleScore(std::string_view a, std::string_view b);

}  // namespace tendra::similarity
