// One side's paragraphs as the workspace shows them: marks, sentences, table
// grids and contents blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/app/wire/preview_text.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

using json::ToJson;

// One painted range of a paragraph (LocalRune, end exclusive).
struct DisplayMarkDTO {
  // With Start 2 and End 5 the mark covers runes 2, 3 and 4, so its length is End minus Start.
  // Both ends are written even at 0, which keeps the start key of a mark that opens the paragraph.
  LocalRune Start = 0;
  LocalRune End = 0;
  std::string Kind;  // "match"
  std::string MatchID;
  std::string EvidenceTier;
  bool operator==(const DisplayMarkDTO&) const = default;
};

// One sentence of a paragraph with its range. Start and End are plain ints, not LocalRune as in a
// mark, so the compiler does not check their unit. A start of 0 leaves no key, and a reader must
// take the missing key as 0.
struct SentenceUnitDTO {
  int Index = 0;
  std::string Text;
  int Start = 0;
  int End = 0;
  bool operator==(const SentenceUnitDTO&) const = default;
};

// One cell of a table grid. Row, column and paragraph index are written even at 0, since the first
// row, column or paragraph would otherwise lose its key.
struct TableCellDTO {
  int Row = 0;
  int Col = 0;
  // A span of 0 leaves no key, while a span of 1 is written, so a reader needs a default for the
  // missing case.
  int ColSpan = 0;
  int RowSpan = 0;
  std::string PathKey;
  std::string TextPreview;  // never filled: a cell's text is its paragraph's
  // The link to the cell's text: a reader looks up the paragraph with this index, as the cell
  // carries no text of its own.
  int ParaIndex = 0;
  bool operator==(const TableCellDTO&) const = default;
};

// A table as rows of cells. ColCount is stored, not derived from Rows, and the inner vectors may
// differ in length, so neither can stand in for the other. Each cell carries its own Row and Col
// for its position.
struct TableGridDTO {
  int TableOrd = 0;
  int ColCount = 0;
  std::vector<std::vector<TableCellDTO>> Rows;
  bool operator==(const TableGridDTO&) const = default;
};

// One line of a contents block and what it points to. Each of its fields is left out when empty or
// zero, so an entry with nothing set is written as an empty object.
struct TocEntryDTO {
  std::string ParseNodeID;
  std::string Text;
  int Level = 0;
  std::string TargetAnchor;
  std::string TargetNormID;
  // An index of 0 leaves no key here, so the page cannot tell the first paragraph from an index
  // that was not set. The cell's index of the same name is written at 0.
  int ParaIndex = 0;
  bool operator==(const TocEntryDTO&) const = default;
};

// A contents block: the parse nodes where it starts and ends, and its entries in the order they
// are written.
struct TocBlockDTO {
  std::string StartParseNodeID;
  std::string EndParseNodeID;
  std::vector<TocEntryDTO> Entries;
  bool operator==(const TocBlockDTO&) const = default;
};

