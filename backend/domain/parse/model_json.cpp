// JSON forms of the parsed-document model. Writing follows the stored form key
// by key; reading checks every member's type itself, so hostile input gives an
// error and never an exception or an unchecked conversion.
#include <string>
#include <utility>

#include "backend/domain/parse/model.h"

namespace tendra::parse {

namespace {

// Nesting of decoded nodes (node, cell, nested table ...) that a document may
// have; deeper input is refused rather than recursed into.
constexpr int kMaxNodeDepth = 200;

using Reader = json::ObjectReader;

Json NodeList(const std::vector<ParseNodePtr>& v) {
  return json::ListOrNull(v, [](const ParseNodePtr& n) { return n ? ToJson(*n) : Json(nullptr); });
}

Result<ImageData> ImageDataFromJson(const Json& j) {
  Reader r(j, "image");
  ImageData d;
  r.Str("refId", d.RefID);
  r.Str("cachePath", d.CachePath);
  r.Int("widthEmu", d.WidthEMU);
  r.Int("heightEmu", d.HeightEMU);
  r.Str("altText", d.AltText);
  r.Bool("isFloating", d.IsFloating);
  r.Str("mimeType", d.MimeType);
  r.Str("mediaName", d.MediaName);
  r.Int("ordinal", d.Ordinal);
  return r.Finish(std::move(d));
}

Result<std::shared_ptr<ImageData>> ImagePtrFromJson(Reader& r, const char* key) {
  const Json* m = r.Member(key);
  if (m == nullptr) return nullptr;
  auto d = ImageDataFromJson(*m);
  if (!d) return Fail(d.error());
  return std::make_shared<ImageData>(std::move(*d));
}

Result<StyleAnnotation> StyleAnnotationFromJson(const Json& j) {
  Reader r(j, "style");
  StyleAnnotation s;
  r.Str("pStyle", s.PStyle);
  r.Int("outlineLvl", s.OutlineLvl);
  r.Int("numId", s.NumID);
  r.Int("numILvl", s.NumILvl);
  r.Int("indentLeft", s.IndentLeft);
  r.Int("indentFirst", s.IndentFirst);
  r.Int("fontSize", s.FontSize);
  r.Bool("bold", s.Bold);
  r.Bool("italic", s.Italic);
  r.Bool("pageBreakBefore", s.PageBreakBefore);
  r.Str("textAlign", s.TextAlign);
  r.Str("fontFamily", s.FontFamily);
  r.Bool("tocEntry", s.TOCEntry);
  r.Str("tocTargetAnchor", s.TOCTargetAnchor);
  r.Str("tocPageToken", s.TOCPageToken);
  r.Bool("tocDotLeader", s.TOCDotLeader);
  r.Strings("bookmarkNames", s.BookmarkNames);
  r.Str("listMarker", s.ListMarker);
  r.Float("posXPt", s.PosXPt);
  r.Float("posYPt", s.PosYPt);
  return r.Finish(std::move(s));
}

Result<ParseNodePtr> NodeFromJson(const Json& j, int depth);

// Decodes a list of nodes; null elements stay absent nodes.
Status NodesFromJson(Reader& r, const char* key, std::vector<ParseNodePtr>& out, int depth) {
  const Json* m = r.Member(key);
  if (!r.ok()) return Fail(r.error());
  if (m == nullptr) return Ok();
  if (!m->is_array()) {
    r.Bad(key, "a list");
    return Fail(r.error());
  }
  out.reserve(m->size());
  for (const auto& e : *m) {
    if (e.is_null()) {
      out.push_back(nullptr);
      continue;
    }
    auto n = NodeFromJson(e, depth + 1);
    if (!n) return Fail(n.error());
    out.push_back(std::move(*n));
  }
  return Ok();
}

Result<TableCell> TableCellFromJson(const Json& j, int depth) {
  Reader r(j, "table cell");
  TableCell c;
  r.Str("parseNodeId", c.ParseNodeID);
  r.Int("rowSpan", c.RowSpan);
  r.Int("colSpan", c.ColSpan);
  r.Bool("isVMergeContinue", c.IsVMergeContinue);
  if (auto st = NodesFromJson(r, "children", c.Children, depth); !st) return Fail(st.error());
  r.Int("row", c.Row);
  r.Int("col", c.Col);
  return r.Finish(std::move(c));
}

Result<std::shared_ptr<TableData>> TableDataFromJson(const Json& j, int depth) {
  Reader r(j, "table");
  auto t = std::make_shared<TableData>();
  if (const Json* rows = r.Member("rows")) {
    if (!rows->is_array()) {
      r.Bad("rows", "a list");
      return Fail(r.error());
    }
    t->Rows.reserve(rows->size());
    for (const auto& row : *rows) {
      std::vector<TableCell> cells;
      if (!row.is_null()) {
        if (!row.is_array()) {
          r.Bad("rows", "a list of lists");
          return Fail(r.error());
        }
        cells.reserve(row.size());
        for (const auto& cj : row) {
          auto c = TableCellFromJson(cj, depth);
          if (!c) return Fail(c.error());
          cells.push_back(std::move(*c));
        }
      }
      t->Rows.push_back(std::move(cells));
    }
  }
  r.Int("colCount", t->ColCount);
  r.Ints("colWidths", t->ColWidths);
  r.Bool("hasBorder", t->HasBorder);
  r.Int("tableOrd", t->TableOrd);
  return r.Finish(std::move(t));
}

Result<InlineItem> InlineItemFromJson(const Json& j) {
  Reader r(j, "inline item");
  InlineItem i;
  r.Str("type", i.Type);
  r.Str("text", i.Text);
  auto img = ImagePtrFromJson(r, "image");
  if (!img) return Fail(img.error());
  i.Image = std::move(*img);
  r.Int("runIndex", i.RunIndex);
  r.Bool("isFloating", i.IsFloating);
  return r.Finish(std::move(i));
}

Result<ParseNodePtr> NodeFromJson(const Json& j, int depth) {
  if (depth > kMaxNodeDepth) return Fail("decode node: nesting too deep");
  Reader r(j, "node");
  auto n = std::make_shared<ParseNode>();
  r.Str("parseNodeId", n->ParseNodeID);
  r.Str("nodeType", n->NodeType);
  r.Str("parentId", n->ParentID);
  if (auto st = NodesFromJson(r, "children", n->Children, depth); !st) return Fail(st.error());
  r.Int("depth", n->Depth);
  r.Str("text", n->Text);
  if (const Json* items = r.List("inlineItems")) {
    for (const auto& e : *items) {
      auto it = InlineItemFromJson(e);
      if (!it) return Fail(it.error());
      n->InlineItems.push_back(std::move(*it));
    }
  }
  if (const Json* st = r.Member("style")) {
    auto s = StyleAnnotationFromJson(*st);
    if (!s) return Fail(s.error());
    n->Style = std::move(*s);
  }
  r.Bool("isEmpty", n->IsEmpty);
  r.Bool("isToc", n->IsTOC);
  r.Int("tocLevel", n->TOCLevel);
  r.Int("headingLevel", n->HeadingLevel);
  r.Str("headingConfidence", n->HeadingConfidence);
  r.Bool("isFloating", n->IsFloating);
  r.Str("headingState", n->HeadingState);
  r.Str("tocState", n->TOCState);
  r.Str("tableState", n->TableState);
  r.Str("hardBreak", n->HardBreak);
  if (const Json* t = r.Member("table")) {
    auto td = TableDataFromJson(*t, depth + 1);
    if (!td) return Fail(td.error());
    n->Table = std::move(*td);
  }
  auto img = ImagePtrFromJson(r, "image");
  if (!img) return Fail(img.error());
  n->Image = std::move(*img);
  r.Int("pageHint", n->PageHint);
  r.Str("pageLabel", n->PageLabel);
  return r.Finish(std::move(n));
}

template <typename T, typename Fn>
Status RecordsFromJson(Reader& r, const char* key, std::vector<T>& out, Fn&& one) {
  const Json* m = r.List(key);
  if (!r.ok()) return Fail(r.error());
  if (m == nullptr) return Ok();
  out.reserve(m->size());
  for (const auto& e : *m) {
    Reader er(e, r.what() + "." + key);
    T v;
    one(er, v);
    if (!er.ok()) return Fail(er.error());
    out.push_back(std::move(v));
  }
  return Ok();
}

}  // namespace

// ---- writing -----------------------------------------------------------------------

Json ToJson(const BlockStyle& s) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "fontFamily", s.FontFamily);
  json::PutNumber(j, "fontSizePt", s.FontSizePt);
  json::PutOmitEmpty(j, "bold", s.Bold);
  json::PutOmitEmpty(j, "styleName", s.StyleName);
  json::PutOmitEmpty(j, "outlineLevel", s.OutlineLevel);
  json::PutOmitEmpty(j, "headingLevel", s.HeadingLevel);
  json::PutNumber(j, "lineSpacing", s.LineSpacing);
  json::PutNumber(j, "spaceBefore", s.SpaceBefore);
  json::PutNumber(j, "spaceAfter", s.SpaceAfter);
  json::PutOmitEmpty(j, "isHeader", s.IsHeader);
  json::PutOmitEmpty(j, "isFooter", s.IsFooter);
  json::PutOmitEmpty(j, "isTable", s.IsTable);
  json::PutOmitEmpty(j, "tableCols", s.TableCols);
  json::PutOmitEmpty(j, "tableRows", s.TableRows);
  json::PutOmitEmpty(j, "tocEntry", s.TOCEntry);
  json::PutOmitEmpty(j, "tocTargetAnchor", s.TOCTargetAnchor);
  json::PutOmitEmpty(j, "tocPageToken", s.TOCPageToken);
  json::PutOmitEmpty(j, "tocDotLeader", s.TOCDotLeader);
  json::PutOmitEmpty(j, "bookmarkNames", json::StringsOrNull(s.BookmarkNames));
  json::PutOmitEmpty(j, "indentLevel", s.IndentLevel);
  json::PutOmitEmpty(j, "listLevel", s.ListLevel);
  json::PutOmitEmpty(j, "listMarker", s.ListMarker);
  json::PutOmitEmpty(j, "tableCellMerged", s.TableCellMerged);
  json::PutOmitEmpty(j, "tableOrd", s.TableOrd);
  json::PutOmitEmpty(j, "tableRow", s.TableRow);
  json::PutOmitEmpty(j, "tableCol", s.TableCol);
  json::PutOmitEmpty(j, "tableCellPara", s.TableCellPara);
  json::PutOmitEmpty(j, "tableColSpan", s.TableColSpan);
  json::PutOmitEmpty(j, "tableRowSpan", s.TableRowSpan);
  json::PutOmitEmpty(j, "figureOrdinal", s.FigureOrdinal);
  json::PutOmitEmpty(j, "imageRelId", s.ImageRelID);
  json::PutOmitEmpty(j, "imageMediaName", s.ImageMediaName);
  json::PutNumber(j, "posXPt", s.PosXPt);
  json::PutNumber(j, "posYPt", s.PosYPt);
  return j;
}

