// Unicode services over ICU: compatibility normalisation, character classes and
// scripts, simple case mapping, legacy code pages (GBK, GB18030, ...) and the
// Chinese word break. Every function is safe to call from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace tendra::unicode {

// NFKC of a whole text (invalid UTF-8 bytes become U+FFFD first).
std::string Nfkc(std::string_view text);
// Appends the NFKC form of the single rune r, normalised alone.
void AppendNfkcRune(char32_t r, std::u32string& out);
// Whether NFKC leaves r unchanged when it stands alone (fast path for callers).
bool NfkcInert(char32_t r);

bool IsLetter(char32_t r);        // general category L*
bool IsDecimalDigit(char32_t r);  // Nd
bool IsNumber(char32_t r);        // N*
bool IsHan(char32_t r);           // script Han
bool IsPunct(char32_t r);         // P*
bool IsSymbol(char32_t r);        // S*
bool IsMark(char32_t r);          // M*
bool IsControl(char32_t r);       // Cc
bool IsUpper(char32_t r);         // Lu
bool IsLower(char32_t r);         // Ll
// Graphic as Go defines it: L, M, N, P, S and Zs.
bool IsGraphic(char32_t r);
// Numeric value of a decimal digit, or -1.
int DigitValue(char32_t r);

// Simple (one-to-one) case mappings.
char32_t ToLower(char32_t r);
char32_t ToUpper(char32_t r);
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
// Whether two texts are equal under simple Unicode case folding (rune by rune;
// invalid bytes compare as U+FFFD).
bool EqualFold(std::string_view a, std::string_view b);

// Converts bytes in charset (an ICU converter name: "GBK", "GB18030", "UTF-16LE",
// "windows-1252", ...) to UTF-8. strict: any unmappable or invalid byte sequence
// is an error; otherwise such bytes become U+FFFD.
Result<std::string> DecodeToUtf8(std::string_view bytes, std::string_view charset, bool strict = false);
// Converts UTF-8 text to charset; strict as above.
Result<std::string> EncodeFromUtf8(std::string_view text, std::string_view charset, bool strict = true);

// Word segmentation of Chinese (and mixed) text with ICU's dictionary-based word
// break. Thread-safe: each Cut works on its own iterator.
class WordSegmenter {
 public:
  // An error when ICU's word-break data cannot be loaded.
  static Result<std::shared_ptr<const WordSegmenter>> Create();
  ~WordSegmenter();

  // The words of text in order, white space runs excluded; concatenated they give
  // text without its white space.
  std::vector<std::string> Cut(std::string_view text) const;

 private:
  struct Impl;
  explicit WordSegmenter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tendra::unicode
