/*
 * Turns a picture into a 64-bit hash written as 16 hexadecimal digits, and counts the bits in
 * which two such hashes differ. The picture is sampled down to a 32 × 32 grey grid and a cosine
 * transform is run along the rows, then the columns. Each of the 63 low-frequency coefficients
 * other than the constant one gives a bit, set when it is above the median of all 64.
 */
#include "backend/domain/image/phash.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "backend/base/text.h"

namespace tendra::image {

namespace {
constexpr int kN = 32;

using Grid = std::array<std::array<double, kN>, kN>;

// The cosine table of the DCT-II: cos((2i + 1) · π · k / 64), with the argument
// formed as the hash's definition fixes it.
const Grid& CosTable() {
  static const Grid table = [] {
    Grid t{};
    for (int k = 0; k < kN; ++k)
      for (int i = 0; i < kN; ++i) t[k][i] = std::cos(static_cast<double>(2 * i + 1) * std::numbers::pi * k * 0.015625);
    return t;
  }();
  return table;
}

double Coef(int k) { return k == 0 ? 0.1767766952966369 : 0.25; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  if (n % 2 == 1) return v[n / 2];
  return (v[n / 2 - 1] + v[n / 2]) / 2;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string PHashOf(const codec::Picture& pic) {
  Grid g{};
  const uint64_t w = pic.width, h = pic.height;
  if (w >= 1 && h >= 1) {
    for (int y = 0; y < kN; ++y) {
      for (int x = 0; x < kN; ++x) {
        // Takes one sample per cell, without averaging: at width 120, x = 1 reads column 3 (120 /
        // 32 rounded down). Since x < 32, the column stays below w, also for a picture 1 pixel
        // wide.
        const uint8_t* p = pic.Pixel(static_cast<uint32_t>(x * w / kN), static_cast<uint32_t>(y * h / kN));
        g[y][x] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      }
    }
  }
  const Grid& cs = CosTable();
  // Only the 8 × 8 low-frequency block is used, so only its frequencies are
  // computed, in both passes.
  std::array<std::array<double, 8>, kN> t{};
  for (int y = 0; y < kN; ++y) {
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < kN; ++x) s += g[y][x] * cs[u][x];
      t[y][u] = Coef(u) * s;
    }
  }
  double d[8][8];
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < kN; ++y) s += t[y][u] * cs[v][y];
      d[v][u] = Coef(v) * s;
    }
  }
  std::vector<double> vals;
  vals.reserve(64);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      if (v != 0 || u != 0) vals.push_back(d[v][u]);
  // The constant term goes last, at index 63: it takes part in the median but gives no bit. Bit 0
  // therefore belongs to d[0][1].
  vals.push_back(d[0][0]);
  const double median = Median(vals);
  uint64_t bits = 0;
  for (int k = 0; k < 63; ++k)
    if (vals[k] > median) bits |= uint64_t{1} << k;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  // Bits 0 to 3 form the last digit, bits 60 to 63 the first.
  for (int i = 0; i < 16; ++i) out[15 - i] = kHex[(bits >> (4 * i)) & 0xF];
  return out;
}

Result<std::string> ComputePHash(std::string_view bytes) {
  auto pic = codec::Decode(bytes);
  if (!pic) return Fail(pic.error());
  return PHashOf(*pic);
}

int HammingDistance(std::string_view a, std::string_view b) {
  const std::string x = text::AsciiLower(text::TrimSpace(a));
  const std::string y = text::AsciiLower(text::TrimSpace(b));
  if (x.empty() || x.size() != y.size() || x.size() % 2 != 0) return 64;
  int dist = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const int p = HexValue(x[i]), q = HexValue(y[i]);
    if (p < 0 || q < 0) return 64;
    // One digit pair adds 0 to 4: f against 0 adds 4.
    dist += std::popcount(static_cast<unsigned>(p ^ q));
  }
  return dist;
}

}  // namespace tendra::image
