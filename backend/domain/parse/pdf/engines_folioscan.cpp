#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/file_errors.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/domain/parse/pdf/finalize.h"
#include "backend/domain/parse/pdf/line_text.h"
#include "backend/domain/parse/pdf/page_labels.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::pdf {

namespace {

namespace rd = ::tendra::pdf;

// One positioned piece of text as a page contributes it.
struct Piece {
  std::string_view text;
  std::string_view font;
  double x = 0, y = 0, size = 0;
  size_t blockLines = 0;  // lines of the reader's block the piece belongs to
  double width = 0;       // 0 when unknown
};

// Calls fn for every piece of the page's blocks in the reader's order: the lines of
// a block, each with the block's font and size where its own are missing, or the
// line-feed pieces of a block without lines at the block's position.
template <typename Fn>
void ForEachPiece(const std::vector<rd::Block>& blocks, Fn&& fn) {
  for (const rd::Block& b : blocks) {
    if (!b.lines.empty()) {
      for (const rd::Line& l : b.lines) {
        // A line is read in its main font: the Latin letters and digits of a
        // Chinese line, set in a font of their own, change neither.
        std::string_view font = l.mainFontName.empty() ? std::string_view(l.fontName) : l.mainFontName;
        const double size = l.mainFontName.empty() ? l.fontSize : l.mainFontSize;
        fn(Piece{l.text, font.empty() ? std::string_view(b.fontName) : font, l.x, l.y, size > 0 ? size : b.fontSize,
                 b.lines.size(), l.width});
      }
      continue;
    }
    std::vector<std::string_view> parts = text::Split(b.text, "\n");
    for (std::string_view part : parts) fn(Piece{part, b.fontName, b.x, b.y, b.fontSize, parts.size(), 0});
  }
}

// The label scan needs only each block's text and y; the lines and words are
// dropped so the copy kept for it stays small.
rd::Block LabelCopy(const rd::Block& b) {
  rd::Block c;
  c.text = b.text;
  c.x = b.x;
  c.y = b.y;
  return c;
}

}  // namespace

double pageHeightFolioscan(const rd::PageInfo& page) {
  double h = page.FrameHeight();
  return h > 0 ? h : kDefaultPageHeightPt;
}

bool fontLooksBold(std::string_view fontName) {
  std::string lower = unicode::ToLower(fontName);
  for (std::string_view mark : {"bold", "black", "heavy", "semibold", "medium"}) {
    if (text::Contains(lower, mark)) return true;
  }
  return false;
}

void appendPlain(std::string& plain, std::string_view line) {
  if (!plain.empty()) plain.push_back('\n');
  plain.append(line);
}

Block buildPDFLineBlock(std::string_view text, int64_t page, int64_t indexInPage, int64_t runningIndex,
                        std::string_view fontName, double x, double y, double fontSize) {
  Block b;
  b.BlockID = BlockIDFor(runningIndex);
  b.PathKey = PathKeyFromPDF(page, indexInPage);
  b.Type = ClassifyPDFBlockType(text);
  b.Text = std::string(text);
  b.Page = page;
  b.Index = runningIndex;
  auto style = std::make_shared<BlockStyle>();
  style->FontFamily = std::string(fontName);
  if (fontSize > 0) style->FontSizePt = fontSize;
  style->Bold = fontLooksBold(fontName);
  style->PosXPt = x;
  style->PosYPt = y;
  style->TOCEntry = IsPDFTOCEntry(text);
  if (style->TOCEntry) style->TOCPageToken = trailingPageFromTOCLine(text);
  b.Style = std::move(style);
  return b;
}

