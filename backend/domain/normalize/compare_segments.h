// The compare form of a text (the one text form in which the whole system
// compares and hashes "clean" text), the mapping of compare-form ranges back to
// the text, and the rule deciding which paragraphs take part in comparison.
//
// Units: compare text, maps and the ranges of MapCleanRangeToDisplay count
// runes; end offsets are exclusive. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/structure_types.h"

namespace tendra::normalize {

// A text in its compare form with the map from compare runes to runes of the
// text it was made from (invalid UTF-8 bytes of that text not counted).
struct CompareForm {
  std::string text;
  engine::OffsetMap map;
};
CompareForm CleanPlainTextForCompareWithMap(std::string_view text);

// A rune range of the text, [start, end), for the compare-form rune range
// [start, end) of the same text.
struct DisplayRange {
  int start = 0;
  int end = 0;
  bool ok = false;
};
DisplayRange MapCleanRangeToDisplay(std::string_view text, int start, int end);
// The same over a compare form already made (for mapping many ranges of one text).
DisplayRange MapCleanRangeToDisplay(const CompareForm& form, int start, int end);

// True when the paragraph stays out of comparison: excluded, catalog, fragment
// or figure placeholder.
bool SkipCompareParagraph(const Paragraph& p);

// One comparable paragraph as the similarity engine takes it. Lives in memory
// only (ToJson exists for diagnostics).
struct CompareSegment {
  int Index = 0;
  std::string Text;
  std::string NormalizedID;
  std::string PathKey;        // trimmed PathKey, else trimmed ParseNodeID
  std::string ParentPathKey;  // "t/<table>" for table paragraphs
  int TableOrd = 0;
  std::string BlockType;
  ::tendra::normalize::Paragraph Paragraph;  // a copy of the whole paragraph
};
using json::ToJson;

TENDRA_JSON_RECORD(CompareSegment, "compare segment",
                   json::Field("index", &R::Index),
                   json::Field("text", &R::Text),
                   json::Field("normalizedId", &R::NormalizedID).OmitEmpty(),
                   json::Field("pathKey", &R::PathKey).OmitEmpty(),
                   json::Field("parentPathKey", &R::ParentPathKey).OmitEmpty(),
                   json::Field("tableOrd", &R::TableOrd).OmitEmpty(),
                   json::Field("blockType", &R::BlockType).OmitEmpty())

std::vector<CompareSegment> ExtractCompareSegmentsFromParagraphs(const std::vector<Paragraph>& paragraphs);
// The table part of the paragraph's path ("t/3"), or empty.
std::string ParentPathKeyOf(const Paragraph& p);
// The comparable paragraphs in order, Index values kept (so possibly not consecutive).
std::vector<Paragraph> ComparableParagraphs(const std::vector<Paragraph>& paragraphs);

}  // namespace tendra::normalize
