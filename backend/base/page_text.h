// The words an error reaches the page in. Errors carry their whole chain for
// the log ("create project: database or disk is full"); the page gets the code
// and the texts already in the user's words as they stand, and in place of a
// cause in developer English (or of a text wholly in it) a cause that says, in
// Chinese, what went wrong and what the user can do, naming no engine or
// internal record. An "[ERR_INVALID_ARG]" text wholly in English (a wrong
// argument type from the page) keeps its wording: only a developer sees it.
#pragma once

#include <string>
#include <string_view>

namespace tendra {

std::string PageErrorText(std::string_view text);

// Whether text holds a word of English beyond what the page may show as it is:
// bracketed codes, the format names (DOCX, DOC, PDF, OCR and the like), file
// names and ids.
bool HasEnglishWord(std::string_view text);

}  // namespace tendra
