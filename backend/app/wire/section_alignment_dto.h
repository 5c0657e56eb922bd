// Both sides' outlines and how their sections align.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/similarity/section_align.h"

namespace tendra::app {

using json::ToJson;

// Equality compares every member, so two sections that differ only in matchedCount or riskLevel
// are not equal.
struct OutlineSectionDTO {
  std::string ID;
  std::string Title;
  int Level = 0;
  std::string ParentID;
  std::string Kind;
  std::string OutlineSource;
  int ParaStart = 0;
  int ParaEnd = 0;
  // Zero is the unset state: the key is then left out, so a reader has to take a missing page as
  // 0.
  int Page = 0;
  int MatchedCount = 0;
  // "none" is a non-empty string and is still written; only a level that was never set drops the
  // key.
  std::string RiskLevel;  // "high", "mid", "low" or "none"
  std::string AlignedWith;
  std::string NormalizedID;
  bool operator==(const OutlineSectionDTO&) const = default;
};

// The score takes part in the defaulted equality as an exact double comparison, with no tolerance.
struct SectionAlignmentDTO {
  std::string SectionAID;
  std::string SectionBID;
  std::string TitleA;
  std::string TitleB;
  double TitleScore = 0;
  bool operator==(const SectionAlignmentDTO&) const = default;
};

// Written as the similarity package writes it.
using SectionDupStatDTO = similarity::SectionDupStat;

// The paragraph range, level and matchedCount carry no omit rule because 0 is a real value there:
// a section starting at paragraph 0 with no matches still writes "paraStart": 0 and
// "matchedCount": 0. Adding OmitEmpty to them would make such a section look incomplete to a
// reader.
TENDRA_JSON_RECORD(OutlineSectionDTO, "outlineSection",
                   json::Field("id", &R::ID),
                   json::Field("title", &R::Title),
                   json::Field("level", &R::Level),
                   json::Field("parentId", &R::ParentID).OmitEmpty(),
                   json::Field("kind", &R::Kind).OmitEmpty(),
                   json::Field("outlineSource", &R::OutlineSource).OmitEmpty(),
                   json::Field("paraStart", &R::ParaStart),
                   json::Field("paraEnd", &R::ParaEnd),
                   json::Field("page", &R::Page).OmitEmpty(),
                   json::Field("matchedCount", &R::MatchedCount),
                   json::Field("riskLevel", &R::RiskLevel).OmitEmpty(),
                   json::Field("alignedWith", &R::AlignedWith).OmitEmpty(),
                   json::Field("normalizedId", &R::NormalizedID).OmitEmpty())

TENDRA_JSON_RECORD(SectionAlignmentDTO, "sectionAlignment",
                   json::Field("sectionAId", &R::SectionAID),
                   json::Field("sectionBId", &R::SectionBID),
                   json::Field("titleA", &R::TitleA),
                   json::Field("titleB", &R::TitleB),
                   json::Field("titleScore", &R::TitleScore))

}  // namespace tendra::app
