#include "backend/domain/parse/docx/walker.h"

#include <charconv>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/docx/fields.h"
#include "backend/domain/parse/docx/list_marker.h"
#include "backend/domain/parse/docx/page_labels.h"
#include "backend/domain/parse/docx/toc_infer.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/docxtree/docxtree.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::docx {

namespace {

constexpr std::string_view kStylesPart = "word/styles.xml";

using xml::Token;
using xml::TokenKind;

bool onOffValue(std::string_view val) {
  std::string v = text::AsciiLower(text::TrimSpace(val));
  return !(v == "0" || v == "false" || v == "off");
}

bool isBlank(std::string_view s) { return text::TrimSpace(s).empty(); }

// Subtrees that hold no current content: the fallback branch of alternate
// content (a second copy of the choice branch), text moved away under revision
// tracking (it reappears where it was moved to), and the former properties that
// tracked formatting changes keep.
bool isHiddenSubtree(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "Fallback",      "moveFrom",    "pPrChange",   "rPrChange",     "sectPrChange",    "tblPrChange",
      "tblPrExChange", "tcPrChange",  "trPrChange",  "tblGridChange", "numberingChange",
  };
  for (std::string_view n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// Drawings, legacy pictures and embedded objects: their element text is layout
// and link data (offsets, alignments, link types), never body text.
bool isDrawingScope(std::string_view name) { return name == "drawing" || name == "pict" || name == "object"; }

// Decides which tokens of a part are current content and which character data
// is visible text. Hidden subtrees are dropped whole; deleted text and the layout
// values of drawings are not text; a text box inside a drawing is.
class TextFilter {
 public:
  // Feeds one token; true when the caller should ignore the token entirely
  // (inside a hidden subtree, the subtree's own tags included).
  bool Skip(const Token& t) {
    std::string_view name = t.name;
    if (hiddenDepth_ > 0) {
      if (t.kind == TokenKind::kStartElement) {
        ++hiddenDepth_;
      } else if (t.kind == TokenKind::kEndElement) {
        --hiddenDepth_;
      }
      return true;
    }
    if (t.kind == TokenKind::kStartElement) {
      if (isHiddenSubtree(name)) {
        hiddenDepth_ = 1;
        return true;
      }
      if (name == "delText" || name == "delInstrText") {
        ++deletedDepth_;
      } else if (isDrawingScope(name)) {
        drawingScopes_.push_back(true);
      } else if (name == "txbxContent") {
        drawingScopes_.push_back(false);
      }
    } else if (t.kind == TokenKind::kEndElement) {
      if (name == "delText" || name == "delInstrText") {
        if (deletedDepth_ > 0) --deletedDepth_;
      } else if (isDrawingScope(name) || name == "txbxContent") {
        if (!drawingScopes_.empty()) drawingScopes_.pop_back();
      }
    }
    return false;
  }

  // Whether character data at the current position is visible text.
  bool TextVisible() const { return deletedDepth_ == 0 && (drawingScopes_.empty() || !drawingScopes_.back()); }

 private:
  size_t hiddenDepth_ = 0;
  size_t deletedDepth_ = 0;
  // Innermost last: true for a drawing scope, false for a text box inside one. The
  // XML reader bounds nesting, so this stays small.
  std::vector<bool> drawingScopes_;
};

class Walker {
 public:
  explicit Walker(const StyleCatalog* catalog) : catalog_(catalog) {}

  Status Token(const xml::Token& t) {
    if (filter_.Skip(t)) return Ok();
    Status st;
    switch (t.kind) {
      case TokenKind::kStartElement:
        st = Start(t);
        break;
      case TokenKind::kEndElement:
        st = End(t);
        break;
      case TokenKind::kCharData:
        if (filter_.TextVisible()) st = CharData(t.text);
        break;
    }
    if (!st) return st;
    // Page counts move after the element's own flush, so a block cut at a break
    // keeps the page it was written on.
    cursor_.apply(t);
    return Ok();
  }

  Result<WordXMLWalk> Finish() {
    if (!buf_.empty()) Flush(FlushCause::kOther);
    for (size_t i = 0; i < blocks_.size(); ++i) {
      blocks_[i].Page = cursor_.pageOf(renderedAt_[i], hardAt_[i]);
    }
    WordXMLWalk out;
    out.blocks = std::move(blocks_);
    out.tocPresent = tocPresent_;
    return out;
  }

 private:
  enum class FlushCause { kPageBreak, kOther };

  Status Start(const xml::Token& t) {
    // A view: its == compares lengths first, and most names differ in length.
    std::string_view n = t.name;
    if (n == "p") {
      if (!isBlank(buf_)) Flush(FlushCause::kOther);
      buf_.clear();
      directOutline_.reset();
      numbering_ = false;
      anchor_.clear();
      pageToken_.clear();
      dotLeader_ = false;
      bookmarks_.clear();
      inPPr_ = false;
      inTabs_ = false;
      tocFlag_ = tocFieldOpen_ > 0;
      if (inTable_) inTablePara_ = true;
    } else if (n == "b") {
      if (onOffValue(t.Attr("val"))) style_->Bold = true;
    } else if (n == "sz") {
      for (const auto& a : t.attrs) {
        if (a.name != "val") continue;
        if (auto v = parseInt(a.value)) style_->FontSizePt = static_cast<double>(*v) * 0.5;
      }
    } else if (n == "tc") {
      if (inTable_) {
        ++col_;
        cellPara_ = 0;
      }
    } else if (n == "tr") {
      if (inTable_) {
        ++rowCount_;
        ++row_;
        col_ = -1;
        cellPara_ = 0;
      }
    } else if (n == "br") {
      if (t.Attr("type") == "page") {
        Flush(FlushCause::kPageBreak);
      } else if (filter_.TextVisible()) {
        return CharData("\n");
      }
    } else if (n == "cr" || n == "noBreakHyphen" || n == "sym") {
      // Line breaks and the characters written as elements are text like w:t's.
      std::string text = n == "cr" ? "\n" : n == "sym" ? docxtree::SymbolText(t.Attr("char"))
                                                       : std::string(docxtree::kNoBreakHyphenText);
      if (!text.empty() && filter_.TextVisible()) return CharData(text);
    } else if (n == "tab") {
      if (inPPr_ && inTabs_) {
        std::string val = unicode::ToLower(t.Attr("val"));
        std::string leader = unicode::ToLower(t.Attr("leader"));
        if ((val == "right" || val == "end") &&
            (leader == "dot" || leader == "middledot" || leader == "hyphen" || leader == "underscore")) {
          dotLeader_ = true;
        }
      }
    } else if (n == "tbl") {
      if (!isBlank(buf_)) Flush(FlushCause::kOther);
      buf_.clear();
      inTable_ = true;
      gridCols_ = 0;
      rowCount_ = 0;
      tableOrd_ = tableCounter_++;
      row_ = -1;
      col_ = -1;
      cellPara_ = 0;
    } else if (n == "ind") {
      if (inPPr_) {
        std::string_view v = t.Attr("left");
        if (v.empty()) v = t.Attr("start");
        if (auto left = parseInt(v); left && *left >= 1) {
          int64_t level = *left / 420;
          if (level == 0) level = 1;
          if (level > 8) level = 8;
          style_->IndentLevel = std::max(style_->IndentLevel, level);
        }
      }
    } else if (n == "pPr") {
      inPPr_ = true;
    } else if (n == "ilvl") {
      if (inPPr_) {
        if (auto v = parseInt(t.Attr("val")); v && *v >= 0) {
          style_->ListLevel = *v;
          style_->IndentLevel = std::max(style_->IndentLevel, *v);
        }
      }
    } else if (n == "tabs") {
      if (inPPr_) inTabs_ = true;
    } else if (n == "numPr") {
      if (inPPr_) numbering_ = true;
    } else if (n == "vMerge") {
      if (inTable_ || inTablePara_) style_->TableCellMerged = true;
    } else if (n == "pStyle") {
      for (const auto& a : t.attrs) {
        if (a.name != "val") continue;
        style_->StyleName = a.value;
        if (isWordTOCStyle(a.value)) {
          tocFlag_ = true;
          tocPresent_ = true;
        }
      }
    } else if (n == "rFonts") {
      for (const auto& a : t.attrs) {
        if ((a.name == "eastAsia" || a.name == "ascii" || a.name == "hAnsi") && style_->FontFamily.empty()) {
          style_->FontFamily = a.value;
        }
      }
    } else if (n == "fldChar") {
      FieldChar(t.Attr("fldCharType"));
    } else if (n == "gridCol") {
      if (inTable_) ++gridCols_;
    } else if (n == "spacing") {
      for (const auto& a : t.attrs) {
        auto v = parseInt(a.value);
        if (!v) continue;
        if (a.name == "line") {
          style_->LineSpacing = static_cast<double>(*v) / 240.0;
        } else if (a.name == "before") {
          style_->SpaceBefore = static_cast<double>(*v) / 20.0;
        } else if (a.name == "after") {
          style_->SpaceAfter = static_cast<double>(*v) / 20.0;
        }
      }
    } else if (n == "gridSpan") {
      if (inTable_ || inTablePara_) {
        if (auto v = parseInt(t.Attr("val")); v && *v > 1) style_->TableCellMerged = true;
      }
    } else if (n == "hyperlink") {
      std::string_view a = t.Attr("anchor");
      if (!a.empty()) anchor_ = std::string(a);
    } else if (n == "outlineLvl") {
      if (inPPr_) {
        if (auto v = parseOutlineLevel(t.Attr("val"))) directOutline_ = *v;
      }
    } else if (n == "bookmarkStart") {
      std::string_view name = t.Attr("name");
      if (!name.empty() && !name.starts_with("_GoBack")) bookmarks_.emplace_back(name);
    } else if (n == "lastRenderedPageBreak") {
      Flush(FlushCause::kPageBreak);
    }
    return CheckParagraphSize();
  }

  Status End(const xml::Token& t) {
    std::string_view n = t.name;
    if (n == "p") {
      Flush(FlushCause::kOther);
    } else if (n == "pPr") {
      inPPr_ = false;
      inTabs_ = false;
    } else if (n == "tbl") {
      inTable_ = false;
      gridCols_ = 0;
      rowCount_ = 0;
      tableOrd_ = -1;
      row_ = -1;
      col_ = -1;
      cellPara_ = 0;
    } else if (n == "tabs") {
      inTabs_ = false;
    }
    return Ok();
  }

  void FieldChar(std::string_view type) {
    if (type == "begin") {
      if (fields_.size() < kMaxOpenFields && deepFields_.empty()) {
        fields_.emplace_back();
      } else {
        deepFields_.push_back(false);
      }
      return;
    }
    if (type == "separate") {
      if (!deepFields_.empty()) {
        deepFields_.back() = true;
        return;
      }
      if (fields_.empty()) return;
      wordFieldFrame& top = fields_.back();
      if (!top.pastSeparate) {
        top.pastSeparate = true;
        top.classifyFromInstr();
        if (top.kind == kFieldTOC) ++tocFieldOpen_;
      }
      if (top.kind == kFieldTOC) {
        tocFlag_ = true;
        tocPresent_ = true;
      }
      return;
    }
    if (type == "end") {
      if (!deepFields_.empty()) {
        deepFields_.pop_back();
        return;
      }
      if (fields_.empty()) return;
      wordFieldFrame& top = fields_.back();
      if (top.kind == kFieldPageRef) {
        std::string target = extractPageRefTarget(top.instr);
        if (!target.empty() && anchor_.empty()) anchor_ = std::move(target);
        std::string digits = extractDigitsToken(top.resultBuf);
        if (!digits.empty()) pageToken_ = std::move(digits);
      } else if (top.kind == kFieldHyperlink) {
        std::string a = extractHyperlinkAnchor(top.instr);
        if (!a.empty() && anchor_.empty()) anchor_ = std::move(a);
      }
      if (top.kind == kFieldTOC && top.pastSeparate) --tocFieldOpen_;
      fields_.pop_back();
    }
  }

  Status CharData(const std::string& s) {
    if (!deepFields_.empty()) {
      // A field nested past the tracked depth: its instruction is not read, its
      // result is ordinary text.
      if (!deepFields_.back()) return Ok();
      if (tocFieldOpen_ > 0) tocFlag_ = true;
      buf_ += s;
      return CheckParagraphSize();
    }
    if (fields_.empty()) {
      buf_ += s;
      return CheckParagraphSize();
    }
    wordFieldFrame& top = fields_.back();
    if (!top.pastSeparate) {
      if (top.instr.size() >= kMaxFieldInstrBytes) return Ok();
      top.instr.append(s, 0, std::min(s.size(), kMaxFieldInstrBytes - top.instr.size()));
      top.classifyFromInstr();
      std::string a = extractHyperlinkAnchor(top.instr);
      if (!a.empty()) anchor_ = std::move(a);
      if (top.kind == kFieldPageRef) {
        std::string target = extractPageRefTarget(top.instr);
        if (!target.empty() && anchor_.empty()) anchor_ = std::move(target);
      }
      return Ok();
    }
    if (top.kind == kFieldPageRef) {
      if (top.resultBuf.size() < kMaxFieldInstrBytes) {
        top.resultBuf.append(s, 0, std::min(s.size(), kMaxFieldInstrBytes - top.resultBuf.size()));
      }
      buf_ += s;
      return CheckParagraphSize();
    }
    if (tocFieldOpen_ > 0) tocFlag_ = true;
    buf_ += s;
    return CheckParagraphSize();
  }

  Status CheckParagraphSize() const {
    if (buf_.size() > kMaxParagraphBytes) {
      return Fail(fmt::format("document.xml: a paragraph holds more than {} bytes of text", kMaxParagraphBytes));
    }
    return Ok();
  }

  void ClearPieceState() {
    style_ = std::make_shared<BlockStyle>();
    inTablePara_ = false;
    anchor_.clear();
    pageToken_.clear();
    dotLeader_ = false;
    bookmarks_.clear();
  }

  void Flush(FlushCause cause) {
    std::string textOut = StripWordFieldJunk(text::TrimSpace(extractPlainText(buf_)));
    buf_.clear();
    if (textOut.empty() || IsWordFieldJunk(textOut)) {
      // A page break with nothing before it opens the paragraph on a new page;
      // the paragraph's properties (style, outline level, bookmarks) belong to
      // the text that follows and must survive it.
      if (cause == FlushCause::kPageBreak) return;
      directOutline_.reset();
      ClearPieceState();
      return;
    }
    std::optional<int> outline = std::exchange(directOutline_, std::nullopt);
    BlockStyle& st = *style_;
    HeadingResolution h = resolveBlockHeading(catalog_, st.StyleName, outline);
    if (h.isHeading) {
      st.OutlineLevel = h.outlineLevel;
      st.HeadingLevel = h.headingLevel;
    }
    st.TOCEntry = tocFlag_;
    if (dotLeader_) {
      st.TOCDotLeader = true;
      if (!st.TOCEntry) st.TOCEntry = !anchor_.empty() || !pageToken_.empty() || looksLikeManualTOCLine(textOut);
    }
    if (!anchor_.empty()) st.TOCTargetAnchor = anchor_;
    if (!pageToken_.empty()) st.TOCPageToken = pageToken_;
    if (!bookmarks_.empty()) st.BookmarkNames = bookmarks_;

    Block b;
    b.Type = st.HeadingLevel >= 1 ? kBlockHeading : kBlockParagraph;
    if (numbering_ && !inTable_ && !inTablePara_ && st.HeadingLevel == 0) {
      if (st.ListMarker.empty()) st.ListMarker = guessListMarkerPrefix(textOut);
      b.Type = kBlockList;
    }
    if (inTable_ || inTablePara_) {
      st.IsTable = true;
      st.TableCols = gridCols_;
      st.TableRows = rowCount_;
      st.TableOrd = tableOrd_;
      st.TableRow = row_;
      st.TableCol = col_;
      st.TableCellPara = cellPara_;
      if (tableOrd_ >= 0 && row_ >= 0 && col_ >= 0) {
        b.PathKey = fmt::format("t/{}/r/{}/c/{}/p/{}", tableOrd_, row_, col_, cellPara_);
      }
      ++cellPara_;
      b.Type = kBlockTable;
    } else {
      b.PathKey = fmt::format("p/{}", bodyCounter_++);
    }
    renderedAt_.push_back(cursor_.rendered);
    hardAt_.push_back(cursor_.hard);
    b.BlockID = BlockIDFor(blockCounter_);
    b.Text = std::move(textOut);
    b.Page = cursor_.rendered;
    b.Index = blockCounter_;
    b.Style = std::move(style_);
    ++blockCounter_;
    blocks_.push_back(std::move(b));

    ClearPieceState();
    numbering_ = false;
    inPPr_ = false;
    inTabs_ = false;
    if (tocFieldOpen_ == 0) tocFlag_ = false;
  }

  const StyleCatalog* catalog_;
  TextFilter filter_;

  // Document level.
  std::vector<Block> blocks_;
  std::vector<int64_t> renderedAt_;
  std::vector<int64_t> hardAt_;
  pageCursor cursor_;
  int64_t tableCounter_ = 0;
  int64_t bodyCounter_ = 0;
  int64_t blockCounter_ = 0;
  bool tocPresent_ = false;

  // Table level (one level, not a stack).
  bool inTable_ = false;
  int64_t gridCols_ = 0;
  int64_t rowCount_ = 0;
  int64_t tableOrd_ = -1;
  int64_t row_ = -1;
  int64_t col_ = -1;
  int64_t cellPara_ = 0;

  // Paragraph level.
  std::string buf_;
  std::shared_ptr<BlockStyle> style_ = std::make_shared<BlockStyle>();
  std::optional<int> directOutline_;
  bool numbering_ = false;
  bool inPPr_ = false;
  bool inTabs_ = false;
  bool inTablePara_ = false;
  bool tocFlag_ = false;
  bool dotLeader_ = false;
  std::string anchor_;
  std::string pageToken_;
  std::vector<std::string> bookmarks_;

  // Open fields, innermost last; deepFields_ follows those past kMaxOpenFields
  // (true once past their separator).
  std::vector<wordFieldFrame> fields_;
  std::vector<bool> deepFields_;
  int64_t tocFieldOpen_ = 0;  // open TOC fields past their separator
};

}  // namespace

std::string extractPlainText(std::string_view textIn) { return ExtractWordPlainText(text::TrimSpace(textIn)); }

bool looksLikeManualTOCLine(std::string_view textIn) {
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty() || utf8::RuneCount(t) > 80) return false;
  if (t.find("....") != std::string_view::npos || t.find("……") != std::string_view::npos ||
      t.find("···") != std::string_view::npos) {
    return true;
  }
  std::u32string runes = utf8::ToRunes(t);
  size_t digits = 0;
  for (size_t i = runes.size(); i > 0 && unicode::IsDecimalDigit(runes[i - 1]); --i) ++digits;
  return digits >= 1 && digits <= 4;
}

