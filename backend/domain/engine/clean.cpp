#include "backend/domain/engine/clean.h"

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::engine {

namespace {

constexpr char32_t kBlank = U' ';

bool IsPlainIdeograph(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); }

bool IsZeroWidth(char32_t c) { return c == 0x200B || c == 0x200C || c == 0x200D || c == 0xFEFF; }

// Decodes the rune at pos of valid UTF-8 text, advancing pos.
char32_t NextRune(std::string_view s, size_t& pos) {
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  const utf8::Decoded d = utf8::DecodeAt(s, pos);
  pos += d.width;
  return d.rune;
}

// Output of the display cleaner: UTF-8 bytes and one map entry per rune, written
// through indexes into buffers grown geometrically (no allocation per rune).
class DisplayWriter {
 public:
  DisplayWriter(std::string& out, std::vector<int>& map, size_t sizeHint) : out_(out), map_(map) {
    out_.resize(sizeHint + 8);
    map_.resize(sizeHint + 2);
  }
  bool Empty() const { return runes_ == 0; }
  bool LastIsBlank() const { return bytes_ > 0 && out_[bytes_ - 1] == ' '; }
  [[gnu::always_inline]] void Rune(char32_t c, int raw) {
    if (bytes_ + 4 > out_.size()) out_.resize(out_.size() * 2 + 8);
    if (runes_ + 1 > map_.size()) map_.resize(map_.size() * 2 + 2);
    if (c < 0x80) {
      out_[bytes_++] = static_cast<char>(c);
    } else {
      char* w = out_.data() + bytes_;
      if (c < 0x800) {
        w[0] = static_cast<char>(0xC0 | (c >> 6));
        w[1] = static_cast<char>(0x80 | (c & 0x3F));
        bytes_ += 2;
      } else if (c < 0x10000) {
        w[0] = static_cast<char>(0xE0 | (c >> 12));
        w[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        w[2] = static_cast<char>(0x80 | (c & 0x3F));
        bytes_ += 3;
      } else {
        w[0] = static_cast<char>(0xF0 | (c >> 18));
        w[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        w[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        w[3] = static_cast<char>(0x80 | (c & 0x3F));
        bytes_ += 4;
      }
    }
    map_[runes_++] = raw;
  }
  void DropLastBlank() {
    --bytes_;
    --runes_;
  }
  void Finish() {
    out_.resize(bytes_);
    map_.resize(runes_);
  }

 private:
  std::string& out_;
  std::vector<int>& map_;
  size_t bytes_ = 0;
  size_t runes_ = 0;
};

// The display form of text into out/normToRaw; returns the number of raw runes
// (valid runes of text). rawToNorm is left to the caller, who may not need it.
int CleanDisplayCore(std::string_view text, std::string& out, std::vector<int>& normToRaw) {
  DisplayWriter w(out, normToRaw, text.size());
  std::u32string expansion;
  bool inSpace = false;
  int raw = 0;

  // Leading blanks are never emitted (the flag still records them), which is
  // the same as emitting and trimming them afterwards.
  auto emit = [&](char32_t c, int r) {
    if (c < 0x80) {
      if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        if (!inSpace && !w.Empty()) w.Rune(' ', r);
        inSpace = true;
      } else {
        w.Rune(c, r);
        inSpace = false;
      }
      return;
    }
    if (IsZeroWidth(c)) return;
    if (text::IsSpace(c)) {  // U+3000 included
      if (!inSpace && !w.Empty()) w.Rune(' ', r);
      inSpace = true;
      return;
    }
    w.Rune(c, r);
    inSpace = false;
  };

  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      emit(b, raw++);
      continue;
    }
    const utf8::Decoded d = utf8::DecodeAt(text, pos);
    pos += d.width;
    if (!d.valid) continue;
    const int r = raw++;
    // Below U+00A0 and in the CJK ideograph blocks NFKC of a lone rune is the
    // rune itself: skip the normaliser for the bulk of a Chinese text.
    if (d.rune < 0xA0 || IsPlainIdeograph(d.rune)) {
      emit(d.rune, r);
      continue;
    }
    expansion.clear();
    unicode::AppendNfkcRune(d.rune, expansion);
    for (char32_t c : expansion) emit(c, r);
  }
  if (w.LastIsBlank()) w.DropLastBlank();
  w.Finish();
  return raw;
}

bool IsDotLeaderOnly(std::string_view display) {
  int dots = 0;
  for (char ch : display) {
    if (ch == '.') {
      ++dots;
    } else if (ch != ' ') {
      return false;
    }
  }
  return dots >= 3;
}

}  // namespace

