/*
 * Reduces grids of repeated text pairs to zips and turns lists of matches into an alignment and an
 * evidence score. Both pick functions feed one shared routine, which drops low scores, groups
 * occurrences by a signature of their cleaned texts and passes each group's index pairs to
 * zipOrderedPairs; the positions that come back select the original entries. MatchCells serves the
 * same path while letting many light index pairs share one stored content. Scoring is separate: it
 * sums the overlap of the matches and sets it against the mean document length.
 */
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

// Keeps the two halves apart: without it "ab" with "c" and "a" with "bc" would give the same
// signature.
constexpr char kSignatureSeparator = '\x01';

int TrimmedRunes(std::string_view s) { return static_cast<int>(utf8::RuneCount(text::TrimSpace(s))); }

}  // namespace

std::string signatureOfCleanTexts(std::string_view ca, std::string_view cb) {
  // A blank side would put unrelated matches into one group, so it yields the empty string, which
  // the grouping code treats as no signature.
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

std::vector<size_t> zipOrderedPairs(std::span<const SegPairKey> group) {
  std::map<SegPairKey, size_t> byPair;
  std::set<int> as;
  std::set<int> bs;
  for (size_t i = 0; i < group.size(); ++i) {
    byPair[group[i]] = i;  // a later match of the same pair counts
    as.insert(group[i].first);
    bs.insert(group[i].second);
  }
  // Two copies on one side only, such as (10,20) and (11,20), are not a paragraph repeated in both
  // documents.
  if (as.size() < 2 || bs.size() < 2) return {};
  std::vector<size_t> out;
  std::set<int> used;
  // The pairs of one A index are adjacent in the map, by B index ascending.
  auto it = byPair.begin();
  // Greedy walk: for the grid of A 1, 4, 7 and B 2, 5, index 1 takes 2, index 4 finds 2 used and
  // takes 5, and 7 gets nothing.
  for (int a : as) {
    bool taken = false;
    for (; it != byPair.end() && it->first.first == a; ++it) {
      // Keeps stepping after a hit instead of breaking out, so that the shared iterator reaches
      // the next A index.
      if (taken || used.contains(it->first.second)) continue;
      out.push_back(it->second);
      used.insert(it->first.second);
      taken = true;
    }
  }
  if (out.size() < 2) return {};
  return out;
}

std::vector<SegmentMatch> zipOrderedPairMatches(std::span<const SegmentMatch> group) {
  std::vector<SegPairKey> pairs;
  pairs.reserve(group.size());
  for (const SegmentMatch& m : group) pairs.emplace_back(m.SegAIndex, m.SegBIndex);
  std::vector<SegmentMatch> out;
  for (size_t i : zipOrderedPairs(pairs)) out.push_back(group[i]);
  return out;
}

namespace {

// The zipped positions among n occurrences, each given as its paragraph pair
// and its content: groups in the order of their first qualifying occurrence, a
// signature found once per content and once per distinct text pair.
template <class Occurrence>
std::vector<size_t> RepeatedZip(size_t n, std::span<const SegmentMatch> contents, Occurrence occurrence,
                                double minScore) {
  if (n == 0 || !(minScore > 0)) return {};
  // Clean forms by raw text: the contents outlive the call.
  std::unordered_map<std::string_view, std::string> cleanOf;
  // Returned references stay valid while later texts are added, since unordered_map does not move
  // its elements on a rehash; the signature call below holds two at once.
  const auto clean = [&](std::string_view text) -> const std::string& {
    auto [it, fresh] = cleanOf.try_emplace(text);
    if (fresh) it->second = cleanPlainCached(text, nullptr);
    return it->second;
  };
  std::unordered_map<std::string, size_t> groupOf;
  // Two markers outside the real group numbers: no group means the signature was empty, unknown
  // means the content has not been looked up yet.
  constexpr size_t kNoGroup = static_cast<size_t>(-1);
  constexpr size_t kUnknown = static_cast<size_t>(-2);
  std::unordered_map<TextPair, size_t, TextPairHash> groupOfTexts;
  std::vector<size_t> groupOfContent(contents.size(), kUnknown);
  std::vector<std::vector<SegPairKey>> groups;
  std::vector<std::vector<size_t>> positions;
  for (size_t i = 0; i < n; ++i) {
    const auto [pair, content] = occurrence(i);
    const SegmentMatch& m = contents[content];
    // Filtered before grouping, so a weak occurrence neither counts as a copy nor fixes its
    // group's place in the output.
    if (m.Score < minScore) continue;
    size_t& g = groupOfContent[content];
    if (g == kUnknown) {
      auto [known, first] = groupOfTexts.try_emplace(TextPair{m.TextA, m.TextB}, kNoGroup);
      if (first) {
        std::string sig = signatureOfCleanTexts(clean(m.TextA), clean(m.TextB));
        if (!sig.empty()) {
          // Raw texts that differ but clean to the same form meet here in one group; the next free
          // number is used only if the signature is new.
          auto [it, fresh] = groupOf.try_emplace(std::move(sig), groups.size());
          if (fresh) {
            groups.emplace_back();
            positions.emplace_back();
          }
          known->second = it->second;
        }
      }
      g = known->second;
    }
    if (g == kNoGroup) continue;
    groups[g].push_back(pair);
    positions[g].push_back(i);
  }
  std::vector<size_t> out;
  // The zip answers with positions inside the group, which positions[g] turns back into occurrence
  // numbers.
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t k : zipOrderedPairs(groups[g])) out.push_back(positions[g][k]);
  return out;
}

}  // namespace

