/*
 * Measures the passage two texts share and decides from it whether a pair is kept or painted
 * whole. Most judgements first bring both texts to their compare-clean form, then to runes, so
 * that lengths count characters and not bytes. The shared passage comes from the equal runs of the
 * diff; when the diff yields none although 3-grams are shared, a suffix-automaton search supplies
 * it. The keep rules combine that length with the shared 3-gram count and the caller's score,
 * while the paint rule sums all equal runs instead.
 */
#include "backend/domain/similarity/match_overlap.h"

#include <algorithm>
#include <map>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/exact_runs.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::similarity {
namespace {

constexpr int kDisplayOverlapFloor = 10;
constexpr int kQualifyDefaultFloor = 20;
constexpr int kQualifySharedShingles = 15;
constexpr int kQualifyStrongOverlap = 12;
constexpr double kStrongScore = 0.85;
constexpr double kHeadingDifferentScore = 0.9;
constexpr int kHeadingMinOverlap = 4;
constexpr int kNearExactMinRunes = 40;
constexpr double kNearExactCoverage = 0.85;
constexpr int kNearExactMaxDiff = 5;
constexpr double kNearExactMaxDiffShare = 0.08;
constexpr double kContainmentMinRatio = 0.6;
constexpr double kContainmentMaxRatio = 1.4;

int Len(std::u32string_view s) { return static_cast<int>(s.size()); }

// For every start i of s, the length of the longest prefix of s[i:] that occurs
// in o. Runs the suffix automaton of reversed o over reversed s: the longest
// suffix of the read part that occurs in reversed o is the longest window
// starting at the mirrored position. Linear in |s| + |o| on any input, where
// growing windows by repeated search would be quadratic on long texts.
std::vector<int> longestOccurringPrefixes(std::u32string_view s, std::u32string_view o) {
  // A state stands for the substrings that end at the same places in the text read so far. len is
  // the length of its longest one, and link leads to the state of the longest suffix that ends in
  // more places, -1 for the root.
  struct State {
    int len = 0;
    int link = -1;
    std::map<char32_t, int> next;
  };
  std::vector<State> st;
  // A suffix automaton over n runes has at most 2n states, so the vector does not reallocate while
  // it is built.
  st.reserve(2 * o.size() + 1);
  st.emplace_back();
  auto go = [&](int state, char32_t r) {
    const auto& n = st[static_cast<size_t>(state)].next;
    auto it = n.find(r);
    return it == n.end() ? -1 : it->second;
  };
  int last = 0;
  for (auto it = o.rbegin(); it != o.rend(); ++it) {
    const char32_t r = *it;
    const int cur = static_cast<int>(st.size());
    st.push_back(State{st[static_cast<size_t>(last)].len + 1, -1, {}});
    int p = last;
    // Gives each suffix of the old text that could not yet be followed by r a step to the new
    // state. The first suffix that already has such a step ends the walk, since shorter ones have
    // it too.
    while (p != -1 && go(p, r) == -1) {
      st[static_cast<size_t>(p)].next[r] = cur;
      p = st[static_cast<size_t>(p)].link;
    }
    if (p == -1) {
      st[static_cast<size_t>(cur)].link = 0;
    } else if (const int q = go(p, r); st[static_cast<size_t>(p)].len + 1 == st[static_cast<size_t>(q)].len) {
      st[static_cast<size_t>(cur)].link = q;
    } else {
      // Here q also holds strings longer than p's longest plus r, and those do not end at the new
      // position. The clone takes over the shorter ones with q's steps and link; without the
      // split, lengths read from q would be too long.
      const int clone = static_cast<int>(st.size());
      State copy = st[static_cast<size_t>(q)];
      copy.len = st[static_cast<size_t>(p)].len + 1;
      st.push_back(std::move(copy));
      while (p != -1 && go(p, r) == q) {
        st[static_cast<size_t>(p)].next[r] = clone;
        p = st[static_cast<size_t>(p)].link;
      }
      st[static_cast<size_t>(q)].link = clone;
      st[static_cast<size_t>(cur)].link = clone;
    }
    last = cur;
  }
  std::vector<int> out(s.size(), 0);
  int state = 0, len = 0;
  for (size_t j = 0; j < s.size(); ++j) {
    const char32_t r = s[s.size() - 1 - j];
    // Drops runes from the far end of the current window until r can follow it; at the root the
    // length is 0 again. For s "甲乙丙" and o "乙丙丁" the reversed reading gives 1 for 丙, 2 for 乙 and 0
    // for 甲, so the result is {0, 2, 1}.
    while (state != 0 && go(state, r) == -1) {
      state = st[static_cast<size_t>(state)].link;
      len = st[static_cast<size_t>(state)].len;
    }
    if (const int t = go(state, r); t != -1) {
      state = t;
      ++len;
    }
    out[s.size() - 1 - j] = len;
  }
  return out;
}

}  // namespace

