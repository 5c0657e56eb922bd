// The pair's collusion clues: entity reviews grouped by kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

using json::ToJson;

// One pair of text segments, side A and side B, with the entities they share. The defaults make a
// fresh record valid to write as it stands.
struct EntityReviewDTO {
  std::string ID;
  // Both indexes are written even at 0, so the first segment is not mistaken for a missing one.
  int SegAIndex = 0;
  int SegBIndex = 0;
  double Score = 0;
  std::vector<std::string> EntityKinds;   // sorted labels; written as null when empty
  std::vector<std::string> SharedValues;  // "label：value", labels then values in byte order
  std::string TextA;
  std::string TextB;
  // The previews are separate strings that the code filling the record must set; nothing here
  // derives them from TextA and TextB.
  std::string TextAPreview;
  std::string TextBPreview;
  // 0 stands for no page: the field is then left out of the JSON, so a reader must accept its
  // absence.
  int PageA = 0;
  int PageB = 0;
  std::string PageLabelA;
  std::string PageLabelB;
  // Compares member by member, Score exactly and without tolerance; a NaN score makes a record
  // unequal even to itself.
  bool operator==(const EntityReviewDTO&) const = default;
};

// One shared value of one kind, with the number of times it was hit.
struct EntityClueGroupDTO {
  std::string Kind;  // "company", "person", "phone", "credit_code", "id_card", "address" or "other"
  std::string Label;
  std::string Value;
  int HitCount = 0;
  // When false it is left out of the JSON, so an absent "reviewOnly" reads as false.
  bool ReviewOnly = false;  // at least one hit came from an entity review
  bool operator==(const EntityClueGroupDTO&) const = default;
};

// The counts are stored on their own and not computed from EntityGroups, so whoever fills the
// record must keep them in step.
struct CollusionCluesDTO {
  std::string FormatAdvice;
  std::vector<EntityClueGroupDTO> EntityGroups;  // [] when none
  std::vector<std::string> MetadataFlags;        // written as null when empty
  int64_t ImageExactCount = 0;
  int64_t ImageSimilarCount = 0;
  int ReviewCount = 0;
  int ConfirmedEntityCount = 0;
  // The lists compare in order, so the same groups in another order count as different.
  bool operator==(const CollusionCluesDTO&) const = default;
};

// The three records treat empty values in three ways: OrNull writes null, OmitEmpty drops the key,
// and a plain Field writes the value as it is. A default EntityReviewDTO thus gives 9 of its 14
// keys, with "entityKinds" as null and without "sharedValues", the pages and the page labels.
// Changing a modifier changes what the page receives.
TENDRA_JSON_RECORD(EntityReviewDTO, "entityReview",
                   json::Field("id", &R::ID),
                   json::Field("segAIndex", &R::SegAIndex),
                   json::Field("segBIndex", &R::SegBIndex),
                   json::Field("score", &R::Score),
                   json::Field("entityKinds", &R::EntityKinds).OrNull(),
                   json::Field("sharedValues", &R::SharedValues).OmitEmpty(),
                   json::Field("textA", &R::TextA),
                   json::Field("textB", &R::TextB),
                   json::Field("textAPreview", &R::TextAPreview),
                   json::Field("textBPreview", &R::TextBPreview),
                   json::Field("pageA", &R::PageA).OmitEmpty(),
                   json::Field("pageB", &R::PageB).OmitEmpty(),
                   json::Field("pageLabelA", &R::PageLabelA).OmitEmpty(),
                   json::Field("pageLabelB", &R::PageLabelB).OmitEmpty())

TENDRA_JSON_RECORD(EntityClueGroupDTO, "entityClueGroup",
                   json::Field("kind", &R::Kind),
                   json::Field("label", &R::Label),
                   json::Field("value", &R::Value),
                   json::Field("hitCount", &R::HitCount),
                   json::Field("reviewOnly", &R::ReviewOnly).OmitEmpty())

TENDRA_JSON_RECORD(CollusionCluesDTO, "collusionClues",
                   json::Field("formatAdvice", &R::FormatAdvice).OmitEmpty(),
                   json::Field("entityGroups", &R::EntityGroups),
                   json::Field("metadataFlags", &R::MetadataFlags).OrNull(),
                   json::Field("imageExactCount", &R::ImageExactCount),
                   json::Field("imageSimilarCount", &R::ImageSimilarCount),
                   json::Field("reviewCount", &R::ReviewCount),
                   json::Field("confirmedEntityCount", &R::ConfirmedEntityCount))

}  // namespace tendra::app