Json ToJson(const Block& b) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "blockId", b.BlockID);
  json::PutOmitEmpty(j, "pathKey", b.PathKey);
  j["type"] = b.Type;
  j["text"] = b.Text;
  j["page"] = b.Page;
  json::PutOmitEmpty(j, "pageLabel", b.PageLabel);
  j["index"] = b.Index;
  if (b.Style) j["style"] = ToJson(*b.Style);
  return j;
}

Json ToJson(const StyleAnnotation& s) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "pStyle", s.PStyle);
  j["outlineLvl"] = s.OutlineLvl;
  j["numId"] = s.NumID;
  j["numILvl"] = s.NumILvl;
  json::PutOmitEmpty(j, "indentLeft", s.IndentLeft);
  json::PutOmitEmpty(j, "indentFirst", s.IndentFirst);
  json::PutOmitEmpty(j, "fontSize", s.FontSize);
  json::PutOmitEmpty(j, "bold", s.Bold);
  json::PutOmitEmpty(j, "italic", s.Italic);
  json::PutOmitEmpty(j, "pageBreakBefore", s.PageBreakBefore);
  json::PutOmitEmpty(j, "textAlign", s.TextAlign);
  json::PutOmitEmpty(j, "fontFamily", s.FontFamily);
  json::PutOmitEmpty(j, "tocEntry", s.TOCEntry);
  json::PutOmitEmpty(j, "tocTargetAnchor", s.TOCTargetAnchor);
  json::PutOmitEmpty(j, "tocPageToken", s.TOCPageToken);
  json::PutOmitEmpty(j, "tocDotLeader", s.TOCDotLeader);
  json::PutOmitEmpty(j, "bookmarkNames", json::StringsOrNull(s.BookmarkNames));
  json::PutOmitEmpty(j, "listMarker", s.ListMarker);
  json::PutNumber(j, "posXPt", s.PosXPt);
  json::PutNumber(j, "posYPt", s.PosYPt);
  return j;
}

