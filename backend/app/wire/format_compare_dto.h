// The pair's format comparison as the page reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/format/detail.h"

namespace tendra::app {

using json::ToJson;

// The in-memory comparison. It has no field description of its own: ToJson copies it into
// FormatCompareRecordDTO, so a new member reaches the page only when the record, its field list
// and ToRecord all gain it.
struct FormatCompareDTO {
  // Held outside Detail, so it can be written when HasDetail is false.
  double OverallScore = 0;
  // Unset only in the score-only record of a pair whose files cannot be parsed:
  // the lists are then absent (null) rather than empty.
  bool HasDetail = false;
  // Read even when HasDetail is false: the shared lists, the limitation note, the source formats
  // and the rest of both summaries are copied either way. Only the dimensions and the font and
  // size counts depend on the flag.
  format::PairDetail Detail;
};

// The written form of FormatCompareDTO: without detail the dimension list and
// both summaries' font and size lists are null together.
struct FormatDimensionDTO {
  std::string Key;
  std::string Label;
  // ToRecord fills this struct by position, and Score and Weight are both doubles, so reordering
  // them would swap the two values without a compile error.
  double Score = 0;
  double Weight = 0;
  std::string Detail;
};
TENDRA_JSON_RECORD(FormatDimensionDTO, "formatDimension",
                   json::Field("key", &R::Key),
                   json::Field("label", &R::Label),
                   json::Field("score", &R::Score),
                   json::Field("weight", &R::Weight),
                   json::Field("detail", &R::Detail).OmitEmpty())

struct FormatCountDTO {
  // One type serves both fonts and sizes, so a size is carried here as text too.
  std::string Name;
  int64_t Count = 0;
};
TENDRA_JSON_RECORD(FormatCountDTO, "formatCount",
                   json::Field("name", &R::Name),
                   json::Field("count", &R::Count))

struct FormatDocSummaryDTO {
  // Three states matter to a reader: null means no detail, an empty array means detail with
  // nothing counted, and otherwise there is one entry for each counted item.
  std::optional<std::vector<FormatCountDTO>> Fonts;
  std::optional<std::vector<FormatCountDTO>> Sizes;
  // A plain vector cannot tell absent from empty, unlike the two optional lists above. OrNull in
  // the field list gives its empty form.
  std::vector<std::string> Headers;
  std::vector<std::string> Footers;
  int64_t TableCount = 0;
  std::vector<int64_t> HeadingLevels;
  int64_t StyledParagraphs = 0;
};
TENDRA_JSON_RECORD(FormatDocSummaryDTO, "formatDocSummary",
                   json::Field("fonts", &R::Fonts),
                   json::Field("sizes", &R::Sizes),
                   json::Field("headers", &R::Headers).OrNull(),
                   json::Field("footers", &R::Footers).OrNull(),
                   json::Field("tableCount", &R::TableCount),
                   json::Field("headingLevels", &R::HeadingLevels).OrNull(),
                   json::Field("styledParagraphs", &R::StyledParagraphs))

struct FormatCompareRecordDTO {
  double OverallScore = 0;
  // Has neither OmitEmpty nor OrNull: the optional itself decides between null and an array.
  std::optional<std::vector<FormatDimensionDTO>> Dimensions;
  // Both summaries are built with the same HasDetail value, so their font and size lists are null
  // on both sides or on neither.
  FormatDocSummaryDTO DocA;
  FormatDocSummaryDTO DocB;
  std::vector<std::string> SharedFonts;
  std::vector<std::string> SharedSizes;
  std::string LimitationNote;
  std::string SourceFormatA;
  std::string SourceFormatB;
};
TENDRA_JSON_RECORD(FormatCompareRecordDTO, "formatCompare",
                   json::Field("overallScore", &R::OverallScore),
                   json::Field("dimensions", &R::Dimensions),
                   json::Field("docA", &R::DocA),
                   json::Field("docB", &R::DocB),
                   json::Field("sharedFonts", &R::SharedFonts).OrNull(),
                   json::Field("sharedSizes", &R::SharedSizes).OrNull(),
                   json::Field("limitationNote", &R::LimitationNote).OmitEmpty(),
                   json::Field("sourceFormatA", &R::SourceFormatA).OmitEmpty(),
                   json::Field("sourceFormatB", &R::SourceFormatB).OmitEmpty())

// Written through FormatCompareRecordDTO.
Json ToJson(const FormatCompareDTO& f);

}  // namespace tendra::app
