// TOC and heading labels of PDF lines. A PDF gives no styles or outline levels,
// so a heading is judged from its wording (chapter, appendix and numbered forms)
// and from its geometry (size, left position, bold).
#include <string>
#include <string_view>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse {
namespace {

// Covers 一 to 十 only; 百 and 千 are tested separately in classifyPDFHeading.
bool IsChineseNumeral(char32_t r) {
  switch (r) {
    case U'一': case U'二': case U'三': case U'四': case U'五':
    case U'六': case U'七': case U'八': case U'九': case U'十':
      return true;
    default:
      return false;
  }
}

bool IsNumberingSeparator(char32_t r) { return r == U'、' || r == U'．' || r == U'.'; }

bool Contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }
// substr clamps to the end of s, so a string shorter than p compares unequal instead of throwing.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Must run before annotatePDFHeading, which reads the TOCState set here and refuses a heading for
// TOC lines.
void annotatePDFTOC(ParseNode& n, std::string_view textIn, StructureAccumulators& acc) {
  std::string_view t = text::TrimSpace(textIn);
  bool flagged = n.IsTOC || nodeTypeIs(n, "toc") || n.Style.TOCEntry;
  bool evidence = IsEvidenceTOCLine(t);
  if (flagged || evidence) {
    setLabel(n.TOCState, "yes");
    n.IsTOC = true;
    setNodeType(n, "toc");
    setLabel(n.HeadingState, "no");
    n.HeadingLevel = 0;
    n.Style.TOCEntry = true;
    setLabel(n.HardBreak, "yes");
    ++acc.hardBreakCount;
    // A flag already on the node wins over the wording: the reason is pdf_toc_strong only when the
    // text alone decided.
    addDecision(acc, n, "toc", "yes", (evidence && !flagged) ? "pdf_toc_strong" : "pdf_toc_flag", 0,
                structPreview(t));
    return;
  }
  setLabel(n.TOCState, "no");
}

void annotatePDFHeading(ParseNode& n, std::string_view textIn, StructureAccumulators& acc) {
  // A TOC entry such as "第一章 总则........12" would otherwise pass the chapter rule as a level 1
  // heading.
  if (labelIs(n.TOCState, "yes")) {
    setLabel(n.HeadingState, "no");
    n.HeadingLevel = 0;
    return;
  }
  std::string_view t = text::TrimSpace(textIn);
  // A catalog title is often short, large and bold, so geometry alone could rate it high; it is
  // turned away before classification.
  if (t.empty() || IsPDFCatalogTitleText(t)) {
    setLabel(n.HeadingState, "no");
    return;
  }
  auto [level, confidence] = classifyPDFHeading(n, t);
  if (confidence == "high") {
    setLabel(n.HeadingState, "yes");
    n.HeadingLevel = level;
    setNodeType(n, "heading");
    n.HeadingConfidence = "high";
    setLabel(n.HardBreak, "yes");
    ++acc.hardBreakCount;
    addDecision(acc, n, "heading", "yes", "pdf_high_conf", level, structPreview(t));
    // The break gets its own record after the heading's, though hardBreakCount rises only once.
    addDecision(acc, n, "hard_break", "yes", "heading_yes");
    return;
  }
  if (confidence == "medium") {
    // Medium leaves the question open: the level is dropped and a heading type falls back to
    // paragraph, but the stored confidence still makes the line a candidate in
    // isPDFHeadingCandidate.
    setLabel(n.HeadingState, "unknown");
    n.HeadingLevel = 0;
    n.HeadingConfidence = "medium";
    if (nodeTypeIs(n, "heading")) setNodeType(n, "paragraph");
    addDecision(acc, n, "heading", "unknown", "pdf_medium_conf", 0, structPreview(t));
    return;
  }
  setLabel(n.HeadingState, "no");
  // Only a node typed heading loses its level here; a list node with level 3 keeps it.
  if (nodeTypeIs(n, "heading")) {
    setNodeType(n, "paragraph");
    n.HeadingLevel = 0;
  }
}

// Returns level and confidence, with {0, ""} for no heading. Exclusions come first, then wording,
// then geometry alone. Limits count code points, not UTF-8 bytes.
std::pair<int64_t, std::string> classifyPDFHeading(const ParseNode& n, std::string_view textIn) {
  std::string_view t = text::TrimSpace(textIn);
  const std::u32string runes = utf8::ToRunes(t);
  const int64_t count = static_cast<int64_t>(runes.size());
  const std::pair<int64_t, std::string> none{0, ""};
  if (count == 0) return none;
  if (Contains(t, "。") || Contains(t, "；")) return none;
  // The bidder speaking of itself is body text unless the line is very short.
  if (Contains(t, "我方") && count > 24) return none;
  if (count > 80) return none;
  // The unit may stand anywhere after 第, so "第三部分 技术方案" matches through 部 whatever its size or
  // position.
  if (StartsWith(t, "第") &&
      (Contains(t, "章") || Contains(t, "节") || Contains(t, "篇") || Contains(t, "部"))) {
    if (count > 48) return none;
    return {1, "high"};
  }
  if (StartsWith(t, "附录") && count <= 40) return {1, "high"};
  // The length test must come first, as it guards runes[1]. The separator has to be the second
  // rune, so "3.技术要求" matches but "10.技术要求" does not.
  bool numbered = count >= 2 && count <= 40 && IsNumberingSeparator(runes[1]) &&
                  (unicode::IsDecimalDigit(runes[0]) || IsChineseNumeral(runes[0]) ||
                   runes[0] == U'百' || runes[0] == U'千');
  if (numbered) {
    // "一、投标须知" at x 72 is high at 12pt but medium at 10.5pt, which fails the size test.
    if (pdfHeadingGeometryBoost(&n, count)) return {2, "high"};
    return {2, "medium"};
  }
  // Without wording to support it, a line may have at most 32 runes, tighter than the 40 the
  // geometry test allows.
  if (pdfHeadingGeometryBoost(&n, count) && count <= 32) return {1, "high"};
  return none;
}

bool pdfHeadingGeometryBoost(const ParseNode* n, int64_t runeCount) {
  if (n == nullptr || runeCount < 1 || runeCount > 40) return false;
  // FontSize is in half points: 24 gives 12pt.
  double pt = static_cast<double>(n->Style.FontSize) * 0.5;
  if (pt < 11.5) return false;
  double x = n->Style.PosXPt;
  // Written as a negation so that NaN, like zero or a negative position, also falls back to the
  // indent.
  if (!(x > 0)) x = static_cast<double>(n->Style.IndentLeft);
  if (x > 120 && !n->Style.Bold) return false;
  if (n->Style.Bold) return true;
  // Regular text between x 90 and 120 needs 13pt: at x 100, 12pt fails and 13pt passes.
  return pt >= 13 || x <= 90;
}

bool isPDFHeadingCandidate(const ParseNode* n, std::string_view textIn) {
  if (n == nullptr) return false;
  if (labelIs(n->HeadingState, "yes")) return true;
  if (n->HeadingConfidence == "medium" || n->HeadingConfidence == "high") return true;
  if (nodeTypeIs(*n, "heading")) return true;
  if (n->HeadingLevel >= 1) return true;
  auto [level, confidence] = classifyPDFHeading(*n, textIn);
  (void)level;
  if (confidence == "high" || confidence == "medium") return true;
  std::string_view t = text::TrimSpace(textIn);
  // Looser than classifyPDFHeading: a 35-rune line, or one holding "。", can still be a candidate
  // by geometry.
  return pdfHeadingGeometryBoost(n, static_cast<int64_t>(utf8::RuneCount(t)));
}

}  // namespace tendra::parse
