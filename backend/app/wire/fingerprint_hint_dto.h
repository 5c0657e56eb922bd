// The pair's fingerprint hints: passages the fingerprints share that no match
// covers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/similarity/fingerprint_hints.h"

namespace tendra::app {

using json::ToJson;

// One place the two sides share: a segment index and a page on each side. The segment indexes are
// written even at 0, so a hit in the first segment keeps both keys, while a page of 0 or an empty
// label leaves no key.
struct FingerprintHitDTO {
  int SegAIndex = 0;
  int SegBIndex = 0;
  int PageA = 0;
  int PageB = 0;
  std::string PageLabelA;
  std::string PageLabelB;
  // The defaulted comparison covers every member, so a field added later takes part without
  // further work.
  bool operator==(const FingerprintHitDTO&) const = default;
};

// One hint as the page reads it. It has its own segment pair and pages beside those of its single
// hits, and nothing here derives one from the other, so the code that fills it sets both.
struct FingerprintHintDTO {
  std::string ID;
  int SegAIndex = 0;
  int SegBIndex = 0;
  std::vector<FingerprintHitDTO> Hits;
  std::vector<int> HitsA;
  std::vector<int> HitsB;
  // Kept apart from the lists and written even at 0. It is not computed from Hits, so a change to
  // the lists must update it too.
  int HitCount = 0;
  std::vector<std::string> ReasonCodes;
  // Both scores take part in the defaulted equality as exact doubles, so two hints that differ
  // only by a rounding step are unequal.
  double WinnowScore = 0;
  double EvidenceScore = 0;
  int PageA = 0;
  int PageB = 0;
  std::string PageLabelA;
  std::string PageLabelB;
  std::string TextA;
  std::string TextB;
  std::string TextAPreview;
  std::string TextBPreview;
  bool operator==(const FingerprintHintDTO&) const = default;
};

TENDRA_JSON_RECORD(FingerprintHitDTO, "fingerprintHit",
                   json::Field("segAIndex", &R::SegAIndex),
                   json::Field("segBIndex", &R::SegBIndex),
                   json::Field("pageA", &R::PageA).OmitEmpty(),
                   json::Field("pageB", &R::PageB).OmitEmpty(),
                   json::Field("pageLabelA", &R::PageLabelA).OmitEmpty(),
                   json::Field("pageLabelB", &R::PageLabelB).OmitEmpty())

TENDRA_JSON_RECORD(FingerprintHintDTO, "fingerprintHint",
                   json::Field("id", &R::ID),
                   json::Field("segAIndex", &R::SegAIndex),
                   json::Field("segBIndex", &R::SegBIndex),
                   json::Field("hits", &R::Hits).OmitEmpty(),
                   json::Field("hitsA", &R::HitsA).OmitEmpty(),
                   json::Field("hitsB", &R::HitsB).OmitEmpty(),
                   json::Field("hitCount", &R::HitCount),
                   json::Field("reasonCodes", &R::ReasonCodes).OmitEmpty(),
                   json::Field("winnowScore", &R::WinnowScore),
                   json::Field("evidenceScore", &R::EvidenceScore),
                   json::Field("pageA", &R::PageA).OmitEmpty(),
                   json::Field("pageB", &R::PageB).OmitEmpty(),
                   json::Field("pageLabelA", &R::PageLabelA).OmitEmpty(),
                   json::Field("pageLabelB", &R::PageLabelB).OmitEmpty(),
                   json::Field("textA", &R::TextA),
                   json::Field("textB", &R::TextB),
                   json::Field("textAPreview", &R::TextAPreview),
                   json::Field("textBPreview", &R::TextBPreview))

}  // namespace tendra::app
