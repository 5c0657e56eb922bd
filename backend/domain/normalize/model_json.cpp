// JSON forms of the normalized-document model. Reading checks the type of every
// member itself, so a damaged cache row gives an error, never an exception or an
// unchecked conversion.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "backend/domain/normalize/model.h"

namespace tendra::normalize {

namespace {

// A cached document larger than this is refused before parsing.
constexpr size_t kMaxCachedBytes = size_t{1} << 30;

Json Strings(const std::vector<std::string>& v) {
  if (v.empty()) return nullptr;
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

Json Ints(const std::vector<int>& v) {
  if (v.empty()) return nullptr;
  Json a = Json::array();
  for (int x : v) a.push_back(x);
  return a;
}

template <typename T>
Json Records(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  Json a = Json::array();
  for (const auto& x : v) a.push_back(ToJson(x));
  return a;
}

class Reader {
 public:
  Reader(const Json& j, std::string what) : j_(j), what_(std::move(what)) {
    if (!j_.is_object() && !j_.is_null()) err_ = what_ + ": not an object";
  }

  bool ok() const { return err_.empty(); }
  Error error() const { return Error("decode " + err_); }

  const Json* Member(const char* key) {
    if (!ok() || !j_.is_object()) return nullptr;
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  void Bad(const char* key, const char* want) {
    if (ok()) err_ = what_ + "." + key + ": not " + want;
  }
  void Fault(const Error& e) {
    if (ok()) err_ = e.Text();
  }

  void Str(const char* key, std::string& out) {
    const Json* m = Member(key);
    if (m == nullptr) return;
    if (!m->is_string()) return Bad(key, "a string");
    out = m->get_ref<const std::string&>();
  }
  void Bool(const char* key, bool& out) {
    const Json* m = Member(key);
    if (m == nullptr) return;
    if (!m->is_boolean()) return Bad(key, "a boolean");
    out = m->get<bool>();
  }
  void Int(const char* key, int& out) {
    const Json* m = Member(key);
    if (m == nullptr) return;
    if (!IntValue(*m, out)) Bad(key, "an integer");
  }
  void StringList(const char* key, std::vector<std::string>& out) {
    const Json* m = List(key);
    if (m == nullptr) return;
    out.clear();
    out.reserve(m->size());
    for (const auto& e : *m) {
      if (e.is_null()) {
        out.emplace_back();
      } else if (e.is_string()) {
        out.push_back(e.get<std::string>());
      } else {
        return Bad(key, "a list of strings");
      }
    }
  }
  void IntList(const char* key, std::vector<int>& out) {
    const Json* m = List(key);
    if (m == nullptr) return;
    out.clear();
    out.reserve(m->size());
    for (const auto& e : *m) {
      int v = 0;
      if (!e.is_null() && !IntValue(e, v)) return Bad(key, "a list of integers");
      out.push_back(v);
    }
  }
  // Decodes every element of a list member with fn (Result<T>(const Json&)).
  template <typename T, typename Fn>
  void RecordList(const char* key, std::vector<T>& out, Fn&& fn) {
    const Json* m = List(key);
    if (m == nullptr) return;
    out.clear();
    out.reserve(m->size());
    for (const auto& e : *m) {
      auto v = fn(e);
      if (!v) return Fault(v.error());
      out.push_back(std::move(*v));
    }
  }
  const Json* List(const char* key) {
    const Json* m = Member(key);
    if (m != nullptr && !m->is_array()) {
      Bad(key, "a list");
      return nullptr;
    }
    return m;
  }

  static bool IntValue(const Json& v, int& out) {
    if (v.is_number_integer()) {
      if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
        out = static_cast<int>(u);
        return true;
      }
      const int64_t s = v.get<int64_t>();
      if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max()) return false;
      out = static_cast<int>(s);
      return true;
    }
    if (v.is_number_float()) {
      const double d = v.get<double>();
      if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<int>::min() ||
          d > std::numeric_limits<int>::max())
        return false;
      out = static_cast<int>(d);
      return true;
    }
    return false;
  }

 private:
  const Json& j_;
  std::string what_;
  std::string err_;
};

template <typename T>
Result<T> Done(Reader& r, T value) {
  if (!r.ok()) return Fail(r.error());
  return value;
}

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
  return Done(r, std::move(c));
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
  return Done(r, std::move(e));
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
  Json rows = nullptr;
  if (!g.Rows.empty()) {
    rows = Json::array();
    for (const auto& row : g.Rows) rows.push_back(Records(row));
  }
  j["Rows"] = std::move(rows);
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
  j["Entries"] = Records(b.Entries);
  return j;
}

