/*
 * Turns a PDF into text blocks, a plain text and page labels, one page at a time. Each page is
 * read both as positioned rows and as ready text; the fuller of the two is split into lines,
 * regrouped into paragraphs and cut into blocks. Contents lines are tied together with newlines
 * before wrapped lines are joined, and the block step later cuts at those same newlines. Pages
 * must be handled in ascending order, because the running block index, the position within a page
 * and the label rows all build on what earlier pages left.
 */
#include <algorithm>
#include <memory>
#include <utility>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/domain/parse/pdf/finalize.h"
#include "backend/domain/parse/pdf/line_text.h"
#include "backend/domain/parse/pdf/page_labels.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::pdf {

namespace {

namespace rd = ::tendra::pdf;

// Rows within this many points above a group's lowest row are one line.
constexpr int64_t kRowGroupSpan = 2;
// A joined paragraph holds at most this many runes and lines; longer paragraphs
// are cut at sentence ends.
constexpr size_t kMaxJoinRunes = 160;
constexpr int kMaxJoinLines = 2;
constexpr size_t kLongParagraphRunes = 160;
constexpr int kPreviewRunes = 40;
constexpr size_t kShortishRunes = 40;

// Semicolons count here although splitPDFBySentence does not cut at them: a line ending in one is
// not joined to the next, while one inside a long line is left alone.
bool IsHardEndRune(char32_t r) {
  switch (r) {
    case U'!':
    case U'.':
    case U';':
    case U'?':
    case U'。':
    case U'！':
    case U'；':
    case U'？':
      return true;
    default:
      return false;
  }
}

// Steps back from the last byte to the start of its rune, since a mark such as 。 takes three bytes
// in UTF-8. Empty text gives 0, which is no end mark.
char32_t LastRune(std::string_view s) {
  if (s.empty()) return 0;
  size_t start = utf8::FloorRuneBoundary(s, s.size() - 1);
  return utf8::DecodeAt(s, start).rune;
}

// The current paragraph ends a sentence or is a catalog piece, so nothing joins it.
bool HasHardEnd(std::string_view current) {
  std::string_view t = text::TrimSpace(current);
  if (IsHardEndRune(LastRune(t))) return true;
  // The newline test catches runs that mergeCatalogLines has tied together; the other two catch a
  // catalog piece of a single line, which holds no newline.
  return current.find('\n') != std::string_view::npos || IsEvidenceTOCLine(current) || isCatalogHeading(current);
}

// Must run before the entry is appended, because it measures current as it stood. lineCount is the
// number of lines after the join, and mergedEst leaves out the blank that may be put between them:
// 30 and 25 runes give 55.
void EmitSoftMerge(std::string_view current, std::string_view entry, int count) {
  size_t prevRunes = utf8::RuneCount(current);
  size_t lineRunes = utf8::RuneCount(entry);
  Json fields;
  fields["layer"] = "parse.mergeSoftWrappedLines";
  fields["lineCount"] = count + 1;
  fields["prevRunes"] = prevRunes;
  fields["lineRunes"] = lineRunes;
  fields["mergedEst"] = prevRunes + lineRunes;
  fields["shortish"] = prevRunes <= kShortishRunes || lineRunes <= kShortishRunes;
  fields["listish"] = handtestdiag::LooksListish(current) || handtestdiag::LooksListish(entry);
  fields["prevPreview"] = handtestdiag::Preview(current, kPreviewRunes);
  fields["linePreview"] = handtestdiag::Preview(entry, kPreviewRunes);
  handtestdiag::Emit("pdf.hl.parse.soft_merge", fields);
}

// Cuts every text of the list at mark; ends is asked, for each occurrence, whether
// it ends a piece there.
template <typename EndsAt>
std::vector<std::string> SplitAtMark(const std::vector<std::string>& texts, char32_t mark, EndsAt&& endsAt) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    std::u32string runes = utf8::ToRunes(t);
    // These are views into runes, so each part is turned into its own string before runes goes out
    // of scope.
    std::vector<std::u32string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < runes.size(); ++i) {
      if (runes[i] != mark || !endsAt(std::u32string_view(runes), i)) continue;
      parts.emplace_back(runes.data() + start, i - start);
      start = i + 1;
    }
    parts.emplace_back(runes.data() + start, runes.size() - start);
    for (size_t k = 0; k < parts.size(); ++k) {
      std::string piece(text::TrimSpace(utf8::FromRunes(parts[k])));
      if (piece.empty()) continue;
      // The cut removed the mark, so it goes back on each part but the last, which ran to the end
      // of the text: "A。B" gives "A。" and "B", while "A。" gives just "A。" because its empty rest
      // is dropped.
      if (k + 1 < parts.size()) utf8::AppendRune(piece, mark);
      out.push_back(std::move(piece));
    }
  }
  return out;
}

}  // namespace

