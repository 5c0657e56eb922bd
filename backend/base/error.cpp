/*
 * Builds chains of wrapped errors and searches their text for bracketed codes. Wrapping copies the
 * cause's text into the new error, so a search of the outermost text also covers the causes.
 * Finding and stripping a code share one parser for the bracketed form, while the test for a given
 * code matches it with or without brackets.
 */
#include "backend/base/error.h"

namespace tendra {

const Error& Error::Root() const {
  const Error* e = this;
  while (e->cause_) e = e->cause_.get();
  return *e;
}

Error Error::Wrap(std::string_view prefix, Error cause) {
  std::string joined;
  joined.reserve(prefix.size() + 2);
  joined.append(prefix);
  joined.append(": ");
  return WrapJoined(joined, std::move(cause));
}

// The text is joined before cause is moved into the shared pointer, as the move may empty it.
Error Error::WrapJoined(std::string_view prefix, Error cause) {
  Error out;
  out.text_.reserve(prefix.size() + cause.text_.size());
  out.text_.append(prefix);
  out.text_.append(cause.text_);
  out.cause_ = std::make_shared<const Error>(std::move(cause));
  return out;
}

namespace {
bool IsCodeChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Length of a code starting at text[pos] == '[', or 0 when none starts there.
size_t CodeLengthAt(std::string_view text, size_t pos) {
  constexpr std::string_view kPrefix = "[ERR_";
  if (text.substr(pos, kPrefix.size()) != kPrefix) return 0;
  size_t i = pos + kPrefix.size();
  while (i < text.size() && IsCodeChar(text[i])) ++i;
  // Needs at least one character after the prefix and a closing bracket, so "[ERR_]" gives 0. For
  // "[ERR_A] x", i stops at 6 and the length is 7.
  if (i == pos + kPrefix.size() || i >= text.size() || text[i] != ']') return 0;
  return i + 1 - pos;
}
}  // namespace

std::optional<std::string> FindErrorCode(std::string_view text) {
  for (size_t pos = text.find('['); pos != std::string_view::npos; pos = text.find('[', pos + 1)) {
    if (size_t n = CodeLengthAt(text, pos)) return std::string(text.substr(pos, n));
  }
  return std::nullopt;
}

bool HasErrorCode(std::string_view text, std::string_view code) {
  // Brackets are dropped from code so that both spellings search alike; an empty remainder is
  // refused, since find would match it anywhere.
  if (!code.empty() && code.front() == '[') code.remove_prefix(1);
  if (!code.empty() && code.back() == ']') code.remove_suffix(1);
  if (code.empty()) return false;
  for (size_t pos = text.find(code); pos != std::string_view::npos; pos = text.find(code, pos + 1)) {
    size_t end = pos + code.size();
    // A match must not be part of a longer code: "ERR_DISK" is not found in "ERR_DISK_FULL",
    // because '_' follows it. The search then resumes one character on.
    bool cleanStart = pos == 0 || !IsCodeChar(text[pos - 1]);
    bool cleanEnd = end == text.size() || !IsCodeChar(text[end]);
    if (cleanStart && cleanEnd) return true;
  }
  return false;
}

bool IsDiskFull(std::string_view text) {
  return text.find("database or disk is full") != std::string_view::npos ||
         text.find("No space left on device") != std::string_view::npos || HasErrorCode(text, "ERR_DISK_FULL");
}

std::string_view StripErrorCode(std::string_view text) {
  if (text.empty() || text.front() != '[') return text;
  size_t n = CodeLengthAt(text, 0);
  if (n == 0) return text;
  text.remove_prefix(n);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

}  // namespace tendra
