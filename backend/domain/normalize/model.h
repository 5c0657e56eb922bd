// The normalized-document model: the comparable form of one parsed document
// (NormalizedDocument with its Paragraph, SentenceUnit and Section records, the
// table-grid and TOC snapshots, the block-segment map), the working TextPage of
// the tree walk, the normalisation Options, the Service shell and the
// normalized-document Cache interface, with the JSON forms the cache stores.
//
// Offsets: Paragraph Start/End/RawStart/RawEnd are byte offsets into FullText
// (paragraphs joined by two line feeds, which belong to neither); GlobalStart/
// GlobalEnd are rune offsets into FullText; SentenceUnit Start/End are byte
// offsets into the paragraph's Text; DisplayMap counts runes. Ends are exclusive.
//
// Ownership: records are plain values. The snapshot pointers of a Paragraph are
// shared on copy (treat them as read-only once built); Options::TenderFilter is
// shared and read-only. A record is changed by one caller at a time.
//
// JSON: keys in field order; "omitted when empty" members are left out when zero,
// false, empty or absent; a list that is always written is null when empty.
// DisplayMap, TextPage, Options::DocLabel and Options::TenderFilter are never
// written. Decoding checks every member's type and returns an error, never throws.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/engine/offset_map.h"
#include "backend/domain/normalize/table_row_views.h"

namespace tendra::unicode {
class WordSegmenter;
}

