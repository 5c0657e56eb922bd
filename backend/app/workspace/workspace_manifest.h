// The paragraph manifests of the pair workspace's reading panes: one
// ParagraphManifestDTO per normalized paragraph of a side (texts, position data,
// structure hints, match state, display marks), the highlight map that says
// which paragraphs are matched and how strongly, and the three ways the panes
// ask for manifests: a whole side, a light first page of a large pair, a range.
//
// Works on values in memory only: reads no storage, takes no lock and changes
// nothing but the manifests it is given. Safe on any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backend/app/wire/preview_text.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/base/json_fields.h"
#include "backend/domain/normalize/model.h"

namespace tendra::app {

// Texts of a first page carried in full; the rest arrive by paging.
inline constexpr int kPartialFirstPageTexts = 80;
inline constexpr int kMaxIndentLevel = 8;

// One painted range of a paragraph (LocalRune, end exclusive).
struct DisplayMarkDTO {
  LocalRune Start = 0;
  LocalRune End = 0;
  std::string Kind;  // "match"
  std::string MatchID;
  std::string EvidenceTier;
  bool operator==(const DisplayMarkDTO&) const = default;
};

struct SentenceUnitDTO {
  int Index = 0;
  std::string Text;
  int Start = 0;
  int End = 0;
  bool operator==(const SentenceUnitDTO&) const = default;
};

struct TableCellDTO {
  int Row = 0;
  int Col = 0;
  int ColSpan = 0;
  int RowSpan = 0;
  std::string PathKey;
  std::string TextPreview;  // never filled: a cell's text is its paragraph's
  int ParaIndex = 0;
  bool operator==(const TableCellDTO&) const = default;
};

struct TableGridDTO {
  int TableOrd = 0;
  int ColCount = 0;
  std::vector<std::vector<TableCellDTO>> Rows;
  bool operator==(const TableGridDTO&) const = default;
};

struct TocEntryDTO {
  std::string ParseNodeID;
  std::string Text;
  int Level = 0;
  std::string TargetAnchor;
  std::string TargetNormID;
  int ParaIndex = 0;
  bool operator==(const TocEntryDTO&) const = default;
};

struct TocBlockDTO {
  std::string StartParseNodeID;
  std::string EndParseNodeID;
  std::vector<TocEntryDTO> Entries;
  bool operator==(const TocBlockDTO&) const = default;
};

struct ParagraphManifestDTO {
  int Index = 0;
  std::string Text;
  std::string TextPreview;
  int TextLength = 0;
  std::string DisplayText;
  std::vector<DisplayMarkDTO> Marks;
  int Page = 0;
  std::string PageLabel;
  std::string ParseBlockID;
  std::string SourceParseBlockID;
  std::string NormalizedID;
  std::string PathKey;  // as stored, not trimmed
  int SplitPart = 0;
  int PhysicalOrdinal = 0;
  bool PageUncertain = false;
  bool Matched = false;
  std::string HighlightLevel;
  std::string MatchID;
  std::vector<std::string> MatchIDs;
  bool ExcludedByTender = false;  // excluded for any reason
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
  std::optional<TableGridDTO> TableGrid;
  std::optional<TocBlockDTO> TocBlock;
  int IndentLevel = 0;
  std::string ListMarker;
  std::string FontHint;
  bool TableCellMerged = false;
  bool operator==(const ParagraphManifestDTO&) const = default;
};

using json::ToJson;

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


// ---- highlight maps ---------------------------------------------------------------

struct matchHighlight {
  std::string level;    // of the strongest covering match
  std::string matchID;  // the match that set level
  std::vector<std::string> matchIDs;  // every covering match, in match order
  bool operator==(const matchHighlight&) const = default;
};
using HighlightMap = std::map<int, matchHighlight>;

// "high" 3, "medium" 2, "low" 1, anything else 0.
int highlightLevelRank(std::string_view level);
// An empty id changes nothing; a later match replaces level and matchID only
// when it ranks strictly higher.
void addMatchHighlight(HighlightMap& m, int index, const std::string& level, const std::string& matchID);

struct HighlightMaps {
  HighlightMap A;
  HighlightMap B;
};
// Both sides' maps of the matches not excluded by the tender, by their own
// segment indexes only.
HighlightMaps buildHighlightMaps(const std::vector<MatchAnchorDTO>& matches);

// ---- manifests --------------------------------------------------------------------

// The stripped text cut to 120 runes and "…" when it is longer.
std::string paragraphPreview(const std::string& stripped);

// One manifest per paragraph, in list order; texts, raw text and sentences
// only withTexts. The highlight lookup uses the paragraph's Index.
std::vector<ParagraphManifestDTO> buildParagraphManifest(const std::vector<normalize::Paragraph>& paragraphs,
                                                         const HighlightMap& highlights, bool withTexts);
// partial: no texts but those of the first 80 paragraphs outside the
// table-of-contents lines and those of the table row leaders; no sentences or
// raw texts at all. Otherwise every paragraph with texts.
std::vector<ParagraphManifestDTO> buildParagraphManifestForWorkspace(
    const std::vector<normalize::Paragraph>& paragraphs, const HighlightMap& highlights, bool partial);
// Paragraphs [start, end) clipped to the list, with texts; each manifest's
// index is its position. Empty when nothing is left.
std::vector<ParagraphManifestDTO> buildParagraphManifestRange(const std::vector<normalize::Paragraph>& paragraphs,
                                                              const HighlightMap& highlights, int start, int end);

// List positions of table-of-contents lines and of the lines a TOC block names.
std::set<int> tocSkipIndexesForInline(const std::vector<normalize::Paragraph>& paragraphs);
// Gives the leader of every table row (smallest column, then paragraph in the
// cell, among non-blank cells) its text, at manifest positions that are also
// paragraph positions.
void fillTableRowLeadersFullText(const std::vector<normalize::Paragraph>& paragraphs,
                                 std::vector<ParagraphManifestDTO>& manifests);
// Rows without cells are left out; none without a snapshot.
std::optional<TableGridDTO> tableGridToDTO(const normalize::TableGridSnapshot* grid);

}  // namespace tendra::app
