// PDF reading over poppler: two readers of the same file.
//
// Document (the primary reader) gives, per page, the text blocks in reading order
// with their lines and words, each with its position, font name and font size; the
// page's boxes; and the document's own page labels. TextDocument (the secondary
// reader) gives a page's plain text in physical layout and its rows of positioned
// items.
//
// Coordinates are PDF points in the frame of the page as it is displayed (its
// /Rotate applied): x grows to the right from the left edge, y grows upward from
// the bottom edge. The y of a line, word or block is that of the bottom of its box
// (y = frame height - lower edge of the box); FrameHeight() of PageInfo is the
// height of that frame. All text is valid UTF-8.
//
// Errors: opening fails for a missing or unreadable file, a file that is damaged
// beyond repair or not a PDF, and an encrypted file that needs a password (an
// encrypted file whose user password is empty opens). Page reads fail for a page
// number out of range, a page whose objects cannot be read, a page holding more
// text than kMaxPageChars, and cancellation. Error texts are lower-case English
// ("open pdf: ...", "read page 3: ..."); the callers add the user-facing code.
// poppler's own warnings are kept off standard error.
//
// Thread safety: distinct objects may be used from different threads at once
// (poppler's global state is set up once, on first use, behind a once-flag). One
// object is used by one thread at a time. Objects own their file handle and close
// it when destroyed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"

namespace tendra::pdf {

// Sets up poppler's process-wide state once, with its error output kept quiet.
// Every reader of this folder calls it before touching poppler; code that uses
// poppler directly (the page renderer) calls it first too. Thread-safe.
void EnsurePopplerReady();

// Ten times the glyphs of the densest real page (a page of small print holds
// some 20,000); a page beyond it is refused rather than held in memory.
inline constexpr int64_t kMaxPageChars = 200'000;
// The reason in the opening error of an encrypted file that needs a password.
inline constexpr std::string_view kEncryptedReason = "the file is encrypted and needs a password";

// A rectangle in PDF points, y upward, as the file states it.
struct Box {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  double Width() const { return right - left; }
  double Height() const { return top - bottom; }
};

struct PageInfo {
  Box mediaBox;      // the page's (inherited) /MediaBox
  Box cropBox;       // the page's /CropBox, the media box when it has none
  int rotation = 0;  // /Rotate: 0, 90, 180 or 270
  // Size of the frame the primary reader's coordinates use: the media box as
  // displayed (width and height swapped for 90 and 270).
  double FrameWidth() const;
  double FrameHeight() const;
};

struct Word {
  std::string text;
  double x = 0, y = 0, width = 0, height = 0;
  std::string fontName;  // as the file names it, subset prefix included ("ABCDEF+SimHei")
  double fontSize = 0;   // in points, as drawn
};

// A line: its words joined, a blank where the layout shows a space.
struct Line {
  std::string text;
  double x = 0, y = 0, width = 0, height = 0;
  std::string fontName;  // of the first word
  double fontSize = 0;   // of the first word
  // The font and size of most of its characters, only its Chinese ones counted when
  // it has any: word processors set the Latin letters and digits of a Chinese line
  // in a font of their own. The first of equal counts in reading order; "" and 0
  // for a line without characters.
  std::string mainFontName;
  double mainFontSize = 0;
  std::vector<Word> words;
};

// A block: its lines joined by line feeds; position of the union of its lines.
struct Block {
  std::string text;
  double x = 0, y = 0, width = 0, height = 0;
  std::string fontName;  // of the first line
  double fontSize = 0;   // of the first line
  std::vector<Line> lines;
};

class Document {
 public:
  static Result<std::unique_ptr<Document>> Open(const std::filesystem::path& path);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  int PageCount() const;
  // pageNumber counts from 1.
  Result<PageInfo> Page(int pageNumber) const;
  // The page's text blocks in reading order (an empty list for a page without
  // text). cancel is checked while the page is read.
  Result<std::vector<Block>> PageBlocks(int pageNumber, const CancelToken& cancel = {}) const;
  // The labels the document defines (/PageLabels): one per page, page 1 first,
  // "" for a page no label range covers; nullopt when it defines none.
  std::optional<std::vector<std::string>> PageLabels() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One positioned item of a row, left to right.
struct RowItem {
  std::string text;
  double x = 0;      // left edge
  double width = 0;  // 0 when unknown
};

// Items whose boxes share one bottom, rounded to whole points.
struct Row {
  int64_t y = 0;  // upward from the bottom edge of the displayed crop box
  std::vector<RowItem> items;
};

class TextDocument {
 public:
  static Result<std::unique_ptr<TextDocument>> Open(const std::filesystem::path& path);
  ~TextDocument();
  TextDocument(const TextDocument&) = delete;
  TextDocument& operator=(const TextDocument&) = delete;

  int PageCount() const;
  // pageNumber counts from 1. The page's text in physical layout, lines ending in
  // line feeds.
  Result<std::string> PageText(int pageNumber, const CancelToken& cancel = {}) const;
  // The page's rows, top row first, items of a row by x.
  Result<std::vector<Row>> PageRows(int pageNumber, const CancelToken& cancel = {}) const;

 private:
  struct Impl;
  explicit TextDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tendra::pdf
