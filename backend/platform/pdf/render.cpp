#include "backend/platform/pdf/render.h"

#include "backend/platform/pdf/pdf.h"

#include <Gfx.h>
#include <GfxState.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <goo/GooString.h>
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

// Records where the images of a page land (in points, at 72 dpi) and how many
// pixels they hold; draws nothing.
class ImageProbe final : public OutputDev {
 public:
  struct Seen {
    int width = 0, height = 0;  // pixels
    double wPt = 0, hPt = 0;    // extent on the page
  };
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return false; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return true; }

  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 bool interpolate, const int* maskColors, bool inlineImg) override {
    Record(state, width, height);
    // The base skips an inline image's data so that the content stream reads on.
    OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
  }
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override {
    Record(state, width, height);
    OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  }
  void drawMaskedImage(GfxState* state, Object*, Stream*, int width, int height, GfxImageColorMap*, bool, Stream*,
                       int, int, bool, bool) override {
    Record(state, width, height);
  }
  void drawSoftMaskedImage(GfxState* state, Object*, Stream*, int width, int height, GfxImageColorMap*, bool,
                           Stream*, int, int, GfxImageColorMap*, bool) override {
    Record(state, width, height);
  }

  int Count() const { return count_; }
  const Seen& First() const { return first_; }

 private:
  void Record(GfxState* state, int width, int height) {
    if (++count_ > 1) return;
    const double* m = state->getCTM();
    first_ = Seen{width, height, std::hypot(m[0], m[1]), std::hypot(m[2], m[3])};
  }
  int count_ = 0;
  Seen first_;
};
}  // namespace

struct PageRenderer::Impl {
  std::unique_ptr<poppler::document> doc;
  std::unique_ptr<PDFDoc> core;  // the same file, for what the page draws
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
    auto core = std::make_unique<PDFDoc>(std::make_unique<GooString>(pdf.string()));
    if (core->isOk() && core->getNumPages() == pages) impl->core = std::move(core);
    return PageRenderer(std::move(impl));
  } catch (const std::exception& e) {
    return Fail(std::string("open pdf: ") + e.what());
  } catch (...) {
    return Fail("open pdf: unexpected failure");
  }
}

std::optional<double> PageRenderer::FullPageImageDpi(int64_t page) const {
  if (!impl_ || !impl_->core || page < 1 || page > impl_->core->getNumPages()) return std::nullopt;
  try {
    ::Page* p = impl_->core->getPage(static_cast<int>(page));
    if (p == nullptr || !p->isOk()) return std::nullopt;
    const PDFRectangle* box = p->getCropBox();
    double wPt = std::abs(box->x2 - box->x1);
    double hPt = std::abs(box->y2 - box->y1);
    if (p->getRotate() % 180 != 0) std::swap(wPt, hPt);
    if (!(wPt >= 1 && hPt >= 1)) return std::nullopt;
    ImageProbe probe;
    impl_->core->displayPage(&probe, static_cast<int>(page), 72, 72, 0, false, true, false);
    if (probe.Count() != 1) return std::nullopt;
    const ImageProbe::Seen& img = probe.First();
    // A quarter turn swaps the image's directions on the page; take whichever fits.
    const bool turned = std::abs(img.wPt - hPt) < std::abs(img.wPt - wPt) && std::abs(img.hPt - wPt) < std::abs(img.hPt - hPt);
    const double wide = turned ? img.hPt : img.wPt;
    const double high = turned ? img.wPt : img.hPt;
    if (wide < kFullPageShare * wPt || high < kFullPageShare * hPt || img.width <= 0 || img.height <= 0) {
      return std::nullopt;
    }
    const double dpiAcross = (turned ? img.height : img.width) / (wide / 72.0);
    const double dpiDown = (turned ? img.width : img.height) / (high / 72.0);
    const double dpi = std::max(dpiAcross, dpiDown);
    if (!std::isfinite(dpi) || dpi <= 0) return std::nullopt;
    return dpi;
  } catch (...) {
    return std::nullopt;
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
