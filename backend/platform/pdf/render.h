// Page pictures of a PDF, for reading scanned pages with an OCR engine. Wraps
// poppler-cpp's page renderer; only this folder includes poppler headers.
//
// A PDF is outside input: Open refuses a file that poppler cannot read, a locked
// (password-protected) one and one with more pages than the caller allows, and
// RenderPagePng lowers the resolution of an oversized page so that its picture
// stays within a pixel budget instead of allocating whatever the page asks for.
//
// Errors are values; poppler's own exceptions (it throws none documented) are
// caught here. A PageRenderer is used by one thread at a time; separate ones may
// render on separate threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "backend/base/error.h"

namespace tendra::pdf {

class PageRenderer {
 public:
  // Opens the file. Errors: "open pdf: cannot read <path>", "open pdf: the file
  // is password-protected", "[ERR_TOO_LARGE] ..." (more than maxPages pages).
  static Result<PageRenderer> Open(const std::filesystem::path& pdf, int64_t maxPages);

  PageRenderer(PageRenderer&&) noexcept;
  PageRenderer& operator=(PageRenderer&&) noexcept;
  ~PageRenderer();

  int64_t PageCount() const;

  // Renders page (counted from 1) in shades of grey at dpi, or at the highest lower
  // resolution whose picture holds at most maxPixels pixels, and writes it to out
  // as a PNG. Errors: "render page N: ..." for a page out of range, without a
  // size, that poppler cannot render or whose PNG cannot be written.
  Status RenderPagePng(int64_t page, double dpi, uint64_t maxPixels, const std::filesystem::path& out) const;

  // The resolution a scanned page was made at: when the page (counted from 1)
  // draws exactly one image and that image covers at least kFullPageShare of the
  // page's width and height, the image's pixels per inch along the page (the
  // higher of its two directions); nullopt for any other page, and for a page that
  // cannot be read. Only the page's content is walked; no image is decoded.
  std::optional<double> FullPageImageDpi(int64_t page) const;
  static constexpr double kFullPageShare = 0.9;

 private:
  struct Impl;
  explicit PageRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tendra::pdf
