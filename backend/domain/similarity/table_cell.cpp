/*
 * Decides which paragraphs are table cells, which short cells read as names, and which paragraphs
 * are long enough to compare. The comparison test trims the text, strips masked numbers and tries
 * plain length first, then the heading exception, then the name-cell exception, which combines the
 * other two tests. TableCellFacts runs the cell test once over a list and afterwards answers by
 * Index from memory.
 */
#include "backend/domain/similarity/table_cell.h"

#include <algorithm>
#include <array>
#include <string>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/masked_numbers.h"
#include "backend/domain/similarity/records.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

// Matching is by exact bytes, so callers pass trimmed text: "姓名 " with its space would not be
// found.
constexpr std::array<std::string_view, 29> kPersonCellStopWords{
    "本科", "专科", "硕士", "博士", "高中", "初中", "男",   "女",   "是",     "否",
    "有",   "无",   "说明", "备注", "序号", "姓名", "职称", "专业", "性别",   "学历",
    "年龄", "职务", "岗位", "单位", "电话", "手机", "证件", "身份证", "毕业院校",
};

}  // namespace

bool IsPersonCellStopWord(std::string_view word) {
  return std::find(kPersonCellStopWords.begin(), kPersonCellStopWords.end(), word) != kPersonCellStopWords.end();
}

bool LooksLikePersonNameCell(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  if (t.empty() || IsPersonCellStopWord(t)) return false;
  // Counting stops at 5, enough to tell four runes from more without walking a long cell to its
  // end.
  const size_t n = utf8::RuneCountUpTo(t, 5);
  if (n < 2 || n > 4) return false;
  bool allHan = true;
  utf8::ForEachRune(t, [&](char32_t r, size_t, size_t) {
    // An invalid byte decodes as U+FFFD, which is not Han.
    if (!unicode::IsHan(r)) allHan = false;
  });
  return allHan;
}

bool isTableCellPara(const normalize::Paragraph& p) {
  if (text::AsciiLower(text::TrimSpace(p.BlockType)) == "table") return true;
  if (text::TrimSpace(p.PathKey).starts_with("t/")) return true;
  return p.TableCellPara > 0 || p.TableCellMerged || p.TableCols > 0 || p.TableRows > 0;
}

TableCellFacts::TableCellFacts(std::span<const normalize::Paragraph> paras) {
  // Starting at -1 gives an empty flags_ when the list is empty or holds only negative Indexes.
  int top = -1;
  for (const normalize::Paragraph& p : paras) top = std::max(top, p.Index);
  // Gaps between Indexes keep -1: Indexes 0 and 3 leave slots 1 and 2 answering "no paragraph".
  flags_.assign(static_cast<size_t>(top + 1), -1);
  for (const normalize::Paragraph& p : paras) {
    const int8_t cell = isTableCellPara(p) ? 1 : 0;
    if (p.Index >= 0)
      flags_[static_cast<size_t>(p.Index)] = cell;
    else
      below_[p.Index] = cell;
  }
}

int8_t TableCellFacts::Of(int idx) const {
  if (idx >= 0) return static_cast<size_t>(idx) < flags_.size() ? flags_[static_cast<size_t>(idx)] : -1;
  auto it = below_.find(idx);
  return it == below_.end() ? -1 : it->second;
}

size_t TableCellFacts::Bytes() const {
  // One flag takes one byte, so the capacity of flags_ is already its size in bytes.
  return flags_.capacity() + below_.size() * 32 + below_.bucket_count() * sizeof(void*);
}

bool paraMeetsMinComparable(int minN, const normalize::Paragraph& p) {
  // The default is chosen before the cast, so a negative minN cannot turn into a huge unsigned
  // length.
  const size_t need = static_cast<size_t>(minN < 1 ? kDefaultMinOverlapRunes : minN);
  std::string_view t = text::TrimSpace(p.Text);
  // A masked number and its label are no text of the paragraph's own: two
  // bids printing different hidden numbers under the same label share only
  // the label and the stars.
  std::string unmasked;
  if (HasMaskedNumber(t)) {
    unmasked = WithoutMaskedNumbers(t);
    // t now views unmasked, which is why that string is declared outside this block and lives
    // until the return.
    t = text::TrimSpace(unmasked);
  }
  const size_t n = utf8::RuneCountUpTo(t, need);
  if (n >= need) return true;
  // This is reached only when n is below need, so it matters for need of 3 or more: a two-rune
  // heading passes where two-rune body text fails.
  if (p.IsHeading && n >= 2) return true;
  return isTableCellPara(p) && LooksLikePersonNameCell(t);
}

}  // namespace tendra::similarity
