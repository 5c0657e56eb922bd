// Text builders shared by the package's tests.
#pragma once

#include <string>

#include "backend/base/utf8.h"

namespace tendra::similarity::testing {

// n Han runes from code point base, step apart: distinct runes, and distinct
// from those of another run whose base lies at least n * step away.
inline std::string HanRun(char32_t base, int n, int step = 1) {
  std::string s;
  for (int i = 0; i < n; ++i) utf8::AppendRune(s, base + static_cast<char32_t>(i * step));
  return s;
}

}  // namespace tendra::similarity::testing
