/*
 * Finds runs of code-like runes that hold enough mask runes, and cuts them out of a text together
 * with a short label in front. The asking and the cutting function both rest on the same run scan,
 * so they agree on what counts as masked. All positions are rune offsets into a decoded copy, and
 * the kept runes are encoded back to UTF-8 at the end.
 */
#include "backend/domain/similarity/masked_numbers.h"

#include <vector>

#include "backend/base/utf8.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::similarity {
namespace {

constexpr int kMinMaskRunes = 3;
constexpr size_t kMaxLabelRunes = 16;
constexpr std::u32string_view kClauseMarks = U"，。；;,、！？!?\n\t";

bool isCodeRune(char32_t r) {
  if ((r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z')) return true;
  if ((r >= U'Ａ' && r <= U'Ｚ') || (r >= U'ａ' && r <= U'ｚ')) return true;
  return IsMaskRune(r) || unicode::IsDecimalDigit(r);
}

struct Run {
  size_t begin;  // runes
  size_t end;
};

// The masked numbers of runes, in order.
std::vector<Run> maskedRuns(const std::u32string& runes) {
  std::vector<Run> out;
  for (size_t i = 0; i < runes.size();) {
    if (!isCodeRune(runes[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    int masks = 0;
    // Masks are counted within one unbroken run: "12*，3**" holds three stars, but the comma splits
    // them one and two, so neither part counts. A run of stars alone does count.
    for (; j < runes.size() && isCodeRune(runes[j]); ++j) masks += IsMaskRune(runes[j]) ? 1 : 0;
    if (masks >= kMinMaskRunes) out.push_back({i, j});
    i = j;
  }
  return out;
}

}  // namespace

bool IsMaskRune(char32_t r) { return r == '*' || r == U'＊' || r == U'∗'; }

bool HasMaskedNumber(std::string_view text) {
  int masks = 0;
  // Counting bytes is enough here, since the byte of "*" never occurs inside a multi-byte UTF-8
  // sequence.
  for (char c : text) masks += c == '*' ? 1 : 0;
  // Only the ASCII star is cheap to count; the look-alikes take the full scan.
  if (masks < kMinMaskRunes && text.find("\xEF\xBC\x8A") == std::string_view::npos &&
      text.find("\xE2\x88\x97") == std::string_view::npos) {
    return false;
  }
  return !maskedRuns(utf8::ToRunes(text)).empty();
}

std::string WithoutMaskedNumbers(std::string_view text) {
  const std::u32string runes = utf8::ToRunes(text);
  const std::vector<Run> runs = maskedRuns(runes);
  if (runs.empty()) return std::string(text);
  std::vector<char> drop(runes.size(), 0);
  size_t floor = 0;  // the label of a number never reaches into the one before it
  for (const Run& r : runs) {
    for (size_t i = r.begin; i < r.end; ++i) drop[i] = 1;
    size_t k = r.begin;
    // Walks back over the label. A colon is no clause mark, so "手机：" goes with its number, while
    // the comma before "身份证号：" stops the walk and stays in the text. The walk may go one rune past
    // the limit, which lets the length test below turn down a label that is too long.
    while (k > floor && r.begin - k < kMaxLabelRunes + 1 &&
           kClauseMarks.find(runes[k - 1]) == std::u32string_view::npos) {
      --k;
    }
    const bool labelEnds = k == floor || kClauseMarks.find(runes[k - 1]) != std::u32string_view::npos;
    if (labelEnds && r.begin - k <= kMaxLabelRunes) {
      for (size_t i = k; i < r.begin; ++i) drop[i] = 1;
    }
    floor = r.end;
  }
  std::u32string kept;
  for (size_t i = 0; i < runes.size(); ++i) {
    if (!drop[i]) kept.push_back(runes[i]);
  }
  return utf8::FromRunes(kept);
}

}  // namespace tendra::similarity