// ---- page text -----------------------------------------------------------------

std::string extractPageTextByRow(const Result<std::vector<rd::Row>>& rows) {
  // A failed read and a page without rows both give empty text, which lets extractPageText fall
  // back on the plain text.
  if (!rows || rows->empty()) return "";
  std::vector<const rd::Row*> ordered;
  ordered.reserve(rows->size());
  for (const rd::Row& r : *rows) ordered.push_back(&r);
  // Stable, so rows of equal height keep the order in which the reader gave them.
  std::stable_sort(ordered.begin(), ordered.end(), [](const rd::Row* a, const rd::Row* b) { return a->y < b->y; });

  // Groups from the lowest row up, each the rows it holds in that order.
  std::vector<std::vector<const rd::Row*>> groups;
  int64_t firstY = 0;
  for (const rd::Row* row : ordered) {
    // The distance is taken from the group's lowest row, not from the row before, so a group
    // cannot creep upwards: heights 700, 702 and 703 give one group of the first two and a new one
    // at 703.
    if (groups.empty() || row->y - firstY > kRowGroupSpan) {
      groups.emplace_back();
      firstY = row->y;
    }
    groups.back().push_back(row);
  }

  std::vector<std::string> lines;
  // Heights grow towards the top of the page, so walking the groups backwards puts the top line
  // first.
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    std::vector<rowFragment> fragments;
    for (const rd::Row* row : *g) {
      for (const rd::RowItem& item : row->items) {
        if (!item.text.empty()) fragments.push_back(rowFragment{item.text, item.x, item.width});
      }
    }
    std::string line = stripPDFLineNoise(joinRowFragments(fragments));
    if (line.empty() || isPDFPageMarker(line)) continue;
    lines.push_back(std::move(line));
  }
  return text::Join(lines, "\n");
}

std::string extractPageText(const Result<std::vector<rd::Row>>& rows, const Result<std::string>& plain) {
  std::string rowText = normalizePDFText(extractPageTextByRow(rows));
  std::string plainText = plain ? normalizePDFText(*plain) : std::string();
  // The plain text wins only with strictly more runes; on a tie the row text stays. A failed plain
  // read counts as empty and cannot win over row text.
  if (!plainText.empty() && (rowText.empty() || utf8::RuneCount(rowText) < utf8::RuneCount(plainText))) {
    return plainText;
  }
  return rowText;
}

// ---- paragraphs ------------------------------------------------------------------

std::vector<std::string> splitPageLines(std::string_view pageText) {
  std::vector<std::string> lines;
  for (std::string_view line : text::Split(pageText, "\n")) {
    std::string_view t = text::TrimSpace(line);
    if (!t.empty()) lines.emplace_back(t);
  }
  return lines;
}

// Ties a catalog heading and the contents lines after it into one newline-separated piece. A
// contents line without a heading also opens a run, and the first other line ends it and passes
// through unchanged. Line order is kept.
std::vector<std::string> mergeCatalogLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return lines;
  std::vector<std::string> out;
  std::string catalog;
  bool inCatalog = false;
  auto close = [&] {
    if (catalog.empty()) return;
    out.emplace_back(text::TrimSpace(catalog));
    catalog.clear();
    inCatalog = false;
  };
  for (const std::string& line : lines) {
    if (isCatalogHeading(line)) {
      // A heading closes the run before it, so two headings in a row start two pieces.
      close();
      inCatalog = true;
      catalog = line;
    } else if (inCatalog) {
      if (IsEvidenceTOCLine(line)) {
        catalog += '\n';
        catalog += line;
      } else {
        close();
        out.push_back(line);
      }
    } else if (IsEvidenceTOCLine(line)) {
      inCatalog = true;
      catalog = line;
    } else {
      out.push_back(line);
    }
  }
  // The page may end inside a run, which would be lost without this.
  close();
  return out;
}

bool isSoftWrapHeadingLine(std::string_view line) {
  if (!isPDFHeadingLine(line)) return false;
  std::u32string runes = utf8::ToRunes(text::TrimSpace(line));
  // A line with one digit and a full stop in front, such as "1.2 Scope", is handled as running
  // text and may be joined. "12. Scope" has a digit in second place, so the heading test alone
  // decides.
  return !(runes.size() >= 2 && unicode::IsDecimalDigit(runes[0]) && runes[1] == U'.');
}

