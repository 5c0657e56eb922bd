/*
 * Picks the marker by the first rune of the trimmed text: a bracket looks for its own closer, a
 * digit for a following separator, and a bullet stands alone. Working on runes lets full-width
 * characters count as one position.
 */
#include "backend/domain/parse/docx/list_marker.h"

#include "backend/base/text.h"
#include "backend/base/utf8.h"

namespace tendra::parse::docx {

std::string guessListMarkerPrefix(std::string_view text) {
  const std::u32string runes = utf8::ToRunes(text::TrimSpace(text));
  if (runes.empty()) return "";
  const char32_t first = runes[0];
  auto prefix = [&](size_t lastIndex) { return utf8::FromRunes(runes.substr(0, lastIndex + 1)); };

  if (first == U'(' || first == U'（') {
    const char32_t closer = first == U'(' ? U')' : U'）';
    for (size_t i = 1; i <= 7 && i < runes.size(); ++i) {
      if (runes[i] == closer) return prefix(i);
    }
    return "";
  }
  if (text::IsAsciiDigit(first)) {
    size_t i = 1;
    while (i < runes.size() && i <= 5 && text::IsAsciiDigit(runes[i])) ++i;
    // The scan stops at index 6 at the latest. With seven digits a digit stands there, so no
    // separator matches and the text has no marker.
    if (i < runes.size()) {
      const char32_t r = runes[i];
      if (r == U')' || r == U'.' || r == U'、' || r == U'．') return prefix(i);
    }
    return "";
  }
  if (first == U'-' || first == U'·' || first == U'–' || first == U'•' || first == U'●') return prefix(0);
  return "";
}

}  // namespace tendra::parse::docx
