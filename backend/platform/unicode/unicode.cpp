/*
 * Wraps ICU for callers that hold UTF-8 strings or single runes. Normalisation, charset conversion
 * and word segmentation pass through ICU's UTF-16 strings, while character classes, case mapping
 * and folding work rune by rune on ICU's property functions. Normalisation falls back to its
 * unnormalised input when ICU fails, whereas charset conversion and segmenter creation return an
 * error. What outlives a call is the normaliser, fetched once, and each segmenter's prototype
 * iterator, which is cloned under a lock; converters are opened anew for each call.
 */
#include "backend/platform/unicode/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <mutex>

#include "backend/base/text.h"
#include "backend/base/utf8.h"

namespace tendra::unicode {

namespace {
// The static local is initialised once even under concurrent first calls. A failed load is
// remembered as null, so callers must test for it. ICU owns the instance, so it must not be
// deleted.
const icu::Normalizer2* NfkcInstance() {
  static const icu::Normalizer2* norm = [] {
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(st);
    return U_SUCCESS(st) ? n : nullptr;
  }();
  return norm;
}

// One bit per general category, so a test for a whole class is a single AND: 'A' is Lu, whose bit
// is among those of U_GC_L_MASK.
uint32_t Mask(char32_t r) { return U_MASK(u_charType(static_cast<UChar32>(r))); }
}  // namespace

std::string Nfkc(std::string_view text) {
  const icu::Normalizer2* n = NfkcInstance();
  std::string valid = utf8::ToValid(text);
  if (!n) return valid;
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), valid.size()));
  UErrorCode st = U_ZERO_ERROR;
  if (n->isNormalized(in, st) && U_SUCCESS(st)) return valid;
  // ICU calls return at once when handed a failed status, so a failure of the check above must be
  // cleared before normalising.
  st = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(in, st);
  if (U_FAILURE(st)) return valid;
  std::string res;
  out.toUTF8String(res);
  return res;
}

// U+00A0 is the first code point that NFKC changes, hence the bound. False does not prove a
// change: U+0301 alone stays as it is, but it can compose with a preceding letter and so is not
// inert.
bool NfkcInert(char32_t r) {
  if (r < 0xA0) return true;
  const icu::Normalizer2* n = NfkcInstance();
  if (!n) return true;
  icu::UnicodeString decomp;
  // No decomposition mapping, and not a composing character: normalises to itself.
  return !n->getDecomposition(static_cast<UChar32>(r), decomp) && n->isInert(static_cast<UChar32>(r));
}

// May append several runes: U+FB01, the fi ligature, gives 'f' and 'i'. Without a normaliser, or
// for a value that is no valid rune, r is appended unchanged.
void AppendNfkcRune(char32_t r, std::u32string& out) {
  if (r < 0xA0) {
    out.push_back(r);
    return;
  }
  const icu::Normalizer2* n = NfkcInstance();
  if (!n || !utf8::ValidRune(r)) {
    out.push_back(r);
    return;
  }
  icu::UnicodeString decomp;
  if (!n->getDecomposition(static_cast<UChar32>(r), decomp)) {
    out.push_back(r);
    return;
  }
  UErrorCode st = U_ZERO_ERROR;
  icu::UnicodeString res = n->normalize(icu::UnicodeString(static_cast<UChar32>(r)), st);
  if (U_FAILURE(st)) {
    out.push_back(r);
    return;
  }
  // The result is UTF-16, so the index advances by two units for a code point above U+FFFF.
  for (int32_t i = 0; i < res.length();) {
    UChar32 c = res.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    i += U16_LENGTH(c);
  }
}

bool IsLetter(char32_t r) { return (Mask(r) & U_GC_L_MASK) != 0; }
bool IsDecimalDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return u_charType(static_cast<UChar32>(r)) == U_DECIMAL_DIGIT_NUMBER;
}
bool IsNumber(char32_t r) { return (Mask(r) & U_GC_N_MASK) != 0; }
// No Han character lies below U+2E80. Shared CJK punctuation such as U+3002 has script Common and
// gives false.
bool IsHan(char32_t r) {
  if (r < 0x2E80) return false;
  UErrorCode st = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(r), &st) == USCRIPT_HAN && U_SUCCESS(st);
}
bool IsPunct(char32_t r) { return (Mask(r) & U_GC_P_MASK) != 0; }
bool IsSymbol(char32_t r) { return (Mask(r) & U_GC_S_MASK) != 0; }
bool IsMark(char32_t r) { return (Mask(r) & U_GC_M_MASK) != 0; }
bool IsControl(char32_t r) { return u_charType(static_cast<UChar32>(r)) == U_CONTROL_CHAR; }
bool IsUpper(char32_t r) { return u_charType(static_cast<UChar32>(r)) == U_UPPERCASE_LETTER; }
bool IsLower(char32_t r) { return u_charType(static_cast<UChar32>(r)) == U_LOWERCASE_LETTER; }
bool IsGraphic(char32_t r) {
  return (Mask(r) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK | U_GC_ZS_MASK)) != 0;
}
// Works beyond ASCII: the full-width digit U+FF15 gives 5.
int DigitValue(char32_t r) {
  if (!IsDecimalDigit(r)) return -1;
  return u_charDigitValue(static_cast<UChar32>(r));
}

