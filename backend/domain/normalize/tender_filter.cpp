#include "backend/domain/normalize/tender_filter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "backend/base/hash.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"

namespace tendra::normalize {
namespace {

constexpr size_t kMinRunes = 4;  // a compare form of 3 runes or fewer ("是", "1套") is never tender text
// Form lines are short: a colon deep inside a long clause introduces no fill-in.
constexpr size_t kFormLineMaxRunes = 80;
constexpr size_t kFormLabelMaxRunes = 24;

std::string CleanOf(std::string_view text) { return CleanPlainTextForCompareWithMap(text).text; }

// Polynomial hash of 8 consecutive runes, kept rolling over a text, then mixed so
// that the table's buckets spread.
constexpr uint64_t kBase = 1099511628211ULL;
constexpr uint64_t BasePow(size_t n) {
  uint64_t p = 1;
  for (size_t i = 0; i < n; ++i) p *= kBase;
  return p;
}
constexpr uint64_t kDropFactor = BasePow(kTenderRunRunes);

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

// Calls fn(start, key) for every window of kTenderRunRunes runes of r.
template <typename Fn>
void ForEachWindow(const std::u32string& r, Fn&& fn) {
  if (r.size() < kTenderRunRunes) return;
  uint64_t h = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    h = h * kBase + (static_cast<uint64_t>(r[i]) + 1);
    if (i >= kTenderRunRunes) h -= (static_cast<uint64_t>(r[i - kTenderRunRunes]) + 1) * kDropFactor;
    if (i + 1 >= kTenderRunRunes) fn(i + 1 - kTenderRunRunes, Mix(h));
  }
}

bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Numerals a bidder writes into amounts and dates but that ordinary prose does
// not use: the financial forms and the zero of written-out years.
bool IsFigureNumeral(char32_t c) {
  static constexpr std::u32string_view kForms = U"〇零壹贰叁肆伍陆柒捌玖拾佰仟";
  return IsAsciiDigit(c) || kForms.find(c) != std::u32string_view::npos;
}

// Whether the whole text is a number, an amount or a date ("392,000.00",
// "386,000.00元", "人民币叁拾捌万陆仟元整", "二〇二四年三月十八日", "2024-03-18").
bool IsFigureText(const std::u32string& r) {
  static constexpr std::u32string_view kNumerals = U"〇零一二三四五六七八九十百千万亿壹贰叁肆伍陆柒捌玖拾佰仟";
  static constexpr std::u32string_view kAround = U",.，．。-—–/:：、()（） %％¥￥$＄+元整角分年月日号时人民币";
  bool numeral = false;
  for (char32_t c : r) {
    if (IsAsciiDigit(c) || kNumerals.find(c) != std::u32string_view::npos) {
      numeral = true;
    } else if (kAround.find(c) == std::u32string_view::npos) {
      return false;
    }
  }
  return numeral;
}

bool IsColon(char32_t c) { return c == U':' || c == U'：'; }

// Ends a label or a filled-in value.
bool IsFieldBreak(char32_t c) {
  static constexpr std::u32string_view kBreaks = U"，,；;。 \t:：、";
  return kBreaks.find(c) != std::u32string_view::npos;
}

// Blanks to be filled, not filled in.
bool IsPlaceholder(char32_t c) {
  static constexpr std::u32string_view kMarks = U"_＿ …·.-—–";
  return kMarks.find(c) != std::u32string_view::npos;
}

// A letter, a digit or an ideograph: something a bidder wrote.
bool IsWordRune(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return c == U'〇' || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// What a coverage verdict needs of one text: which windows are tender windows
// and which runes lie in them.
struct Coverage {
  std::vector<uint8_t> window;   // per window start: found in a tender paragraph
  std::vector<uint8_t> covered;  // per rune
};

// Whether the runes [a, b] lie in one run of tender windows.
bool HeldInOneRun(const Coverage& cov, size_t a, size_t b) {
  const size_t windows = cov.window.size();
  if (windows == 0) return false;
  if (b - a + 1 <= kTenderRunRunes) {
    const size_t from = b + 1 >= kTenderRunRunes ? b + 1 - kTenderRunRunes : 0;
    for (size_t j = from; j <= a && j < windows; ++j) {
      if (cov.window[j]) return true;
    }
    return false;
  }
  for (size_t j = a; j + kTenderRunRunes <= b + 1; ++j) {
    if (j >= windows || !cov.window[j]) return false;
  }
  return true;
}

// Whether a bidder filled something into the text: a value after the label of a
// form field ("项目经理：周立群") that the tender does not write there itself, or
// figures the bidder put into a tender sentence (outside the tender's runs; the
// leading clause number does not count).
bool HasFillIn(const std::u32string& r, const Coverage& cov) {
  const size_t n = r.size();
  if (n <= kFormLineMaxRunes) {
    for (size_t k = 0; k < n; ++k) {
      if (!IsColon(r[k]) || k == 0) continue;
      size_t labelStart = k;
      while (labelStart > 0 && !IsFieldBreak(r[labelStart - 1])) --labelStart;
      const size_t label = k - labelStart;
      if (label == 0 || label > kFormLabelMaxRunes) continue;
      size_t v = k + 1;
      while (v < n && IsPlaceholder(r[v])) ++v;
      size_t end = v;
      bool word = false;
      while (end < n && !IsFieldBreak(r[end])) word = IsWordRune(r[end++]) || word;
      if (!word) continue;
      if (!HeldInOneRun(cov, k - 1, end - 1)) return true;
    }
  }
  size_t lead = 0;
  static constexpr std::u32string_view kEnumerator = U".．、()（） ";
  while (lead < n && (IsAsciiDigit(r[lead]) || kEnumerator.find(r[lead]) != std::u32string_view::npos)) ++lead;
  for (size_t i = lead; i < n; ++i) {
    if (!cov.covered[i] && IsFigureNumeral(r[i])) return true;
  }
  return false;
}

}  // namespace

struct TenderFilter::Index {
  struct Loc {
    uint32_t seed;
    uint32_t at;
  };
  struct KeyHash {
    size_t operator()(uint64_t k) const { return static_cast<size_t>(k); }  // keys are mixed already
  };
  std::vector<std::u32string> seeds;                     // compare forms, aligned with Paragraphs
  std::unordered_map<std::string, uint32_t> byClean;      // compare form -> first seed holding it
  std::unordered_map<uint64_t, Loc, KeyHash> windows;    // window key -> first place it occurs
};

void TenderFilter::sealContentKey() {
  if (contentKey_.empty()) contentKey_ = hashTenderSourceTexts(Paragraphs);
}

void TenderFilter::Prepare() {
  auto index = std::make_shared<Index>();
  index->seeds.reserve(Paragraphs.size());
  size_t runes = 0;
  for (uint32_t i = 0; i < Paragraphs.size(); ++i) {
    std::string clean = CleanOf(text::TrimSpace(Paragraphs[i]));
    index->seeds.push_back(utf8::ToRunesDropInvalid(clean));
    runes += index->seeds.back().size();
    if (!clean.empty()) index->byClean.emplace(std::move(clean), i);
  }
  index->windows.reserve(runes);
  for (uint32_t i = 0; i < index->seeds.size(); ++i) {
    ForEachWindow(index->seeds[i], [&](size_t at, uint64_t key) {
      index->windows.emplace(key, Index::Loc{i, static_cast<uint32_t>(at)});
    });
  }
  index_ = std::move(index);
}

std::shared_ptr<const TenderFilter::Index> TenderFilter::IndexOrBuild() const {
  if (index_) return index_;
  // A filter assembled by hand (not by a builder) gets a fresh index per query.
  TenderFilter copy;
  copy.Paragraphs = Paragraphs;
  copy.Prepare();
  return copy.index_;
}

std::string TenderFilter::ContentKey() const {
  if (!contentKey_.empty()) return contentKey_;
  return hashTenderSourceTexts(Paragraphs);
}

std::vector<std::string> TenderFilter::SeedParagraphs() const { return Paragraphs; }

size_t TenderFilter::TenderWindowCount() const { return IndexOrBuild()->windows.size(); }

TenderVerdict TenderFilter::Judge(std::string_view text) const {
  TenderVerdict out;
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return out;
  const std::string clean = CleanOf(t);
  const std::u32string r = utf8::ToRunesDropInvalid(clean);
  const size_t n = r.size();
  if (n < kMinRunes) return out;
  const auto index = IndexOrBuild();
  if (auto it = index->byClean.find(clean); it != index->byClean.end()) {
    out.tender = true;
    out.coverage = 1;
    out.source = Paragraphs[it->second];
    return out;
  }
  if (n < kTenderRunRunes || IsFigureText(r)) return out;

  Coverage cov;
  cov.window.assign(n - kTenderRunRunes + 1, 0);
  cov.covered.assign(n, 0);
  std::unordered_map<uint32_t, size_t> credit;  // seed -> runes it covered first
  size_t covered = 0;
  size_t coveredEnd = 0;
  ForEachWindow(r, [&](size_t j, uint64_t key) {
    auto it = index->windows.find(key);
    if (it == index->windows.end()) return;
    const std::u32string& seed = index->seeds[it->second.seed];
    if (std::u32string_view(seed).substr(it->second.at, kTenderRunRunes) !=
        std::u32string_view(r).substr(j, kTenderRunRunes)) {
      return;  // a hash collision, not tender text
    }
    cov.window[j] = 1;
    const size_t from = std::max(j, coveredEnd);
    const size_t to = j + kTenderRunRunes;
    for (size_t p = from; p < to; ++p) cov.covered[p] = 1;
    if (to > from) credit[it->second.seed] += to - from;
    covered += to - from;
    coveredEnd = to;
  });
  out.coverage = static_cast<double>(covered) / static_cast<double>(n);
  if (out.coverage < kTenderCoverage || HasFillIn(r, cov)) return out;
  uint32_t best = 0;
  size_t bestRunes = 0;
  for (const auto& [seed, runes] : credit) {
    if (runes > bestRunes || (runes == bestRunes && seed < best)) {
      best = seed;
      bestRunes = runes;
    }
  }
  out.tender = true;
  out.source = Paragraphs[best];
  return out;
}

bool TenderFilter::ShouldExcludeSegment(std::string_view a, std::string_view b) const {
  return ShouldExcludeText(a) || ShouldExcludeText(b);
}

std::string hashTenderSourceTexts(const std::vector<std::string>& texts) {
  std::string fed;
  for (const std::string& t : texts) {
    std::string clean = CleanOf(text::TrimSpace(t));
    if (clean.empty()) continue;
    fed += clean;
    fed.push_back('\0');  // ends each text, so ["ab","c"] and ["a","bc"] differ
  }
  if (fed.empty()) return "empty";
  return hash::Sha256Hex(fed).substr(0, 16);
}

TenderFilterPtr BuildTenderFilter(const NormalizedDocument* doc) {
  if (doc == nullptr) return nullptr;
  auto f = std::make_shared<TenderFilter>();
  std::unordered_set<std::string> seen;
  for (const Paragraph& p : doc->Paragraphs) {
    std::string_view t = text::TrimSpace(p.Text);
    if (utf8::RuneCount(t) <= 3) continue;
    std::string c = CleanOf(t);
    if (c.empty()) continue;
    if (seen.insert(std::move(c)).second) f->Paragraphs.emplace_back(t);
  }
  if (f->Paragraphs.empty()) return nullptr;
  f->sealContentKey();
  f->Prepare();
  return f;
}

TenderFilterPtr BuildTenderFilterFromParagraphTexts(const std::vector<std::string>& texts) {
  if (texts.empty()) return nullptr;
  NormalizedDocument doc;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string_view t = text::TrimSpace(texts[i]);
    if (t.empty()) continue;
    Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = std::string(t);
    doc.Paragraphs.push_back(std::move(p));
  }
  if (doc.Paragraphs.empty()) return nullptr;
  return BuildTenderFilter(&doc);
}

