/*
 * Checks, inverts and chains rune-index lists; composing builds the forward list first and derives
 * the reverse one from it.
 */
#include "backend/domain/engine/offset_map.h"

namespace tendra::engine {

bool OffsetMap::MonotonicNonDecreasing() const {
  int last = -1;
  for (int r : normToRaw) {
    // Skipped without touching last, so {3, -1, 2} still fails on 2 < 3.
    if (r < 0) continue;
    if (r < last) return false;
    last = r;
  }
  return true;
}

std::vector<int> RebuildRawToNorm(const std::vector<int>& normToRaw, int rawLen) {
  std::vector<int> out(rawLen > 0 ? static_cast<size_t>(rawLen) : 0, -1);
  const int n = static_cast<int>(normToRaw.size());
  for (int k = 0; k < n; ++k) {
    const int r = normToRaw[static_cast<size_t>(k)];
    // Later k overwrites earlier: {0, 0, 2} with rawLen 3 gives {1, -1, 2}.
    if (r >= 0 && r < rawLen) out[static_cast<size_t>(r)] = k;
  }
  return out;
}

OffsetMap ComposeOffsetMap(const OffsetMap& outer, const OffsetMap& inner) {
  if (outer.NormLen() == 0) return {};
  std::vector<int> n2r;
  n2r.reserve(outer.normToRaw.size());
  // A middle rune outside inner's range also becomes -1.
  for (int m : outer.normToRaw) n2r.push_back(m < 0 ? -1 : inner.NormToRaw(m));
  const int rawLen = inner.RawLen() != 0 ? inner.RawLen() : outer.RawLen();
  std::vector<int> r2n = RebuildRawToNorm(n2r, rawLen);
  return OffsetMap(std::move(n2r), std::move(r2n));
}

}  // namespace tendra::engine