std::string trimOverlapPreview(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  if (utf8::RuneCountUpTo(t, kOverlapPreviewRunes) <= static_cast<size_t>(kOverlapPreviewRunes)) {
    return std::string(t);
  }
  // Cuts at a rune boundary, so no UTF-8 sequence is split. A text of exactly 120 runes took the
  // return above and carries no "…".
  std::string out(t.substr(0, utf8::ByteOffsetOfRune(t, kOverlapPreviewRunes)));
  out += "…";
  return out;
}

std::u32string longestCommonSubstring(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return {};
  const ExactRun* best = nullptr;
  // Only runs the diff aligned are candidates. A passage that stands in a different order in the
  // two texts may not be among them, which is one case the 3-gram search in matchOverlapPrepared
  // covers.
  const std::vector<ExactRun> runs = extractEqualRuns(a, b);
  for (const ExactRun& r : runs)
    if (best == nullptr || r.Runes() > best->Runes()) best = &r;
  if (best == nullptr || best->Runes() == 0) return {};
  return std::u32string(a.substr(static_cast<size_t>(best->StartA), static_cast<size_t>(best->Runes())));
}

int sharedShingleCount(std::string_view a, std::string_view b) {
  return static_cast<int>(ngram::SortedIntersectionSize(ngram::Trigrams(a), ngram::Trigrams(b)));
}

std::u32string overlapPreviewFromShingles(std::u32string_view a, std::u32string_view b) {
  const bool aShorter = a.size() <= b.size();
  const std::u32string_view s = aShorter ? a : b;
  const std::u32string_view o = aShorter ? b : a;
  if (s.size() < 3) return std::u32string(s);
  // longest[i]: the longest window of s starting at i that occurs in o. A window
  // grown one rune at a time stops exactly there, since every prefix of an
  // occurring window occurs too; computed for all i at once in linear time.
  const std::vector<int> longest = longestOccurringPrefixes(s, o);
  size_t bestStart = 0;
  int bestLen = 0;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    // The strict comparison keeps the first of equally long windows. When no window reaches 3
    // runes, bestLen stays 0 and the result is empty.
    if (longest[i] >= 3 && longest[i] > bestLen) {
      bestLen = longest[i];
      bestStart = i;
    }
  }
  return std::u32string(s.substr(bestStart, static_cast<size_t>(bestLen)));
}

OverlapResult ExtractMatchOverlap(std::string_view a, std::string_view b) {
  std::string ca = CompareClean(a);
  std::string cb = CompareClean(b);
  // Texts of nothing but punctuation can clean down to nothing; they stop here, before any 3-grams
  // are built.
  if (ca.empty() || cb.empty()) return {};
  return matchOverlapPrepared(makeScoreText(std::move(ca)), makeScoreText(std::move(cb)));
}

OverlapResult matchOverlapPrepared(const ScoreText& a, const ScoreText& b) {
  if (a.clean.empty() || b.clean.empty()) return {};
  OverlapResult out;
  out.Shared = static_cast<int>(ngram::SortedIntersectionSize(a.grams, b.grams));
  std::u32string source = longestCommonSubstring(a.runes, b.runes);
  if (source.empty() && out.Shared > 0) source = overlapPreviewFromShingles(a.runes, b.runes);
  // Runes counts the whole passage before trimming and shortening, so a 150-rune passage reports
  // 150 with a preview of 120 runes plus "…".
  out.Runes = Len(source);
  out.Preview = trimOverlapPreview(utf8::FromRunes(source));
  // Last resort, so that texts with shared 3-grams still show something: the start of the shorter
  // text. Runes is left as it was, so the preview may then be longer than Runes says.
  if (out.Preview.empty() && out.Shared > 0)
    out.Preview = trimOverlapPreview(a.runes.size() <= b.runes.size() ? a.clean : b.clean);
  return out;
}

