// Errors are values. An Error holds the text the user or a log sees; a wrapped
// error keeps its cause, and the text of the wrapper is "prefix: cause text", so a
// bracketed code ("[ERR_NOT_FOUND]") of the cause can still be found in it.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tendra {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  // The full text, including the text of every cause.
  const std::string& Text() const { return text_; }
  const char* what() const { return text_.c_str(); }

  // The error this one wraps, or nullptr.
  const Error* Cause() const { return cause_.get(); }

  // The innermost error of the chain (this error when it wraps nothing).
  const Error& Root() const;

  // Wraps cause: the new text is prefix + ": " + cause's text.
  static Error Wrap(std::string_view prefix, Error cause);
  // Wraps cause under a text that brings its own separator (a message with a
  // full-width colon): the new text is prefix + cause's text.
  static Error WrapJoined(std::string_view prefix, Error cause);

  bool operator==(const Error& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error err) { return std::unexpected(std::move(err)); }
inline std::unexpected<Error> WrapFail(std::string_view prefix, Error cause) {
  return std::unexpected(Error::Wrap(prefix, std::move(cause)));
}
inline Status Ok() { return {}; }

// The first bracketed error code in text ("[ERR_NOT_FOUND] ..." or
// "save document: [ERR_NOT_FOUND] ..."), with its brackets, or nullopt.
// A code is "[ERR_" followed by upper-case letters, digits or underscores and "]".
std::optional<std::string> FindErrorCode(std::string_view text);

// Whether text holds the code, given with or without brackets ("ERR_JOB_CANCELLED").
bool HasErrorCode(std::string_view text, std::string_view code);
inline bool HasErrorCode(const Error& err, std::string_view code) { return HasErrorCode(err.Text(), code); }

// Whether text tells of a full disk: SQLite's "database or disk is full", the
// system's "No space left on device", or the code "[ERR_DISK_FULL]".
bool IsDiskFull(std::string_view text);
inline bool IsDiskFull(const Error& err) { return IsDiskFull(err.Text()); }

// The message without its leading bracketed code and the blank after it, as the
// front end shows it.
std::string_view StripErrorCode(std::string_view text);

}  // namespace tendra
