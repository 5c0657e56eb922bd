#include "backend/domain/normalize/tender_filter.h"

#include <algorithm>
#include <unordered_map>

#include "backend/base/hash.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::normalize {
namespace {

constexpr double kDefaultJaccard = 0.52;
constexpr size_t kWindowRunes = 36;
constexpr size_t kWindowStep = 14;
constexpr size_t kLongRunes = 11;  // "more than 11 runes": long enough for substring rules
// A tender text below this many runes (a table item such as "核心交换机", a
// column header) can share all its 3-grams with a long bidder paragraph that
// merely names it; it marks a text only up to kShortTenderReach times its length.
constexpr size_t kShortTenderRunes = 20;
constexpr size_t kShortTenderReach = 2;

// Whether a tender text of tenderRunes may mark a text of textRunes by the
// similarity rules of the source and chunk tests.
bool TenderTextReaches(size_t tenderRunes, size_t textRunes) {
  return tenderRunes >= kShortTenderRunes || textRunes <= kShortTenderReach * tenderRunes;
}

// A 3-gram is kept as an exact integer: three code points of 21 bits each fill 63
// bits, and a text shorter than three runes (its own single "gram") sets the top
// bit, so two different grams never share a key. Integer keys keep the set
// operations of a 2,000-paragraph bid against a long tender cheap.
using Gram = uint64_t;
constexpr Gram kShortGramBit = 1ULL << 63;

bool IsBlankRune(char32_t r) { return r == U' ' || r == U'\t' || r == U'\n'; }

// The 3-gram set of a compare form, sorted and distinct (the set CharShingles
// gives with n = 3: windows made only of blank, tab and line feed are left out;
// a text of one or two runes is its own gram).
std::vector<Gram> GramsOf(std::string_view text) {
  std::u32string r = utf8::ToRunesDropInvalid(text);
  std::vector<Gram> out;
  if (r.empty()) return out;
  if (r.size() < 3) {
    Gram g = kShortGramBit | (static_cast<Gram>(r.size()) << 42) | static_cast<Gram>(r[0]);
    if (r.size() == 2) g |= static_cast<Gram>(r[1]) << 21;
    out.push_back(g);
    return out;
  }
  out.reserve(r.size() - 2);
  for (size_t i = 0; i + 3 <= r.size(); ++i) {
    if (IsBlankRune(r[i]) && IsBlankRune(r[i + 1]) && IsBlankRune(r[i + 2])) continue;
    out.push_back((static_cast<Gram>(r[i]) << 42) | (static_cast<Gram>(r[i + 1]) << 21) |
                  static_cast<Gram>(r[i + 2]));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}


double Overlap(size_t inter, size_t a, size_t b) {
  if (a == 0 || b == 0) return 0;
  return static_cast<double>(inter) / static_cast<double>(std::min(a, b));
}

std::string CleanOf(std::string_view text) { return CleanPlainTextForCompareWithMap(text).text; }

bool Occurs(std::string_view needle, std::string_view haystack) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

// One distinct compare form among the sources, with what the queries need of it.
struct TenderFilter::Index {
  struct Entry {
    std::string clean;
    size_t runes = 0;
    std::vector<Gram> grams;
    bool seed = false;   // a seed paragraph (substring rule of the chunk test)
    bool chunk = false;  // a chunk (substring and overlap rules of the chunk test)
  };
  std::vector<Entry> entries;
  // gram -> entries holding it. Every rule of the source and chunk tests that can
  // fire needs at least one shared gram (a contained text of 12 runes or more
  // shares all of its grams), so only entries reached here need testing.
  std::unordered_map<Gram, std::vector<uint32_t>> postings;
};

void TenderFilter::addDocShingles(std::string_view cleanText) {
  for (Gram g : GramsOf(cleanText)) docShingles_.insert(g);
}

void TenderFilter::sealContentKey() {
  if (contentKey_.empty()) contentKey_ = hashTenderSourceTexts(Paragraphs);
}

void TenderFilter::Prepare() {
  auto index = std::make_shared<Index>();
  std::unordered_map<std::string, uint32_t> byClean;
  auto add = [&](const std::string& text, bool seed) {
    std::string clean = CleanOf(text::TrimSpace(text));
    if (clean.empty()) return;
    auto [it, fresh] = byClean.emplace(clean, static_cast<uint32_t>(index->entries.size()));
    if (fresh) {
      Index::Entry e;
      e.runes = utf8::RuneCount(clean);
      e.grams = GramsOf(clean);
      e.clean = std::move(clean);
      index->entries.push_back(std::move(e));
    }
    Index::Entry& e = index->entries[it->second];
    (seed ? e.seed : e.chunk) = true;
  };
  for (const std::string& p : Paragraphs) add(p, true);
  for (const std::string& c : Chunks) add(c, false);
  for (uint32_t id = 0; id < index->entries.size(); ++id) {
    for (Gram g : index->entries[id].grams) index->postings[g].push_back(id);
  }
  index_ = std::move(index);
}

std::shared_ptr<const TenderFilter::Index> TenderFilter::IndexOrBuild() const {
  if (index_) return index_;
  // A filter assembled by hand (not by a builder) gets a fresh index per query.
  TenderFilter copy;
  copy.Paragraphs = Paragraphs;
  copy.Chunks = Chunks;
  copy.Prepare();
  return copy.index_;
}

std::string TenderFilter::ContentKey() const {
  if (!contentKey_.empty()) return contentKey_;
  return hashTenderSourceTexts(Paragraphs);
}

std::vector<std::string> TenderFilter::SeedParagraphs() const { return Paragraphs; }

std::vector<std::string> TenderFilter::Sources() const {
  std::vector<std::string> out = Paragraphs;
  std::unordered_set<std::string> seen;
  for (const std::string& p : Paragraphs) seen.insert(CleanOf(p));
  for (const std::string& c : Chunks) {
    if (seen.insert(CleanOf(c)).second) out.push_back(c);
  }
  return out;
}

struct TenderFilter::Query {
  std::string clean;
  size_t runes = 0;
  std::vector<Gram> grams;
  size_t inTender = 0;  // grams that are in the tender set
  // (entry, number of shared grams) for every source entry sharing a gram.
  std::vector<std::pair<uint32_t, uint32_t>> shared;
  std::shared_ptr<const Index> index;
};

TenderFilter::Query TenderFilter::MakeQuery(std::string clean) const {
  Query q;
  q.runes = utf8::RuneCount(clean);
  q.grams = GramsOf(clean);
  q.clean = std::move(clean);
  for (Gram g : q.grams) q.inTender += docShingles_.count(g);
  q.index = IndexOrBuild();
  std::vector<uint32_t> counts(q.index->entries.size(), 0);
  for (Gram g : q.grams) {
    auto it = q.index->postings.find(g);
    if (it == q.index->postings.end()) continue;
    for (uint32_t id : it->second) {
      if (counts[id]++ == 0) q.shared.emplace_back(id, 0);
    }
  }
  for (auto& [id, n] : q.shared) n = counts[id];
  return q;
}

// The source test on a compare form of 4 runes or more. The rules are joined by
// "or" and have no side effects, so the cheap coverage rule goes first.
bool TenderFilter::matchesClean(const Query& q, double threshold) const {
  if (!docShingles_.empty() && q.runes > kLongRunes && !q.grams.empty()) {
    const double coverage = static_cast<double>(q.inTender) / static_cast<double>(q.grams.size());
    if (coverage >= 0.32 || (q.inTender > 7 && coverage >= 0.16)) return true;
  }
  const double t = threshold > 0 ? threshold : kDefaultJaccard;
  for (const auto& [id, inter] : q.shared) {
    const Index::Entry& s = q.index->entries[id];
    if (!TenderTextReaches(s.runes, q.runes)) continue;
    // Equal or contained texts share every 3-gram of the smaller one, so the
    // string searches run only when the counts allow them.
    const bool sInC = inter == s.grams.size();
    const bool cInS = inter == q.grams.size();
    if (sInC && cInS && s.clean == q.clean) return true;
    if (sInC && s.runes > kLongRunes && Occurs(s.clean, q.clean)) return true;
    if (cInS && q.runes > kLongRunes && Occurs(q.clean, s.clean)) return true;
    if (Overlap(inter, q.grams.size(), s.grams.size()) >= 0.45) return true;
    const double uni = static_cast<double>(q.grams.size() + s.grams.size() - inter);
    if (uni > 0 && static_cast<double>(inter) / uni >= t) return true;
  }
  return false;
}

bool TenderFilter::matchesAnyChunk(const Query& q) const {
  if (q.runes < 12) return false;
  for (const auto& [id, inter] : q.shared) {
    const Index::Entry& k = q.index->entries[id];
    if (k.runes <= kLongRunes || !TenderTextReaches(k.runes, q.runes)) continue;
    if (inter == k.grams.size() && Occurs(k.clean, q.clean)) return true;  // contained in the text
    if (k.chunk && Overlap(inter, q.grams.size(), k.grams.size()) >= 0.52) return true;
  }
  return false;
}

bool TenderFilter::Matches(std::string_view text, double jaccardThreshold) const {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  std::string c = CleanOf(t);
  if (utf8::RuneCount(c) < 4) return false;
  return matchesClean(MakeQuery(std::move(c)), jaccardThreshold);
}

bool TenderFilter::shouldExcludeClean(std::string c) const {
  if (utf8::RuneCount(c) < 4) return false;
  const Query q = MakeQuery(std::move(c));
  return matchesClean(q, 0) || matchesAnyChunk(q);
}

bool TenderFilter::ShouldExcludeText(std::string_view text) const {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  return shouldExcludeClean(CleanOf(t));
}

bool TenderFilter::shouldExcludeByShingleCoverage(const std::string& x) const {
  if (utf8::RuneCount(x) < 12) return ShouldExcludeText(x);
  const std::vector<Gram> grams = GramsOf(x);
  if (grams.empty() || docShingles_.empty()) return false;
  size_t inTender = 0;
  for (Gram g : grams) inTender += docShingles_.count(g);
  const double coverage = static_cast<double>(inTender) / static_cast<double>(grams.size());
  return coverage >= 0.18 || (inTender >= 8 && coverage >= 0.16);
}

bool TenderFilter::shouldExcludeSegmentPair(const std::string& ca, const std::string& cb) const {
  struct Side {
    size_t runes;
    std::vector<Gram> grams;
    size_t inTender = 0;
    double coverage = 0;
  };
  auto sideOf = [&](const std::string& c) {
    Side s{utf8::RuneCount(c), GramsOf(c)};
    for (Gram g : s.grams) s.inTender += docShingles_.count(g);
    if (!s.grams.empty() && !docShingles_.empty()) {
      s.coverage = static_cast<double>(s.inTender) / static_cast<double>(s.grams.size());
    }
    return s;
  };
  const Side a = sideOf(ca);
  const Side b = sideOf(cb);
  if (a.runes > kLongRunes && a.coverage >= 0.18) return true;
  if (b.runes > kLongRunes && b.coverage >= 0.18) return true;
  if (a.runes > kLongRunes && a.inTender > 7 && a.coverage >= 0.16) return true;
  if (b.runes > kLongRunes && b.inTender > 7 && b.coverage >= 0.16) return true;
  if (a.coverage < 0.12 || b.coverage < 0.12) return false;
  size_t common = 0;
  size_t commonInTender = 0;
  auto i = a.grams.begin();
  auto j = b.grams.begin();
  while (i != a.grams.end() && j != b.grams.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++common;
      commonInTender += docShingles_.count(*i);
      ++i;
      ++j;
    }
  }
  return common > 2 && static_cast<double>(commonInTender) / static_cast<double>(common) >= 0.32;
}

bool TenderFilter::ShouldExcludeSegment(std::string_view a, std::string_view b) const {
  if (ShouldExcludeText(a) || ShouldExcludeText(b)) return true;
  if (docShingles_.empty()) return false;
  const std::string ca = CleanOf(a);
  const std::string cb = CleanOf(b);
  const size_t ra = utf8::RuneCount(ca);
  const size_t rb = utf8::RuneCount(cb);
  const double ratio = (ra > 0 && rb > 0) ? static_cast<double>(std::min(ra, rb)) /
                                                static_cast<double>(std::max(ra, rb))
                                          : 0.0;
  if (ratio < 0.45) {
    const std::string& shorter = rb < ra ? cb : ca;
    const std::string& longer = rb < ra ? ca : cb;
    const std::vector<Gram> gs = GramsOf(shorter);
    const std::vector<Gram> gl = GramsOf(longer);
    if (Occurs(shorter, longer) || Overlap(ngram::SortedIntersectionSize(gs, gl), gs.size(), gl.size()) >= 0.5) {
      return shouldExcludeByShingleCoverage(shorter);
    }
  }
  return shouldExcludeSegmentPair(ca, cb);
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
  auto chunkStep = [&](std::string_view s) {
    std::string_view t = text::TrimSpace(s);
    if (utf8::RuneCount(t) < 4) return;
    std::string c = CleanOf(t);
    if (c.empty() || !seen.insert(c).second) return;
    if (utf8::RuneCount(c) < 12) return;
    f->Chunks.emplace_back(t);
  };
  for (const Paragraph& p : doc->Paragraphs) {
    std::string_view t = text::TrimSpace(p.Text);
    if (utf8::RuneCount(t) <= 3) continue;
    std::string c = CleanOf(t);
    if (c.empty()) continue;
    if (seen.insert(c).second) f->Paragraphs.emplace_back(t);
    for (const std::string& sentence : splitBySentence(t)) chunkStep(sentence);
  }
  std::string tender = CleanOf(doc->FullText);
  if (tender.empty()) {
    for (const Paragraph& p : doc->Paragraphs) tender += CleanOf(p.Text);
  }
  f->addDocShingles(tender);
  if (!tender.empty()) {
    const std::u32string runes = utf8::ToRunesDropInvalid(tender);
    for (size_t o = 0; o + kWindowRunes <= runes.size(); o += kWindowStep) {
      chunkStep(utf8::FromRunes(std::u32string_view(runes).substr(o, kWindowRunes)));
    }
    if (runes.size() > kLongRunes) chunkStep(tender);
  }
  if (f->Empty()) return nullptr;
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
    if (!doc.Paragraphs.empty()) doc.FullText += '\n';
    doc.FullText += t;
    doc.Paragraphs.push_back(std::move(p));
  }
  if (doc.Paragraphs.empty()) return nullptr;
  return BuildTenderFilter(&doc);
}

