/*
 * Recognises table-of-contents lines by style name or by the shape of their text, and marks them
 * on flat blocks or on tree nodes. Each pass computes two facts per line, firm evidence (flag or
 * style) and mere likeness, and hands them to TocScan::step, which alone decides on the mark and
 * carries the mode to the next line. Lines must therefore be fed in document order, and likeness
 * has to be computed from the mode as the previous line left it.
 */
#include "backend/domain/parse/docx/toc_infer.h"

#include <memory>
#include <string>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::docx {

namespace {

constexpr size_t kLongLineRunes = 120;
constexpr size_t kPageLineRunes = 80;
constexpr int kGapLimit = 4;

bool containsAny(std::string_view t, std::initializer_list<std::string_view> subs) {
  for (std::string_view s : subs) {
    if (t.find(s) != std::string_view::npos) return true;
  }
  return false;
}

// The running state both passes share.
struct TocScan {
  bool on = false;
  int gap = 0;

  // Returns whether the line is marked.
  bool step(std::string_view trimmed, bool evidenceWithoutMode, bool likelyLine) {
    // Tested before the evidence, so a catalog heading that also has a TOC style only opens the
    // mode and returns false.
    if (isCatalogHeadingText(trimmed)) {
      on = true;
      gap = 0;
      return false;
    }
    // Evidence marks a line even with the mode off and switches it on; likeness counts only inside
    // the mode, since body text can also end in a number.
    if (evidenceWithoutMode || (on && likelyLine)) {
      on = true;
      gap = 0;
      return true;
    }
    if (on) {
      // Three unmarked lines leave gap at 3 with the mode still on; the fourth reaches kGapLimit
      // and ends it. A marked line in between sets the count back to 0.
      ++gap;
      if (gap >= kGapLimit) {
        on = false;
        gap = 0;
      } else if (utf8::RuneCount(trimmed) > kLongLineRunes) {
        on = false;
        gap = 0;
      }
    }
    return false;
  }
};

}  // namespace

bool isWordTOCStyle(std::string_view s) {
  std::string t = unicode::ToLower(text::TrimSpace(s));
  if (t.empty()) return false;
  // The rfind call is a prefix test. "protocol" contains "toc" but neither starts with it nor has
  // a space after it, so it fails both tests.
  if (t.rfind("toc", 0) == 0 || t.find("toc ") != std::string::npos) return true;
  if (t.find("目录") != std::string::npos) return containsAny(t, {"1", "2", "3", "项"});
  return false;
}

bool isCatalogHeadingText(std::string_view s) {
  std::string t;
  // Dropping bytes is sound in UTF-8, because 0x20 never occurs inside a multi-byte rune. An
  // ideographic space between the two characters stays and makes the comparison fail.
  for (char c : text::TrimSpace(s)) {
    if (c != ' ') t += c;
  }
  return t == "目录" || t == "目次" || t == "CONTENTS" || t == "Contents";
}

bool looksLikeDateOrIDLine(std::string_view s) {
  size_t runes = 0;
  size_t digits = 0;
  utf8::ForEachRune(s, [&](char32_t r, size_t, size_t) {
    if (text::IsSpace(r) || r == U'-' || r == U'.' || r == U'/' || r == U'年' || r == U'月' || r == U'日') return;
    ++runes;
    if (unicode::IsDecimalDigit(r)) ++digits;
  });
  if (runes == 0) return true;
  // Integer division rounds the threshold down: 10 counted runes need 7 digits.
  return digits >= 3 * runes / 4;
}

bool isLikelyTOCLine(std::string_view s) {
  std::string_view t = text::TrimSpace(s);
  if (t.empty()) return false;
  if (IsWordFieldJunk(t)) return true;
  std::u32string runes = utf8::ToRunes(t);
  if (runes.size() > kLongLineRunes) return false;
  if (containsAny(t, {"....", "……", "··", "．．．"})) return true;
  size_t d = 0;
  while (d < runes.size() && unicode::IsDecimalDigit(runes[runes.size() - 1 - d])) ++d;
  // Rejects dates that end like a title with a page: "2024年3月5日 12" leaves 8 runes, all digits.
  if (d < 1 || d > 4 || runes.size() > kPageLineRunes || looksLikeDateOrIDLine(t)) return false;
  // k: rune index of the last rune before the trailing digits (-1 when none).
  int64_t k = static_cast<int64_t>(runes.size()) - static_cast<int64_t>(d) - 1;
  // A line of digits alone gives k = -1, so the loop never runs; the signed type is what allows
  // this.
  for (int64_t i = 0; i <= k; ++i) {
    char32_t r = runes[static_cast<size_t>(i)];
    // For "ABC12" k is 2 and the line passes; for "a12" k is 0, a single rune before the number,
    // and it fails.
    if ((r >= 0x4E00 && r <= 0x9FFF) || (r >= U'A' && r <= U'z')) return k > 0;
  }
  return false;
}

void markInferredTOC(std::vector<Block>& blocks) {
  // Done before the scan, so that anchored blocks count as evidence there.
  for (Block& b : blocks) {
    if (b.Style && !b.Style->TOCTargetAnchor.empty()) b.Style->TOCEntry = true;
  }
  TocScan scan;
  for (Block& b : blocks) {
    std::string_view t = text::TrimSpace(b.Text);
    bool styled = b.Style && (b.Style->TOCEntry || isWordTOCStyle(b.Style->StyleName));
    // The line test runs only where it can matter (TOC mode on).
    bool likely = scan.on && !isCatalogHeadingText(t) && isLikelyTOCLine(t);
    if (scan.step(t, styled, likely)) {
      if (!b.Style) b.Style = std::make_shared<BlockStyle>();
      b.Style->TOCEntry = true;
    }
  }
}

void markInferredTOCOnTree(ParseDocument* tree, NodeMapState map) {
  if (tree == nullptr) return;
  std::vector<TreeTextEntry> entries = CollectTreeTextEntries(tree);
  if (entries.empty()) return;
  if (map == NodeMapState::kStale) tree->RebuildNodeMap();
  TocScan scan;
  for (const TreeTextEntry& e : entries) {
    auto it = tree->NodeMap.find(e.PathKey);
    // An entry without a node is skipped before step, so it neither marks anything nor adds to the
    // gap.
    if (it == tree->NodeMap.end() || !it->second) continue;
    ParseNode& node = *it->second;
    std::string_view t = text::TrimSpace(e.Text);
    bool evidence = e.IsTOC || isWordTOCStyle(node.Style.PStyle);
    bool likely = scan.on && !isCatalogHeadingText(t) && isLikelyTOCLine(e.Text);
    if (scan.step(t, evidence, likely)) {
      node.IsTOC = true;
      node.NodeType = kNodeTOC;
      node.Style.TOCEntry = true;
      // A marked node that was a heading loses its level, so it no longer counts as one.
      node.HeadingLevel = 0;
    }
  }
}

}  // namespace tendra::parse::docx