// One paragraph with all that the workspace shows of it. Only index, text, textPreview and matched
// are written in every case; the other keys drop out when empty, zero or false, which keeps a long
// list of plain paragraphs small. A reader must therefore give each missing key its default.
struct ParagraphManifestDTO {
  int Index = 0;
  std::string Text;
  std::string TextPreview;
  int TextLength = 0;
  std::string DisplayText;
  // Mark positions count from the start of this paragraph, not of the document, so they cannot be
  // compared with GlobalStart and GlobalEnd.
  std::vector<DisplayMarkDTO> Marks;
  int Page = 0;
  std::string PageLabel;
  std::string ParseBlockID;
  std::string SourceParseBlockID;
  std::string NormalizedID;
  std::string PathKey;  // as stored, not trimmed
  // Part 0 leaves no key, so on the wire it looks the same as a paragraph with no part set.
  int SplitPart = 0;
  int PhysicalOrdinal = 0;
  bool PageUncertain = false;
  bool Matched = false;
  std::string HighlightLevel;
  // MatchID and MatchIDs are separate keys, and nothing here keeps them in step. Code that changes
  // one must consider the other.
  std::string MatchID;
  std::vector<std::string> MatchIDs;
  bool ExcludedByTender = false;  // excluded for any reason
  // Nothing copies one flag to the other, so the code that fills the record must set both, or
  // readers of the two keys would disagree.
  bool Excluded = false;          // same value
  std::string ExcludedReason;
  std::string TenderSource;  // with reason "tender": the tender paragraph it repeats
  std::string SectionID;
  bool IsHeading = false;
  int HeadingLevel = 0;
  std::vector<SentenceUnitDTO> Sentences;
  std::string RawText;
  int RawStart = 0;
  int RawEnd = 0;
  // Clean offsets count bytes while global offsets count runes. In UTF-8 the letter é is two bytes
  // but one rune, so after it a byte offset runs one ahead, and the two kinds must not be mixed or
  // subtracted from each other.
  CleanByte CleanStart = 0;
  CleanByte CleanEnd = 0;
  GlobalRune GlobalStart = 0;
  GlobalRune GlobalEnd = 0;
  std::string BlockType;
  bool TocHint = false;
  int FigureOrdinal = 0;
  std::string ImageRelID;
  std::string ImageMediaName;
  std::string TocTargetNormalizedID;
  // Optional, so a paragraph without a grid differs from one whose grid has no rows. The grid is
  // held by value, so copying the paragraph copies all its cells.
  std::optional<TableGridDTO> TableGrid;
  std::optional<TocBlockDTO> TocBlock;
  int IndentLevel = 0;
  std::string ListMarker;
  std::string FontHint;
  bool TableCellMerged = false;
  // Compares nested marks, sentences, grid and contents block in depth, which is why each of those
  // types defines its own equality.
  bool operator==(const ParagraphManifestDTO&) const = default;
};

// In these field lists the quoted keys are what the page reads, while the member names are
// internal. Renaming a member leaves the JSON unchanged; renaming a key breaks its readers. A
// member added to a struct is not written until it is listed here too.
TENDRA_JSON_RECORD(DisplayMarkDTO, "displayMark",
                   json::Field("start", &R::Start),
                   json::Field("end", &R::End),
                   json::Field("kind", &R::Kind).OmitEmpty(),
                   json::Field("matchId", &R::MatchID).OmitEmpty(),
                   json::Field("evidenceTier", &R::EvidenceTier).OmitEmpty())

TENDRA_JSON_RECORD(SentenceUnitDTO, "sentenceUnit",
                   json::Field("index", &R::Index),
                   json::Field("text", &R::Text),
                   json::Field("start", &R::Start).OmitEmpty(),
                   json::Field("end", &R::End).OmitEmpty())

TENDRA_JSON_RECORD(TableCellDTO, "tableCell",
                   json::Field("row", &R::Row),
                   json::Field("col", &R::Col),
                   json::Field("colSpan", &R::ColSpan).OmitEmpty(),
                   json::Field("rowSpan", &R::RowSpan).OmitEmpty(),
                   json::Field("pathKey", &R::PathKey).OmitEmpty(),
                   json::Field("textPreview", &R::TextPreview).OmitEmpty(),
                   json::Field("paraIndex", &R::ParaIndex))

TENDRA_JSON_RECORD(TableGridDTO, "tableGrid",
                   json::Field("tableOrd", &R::TableOrd),
                   json::Field("colCount", &R::ColCount),
                   json::Field("rows", &R::Rows))

TENDRA_JSON_RECORD(TocEntryDTO, "tocEntry",
                   json::Field("parseNodeId", &R::ParseNodeID).OmitEmpty(),
                   json::Field("text", &R::Text).OmitEmpty(),
                   json::Field("level", &R::Level).OmitEmpty(),
                   json::Field("targetAnchor", &R::TargetAnchor).OmitEmpty(),
                   json::Field("targetNormId", &R::TargetNormID).OmitEmpty(),
                   json::Field("paraIndex", &R::ParaIndex).OmitEmpty())