Json ToJson(const ImageData& d) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "refId", d.RefID);
  json::PutOmitEmpty(j, "cachePath", d.CachePath);
  json::PutOmitEmpty(j, "widthEmu", d.WidthEMU);
  json::PutOmitEmpty(j, "heightEmu", d.HeightEMU);
  json::PutOmitEmpty(j, "altText", d.AltText);
  json::PutOmitEmpty(j, "isFloating", d.IsFloating);
  json::PutOmitEmpty(j, "mimeType", d.MimeType);
  json::PutOmitEmpty(j, "mediaName", d.MediaName);
  json::PutOmitEmpty(j, "ordinal", d.Ordinal);
  return j;
}

Json ToJson(const ImageAsset& a) {
  Json j = Json::object();
  j["refId"] = a.RefID;
  json::PutOmitEmpty(j, "fileName", a.FileName);
  json::PutOmitEmpty(j, "cachePath", a.CachePath);
  json::PutOmitEmpty(j, "size", a.Size);
  return j;
}

Json ToJson(const InlineItem& i) {
  Json j = Json::object();
  j["type"] = i.Type;
  json::PutOmitEmpty(j, "text", i.Text);
  if (i.Image) j["image"] = ToJson(*i.Image);
  json::PutOmitEmpty(j, "runIndex", i.RunIndex);
  json::PutOmitEmpty(j, "isFloating", i.IsFloating);
  return j;
}

