#include "backend/platform/pdf/render.h"

#include "backend/platform/pdf/pdf.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

namespace tendra::pdf {

namespace {
// Below this a page picture carries nothing an OCR engine can read.
constexpr double kMinDpi = 10;
}  // namespace

struct PageRenderer::Impl {
  std::unique_ptr<poppler::document> doc;
};

PageRenderer::PageRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PageRenderer::PageRenderer(PageRenderer&&) noexcept = default;
PageRenderer& PageRenderer::operator=(PageRenderer&&) noexcept = default;
PageRenderer::~PageRenderer() = default;

Result<PageRenderer> PageRenderer::Open(const std::filesystem::path& pdf, int64_t maxPages) {
  EnsurePopplerReady();
  try {
    auto impl = std::make_unique<Impl>();
    impl->doc.reset(poppler::document::load_from_file(pdf.string()));
    if (!impl->doc) return Fail("open pdf: cannot read " + pdf.string());
    if (impl->doc->is_locked()) return Fail("open pdf: the file is password-protected");
    const int64_t pages = impl->doc->pages();
    if (pages > maxPages) {
      return Fail("[ERR_TOO_LARGE] 扫描件页数过多: " + std::to_string(pages) + " 页，最多 " +
                  std::to_string(maxPages) + " 页");
    }
    return PageRenderer(std::move(impl));
  } catch (const std::exception& e) {
    return Fail(std::string("open pdf: ") + e.what());
  } catch (...) {
    return Fail("open pdf: unexpected failure");
  }
}

int64_t PageRenderer::PageCount() const { return impl_ && impl_->doc ? impl_->doc->pages() : 0; }

Status PageRenderer::RenderPagePng(int64_t page, double dpi, uint64_t maxPixels, const std::filesystem::path& out) const {
  const std::string what = "render page " + std::to_string(page);
  if (page < 1 || page > PageCount()) return Fail(what + ": no such page");
  try {
    std::unique_ptr<poppler::page> p(impl_->doc->create_page(static_cast<int>(page - 1)));
    if (!p) return Fail(what + ": cannot read the page");
    poppler::rectf box = p->page_rect(poppler::crop_box);
    const double wPt = std::abs(box.width());
    const double hPt = std::abs(box.height());
    if (!(wPt >= 1 && hPt >= 1) || !std::isfinite(wPt * hPt)) return Fail(what + ": the page has no size");

    // Pixels grow with the square of the resolution: scale it down to the budget.
    const double pixelsAtDpi = (wPt / 72.0 * dpi) * (hPt / 72.0 * dpi);
    if (pixelsAtDpi > static_cast<double>(maxPixels)) {
      dpi *= std::sqrt(static_cast<double>(maxPixels) / pixelsAtDpi) * 0.999;
    }
    if (dpi < kMinDpi) return Fail(what + ": the page is too large to render");

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_gray8);
    poppler::image img = renderer.render_page(p.get(), dpi, dpi);
    if (!img.is_valid()) return Fail(what + ": poppler could not render it");
    // poppler 22.12's PNG writer crashes in its destructor when save() cannot open
    // the file (it frees libpng state it never made), so the file must be known to
    // open before save() is called.
    if (std::FILE* f = std::fopen(out.c_str(), "wb")) {
      std::fclose(f);
    } else {
      return Fail(what + ": cannot write " + out.string());
    }
    if (!img.save(out.string(), "png", static_cast<int>(std::lround(dpi)))) {
      return Fail(what + ": cannot write " + out.string());
    }
    return Ok();
  } catch (const std::exception& e) {
    return Fail(what + ": " + e.what());
  } catch (...) {
    return Fail(what + ": unexpected failure");
  }
}

}  // namespace tendra::pdf