namespace tendra::normalize {

class TenderFilter;

struct SentenceUnit {
  int Index = 0;
  std::string Text;
  int Start = 0;  // byte offset in the paragraph's Text
  int End = 0;    // byte offset, exclusive
};

struct TableCellSnapshot {
  int Row = 0;
  int Col = 0;
  int ColSpan = 1;
  int RowSpan = 1;
  std::string PathKey;
  std::string TextPreview;
  int ParaIndex = -1;  // paragraph holding the cell; -1 when unknown
};

struct TableGridSnapshot {
  int TableOrd = 0;
  int ColCount = 0;
  std::vector<std::vector<TableCellSnapshot>> Rows;
};

struct TocEntrySnapshot {
  std::string ParseNodeID;
  std::string Text;
  int Level = 0;
  std::string TargetAnchor;
  std::string TargetNormID;
  int ParaIndex = 0;
};

struct TocBlockSnapshot {
  std::string StartParseNodeID;
  std::string EndParseNodeID;
  std::vector<TocEntrySnapshot> Entries;
};

// One source parse block and the paragraphs made from it.
struct BlockSegMapEntry {
  std::string ParseBlockID;
  std::vector<int> SegIndexes;
  std::string MapKind;  // "merged", "split" or "one_to_one"
};

struct Paragraph {
  int Index = 0;
  std::string Text;
  int Start = 0;  // byte offset in FullText
  int End = 0;    // byte offset in FullText, exclusive
  int Page = 0;
  std::string PageLabel;
  std::string BlockID;
  std::string SourceParseBlockID;
  std::string NormalizedID;
  int SplitPart = 0;
  int PhysicalOrdinal = 0;
  bool PageUncertain = false;
  bool ExcludedByTender = false;
  bool Excluded = false;
  std::string ExcludedReason;  // "config", "index", "tender", "fragment_toc"
  std::string TenderSource;    // with reason "tender": the tender paragraph it repeats
  std::string SectionID;
  bool IsHeading = false;
  int HeadingLevel = 0;
  std::vector<SentenceUnit> Sentences;
  std::string RawText;
  int RawStart = 0;  // byte offset in the join of all raw texts
  int RawEnd = 0;
  std::string BlockType;
  bool TocHint = false;
  int FigureOrdinal = 0;
  engine::OffsetMap DisplayMap;  // Text -> cleaned node text, runes; not written
  int GlobalStart = 0;  // rune offset in FullText
  int GlobalEnd = 0;    // rune offset in FullText, exclusive
  std::string FontFamily;
  int IndentLevel = 0;
  std::string ListMarker;
  bool TableCellMerged = false;
  std::string PathKey;
  std::string ParseNodeID;
  int TableCols = 0;
  int TableRows = 0;
  int TableOrd = 0;
  int TableRow = 0;
  int TableCol = 0;
  int TableCellPara = 0;
  int TableColSpan = 0;
  int TableRowSpan = 0;
  std::string ImageRelID;
  std::string ImageMediaName;
  std::string TOCTargetAnchor;
  std::vector<std::string> BookmarkNames;
  std::string TocTargetNormID;
  std::shared_ptr<TableGridSnapshot> TableGrid;  // on the first paragraph of a table
  std::shared_ptr<TocBlockSnapshot> TocBlock;    // on the first paragraph of a TOC region
};

struct Section {
  std::string ID;
  std::string Title;
  int Level = 0;
  std::string ParentID;
  std::string Kind;  // "preamble", "catalog" or "body"
  std::string OutlineSource;
  int ParaStart = 0;
  int ParaEnd = 0;  // exclusive
  int Page = 0;
};

struct NormalizedDocument {
  std::string DocID;
  std::string FullText;
  std::vector<Paragraph> Paragraphs;
  std::vector<Section> Sections;
  std::vector<BlockSegMapEntry> BlockSegMap;
  std::string SourceFormat;
  std::string StructureCapability;
  std::string StructureNote;
  int TenderExcludedCount = 0;
  int ConfigExcludedCount = 0;
  int IndexExcludedCount = 0;
  std::vector<TableRowView> TableRowViews;
};
using NormalizedDocumentPtr = std::shared_ptr<NormalizedDocument>;

// Paragraphs left out of comparison as tender or template text: marked by the
// tender filter (tender document and reference templates), by configured texts
// or by the user's paragraph choice.
inline int ExcludedParagraphCount(const NormalizedDocument& d) {
  return d.TenderExcludedCount + d.ConfigExcludedCount + d.IndexExcludedCount;
}

// One text unit between the tree walk and the paragraph builder; never written.
struct TextPage {
  std::string Text;
  std::string RawText;
  int Page = 0;
  std::string PageLabel;
  std::string BlockID;
  std::string SourceParseBlockID;
  int SplitPart = 0;
  int PhysicalOrdinal = 0;
  std::string BlockType;
  bool ExcludedByTender = false;
  bool Excluded = false;
  std::string ExcludedReason;
  std::string TenderSource;  // the tender paragraph a tender-marked page repeats
  bool IsHeading = false;
  int HeadingLevel = 0;
  bool TocHint = false;
  int FigureOrdinal = 0;
  std::string FontFamily;
  int IndentLevel = 0;
  std::string ListMarker;
  bool TableCellMerged = false;
  std::string PathKey;
  int TableCols = 0;
  int TableRows = 0;
  int TableOrd = 0;
  int TableRow = 0;
  int TableCol = 0;
  int TableCellPara = 0;
  int TableColSpan = 0;
  int TableRowSpan = 0;
  std::string ImageRelID;
  std::string ImageMediaName;
  std::string TOCTargetAnchor;
  std::vector<std::string> BookmarkNames;
  std::string TocTargetNormID;
  engine::OffsetMap DisplayMap;
  std::shared_ptr<TableGridSnapshot> TableGrid;
  bool HardBreak = false;  // nothing may be merged across this page
};

struct Options {
  bool IgnoreHeaders = false;
  bool IgnoreFooters = false;
  bool IgnoreTables = false;
  std::vector<std::string> WhitelistTexts;
  std::vector<std::string> FocusKeywords;
  std::vector<std::string> TenderParagraphs;
  std::string TenderDocID;
  std::vector<std::string> ExactExcludeTexts;
  std::vector<std::string> ExactExcludeHashes;
  std::vector<std::string> TemplateExcludeSubstrings;
  std::vector<int> ExcludeParaIndexes;
  std::string DocLabel;                                            // not written
  std::shared_ptr<::tendra::normalize::TenderFilter> TenderFilter;  // not written
};

// The normalisation service: holds the Chinese word segmenter (may be absent).
// Keeps no other state, so one Service serves any number of threads at once.
class Service {
 public:
  Service() = default;
  explicit Service(std::shared_ptr<const unicode::WordSegmenter> segmenter) : segmenter_(std::move(segmenter)) {}
  const unicode::WordSegmenter* Segmenter() const { return segmenter_.get(); }

