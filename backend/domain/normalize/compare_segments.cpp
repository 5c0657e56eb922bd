/*
 * Makes the compare form of a text, carries ranges of that form back to the text, and picks the
 * paragraphs that comparison sees. Cleaning runs in two steps, display then compare, and the
 * second receives the offset maps of the first so that the final map reaches back to the input.
 * Both list builders filter through SkipCompareParagraph, so for one input they keep the same
 * paragraphs in the same order.
 */
#include "backend/domain/normalize/compare_segments.h"

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/display_roles.h"
#include "backend/domain/normalize/toc_lines.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::normalize {
namespace {

constexpr std::string_view kFigurePlaceholder = "[图]";

std::string PathKeyOf(const Paragraph& p) {
  std::string_view key = text::TrimSpace(p.PathKey);
  if (key.empty()) key = text::TrimSpace(p.ParseNodeID);
  return std::string(key);
}

}  // namespace

CompareForm CleanPlainTextForCompareWithMap(std::string_view text) {
  engine::CleanResult display = engine::CleanDisplay(text);
  engine::CleanResult compare = engine::CleanCompareWithMap(display.text, display.normToRaw, display.rawToNorm);
  CompareForm form;
  form.text = std::move(compare.text);
  form.map = engine::OffsetMap(std::move(compare.normToRaw), std::move(compare.rawToNorm));
  return form;
}

DisplayRange MapCleanRangeToDisplay(std::string_view text, int start, int end) {
  if (text.empty() || start < 0 || end <= start) return {};
  return MapCleanRangeToDisplay(CleanPlainTextForCompareWithMap(text), start, end);
}

DisplayRange MapCleanRangeToDisplay(const CompareForm& form, int start, int end) {
  if (start < 0 || end <= start) return {};
  const int n = static_cast<int>(utf8::RuneCount(form.text));
  // An exclusive end may equal n. With three runes, 1 to 3 passes, while 0 to 4 and 3 to 4 are
  // refused whole rather than clipped.
  if (start >= n || end > n) return {};
  const int a = static_cast<int>(form.map.NormToRaw(start));
  // Maps the last rune inside the range and adds one below, so blanks after the range stay out. In
  // "甲 乙 丙" the range 0 to 2 maps runes 0 and 1 to 0 and 2, giving 0 to 3.
  const int b = static_cast<int>(form.map.NormToRaw(end - 1));
  if (b < 0) return {};
  return DisplayRange{a < 0 ? 0 : a, b + 1, true};
}

bool SkipCompareParagraph(const Paragraph& p) {
  if (p.Excluded || p.ExcludedByTender || p.TocHint) return true;
  if (isStructuralTOCBlock(p)) return true;
  if (LooksLikeTOCLine(p.Text)) return true;
  if (FragmentSkipReason(p).has_value()) return true;
  // Both figure tests need an ordinal above zero; placeholder text without one stays in
  // comparison.
  return p.FigureOrdinal > 0 && (p.BlockType == "figure" || text::TrimSpace(p.Text) == kFigurePlaceholder);
}

std::string ParentPathKeyOf(const Paragraph& p) {
  // A table block is keyed by TableOrd whatever its path says. Other paragraphs need a path under
  // "t/", cut to two parts: "t/4/r/0/c/1/p/0" gives "t/4".
  if (unicode::ToLower(text::TrimSpace(p.BlockType)) == "table") {
    return "t/" + std::to_string(p.TableOrd);
  }
  std::string key = PathKeyOf(p);
  if (!key.starts_with("t/")) return {};
  std::vector<std::string_view> parts = text::Split(key, "/");
  if (parts.size() < 2) return {};
  std::string out(parts[0]);
  out += '/';
  out += parts[1];
  return out;
}

std::vector<CompareSegment> ExtractCompareSegmentsFromParagraphs(const std::vector<Paragraph>& paragraphs) {
  std::vector<CompareSegment> out;
  for (const Paragraph& p : paragraphs) {
    if (SkipCompareParagraph(p)) continue;
    CompareSegment s;
    // Taken from the paragraph, not from the position in out, so a segment can still be traced to
    // its source after skips.
    s.Index = static_cast<int>(p.Index);
    s.Text = p.Text;
    s.NormalizedID = p.NormalizedID;
    s.PathKey = PathKeyOf(p);
    s.ParentPathKey = ParentPathKeyOf(p);
    s.TableOrd = static_cast<int>(p.TableOrd);
    s.BlockType = p.BlockType;
    s.Paragraph = p;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Paragraph> ComparableParagraphs(const std::vector<Paragraph>& paragraphs) {
  std::vector<Paragraph> out;
  for (const Paragraph& p : paragraphs) {
    if (!SkipCompareParagraph(p)) out.push_back(p);
  }
  return out;
}

}  // namespace tendra::normalize
