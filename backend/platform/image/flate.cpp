/*
 * Inflates a zlib stream into a growing string, at most 64 KiB per step. After each step it
 * decides whether the stream ended, passed the cap, ran out of input or is damaged, and it
 * releases zlib's state before leaving.
 */
#include "backend/platform/image/flate.h"

#include <zlib.h>

#include <algorithm>

namespace tendra::codec {

Result<std::string> InflateZlib(std::string_view data, size_t maxOut) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return Fail("inflate: init failed");
  std::string out;
  // Grow in steps, never beyond the cap plus one chunk, so a bomb is caught
  // with at most the cap allocated.
  constexpr size_t kChunk = 64 * 1024;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  size_t inLeft = data.size();
  int rc = Z_OK;
  while (true) {
    if (zs.avail_in == 0 && inLeft > 0) {
      // zlib counts input in an unsigned int, so larger data are fed in slices of at most 1 GiB.
      const size_t n = std::min<size_t>(inLeft, 1u << 30);
      zs.avail_in = static_cast<uInt>(n);
      inLeft -= n;
    }
    const size_t before = out.size();
    // Leaves room for one byte past the cap, so an overrun can be seen. With maxOut 100000 the
    // first step offers 65536 bytes and the second 34465; a 100001st byte triggers the refusal.
    const size_t room = std::min(kChunk, maxOut + 1 - std::min(maxOut + 1, before));
    if (room == 0) {
      inflateEnd(&zs);
      return Fail(std::string(kInflateCapped) + " " + std::to_string(maxOut) + " bytes");
    }
    out.resize(before + room);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(before + (room - zs.avail_out));
    if (out.size() > maxOut) {
      inflateEnd(&zs);
      return Fail(std::string(kInflateCapped) + " " + std::to_string(maxOut) + " bytes");
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0) {
      inflateEnd(&zs);
      return Fail("inflate: unexpected end of data");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string why = zs.msg != nullptr ? zs.msg : "damaged data";
      inflateEnd(&zs);
      return Fail("inflate: " + why);
    }
    // Spare output space means zlib has nothing left to flush, so the input was cut short. A full
    // buffer may hide pending output and gets another round.
    if (rc == Z_OK && zs.avail_in == 0 && inLeft == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return Fail("inflate: unexpected end of data");
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace tendra::codec
