// The visible marker a list paragraph starts with, guessed from its text: shared
// by the readers of document.xml and the tree built from the document-tree reader.
#pragma once

#include <string>
#include <string_view>

namespace tendra::parse::docx {

// The leading marker of the trimmed text: "(1)" or "（一）" (a closer within the
// first eight runes), up to six ASCII digits followed by ")", ".", "、" or "．",
// or one bullet rune ("-", "·", "–", "•", "●"); otherwise "".
std::string guessListMarkerPrefix(std::string_view text);

}  // namespace tendra::parse::docx
