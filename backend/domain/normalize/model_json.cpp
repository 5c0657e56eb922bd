// JSON forms of the normalized-document model. Reading checks the type of every
// member itself, so a damaged cache row gives an error, never an exception or an
// unchecked conversion.
#include <string>
#include <utility>

#include "backend/domain/normalize/model.h"

namespace tendra::normalize {

namespace {

// A cached document larger than this is refused before parsing.
constexpr size_t kMaxCachedBytes = size_t{1} << 30;

using Reader = json::ObjectReader;

template <typename T>
Result<T> DecodeRecord(const Json& j) {
  return json::Decode<T>(j);
}

}  // namespace

// ---- writing -------------------------------------------------------------------

Json ToJson(const TableGridSnapshot& g) {
  Json j = Json::object();
  j["TableOrd"] = g.TableOrd;
  j["ColCount"] = g.ColCount;
  j["Rows"] = json::ListOrNull(g.Rows, [](const std::vector<TableCellSnapshot>& row) {
    return json::RecordsOrNull(row);
  });
  return j;
}

Json ToJson(const Paragraph& p) {
  using json::PutOmitEmpty;
  Json j = Json::object();
  j["index"] = p.Index;
  j["text"] = p.Text;
  j["start"] = p.Start;
  j["end"] = p.End;
  PutOmitEmpty(j, "page", p.Page);
  PutOmitEmpty(j, "pageLabel", p.PageLabel);
  PutOmitEmpty(j, "blockId", p.BlockID);
  PutOmitEmpty(j, "sourceParseBlockId", p.SourceParseBlockID);
  PutOmitEmpty(j, "normalizedId", p.NormalizedID);
  PutOmitEmpty(j, "splitPart", p.SplitPart);
  PutOmitEmpty(j, "physicalOrdinal", p.PhysicalOrdinal);
  PutOmitEmpty(j, "pageUncertain", p.PageUncertain);
  PutOmitEmpty(j, "excludedByTender", p.ExcludedByTender);
  PutOmitEmpty(j, "excluded", p.Excluded);
  PutOmitEmpty(j, "excludedReason", p.ExcludedReason);
  PutOmitEmpty(j, "tenderSource", p.TenderSource);
  PutOmitEmpty(j, "sectionId", p.SectionID);
  PutOmitEmpty(j, "isHeading", p.IsHeading);
  PutOmitEmpty(j, "headingLevel", p.HeadingLevel);
  PutOmitEmpty(j, "sentences", json::RecordsOrNull(p.Sentences));
  PutOmitEmpty(j, "rawText", p.RawText);
  PutOmitEmpty(j, "rawStart", p.RawStart);
  PutOmitEmpty(j, "rawEnd", p.RawEnd);
  PutOmitEmpty(j, "blockType", p.BlockType);
  PutOmitEmpty(j, "tocHint", p.TocHint);
  PutOmitEmpty(j, "figureOrdinal", p.FigureOrdinal);
  PutOmitEmpty(j, "globalStart", p.GlobalStart);
  PutOmitEmpty(j, "globalEnd", p.GlobalEnd);
  PutOmitEmpty(j, "fontFamily", p.FontFamily);
  PutOmitEmpty(j, "indentLevel", p.IndentLevel);
  PutOmitEmpty(j, "listMarker", p.ListMarker);
  PutOmitEmpty(j, "tableCellMerged", p.TableCellMerged);
  PutOmitEmpty(j, "pathKey", p.PathKey);
  PutOmitEmpty(j, "parseNodeId", p.ParseNodeID);
  PutOmitEmpty(j, "tableCols", p.TableCols);
  PutOmitEmpty(j, "tableRows", p.TableRows);
  PutOmitEmpty(j, "tableOrd", p.TableOrd);
  PutOmitEmpty(j, "tableRow", p.TableRow);
  PutOmitEmpty(j, "tableCol", p.TableCol);
  PutOmitEmpty(j, "tableCellPara", p.TableCellPara);
  PutOmitEmpty(j, "tableColSpan", p.TableColSpan);
  PutOmitEmpty(j, "tableRowSpan", p.TableRowSpan);
  PutOmitEmpty(j, "imageRelId", p.ImageRelID);
  PutOmitEmpty(j, "imageMediaName", p.ImageMediaName);
  PutOmitEmpty(j, "tocTargetAnchor", p.TOCTargetAnchor);
  PutOmitEmpty(j, "bookmarkNames", json::StringsOrNull(p.BookmarkNames));
  PutOmitEmpty(j, "tocTargetNormalizedId", p.TocTargetNormID);
  if (p.TableGrid) j["tableGrid"] = ToJson(*p.TableGrid);
  if (p.TocBlock) j["tocBlock"] = ToJson(*p.TocBlock);
  return j;
}

Json ToJson(const NormalizedDocument& d) {
  using json::PutOmitEmpty;
  Json j = Json::object();
  j["docId"] = d.DocID;
  j["fullText"] = d.FullText;
  j["paragraphs"] = json::RecordsOrNull(d.Paragraphs);
  PutOmitEmpty(j, "sections", json::RecordsOrNull(d.Sections));
  PutOmitEmpty(j, "blockSegMap", json::RecordsOrNull(d.BlockSegMap));
  PutOmitEmpty(j, "sourceFormat", d.SourceFormat);
  PutOmitEmpty(j, "structureCapability", d.StructureCapability);
  PutOmitEmpty(j, "structureNote", d.StructureNote);
  PutOmitEmpty(j, "tenderExcludedCount", d.TenderExcludedCount);
  PutOmitEmpty(j, "configExcludedCount", d.ConfigExcludedCount);
  PutOmitEmpty(j, "indexExcludedCount", d.IndexExcludedCount);
  PutOmitEmpty(j, "tableRowViews", json::RecordsOrNull(d.TableRowViews));
  return j;
}

// ---- reading -------------------------------------------------------------------

Result<TableGridSnapshot> TableGridSnapshotFromJson(const Json& j) {
  Reader r(j, "table grid");
  TableGridSnapshot g;
  r.Int("TableOrd", g.TableOrd);
  r.Int("ColCount", g.ColCount);
  if (const Json* rows = r.List("Rows")) {
    g.Rows.reserve(rows->size());
    for (const auto& row : *rows) {
      std::vector<TableCellSnapshot> cells;
      if (!row.is_null()) {
        if (!row.is_array()) {
          r.Bad("Rows", "a list of lists");
          break;
        }
        cells.reserve(row.size());
        for (const auto& cell : row) {
          auto c = DecodeRecord<TableCellSnapshot>(cell);
          if (!c) return Fail(c.error());
          cells.push_back(std::move(*c));
        }
      }
      g.Rows.push_back(std::move(cells));
    }
  }
  return r.Finish(std::move(g));
}

Result<Paragraph> ParagraphFromJson(const Json& j) {
  Reader r(j, "paragraph");
  Paragraph p;
  r.Int("index", p.Index);
  r.Str("text", p.Text);
  r.Int("start", p.Start);
  r.Int("end", p.End);
  r.Int("page", p.Page);
  r.Str("pageLabel", p.PageLabel);
  r.Str("blockId", p.BlockID);
  r.Str("sourceParseBlockId", p.SourceParseBlockID);
  r.Str("normalizedId", p.NormalizedID);
  r.Int("splitPart", p.SplitPart);
  r.Int("physicalOrdinal", p.PhysicalOrdinal);
  r.Bool("pageUncertain", p.PageUncertain);
  r.Bool("excludedByTender", p.ExcludedByTender);
  r.Bool("excluded", p.Excluded);
  r.Str("excludedReason", p.ExcludedReason);
  r.Str("tenderSource", p.TenderSource);
  r.Str("sectionId", p.SectionID);
  r.Bool("isHeading", p.IsHeading);
  r.Int("headingLevel", p.HeadingLevel);
  r.Records("sentences", p.Sentences, DecodeRecord<SentenceUnit>);
  r.Str("rawText", p.RawText);
  r.Int("rawStart", p.RawStart);
  r.Int("rawEnd", p.RawEnd);
  r.Str("blockType", p.BlockType);
  r.Bool("tocHint", p.TocHint);
  r.Int("figureOrdinal", p.FigureOrdinal);
  r.Int("globalStart", p.GlobalStart);
  r.Int("globalEnd", p.GlobalEnd);
  r.Str("fontFamily", p.FontFamily);
  r.Int("indentLevel", p.IndentLevel);
  r.Str("listMarker", p.ListMarker);
  r.Bool("tableCellMerged", p.TableCellMerged);
  r.Str("pathKey", p.PathKey);
  r.Str("parseNodeId", p.ParseNodeID);
  r.Int("tableCols", p.TableCols);
  r.Int("tableRows", p.TableRows);
  r.Int("tableOrd", p.TableOrd);
  r.Int("tableRow", p.TableRow);
  r.Int("tableCol", p.TableCol);
  r.Int("tableCellPara", p.TableCellPara);
  r.Int("tableColSpan", p.TableColSpan);
  r.Int("tableRowSpan", p.TableRowSpan);
  r.Str("imageRelId", p.ImageRelID);
  r.Str("imageMediaName", p.ImageMediaName);
  r.Str("tocTargetAnchor", p.TOCTargetAnchor);
  r.Strings("bookmarkNames", p.BookmarkNames);
  r.Str("tocTargetNormalizedId", p.TocTargetNormID);
  if (const Json* g = r.Member("tableGrid")) {
    auto grid = TableGridSnapshotFromJson(*g);
    if (!grid) return Fail(grid.error());
    p.TableGrid = std::make_shared<TableGridSnapshot>(std::move(*grid));
  }
  if (const Json* t = r.Member("tocBlock")) {
    auto toc = DecodeRecord<TocBlockSnapshot>(*t);
    if (!toc) return Fail(toc.error());
    p.TocBlock = std::make_shared<TocBlockSnapshot>(std::move(*toc));
  }
  return r.Finish(std::move(p));
}

Result<NormalizedDocument> NormalizedDocumentFromJson(const Json& j) {
  Reader r(j, "normalized document");
  NormalizedDocument d;
  r.Str("docId", d.DocID);
  r.Str("fullText", d.FullText);
  r.Records("paragraphs", d.Paragraphs, ParagraphFromJson);
  r.Records("sections", d.Sections, DecodeRecord<Section>);
  r.Records("blockSegMap", d.BlockSegMap, DecodeRecord<BlockSegMapEntry>);
  r.Str("sourceFormat", d.SourceFormat);
  r.Str("structureCapability", d.StructureCapability);
  r.Str("structureNote", d.StructureNote);
  r.Int("tenderExcludedCount", d.TenderExcludedCount);
  r.Int("configExcludedCount", d.ConfigExcludedCount);
  r.Int("indexExcludedCount", d.IndexExcludedCount);
  r.Records("tableRowViews", d.TableRowViews, TableRowViewFromJson);
  return r.Finish(std::move(d));
}

std::string MarshalNormalizedDocument(const NormalizedDocument& d) { return DumpJson(ToJson(d)); }

Result<NormalizedDocument> UnmarshalNormalizedDocument(std::string_view text) {
  if (text.size() > kMaxCachedBytes) return Fail("decode normalized document: too large");
  // The deepest stored form is document > paragraphs > paragraph > tableGrid >
  // Rows > row > cell (plus table row views): a small cap suffices.
  auto j = ParseJson(text, 32);
  if (!j) return WrapFail("decode normalized document", j.error());
  return NormalizedDocumentFromJson(*j);
}

}  // namespace tendra::normalize