TenderFilterPtr MergeTenderFilters(const TenderFilterPtr& a, const TenderFilterPtr& b) {
  if (!a) return b;
  if (!b) return a;
  std::vector<std::string> seeds = a->Paragraphs;
  seeds.insert(seeds.end(), b->Paragraphs.begin(), b->Paragraphs.end());
  return BuildTenderFilterFromParagraphTexts(seeds);
}

TenderFilterPtr buildFilterFromSources(const std::vector<std::string>& texts) {
  auto f = std::make_shared<TenderFilter>();
  std::unordered_set<std::string> seen;
  for (const std::string& text : texts) {
    std::string_view t = text::TrimSpace(text);
    if (t.empty()) continue;
    std::string c = CleanOf(t);
    if (c.empty() || !seen.insert(std::move(c)).second) continue;
    f->Paragraphs.emplace_back(t);
  }
  if (!f->Paragraphs.empty()) f->sealContentKey();
  f->Prepare();
  return f;
}

TenderMarkResult MarkTenderParagraphsWithFilter(const std::vector<TextPage>& pages, const TenderFilter* filter,
                                                const std::function<bool(const TextPage&)>& select) {
  TenderMarkResult out;
  out.pages = pages;
  if (filter == nullptr) return out;
  for (TextPage& page : out.pages) {
    if (select && !select(page)) continue;
    TenderVerdict v = filter->Judge(page.Text);
    if (!v.tender) continue;
    page.ExcludedByTender = true;
    page.Excluded = true;
    page.ExcludedReason = "tender";
    page.TenderSource = std::move(v.source);
    ++out.count;
  }
  return out;
}

}  // namespace tendra::normalize