// Gathers lines in current, with count telling how many it holds. Three short lines a, b and c
// without end marks come out as a joined with b, then c alone, because the third would pass the
// line limit.
std::vector<std::string> mergeSoftWrappedLines(const std::vector<std::string>& lines) {
  if (lines.size() < 2) return lines;
  std::vector<std::string> out;
  std::string current;
  int count = 0;
  auto flush = [&] {
    if (current.empty()) return;
    out.emplace_back(text::TrimSpace(current));
    current.clear();
    count = 0;
  };
  for (const std::string& raw : lines) {
    std::string_view entry = text::TrimSpace(raw);
    if (entry.empty()) continue;
    if (isSoftWrapHeadingLine(entry)) {
      // What was gathered goes out before the heading, which keeps the page order and stops text
      // from being joined across it.
      flush();
      out.emplace_back(entry);
      continue;
    }
    if (current.empty()) {
      current = entry;
      count = 1;
      continue;
    }
    if (HasHardEnd(current) || count >= kMaxJoinLines ||
        utf8::RuneCount(current) + utf8::RuneCount(entry) > kMaxJoinRunes) {
      flush();
      current = entry;
      count = 1;
      continue;
    }
    if (handtestdiag::Enabled()) EmitSoftMerge(current, entry, count);
    if (LineJoinNeedsBlank(LastRune(current), utf8::DecodeAt(entry, 0).rune)) current.push_back(' ');
    current += entry;
    ++count;
  }
  flush();
  return out;
}

// True for the dot in "1.5" or "3.A". In "2024. Next" a blank follows, so the sentence may end
// there; a dot that is the first or last rune is not protected either.
bool isProtectedSentenceDot(std::u32string_view runes, size_t i) {
  if (i == 0 || i + 1 >= runes.size()) return false;
  return unicode::IsDecimalDigit(runes[i - 1]) &&
         (unicode::IsDecimalDigit(runes[i + 1]) || unicode::IsLetter(runes[i + 1]));
}

bool isLeaderDot(std::u32string_view runes, size_t i) {
  return (i > 0 && runes[i - 1] == U'.') || (i + 1 < runes.size() && runes[i + 1] == U'.');
}

std::vector<std::string> splitPDFBySentence(std::string_view text) {
  std::vector<std::string> pieces{std::string(text)};
  auto always = [](std::u32string_view, size_t) { return true; };
  // Each pass cuts the pieces left by the one before. The marks are put back on the pieces, so no
  // pass takes punctuation from the next.
  for (char32_t mark : {U'。', U'！', U'？'}) pieces = SplitAtMark(pieces, mark, always);
  // A full stop inside a number ("1.5 万元", clause "3.2.1") or in a dot leader
  // ("投标函......2") is no sentence end.
  pieces = SplitAtMark(pieces, U'.', [](std::u32string_view runes, size_t i) {
    return !isProtectedSentenceDot(runes, i) && !isLeaderDot(runes, i);
  });
  for (char32_t mark : {U'!', U'?'}) pieces = SplitAtMark(pieces, mark, always);
  return pieces;
}

std::vector<std::string> splitLongPDFParagraph(std::string_view paragraph) {
  std::vector<std::string> whole{std::string(paragraph)};
  // Exactly 160 runes still stay whole. Beyond that each sentence becomes a piece of its own and
  // short ones are not packed together again: three sentences of 60 runes give three pieces, two
  // give one paragraph of 120.
  if (utf8::RuneCount(paragraph) <= kLongParagraphRunes) return whole;
  std::vector<std::string> pieces = splitPDFBySentence(paragraph);
  if (pieces.size() < 2) return whole;
  std::vector<std::string> kept;
  for (std::string& p : pieces) {
    if (!text::TrimSpace(p).empty()) kept.push_back(std::move(p));
  }
  return kept.empty() ? whole : kept;
}

std::vector<std::string> splitPageParagraphs(std::string_view pageText) {
  std::vector<std::string> out;
  // Catalog runs have to be tied first, since the newline they gain is one of the things the
  // soft-wrap step uses to refuse a join.
  for (const std::string& paragraph : mergeSoftWrappedLines(mergeCatalogLines(splitPageLines(pageText)))) {
    std::string_view t = text::TrimSpace(paragraph);
    if (t.empty()) continue;
    for (std::string& piece : splitLongPDFParagraph(t)) out.push_back(std::move(piece));
  }
  return out;
}