namespace {

// The line read just before a short line, as continuesWrappedLine needs it.
struct LineAbove {
  std::string text;
  double x = 0, y = 0, size = 0;
};

// One line of a page as the walk reads it.
struct PageLine {
  std::string text;
  std::string_view font;
  double x = 0, y = 0, size = 0;
  double right = 0;    // right edge, 0 when unknown
  bool noise = false;  // kept only as a table cell
  bool row = false;    // may share a baseline: a sound position, no footer, no TOC entry
  // Set for a short line that is noise only for standing two line heights or
  // more below the line before it: the page's usual gap decides.
  std::optional<LineAbove> above;
};

// The tables among the page's lines: each table its rows top first, each row its
// line indexes left first.
std::vector<std::vector<std::vector<size_t>>> baselineTables(const std::vector<PageLine>& lines) {
  std::vector<size_t> order;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].row) order.push_back(i);
  }
  // Top first (y grows upwards); reading order keeps ties stable.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return lines[a].y > lines[b].y; });
  std::vector<std::vector<size_t>> clusters;
  for (size_t i : order) {
    const PageLine* top = clusters.empty() ? nullptr : &lines[clusters.back().front()];
    if (!top || top->y - lines[i].y > baselineTolerance(top->size)) clusters.emplace_back();
    clusters.back().push_back(i);
  }
  auto isRow = [&](std::vector<size_t>& c) {
    if (c.size() < 2) return false;
    std::stable_sort(c.begin(), c.end(), [&](size_t a, size_t b) { return lines[a].x < lines[b].x; });
    for (size_t k = 1; k < c.size(); ++k) {
      if (lines[c[k]].x - lines[c[k - 1]].x <= kBaselineTolerancePt) return false;
    }
    // Page numbers and other noise may fill a cell but never make a row alone.
    return std::any_of(c.begin(), c.end(), [&](size_t i) { return !lines[i].noise; });
  };
  std::vector<std::vector<std::vector<size_t>>> tables;
  std::vector<std::vector<size_t>> run;
  auto closeRun = [&] {
    if (run.size() >= 2) tables.push_back(std::move(run));
    run.clear();
  };
  for (std::vector<size_t>& c : clusters) {
    if (!isRow(c)) {
      closeRun();
      continue;
    }
    run.push_back(std::move(c));
  }
  closeRun();
  return tables;
}

// The right margin of the page's body lines and their usual baseline gaps.
PageMeasure measurePage(const std::vector<PageLine>& lines, const std::vector<bool>& body) {
  PageMeasure m;
  const PageLine* prev = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!body[i]) continue;
    const PageLine& l = lines[i];
    if (l.right > 0) m.right = std::max(m.right, l.right);
    if (prev && std::abs(prev->size - l.size) <= kParagraphSizeSlackPt) {
      const double gap = prev->y - l.y;
      if (gap > 0 && gap <= 3 * l.size) m.gaps.push_back({l.size, gap});
    }
    prev = &l;
  }
  return m;
}

// The tables of a page's lines, the table each line opens (its first line in
// reading order), the body lines (neither noise nor in a table) and their measure.
struct PageLayout {
  std::vector<std::vector<std::vector<size_t>>> tables;
  std::vector<int> opens;
  std::vector<bool> body;
  PageMeasure measure;
};

PageLayout layOutPage(const std::vector<PageLine>& lines) {
  PageLayout p;
  p.tables = baselineTables(lines);
  p.opens.assign(lines.size(), -1);
  std::vector<bool> member(lines.size(), false);
  for (size_t t = 0; t < p.tables.size(); ++t) {
    size_t first = lines.size();
    for (const auto& row : p.tables[t]) {
      for (size_t i : row) {
        first = std::min(first, i);
        member[i] = true;
      }
    }
    p.opens[first] = static_cast<int>(t);
  }
  p.body.assign(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) p.body[i] = !member[i] && !lines[i].noise;
  p.measure = measurePage(lines, p.body);
  return p;
}

// The slack on a baseline gap between lines of a size.
double gapSlack(double size) { return std::max(kParagraphEdgeSlackPt, kGapSlackEm * size); }

}  // namespace

double PageMeasure::usualGap(double size) const {
  // The most frequent gap between lines of this size, to half a point.
  std::vector<std::pair<long, int>> counts;
  for (const auto& [s, gap] : gaps) {
    if (std::abs(s - size) > kParagraphSizeSlackPt) continue;
    const long key = std::lround(gap * 2);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == key; });
    if (it == counts.end()) it = counts.insert(counts.end(), {key, 0});
    ++it->second;
  }
  if (counts.empty()) return 0;
  auto best = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second < b.second || (a.second == b.second && a.first > b.first);
  });
  return static_cast<double>(best->first) / 2;
}

