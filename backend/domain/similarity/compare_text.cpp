#include "backend/domain/similarity/compare_text.h"

#include <functional>
#include <unordered_map>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"

namespace tendra::similarity {

namespace {

// Paragraph-sized texts whose clean forms this thread remembers: the pick and
// the evidence gates ask for the same paragraphs' clean forms for every match
// they weigh, and cleaning is a pure function of the text. The memo is
// emptied when full, so it stays bounded.
constexpr size_t kMemoTextBytes = 4096;
constexpr size_t kMemoEntries = 4096;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

std::string CompareClean(std::string_view text) {
  if (text.size() > kMemoTextBytes) return std::move(normalize::CleanPlainTextForCompareWithMap(text).text);
  thread_local std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> memo;
  if (auto it = memo.find(text); it != memo.end()) return it->second;
  if (memo.size() >= kMemoEntries) memo.clear();
  std::string clean = std::move(normalize::CleanPlainTextForCompareWithMap(text).text);
  memo.emplace(std::string(text), clean);
  return clean;
}

int NonSpaceRuneCount(std::string_view text) {
  int n = 0;
  utf8::ForEachRune(text, [&](char32_t r, size_t, size_t) {
    if (r != U' ') ++n;
  });
  return n;
}

}  // namespace tendra::similarity