std::vector<MatchCell> pickRepeatedPairCells(const MatchCells& matches, double minScore) {
  const auto occurrence = [&](size_t i) {
    const MatchCell& c = matches.cells[i];
    return std::pair<SegPairKey, size_t>{{c.a, c.b}, c.content};
  };
  std::vector<MatchCell> out;
  for (size_t i : RepeatedZip(matches.cells.size(), matches.contents, occurrence, minScore))
    out.push_back(matches.cells[i]);
  return out;
}

std::vector<SegmentMatch> pickRepeatedPairMatches(std::span<const SegmentMatch> matches, double minScore) {
  const auto occurrence = [&](size_t i) {
    return std::pair<SegPairKey, size_t>{{matches[i].SegAIndex, matches[i].SegBIndex}, i};
  };
  std::vector<SegmentMatch> out;
  for (size_t i : RepeatedZip(matches.size(), matches, occurrence, minScore)) out.push_back(matches[i]);
  return out;
}

SegmentMatch MatchCells::At(const MatchCell& c) const {
  SegmentMatch m = contents[c.content];
  m.SegAIndex = c.a;
  m.SegBIndex = c.b;
  // The copied match still points at the content's evidence object; without a fresh one, a change
  // made through one cell would show in the other cells of that content.
  if (m.AnchorEvidence) m.AnchorEvidence = std::make_shared<AnchorEvidence>(*m.AnchorEvidence);
  return m;
}

std::vector<SegmentMatch> MatchCells::Expand() const {
  std::vector<SegmentMatch> out;
  out.reserve(cells.size());
  for (const MatchCell& c : cells) out.push_back(At(c));
  return out;
}

MatchCells MatchCells::Of(std::vector<SegmentMatch> matches) {
  MatchCells out;
  out.cells.reserve(matches.size());
  for (size_t i = 0; i < matches.size(); ++i)
    out.cells.push_back({matches[i].SegAIndex, matches[i].SegBIndex, static_cast<uint32_t>(i)});
  // Moved last, because the loop above still reads the indexes from matches.
  out.contents = std::move(matches);
  return out;
}

std::unordered_set<std::string> repeatedPairTextKeys(std::span<const SegmentMatch> matches) {
  CleanTextCache cache;
  std::unordered_map<TextPair, int, TextPairHash> byTexts;
  for (const SegmentMatch& m : matches) ++byTexts[TextPair{m.TextA, m.TextB}];
  std::unordered_map<std::string, int> counts;
  for (const auto& [texts, n] : byTexts) {
    std::string sig = signatureOfCleanTexts(cleanPlainCached(texts.a, &cache), cleanPlainCached(texts.b, &cache));
    // Added up per signature, since different raw texts can share a clean form; the sums do not
    // depend on the map's order.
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
    // Both indexes must grow, so a match that lies before an accepted one is dropped: after (2,2)
    // at 0.9, (1,1) at 0.8 is refused and (3,3) at 0.7 is taken.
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
  // Reached when at least one text is blank: gives the length of the other, or 0 if both are.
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
    // Exact comparison, without trimming or lower-casing; a match with no tier enters no counter
    // but still adds its overlap.
    if (m.EvidenceTier == kTierBlue) ++r.Blue;
    else if (m.EvidenceTier == kTierRed) ++r.Red;
    else if (m.EvidenceTier == kTierOrange) ++r.Orange;
    sum += MatchOverlapRunes(m);
  }
  const long long total = static_cast<long long>(lengthA) + lengthB;
  if (sum <= 0 || total <= 0) return r;
  // Halved as an integer: lengths 3 and 0 give 1, and a total of 1 gives 0, which leaves the score
  // at 0.
  const long long mean = total / 2;
  if (mean <= 0) return r;
  r.Score = std::min(1.0, static_cast<double>(sum) / static_cast<double>(mean));
  return r;
}

}  // namespace tendra::similarity