Result<WordXMLWalk> parseWordXML(xml::TokenReader* stream, const StyleCatalog* catalog) {
  if (stream == nullptr) return WordXMLWalk{};
  Walker walker(catalog);
  SectionScan sections;
  for (;;) {
    auto next = stream->Next();
    if (!next) return Fail(next.error());
    if (*next == nullptr) break;
    sections.Feed(**next);
    if (auto st = walker.Token(**next); !st) return Fail(st.error());
  }
  auto walk = walker.Finish();
  if (walk) walk->sections = sections.Take();
  return walk;
}

std::string extractPlainFromWordXML(xml::TokenReader* stream) {
  if (stream == nullptr) return "";
  TextFilter filter;
  std::string all;
  // Field instructions ("PAGE", "NUMPAGES \\* Arabic") are not printed: only what
  // stands outside instruction text and outside every field's instruction half
  // (between its begin and separate marks) is kept.
  size_t instrDepth = 0;
  std::vector<bool> fieldPastSeparate;
  size_t fieldsInInstruction = 0;
  size_t untracked = 0;  // fields nested past kMaxOpenFields, followed for pairing only
  for (;;) {
    auto next = stream->Next();
    if (!next || *next == nullptr) break;
    const xml::Token& t = **next;
    if (filter.Skip(t)) continue;
    if (t.kind == TokenKind::kStartElement && t.name == "instrText") ++instrDepth;
    if (t.kind == TokenKind::kEndElement && t.name == "instrText" && instrDepth > 0) --instrDepth;
    if (t.kind == TokenKind::kStartElement && t.name == "fldChar") {
      std::string_view type = t.Attr("fldCharType");
      if (type == "begin" && (untracked > 0 || fieldPastSeparate.size() >= kMaxOpenFields)) {
        ++untracked;
      } else if (type == "begin") {
        fieldPastSeparate.push_back(false);
        ++fieldsInInstruction;
      } else if (untracked > 0) {
        if (type == "end") --untracked;
      } else if (type == "separate" && !fieldPastSeparate.empty() && !fieldPastSeparate.back()) {
        fieldPastSeparate.back() = true;
        --fieldsInInstruction;
      } else if (type == "end" && !fieldPastSeparate.empty()) {
        if (!fieldPastSeparate.back()) --fieldsInInstruction;
        fieldPastSeparate.pop_back();
      }
    }
    if (t.kind == TokenKind::kCharData && filter.TextVisible() && instrDepth == 0 && fieldsInInstruction == 0) {
      // Header and footer parts are small; one that is not stops being read
      // rather than growing without end.
      if (all.size() + t.text.size() > kMaxParagraphBytes) break;
      all += t.text;
    }
  }
  return std::string(text::TrimSpace(extractPlainText(all)));
}

