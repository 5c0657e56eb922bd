// The two PDF engine paths and their steps. Each reads every page of a file and
// ends in finalizePDFDocument, so both give a ParsedDocument of the same shape:
//
//   folioscan   the primary reader's positioned lines gathered into paragraphs
//               as the author wrote them (one block per paragraph, over line and
//               page ends), with font, size, bold guess and position of its first
//               line; page numbers, page markers, footers, running headers and
//               lone fragments of at most four runes dropped (the short last line
//               of a wrapped paragraph is kept).
//   rastovelle  the secondary reader's page text (rows or plain text, whichever
//               holds more): paragraphs rebuilt from the lines (catalog gathered,
//               soft wraps joined, long paragraphs cut at sentence ends), one block
//               per paragraph line, no font or position.
//
// Errors (user-facing, for the parser to return as they are):
//   "[ERR_PARSE_FAILED] 无法打开 PDF: <reader error>"          the file cannot be opened
//   "[ERR_PARSE_FAILED] Folioscan 页 N 解析失败: <reader error>" a page of the primary
//                                                               reader cannot be read
//   kErrPDFTooMuchText                                          the file holds more text
//                                                               than kMaxPDFTextBytes
//   kErrPDFNoText                                               no text on any page
//
// Pure functions apart from the files read and the diagnostics log (one event per
// soft-wrap join when that log is on); safe from any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/domain/parse/model.h"
#include "backend/domain/parse/pdf/file_metadata.h"
#include "backend/platform/pdf/pdf.h"