bool CompareFormPlainlyLongerThan(std::string_view text, size_t limit) {
  size_t kept = 0;
  for (size_t pos = 0; pos < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
      kept += b > 0x20 && b < 0x7F && b != '.';
    } else {
      const utf8::Decoded d = utf8::DecodeAt(text, pos);
      pos += d.width;
      kept += d.valid && IsPlainIdeograph(d.rune);
    }
    if (kept > limit) return true;
  }
  return false;
}

bool isCompareTokenRune(char32_t r) {
  if (r < 0x80) {
    return r == '_' || (r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  }
  if (unicode::IsDecimalDigit(r)) return true;
  return unicode::IsLetter(r) && !unicode::IsHan(r);
}

CleanResult CleanDisplay(std::string_view text) {
  CleanResult res;
  const int raw = CleanDisplayCore(text, res.text, res.normToRaw);
  res.rawToNorm = RebuildRawToNorm(res.normToRaw, raw);
  return res;
}

CleanResult CleanCompareWithMap(std::string_view text, const std::vector<int>& priorNormToRaw,
                                const std::vector<int>& priorRawToNorm) {
  CleanResult res;
  if (text.empty()) return res;

  std::string display;
  std::vector<int> displayN2R;
  // Runes of text as the display map counts them: invalid sequences removed.
  const int textRunes = CleanDisplayCore(text, display, displayN2R);
  if (display.empty() || IsDotLeaderOnly(display)) return res;

  // The seed map (text -> prior raw text) is identity without priors, else the
  // prior normToRaw cut or padded with -1 to the text's length.
  const bool hasPrior = !priorNormToRaw.empty() || !priorRawToNorm.empty();
  const int rawLen = !priorRawToNorm.empty() ? static_cast<int>(priorRawToNorm.size()) : textRunes;
  auto seed = [&](int m) -> int {
    if (m < 0 || m >= textRunes) return -1;
    if (!hasPrior) return m;
    return static_cast<size_t>(m) < priorNormToRaw.size() ? priorNormToRaw[static_cast<size_t>(m)] : -1;
  };

  res.text.reserve(display.size());
  res.normToRaw.reserve(displayN2R.size());
  // Blanks in the display form never stand at either end nor next to another
  // blank, so a blank's neighbours are the runes just before and after it.
  char32_t prev = 0;
  size_t pos = 0;
  size_t k = 0;
  while (pos < display.size()) {
    const size_t start = pos;
    const char32_t c = NextRune(display, pos);
    const int mapped = seed(displayN2R[k++]);
    if (c == kBlank) {
      size_t peek = pos;
      const char32_t next = peek < display.size() ? NextRune(display, peek) : 0;
      const bool keep = prev != 0 && next != 0 && isCompareTokenRune(prev) && isCompareTokenRune(next);
      prev = c;
      if (!keep) continue;
    } else {
      prev = c;
    }
    res.text.append(display, start, pos - start);
    res.normToRaw.push_back(mapped);
  }
  if (res.text.empty()) {
    res.normToRaw.clear();
    return res;
  }
  res.rawToNorm = RebuildRawToNorm(res.normToRaw, rawLen);
  return res;
}

DocSegment BuildSegment(std::string_view text) {
  DocSegment seg;
  seg.Raw = std::string(text);
  CleanResult display = CleanDisplay(text);
  seg.Compare = CleanCompareWithMap(display.text, {}, {}).text;
  seg.Display = std::move(display.text);
  seg.DisplayMap = OffsetMap(std::move(display.normToRaw), std::move(display.rawToNorm));
  return seg;
}

}  // namespace tendra::engine