Json ToJson(const TableCell& c) {
  Json j = Json::object();
  j["parseNodeId"] = c.ParseNodeID;
  j["rowSpan"] = c.RowSpan;
  j["colSpan"] = c.ColSpan;
  json::PutOmitEmpty(j, "isVMergeContinue", c.IsVMergeContinue);
  json::PutOmitEmpty(j, "children", NodeList(c.Children));
  j["row"] = c.Row;
  j["col"] = c.Col;
  return j;
}

Json ToJson(const TableData& t) {
  Json j = Json::object();
  j["rows"] = json::ListOrNull(t.Rows, [](const std::vector<TableCell>& row) { return json::RecordsOrNull(row); });
  j["colCount"] = t.ColCount;
  json::PutOmitEmpty(j, "colWidths", json::IntsOrNull(t.ColWidths));
  json::PutOmitEmpty(j, "hasBorder", t.HasBorder);
  j["tableOrd"] = t.TableOrd;
  return j;
}

Json ToJson(const ParseNode& n) {
  Json j = Json::object();
  j["parseNodeId"] = n.ParseNodeID;
  j["nodeType"] = n.NodeType;
  json::PutOmitEmpty(j, "parentId", n.ParentID);
  json::PutOmitEmpty(j, "children", NodeList(n.Children));
  j["depth"] = n.Depth;
  json::PutOmitEmpty(j, "text", n.Text);
  json::PutOmitEmpty(j, "inlineItems", json::RecordsOrNull(n.InlineItems));
  j["style"] = ToJson(n.Style);
  json::PutOmitEmpty(j, "isEmpty", n.IsEmpty);
  json::PutOmitEmpty(j, "isToc", n.IsTOC);
  json::PutOmitEmpty(j, "tocLevel", n.TOCLevel);
  json::PutOmitEmpty(j, "headingLevel", n.HeadingLevel);
  json::PutOmitEmpty(j, "headingConfidence", n.HeadingConfidence);
  json::PutOmitEmpty(j, "isFloating", n.IsFloating);
  json::PutOmitEmpty(j, "headingState", n.HeadingState);
  json::PutOmitEmpty(j, "tocState", n.TOCState);
  json::PutOmitEmpty(j, "tableState", n.TableState);
  json::PutOmitEmpty(j, "hardBreak", n.HardBreak);
  if (n.Table) j["table"] = ToJson(*n.Table);
  if (n.Image) j["image"] = ToJson(*n.Image);
  json::PutOmitEmpty(j, "pageHint", n.PageHint);
  json::PutOmitEmpty(j, "pageLabel", n.PageLabel);
  return j;
}

