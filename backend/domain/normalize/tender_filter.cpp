#include "backend/domain/normalize/tender_filter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "backend/base/hash.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/platform/textdiff/textdiff.h"

namespace tendra::normalize {
namespace {

constexpr size_t kMinRunes = 4;  // a compare form of 3 runes or fewer ("是", "1套") is never tender text
// The longest label a form or a quoting bidder puts before a colon.
constexpr size_t kFormLabelMaxRunes = 24;
// A quoted clause is a sentence; a short text after a label of the bidder's
// ("致：城区市政建设管理中心") is a value the bidder wrote there.
constexpr size_t kQuotedClauseMinRunes = 20;
// Runes of a label that identify it: the label of a blank is read back to the
// field break before it, at most this far.
constexpr size_t kLabelKeyRunes = 8;
// Equal pieces of two matched texts shorter than this are the diff's noise.
constexpr size_t kSharedPieceMinRunes = 2;
// The longest stretch taken for a piece of two different values rather than text
// the two share: a price or a company name's tail.
constexpr size_t kFragmentMaxRunes = 12;
// A bound on the diff of two matched texts, so one input gives one result.
constexpr int64_t kSharedDiffSteps = 4'000'000;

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

bool IsBlankMark(char32_t c) { return c == U'_' || c == U'＿'; }

// The label that leads to the place at pos: the runes before it, less the
// colons and blanks right before it, back to a field break or a blank, at most
// kLabelKeyRunes of them. The tender's blanks and a bidder's values are keyed
// alike, so a value sits at a blank of the tender when their keys are equal.
std::u32string LabelKey(const std::u32string& r, size_t pos) {
  size_t end = std::min(pos, r.size());
  while (end > 0 && (IsColon(r[end - 1]) || r[end - 1] == U' ' || r[end - 1] == U'\t')) --end;
  size_t start = end;
  while (start > 0 && end - start < kLabelKeyRunes && !IsFieldBreak(r[start - 1]) && !IsBlankMark(r[start - 1]))
    --start;
  return r.substr(start, end - start);
}

// The places where a tender paragraph leaves a value open: a run of "_", a pair
// of brackets with only blanks between them ("（ ）"), and a colon with nothing
// after it (or only a blank).
template <typename Fn>
void ForEachBlank(const std::u32string& s, Fn&& fn) {
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    if (IsBlankMark(s[i])) {
      if (i == 0 || !IsBlankMark(s[i - 1])) fn(i);
      continue;
    }
    if (s[i] == U'（' || s[i] == U'(') {
      size_t j = i + 1;
      while (j < n && (s[j] == U' ' || s[j] == U'\u3000')) ++j;
      if (j < n && (s[j] == U'）' || s[j] == U')')) fn(i);
      continue;
    }
    if (IsColon(s[i])) {
      size_t j = i + 1;
      while (j < n && (s[j] == U' ' || s[j] == U'\t')) ++j;
      if (j == n || IsBlankMark(s[j])) fn(i + 1);
    }
  }
}

// What a coverage verdict needs of one text: which windows are tender windows
// and which runes lie in them.
struct Coverage {
  std::vector<uint8_t> window;   // per window start: found in a tender paragraph
  std::vector<uint8_t> covered;  // per rune
};

// The end of a figure that starts at i: numerals, with separators between them
// ("1,268,000.00", "5.1.2").
size_t FigureEnd(const std::u32string& r, size_t i) {
  static constexpr std::u32string_view kInside = U",.，．";
  size_t e = i;
  while (e < r.size()) {
    if (IsFigureNumeral(r[e])) {
      ++e;
    } else if (kInside.find(r[e]) != std::u32string_view::npos && e + 1 < r.size() && IsFigureNumeral(r[e + 1])) {
      e += 2;
    } else {
      break;
    }
  }
  return e;
}

// Whether the tender paragraph s holds the figure f as a whole figure (not as a
// part of a longer one: "45" is not held by "450").
bool HoldsFigure(const std::u32string& s, std::u32string_view f) {
  if (f.empty()) return false;
  for (size_t at = s.find(f); at != std::u32string::npos; at = s.find(f, at + 1)) {
    const bool before = at > 0 && IsFigureNumeral(s[at - 1]);
    const bool after = at + f.size() < s.size() && IsFigureNumeral(s[at + f.size()]);
    if (!before && !after) return true;
  }
  return false;
}

// The end of a label a bidder leads a quoted clause with: "▶招标要求：",
// "招标文件第5.1.2条要求：", "〔招标要求〕"; 0 when the text has none.
size_t QuoteLabelEnd(const std::u32string& r) {
  static constexpr std::u32string_view kOpen = U"〔【[［";
  static constexpr std::u32string_view kClose = U"〕】]］";
  size_t i = 0;
  while (i < r.size() && r[i] == U' ') ++i;
  if (i < r.size()) {
    if (const size_t k = kOpen.find(r[i]); k != std::u32string_view::npos) {
      const size_t close = r.find(kClose[k], i + 1);
      return close != std::u32string::npos && close - i <= kFormLabelMaxRunes ? close + 1 : 0;
    }
  }
  for (size_t k = 1; k < r.size() && k <= kFormLabelMaxRunes; ++k) {
    if (IsColon(r[k])) return k + 1;
    if (IsFieldBreak(r[k]) && r[k] != U' ') return 0;
  }
  return 0;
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
  std::unordered_set<std::u32string> blankLabels;        // label keys of the tender's open values
};

// One bidder text as the filter reads it.
struct TenderFilter::Reading {
  std::u32string runes;  // compare form
  Coverage cov;
  size_t covered = 0;
  bool exact = false;    // equals a tender paragraph
  bool hasSeed = false;  // some tender paragraph covers part of it
  uint32_t seed = 0;     // the one covering most of it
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
    const std::u32string& seed = index->seeds[i];
    ForEachWindow(seed, [&](size_t at, uint64_t key) {
      index->windows.emplace(key, Index::Loc{i, static_cast<uint32_t>(at)});
    });
    ForEachBlank(seed, [&](size_t at) {
      std::u32string key = LabelKey(seed, at);
      if (!key.empty()) index->blankLabels.insert(std::move(key));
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

TenderFilter::Reading TenderFilter::Read(const Index& index, std::string_view text) {
  Reading out;
  const std::string clean = CleanOf(text::TrimSpace(text));
  out.runes = utf8::ToRunesDropInvalid(clean);
  const std::u32string& r = out.runes;
  const size_t n = r.size();
  out.cov.covered.assign(n, 0);
  if (n == 0) return out;
  if (auto it = index.byClean.find(clean); it != index.byClean.end()) {
    out.exact = true;
    out.hasSeed = true;
    out.seed = it->second;
  }
  if (n < kTenderRunRunes) return out;
  out.cov.window.assign(n - kTenderRunRunes + 1, 0);
  std::unordered_map<uint32_t, size_t> credit;  // seed -> runes it covered first
  size_t coveredEnd = 0;
  ForEachWindow(r, [&](size_t j, uint64_t key) {
    auto it = index.windows.find(key);
    if (it == index.windows.end()) return;
    const std::u32string& seed = index.seeds[it->second.seed];
    if (std::u32string_view(seed).substr(it->second.at, kTenderRunRunes) !=
        std::u32string_view(r).substr(j, kTenderRunRunes)) {
      return;  // a hash collision, not tender text
    }
    out.cov.window[j] = 1;
    const size_t from = std::max(j, coveredEnd);
    const size_t to = j + kTenderRunRunes;
    for (size_t p = from; p < to; ++p) out.cov.covered[p] = 1;
    if (to > from) credit[it->second.seed] += to - from;
    out.covered += to - from;
    coveredEnd = to;
  });
  if (out.exact) return out;
  size_t bestRunes = 0;
  for (const auto& [seed, runes] : credit) {
    if (runes > bestRunes || (runes == bestRunes && seed < out.seed)) {
      out.seed = seed;
      bestRunes = runes;
    }
  }
  out.hasSeed = bestRunes > 0;
  return out;
}

bool TenderFilter::AtBlank(const Index& index, const std::u32string& r, size_t pos) {
  return index.blankLabels.contains(LabelKey(r, pos));
}

bool TenderFilter::TendersFigure(const Index& index, const Reading& rd, size_t from, size_t to) {
  return rd.hasSeed && HoldsFigure(index.seeds[rd.seed], std::u32string_view(rd.runes).substr(from, to - from));
}

bool TenderFilter::HasFillIn(const Index& index, const Reading& rd) {
  const std::u32string& r = rd.runes;
  const auto& covered = rd.cov.covered;
  const size_t n = r.size();
  // A value written where the tender's form leaves one open: right after an
  // uncovered stretch begins, or after a colon within one.
  for (size_t i = 0; i < n; ++i) {
    const bool place = !covered[i] && ((i > 0 && covered[i - 1]) || (i > 0 && IsColon(r[i - 1])));
    if (!place) continue;
    size_t v = i;
    while (v < n && !covered[v] && IsPlaceholder(r[v])) ++v;
    bool word = false;
    for (size_t e = v; e < n && !covered[e] && !IsFieldBreak(r[e]); ++e) word = word || IsWordRune(r[e]);
    if (word && AtBlank(index, r, i)) return true;
  }
  // Figures outside the tender's runs that the covering tender paragraph does
  // not hold (a leading clause number is the bidder's numbering).
  size_t lead = 0;
  static constexpr std::u32string_view kEnumerator = U".．、()（） ";
  while (lead < n && (IsAsciiDigit(r[lead]) || kEnumerator.find(r[lead]) != std::u32string_view::npos)) ++lead;
  for (size_t i = lead; i < n;) {
    if (covered[i] || !IsFigureNumeral(r[i])) {
      ++i;
      continue;
    }
    size_t s = i;
    while (s > 0 && IsFigureNumeral(r[s - 1])) --s;
    const size_t e = FigureEnd(r, s);
    if (!TendersFigure(index, rd, s, e)) return true;
    i = std::max(e, i + 1);
  }
  return false;
}

TenderVerdict TenderFilter::Judge(std::string_view text) const {
  TenderVerdict out;
  if (text::TrimSpace(text).empty()) return out;
  const auto index = IndexOrBuild();
  const Reading rd = Read(*index, text);
  const std::u32string& r = rd.runes;
  const size_t n = r.size();
  if (n < kMinRunes) return out;
  if (rd.exact) {
    out.tender = true;
    out.coverage = 1;
    out.source = Paragraphs[rd.seed];
    return out;
  }
  if (n < kTenderRunRunes || IsFigureText(r)) return out;
  out.coverage = static_cast<double>(rd.covered) / static_cast<double>(n);
  // A label of the bidder's own before a quoted clause ("▶招标要求：") is how
  // the bidder quotes, not what it quotes: the clause is judged without it.
  const size_t label = QuoteLabelEnd(r);
  if (label > 0 && n - label >= kQuotedClauseMinRunes && !AtBlank(*index, r, label)) {
    size_t rest = 0;
    for (size_t i = label; i < n; ++i) rest += rd.cov.covered[i];
    out.coverage = std::max(out.coverage, static_cast<double>(rest) / static_cast<double>(n - label));
  }
  if (out.coverage < kTenderCoverage || !rd.hasSeed || HasFillIn(*index, rd)) return out;
  out.tender = true;
  out.source = Paragraphs[rd.seed];
  return out;
}

std::vector<SharedRun> SharedRuns(const std::u32string& a, const std::u32string& b) {
  std::vector<SharedRun> out;
  if (a.empty() || b.empty()) return out;
  static const textdiff::Differ differ;
  size_t ia = 0;
  size_t ib = 0;
  for (const auto& piece : differ.DiffWithin(a, b, kSharedDiffSteps)) {
    const size_t len = piece.text.size();
    if (piece.op == textdiff::Op::kEqual && len >= kSharedPieceMinRunes) out.push_back({ia, ib, len});
    if (piece.op != textdiff::Op::kInsert) ia += len;
    if (piece.op != textdiff::Op::kDelete) ib += len;
  }
  return out;
}

bool TenderFilter::ShouldExcludeSegment(std::string_view a, std::string_view b, const SharedFactsFn& facts) const {
  if (ShouldExcludeText(a) || ShouldExcludeText(b)) return true;
  const auto index = IndexOrBuild();
  const Reading ra = Read(*index, a);
  const Reading rb = Read(*index, b);
  if (ra.runes.size() < kMinRunes || rb.runes.size() < kMinRunes) return false;
  const std::vector<SharedRun> pieces = SharedRuns(ra.runes, rb.runes);
  auto inTender = [&](const SharedRun& p, size_t k) {
    return ra.cov.covered[p.a + k] != 0 || rb.cov.covered[p.b + k] != 0;
  };
  // A short stretch outside the tender's runs that only ends or starts values
  // the two write differently (the "有限公司" of two company names, the "1,2" of
  // two prices: both texts go on with different words) is a coincidence of two
  // fill-ins, not shared text.
  auto edgeA = [&](size_t i) { return i >= ra.runes.size() || !IsWordRune(ra.runes[i]) || ra.cov.covered[i]; };
  auto edgeB = [&](size_t i) { return i >= rb.runes.size() || !IsWordRune(rb.runes[i]) || rb.cov.covered[i]; };
  size_t shared = 0;
  size_t tender = 0;
  for (const auto& p : pieces) {
    for (size_t k = 0; k < p.len;) {
      size_t e = k;
      if (inTender(p, k)) {
        while (e < p.len && inTender(p, e)) ++e;
        tender += e - k;
        shared += e - k;
        k = e;
        continue;
      }
      while (e < p.len && !inTender(p, e)) ++e;
      // Open on one side: both texts go on with different words there.
      const bool openBefore = k == 0 && p.a > 0 && !edgeA(p.a - 1) && p.b > 0 && !edgeB(p.b - 1);
      const bool openAfter = e == p.len && !edgeA(p.a + e) && !edgeB(p.b + e);
      const bool whole = !openBefore && !openAfter;
      if (!whole && e - k <= kFragmentMaxRunes) {
        k = e;
        continue;
      }
      shared += e - k;
      // A value both bids wrote alike outside the tender's runes (the same
      // price, person, telephone, date or duration) is no form's: the pair
      // stays compared.
      const size_t from = p.a + k;
      const size_t to = p.a + e;
      for (size_t i = from; whole && i < to; ++i) {
        const bool place = i == from || IsColon(ra.runes[i - 1]);
        if (place && IsWordRune(ra.runes[i]) && AtBlank(*index, ra.runes, i)) return false;
        if (!IsFigureNumeral(ra.runes[i]) || (i > from && IsFigureNumeral(ra.runes[i - 1]))) continue;
        const size_t fe = std::min(FigureEnd(ra.runes, i), to);
        const size_t fb = p.b + (i - p.a);
        if (!TendersFigure(*index, ra, i, fe) && !TendersFigure(*index, rb, fb, fb + (fe - i))) return false;
      }
      k = e;
    }
  }
  if (shared == 0 || static_cast<double>(tender) < kTenderCoverage * static_cast<double>(shared)) return false;
  if (facts) {
    for (const std::string& fact : facts(a, b))
      if (!ShouldExcludeText(fact)) return false;
  }
  return true;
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