char32_t ToLower(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}
char32_t ToUpper(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r)));
}

// Each text has its own index because runes that fold alike can differ in width: the Kelvin sign
// U+212A takes three bytes, 'k' one.
bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto x = utf8::DecodeAt(a, i);
    const auto y = utf8::DecodeAt(b, j);
    i += x.width;
    j += y.width;
    if (x.rune == y.rune) continue;
    if (u_foldCase(static_cast<UChar32>(x.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(y.rune), U_FOLD_CASE_DEFAULT))
      return false;
  }
  // Both texts must be used up, or "ab" would equal "abc".
  return i == a.size() && j == b.size();
}

namespace {
template <typename Map>
std::string MapRunes(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  utf8::ForEachRune(text, [&](char32_t r, size_t pos, size_t w) {
    // Decoded again for the valid flag, which the callback's arguments lack; invalid bytes are
    // copied through unmapped.
    utf8::Decoded d = utf8::DecodeAt(text, pos);
    if (!d.valid) {
      out.append(text.substr(pos, w));
      return;
    }
    utf8::AppendRune(out, map(r));
  });
  return out;
}

struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

Result<Converter> OpenConverter(std::string_view charset, bool strict) {
  UErrorCode st = U_ZERO_ERROR;
  Converter c(ucnv_open(std::string(charset).c_str(), &st));
  if (U_FAILURE(st) || !c) return Fail("open converter " + std::string(charset) + ": " + u_errorName(st));
  // ICU's default callbacks substitute what they cannot convert; the STOP callbacks make the
  // conversion fail instead. Both directions are set because decoding and encoding share this
  // helper.
  if (strict) {
    st = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    st = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
  }
  return c;
}
}  // namespace

std::string ToLower(std::string_view text) { return MapRunes(text, [](char32_t r) { return ToLower(r); }); }
std::string ToUpper(std::string_view text) { return MapRunes(text, [](char32_t r) { return ToUpper(r); }); }

Result<std::string> DecodeToUtf8(std::string_view bytes, std::string_view charset, bool strict) {
  auto c = OpenConverter(charset, strict);
  if (!c) return Fail(c.error());
  if (bytes.size() > static_cast<size_t>(INT32_MAX / 2)) return Fail("decode " + std::string(charset) + ": input too large");
  icu::UnicodeString u;
  UChar* buf = u.getBuffer(static_cast<int32_t>(bytes.size()) * 2 + 16);
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(c->get(), buf, u.getCapacity(), bytes.data(), static_cast<int32_t>(bytes.size()), &st);
  // The string is unusable between getBuffer and releaseBuffer, so the buffer is released on
  // failure too, with length 0.
  u.releaseBuffer(U_SUCCESS(st) ? n : 0);
  if (U_FAILURE(st)) return Fail("decode " + std::string(charset) + ": " + u_errorName(st));
  std::string out;
  u.toUTF8String(out);
  return out;
}

Result<std::string> EncodeFromUtf8(std::string_view text, std::string_view charset, bool strict) {
  auto c = OpenConverter(charset, strict);
  if (!c) return Fail(c.error());
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  // Four bytes per UTF-16 unit plus 16, so three units get 28 bytes. A result that did not fit
  // would set a failure status; otherwise the string is cut to the n bytes written.
  std::string out(static_cast<size_t>(u.length()) * 4 + 16, '\0');
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(c->get(), out.data(), static_cast<int32_t>(out.size()), u.getBuffer(), u.length(), &st);
  if (U_FAILURE(st)) return Fail("encode " + std::string(charset) + ": " + u_errorName(st));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The prototype is only cloned, never moved over a text; mu guards the cloning.
struct WordSegmenter::Impl {
  std::unique_ptr<icu::BreakIterator> prototype;
  mutable std::mutex mu;
};

WordSegmenter::WordSegmenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
WordSegmenter::~WordSegmenter() = default;

Result<std::shared_ptr<const WordSegmenter>> WordSegmenter::Create() {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale("zh", "CN"), st));
  if (U_FAILURE(st) || !it) return Fail(std::string("load word segmenter dictionary: ") + u_errorName(st));
  auto impl = std::make_unique<Impl>();
  impl->prototype = std::move(it);
  // The constructor is private, so make_shared could not call it.
  return std::shared_ptr<const WordSegmenter>(new WordSegmenter(std::move(impl)));
}

std::vector<std::string> WordSegmenter::Cut(std::string_view text) const {
  std::vector<std::string> words;
  if (text.empty()) return words;
  std::unique_ptr<icu::BreakIterator> it;
  {
    std::lock_guard lock(impl_->mu);
    // Only the clone is made under the lock, so concurrent calls segment in parallel.
    it.reset(impl_->prototype->clone());
  }
  std::string valid = utf8::ToValid(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), valid.size()));
  // The iterator refers to u, which must stay alive and unchanged until the loop ends.
  it->setText(u);
  int32_t start = it->first();
  // Each pair of neighbouring boundaries encloses one segment: "ab cd" has boundaries 0, 2, 3 and
  // 5, giving "ab", a blank that is skipped, and "cd". Punctuation is kept as a word.
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    std::string word;
    u.tempSubStringBetween(start, end).toUTF8String(word);
    if (text::TrimSpace(word).empty()) continue;
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace tendra::unicode
