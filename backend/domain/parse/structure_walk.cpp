// The labelling walk: every node gets its table, TOC, heading and hard-break labels
// from the evidence its parser left on it. Outside PDF a heading is "yes" only with
// parser evidence (a heading type with a level, a heading level or an outline
// level); the wording alone gives at most "unknown", which the TOC alignment may
// later confirm.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/structure_internal.h"

namespace tendra::parse {

// A table node without rows turns into a paragraph and returns true; one with rows is left alone.
// labelWalk calls this before it tests for table data, so a demoted node goes on to the text
// labelling in the same visit and can still end up as a TOC line or heading.
bool demoteWeakTable(ParseNode& n, StructureAccumulators& acc) {
  if (!nodeTypeIs(n, "table")) return false;
  if (n.Table != nullptr && !n.Table->Rows.empty()) return false;
  setNodeType(n, "paragraph");
  n.Table = nullptr;
  setLabel(n.TableState, "no");
  addDecision(acc, n, "table", "no", "weak_table_demoted", 0, structPreview(n.Text));
  acc.warnings.push_back("weak_table_demoted:" + n.ParseNodeID);
  return true;
}

// Relies on what the parser left on the node; the text serves only for the preview. Inside a table
// cell the answer is "no" whatever the flags say.
void annotateTOC(ParseNode& n, std::string_view text, bool tableMode, StructureAccumulators& acc) {
  if (tableMode) {
    setLabel(n.TOCState, "no");
    return;
  }
  if (n.IsTOC || nodeTypeIs(n, "toc") || n.Style.TOCEntry) {
    setLabel(n.TOCState, "yes");
    n.IsTOC = true;
    setNodeType(n, "toc");
    // The heading labels are settled here because labelWalk skips annotateHeading for a TOC line;
    // a level left by the parser would otherwise survive.
    setLabel(n.HeadingState, "no");
    n.HeadingLevel = 0;
    setLabel(n.HardBreak, "yes");
    ++acc.hardBreakCount;
    addDecision(acc, n, "toc", "yes", "style_or_flag", 0, structPreview(text));
    return;
  }
  setLabel(n.TOCState, "no");
}

// Takes the strongest evidence first: table cell, TOC label, parser level, heading type without a
// level, and last the wording. A plain "no" adds no decision, which keeps ordinary body text out
// of the list.
void annotateHeading(ParseNode& n, std::string_view text, bool tableMode, std::string_view format,
                     StructureAccumulators& acc) {
  if (tableMode) {
    setLabel(n.HeadingState, "no");
    return;
  }
  if (labelIs(n.TOCState, "yes")) {
    setLabel(n.HeadingState, "no");
    n.HeadingLevel = 0;
    return;
  }
  const bool styled = nodeTypeIs(n, "heading") || n.HeadingLevel > 0 || n.Style.OutlineLvl >= 0;
  int64_t level = n.HeadingLevel;
  // Outline levels count from 0 and heading levels from 1, so outline 0 gives level 1. An explicit
  // heading level wins: level 3 with outline 0 stays 3.
  if (level < 1 && n.Style.OutlineLvl >= 0) level = n.Style.OutlineLvl + 1;
  if (styled && level > 0) {
    setLabel(n.HeadingState, "yes");
    n.HeadingLevel = level;
    setNodeType(n, "heading");
    n.HeadingConfidence = "high";
    setLabel(n.HardBreak, "yes");
    ++acc.hardBreakCount;
    addDecision(acc, n, "heading", "yes", "style_or_outline", level, structPreview(text));
    addDecision(acc, n, "hard_break", "yes", "heading_yes");
    return;
  }
  // Only a heading type with neither a level nor an outline level gets here; the node keeps that
  // type.
  if (styled) {
    setLabel(n.HeadingState, "unknown");
    n.HeadingLevel = 0;
    n.HeadingConfidence = "low";
    addDecision(acc, n, "heading", "unknown", "heading_type_no_level", 0, structPreview(text));
    return;
  }
  if (format == "docx" && looksLikeNumberedHeading(text)) {
    setLabel(n.HeadingState, "unknown");
    n.HeadingConfidence = "low";
    addDecision(acc, n, "heading", "unknown", "text_heuristic", 0, structPreview(text));
    return;
  }
  setLabel(n.HeadingState, "no");
}

// Tests only how the trimmed text begins, up to 40 runes. The mark must follow the number
// directly, so "1.2 范围" matches through "1.", while "10.质量" and "十一、其他" match nothing.
bool looksLikeNumberedHeading(std::string_view textIn) {
  static constexpr std::array<std::string_view, 19> kPrefixes = {
      "第", "一、", "二、", "三、", "四、", "五、", "六、", "七、", "八、", "九、", "十、",
      "1.", "2.", "3.", "4.", "5.", "（一）", "(一)", "附录"};
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty() || utf8::RuneCount(t) > 40) return false;
  for (std::string_view p : kPrefixes)
    if (t.substr(0, p.size()) == p) return true;
  return false;
}

