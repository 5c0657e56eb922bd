#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "backend/base/text.h"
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
};

// Calls fn for every piece of the page's blocks in the reader's order: the lines of
// a block, each with the block's font and size where its own are missing, or the
// line-feed pieces of a block without lines at the block's position.
template <typename Fn>
void ForEachPiece(const std::vector<rd::Block>& blocks, Fn&& fn) {
  for (const rd::Block& b : blocks) {
    if (!b.lines.empty()) {
      for (const rd::Line& l : b.lines) {
        fn(Piece{l.text, l.fontName.empty() ? std::string_view(b.fontName) : std::string_view(l.fontName), l.x, l.y,
                 l.fontSize > 0 ? l.fontSize : b.fontSize, b.lines.size()});
      }
      continue;
    }
    std::vector<std::string_view> parts = text::Split(b.text, "\n");
    for (std::string_view part : parts) fn(Piece{part, b.fontName, b.x, b.y, b.fontSize, parts.size()});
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

// One line of a page as the walk reads it.
struct PageLine {
  std::string text;
  std::string_view font;
  double x = 0, y = 0, size = 0;
  bool noise = false;  // kept only as a table cell
  bool row = false;    // may share a baseline: a sound position, no footer, no TOC entry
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
    if (clusters.empty() || lines[clusters.back().front()].y - lines[i].y > kBaselineTolerancePt) clusters.emplace_back();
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

}  // namespace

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
    prevText = t;
    prev = PositionedLine{prevText, piece.x, piece.y, piece.size};
    if (IsLikelyPDFFooterGeometry(t, piece.y, pageHeight)) return;
    PageLine l{std::move(t), piece.font, piece.x, piece.y, piece.size, false, false};
    l.noise = isNoisePDFLine(l.text, inParagraph);
    // A TOC entry is a line of its own even where its page number sits on its
    // baseline; a line without a sound position has no baseline to share.
    l.row = std::isfinite(l.x) && std::isfinite(l.y) && !IsPDFTOCEntry(l.text);
    lines.push_back(std::move(l));
  });

  const auto tables = baselineTables(lines);
  // The table each line opens (its first line in reading order), and the lines any table holds.
  std::vector<int> opens(lines.size(), -1);
  std::vector<bool> member(lines.size(), false);
  for (size_t t = 0; t < tables.size(); ++t) {
    size_t first = lines.size();
    for (const auto& row : tables[t]) {
      for (size_t i : row) {
        first = std::min(first, i);
        member[i] = true;
      }
    }
    opens[first] = static_cast<int>(t);
  }
  int64_t inPage = 0;
  auto add = [&](const PageLine& l) -> Block& {
    acc.blocks.push_back(buildPDFLineBlock(l.text, page, inPage, acc.running, l.font, l.x, l.y, l.size));
    appendPlain(acc.plain, l.text);
    ++inPage;
    ++acc.running;
    return acc.blocks.back();
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (opens[i] >= 0) {
      const auto& rows = tables[static_cast<size_t>(opens[i])];
      int64_t cols = 0;
      for (const auto& row : rows) cols = std::max(cols, static_cast<int64_t>(row.size()));
      for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
          markTableCellBlock(add(lines[rows[r][c]]), acc.tables, static_cast<int64_t>(r), static_cast<int64_t>(c),
                             static_cast<int64_t>(rows.size()), cols, 0);
        }
      }
      ++acc.tables;
    } else if (!member[i] && !lines[i].noise) {
      add(lines[i]);
    }
  }
  return recorded;
}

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
  kept.reserve(acc.blocks.size() - dropped);
  std::string plain;
  int64_t inPage = 0;
  for (size_t i = 0; i < acc.blocks.size(); ++i) {
    if (drop[i]) continue;
    Block b = std::move(acc.blocks[i]);
    if (kept.empty() || kept.back().Page != b.Page) inPage = 0;
    const auto running = static_cast<int64_t>(kept.size());
    b.BlockID = BlockIDFor(running);
    b.Index = running;
    b.PathKey = PathKeyFromPDF(b.Page, inPage++);
    appendPlain(plain, b.Text);
    kept.push_back(std::move(b));
  }
  acc.running = static_cast<int64_t>(kept.size());
  acc.blocks = std::move(kept);
  acc.plain = std::move(plain);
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
  return finalizePDFDocument(path, pageCount, std::move(acc.blocks), acc.pageLines, kEngineFolioscan, acc.plain,
                             kBlockSourceFolioscan, labels);
}

}  // namespace tendra::parse::pdf