// Adds one page's blocks and moves nextIndex on for the whole document, while inPage restarts with
// each page. If five blocks stand on page 1, the first on page 2 gets index 5 and position 0,
// given that counting began at 0.
void appendPDFPageParagraphs(std::vector<Block>& blocks, int64_t page, std::string_view pageText, int64_t& nextIndex,
                             std::string& plain) {
  // Blocks are appended page by page, so this page's blocks are the last ones.
  int64_t inPage = 0;
  for (auto it = blocks.rbegin(); it != blocks.rend() && it->Page == page; ++it) ++inPage;
  for (const std::string& paragraph : splitPageParagraphs(pageText)) {
    // Judged on the whole paragraph, so a tied catalog run is kept or dropped as one before it is
    // cut into lines.
    if (isNoisePDFParagraph(paragraph)) continue;
    for (std::string_view raw : text::Split(paragraph, "\n")) {
      std::string_view line = text::TrimSpace(raw);
      if (line.empty()) continue;
      Block b;
      b.BlockID = BlockIDFor(nextIndex);
      b.PathKey = PathKeyFromPDF(page, inPage);
      b.Type = ClassifyPDFBlockType(line);
      b.Text = std::string(line);
      b.Page = page;
      b.Index = nextIndex;
      // Only contents entries get a style object; other blocks leave Style as it was built.
      if (IsPDFTOCEntry(line)) {
        auto style = std::make_shared<BlockStyle>();
        style->TOCEntry = true;
        style->TOCPageToken = trailingPageFromTOCLine(line);
        b.Style = std::move(style);
      }
      blocks.push_back(std::move(b));
      appendPlain(plain, line);
      ++nextIndex;
      ++inPage;
    }
  }
}

// ---- the path ----------------------------------------------------------------------

Result<ParsedDocumentPtr> parseWithRastovelle(const std::string& path, int64_t maxTextBytes) {
  auto opened = rd::TextDocument::Open(path);
  if (!opened) return Fail(openFailure(opened.error()));
  const rd::TextDocument& reader = **opened;

  const int pageCount = reader.PageCount();
  std::vector<Block> blocks;
  PageLines pageLines;
  std::string plain;
  int64_t running = 0;
  int64_t heldBytes = 0;
  // The rows are read once and kept for the page labels, which group them again;
  // grown page by page rather than sized by the page count, which the file states.
  std::vector<std::vector<rd::Row>> labelRows;

  for (int p = 1; p <= pageCount; ++p) {
    auto rows = reader.PageRows(p);
    auto plainText = reader.PageText(p);
    std::string text = normalizePDFText(extractPageText(rows, plainText));
    // Added even when the row read failed or the page is empty, so that page p stays at position p
    // - 1.
    std::vector<rd::Row>& forLabels = labelRows.emplace_back();
    if (rows) {
      for (const rd::Row& r : *rows) {
        for (const rd::RowItem& item : r.items) heldBytes += static_cast<int64_t>(item.text.size());
      }
      // The rows are moved away here, so the page text and the byte count have to be taken from
      // them first.
      forLabels = std::move(*rows);
    }
    // The page lines, the blocks and the plain text each hold the page's text once.
    heldBytes += 3 * static_cast<int64_t>(text.size());
    // Checked before this page's lines and blocks are built. Row items of 1000 bytes with a page
    // text of 900 add 1000 + 2700 = 3700 to the total, which runs over all pages.
    if (heldBytes > maxTextBytes) return Fail(kErrPDFTooMuchText);
    // Such a page gets no entry in pageLines and no blocks, but its rows are already kept.
    if (text.empty()) continue;
    for (std::string_view line : text::Split(text, "\n")) {
      std::string_view t = text::TrimSpace(line);
      if (!t.empty()) pageLines[p].emplace_back(t);
    }
    appendPDFPageParagraphs(blocks, p, text, running, plain);
  }

  // The source refers to labelRows without owning it, so it must not be used after this function
  // returns. A page outside the range yields an empty list, not an error.
  RastovelleLabelSource labelSource{
      [pageCount] { return pageCount; },
      [&labelRows](int page) -> Result<std::vector<rd::Row>> {
        if (page < 1 || static_cast<size_t>(page) > labelRows.size()) return std::vector<rd::Row>{};
        return labelRows[static_cast<size_t>(page - 1)];
      },
  };
  std::optional<PageLabelMap> labels = buildRastovellePageLabels(labelSource);
  return finalizePDFDocument(path, pageCount, std::move(blocks), pageLines, kEngineRastovelle, plain,
                             kBlockSourceRastovelle, labels);
}

}  // namespace tendra::parse::pdf