Json ToJson(const OutlineEntry& e) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "parseNodeId", e.ParseNodeID);
  json::PutOmitEmpty(j, "title", e.Title);
  json::PutOmitEmpty(j, "level", e.Level);
  return j;
}

Json ToJson(const TOCEntry& e) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "parseNodeId", e.ParseNodeID);
  json::PutOmitEmpty(j, "text", e.Text);
  json::PutOmitEmpty(j, "level", e.Level);
  json::PutOmitEmpty(j, "targetAnchor", e.TargetAnchor);
  return j;
}

Json ToJson(const TOCInfo& t) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "startParseNodeId", t.StartParseNodeID);
  json::PutOmitEmpty(j, "endParseNodeId", t.EndParseNodeID);
  json::PutOmitEmpty(j, "entries", json::RecordsOrNull(t.Entries));
  return j;
}

Json ToJson(const SectionInfo& s) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "startNodeId", s.StartNodeID);
  json::PutOmitEmpty(j, "pageWidth", s.PageWidth);
  json::PutOmitEmpty(j, "pageHeight", s.PageHeight);
  return j;
}

Json ToJson(const ParseDocument& d) {
  Json j = Json::object();
  json::PutOmitEmpty(j, "docHash", d.DocHash);
  json::PutOmitEmpty(j, "parserVersion", d.ParserVersion);
  json::PutOmitEmpty(j, "mergeVersion", d.MergeVersion);
  j["nodes"] = NodeList(d.Nodes);
  if (!d.Images.empty()) {
    Json m = Json::object();
    for (const auto& [k, v] : d.Images) m[k] = v ? ToJson(*v) : Json(nullptr);
    j["images"] = std::move(m);
  }
  json::PutOmitEmpty(j, "sections", json::RecordsOrNull(d.Sections));
  json::PutOmitEmpty(j, "outline", json::RecordsOrNull(d.Outline));
  json::PutOmitEmpty(j, "tocInfos", json::RecordsOrNull(d.TOCInfos));
  json::PutOmitEmpty(j, "warnings", json::StringsOrNull(d.Warnings));
  json::PutOmitEmpty(j, "structureCapability", d.StructureCapability);
  json::PutOmitEmpty(j, "structurePassVersion", d.StructurePassVersion);
  return j;
}

Json ToJson(const ParsedDocument& d) {
  Json j = Json::object();
  j["plainText"] = d.PlainText;
  j["blocks"] = json::RecordsOrNull(d.Blocks);
  if (d.RawMetadata.empty()) {
    j["rawMetadata"] = nullptr;
  } else {
    Json m = Json::object();
    for (const auto& [k, v] : d.RawMetadata) m[k] = v;  // sorted by key
    j["rawMetadata"] = std::move(m);
  }
  j["warnings"] = json::StringsOrNull(d.Warnings);
  j["parserName"] = d.ParserName;
  j["parseVersion"] = d.ParseVersion;
  if (d.Tree) j["tree"] = ToJson(*d.Tree);
  if (d.EngineTree) j["engineTree"] = ToJson(*d.EngineTree);
  return j;
}