void StoreHeaderFooterMetadata(std::map<std::string, std::string>& raw, const std::vector<std::string>& headers,
                               const std::vector<std::string>& footers) {
  if (!headers.empty()) raw["header_text"] = text::Join(headers, "\n");
  if (!footers.empty()) raw["footer_text"] = text::Join(footers, "\n");
}

std::optional<xml::TokenReader> openZipFile(const zip::Archive& archive, const zip::Entry& entry) {
  auto opened = archive.OpenEntry(entry);
  if (!opened) return std::nullopt;
  auto reader = std::make_shared<zip::EntryReader>(std::move(*opened));
  return xml::TokenReader::FromSource(
      [reader](char* out, size_t n) -> Result<size_t> { return reader->Read(out, n); });
}

std::optional<StyleCatalog> loadStyleCatalogFromPackage(const docxtree::Package& package) {
  if (package.Archive().Find(kStylesPart) == nullptr) return std::nullopt;
  auto bytes = package.Bytes(kStylesPart);
  if (!bytes) return std::nullopt;
  auto catalog = ParseStylesXML(*bytes);
  if (!catalog) return std::nullopt;
  return std::move(*catalog);
}

std::optional<StyleCatalog> loadStyleCatalogFromZip(const zip::Archive* archive) {
  if (archive == nullptr) return std::nullopt;
  return loadStyleCatalogFromPackage(docxtree::Package::Over(*archive));
}

