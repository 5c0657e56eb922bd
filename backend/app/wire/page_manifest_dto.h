// A document's page manifest as the page reads it: each block's printed page
// and how sure the manifest is of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/json_fields.h"

namespace tendra::app {

using json::ToJson;

// One block's page with its score. The page is written even at 0, but a score of 0 and a false
// LowConf leave no key, so a reader must take a missing key as that default.
struct SidecarPageEntryDTO {
  std::string BlockID;
  int64_t Page = 0;
  double Score = 0;
  bool LowConf = false;
};

// The manifest of one document. Only the id and Available are written in every case: a record with
// just DocID "d1" set becomes docId "d1" and available false, with no other key.
struct DocumentSidecarDTO {
  std::string DocID;
  bool Available = false;
  std::string ConvertedBy;
  double CoveragePct = 0;
  int64_t MaxPage = 0;
  // An empty list leaves no key, so a reader cannot count on an array being there, even when
  // Available is true.
  std::vector<SidecarPageEntryDTO> Entries;
};
TENDRA_JSON_RECORD(SidecarPageEntryDTO, "sidecarPageEntry",
                   json::Field("blockId", &R::BlockID),
                   json::Field("page", &R::Page),
                   json::Field("score", &R::Score).OmitEmpty().Plain(),
                   json::Field("lowConfidence", &R::LowConf).OmitEmpty())

TENDRA_JSON_RECORD(DocumentSidecarDTO, "documentSidecar",
                   json::Field("docId", &R::DocID),
                   json::Field("available", &R::Available),
                   json::Field("convertedBy", &R::ConvertedBy).OmitEmpty(),
                   json::Field("coveragePct", &R::CoveragePct).OmitEmpty().Plain(),
                   json::Field("maxPage", &R::MaxPage).OmitEmpty(),
                   json::Field("entries", &R::Entries).OmitEmpty())

}  // namespace tendra::app