namespace {

char32_t LastRuneOf(std::string_view t) {
  if (t.empty()) return 0;
  const size_t last = utf8::FloorRuneBoundary(t, t.size() - 1);
  return utf8::DecodeAt(t, last).rune;
}

bool EndsSentence(std::string_view t) {
  static constexpr std::u32string_view kEnds = U".!?;。！？；";
  const char32_t r = LastRuneOf(text::TrimSpace(t));
  return r != 0 && kEnds.find(r) != std::u32string_view::npos;
}

// A list label at the line's start: "1.", "1)", "1、", "（1）", "- ", "• ", but not
// a decimal number ("1.5 MPa") that a wrapped line may begin with.
bool StartsWithListLabel(std::string_view line) {
  if (!isPDFListLine(line)) return false;
  const std::u32string runes = utf8::ToRunes(text::TrimSpace(line));
  return !(runes.size() >= 3 && runes[1] == U'.' && unicode::IsDecimalDigit(runes[2]));
}

double EdgeSlack(double size) { return std::max(kParagraphEdgeSlackPt, 0.2 * size); }

// A line whose right end is unknown is taken as short: it starts nothing that the
// rules could not measure.
bool endsShortOf(const ParagraphEnd& e, double margin) {
  const double shortBy = (e.endsSentence ? kShortLineSentenceEm : kShortLineEm) * e.size;
  return !(e.lastRight > 0 && margin > 0) || e.lastRight < margin - shortBy;
}

// A font name without its subset tag ("ABCDEF+"): one font embedded in several
// subsets is one font.
std::string_view WithoutSubsetTag(std::string_view font) {
  if (font.size() > 7 && font[6] == '+' &&
      std::all_of(font.begin(), font.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return font.substr(7);
  }
  return font;
}

}  // namespace

ParagraphEnd paragraphLine(std::string_view text, std::string_view font, double x, double y, double size,
                           double right, const PageMeasure& page) {
  ParagraphEnd e;
  e.font = std::string(WithoutSubsetTag(font));
  e.size = size;
  e.firstX = x;
  e.lastX = x;
  e.lastY = y;
  e.lines = 1;
  const std::string_view t = text::TrimSpace(text);
  e.opensList = StartsWithListLabel(t);
  e.opensPlain = !e.opensList && !isSoftWrapHeadingLine(t) && !IsPDFTOCEntry(t) && !isCatalogHeading(t);
  // A line without a sound position has no edge to keep.
  e.closed = IsPDFTOCEntry(t) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(size);
  e.endsSentence = EndsSentence(t);
  e.lastRight = right > 0 ? right : 0;
  e.maxRight = e.lastRight;
  e.endsShort = endsShortOf(e, page.right);
  return e;
}

bool continuesParagraph(const ParagraphEnd& para, const ParagraphEnd& next) {
  if (para.lines < 1 || para.closed || next.closed || para.endsShort || !next.opensPlain) return false;
  if (para.font != next.font || std::abs(para.size - next.size) > kParagraphSizeSlackPt) return false;
  const double slack = EdgeSlack(para.size);
  bool indentedStart = para.indentedStart;
  if (para.lines >= 2) {
    if (std::abs(next.firstX - para.contX) > slack) return false;
  } else {
    // The first line may be indented, or carry a list label that the wrapped
    // lines hang under; it never starts right of where the paragraph goes on.
    const double hang = para.opensList ? kListHangEm * para.size : 0;
    if (next.firstX > para.firstX + hang + slack) return false;
    if (next.firstX < para.firstX - kFirstIndentMaxEm * para.size - slack) return false;
    indentedStart = para.firstX > next.firstX + kIndentMinEm * para.size;
  }
  // A sentence ending at a full line ends the paragraph, unless the paragraph
  // began with an indent: then only the next indent starts a new one.
  return !para.endsSentence || indentedStart;
}

bool continuesOnPage(const ParagraphEnd& para, const ParagraphEnd& next, const PageMeasure& page) {
  if (!continuesParagraph(para, next)) return false;
  const double gap = para.lastY - next.lastY;
  double usual = para.gap > 0 ? para.gap : page.usualGap(para.size);
  if (usual <= 0) usual = kFallbackGapEm * para.size;
  return gap > 0 && gap <= usual + gapSlack(para.size);
}

void extendParagraph(ParagraphEnd& para, const ParagraphEnd& next) {
  if (para.lines == 1) {
    para.contX = next.firstX;
    para.indentedStart = para.firstX > next.firstX + kIndentMinEm * para.size;
    if (next.lastY < para.lastY) para.gap = para.lastY - next.lastY;
  }
  para.lines += next.lines;
  para.lastX = next.lastX;
  para.lastY = next.lastY;
  para.lastRight = next.lastRight;
  para.maxRight = std::max(para.maxRight, next.maxRight);
  para.endsSentence = next.endsSentence;
  para.endsShort = next.endsShort;
  para.closed = next.closed;
  if (next.lines >= 2 && next.gap > 0 && para.gap <= 0) para.gap = next.gap;
}

void appendParagraphText(std::string& text, std::string_view line) {
  const std::string_view t = text::TrimSpace(line);
  if (!text.empty() && !t.empty() && LineJoinNeedsBlank(LastRuneOf(text), utf8::DecodeAt(t, 0).rune)) {
    text.push_back(' ');
  }
  text.append(t);
}

int64_t appendFolioscanPage(FolioscanLines& acc, int64_t page, double pageHeight,
                            const std::vector<rd::Block>& pageBlocks) {
  int64_t recorded = 0;
  // The line read just before, to tell the short rest of a wrapped paragraph
  // from a lone fragment when the reader gave it a block of its own.
  std::string prevText;
  PositionedLine prev;
  std::vector<PageLine> lines;
  ForEachPiece(pageBlocks, [&](const Piece& piece) {
    std::string t = normalizePDFText(text::TrimSpace(piece.text));
    if (t.empty()) return;
    recorded += static_cast<int64_t>(t.size());
    acc.pageLines[page].push_back(t);
    const bool inParagraph =
        piece.blockLines >= 2 || (!prevText.empty() && continuesWrappedLine(prev, {t, piece.x, piece.y, piece.size}));
    std::optional<LineAbove> above;
    if (!inParagraph && !prevText.empty() && isNoisePDFLine(t, false) && !isNoisePDFLine(t, true)) {
      above = LineAbove{prevText, prev.x, prev.y, prev.size};
    }
    prevText = t;
    prev = PositionedLine{prevText, piece.x, piece.y, piece.size};
    if (IsLikelyPDFFooterGeometry(t, piece.y, pageHeight)) return;
    PageLine l{std::move(t), piece.font, piece.x, piece.y, piece.size, 0, false, false};
    if (piece.width > 0 && std::isfinite(piece.width)) l.right = piece.x + piece.width;
    l.noise = isNoisePDFLine(l.text, inParagraph);
    l.above = std::move(above);
    // A TOC entry is a line of its own even where its page number sits on its
    // baseline; a line without a sound position has no baseline to share.
    l.row = std::isfinite(l.x) && std::isfinite(l.y) && !IsPDFTOCEntry(l.text);
    lines.push_back(std::move(l));
  });

  PageLayout layout = layOutPage(lines);
  // At double or wider line spacing the short rest of a paragraph stands as far
  // below its line as every line of the page does below the one before: where the
  // page's usual gap holds it, it is the paragraph's rest, not a lone fragment.
  bool keptRest = false;
  for (PageLine& l : lines) {
    if (!l.above) continue;
    const LineAbove& a = *l.above;
    const double usual = layout.measure.usualGap(a.size);
    if (usual > 0 && continuesWrappedLine({a.text, a.x, a.y, a.size}, {l.text, l.x, l.y, l.size},
                                          usual + gapSlack(a.size))) {
      l.noise = false;
      keptRest = true;
    }
  }
  if (keptRest) layout = layOutPage(lines);
  const auto& tables = layout.tables;
  const auto& opens = layout.opens;
  const auto& body = layout.body;
  const PageMeasure& measure = layout.measure;

  int64_t inPage = 0;
  auto add = [&](std::string_view text, const PageLine& l, ParagraphEnd end) -> Block& {
    acc.blocks.push_back(buildPDFLineBlock(text, page, inPage, acc.running, l.font, l.x, l.y, l.size));
    acc.ends.push_back(std::move(end));
    appendPlain(acc.plain, text);
    ++inPage;
    ++acc.running;
    return acc.blocks.back();
  };
  // The paragraph being gathered: its first line, its text and where it ends.
  const PageLine* first = nullptr;
  std::string paraText;
  ParagraphEnd paraEnd;
  auto flush = [&] {
    if (first) add(paraText, *first, std::move(paraEnd));
    first = nullptr;
    paraText.clear();
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (opens[i] >= 0) {
      flush();
      const auto& rows = tables[static_cast<size_t>(opens[i])];
      int64_t cols = 0;
      for (const auto& row : rows) cols = std::max(cols, static_cast<int64_t>(row.size()));
      for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
          const PageLine& cell = lines[rows[r][c]];
          ParagraphEnd end;
          end.closed = true;
          markTableCellBlock(add(cell.text, cell, std::move(end)), acc.tables, static_cast<int64_t>(r),
                             static_cast<int64_t>(c), static_cast<int64_t>(rows.size()), cols, 0);
        }
      }
      ++acc.tables;
      continue;
    }
    if (!body[i]) continue;
    const PageLine& l = lines[i];
    ParagraphEnd end = paragraphLine(l.text, l.font, l.x, l.y, l.size, l.right, measure);
    if (first && continuesOnPage(paraEnd, end, measure)) {
      extendParagraph(paraEnd, end);
      appendParagraphText(paraText, l.text);
      continue;
    }
    flush();
    first = &l;
    paraText = l.text;
    paraEnd = std::move(end);
  }
  flush();
  return recorded;
}

