#include "backend/domain/similarity/compare_text.h"

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"

namespace tendra::similarity {

std::string CompareClean(std::string_view text) {
  return std::move(normalize::CleanPlainTextForCompareWithMap(text).text);
}

int NonSpaceRuneCount(std::string_view text) {
  int n = 0;
  utf8::ForEachRune(text, [&](char32_t r, size_t, size_t) {
    if (r != U' ') ++n;
  });
  return n;
}

}  // namespace tendra::similarity
