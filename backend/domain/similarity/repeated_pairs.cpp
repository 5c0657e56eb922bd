#include "backend/domain/similarity/repeated_pairs.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/paragraph_score.h"

namespace tendra::similarity {
namespace {

constexpr char kSignatureSeparator = '\x01';

int TrimmedRunes(std::string_view s) { return static_cast<int>(utf8::RuneCount(text::TrimSpace(s))); }

}  // namespace

std::string signatureOfCleanTexts(std::string_view ca, std::string_view cb) {
  if (ca.empty() || cb.empty()) return {};
  std::string s;
  s.reserve(ca.size() + cb.size() + 1);
  s += ca;
  s += kSignatureSeparator;
  s += cb;
  return s;
}

std::string repeatedPairSignature(std::string_view textA, std::string_view textB) {
  return signatureOfCleanTexts(cleanPlainCached(textA, nullptr), cleanPlainCached(textB, nullptr));
}

std::vector<SegmentMatch> zipOrderedPairMatches(std::span<const SegmentMatch> group) {
  std::map<std::pair<int, int>, const SegmentMatch*> byPair;
  std::set<int> as;
  std::set<int> bs;
  for (const SegmentMatch& m : group) {
    byPair[{m.SegAIndex, m.SegBIndex}] = &m;  // a later match of the same pair counts
    as.insert(m.SegAIndex);
    bs.insert(m.SegBIndex);
  }
  if (as.size() < 2 || bs.size() < 2) return {};
  std::vector<SegmentMatch> out;
  std::set<int> used;
  for (int a : as) {
    for (int b : bs) {
      if (used.contains(b)) continue;
      auto it = byPair.find({a, b});
      if (it == byPair.end()) continue;
      out.push_back(*it->second);
      used.insert(b);
      break;
    }
  }
  if (out.size() < 2) return {};
  return out;
}

std::vector<SegmentMatch> pickRepeatedPairMatches(std::span<const SegmentMatch> matches, double minScore) {
  if (matches.empty() || !(minScore > 0)) return {};
  CleanTextCache cache;
  std::unordered_map<std::string, size_t> groupOf;
  // Recurring text pairs find their group once: no signature per occurrence.
  constexpr size_t kNoGroup = static_cast<size_t>(-1);
  std::unordered_map<TextPair, size_t, TextPairHash> groupOfTexts;
  std::vector<std::vector<SegmentMatch>> groups;
  for (const SegmentMatch& m : matches) {
    if (m.Score < minScore) continue;
    auto [known, first] = groupOfTexts.try_emplace(TextPair{m.TextA, m.TextB}, kNoGroup);
    if (first) {
      std::string sig = signatureOfCleanTexts(cleanPlainCached(m.TextA, &cache), cleanPlainCached(m.TextB, &cache));
      if (sig.empty()) continue;
      auto [it, fresh] = groupOf.try_emplace(std::move(sig), groups.size());
      if (fresh) groups.emplace_back();
      known->second = it->second;
    }
    if (known->second == kNoGroup) continue;
    groups[known->second].push_back(m);
  }
  std::vector<SegmentMatch> out;
  for (const auto& g : groups) {
    std::vector<SegmentMatch> zipped = zipOrderedPairMatches(g);
    for (SegmentMatch& m : zipped) out.push_back(std::move(m));
  }
  return out;
}

std::unordered_set<std::string> repeatedPairTextKeys(std::span<const SegmentMatch> matches) {
  CleanTextCache cache;
  std::unordered_map<TextPair, int, TextPairHash> byTexts;
  for (const SegmentMatch& m : matches) ++byTexts[TextPair{m.TextA, m.TextB}];
  std::unordered_map<std::string, int> counts;
  for (const auto& [texts, n] : byTexts) {
    std::string sig = signatureOfCleanTexts(cleanPlainCached(texts.a, &cache), cleanPlainCached(texts.b, &cache));
    if (!sig.empty()) counts[std::move(sig)] += n;
  }
  std::unordered_set<std::string> keys;
  for (auto& [sig, n] : counts)
    if (n > 1) keys.insert(sig);
  return keys;
}

std::vector<SegmentMatch> AlignSegments(std::span<const SegmentMatch> matches) {
  if (matches.empty()) return {};
  std::vector<const SegmentMatch*> sorted;
  for (const SegmentMatch& m : matches) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(), [](const SegmentMatch* x, const SegmentMatch* y) {
    if (x->Score != y->Score) return x->Score > y->Score;
    if (x->SegAIndex != y->SegAIndex) return x->SegAIndex < y->SegAIndex;
    return x->SegBIndex < y->SegBIndex;
  });
  int lastA = -1;
  int lastB = -1;
  std::vector<SegmentMatch> out;
  for (const SegmentMatch* m : sorted) {
    if (m->SegAIndex > lastA && m->SegBIndex > lastB) {
      out.push_back(*m);
      lastA = m->SegAIndex;
      lastB = m->SegBIndex;
    }
  }
  sortBySegIndex(out);
  return out;
}

void sortBySegIndex(std::vector<SegmentMatch>& matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const SegmentMatch& x, const SegmentMatch& y) {
    if (x.SegAIndex != y.SegAIndex) return x.SegAIndex < y.SegAIndex;
    return x.SegBIndex < y.SegBIndex;
  });
}

int MatchOverlapRunes(const SegmentMatch& m) {
  if (m.AnchorEvidence && m.AnchorEvidence->AnchorTotal > 0) return m.AnchorEvidence->AnchorTotal;
  const int a = TrimmedRunes(m.TextA);
  const int b = TrimmedRunes(m.TextB);
  if (a > 0 && b > 0) return std::min(a, b);
  return std::max(a, b);
}

int ParagraphsRuneCount(std::span<const normalize::Paragraph> paragraphs) {
  int n = 0;
  for (const normalize::Paragraph& p : paragraphs) {
    const int t = TrimmedRunes(p.Text);
    n += t > 0 ? t : TrimmedRunes(p.RawText);
  }
  return n;
}

EvidenceAggregate AggregateEvidenceScore(std::span<const SegmentMatch> matches, int lengthA, int lengthB) {
  EvidenceAggregate r;
  if (matches.empty()) return r;
  long long sum = 0;
  for (const SegmentMatch& m : matches) {
    if (m.EvidenceTier == kTierBlue) ++r.Blue;
    else if (m.EvidenceTier == kTierRed) ++r.Red;
    else if (m.EvidenceTier == kTierOrange) ++r.Orange;
    sum += MatchOverlapRunes(m);
  }
  const long long total = static_cast<long long>(lengthA) + lengthB;
  if (sum <= 0 || total <= 0) return r;
  const long long mean = total / 2;
  if (mean <= 0) return r;
  r.Score = std::min(1.0, static_cast<double>(sum) / static_cast<double>(mean));
  return r;
}

}  // namespace tendra::similarity