namespace tendra::parse::pdf {

inline constexpr const char* kEngineFolioscan = "folioscan";
inline constexpr const char* kEngineRastovelle = "rastovelle";
inline constexpr const char* kBlockSourceFolioscan = "folioscan-paragraphs-v15";
inline constexpr const char* kBlockSourceRastovelle = "rastovelle";

// What one parse may hold of a file's text (page lines, blocks and what the page
// labels need), in bytes of UTF-8. Real bids hold a few MiB; a file that shows far
// more (one content stream drawn on thousands of pages) is refused before it can
// exhaust memory.
inline constexpr int64_t kMaxPDFTextBytes = 128ll << 20;

inline constexpr const char* kErrPDFTooMuchText = "[ERR_PARSE_FAILED] PDF 文本过多，已中止以防内存暴涨";

// A page height of the primary reader that is missing or not positive.
inline constexpr double kDefaultPageHeightPt = 842;

// ---- primary path ("folioscan") ---------------------------------------------

// maxTextBytes bounds the text held (kMaxPDFTextBytes; tests pass less).
Result<ParsedDocumentPtr> parseWithFolioscan(const std::string& path, int64_t maxTextBytes = kMaxPDFTextBytes);

// "[ERR_PARSE_FAILED] 无法打开 PDF: <reader error>", with the user's text of an
// encrypted file (kErrFileEncrypted) in place of the reader's reason.
Error openFailure(const Error& readerError);

// The layout a page's paragraph lines are measured against.
struct PageMeasure {
  double right = 0;  // the farthest right edge of a body line, 0 when unknown
  std::vector<std::pair<double, double>> gaps;  // (size, baseline gap) of consecutive body lines
  // The most frequent baseline gap between body lines of this size (half points), 0 when none.
  double usualGap(double size) const;
};

// How a paragraph (or one line that may join it) starts and ends, as the
// paragraph rules need it; one per block, kept while the blocks are built.
struct ParagraphEnd {
  std::string font;             // the main font of its lines, without a subset tag
  double size = 0;
  double firstX = 0;            // left edge of its first line
  double contX = 0;             // left edge of its other lines (with two or more)
  double lastX = 0, lastY = 0;  // its last line
  double lastRight = 0;         // right edge of its last line, 0 when unknown
  double maxRight = 0;          // the farthest right edge of its lines
  double gap = 0;               // baseline gap of its lines, 0 with one line
  int lines = 0;                // 0 for a table cell
  bool indentedStart = false;   // its first line sits right of its other lines
  bool opensList = false;       // its first line starts with a list label
  bool opensPlain = false;      // its first line may go on a paragraph: no heading, list label or TOC entry
  bool endsSentence = false;    // its last line ends a sentence
  bool endsShort = false;       // its last line stops short of the right margin (or its end is unknown)
  bool closed = false;          // nothing goes on it: a table cell or a TOC entry
};

// Slack of a size (points) and of a left edge (points, or 0.2 of the size when more).
inline constexpr double kParagraphSizeSlackPt = 0.5;
inline constexpr double kParagraphEdgeSlackPt = 1.5;
// A line ends short when its right end stops this many ems (of its size) before
// the page's right margin; a sentence end needs less, a wrap inside a sentence
// leaves room for a Latin word that did not fit.
inline constexpr double kShortLineEm = 4;
inline constexpr double kShortLineSentenceEm = 1.5;
// A first-line indent is at least half an em and at most kFirstIndentMaxEm; a
// list label's wrapped lines hang at most kListHangEm right of it.
inline constexpr double kIndentMinEm = 0.5;
inline constexpr double kFirstIndentMaxEm = 4;
inline constexpr double kListHangEm = 4;
// The usual gap of a page without one, and the slack on it.
inline constexpr double kFallbackGapEm = 1.6;
inline constexpr double kGapSlackEm = 0.2;

// The paragraph view of one line: its main font, size and edges against the page.
ParagraphEnd paragraphLine(std::string_view text, std::string_view font, double x, double y, double size,
                           double right, const PageMeasure& page);
// Whether next (a paragraph's first line) runs on para, wherever it stands: para
// ends neither short nor closed, next opens no heading, list item or TOC entry,
// both share the main font and size, and next keeps para's left edge (with one
// line so far: at or left of its first line, under its list label). A sentence
// end goes on only in a paragraph that began with an indent.
bool continuesParagraph(const ParagraphEnd& para, const ParagraphEnd& next);
// continuesParagraph for the next line on the same page, at the paragraph's gap
// (or the page's usual gap for its size) below its last line.
bool continuesOnPage(const ParagraphEnd& para, const ParagraphEnd& next, const PageMeasure& page);
// para with next joined to its end.
void extendParagraph(ParagraphEnd& para, const ParagraphEnd& next);
// Appends a line to a paragraph's text, with a blank only where two Latin words
// or figures meet.
void appendParagraphText(std::string& text, std::string_view line);

// What the primary path gathers, page after page.
struct FolioscanLines {
  std::vector<Block> blocks;
  std::vector<ParagraphEnd> ends;  // one per block
  PageLines pageLines;  // every non-empty line of a page, the dropped ones too
  std::string plain;    // the kept lines joined by line feeds
  int64_t running = 0;  // kept lines so far, the next block's index
  int64_t tables = 0;   // tables so far, the next table's TableOrd
};

// Adds the paragraphs of one page's blocks (reader order): a block's lines with
// their main font and size (the block's where their own are missing), or, for a
// block without lines, the line-feed pieces of its text at the block's position.
// A line runs on the paragraph before it as continuesOnPage tells (within the
// page's right margin and usual gap); a table ends a paragraph. Lines that are
// noise or sit in the footer band of pageHeight are recorded but get no block;
// a short line is noise only when it belongs to no paragraph of several lines
// (neither its block's other lines nor, by continuesWrappedLine, the line before,
// at most two line heights or the page's usual line gap below it).
//
// Tables: lines that share a baseline (y within baselineTolerance of the row's
// top line) at x positions further apart than that form a row when one of
// them is no noise, and two or more such rows next to each other from top to
// bottom (no other line between them) form a table. Its lines, noise included
// (a row number is a cell), become cell blocks (type table, style IsTable,
// TableOrd from acc.tables, row from the top, column from the left, spans 1), row
// after row at the place of the table's first line in reading order. Footer
// lines, TOC entries and lines without a finite position take no part.
// Returns the bytes of text recorded.
int64_t appendFolioscanPage(FolioscanLines& acc, int64_t page, double pageHeight,
                            const std::vector<::tendra::pdf::Block>& pageBlocks);

// Joins the first paragraph of a page to the last of the page before where it
// runs on (continuesParagraph, the last line measured against the right margin
// of the whole document, since a page foot may hold a single line), so a
// paragraph cut by a page end is one block on the page where it starts; the
// blocks are numbered again.
void joinPageContinuations(FolioscanLines& acc);

// Takes out the blocks of the running header: the first kept line of a page when
// it is that page's first recorded line and one of the document's repeated header
// lines (findRepeatedPageLines). The line stays among the page lines, as footers
// do, so the header is still reported, but it never joins body text. The blocks
// left are numbered again (ids, indexes, path keys) and the plain text rebuilt.
// Nothing is taken when every block would go.
void dropRunningHeaderLines(FolioscanLines& acc);

// Lines on one page whose y lies within this of a row's first line share its
// baseline, or within kBaselineToleranceEm of its size when that is more: the
// cells of one row set in a Chinese font and in a Latin one (figures, codes)
// stand a little apart, each font reaching its own depth below the line.
inline constexpr double kBaselineTolerancePt = 2;
inline constexpr double kBaselineToleranceEm = 0.3;
inline double baselineTolerance(double size) {
  return std::isfinite(size) ? std::max(kBaselineTolerancePt, kBaselineToleranceEm * size) : kBaselineTolerancePt;
}

// The height of the frame the reader's y coordinates use (the media box as
// displayed), or kDefaultPageHeightPt when it is not above 0.
double pageHeightFolioscan(const ::tendra::pdf::PageInfo& page);

// The block of one kept line: id "b%04d" of runningIndex, path key
// "pdf/<page>/<indexInPage>", type, TOC mark and page token from text, and a
// style with the font, size (when above 0), bold guess and position.
Block buildPDFLineBlock(std::string_view text, int64_t page, int64_t indexInPage, int64_t runningIndex,
                        std::string_view fontName, double x, double y, double fontSize);

// Appends line to the plain text, after a line feed when the text is not empty.
void appendPlain(std::string& plain, std::string_view line);

// The font name (case ignored) holds "bold", "black", "heavy", "semibold" or "medium".
bool fontLooksBold(std::string_view fontName);

// ---- secondary path ("rastovelle") -------------------------------------------

Result<ParsedDocumentPtr> parseWithRastovelle(const std::string& path, int64_t maxTextBytes = kMaxPDFTextBytes);

// The page text from the rows and from the plain text (both as the reader gave
// them, errors included): the plain text when it is not empty and the row text is
// empty or has fewer runes; otherwise the row text. Both are normalised first.
std::string extractPageText(const Result<std::vector<::tendra::pdf::Row>>& rows, const Result<std::string>& plain);

// One line per row group (rows whose y lies at most 2 points above the group's
// lowest row), top group first; lines that are empty after leader stripping, or
// page markers, are left out. An error or no rows give "".
std::string extractPageTextByRow(const Result<std::vector<::tendra::pdf::Row>>& rows);

// Appends one block per line of every paragraph of pageText that is not noise, and
// the same lines to plain. nextIndex is the document's running block index; it is
// advanced past the blocks added.
void appendPDFPageParagraphs(std::vector<Block>& blocks, int64_t page, std::string_view pageText, int64_t& nextIndex,
                             std::string& plain);

// The page's paragraphs: lines trimmed, a table of contents gathered into one
// paragraph (its lines joined by line feeds), soft wraps joined, paragraphs over
// 160 runes cut at sentence ends.
std::vector<std::string> splitPageParagraphs(std::string_view pageText);
std::vector<std::string> splitPageLines(std::string_view pageText);
std::vector<std::string> mergeCatalogLines(const std::vector<std::string>& lines);
std::vector<std::string> mergeSoftWrappedLines(const std::vector<std::string>& lines);

// The heading test that keeps a line from being joined: isPDFHeadingLine, except
// that a digit followed by "." (a decimal number, a numbered sentence) is no heading.
bool isSoftWrapHeadingLine(std::string_view line);

// A paragraph over 160 runes as its sentences (when it holds at least two), else
// the paragraph alone.
std::vector<std::string> splitLongPDFParagraph(std::string_view paragraph);

// The text cut after every "。", "！", "？", ".", "!" and "?" (each mark kept at the
// end of its piece), except a full stop between a digit and a digit or letter
// ("1.5", "3.2.1", "2.a") or one of a run of full stops (a dot leader), which
// does not end a sentence. Pieces are trimmed; empty ones are dropped.
std::vector<std::string> splitPDFBySentence(std::string_view text);

// A full stop at rune index i of runes that sits between a decimal digit and a
// decimal digit or letter; never the first or last rune.
bool isProtectedSentenceDot(std::u32string_view runes, size_t i);
// A full stop at rune index i of runes next to another full stop: part of a leader.
bool isLeaderDot(std::u32string_view runes, size_t i);

}  // namespace tendra::parse::pdf
