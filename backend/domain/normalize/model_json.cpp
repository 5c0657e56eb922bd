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

Result<TableCellSnapshot> TableCellSnapshotFromJson(const Json& j) {
  Reader r(j, "table cell snapshot");
  TableCellSnapshot c;
  r.Int("Row", c.Row);
  r.Int("Col", c.Col);
  r.Int("ColSpan", c.ColSpan);
  r.Int("RowSpan", c.RowSpan);
  r.Str("PathKey", c.PathKey);
  r.Str("TextPreview", c.TextPreview);
  r.Int("ParaIndex", c.ParaIndex);
  return r.Finish(std::move(c));
}

Result<TocEntrySnapshot> TocEntrySnapshotFromJson(const Json& j) {
  Reader r(j, "toc entry snapshot");
  TocEntrySnapshot e;
  r.Str("ParseNodeID", e.ParseNodeID);
  r.Str("Text", e.Text);
  r.Int("Level", e.Level);
  r.Str("TargetAnchor", e.TargetAnchor);
  r.Str("TargetNormID", e.TargetNormID);
  r.Int("ParaIndex", e.ParaIndex);
  return r.Finish(std::move(e));
}

}  // namespace

// ---- writing -------------------------------------------------------------------

Json ToJson(const SentenceUnit& s) {
  Json j = Json::object();
  j["index"] = s.Index;
  j["text"] = s.Text;
  j["start"] = s.Start;
  j["end"] = s.End;
  return j;
}

Json ToJson(const TableCellSnapshot& c) {
  Json j = Json::object();
  j["Row"] = c.Row;
  j["Col"] = c.Col;
  j["ColSpan"] = c.ColSpan;
  j["RowSpan"] = c.RowSpan;
  j["PathKey"] = c.PathKey;
  j["TextPreview"] = c.TextPreview;
  j["ParaIndex"] = c.ParaIndex;
  return j;
}

Json ToJson(const TableGridSnapshot& g) {
  Json j = Json::object();
  j["TableOrd"] = g.TableOrd;
  j["ColCount"] = g.ColCount;
  j["Rows"] = json::ListOrNull(g.Rows, [](const std::vector<TableCellSnapshot>& row) {
    return json::RecordsOrNull(row);
  });
  return j;
}

Json ToJson(const TocEntrySnapshot& e) {
  Json j = Json::object();
  j["ParseNodeID"] = e.ParseNodeID;
  j["Text"] = e.Text;
  j["Level"] = e.Level;
  j["TargetAnchor"] = e.TargetAnchor;
  j["TargetNormID"] = e.TargetNormID;
  j["ParaIndex"] = e.ParaIndex;
  return j;
}

Json ToJson(const TocBlockSnapshot& b) {
  Json j = Json::object();
  j["StartParseNodeID"] = b.StartParseNodeID;
  j["EndParseNodeID"] = b.EndParseNodeID;
  j["Entries"] = json::RecordsOrNull(b.Entries);
  return j;
}

Json ToJson(const BlockSegMapEntry& e) {
  Json j = Json::object();
  j["parseBlockId"] = e.ParseBlockID;
  j["segIndexes"] = json::IntsOrNull(e.SegIndexes);
  j["mapKind"] = e.MapKind;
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

Json ToJson(const Section& s) {
  using json::PutOmitEmpty;
  Json j = Json::object();
  j["id"] = s.ID;
  j["title"] = s.Title;
  j["level"] = s.Level;
  PutOmitEmpty(j, "parentId", s.ParentID);
  PutOmitEmpty(j, "kind", s.Kind);
  PutOmitEmpty(j, "outlineSource", s.OutlineSource);
  j["paraStart"] = s.ParaStart;
  j["paraEnd"] = s.ParaEnd;
  PutOmitEmpty(j, "page", s.Page);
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

Json ToJson(const Options& o) {
  using json::PutOmitEmpty;
  Json j = Json::object();
  j["ignoreHeaders"] = o.IgnoreHeaders;
  j["ignoreFooters"] = o.IgnoreFooters;
  PutOmitEmpty(j, "ignoreTables", o.IgnoreTables);
  j["whitelistTexts"] = json::StringsOrNull(o.WhitelistTexts);
  j["focusKeywords"] = json::StringsOrNull(o.FocusKeywords);
  PutOmitEmpty(j, "tenderParagraphs", json::StringsOrNull(o.TenderParagraphs));
  PutOmitEmpty(j, "tenderDocId", o.TenderDocID);
  PutOmitEmpty(j, "exactExcludeTexts", json::StringsOrNull(o.ExactExcludeTexts));
  PutOmitEmpty(j, "exactExcludeHashes", json::StringsOrNull(o.ExactExcludeHashes));
  PutOmitEmpty(j, "templateExcludeSubstrings", json::StringsOrNull(o.TemplateExcludeSubstrings));
  PutOmitEmpty(j, "excludeParaIndexes", json::IntsOrNull(o.ExcludeParaIndexes));
  return j;
}

// ---- reading -------------------------------------------------------------------

Result<SentenceUnit> SentenceUnitFromJson(const Json& j) {
  Reader r(j, "sentence");
  SentenceUnit s;
  r.Int("index", s.Index);
  r.Str("text", s.Text);
  r.Int("start", s.Start);
  r.Int("end", s.End);
  return r.Finish(std::move(s));
}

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
          auto c = TableCellSnapshotFromJson(cell);
          if (!c) return Fail(c.error());
          cells.push_back(std::move(*c));
        }
      }
      g.Rows.push_back(std::move(cells));
    }
  }
  return r.Finish(std::move(g));
}