// ---- reading -----------------------------------------------------------------------

Result<BlockStyle> BlockStyleFromJson(const Json& j) {
  Reader r(j, "block style");
  BlockStyle s;
  r.Str("fontFamily", s.FontFamily);
  r.Float("fontSizePt", s.FontSizePt);
  r.Bool("bold", s.Bold);
  r.Str("styleName", s.StyleName);
  r.Int("outlineLevel", s.OutlineLevel);
  r.Int("headingLevel", s.HeadingLevel);
  r.Float("lineSpacing", s.LineSpacing);
  r.Float("spaceBefore", s.SpaceBefore);
  r.Float("spaceAfter", s.SpaceAfter);
  r.Bool("isHeader", s.IsHeader);
  r.Bool("isFooter", s.IsFooter);
  r.Bool("isTable", s.IsTable);
  r.Int("tableCols", s.TableCols);
  r.Int("tableRows", s.TableRows);
  r.Bool("tocEntry", s.TOCEntry);
  r.Str("tocTargetAnchor", s.TOCTargetAnchor);
  r.Str("tocPageToken", s.TOCPageToken);
  r.Bool("tocDotLeader", s.TOCDotLeader);
  r.Strings("bookmarkNames", s.BookmarkNames);
  r.Int("indentLevel", s.IndentLevel);
  r.Int("listLevel", s.ListLevel);
  r.Str("listMarker", s.ListMarker);
  r.Bool("tableCellMerged", s.TableCellMerged);
  r.Int("tableOrd", s.TableOrd);
  r.Int("tableRow", s.TableRow);
  r.Int("tableCol", s.TableCol);
  r.Int("tableCellPara", s.TableCellPara);
  r.Int("tableColSpan", s.TableColSpan);
  r.Int("tableRowSpan", s.TableRowSpan);
  r.Int("figureOrdinal", s.FigureOrdinal);
  r.Str("imageRelId", s.ImageRelID);
  r.Str("imageMediaName", s.ImageMediaName);
  r.Float("posXPt", s.PosXPt);
  r.Float("posYPt", s.PosYPt);
  return r.Finish(std::move(s));
}

Result<Block> BlockFromJson(const Json& j) {
  Reader r(j, "block");
  Block b;
  r.Str("blockId", b.BlockID);
  r.Str("pathKey", b.PathKey);
  r.Str("type", b.Type);
  r.Str("text", b.Text);
  r.Int("page", b.Page);
  r.Str("pageLabel", b.PageLabel);
  r.Int("index", b.Index);
  if (const Json* st = r.Member("style")) {
    auto s = BlockStyleFromJson(*st);
    if (!s) return Fail(s.error());
    b.Style = std::make_shared<BlockStyle>(std::move(*s));
  }
  return r.Finish(std::move(b));
}

Result<ParseNodePtr> ParseNodeFromJson(const Json& j) { return NodeFromJson(j, 0); }