// Labels root and what lies below it, each node before its children. Results are added to acc, so
// calls for several top-level nodes share one set of counts and one decision list.
void labelWalk(ParseNode* root, std::string_view format, StructureAccumulators& acc) {
  const bool isPDF = format == "pdf";
  struct Frame {
    ParseNode* n;
    bool tableMode;
  };
  // An explicit stack in place of recursion: nesting depth comes from outside input.
  std::vector<Frame> stack{{root, false}};
  std::vector<ParseNode*> batch;
  auto pushBatch = [&](bool tableMode) {
    // Pushed back to front because the stack pops the last entry first: for children A, B, C, A
    // and all below it are finished before B, which keeps decisions and warnings in reading order.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) stack.push_back({*it, tableMode});
    batch.clear();
  };
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.n == nullptr) continue;
    ParseNode& n = *f.n;
    demoteWeakTable(n, acc);
    if (hasTableData(n)) {
      if (isPDF) {
        setLabel(n.TableState, "unknown");
        addDecision(acc, n, "table", "unknown", "pdf_table_not_authoritative");
        acc.warnings.push_back("pdf_table_unknown:" + n.ParseNodeID);
      } else {
        setLabel(n.TableState, "yes");
        setLabel(n.HardBreak, "yes");
        ++acc.tableCount;
        ++acc.hardBreakCount;
        addDecision(acc, n, "table", "yes", "node_table");
        addDecision(acc, n, "hard_break", "yes", "table_boundary");
      }
      for (const auto& row : n.Table->Rows)
        for (const auto& cell : row) {
          // The content of a cell that continues a vertical merge is not visited, so its nodes
          // keep whatever labels they came with.
          if (cell.IsVMergeContinue) continue;
          for (const auto& c : cell.Children) batch.push_back(c.get());
        }
      pushBatch(true);
      // A node with table data gets no TOC or heading label, and its own Children are not walked,
      // only its cells.
      continue;
    }
    const std::string t = structNodeText(n);
    // The PDF branch takes no account of tableMode: lines inside a PDF table are judged like lines
    // outside it, since that table is itself only "unknown".
    if (isPDF) {
      annotatePDFTOC(n, t, acc);
      if (!labelIs(n.TOCState, "yes")) annotatePDFHeading(n, t, acc);
    } else {
      annotateTOC(n, t, f.tableMode, acc);
      if (!labelIs(n.TOCState, "yes")) annotateHeading(n, t, f.tableMode, format, acc);
    }
    // Fills in only a missing label, so the "no" of a demoted table or a label set earlier stays.
    if (!labelSet(n.TableState)) setLabel(n.TableState, "no");
    for (const auto& c : n.Children) batch.push_back(c.get());
    pushBatch(f.tableMode);
  }
}

}  // namespace tendra::parse
