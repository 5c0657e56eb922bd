// Placing matched text inside a normalized document: document byte ranges of
// FullText (clean ranges) and overlap texts become paragraph-local spans.
//
// Offsets: a clean offset counts bytes of the document's FullText; a local
// offset counts runes of the paragraph's Text as StripLegacyMarkup returns it
// (the text itself when it holds no markup); a global offset counts runes of
// FullText (a local offset plus the paragraph's GlobalStart). Ends are exclusive.
// A span that is not placed has zero offsets.
//
// Nothing here fails: a range or text that cannot be placed gives nullopt, no
// span, or a span with zero offsets, and callers fall back. An OffsetIndex never
// changes after it is made, so any number of threads may read one. While the
// highlight diagnostics log is on, SpanForOverlap appends events to it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/normalize/model.h"

namespace tendra::anchor {

struct LocalSpan {
  std::string BlockID;
  int ParaIndex = 0;
  int LocalStart = 0;  // runes of the paragraph's stripped text
  int LocalEnd = 0;
  int CleanStart = 0;  // bytes of FullText
  int CleanEnd = 0;
};

// The span of one side of a match, as match anchors carry it.
struct MatchSpan {
  int SegIndex = 0;  // Index of the paragraph holding the span
  std::string ParseBlockID;
  int LocalStart = 0;  // runes, paragraph-local
  int LocalEnd = 0;
  int CleanStart = 0;  // bytes of FullText
  int CleanEnd = 0;
  int GlobalStart = 0;  // runes of FullText
  int GlobalEnd = 0;
  bool operator==(const MatchSpan&) const = default;
};

// A document's paragraphs in document order (ascending by Start, not
// overlapping), for finding the paragraph that holds a clean offset. Holds its
// own copy of what it needs; the document may go away afterwards.
class OffsetIndex {
 public:
  explicit OffsetIndex(const std::vector<normalize::Paragraph>& paragraphs);

  // The span of [start, end) in the paragraph that holds start, cut at that
  // paragraph's end; nullopt when start < 0, start >= end, start lies in no
  // paragraph, or start is at or past the end of the stripped text.
  std::optional<LocalSpan> MapCleanRange(int start, int end) const;
  // One span per paragraph that [start, end) touches, in document order; the
  // separators between paragraphs are skipped.
  std::vector<LocalSpan> MapCleanRangeMulti(int start, int end) const;

 private:
  struct Entry {
    int Start = 0;
    int End = 0;
    int Index = 0;
    std::string BlockID;
    std::string Text;
  };
  // The paragraph holding byte x, or null (before the first, in a separator,
  // after the last).
  const Entry* findParagraph(int x) const;
  // The first paragraph that begins after byte x, or null.
  const Entry* firstAfter(int x) const;

  std::vector<Entry> entries_;
};

// Null for a null document.
std::shared_ptr<const OffsetIndex> NewOffsetIndex(const normalize::NormalizedDocument* doc);

struct RuneRange {
  int Start = 0;
  int End = 0;
};

// The leftmost exact occurrence of overlap in the paragraph text (stripped of
// legacy markup), in runes; failing that, of overlap without a final "…".
std::optional<RuneRange> FindOverlapInParagraph(std::string_view paragraphText, std::string_view overlap);

// The span of overlap in p; p's BlockID and Index with zero offsets when it is
// not found.
LocalSpan SpanForOverlap(std::string_view overlap, const normalize::Paragraph& p);

// SpanForOverlap, re-placed through index (which may be null) by its clean range.
LocalSpan BuildMatchSpan(std::string_view overlap, const OffsetIndex* index, const normalize::Paragraph& p);

// The span of a known clean range [start, end) of p, from the index, from the
// overlap text or by converting inside p; a start of 0 counts as no range, and
// then the overlap text places the span (BuildMatchSpan).
LocalSpan MatchSpanFromClean(int start, int end, const OffsetIndex* index, std::string_view overlap,
                             const normalize::Paragraph& p);

// A copy of the first paragraph whose Index is index.
std::optional<normalize::Paragraph> ParagraphByIndex(const std::vector<normalize::Paragraph>& paragraphs, int index);

// ---- helpers, exposed for their tests ---------------------------------------------------

// Runes in the first b bytes of text (0 for b <= 0, all for b past the end); the
// bytes of a cut character count one rune each.
int byteOffsetToRune(std::string_view text, int b);
// Byte where rune r of text begins (0 for r <= 0, the length for r past the end).
int runeOffsetToByte(std::string_view text, int r);
// Whether the trimmed PathKey (or the trimmed ParseNodeID when that is empty)
// starts with "pdf/".
bool isPDFParagraph(const normalize::Paragraph& p);

}  // namespace tendra::anchor