TENDRA_JSON_RECORD(TocBlockDTO, "tocBlock",
                   json::Field("startParseNodeId", &R::StartParseNodeID).OmitEmpty(),
                   json::Field("endParseNodeId", &R::EndParseNodeID).OmitEmpty(),
                   json::Field("entries", &R::Entries).OmitEmpty())

TENDRA_JSON_RECORD(ParagraphManifestDTO, "paragraphManifest",
                   json::Field("index", &R::Index),
                   json::Field("text", &R::Text),
                   json::Field("textPreview", &R::TextPreview),
                   json::Field("textLength", &R::TextLength).OmitEmpty(),
                   json::Field("displayText", &R::DisplayText).OmitEmpty(),
                   json::Field("marks", &R::Marks).OmitEmpty(),
                   json::Field("page", &R::Page).OmitEmpty(),
                   json::Field("pageLabel", &R::PageLabel).OmitEmpty(),
                   json::Field("parseBlockId", &R::ParseBlockID).OmitEmpty(),
                   json::Field("sourceParseBlockId", &R::SourceParseBlockID).OmitEmpty(),
                   json::Field("normalizedId", &R::NormalizedID).OmitEmpty(),
                   json::Field("pathKey", &R::PathKey).OmitEmpty(),
                   json::Field("splitPart", &R::SplitPart).OmitEmpty(),
                   json::Field("physicalOrdinal", &R::PhysicalOrdinal).OmitEmpty(),
                   json::Field("pageUncertain", &R::PageUncertain).OmitEmpty(),
                   json::Field("matched", &R::Matched),
                   json::Field("highlightLevel", &R::HighlightLevel).OmitEmpty(),
                   json::Field("matchId", &R::MatchID).OmitEmpty(),
                   json::Field("matchIds", &R::MatchIDs).OmitEmpty(),
                   json::Field("excludedByTender", &R::ExcludedByTender).OmitEmpty(),
                   json::Field("excluded", &R::Excluded).OmitEmpty(),
                   json::Field("excludedReason", &R::ExcludedReason).OmitEmpty(),
                   json::Field("tenderSource", &R::TenderSource).OmitEmpty(),
                   json::Field("sectionId", &R::SectionID).OmitEmpty(),
                   json::Field("isHeading", &R::IsHeading).OmitEmpty(),
                   json::Field("headingLevel", &R::HeadingLevel).OmitEmpty(),
                   json::Field("sentences", &R::Sentences).OmitEmpty(),
                   json::Field("rawText", &R::RawText).OmitEmpty(),
                   json::Field("rawStart", &R::RawStart).OmitEmpty(),
                   json::Field("rawEnd", &R::RawEnd).OmitEmpty(),
                   json::Field("cleanStart", &R::CleanStart).OmitEmpty(),
                   json::Field("cleanEnd", &R::CleanEnd).OmitEmpty(),
                   json::Field("globalStart", &R::GlobalStart).OmitEmpty(),
                   json::Field("globalEnd", &R::GlobalEnd).OmitEmpty(),
                   json::Field("blockType", &R::BlockType).OmitEmpty(),
                   json::Field("tocHint", &R::TocHint).OmitEmpty(),
                   json::Field("figureOrdinal", &R::FigureOrdinal).OmitEmpty(),
                   json::Field("imageRelId", &R::ImageRelID).OmitEmpty(),
                   json::Field("imageMediaName", &R::ImageMediaName).OmitEmpty(),
                   json::Field("tocTargetNormalizedId", &R::TocTargetNormalizedID).OmitEmpty(),
                   json::Field("tableGrid", &R::TableGrid).OmitEmpty(),
                   json::Field("tocBlock", &R::TocBlock).OmitEmpty(),
                   json::Field("indentLevel", &R::IndentLevel).OmitEmpty(),
                   json::Field("listMarker", &R::ListMarker).OmitEmpty(),
                   json::Field("fontHint", &R::FontHint).OmitEmpty(),
                   json::Field("tableCellMerged", &R::TableCellMerged).OmitEmpty())

}  // namespace tendra::app