namespace {

// Puts blocks in place of acc's, numbered again (ids, indexes, path keys), with the
// plain text rebuilt.
void renumberBlocks(FolioscanLines& acc, std::vector<Block> blocks, std::vector<ParagraphEnd> ends) {
  std::string plain;
  int64_t inPage = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    if (i == 0 || blocks[i - 1].Page != b.Page) inPage = 0;
    const auto running = static_cast<int64_t>(i);
    b.BlockID = BlockIDFor(running);
    b.Index = running;
    b.PathKey = PathKeyFromPDF(b.Page, inPage++);
    appendPlain(plain, b.Text);
  }
  acc.running = static_cast<int64_t>(blocks.size());
  acc.blocks = std::move(blocks);
  acc.ends = std::move(ends);
  acc.plain = std::move(plain);
}

}  // namespace

void dropRunningHeaderLines(FolioscanLines& acc) {
  const std::vector<std::string> header = findRepeatedPageLines(acc.pageLines).header;
  if (header.empty()) return;
  std::vector<bool> drop(acc.blocks.size(), false);
  size_t dropped = 0;
  int64_t lastPage = 0;
  for (size_t i = 0; i < acc.blocks.size(); ++i) {
    const Block& b = acc.blocks[i];
    if (i > 0 && b.Page == lastPage) continue;
    lastPage = b.Page;  // b is the first kept line of its page
    auto lines = acc.pageLines.find(b.Page);
    if (lines == acc.pageLines.end() || lines->second.empty()) continue;
    const std::string_view first = text::TrimSpace(lines->second.front());
    if (b.Text != first || std::find(header.begin(), header.end(), first) == header.end()) continue;
    drop[i] = true;
    ++dropped;
  }
  // A file whose only text is its header keeps it rather than reading as a scan.
  if (dropped == 0 || dropped == acc.blocks.size()) return;

  std::vector<Block> kept;
  std::vector<ParagraphEnd> keptEnds;
  kept.reserve(acc.blocks.size() - dropped);
  for (size_t i = 0; i < acc.blocks.size(); ++i) {
    if (drop[i]) continue;
    kept.push_back(std::move(acc.blocks[i]));
    if (i < acc.ends.size()) keptEnds.push_back(std::move(acc.ends[i]));
  }
  renumberBlocks(acc, std::move(kept), std::move(keptEnds));
}

