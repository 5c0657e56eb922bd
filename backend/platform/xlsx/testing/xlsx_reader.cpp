/*
 * Loads a workbook from its ZIP parts into plain structs that can be queried by sheet and cell
 * name. ReadWorkbook reads styles and shared strings first, because cells hold only indexes into
 * those two lists, then follows the workbook's relationships to one part per sheet. ReadSheet
 * fills a sheet and, through a second and third set of relationships, its drawing and the picture
 * bytes. Parts such as styles, shared strings and relationships may be absent and then count as
 * empty, while a part that cannot be read or parsed fails the whole load.
 */
#include "backend/platform/xlsx/testing/xlsx_reader.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "backend/platform/xml/xml.h"
#include "backend/platform/zip/zip.h"

namespace tendra::xlsx::testing {

namespace {

// "xl/worksheets/_rels/sheet1.xml.rels" for "xl/worksheets/sheet1.xml".
std::string RelsOf(const std::string& part) {
  size_t slash = part.rfind('/');
  std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + base + ".rels";
}

// A relationship target relative to the folder of part, as a part name.
std::string Resolve(const std::string& part, const std::string& target) {
  // A leading slash means the package root, so "/xl/media/a.png" becomes "xl/media/a.png" and part
  // plays no role.
  if (!target.empty() && target[0] == '/') return target.substr(1);
  size_t slash = part.rfind('/');
  std::string dir = slash == std::string::npos ? "" : part.substr(0, slash);
  std::vector<std::string> segs;
  std::stringstream ds(dir);
  for (std::string s; std::getline(ds, s, '/');) if (!s.empty()) segs.push_back(s);
  std::stringstream ts(target);
  for (std::string s; std::getline(ts, s, '/');) {
    if (s == "..") {
      // For part "xl/worksheets/sheet1.xml", target "../drawings/drawing1.xml" pops "worksheets"
      // and gives "xl/drawings/drawing1.xml". Surplus ".." steps stop at the root.
      if (!segs.empty()) segs.pop_back();
    } else if (!s.empty() && s != ".") {
      segs.push_back(s);
    }
  }
  std::string out;
  for (const auto& s : segs) out += (out.empty() ? "" : "/") + s;
  return out;
}

// Maps relationship ids to part names already resolved against part, so callers can pass them
// straight to the archive. A part without a relationships file gives an empty map, not an error.
Result<std::map<std::string, std::string>> ReadRels(const zip::Archive& ar, const std::string& part) {
  std::map<std::string, std::string> out;
  const zip::Entry* e = ar.Find(RelsOf(part));
  if (e == nullptr) return out;
  auto data = ar.ReadAll(*e);
  if (!data) return Fail(data.error());
  auto doc = xml::Document::Parse(*data);
  if (!doc) return Fail(doc.error());
  for (const auto& r : doc->Root().Children("Relationship")) {
    out[std::string(r.Attr("Id"))] = Resolve(part, std::string(r.Attr("Target")));
  }
  return out;
}

Result<xml::Document> ParsePart(const zip::Archive& ar, const std::string& part) {
  auto data = ar.ReadAll(part);
  if (!data) return Fail(data.error());
  return xml::Document::Parse(*data);
}

// "FF112233" becomes "112233". A colour given by theme or index has no rgb attribute and comes out
// as "".
std::string Rgb(xml::Node color) {
  std::string v(color.Attr("rgb"));
  if (v.size() == 8) v = v.substr(2);  // drop the alpha byte
  return v;
}

// An absent attribute arrives as empty text and counts as 0, which the index lookups below rely
// on. The copy is needed because strtod wants a terminated string, which a view does not promise.
double Num(std::string_view s) { return s.empty() ? 0 : std::strtod(std::string(s).c_str(), nullptr); }

// "C12" -> (12, 3).
std::pair<int, int> ParseRef(std::string_view ref) {
  // Letters are digits from 1 to 26: "AB7" goes 1, then 1 * 26 + 2 = 28, giving (7, 28).
  int col = 0;
  size_t i = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') col = col * 26 + (ref[i++] - 'A' + 1);
  return {std::atoi(std::string(ref.substr(i)).c_str()), col};
}

Result<std::vector<CellStyle>> ReadStyles(const zip::Archive& ar) {
  std::vector<CellStyle> out;
  if (ar.Find("xl/styles.xml") == nullptr) return out;
  auto doc = ParsePart(ar, "xl/styles.xml");
  if (!doc) return Fail(doc.error());
  xml::Node root = doc->Root();
  std::vector<xml::Node> fonts = root.Child("fonts").Children("font");
  std::vector<xml::Node> fills = root.Child("fills").Children("fill");
  std::vector<xml::Node> borders = root.Child("borders").Children("border");
  // The position in out is the style number that cells refer to, so an entry is pushed for each
  // xf, even when its font, fill or border index is out of range and those fields keep their
  // defaults.
  for (const auto& xf : root.Child("cellXfs").Children("xf")) {
    CellStyle s;
    size_t fontId = static_cast<size_t>(Num(xf.Attr("fontId")));
    if (fontId < fonts.size()) {
      xml::Node f = fonts[fontId];
      s.bold = f.Child("b").Valid();
      s.fontSize = Num(f.Child("sz").Attr("val"));
      s.fontColor = Rgb(f.Child("color"));
    }
    size_t fillId = static_cast<size_t>(Num(xf.Attr("fillId")));
    if (fillId < fills.size()) {
      xml::Node p = fills[fillId].Child("patternFill");
      // In a solid pattern the visible colour is the foreground one; other patterns are left as no
      // fill.
      if (p.Attr("patternType") == "solid") s.fill = Rgb(p.Child("fgColor"));
    }
    size_t borderId = static_cast<size_t>(Num(xf.Attr("borderId")));
    if (borderId < borders.size()) {
      xml::Node b = borders[borderId];
      s.leftBorder = b.Child("left").Attr("style");
      s.rightBorder = b.Child("right").Attr("style");
      s.topBorder = b.Child("top").Attr("style");
      s.bottomBorder = b.Child("bottom").Attr("style");
      // The first side with an rgb colour wins, so a border whose sides differ in colour reports
      // just one of them.
      for (const char* side : {"bottom", "left", "right", "top"}) {
        std::string c = Rgb(b.Child(side).Child("color"));
        if (!c.empty()) {
          s.borderColor = c;
          break;
        }
      }
    }
    xml::Node al = xf.Child("alignment");
    s.horizontal = al.Attr("horizontal");
    s.vertical = al.Attr("vertical");
    s.wrap = al.Attr("wrapText") == "1";
    out.push_back(s);
  }
  return out;
}

// Order matters here: a text cell stores the position of its string in this list.
Result<std::vector<std::string>> ReadSharedStrings(const zip::Archive& ar) {
  std::vector<std::string> out;
  if (ar.Find("xl/sharedStrings.xml") == nullptr) return out;
  auto doc = ParsePart(ar, "xl/sharedStrings.xml");
  if (!doc) return Fail(doc.error());
  for (const auto& si : doc->Root().Children("si")) out.push_back(si.Text());
  return out;
}

Status ReadPictures(const zip::Archive& ar, const std::string& drawingPart, SheetData& sheet) {
  auto doc = ParsePart(ar, drawingPart);
  if (!doc) return Fail(doc.error());
  auto rels = ReadRels(ar, drawingPart);
  if (!rels) return Fail(rels.error());
  // Two passes, so two-cell anchors come first in sheet.pictures whatever their order in the
  // drawing.
  for (const char* kind : {"twoCellAnchor", "oneCellAnchor"}) {
    for (const auto& anchor : doc->Root().Children(kind)) {
      Picture p;
      p.editAs = anchor.Attr("editAs");
      // A one-cell anchor has no editAs attribute of its own, so the equivalent value is filled
      // in.
      if (std::string_view(kind) == "oneCellAnchor") p.editAs = "oneCell";
      xml::Node from = anchor.Child("from");
      // The drawing counts cells from 0; the model counts from 1.
      p.col = static_cast<int>(Num(from.ChildText("col"))) + 1;
      p.row = static_cast<int>(Num(from.ChildText("row"))) + 1;
      p.colOffEmu = static_cast<int64_t>(Num(from.ChildText("colOff")));
      p.rowOffEmu = static_cast<int64_t>(Num(from.ChildText("rowOff")));
      xml::Node pic = anchor.Child("pic");
      p.lockAspect = pic.Child("nvPicPr").Child("cNvPicPr").Child("picLocks").Attr("noChangeAspect") == "1";
      std::string embed(pic.Child("blipFill").Child("blip").Attr("embed"));
      // An unknown id still yields a picture, with empty media and bytes; a known part that cannot
      // be read is an error.
      if (auto it = rels->find(embed); it != rels->end()) {
        p.media = it->second;
        auto bytes = ar.ReadAll(p.media);
        if (!bytes) return Fail(bytes.error());
        p.bytes = *bytes;
      }
      sheet.pictures.push_back(p);
    }
  }
  return Ok();
}

Result<SheetData> ReadSheet(const zip::Archive& ar, const std::string& part, const std::vector<std::string>& sst,
                            const std::vector<CellStyle>& styles) {
  SheetData sheet;
  auto doc = ParsePart(ar, part);
  if (!doc) return Fail(doc.error());
  xml::Node root = doc->Root();
  for (const auto& view : root.Child("sheetViews").Children("sheetView")) {
    xml::Node pane = view.Child("pane");
    if (pane.Valid()) {
      // With several views, the last one that has a pane is kept.
      sheet.pane = Pane{std::string(pane.Attr("state")), std::string(pane.Attr("topLeftCell")),
                        std::string(pane.Attr("activePane")), Num(pane.Attr("ySplit")), Num(pane.Attr("xSplit"))};
    }
  }
  for (const auto& col : root.Child("cols").Children("col")) {
    int lo = static_cast<int>(Num(col.Attr("min"))), hi = static_cast<int>(Num(col.Attr("max")));
    // One col element covers a range: min 2, max 4 sets columns 2, 3 and 4. The cap of 16384
    // steps, the format's column count, bounds the loop when max is absurdly large.
    for (int c = lo; c <= hi && c - lo < 16384; ++c) sheet.colWidths[c] = Num(col.Attr("width"));
  }
  for (const auto& row : root.Child("sheetData").Children("row")) {
    int r = static_cast<int>(Num(row.Attr("r")));
    if (row.Attr("customHeight") == "1") sheet.rowHeights[r] = Num(row.Attr("ht"));
    for (const auto& c : row.Children("c")) {
      Cell cell;
      std::string_view t = c.Attr("t");
      size_t s = static_cast<size_t>(Num(c.Attr("s")));
      // A cell without s takes style 0, the default entry; an index past the list leaves a plain
      // CellStyle.
      if (s < styles.size()) cell.style = styles[s];
      if (t == "s") {
        cell.type = "s";
        size_t idx = static_cast<size_t>(Num(c.ChildText("v")));
        if (idx < sst.size()) cell.text = sst[idx];
      } else if (t == "inlineStr" || t == "str") {
        cell.type = "s";
        // Inline text sits under "is", while "str", the text result of a formula, sits in "v".
        cell.text = c.Child("is").Valid() ? c.Child("is").Text() : c.ChildText("v");
      } else if (c.Child("v").Valid()) {
        cell.type = "n";
        cell.number = Num(c.ChildText("v"));
      }
      // Comes last so that it overrides the type set from the stored result. The text or number
      // stays in the cell, but Value returns "" for it.
      if (c.Child("f").Valid()) cell.type = "f";
      sheet.cells[std::string(c.Attr("r"))] = cell;
    }
  }
  for (const auto& m : root.Child("mergeCells").Children("mergeCell")) sheet.merges.emplace_back(m.Attr("ref"));
  sheet.autoFilter = root.Child("autoFilter").Attr("ref");
  xml::Node drawing = root.Child("drawing");
  if (drawing.Valid()) {
    auto rels = ReadRels(ar, part);
    if (!rels) return Fail(rels.error());
    if (auto it = rels->find(std::string(drawing.Attr("id"))); it != rels->end()) {
      if (auto st = ReadPictures(ar, it->second, sheet); !st) return Fail(st.error());
    }
  }
  return sheet;
}

}  // namespace

// The pointer refers into the map, so it lasts no longer than this SheetData.
const Cell* SheetData::Find(const std::string& name) const {
  auto it = cells.find(name);
  return it == cells.end() ? nullptr : &it->second;
}

std::string SheetData::Value(const std::string& name) const {
  const Cell* c = Find(name);
  if (c == nullptr) return "";
  if (c->type == "s") return c->text;
  if (c->type == "n") {
    std::ostringstream os;
    // Fifteen digits hide binary rounding: 0.1 prints as "0.1", not "0.10000000000000001". Whole
    // numbers of more than 15 digits switch to exponent form, so 1e15 prints as "1e+15".
    os.precision(15);
    os << c->number;
    return os.str();
  }
  return "";
}

int SheetData::LastRow() const {
  int last = 0;
  // The map is ordered by text, where "A10" comes before "A9", so its last key is no guide and the
  // row numbers are compared. No cells gives 0.
  for (const auto& [name, cell] : cells) last = std::max(last, ParseRef(name).first);
  return last;
}

std::vector<std::string> WorkbookData::SheetNames() const {
  std::vector<std::string> out;
  for (const auto& s : sheets) out.push_back(s.name);
  return out;
}

const SheetData* WorkbookData::Sheet(const std::string& name) const {
  for (const auto& s : sheets) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Result<WorkbookData> ReadWorkbook(const std::filesystem::path& path) {
  auto ar = zip::Archive::Open(path.string());
  if (!ar) return Fail(ar.error());
  auto styles = ReadStyles(*ar);
  if (!styles) return Fail(styles.error());
  auto sst = ReadSharedStrings(*ar);
  if (!sst) return Fail(sst.error());
  auto wb = ParsePart(*ar, "xl/workbook.xml");
  if (!wb) return Fail(wb.error());
  auto rels = ReadRels(*ar, "xl/workbook.xml");
  if (!rels) return Fail(rels.error());
  WorkbookData out;
  out.activeTab = static_cast<int>(Num(wb->Root().Child("bookViews").Child("workbookView").Attr("activeTab")));
  for (const auto& s : wb->Root().Child("sheets").Children("sheet")) {
    auto it = rels->find(std::string(s.Attr("id")));
    // A listed sheet that has no relationship fails the load instead of being skipped, so sheet
    // positions stay in step with activeTab, which counts from 0.
    if (it == rels->end()) return Fail("sheet without part");
    auto sheet = ReadSheet(*ar, it->second, *sst, *styles);
    if (!sheet) return Fail(sheet.error());
    // The tab name is stored only in the workbook part, so ReadSheet cannot set it.
    sheet->name = s.Attr("name");
    out.sheets.push_back(std::move(*sheet));
  }
  return out;
}

}  // namespace tendra::xlsx::testing
