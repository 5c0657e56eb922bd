// The structure view of a normalized document: its outline, its comparable
// paragraphs and how parse blocks map onto them.
#pragma once

#include <string>
#include <vector>

#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

using json::ToJson;

// A section reads on the page as the normalised model writes it.
using DocumentStructureSectionDTO = normalize::Section;

// One comparable paragraph. The index, the text and its preview are written in every case; the
// other members are left out at their zero value, so a reader takes a missing page or splitPart as
// 0 and a missing flag as false.
struct DocumentStructureParagraphDTO {
  int Index = 0;
  std::string ParseBlockID;
  std::string SourceParseBlockID;
  int SplitPart = 0;
  int PhysicalOrdinal = 0;
  std::string SectionID;
  int Page = 0;
  // The flag and the level are written independently of each other, and the record does not check
  // that they agree.
  bool IsHeading = false;
  int HeadingLevel = 0;
  // Start and end are dropped one by one, not as a pair. A range from 0 to 12 goes out as rawEnd
  // 12 without rawStart, and a range from 0 to 0 leaves no key at all. The clean range works the
  // same way.
  int RawStart = 0;
  int RawEnd = 0;
  int CleanStart = 0;
  int CleanEnd = 0;
  std::string Text;
  std::string TextPreview;
  // Uses the normalised model's own type, so a change to that type shows in this record too.
  std::vector<normalize::SentenceUnit> Sentences;
  bool TocHint = false;
};
TENDRA_JSON_RECORD(DocumentStructureParagraphDTO, "documentStructureParagraph",
                   json::Field("index", &R::Index),
                   json::Field("parseBlockId", &R::ParseBlockID).OmitEmpty(),
                   json::Field("sourceParseBlockId", &R::SourceParseBlockID).OmitEmpty(),
                   json::Field("splitPart", &R::SplitPart).OmitEmpty(),
                   json::Field("physicalOrdinal", &R::PhysicalOrdinal).OmitEmpty(),
                   json::Field("sectionId", &R::SectionID).OmitEmpty(),
                   json::Field("page", &R::Page).OmitEmpty(),
                   json::Field("isHeading", &R::IsHeading).OmitEmpty(),
                   json::Field("headingLevel", &R::HeadingLevel).OmitEmpty(),
                   json::Field("rawStart", &R::RawStart).OmitEmpty(),
                   json::Field("rawEnd", &R::RawEnd).OmitEmpty(),
                   json::Field("cleanStart", &R::CleanStart).OmitEmpty(),
                   json::Field("cleanEnd", &R::CleanEnd).OmitEmpty(),
                   json::Field("text", &R::Text),
                   json::Field("textPreview", &R::TextPreview),
                   json::Field("sentences", &R::Sentences).OmitEmpty(),
                   json::Field("tocHint", &R::TocHint).OmitEmpty())

// One parse block's segments. Unlike the stored map entry, an empty list of
// segments is written as [].
struct DocumentStructureBlockSegDTO {
  std::string ParseBlockID;
  std::vector<int> SegIndexes;
  std::string MapKind;
};
// None of the three fields has OmitEmpty, which is what keeps the [] for a block without segments.
// With it on segIndexes, such a block would lose the key.
TENDRA_JSON_RECORD(DocumentStructureBlockSegDTO, "documentStructureBlockSeg",
                   json::Field("parseBlockId", &R::ParseBlockID),
                   json::Field("segIndexes", &R::SegIndexes),
                   json::Field("mapKind", &R::MapKind))

struct DocumentStructureDTO {
  std::string DocID;
  std::string FileName;
  std::string Format;
  std::string StructureVersion;
  std::string OutlineSource;
  std::string StructureCapability;
  std::string StructureNote;
  // Sections and paragraphs are separate lists, not nested: a paragraph carries a SectionID
  // instead. Both are written as [] when empty.
  std::vector<DocumentStructureSectionDTO> Sections;
  std::vector<DocumentStructureParagraphDTO> Paragraphs;
  // Dropped as a whole when it has no entries. One entry with no segments still keeps the key,
  // with an empty segIndexes inside it.
  std::vector<DocumentStructureBlockSegDTO> BlockSegMap;
};
TENDRA_JSON_RECORD(DocumentStructureDTO, "documentStructure",
                   json::Field("docId", &R::DocID),
                   json::Field("fileName", &R::FileName),
                   json::Field("format", &R::Format),
                   json::Field("structureVersion", &R::StructureVersion),
                   json::Field("outlineSource", &R::OutlineSource),
                   json::Field("structureCapability", &R::StructureCapability).OmitEmpty(),
                   json::Field("structureNote", &R::StructureNote).OmitEmpty(),
                   json::Field("sections", &R::Sections),
                   json::Field("paragraphs", &R::Paragraphs),
                   json::Field("blockSegMap", &R::BlockSegMap).OmitEmpty())

}  // namespace tendra::app