void joinPageContinuations(FolioscanLines& acc) {
  if (acc.ends.size() != acc.blocks.size()) return;
  double margin = 0;
  for (const ParagraphEnd& e : acc.ends) {
    if (!e.closed) margin = std::max(margin, e.maxRight);
  }
  auto runsOn = [margin](ParagraphEnd last, const ParagraphEnd& next) {
    last.endsShort = endsShortOf(last, margin);
    return continuesParagraph(last, next);
  };
  std::vector<Block> kept;
  std::vector<ParagraphEnd> keptEnds;
  kept.reserve(acc.blocks.size());
  bool joined = false;
  int64_t prevPage = 0;  // of the block before, which is kept.back() or was joined to it
  for (size_t i = 0; i < acc.blocks.size(); ++i) {
    Block& b = acc.blocks[i];
    const bool opensPage = !kept.empty() && prevPage + 1 == b.Page;
    prevPage = b.Page;
    // Only the first block of a page may go on the last one of the page before.
    // A line repeated on every page (a header kept as body text) runs on nothing.
    if (opensPage && kept.back().Text != b.Text && runsOn(keptEnds.back(), acc.ends[i])) {
      Block& into = kept.back();
      appendParagraphText(into.Text, b.Text);
      into.Type = ClassifyPDFBlockType(into.Text);
      extendParagraph(keptEnds.back(), acc.ends[i]);
      joined = true;
      continue;
    }
    kept.push_back(std::move(b));
    keptEnds.push_back(std::move(acc.ends[i]));
  }
  if (!joined) {
    acc.blocks = std::move(kept);
    acc.ends = std::move(keptEnds);
    return;
  }
  renumberBlocks(acc, std::move(kept), std::move(keptEnds));
}

