/*
 * Compares two dotted version strings part by part as numbers, the first differing part deciding
 * the result.
 */
#include "backend/app/services/compare_version.h"

#include <cstdint>
#include <vector>

#include "backend/base/text.h"

namespace tendra::app {

namespace {

// The leading decimal number of a part, saturated so that no part overflows.
uint64_t LeadingNumber(std::string_view part) {
  uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    // The bound is tested before multiplying, so n * 10 + 9 still fits below it. Once at
    // UINT64_MAX, n stays there for further digits, so two such overlong parts compare equal.
    n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

int compareVersionStrings(std::string_view a, std::string_view b) {
  if (!a.empty() && a.front() == 'v') a.remove_prefix(1);
  if (!b.empty() && b.front() == 'v') b.remove_prefix(1);
  const std::vector<std::string_view> pa = text::Split(a, ".");
  const std::vector<std::string_view> pb = text::Split(b, ".");
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const uint64_t x = i < pa.size() ? LeadingNumber(pa[i]) : 0;
    const uint64_t y = i < pb.size() ? LeadingNumber(pb[i]) : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

}  // namespace tendra::app