Json ToJson(const BlockSegMapEntry& e) {
  Json j = Json::object();
  j["parseBlockId"] = e.ParseBlockID;
  j["segIndexes"] = Ints(e.SegIndexes);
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
  PutOmitEmpty(j, "sectionId", p.SectionID);
  PutOmitEmpty(j, "isHeading", p.IsHeading);
  PutOmitEmpty(j, "headingLevel", p.HeadingLevel);
  PutOmitEmpty(j, "sentences", Records(p.Sentences));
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
  PutOmitEmpty(j, "bookmarkNames", Strings(p.BookmarkNames));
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
  j["paragraphs"] = Records(d.Paragraphs);
  PutOmitEmpty(j, "sections", Records(d.Sections));
  PutOmitEmpty(j, "blockSegMap", Records(d.BlockSegMap));
  PutOmitEmpty(j, "sourceFormat", d.SourceFormat);
  PutOmitEmpty(j, "structureCapability", d.StructureCapability);
  PutOmitEmpty(j, "structureNote", d.StructureNote);
  PutOmitEmpty(j, "tenderExcludedCount", d.TenderExcludedCount);
  PutOmitEmpty(j, "configExcludedCount", d.ConfigExcludedCount);
  PutOmitEmpty(j, "indexExcludedCount", d.IndexExcludedCount);
  PutOmitEmpty(j, "tableRowViews", Records(d.TableRowViews));
  return j;
}

Json ToJson(const Options& o) {
  using json::PutOmitEmpty;
  Json j = Json::object();
  j["ignoreHeaders"] = o.IgnoreHeaders;
  j["ignoreFooters"] = o.IgnoreFooters;
  PutOmitEmpty(j, "ignoreTables", o.IgnoreTables);
  j["whitelistTexts"] = Strings(o.WhitelistTexts);
  j["focusKeywords"] = Strings(o.FocusKeywords);
  PutOmitEmpty(j, "tenderParagraphs", Strings(o.TenderParagraphs));
  PutOmitEmpty(j, "tenderDocId", o.TenderDocID);
  PutOmitEmpty(j, "exactExcludeTexts", Strings(o.ExactExcludeTexts));
  PutOmitEmpty(j, "exactExcludeHashes", Strings(o.ExactExcludeHashes));
  PutOmitEmpty(j, "templateExcludeSubstrings", Strings(o.TemplateExcludeSubstrings));
  PutOmitEmpty(j, "excludeParaIndexes", Ints(o.ExcludeParaIndexes));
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
  return Done(r, std::move(s));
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
  return Done(r, std::move(g));
}

Result<TocBlockSnapshot> TocBlockSnapshotFromJson(const Json& j) {
  Reader r(j, "toc block");
  TocBlockSnapshot b;
  r.Str("StartParseNodeID", b.StartParseNodeID);
  r.Str("EndParseNodeID", b.EndParseNodeID);
  r.RecordList("Entries", b.Entries, TocEntrySnapshotFromJson);
  return Done(r, std::move(b));
}

Result<BlockSegMapEntry> BlockSegMapEntryFromJson(const Json& j) {
  Reader r(j, "block segment map entry");
  BlockSegMapEntry e;
  r.Str("parseBlockId", e.ParseBlockID);
  r.IntList("segIndexes", e.SegIndexes);
  r.Str("mapKind", e.MapKind);
  return Done(r, std::move(e));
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
  r.Str("sectionId", p.SectionID);
  r.Bool("isHeading", p.IsHeading);
  r.Int("headingLevel", p.HeadingLevel);
  r.RecordList("sentences", p.Sentences, SentenceUnitFromJson);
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
  r.StringList("bookmarkNames", p.BookmarkNames);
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
  return Done(r, std::move(p));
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
  return Done(r, std::move(s));
}

Result<NormalizedDocument> NormalizedDocumentFromJson(const Json& j) {
  Reader r(j, "normalized document");
  NormalizedDocument d;
  r.Str("docId", d.DocID);
  r.Str("fullText", d.FullText);
  r.RecordList("paragraphs", d.Paragraphs, ParagraphFromJson);
  r.RecordList("sections", d.Sections, SectionFromJson);
  r.RecordList("blockSegMap", d.BlockSegMap, BlockSegMapEntryFromJson);
  r.Str("sourceFormat", d.SourceFormat);
  r.Str("structureCapability", d.StructureCapability);
  r.Str("structureNote", d.StructureNote);
  r.Int("tenderExcludedCount", d.TenderExcludedCount);
  r.Int("configExcludedCount", d.ConfigExcludedCount);
  r.Int("indexExcludedCount", d.IndexExcludedCount);
  r.RecordList("tableRowViews", d.TableRowViews, TableRowViewFromJson);
  return Done(r, std::move(d));
}

Result<Options> OptionsFromJson(const Json& j) {
  Reader r(j, "normalize options");
  Options o;
  r.Bool("ignoreHeaders", o.IgnoreHeaders);
  r.Bool("ignoreFooters", o.IgnoreFooters);
  r.Bool("ignoreTables", o.IgnoreTables);
  r.StringList("whitelistTexts", o.WhitelistTexts);
  r.StringList("focusKeywords", o.FocusKeywords);
  r.StringList("tenderParagraphs", o.TenderParagraphs);
  r.Str("tenderDocId", o.TenderDocID);
  r.StringList("exactExcludeTexts", o.ExactExcludeTexts);
  r.StringList("exactExcludeHashes", o.ExactExcludeHashes);
  r.StringList("templateExcludeSubstrings", o.TemplateExcludeSubstrings);
  r.IntList("excludeParaIndexes", o.ExcludeParaIndexes);
  return Done(r, std::move(o));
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