Result<TocBlockSnapshot> TocBlockSnapshotFromJson(const Json& j) {
  Reader r(j, "toc block");
  TocBlockSnapshot b;
  r.Str("StartParseNodeID", b.StartParseNodeID);
  r.Str("EndParseNodeID", b.EndParseNodeID);
  r.Records("Entries", b.Entries, TocEntrySnapshotFromJson);
  return r.Finish(std::move(b));
}

Result<BlockSegMapEntry> BlockSegMapEntryFromJson(const Json& j) {
  Reader r(j, "block segment map entry");
  BlockSegMapEntry e;
  r.Str("parseBlockId", e.ParseBlockID);
  r.Ints("segIndexes", e.SegIndexes);
  r.Str("mapKind", e.MapKind);
  return r.Finish(std::move(e));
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
  r.Records("sentences", p.Sentences, SentenceUnitFromJson);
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
    auto toc = TocBlockSnapshotFromJson(*t);
    if (!toc) return Fail(toc.error());
    p.TocBlock = std::make_shared<TocBlockSnapshot>(std::move(*toc));
  }
  return r.Finish(std::move(p));
}

Result<Section> SectionFromJson(const Json& j) {
  Reader r(j, "section");
  Section s;
  r.Str("id", s.ID);
  r.Str("title", s.Title);
  r.Int("level", s.Level);
  r.Str("parentId", s.ParentID);
  r.Str("kind", s.Kind);
  r.Str("outlineSource", s.OutlineSource);
  r.Int("paraStart", s.ParaStart);
  r.Int("paraEnd", s.ParaEnd);
  r.Int("page", s.Page);
  return r.Finish(std::move(s));
}

Result<NormalizedDocument> NormalizedDocumentFromJson(const Json& j) {
  Reader r(j, "normalized document");
  NormalizedDocument d;
  r.Str("docId", d.DocID);
  r.Str("fullText", d.FullText);
  r.Records("paragraphs", d.Paragraphs, ParagraphFromJson);
  r.Records("sections", d.Sections, SectionFromJson);
  r.Records("blockSegMap", d.BlockSegMap, BlockSegMapEntryFromJson);
  r.Str("sourceFormat", d.SourceFormat);
  r.Str("structureCapability", d.StructureCapability);
  r.Str("structureNote", d.StructureNote);
  r.Int("tenderExcludedCount", d.TenderExcludedCount);
  r.Int("configExcludedCount", d.ConfigExcludedCount);
  r.Int("indexExcludedCount", d.IndexExcludedCount);
  r.Records("tableRowViews", d.TableRowViews, TableRowViewFromJson);
  return r.Finish(std::move(d));
}

Result<Options> OptionsFromJson(const Json& j) {
  Reader r(j, "normalize options");
  Options o;
  r.Bool("ignoreHeaders", o.IgnoreHeaders);
  r.Bool("ignoreFooters", o.IgnoreFooters);
  r.Bool("ignoreTables", o.IgnoreTables);
  r.Strings("whitelistTexts", o.WhitelistTexts);
  r.Strings("focusKeywords", o.FocusKeywords);
  r.Strings("tenderParagraphs", o.TenderParagraphs);
  r.Str("tenderDocId", o.TenderDocID);
  r.Strings("exactExcludeTexts", o.ExactExcludeTexts);
  r.Strings("exactExcludeHashes", o.ExactExcludeHashes);
  r.Strings("templateExcludeSubstrings", o.TemplateExcludeSubstrings);
  r.Ints("excludeParaIndexes", o.ExcludeParaIndexes);
  return r.Finish(std::move(o));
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