 private:
  std::shared_ptr<const unicode::WordSegmenter> segmenter_;
};

// The normalized-document cache, one entry per document: Get hits only when the
// stored version equals the requested one (a miss is a null pointer, not an
// error); Put replaces the document's entry. Implementations are thread-safe.
class Cache {
 public:
  virtual ~Cache() = default;
  virtual Status Delete(CancelToken ctx, const std::string& docId) = 0;
  virtual Result<NormalizedDocumentPtr> Get(CancelToken ctx, const std::string& docId,
                                            const std::string& version) = 0;
  virtual Status Put(CancelToken ctx, const std::string& docId, const std::string& version,
                     const NormalizedDocument* doc) = 0;
};

// ---- JSON forms --------------------------------------------------------------

using json::ToJson;

TENDRA_JSON_RECORD(SentenceUnit, "sentence",
                   json::Field("index", &R::Index),
                   json::Field("text", &R::Text),
                   json::Field("start", &R::Start),
                   json::Field("end", &R::End))

TENDRA_JSON_RECORD(TableCellSnapshot, "table cell snapshot",
                   json::Field("Row", &R::Row),
                   json::Field("Col", &R::Col),
                   json::Field("ColSpan", &R::ColSpan),
                   json::Field("RowSpan", &R::RowSpan),
                   json::Field("PathKey", &R::PathKey),
                   json::Field("TextPreview", &R::TextPreview),
                   json::Field("ParaIndex", &R::ParaIndex))

TENDRA_JSON_RECORD(TocEntrySnapshot, "toc entry snapshot",
                   json::Field("ParseNodeID", &R::ParseNodeID),
                   json::Field("Text", &R::Text),
                   json::Field("Level", &R::Level),
                   json::Field("TargetAnchor", &R::TargetAnchor),
                   json::Field("TargetNormID", &R::TargetNormID),
                   json::Field("ParaIndex", &R::ParaIndex))

TENDRA_JSON_RECORD(TocBlockSnapshot, "toc block",
                   json::Field("StartParseNodeID", &R::StartParseNodeID),
                   json::Field("EndParseNodeID", &R::EndParseNodeID),
                   json::Field("Entries", &R::Entries).OrNull())

TENDRA_JSON_RECORD(BlockSegMapEntry, "block segment map entry",
                   json::Field("parseBlockId", &R::ParseBlockID),
                   json::Field("segIndexes", &R::SegIndexes).OrNull(),
                   json::Field("mapKind", &R::MapKind))

TENDRA_JSON_RECORD(Section, "section",
                   json::Field("id", &R::ID),
                   json::Field("title", &R::Title),
                   json::Field("level", &R::Level),
                   json::Field("parentId", &R::ParentID).OmitEmpty(),
                   json::Field("kind", &R::Kind).OmitEmpty(),
                   json::Field("outlineSource", &R::OutlineSource).OmitEmpty(),
                   json::Field("paraStart", &R::ParaStart),
                   json::Field("paraEnd", &R::ParaEnd),
                   json::Field("page", &R::Page).OmitEmpty())

// The document label and the tender filter stay in the process.
TENDRA_JSON_RECORD(Options, "normalize options",
                   json::Field("ignoreHeaders", &R::IgnoreHeaders),
                   json::Field("ignoreFooters", &R::IgnoreFooters),
                   json::Field("ignoreTables", &R::IgnoreTables).OmitEmpty(),
                   json::Field("whitelistTexts", &R::WhitelistTexts).OrNull(),
                   json::Field("focusKeywords", &R::FocusKeywords).OrNull(),
                   json::Field("tenderParagraphs", &R::TenderParagraphs).OmitEmpty(),
                   json::Field("tenderDocId", &R::TenderDocID).OmitEmpty(),
                   json::Field("exactExcludeTexts", &R::ExactExcludeTexts).OmitEmpty(),
                   json::Field("exactExcludeHashes", &R::ExactExcludeHashes).OmitEmpty(),
                   json::Field("templateExcludeSubstrings", &R::TemplateExcludeSubstrings).OmitEmpty(),
                   json::Field("excludeParaIndexes", &R::ExcludeParaIndexes).OmitEmpty())

TENDRA_JSON_RECORD(TableGridSnapshot, "table grid",
                   json::Field("TableOrd", &R::TableOrd),
                   json::Field("ColCount", &R::ColCount),
                   json::Field("Rows", &R::Rows).OrNull().RowsOrNull())

// DisplayMap stays in the process.
TENDRA_JSON_RECORD(Paragraph, "paragraph",
                   json::Field("index", &R::Index),
                   json::Field("text", &R::Text),
                   json::Field("start", &R::Start),
                   json::Field("end", &R::End),
                   json::Field("page", &R::Page).OmitEmpty(),
                   json::Field("pageLabel", &R::PageLabel).OmitEmpty(),
                   json::Field("blockId", &R::BlockID).OmitEmpty(),
                   json::Field("sourceParseBlockId", &R::SourceParseBlockID).OmitEmpty(),
                   json::Field("normalizedId", &R::NormalizedID).OmitEmpty(),
                   json::Field("splitPart", &R::SplitPart).OmitEmpty(),
                   json::Field("physicalOrdinal", &R::PhysicalOrdinal).OmitEmpty(),
                   json::Field("pageUncertain", &R::PageUncertain).OmitEmpty(),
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
                   json::Field("blockType", &R::BlockType).OmitEmpty(),
                   json::Field("tocHint", &R::TocHint).OmitEmpty(),
                   json::Field("figureOrdinal", &R::FigureOrdinal).OmitEmpty(),
                   json::Field("globalStart", &R::GlobalStart).OmitEmpty(),
                   json::Field("globalEnd", &R::GlobalEnd).OmitEmpty(),
                   json::Field("fontFamily", &R::FontFamily).OmitEmpty(),
                   json::Field("indentLevel", &R::IndentLevel).OmitEmpty(),
                   json::Field("listMarker", &R::ListMarker).OmitEmpty(),
                   json::Field("tableCellMerged", &R::TableCellMerged).OmitEmpty(),
                   json::Field("pathKey", &R::PathKey).OmitEmpty(),
                   json::Field("parseNodeId", &R::ParseNodeID).OmitEmpty(),
                   json::Field("tableCols", &R::TableCols).OmitEmpty(),
                   json::Field("tableRows", &R::TableRows).OmitEmpty(),
                   json::Field("tableOrd", &R::TableOrd).OmitEmpty(),
                   json::Field("tableRow", &R::TableRow).OmitEmpty(),
                   json::Field("tableCol", &R::TableCol).OmitEmpty(),
                   json::Field("tableCellPara", &R::TableCellPara).OmitEmpty(),
                   json::Field("tableColSpan", &R::TableColSpan).OmitEmpty(),
                   json::Field("tableRowSpan", &R::TableRowSpan).OmitEmpty(),
                   json::Field("imageRelId", &R::ImageRelID).OmitEmpty(),
                   json::Field("imageMediaName", &R::ImageMediaName).OmitEmpty(),
                   json::Field("tocTargetAnchor", &R::TOCTargetAnchor).OmitEmpty(),
                   json::Field("bookmarkNames", &R::BookmarkNames).OmitEmpty(),
                   json::Field("tocTargetNormalizedId", &R::TocTargetNormID).OmitEmpty(),
                   json::Field("tableGrid", &R::TableGrid).OmitEmpty(),
                   json::Field("tocBlock", &R::TocBlock).OmitEmpty())

TENDRA_JSON_RECORD(NormalizedDocument, "normalized document",
                   json::Field("docId", &R::DocID),
                   json::Field("fullText", &R::FullText),
                   json::Field("paragraphs", &R::Paragraphs).OrNull(),
                   json::Field("sections", &R::Sections).OmitEmpty(),
                   json::Field("blockSegMap", &R::BlockSegMap).OmitEmpty(),
                   json::Field("sourceFormat", &R::SourceFormat).OmitEmpty(),
                   json::Field("structureCapability", &R::StructureCapability).OmitEmpty(),
                   json::Field("structureNote", &R::StructureNote).OmitEmpty(),
                   json::Field("tenderExcludedCount", &R::TenderExcludedCount).OmitEmpty(),
                   json::Field("configExcludedCount", &R::ConfigExcludedCount).OmitEmpty(),
                   json::Field("indexExcludedCount", &R::IndexExcludedCount).OmitEmpty(),
                   json::Field("tableRowViews", &R::TableRowViews).OmitEmpty())

inline Result<Paragraph> ParagraphFromJson(const Json& j) { return json::Decode<Paragraph>(j); }
inline Result<Options> OptionsFromJson(const Json& j) { return json::Decode<Options>(j); }

// The cached text form and its reader (size-capped, depth-capped).
std::string MarshalNormalizedDocument(const NormalizedDocument& d);
Result<NormalizedDocument> UnmarshalNormalizedDocument(std::string_view text);

}  // namespace tendra::normalize
