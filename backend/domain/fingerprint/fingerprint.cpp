#include "backend/domain/fingerprint/fingerprint.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "backend/base/hash.h"
#include "backend/base/parallel.h"
#include "backend/base/utf8.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::fingerprint {

namespace {

constexpr uint64_t kAllOnes = std::numeric_limits<uint64_t>::max();
constexpr int kRuneBits = 21;
constexpr uint64_t kRuneMask = (uint64_t{1} << kRuneBits) - 1;

inline uint64_t FnvByte(uint64_t h, unsigned char c) { return (h ^ c) * kFnvPrime; }

inline uint64_t FnvLittleEndian64(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; ++i) h = FnvByte(h, static_cast<unsigned char>(v >> (8 * i)));
  return h;
}

inline uint64_t FnvBytes(uint64_t h, std::string_view data) {
  for (unsigned char c : data) h = FnvByte(h, c);
  return h;
}

bool OnlyBlankTabNewline(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

inline bool IsBlankRune(char32_t r) { return r == ' ' || r == '\t' || r == '\n'; }

// The UTF-8 form of a valid rune; returns its length.
inline int EncodeRune(char32_t r, unsigned char* out) {
  if (r < 0x80) {
    out[0] = static_cast<unsigned char>(r);
    return 1;
  }
  if (r < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (r >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (r & 0x3F));
    return 2;
  }
  if (r < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (r >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((r >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (r & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (r >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((r >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((r >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (r & 0x3F));
  return 4;
}

// ---- many FNV states at once ---------------------------------------------------------
// MinHash advances one FNV state per slot over the same bytes; the slots are
// independent, so they are stepped side by side (four to a vector register
// where the processor has AVX2). Both forms give the same bits.

using FnvManyFn = void (*)(const uint64_t* from, const unsigned char* bytes, int nbytes, uint64_t* out, size_t n,
                           bool keepMin);

void FnvManyScalar(const uint64_t* from, const unsigned char* bytes, int nbytes, uint64_t* out, size_t n,
                   bool keepMin) {
  for (size_t j = 0; j < n; ++j) {
    uint64_t h = from[j];
    for (int b = 0; b < nbytes; ++b) h = FnvByte(h, bytes[b]);
    out[j] = keepMin ? std::min(out[j], h) : h;
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void FnvManyAvx2(const uint64_t* from, const unsigned char* bytes, int nbytes,
                                                 uint64_t* out, size_t n, bool keepMin) {
  // h * prime = (h << 40) + h * 0x1b3, and h * 0x1b3 (mod 2^64) from two
  // 32 x 32 -> 64 products of its halves.
  const __m256i low = _mm256_set1_epi64x(static_cast<long long>(kFnvPrime & 0xffffffffULL));
  const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + j));
    for (int b = 0; b < nbytes; ++b) {
      h = _mm256_xor_si256(h, _mm256_set1_epi64x(bytes[b]));
      const __m256i lo = _mm256_mul_epu32(h, low);
      const __m256i hi = _mm256_mul_epu32(_mm256_srli_epi64(h, 32), low);
      h = _mm256_add_epi64(_mm256_add_epi64(lo, _mm256_slli_epi64(hi, 32)), _mm256_slli_epi64(h, 40));
    }
    __m256i* dst = reinterpret_cast<__m256i*>(out + j);
    if (keepMin) {
      const __m256i cur = _mm256_loadu_si256(dst);
      // Unsigned comparison through the signed one with the top bits flipped.
      const __m256i curIsGreater = _mm256_cmpgt_epi64(_mm256_xor_si256(cur, sign), _mm256_xor_si256(h, sign));
      h = _mm256_blendv_epi8(cur, h, curIsGreater);
    }
    _mm256_storeu_si256(dst, h);
  }
  FnvManyScalar(from + j, bytes, nbytes, out + j, n - j, keepMin);
}

FnvManyFn PickFnvMany() { return __builtin_cpu_supports("avx2") ? FnvManyAvx2 : FnvManyScalar; }
#else
FnvManyFn PickFnvMany() { return FnvManyScalar; }
#endif

FnvManyFn FnvMany() {
  static const FnvManyFn fn = PickFnvMany();
  return fn;
}

// ---- the 3-gram set of valid text as packed runes -----------------------------------------
// A 3-gram of valid UTF-8 is fully named by its three runes (21 bits each), so
// the set is a sorted list of integers; sorting also groups 3-grams that share
// their first runes, whose FNV states MinHash then computes once.

struct DecodedText {
  std::vector<char32_t> runes;
  std::vector<uint32_t> byteStarts;  // byte offset of each rune
};

// Decodes valid UTF-8; false when text holds an invalid sequence (or is too
// long for 32-bit offsets), for which the byte-wise path is used instead.
bool DecodeValid(std::string_view text, DecodedText& out) {
  if (text.size() >= std::numeric_limits<uint32_t>::max() || !utf8::Valid(text)) return false;
  out.runes.reserve(text.size());
  out.byteStarts.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t pos = 0;
  while (pos < n) {
    const unsigned char c = s[pos];
    out.byteStarts.push_back(static_cast<uint32_t>(pos));
    // The text is valid, so the lead byte alone gives the length.
    if (c < 0x80) {
      out.runes.push_back(c);
      pos += 1;
    } else if (c < 0xE0) {
      out.runes.push_back((char32_t{c & 0x1Fu} << 6) | (s[pos + 1] & 0x3Fu));
      pos += 2;
    } else if (c < 0xF0) {
      out.runes.push_back((char32_t{c & 0x0Fu} << 12) | (char32_t{s[pos + 1] & 0x3Fu} << 6) | (s[pos + 2] & 0x3Fu));
      pos += 3;
    } else {
      out.runes.push_back((char32_t{c & 0x07u} << 18) | (char32_t{s[pos + 1] & 0x3Fu} << 12) |
                          (char32_t{s[pos + 2] & 0x3Fu} << 6) | (s[pos + 3] & 0x3Fu));
      pos += 4;
    }
  }
  return true;
}

// Distinct values of a list with many repeats, ascending: an open-addressing
// table first, so only the distinct values are sorted. 0 marks a free slot, so
// the value 0 itself is tracked apart.
std::vector<uint64_t> SortedDistinct(const std::vector<uint64_t>& values) {
  std::vector<uint64_t> table(1024, 0);
  std::vector<uint64_t> out;
  bool haveZero = false;
  auto insert = [&table](uint64_t v) {
    const size_t mask = table.size() - 1;
    size_t i = static_cast<size_t>((v * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    while (table[i] != 0) {
      if (table[i] == v) return false;
      i = (i + 1) & mask;
    }
    table[i] = v;
    return true;
  };
  for (uint64_t v : values) {
    if (v == 0) {
      if (!haveZero) out.push_back(0);
      haveZero = true;
      continue;
    }
    if (!insert(v)) continue;
    out.push_back(v);
    if (out.size() * 2 > table.size()) {
      table.assign(table.size() * 2, 0);
      for (uint64_t d : out) {
        if (d != 0) insert(d);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The runs of keys that the threads of one document take in turn: a run is
// large enough to outweigh handing it out, and there are a few per thread so a
// slow thread does not hold the rest up.
size_t KeyGrain(size_t count, int threads) {
  constexpr size_t kLeastRun = size_t{1} << 12;
  const size_t runs = static_cast<size_t>(std::max(1, threads)) * 4;
  return std::max(kLeastRun, (count + runs - 1) / runs);
}

// The distinct packed 3-grams, ascending. Runs of start positions are collected
// and made distinct apart, then merged: the same set in the same order.
std::vector<uint64_t> PackedShingles(const std::vector<char32_t>& runes, int threads) {
  if (runes.size() < 3) return {};
  const size_t starts = runes.size() - 2;
  const size_t grain = KeyGrain(starts, threads);
  std::vector<std::vector<uint64_t>> runs((starts + grain - 1) / grain);
  parallel::ForEachRun(threads, starts, grain, [&](size_t begin, size_t end) {
    std::vector<uint64_t> keys;
    keys.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
      const char32_t a = runes[i], b = runes[i + 1], c = runes[i + 2];
      if (IsBlankRune(a) && IsBlankRune(b) && IsBlankRune(c)) continue;
      keys.push_back((uint64_t{a} << (2 * kRuneBits)) | (uint64_t{b} << kRuneBits) | uint64_t{c});
    }
    runs[begin / grain] = SortedDistinct(keys);
  });
  while (runs.size() > 1) {
    std::vector<std::vector<uint64_t>> next((runs.size() + 1) / 2);
    parallel::ForEachBlock(threads, next.size(), [&](size_t k) {
      if (2 * k + 1 == runs.size()) {
        next[k] = std::move(runs[2 * k]);
        return;
      }
      const auto& x = runs[2 * k];
      const auto& y = runs[2 * k + 1];
      next[k].reserve(x.size() + y.size());
      std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(next[k]));
    });
    runs = std::move(next);
  }
  return runs.empty() ? std::vector<uint64_t>{} : std::move(runs.front());
}

inline char32_t KeyRune(uint64_t key, int which) {
  return static_cast<char32_t>((key >> (kRuneBits * (2 - which))) & kRuneMask);
}

// Per-bit counts of set bits over the FNV hashes of the count keys, added into
// ones; kept as bytes in eight words and flushed before a byte can overflow.
void CountSimHashBits(const uint64_t* keys, size_t count, uint64_t* ones) {
  constexpr uint64_t kLowBits = 0x0101010101010101ULL;
  uint64_t acc[8] = {};
  int pending = 0;
  auto flush = [&] {
    for (int b = 0; b < 8; ++b) {
      for (int k = 0; k < 8; ++k) ones[8 * k + b] += (acc[b] >> (8 * k)) & 0xff;
      acc[b] = 0;
    }
    pending = 0;
  };
  unsigned char buf[12];
  for (size_t i = 0; i < count; ++i) {
    const uint64_t key = keys[i];
    int len = 0;
    for (int w = 0; w < 3; ++w) len += EncodeRune(KeyRune(key, w), buf + len);
    uint64_t h = kFnvOffset;
    for (int j = 0; j < len; ++j) h = FnvByte(h, buf[j]);
    for (int b = 0; b < 8; ++b) acc[b] += (h >> b) & kLowBits;
    if (++pending == 255) flush();
  }
  flush();
}

// SimHash of the packed 3-grams. A feature's weight is the number of 3-grams
// with its hash, so voting once per 3-gram gives the same sums; the per-bit
// counts are kept as bytes in eight words and flushed before a byte can
// overflow. Runs of keys are counted apart and their counts added, which is
// the same sum in any order.
uint64_t SimHashOfPacked(const std::vector<uint64_t>& keys, int threads) {
  const size_t grain = KeyGrain(keys.size(), threads);
  std::vector<std::array<uint64_t, 64>> partial((keys.size() + grain - 1) / grain);
  parallel::ForEachRun(threads, keys.size(), grain, [&](size_t begin, size_t end) {
    std::array<uint64_t, 64>& ones = partial[begin / grain];
    ones.fill(0);
    CountSimHashBits(keys.data() + begin, end - begin, ones.data());
  });
  uint64_t ones[64] = {};
  for (const auto& p : partial) {
    for (int i = 0; i < 64; ++i) ones[i] += p[static_cast<size_t>(i)];
  }
  const uint64_t n = keys.size();
  uint64_t out = 0;
  for (int i = 0; i < 64; ++i) {
    if (2 * ones[i] >= n) out |= uint64_t{1} << i;
  }
  return out;
}

std::vector<uint64_t> SeedStates(size_t slots) {
  std::vector<uint64_t> seeds(slots);
  for (size_t j = 0; j < slots; ++j) seeds[j] = FnvLittleEndian64(kFnvOffset, j + 1);
  return seeds;
}

// The slot minima over the count keys, lowered into mins.
void LowerMinHash(const uint64_t* keys, size_t count, const std::vector<uint64_t>& seeds, uint64_t* mins) {
  const size_t slots = seeds.size();
  const FnvManyFn step = FnvMany();
  std::vector<uint64_t> first(slots), second(slots);
  char32_t prev0 = 0, prev1 = 0;
  bool have0 = false, have1 = false;
  unsigned char buf[4];
  for (size_t i = 0; i < count; ++i) {
    const uint64_t key = keys[i];
    const char32_t r0 = KeyRune(key, 0), r1 = KeyRune(key, 1), r2 = KeyRune(key, 2);
    if (!have0 || r0 != prev0) {
      step(seeds.data(), buf, EncodeRune(r0, buf), first.data(), slots, false);
      prev0 = r0;
      have0 = true;
      have1 = false;
    }
    if (!have1 || r1 != prev1) {
      step(first.data(), buf, EncodeRune(r1, buf), second.data(), slots, false);
      prev1 = r1;
      have1 = true;
    }
    step(second.data(), buf, EncodeRune(r2, buf), mins, slots, true);
  }
}

// Runs of keys take their minima apart; the minimum of the runs' minima is the
// minimum over all keys.
std::vector<uint64_t> MinHashOfPacked(const std::vector<uint64_t>& keys, int size, int threads) {
  if (size <= 0) return {};
  const size_t slots = static_cast<size_t>(size);
  const std::vector<uint64_t> seeds = SeedStates(slots);
  const size_t grain = KeyGrain(keys.size(), threads);
  std::vector<std::vector<uint64_t>> partial((keys.size() + grain - 1) / grain);
  parallel::ForEachRun(threads, keys.size(), grain, [&](size_t begin, size_t end) {
    std::vector<uint64_t>& mins = partial[begin / grain];
    mins.assign(slots, kAllOnes);
    LowerMinHash(keys.data() + begin, end - begin, seeds, mins.data());
  });
  std::vector<uint64_t> mins(slots, kAllOnes);
  for (const auto& p : partial) {
    for (size_t j = 0; j < slots; ++j) mins[j] = std::min(mins[j], p[j]);
  }
  return mins;
}

void KGramsScalar(const char32_t* runes, size_t count, size_t window, uint64_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = hashKGram(std::u32string_view(runes + i, window));
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four neighbouring k-grams at a time, one per lane: lane L hashes the runes
// from i + L, so one load of four runes feeds every lane.
__attribute__((target("avx2"))) void KGramsAvx2(const char32_t* runes, size_t count, size_t window, uint64_t* out) {
  const __m256i low = _mm256_set1_epi64x(static_cast<long long>(kFnvPrime & 0xffffffffULL));
  const __m256i byteMask = _mm256_set1_epi64x(0xff);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m256i h = _mm256_set1_epi64x(static_cast<long long>(kFnvOffset));
    for (size_t t = 0; t < window; ++t) {
      const __m256i r = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(runes + i + t)));
      for (int q = 0; q < 4; ++q) {
        h = _mm256_xor_si256(h, _mm256_and_si256(_mm256_srli_epi64(r, 8 * q), byteMask));
        const __m256i lo = _mm256_mul_epu32(h, low);
        const __m256i hi = _mm256_mul_epu32(_mm256_srli_epi64(h, 32), low);
        h = _mm256_add_epi64(_mm256_add_epi64(lo, _mm256_slli_epi64(hi, 32)), _mm256_slli_epi64(h, 40));
      }
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), h);
  }
  KGramsScalar(runes + i, count - i, window, out + i);
}

using KGramsFn = void (*)(const char32_t*, size_t, size_t, uint64_t*);
KGramsFn PickKGrams() { return __builtin_cpu_supports("avx2") ? KGramsAvx2 : KGramsScalar; }
#else
using KGramsFn = void (*)(const char32_t*, size_t, size_t, uint64_t*);
KGramsFn PickKGrams() { return KGramsScalar; }
#endif

// Every k-gram is hashed from its own runes, so runs of them are hashed apart.
std::vector<uint64_t> KGramsOfRunes(const char32_t* runes, size_t n, int k, int threads = 1) {
  if (k <= 0 || n < static_cast<size_t>(k)) return {};
  static const KGramsFn kernel = PickKGrams();
  const size_t window = static_cast<size_t>(k);
  std::vector<uint64_t> out(n - window + 1);
  parallel::ForEachRun(threads, out.size(), KeyGrain(out.size(), threads),
                       [&](size_t begin, size_t end) { kernel(runes + begin, end - begin, window, out.data() + begin); });
  return out;
}

// Calls select(hash, position) for every selection of the winnowing, in order,
// repeats included.
template <typename Select>
void WinnowSelect(const uint64_t* hashes, size_t n, int w, Select&& select) {
  if (n == 0) return;
  if (w <= 1) {
    for (size_t i = 0; i < n; ++i) select(hashes[i], static_cast<int>(i));
    return;
  }
  const int width = w;
  std::vector<uint64_t> ring(static_cast<size_t>(width), kAllOnes);
  int r = 0;
  int m = 0;
  // Both arguments lie in 0 .. width - 1, so no division is needed.
  auto back = [width](int from, int steps) { return from >= steps ? from - steps : from - steps + width; };
  for (size_t i = 0; i < n; ++i) {
    const uint64_t x = hashes[i];
    r = r + 1 == width ? 0 : r + 1;
    ring[static_cast<size_t>(r)] = x;
    if (m == r) {
      // The minimum has just left the window: find the new one, newest first, so
      // that of equal smallest hashes the newest wins.
      for (int step = 1; step < width; ++step) {
        const int s = back(r, step);
        if (ring[static_cast<size_t>(s)] < ring[static_cast<size_t>(m)]) m = s;
      }
      select(ring[static_cast<size_t>(m)], static_cast<int>(i) - back(r, m));
    } else if (x < ring[static_cast<size_t>(m)]) {
      m = r;
      select(x, static_cast<int>(i));
    }
  }
}

// The set of selected hashes: repeats fall away in the set, which is what
// dropping later selections of a value leaves.
HashSet WinnowSetOf(const uint64_t* kgrams, size_t n, int w, const HashSet* exclude) {
  std::vector<uint64_t> selected;
  selected.reserve(n / 2 + 1);
  WinnowSelect(kgrams, n, w, [&](uint64_t h, int) {
    if (exclude == nullptr || !exclude->contains(h)) selected.push_back(h);
  });
  // A long text repeats most of its selections; those are dropped before sorting.
  if (selected.size() > 4096) return HashSet(SortedDistinct(selected));
  return HashSet(std::move(selected));
}

HashSet WinnowSetOf(const std::vector<uint64_t>& kgrams, int w, const HashSet* exclude) {
  return WinnowSetOf(kgrams.data(), kgrams.size(), w, exclude);
}

// Index of the rune starting at byte b, or nullopt when b starts no rune.
std::optional<size_t> RuneAtByte(const DecodedText& d, size_t textSize, int64_t b) {
  if (b < 0 || static_cast<uint64_t>(b) > textSize) return std::nullopt;
  if (static_cast<uint64_t>(b) == textSize) return d.runes.size();
  auto it = std::lower_bound(d.byteStarts.begin(), d.byteStarts.end(), static_cast<uint32_t>(b));
  if (it == d.byteStarts.end() || *it != static_cast<uint32_t>(b)) return std::nullopt;
  return static_cast<size_t>(it - d.byteStarts.begin());
}

// Winnowing set of one paragraph. Its k-grams are those of the full text over
// its span when the paragraph's text is exactly that span (the normal case);
// otherwise they are hashed from its own text.
HashSet ParagraphSet(const normalize::Paragraph& p, const std::string& fullText, const DecodedText* decoded,
                     const std::vector<uint64_t>& fullKGrams) {
  if (decoded != nullptr && p.Start >= 0 && p.End >= p.Start && static_cast<size_t>(p.End - p.Start) == p.Text.size() &&
      static_cast<size_t>(p.End) <= fullText.size() &&
      fullText.compare(static_cast<size_t>(p.Start), p.Text.size(), p.Text) == 0) {
    auto rs = RuneAtByte(*decoded, fullText.size(), p.Start);
    auto re = RuneAtByte(*decoded, fullText.size(), p.End);
    if (rs && re) {
      const size_t runes = *re - *rs;
      if (runes < static_cast<size_t>(kWinnowK)) return {};
      return WinnowSetOf(fullKGrams.data() + *rs, runes - kWinnowK + 1, kWinnowW, nullptr);
    }
  }
  return WinnowSetOf(HashedKGrams(p.Text, kWinnowK), kWinnowW, nullptr);
}

charFeatureSet FeaturesOf(const ngram::ShingleSet& shingles) {
  std::unordered_map<uint64_t, int> counts;
  counts.reserve(shingles.size());
  for (const auto& g : shingles) ++counts[hash::Fnv1a64(g)];
  charFeatureSet set;
  set.features.reserve(counts.size());
  for (const auto& [h, n] : counts) set.features.push_back({h, n});
  return set;
}

}  // namespace

HashSet::HashSet(std::vector<uint64_t> values) : values_(std::move(values)) {
  if (!std::is_sorted(values_.begin(), values_.end())) std::sort(values_.begin(), values_.end());
  values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
}

std::shared_ptr<Service> NewService(int minHashSize) { return std::make_shared<Service>(minHashSize); }

Result<FingerprintPtr> Service::Compute(CancelToken, const normalize::NormalizedDocument* doc, int threads) const {
  if (doc == nullptr) return Fail("compute fingerprint: no document");
  const std::string& text = doc->FullText;
  // CharShingles keeps a text shorter than three runes whole even when it is
  // blank; a blank text still has nothing to fingerprint.
  if (text.empty() || OnlyBlankTabNewline(text)) return Fail(std::string(kErrEmptyShingleSet));

  auto fp = std::make_shared<Fingerprint>();
  fp->DocID = doc->DocID;
  fp->Version = kVersion;

  DecodedText decoded;
  const bool packed = DecodeValid(text, decoded) && decoded.runes.size() >= 3;
  std::vector<uint64_t> fullKGrams;
  if (packed) {
    const std::vector<uint64_t> keys = PackedShingles(decoded.runes, threads);
    if (keys.empty()) return Fail(std::string(kErrEmptyShingleSet));
    fp->SimHash = SimHashOfPacked(keys, threads);
    fp->MinHash = MinHashOfPacked(keys, minHashSize_, threads);
    fp->ShingleCount = static_cast<int>(keys.size());
    fullKGrams = KGramsOfRunes(decoded.runes.data(), decoded.runes.size(), kWinnowK, threads);
  } else {
    // Short or invalid UTF-8: the 3-grams are byte strings (an invalid byte is
    // a rune of its own), taken as CharShingles gives them.
    const ngram::ShingleSet shingles = ngram::CharShingles(text, kShingleRunes);
    if (shingles.empty()) return Fail(std::string(kErrEmptyShingleSet));
    fp->SimHash = SimHashOf(FeaturesOf(shingles).GetFeatures());
    fp->MinHash = computeMinHash(shingles, minHashSize_);
    fp->ShingleCount = static_cast<int>(shingles.size());
    fullKGrams = HashedKGrams(text, kWinnowK);
  }
  // The whole text's set (block 0) and runs of paragraphs (the other blocks)
  // are taken apart; the paragraphs' sets are kept in paragraph order.
  const size_t paragraphs = doc->Paragraphs.size();
  const size_t grain = std::max<size_t>(16, paragraphs / (static_cast<size_t>(std::max(1, threads)) * 4) + 1);
  std::vector<HashSet> sets(paragraphs);
  parallel::ForEachBlock(threads, 1 + (paragraphs + grain - 1) / grain, [&](size_t block) {
    if (block == 0) {
      fp->WinnowHashes = WinnowSetOf(fullKGrams, kWinnowW, nullptr);
      return;
    }
    const size_t end = std::min(paragraphs, block * grain);
    for (size_t p = (block - 1) * grain; p < end; ++p) {
      sets[p] = ParagraphSet(doc->Paragraphs[p], text, packed ? &decoded : nullptr, fullKGrams);
    }
  });
  for (size_t p = 0; p < paragraphs; ++p) {
    if (!sets[p].empty()) fp->ParaWinnow.push_back({static_cast<int>(p), std::move(sets[p])});
  }
  return fp;
}

// ---- stored forms ----------------------------------------------------------------

int64_t StoredSimHash(uint64_t simHash) { return std::bit_cast<int64_t>(simHash); }
uint64_t SimHashFromStored(int64_t stored) { return std::bit_cast<uint64_t>(stored); }

std::string StoredMinHash(const std::vector<uint64_t>& minHash) {
  std::string out;
  out.reserve(minHash.size() * 8);
  for (uint64_t v : minHash) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  }
  return out;
}

Result<std::vector<uint64_t>> MinHashFromStored(std::string_view bytes) {
  if (bytes.size() % 8 != 0) {
    return Fail("decode minhash: " + std::to_string(bytes.size()) + " bytes is not a whole number of values");
  }
  std::vector<uint64_t> out(bytes.size() / 8);
  for (size_t j = 0; j < out.size(); ++j) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[j * 8 + i])) << (8 * i);
    out[j] = v;
  }
  return out;
}

// ---- screening and scoring -----------------------------------------------------------

std::vector<DocPair> LSHCandidates(const FingerprintMap& fingerprints, int bands, int rows) {
  if (bands <= 0 || rows <= 0) {
    bands = kDefaultBands;
    rows = kDefaultRows;
  }
  std::unordered_map<std::string, std::vector<const std::string*>> buckets;
  for (const auto& [id, fp] : fingerprints) {
    if (!fp) continue;
    for (int b = 0; b < bands; ++b) {
      const uint64_t end = (static_cast<uint64_t>(b) + 1) * static_cast<uint64_t>(rows);
      if (fp->MinHash.size() < end) break;
      const uint64_t* values = fp->MinHash.data() + static_cast<size_t>(b) * static_cast<size_t>(rows);
      buckets[bucketKey(b, values, rows)].push_back(&id);
    }
  }
  std::set<DocPair> pairs;
  for (const auto& [key, ids] : buckets) {
    for (size_t i = 0; i < ids.size(); ++i) {
      for (size_t j = i + 1; j < ids.size(); ++j) {
        if (*ids[i] != *ids[j]) pairs.insert(orderedPair(*ids[i], *ids[j]));
      }
    }
  }
  return {pairs.begin(), pairs.end()};
}

int SimHashDistance(uint64_t a, uint64_t b) { return std::popcount(a ^ b); }

double MinHashJaccard(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return 0;
  size_t equal = 0;
  for (size_t i = 0; i < a.size(); ++i) equal += a[i] == b[i] ? 1 : 0;
  return static_cast<double>(equal) / static_cast<double>(a.size());
}

double WinnowJaccard(const HashSet& a, const HashSet& b) {
  return WinnowJaccardOfShared(a.size(), b.size(), a.empty() || b.empty() ? 0 : ngram::SortedIntersectionSize(a, b));
}

double WinnowJaccardOfShared(size_t sizeA, size_t sizeB, size_t shared) {
  if (sizeA == 0 || sizeB == 0) return 0;
  return static_cast<double>(shared) / static_cast<double>(sizeA + sizeB - shared);
}

// ---- winnowing ---------------------------------------------------------------------

std::vector<uint64_t> HashedKGrams(std::string_view text, int k) {
  if (k <= 0) return {};
  const std::u32string runes = utf8::ToRunes(text);
  return KGramsOfRunes(runes.data(), runes.size(), k);
}

WinnowResult Winnow(const std::vector<uint64_t>& hashes, int w) {
  WinnowResult sel;
  WinnowSelect(hashes.data(), hashes.size(), w, [&](uint64_t h, int pos) {
    sel.hashes.push_back(h);
    sel.positions.push_back(pos);
  });
  return dedupeWinnow(sel.hashes, sel.positions);
}

HashSet DocumentWinnowHashes(std::string_view text, int k, int w, const HashSet* exclude) {
  return WinnowSetOf(HashedKGrams(text, k), w, exclude);
}

std::vector<ParagraphWinnow> ParagraphWinnowHashes(const std::vector<std::string>& texts, int k, int w,
                                                   const HashSet* exclude) {
  std::vector<ParagraphWinnow> out;
  for (size_t p = 0; p < texts.size(); ++p) {
    HashSet set = DocumentWinnowHashes(texts[p], k, w, exclude);
    if (!set.empty()) out.push_back({static_cast<int>(p), std::move(set)});
  }
  return out;
}

// ---- inner steps ---------------------------------------------------------------------

charFeatureSet newCharFeatureSet(std::string_view text, int n) { return FeaturesOf(ngram::CharShingles(text, n)); }

uint64_t SimHashOf(const std::vector<charFeature>& features) {
  int64_t votes[64] = {};
  for (const auto& f : features) {
    const uint64_t h = f.Sum();
    const int64_t weight = f.Weight();
    for (int i = 0; i < 64; ++i) votes[i] += ((h >> i) & 1) != 0 ? weight : -weight;
  }
  uint64_t out = 0;
  for (int i = 0; i < 64; ++i) {
    if (votes[i] >= 0) out |= uint64_t{1} << i;
  }
  return out;
}

std::vector<uint64_t> computeMinHash(const ngram::ShingleSet& shingles, int size) {
  if (size <= 0) return {};
  const size_t slots = static_cast<size_t>(size);
  // The seed bytes open every hash of a slot, so their state is taken once.
  const std::vector<uint64_t> seedState = SeedStates(slots);
  std::vector<uint64_t> mins(slots, kAllOnes);
  std::vector<uint64_t> h(slots);
  for (const auto& g : shingles) {
    std::copy(seedState.begin(), seedState.end(), h.begin());
    for (unsigned char c : g) {
      for (size_t j = 0; j < slots; ++j) h[j] = FnvByte(h[j], c);
    }
    for (size_t j = 0; j < slots; ++j) mins[j] = std::min(mins[j], h[j]);
  }
  return mins;
}

uint64_t hashWithSeed(std::string_view data, uint64_t seed) {
  return FnvBytes(FnvLittleEndian64(kFnvOffset, seed), data);
}

std::string bucketKey(int band, const uint64_t* values, int count) {
  uint64_t h = FnvByte(kFnvOffset, static_cast<unsigned char>(band & 0xff));
  for (int i = 0; i < count; ++i) h = FnvLittleEndian64(h, values[i]);
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[static_cast<size_t>(i)] = static_cast<char>(h >> (8 * (7 - i)));
  return key;
}

DocPair orderedPair(const std::string& a, const std::string& b) {
  // std::string compares as unsigned bytes (char_traits<char>::compare is memcmp).
  return a.compare(b) <= 0 ? DocPair{a, b} : DocPair{b, a};
}

uint64_t hashKGram(std::u32string_view runes) {
  uint64_t h = kFnvOffset;
  for (char32_t r : runes) {
    const auto v = static_cast<uint32_t>(r);
    for (int i = 0; i < 4; ++i) h = FnvByte(h, static_cast<unsigned char>(v >> (8 * i)));
  }
  return h;
}

WinnowResult dedupeWinnow(const std::vector<uint64_t>& hashes, const std::vector<int>& positions) {
  WinnowResult out;
  std::unordered_set<uint64_t> seen;
  const size_t n = std::min(hashes.size(), positions.size());
  for (size_t i = 0; i < n; ++i) {
    if (!seen.insert(hashes[i]).second) continue;
    out.hashes.push_back(hashes[i]);
    out.positions.push_back(positions[i]);
  }
  return out;
}

}  // namespace tendra::fingerprint