OverlapResult ExtractDisplayMatchOverlap(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return {};
  const std::u32string display = longestCommonSubstring(utf8::ToRunes(a), utf8::ToRunes(b));
  const int n = Len(display);
  if (n < kDisplayOverlapFloor) {
    // A character that cleaning drops can split the displayed run: with 9 runes on one side of it
    // and 5 on the other, the display finds 9 and the clean forms 14, so the clean result wins. At
    // 10 displayed runes the clean forms are not asked.
    OverlapResult clean = ExtractMatchOverlap(a, b);
    if (clean.Runes > n) return clean;
  }
  return OverlapResult{trimOverlapPreview(utf8::FromRunes(display)), n, 0};
}

bool QualifySegmentMatchWithFloor(std::string_view a, std::string_view b, int floor, double score) {
  const OverlapResult o = ExtractMatchOverlap(a, b);
  // The default floor serves the plain length test only; the strong-score test
  // takes the floor as given, so a floor of 0 asks 12 runes there.
  if (o.Runes >= (floor > 0 ? floor : kQualifyDefaultFloor)) return true;
  if (o.Shared >= kQualifySharedShingles) return true;
  // With floor 20, a 19-rune overlap fails even at score 0.9, since max(12, 20) is 20; with floor
  // 0 it passes from 0.85 on.
  return score >= kStrongScore && o.Runes >= std::max(kQualifyStrongOverlap, floor);
}

bool QualifyHeadingPair(std::string_view a, std::string_view b, double score) {
  if (score < kStrongScore) return false;
  const std::string ca = CompareClean(a);
  const std::string cb = CompareClean(b);
  if (ca.empty() || cb.empty()) return false;
  // Equal headings need only 2 runes, so "总则" passes and "总" does not. Different ones must meet
  // the stricter score and overlap below.
  if (ca == cb) return utf8::RuneCount(ca) >= 2;
  return score >= kHeadingDifferentScore && ExtractMatchOverlap(a, b).Runes >= kHeadingMinOverlap;
}

bool isAsymmetricContainment(std::string_view cleanA, std::string_view cleanB) {
  if (cleanA.empty() || cleanB.empty() || cleanA == cleanB) return false;
  if (!text::Contains(cleanA, cleanB) && !text::Contains(cleanB, cleanA)) return false;
  const double ratio =
      static_cast<double>(utf8::RuneCount(cleanA)) / static_cast<double>(utf8::RuneCount(cleanB));
  // Both bounds lie inside the band: 6 runes within 10 give exactly 0.6 and do not count as
  // asymmetric, 5 within 10 do.
  return ratio < kContainmentMinRatio || ratio > kContainmentMaxRatio;
}

int lcsRuneLen(std::u32string_view a, std::u32string_view b) {
  int n = 0;
  for (const ExactRun& r : extractEqualRuns(a, b)) n += r.Runes();
  return n;
}

CoverageAndDiff nearExactCoverageAndDiff(std::u32string_view a, std::u32string_view b) {
  const int total = Len(a) + Len(b);
  // Keeps the division below from a zero total; with one side empty, all runes of the other count
  // as difference.
  if (a.empty() || b.empty()) return {total, 0.0};
  const int common = lcsRuneLen(a, b);
  // Each common rune is present on both sides, hence the 2. Two 200-rune texts with 4 runes
  // replaced have 196 in common: a difference of 400 - 392 = 8 and a coverage of 392 / 400 = 0.98.
  return {total - 2 * common, 2.0 * common / total};
}

std::string NearExactPaintMode(std::string_view a, std::string_view b, double score) {
  if (score < kStrongScore) return "";
  const std::string ca = CompareClean(a);
  const std::string cb = CompareClean(b);
  // A text inside a much longer one may score high, yet painting the pair whole would also mark
  // the part only one side has.
  if (isAsymmetricContainment(ca, cb)) return "";
  const std::u32string ra = utf8::ToRunes(ca);
  const std::u32string rb = utf8::ToRunes(cb);
  if (Len(ra) < kNearExactMinRunes || Len(rb) < kNearExactMinRunes) return "";
  const CoverageAndDiff cd = nearExactCoverageAndDiff(ra, rb);
  if (cd.Coverage < kNearExactCoverage) return "";
  const int m = std::min(Len(ra), Len(rb));
  // The fixed allowance of 5 helps short pairs: at 40 runes 8 % would permit only 3. On long pairs
  // the share takes over, so at 200 runes a difference of 8 (4 %) passes and 20 (10 %) does not.
  const bool near = cd.Diff <= kNearExactMaxDiff || static_cast<double>(cd.Diff) / m <= kNearExactMaxDiffShare;
  if (!near) return "";
  return CompareClean(ca) == CompareClean(cb) ? "exact" : "approx";
}

}  // namespace tendra::similarity
