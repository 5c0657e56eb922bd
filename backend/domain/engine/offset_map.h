// OffsetMap: the two rune-index lists that tie a cleaned text to the text it was
// made from. Every index counts runes (Unicode code points), never bytes; the raw
// side counts the runes of the source after its invalid UTF-8 sequences were
// removed.
//
// Contract: rawToNorm is always the rebuild of normToRaw (RebuildRawToNorm), so
// rawToNorm[r] == k >= 0 implies normToRaw[k] == r and k is the last cleaned rune
// made from r. Several cleaned runes may map to one raw rune (an NFKC expansion).
// The empty map has both lists empty. A value type: copy freely, no shared state.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tendra::engine {

struct OffsetMap {
  std::vector<int> normToRaw;  // per cleaned rune: its raw rune, or -1
  std::vector<int> rawToNorm;  // per raw rune: the last cleaned rune made from it, or -1

  OffsetMap() = default;
  OffsetMap(std::vector<int> n2r, std::vector<int> r2n) : normToRaw(std::move(n2r)), rawToNorm(std::move(r2n)) {}

  // Raw rune of cleaned rune i; -1 when i is out of range or unmapped.
  int NormToRaw(int i) const {
    return i < 0 || static_cast<size_t>(i) >= normToRaw.size() ? -1 : normToRaw[static_cast<size_t>(i)];
  }
  // Cleaned rune of raw rune r; -1 when r is out of range or dropped.
  int RawToNorm(int r) const {
    return r < 0 || static_cast<size_t>(r) >= rawToNorm.size() ? -1 : rawToNorm[static_cast<size_t>(r)];
  }
  int NormLen() const { return static_cast<int>(normToRaw.size()); }
  int RawLen() const { return static_cast<int>(rawToNorm.size()); }
  bool Empty() const { return normToRaw.empty() && rawToNorm.empty(); }

  // Whether the mapped (non-negative) entries of normToRaw never decrease; true
  // for the empty map.
  bool MonotonicNonDecreasing() const;

  friend bool operator==(const OffsetMap&, const OffsetMap&) = default;
};

// A rawLen-long list (0 when rawLen < 0) of -1, then entry r = k for each k in
// increasing order whose normToRaw[k] = r lies in [0, rawLen).
std::vector<int> RebuildRawToNorm(const std::vector<int>& normToRaw, int rawLen);

// The map clean -> raw of outer (clean -> middle) followed by inner (middle ->
// raw). Raw length: inner's, or outer's when inner's is 0. An outer map with no
// cleaned rune gives the empty map.
OffsetMap ComposeOffsetMap(const OffsetMap& outer, const OffsetMap& inner);

}  // namespace tendra::engine