std::optional<StyleCatalog> loadStyleCatalogFromPath(const std::string& path) {
  auto package = docxtree::Package::Open(path);
  if (!package) return std::nullopt;
  return loadStyleCatalogFromPackage(*package);
}

Result<FormattedDocument> ExtractFormattedDocument(const docxtree::Package& package) {
  std::optional<StyleCatalog> catalog = loadStyleCatalogFromPackage(package);
  const StyleCatalog* cat = catalog ? &*catalog : nullptr;
  const std::string& mainName = package.Main().name;
  const std::string headerPrefix = partFolderOfMain(package) + "header";
  const std::string footerPrefix = partFolderOfMain(package) + "footer";

  FormattedDocument doc;
  std::optional<std::vector<sectBoundary>> sections;  // of the main part, when it was walked
  for (const zip::Entry& entry : package.Archive().Entries()) {
    const std::string& name = entry.name;
    bool header = name.starts_with(headerPrefix);
    if (name == mainName) {
      // A main part that cannot be read walks as an absent stream: no blocks.
      auto bytes = package.Bytes(name);
      std::optional<xml::TokenReader> stream;
      if (bytes) stream = xml::TokenReader::FromString(*bytes);
      auto walk = parseWordXML(stream ? &*stream : nullptr, cat);
      if (!walk) return WrapFail("parse document.xml", walk.error());
      doc.Blocks = std::move(walk->blocks);
      doc.TOCPresent = walk->tocPresent;
      if (stream) sections = std::move(walk->sections);
      EnsureBlockPathKeys(doc.Blocks, "docx");
    } else if (name.ends_with(".xml") && (header || name.starts_with(footerPrefix))) {
      auto bytes = package.Bytes(name);
      if (!bytes) continue;
      auto stream = xml::TokenReader::FromString(*bytes);
      std::string textOut = extractPlainFromWordXML(&stream);
      if (textOut.empty()) continue;
      (header ? doc.Headers : doc.Footers).push_back(std::move(textOut));
    }
  }
  if (auto labels = BuildPrintedPageLabels(package, sections ? &*sections : nullptr)) {
    for (Block& b : doc.Blocks) {
      auto it = labels->find(b.Page);
      if (it != labels->end()) b.PageLabel = it->second;
    }
  }
  return doc;
}

Result<FormattedDocument> ExtractFormattedDocument(const std::string& path) {
  auto package = docxtree::Package::Open(path);
  if (!package) return Fail(package.error());
  return ExtractFormattedDocument(*package);
}

}  // namespace tendra::parse::docx