TenderFilterPtr MergeTenderFilters(const TenderFilterPtr& a, const TenderFilterPtr& b) {
  if (!a) return b;
  if (!b) return a;
  std::vector<std::string> sources = a->Sources();
  std::vector<std::string> more = b->Sources();
  sources.insert(sources.end(), more.begin(), more.end());
  return BuildTenderFilterFromParagraphTexts(sources);
}

TenderFilterPtr buildFilterFromSources(const std::vector<std::string>& texts) {
  auto f = std::make_shared<TenderFilter>();
  std::unordered_set<std::string> seen;
  for (const std::string& text : texts) {
    std::string_view t = text::TrimSpace(text);
    if (t.empty()) continue;
    std::string c = CleanOf(t);
    if (c.empty() || !seen.insert(c).second) continue;
    f->Paragraphs.emplace_back(t);
    if (utf8::RuneCount(c) > kLongRunes) f->Chunks.emplace_back(t);
    f->addDocShingles(c);
  }
  if (!f->Empty()) f->sealContentKey();
  f->Prepare();
  return f;
}

TenderMarkResult MarkTenderParagraphsWithFilter(const std::vector<TextPage>& pages, const TenderFilter* filter) {
  TenderMarkResult out;
  out.pages = pages;
  if (filter == nullptr) return out;
  for (TextPage& page : out.pages) {
    if (!filter->ShouldExcludeText(page.Text)) continue;
    page.ExcludedByTender = true;
    page.Excluded = true;
    page.ExcludedReason = "tender";
    ++out.count;
  }
  return out;
}

}  // namespace tendra::normalize