Error openFailure(const Error& readerError) {
  if (text::Contains(readerError.Text(), rd::kEncryptedReason))
    return Error::Wrap("[ERR_PARSE_FAILED] 无法打开 PDF", Error(std::string(kErrFileEncrypted)));
  return Error::Wrap("[ERR_PARSE_FAILED] 无法打开 PDF", readerError);
}

Result<ParsedDocumentPtr> parseWithFolioscan(const std::string& path, int64_t maxTextBytes) {
  auto opened = rd::Document::Open(path);
  if (!opened) return Fail(openFailure(opened.error()));
  const rd::Document& reader = **opened;

  const int pageCount = reader.PageCount();
  FolioscanLines acc;
  int64_t heldBytes = 0;
  // Grown page by page rather than sized by the page count, which the file states.
  std::vector<std::vector<rd::Block>> labelBlocks;

  for (int p = 1; p <= pageCount; ++p) {
    auto info = reader.Page(p);
    double height = info ? pageHeightFolioscan(*info) : kDefaultPageHeightPt;
    auto pageBlocks = reader.PageBlocks(p);
    if (!pageBlocks) {
      return Fail(Error::Wrap(fmt::format("[ERR_PARSE_FAILED] Folioscan 页 {} 解析失败", p), pageBlocks.error()));
    }
    std::vector<rd::Block>& forLabels = labelBlocks.emplace_back();
    for (const rd::Block& b : *pageBlocks) {
      heldBytes += static_cast<int64_t>(b.text.size());
      forLabels.push_back(LabelCopy(b));
    }
    // Each recorded line is held twice more: as a page line and in a block with the plain text.
    heldBytes += 2 * appendFolioscanPage(acc, p, height, *pageBlocks);
    if (heldBytes > maxTextBytes) return Fail(kErrPDFTooMuchText);
  }

  FolioscanLabelSource labelSource{
      [&reader] { return reader.PageLabels(); },
      [pageCount] { return pageCount; },
      [&labelBlocks](int page) -> Result<std::vector<rd::Block>> {
        if (page < 1 || static_cast<size_t>(page) > labelBlocks.size()) return std::vector<rd::Block>{};
        return labelBlocks[static_cast<size_t>(page - 1)];
      },
  };
  std::optional<PageLabelMap> labels = buildFolioscanPageLabels(labelSource);
  dropRunningHeaderLines(acc);
  joinPageContinuations(acc);
  return finalizePDFDocument(path, pageCount, std::move(acc.blocks), acc.pageLines, kEngineFolioscan, acc.plain,
                             kBlockSourceFolioscan, labels);
}

}  // namespace tendra::parse::pdf
