// Test helpers for stored JSON forms: damaged copies of a stored text, and the
// check that two decoders of the same form agree on every text. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tendra::json::testing {

// count copies of text, each with one or two bytes replaced by JSON
// punctuation, digits or letters of the literals: damaged stored forms that
// stay close to JSON.
inline std::vector<std::string> DamagedForms(const std::string& text, int count, uint32_t seed) {
  const std::string alphabet = "{}[]\",:-0123456789.etnul \\";
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string m = text;
    for (int e = 0, n = 1 + static_cast<int>(rng() % 2); e < n; ++e) m[rng() % m.size()] = alphabet[rng() % alphabet.size()];
    out.push_back(std::move(m));
  }
  return out;
}

// Decodes every text with got and with want: both must fail with the same
// error or both succeed with results whose show (a text) is the same. Returns
// how many texts decoded.
template <typename Got, typename Want, typename Show>
int ExpectSameDecoding(const std::vector<std::string>& texts, Got&& got, Want&& want, Show&& show) {
  int decoded = 0;
  for (const std::string& text : texts) {
    auto g = got(text);
    auto w = want(text);
    EXPECT_EQ(g.has_value(), w.has_value()) << text;
    if (g.has_value() != w.has_value()) continue;
    if (!w) {
      EXPECT_EQ(g.error().Text(), w.error().Text()) << text;
      continue;
    }
    ++decoded;
    EXPECT_EQ(show(*g), show(*w)) << text;
  }
  return decoded;
}

}  // namespace tendra::json::testing
