/*
 * Repairs text that layout has cut in mid-sentence, first inside one string and then between
 * neighbouring text pages. Both repairs ask EndsWithSentenceTerminator whether the earlier text is
 * finished and join through appendJoinedPiece, so they space their joins alike. The page merge
 * walks the pages once and holds back one pending page, which grows by absorbing its successors
 * until a barrier, a limit or a finished sentence sends it to the output. Page order is kept, and
 * the limits are checked against the pending page as it has grown so far.
 */
#include "backend/domain/normalize/line_merge.h"

#include <optional>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/block_ids.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {

namespace {

// ASCII and full-width marks both count, while commas and colons do not. A text ending in "1."
// therefore counts as finished too.
bool IsTerminator(char32_t r) {
  switch (r) {
    case U'.': case U'!': case U'?': case U';': case U'。': case U'！': case U'？': case U'；':
      return true;
    default:
      return false;
  }
}

int Runes(std::string_view s) { return static_cast<int>(utf8::RuneCount(s)); }

// The text must not be empty, because size() - 1 would wrap around; callers test for that first.
char32_t LastRune(std::string_view s) {
  // Step back over continuation bytes to the start of the last rune.
  size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 4) --start;
  const utf8::Decoded d = utf8::DecodeAt(s, start);
  // A decoded rune that does not reach the exact end means the tail is malformed, so the error
  // rune is returned instead of a wrong character.
  return start + d.width == s.size() ? d.rune : utf8::kRuneError;
}

bool IsBarrier(const TextPage& p) { return p.IsHeading || p.TocHint || p.FigureOrdinal > 0 || p.HardBreak; }

bool IsExcludedPage(const TextPage& p) { return p.Excluded || p.ExcludedByTender; }

// Must run before the page is absorbed, since runesA, blockA and previewA describe the pending
// text without the new piece. The estimate leaves out a blank that the join may add.
void EmitSoftMerge(const TextPage& pending, const TextPage& page, int partsBefore) {
  const int runesA = Runes(pending.Text);
  const int runesB = Runes(page.Text);
  handtestdiag::Emit("pdf.hl.norm.soft_merge",
                     Json{{"layer", "normalize.MergeIncompleteLinePages"},
                          {"pageA", pending.Page},
                          {"pageB", page.Page},
                          {"partsBefore", partsBefore},
                          {"runesA", runesA},
                          {"runesB", runesB},
                          {"mergedEst", runesA + runesB},
                          {"shortish", runesA <= 40 || runesB <= 40},
                          {"listish", handtestdiag::LooksListish(pending.Text) || handtestdiag::LooksListish(page.Text)},
                          {"blockA", pending.BlockID},
                          {"blockB", page.BlockID},
                          {"previewA", handtestdiag::Preview(pending.Text, 40)},
                          {"previewB", handtestdiag::Preview(page.Text, 40)}});
}

}  // namespace

// Pages on the same side of an exclusion boundary, so a merge never changes what
// either page claims.
bool sameExclusionSide(const TextPage& a, const TextPage& b) {
  // Between two kept pages a differing ExcludedReason does not matter; the marks and the reason
  // are compared once either page is excluded.
  if (!IsExcludedPage(a) && !IsExcludedPage(b)) return true;
  return a.Excluded == b.Excluded && a.ExcludedByTender == b.ExcludedByTender && a.ExcludedReason == b.ExcludedReason;
}

// The piece must not be a view into text itself, as push_back may reallocate the buffer. An empty
// side never gets a blank.
void appendJoinedPiece(std::string& text, std::string_view piece) {
  if (!text.empty() && !piece.empty() && parse::LineJoinNeedsBlank(LastRune(text), utf8::DecodeAt(piece, 0).rune)) {
    text.push_back(' ');
  }
  text.append(piece);
}

void absorbContinuationPage(TextPage& into, const TextPage& page) {
  appendJoinedPiece(into.Text, text::TrimSpace(page.Text));
  into.BlockID = ComposeMergedBlockID(into.BlockID, page.BlockID);
  // An empty source id is filled rather than composed, and an equal one is left alone, so no part
  // is added for either.
  if (into.SourceParseBlockID.empty()) {
    into.SourceParseBlockID = page.SourceParseBlockID;
  } else if (!page.SourceParseBlockID.empty() && page.SourceParseBlockID != into.SourceParseBlockID) {
    into.SourceParseBlockID = ComposeMergedBlockID(into.SourceParseBlockID, page.SourceParseBlockID);
  }
}

std::string normalizeNewlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Skips the LF of a CR LF pair, so that the pair gives one line end and not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool EndsWithSentenceTerminator(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  return !t.empty() && IsTerminator(LastRune(t));
}