Result<ParseDocumentPtr> ParseDocumentFromJson(const Json& j) {
  Reader r(j, "tree");
  auto d = std::make_shared<ParseDocument>();
  r.Str("docHash", d->DocHash);
  r.Str("parserVersion", d->ParserVersion);
  r.Str("mergeVersion", d->MergeVersion);
  if (auto st = NodesFromJson(r, "nodes", d->Nodes, 0); !st) return Fail(st.error());
  if (const Json* images = r.Member("images")) {
    if (!images->is_object()) {
      r.Bad("images", "an object");
      return Fail(r.error());
    }
    for (const auto& [k, v] : images->items()) {
      if (v.is_null()) {
        d->Images[k] = nullptr;
        continue;
      }
      Reader ir(v, "tree.images");
      auto a = std::make_shared<ImageAsset>();
      ir.Str("refId", a->RefID);
      ir.Str("fileName", a->FileName);
      ir.Str("cachePath", a->CachePath);
      ir.Int("size", a->Size);
      if (!ir.ok()) return Fail(ir.error());
      d->Images[k] = std::move(a);
    }
  }
  Status st = RecordsFromJson<SectionInfo>(r, "sections", d->Sections, [](Reader& er, SectionInfo& s) {
    er.Str("startNodeId", s.StartNodeID);
    er.Int("pageWidth", s.PageWidth);
    er.Int("pageHeight", s.PageHeight);
  });
  if (!st) return Fail(st.error());
  st = RecordsFromJson<OutlineEntry>(r, "outline", d->Outline, [](Reader& er, OutlineEntry& e) {
    er.Str("parseNodeId", e.ParseNodeID);
    er.Str("title", e.Title);
    er.Int("level", e.Level);
  });
  if (!st) return Fail(st.error());
  st = RecordsFromJson<TOCInfo>(r, "tocInfos", d->TOCInfos, [](Reader& er, TOCInfo& t) {
    er.Str("startParseNodeId", t.StartParseNodeID);
    er.Str("endParseNodeId", t.EndParseNodeID);
    Status est = RecordsFromJson<TOCEntry>(er, "entries", t.Entries, [](Reader& xr, TOCEntry& e) {
      xr.Str("parseNodeId", e.ParseNodeID);
      xr.Str("text", e.Text);
      xr.Int("level", e.Level);
      xr.Str("targetAnchor", e.TargetAnchor);
    });
    if (!est) er.SetError(est.error().Text());
  });
  if (!st) return Fail(st.error());
  r.Strings("warnings", d->Warnings);
  r.Str("structureCapability", d->StructureCapability);
  r.Str("structurePassVersion", d->StructurePassVersion);
  if (!r.ok()) return Fail(r.error());
  d->RebuildNodeMap();
  return d;
}

Result<ParsedDocumentPtr> ParsedDocumentFromJson(const Json& j) {
  if (!j.is_object()) return Fail("decode parsed document: not an object");
  Reader r(j, "parsed document");
  auto d = std::make_shared<ParsedDocument>();
  r.Str("plainText", d->PlainText);
  if (const Json* blocks = r.List("blocks")) {
    d->Blocks.reserve(blocks->size());
    for (const auto& e : *blocks) {
      auto b = BlockFromJson(e);
      if (!b) return Fail(b.error());
      d->Blocks.push_back(std::move(*b));
    }
  }
  if (const Json* meta = r.Member("rawMetadata")) {
    if (!meta->is_object()) {
      r.Bad("rawMetadata", "an object");
    } else {
      for (const auto& [k, v] : meta->items()) {
        if (v.is_null()) {
          d->RawMetadata[k] = "";
        } else if (v.is_string()) {
          d->RawMetadata[k] = v.get<std::string>();
        } else {
          r.Bad("rawMetadata", "a map of strings");
          break;
        }
      }
    }
  }
  r.Strings("warnings", d->Warnings);
  r.Str("parserName", d->ParserName);
  r.Int("parseVersion", d->ParseVersion);
  if (!r.ok()) return Fail(r.error());
  if (const Json* t = r.Member("tree")) {
    auto tree = ParseDocumentFromJson(*t);
    if (!tree) return Fail(tree.error());
    d->Tree = std::move(*tree);
  }
  if (const Json* t = r.Member("engineTree")) {
    auto tree = ParseDocumentFromJson(*t);
    if (!tree) return Fail(Error("engine " + tree.error().Text()));
    d->EngineTree = std::move(*tree);
  }
  return d;
}

std::string EncodeParsedDocument(const ParsedDocument& d) { return DumpJson(ToJson(d)); }

Result<ParsedDocumentPtr> DecodeParsedDocument(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return WrapFail("decode parsed document", j.error());
  return ParsedDocumentFromJson(*j);
}

}  // namespace tendra::parse
