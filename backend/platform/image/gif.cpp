// GIF through giflib, record by record: only the first frame is decoded (an
// animation's later frames are never read), and the frame's pixel count is
// checked before its buffer is allocated.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "backend/platform/image/codecs.h"

namespace tendra::codec::detail {

namespace {
// The read position giflib advances through ReadFn. giflib keeps a pointer to it, so it must
// outlive the handle; the callers declare it first for that reason.
struct Source {
  std::string_view bytes;
  size_t pos = 0;
};

// Hands over fewer bytes than asked at the end of the data; giflib takes a short read as an error,
// which is how truncated files are refused.
int ReadFn(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<Source*>(gif->UserData);
  if (n <= 0) return 0;
  const size_t left = src->bytes.size() - src->pos;
  const size_t take = std::min<size_t>(left, static_cast<size_t>(n));
  std::memcpy(out, src->bytes.data() + src->pos, take);
  src->pos += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Opening already reads the header and screen descriptor, so GifInfo can use the sizes without
// reading any further record.
Result<GifPtr> Open(Source& src) {
  int err = 0;
  GifFileType* g = DGifOpen(&src, ReadFn, &err);
  if (g == nullptr) return Fail(std::string("decode gif: ") + GifErrorString(err));
  return GifPtr(g);
}

Error GifError(const GifFileType* g) { return Error(std::string("decode gif: ") + GifErrorString(g->Error)); }
}  // namespace

// Reports the logical screen, which can differ from the frame size that GifDecode returns.
Result<Info> GifInfo(std::string_view bytes) {
  Source src{bytes};
  auto g = Open(src);
  if (!g) return Fail(g.error());
  return Info{Format::kGif, static_cast<uint32_t>((*g)->SWidth), static_cast<uint32_t>((*g)->SHeight)};
}

// Walks the records until the first image descriptor, remembering the transparent index from
// extensions on the way, and returns from inside the loop.
Result<Picture> GifDecode(std::string_view bytes, const Limits& limits) {
  Source src{bytes};
  auto opened = Open(src);
  if (!opened) return Fail(opened.error());
  GifFileType* g = opened->get();
  // -1 equals no palette index, so without a graphics control extension no pixel counts as
  // transparent.
  int transparent = -1;
  while (true) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return Fail(GifError(g));
    if (type == TERMINATE_RECORD_TYPE) return Fail("decode gif: no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return Fail(GifError(g));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr) {
        GraphicsControlBlock gcb{};
        // The first byte of an extension block is its length and the data follow it, hence ext[0]
        // and ext + 1.
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read up to the null terminator, or the next record type
      // would be read from the middle of the extension.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return Fail(GifError(g));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return Fail(GifError(g));
    const GifImageDesc& d = g->Image;
    if (d.Width < 0 || d.Height < 0) return Fail("decode gif: bad frame size");
    if (auto st = CheckSize(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height), limits); !st)
      return Fail(st.error());
    // A frame's own colour map takes precedence over the one shared by the file.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : g->SColorMap;
    if (map == nullptr) return Fail("decode gif: no colour map");
    Picture pic;
    pic.width = static_cast<uint32_t>(d.Width);
    pic.height = static_cast<uint32_t>(d.Height);
    const size_t w = pic.width, h = pic.height;
    std::vector<GifPixelType> line(w > 0 ? w : 1);
    pic.rgb.resize(w * h * 3);
    // Interlaced frames store rows in four passes; place each where it belongs.
    std::vector<size_t> order;
    order.reserve(h);
    if (d.Interlace) {
      // For a height of 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each
      // row once.
      static constexpr size_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (size_t y = kStart[pass]; y < h; y += kStep[pass]) order.push_back(y);
    } else {
      for (size_t y = 0; y < h; ++y) order.push_back(y);
    }
    for (size_t y : order) {
      // Lines can only be decoded in stored order, so y chooses the destination and not what is
      // read. A failed line drops the whole picture.
      if (w > 0 && DGifGetLine(g, line.data(), static_cast<int>(w)) == GIF_ERROR) return Fail(GifError(g));
      uint8_t* row = pic.rgb.data() + y * w * 3;
      for (size_t x = 0; x < w; ++x) {
        const int idx = line[x];
        // An index past the end of the map would read outside Colors, so such a pixel turns black
        // just like a transparent one.
        if (idx == transparent || idx >= map->ColorCount) {
          row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
          continue;
        }
        const GifColorType& c = map->Colors[idx];
        row[x * 3] = c.Red;
        row[x * 3 + 1] = c.Green;
        row[x * 3 + 2] = c.Blue;
      }
    }
    return pic;
  }
}

}  // namespace tendra::codec::detail