std::string CoalesceSoftLineBreaks(std::string_view text) {
  const std::string normalized = normalizeNewlines(text);
  if (normalized.find('\n') == std::string::npos) return std::string(text::TrimSpace(normalized));
  std::string out;
  int outRunes = 0;
  bool started = false;
  for (std::string_view raw : text::Split(normalized, "\n")) {
    const std::string_view line = text::TrimSpace(raw);
    if (line.empty()) continue;
    if (!started) {
      out = line;
    } else if (EndsWithSentenceTerminator(out) || outRunes > kSoftBreakKeepRunes) {
      out.push_back('\n');
      out += line;
      ++outRunes;
    } else {
      const size_t before = out.size();
      appendJoinedPiece(out, line);
      if (out.size() > before + line.size()) ++outRunes;  // the blank between two digits
    }
    outRunes += Runes(line);
    started = true;
  }
  return out;
}

bool isPDFTextPage(const TextPage& p) { return text::TrimSpace(p.PathKey).starts_with("pdf/"); }

bool isTableTextPage(const TextPage& p) { return text::AsciiLower(text::TrimSpace(p.BlockType)) == "table"; }

int mergedBlockPartCount(std::string_view blockId) {
  if (blockId.empty()) return 1;
  return static_cast<int>(text::Split(blockId, "+").size());
}

std::vector<TextPage> MergeIncompleteLinePages(const std::vector<TextPage>& pages, bool pdfParagraphs) {
  // A lone page has nothing to join and comes back untouched, without the trimming that longer
  // inputs get.
  if (pages.size() < 2) return pages;
  std::vector<TextPage> out;
  out.reserve(pages.size());
  std::optional<TextPage> pending;
  int pendingRunes = 0;

  auto flush = [&]() {
    if (pending) out.push_back(std::move(*pending));
    pending.reset();
  };

  for (const TextPage& src : pages) {
    const std::string_view trimmed = text::TrimSpace(src.Text);
    if (trimmed.empty()) continue;
    TextPage page = src;
    page.Text = std::string(trimmed);
    const int pageRunes = Runes(page.Text);

    if (IsBarrier(page)) {
      // The pending page goes out before the barrier to keep the order. With nothing pending
      // afterwards, the next page cannot join across it.
      flush();
      out.push_back(std::move(page));
      continue;
    }
    if (!pending) {
      pending = std::move(page);
      pendingRunes = pageRunes;
      continue;
    }

    const bool anyTable = isTableTextPage(*pending) || isTableTextPage(page);
    // Table columns or rows protect a page from the repeat check below, but a block type of
    // "table" is what stops a merge.
    const bool anyCell = anyTable || pending->TableCols > 0 || pending->TableRows > 0 || page.TableCols > 0 ||
                         page.TableRows > 0;
    // Compares with the whole pending text, merged pieces included. The repeated page is dropped
    // with its ids.
    if (!anyCell && pageRunes <= kRepeatLineMaxRunes && text::TrimSpace(pending->Text) == page.Text) {
      continue;  // a line repeated at the top of the next page
    }

    const bool anyPdf = isPDFTextPage(*pending) || isPDFTextPage(page);
    // One PDF side is enough for the tighter limits, unless the PDF pages hold whole paragraphs.
    const bool pdf = anyPdf && !pdfParagraphs;
    const int pa = pending->Page;
    const int pb = page.Page;
    // The pending page keeps the number of its first piece, so text begun on page 3 can take
    // pieces from page 4 but not from page 5. A number below 1 fits any page.
    const bool pagesOk = pdf ? (pa == pb || pa < 1 || pb < 1) : (pa == pb || pb == pa + 1 || pa < 1 || pb < 1);
    const int parts = mergedBlockPartCount(pending->BlockID);
    // Pieces are counted from the composed id: "A+B" has two parts, which is full for PDF lines
    // but leaves room for one more elsewhere.
    const bool partsOk = parts < (pdf ? kMergeMaxPiecesPDF : kMergeMaxPieces);
    // The sum leaves out a joining blank, so 100 + 60 passes the PDF limit of 160 even if the
    // result has 161 runes.
    const bool runesOk = pendingRunes + pageRunes <= (pdf ? kMergeMaxRunesPDF : kMergeMaxRunes);
    const bool merge = !EndsWithSentenceTerminator(pending->Text) && !anyTable && pagesOk && partsOk && runesOk &&
                       sameExclusionSide(*pending, page);
    if (!merge) {
      flush();
      pending = std::move(page);
      pendingRunes = pageRunes;
      continue;
    }

    if (anyPdf && handtestdiag::Enabled()) EmitSoftMerge(*pending, page, parts);
    absorbContinuationPage(*pending, page);
    // Counted again instead of added up, because the join may have put in a blank.
    pendingRunes = Runes(pending->Text);
    // Both pages carry the same exclusion marks here, so the pending page's
    // marks already describe the merged text.
  }
  // The last pending page has no successor to push it out.
  flush();
  return out;
}

}  // namespace tendra::normalize
