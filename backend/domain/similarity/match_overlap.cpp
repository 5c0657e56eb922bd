#include "backend/domain/similarity/match_overlap.h"

#include <algorithm>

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

}  // namespace

std::string trimOverlapPreview(std::string_view text) {
  const std::string_view t = text::TrimSpace(text);
  if (utf8::RuneCountUpTo(t, kOverlapPreviewRunes) <= static_cast<size_t>(kOverlapPreviewRunes)) {
    return std::string(t);
  }
  std::string out(t.substr(0, utf8::ByteOffsetOfRune(t, kOverlapPreviewRunes)));
  out += "…";
  return out;
}

std::u32string longestCommonSubstring(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return {};
  const ExactRun* best = nullptr;
  const std::vector<ExactRun> runs = extractEqualRuns(a, b);
  for (const ExactRun& r : runs)
    if (best == nullptr || r.Runes() > best->Runes()) best = &r;
  if (best == nullptr || best->Runes() == 0) return {};
  return std::u32string(a.substr(static_cast<size_t>(best->StartA), static_cast<size_t>(best->Runes())));
}

int sharedShingleCount(std::string_view a, std::string_view b) {
  const ngram::ShingleSet sa = ngram::CharShingles(a, 3);
  if (sa.empty()) return 0;
  const ngram::ShingleSet sb = ngram::CharShingles(b, 3);
  const ngram::ShingleSet& small = sa.size() <= sb.size() ? sa : sb;
  const ngram::ShingleSet& large = sa.size() <= sb.size() ? sb : sa;
  int n = 0;
  for (const std::string& s : small) n += static_cast<int>(large.count(s));
  return n;
}

std::u32string overlapPreviewFromShingles(std::u32string_view a, std::u32string_view b) {
  const bool aShorter = a.size() <= b.size();
  const std::u32string_view s = aShorter ? a : b;
  const std::u32string_view o = aShorter ? b : a;
  if (s.size() < 3) return std::u32string(s);
  size_t bestStart = 0, bestLen = 0;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    size_t pos = o.find(s.substr(i, 3));
    if (pos == std::u32string_view::npos) continue;
    size_t len = 3;
    // The first place of a longer window is never before that of a shorter one.
    while (i + len < s.size()) {
      const size_t next = o.find(s.substr(i, len + 1), pos);
      if (next == std::u32string_view::npos) break;
      pos = next;
      ++len;
    }
    if (len > bestLen) {
      bestLen = len;
      bestStart = i;
    }
  }
  return std::u32string(s.substr(bestStart, bestLen));
}

OverlapResult ExtractMatchOverlap(std::string_view a, std::string_view b) {
  const std::string ca = CompareClean(a);
  const std::string cb = CompareClean(b);
  if (ca.empty() || cb.empty()) return {};
  OverlapResult out;
  out.Shared = sharedShingleCount(ca, cb);
  const std::u32string ra = utf8::ToRunes(ca);
  const std::u32string rb = utf8::ToRunes(cb);
  std::u32string source = longestCommonSubstring(ra, rb);
  if (source.empty() && out.Shared > 0) source = overlapPreviewFromShingles(ra, rb);
  out.Runes = Len(source);
  out.Preview = trimOverlapPreview(utf8::FromRunes(source));
  if (out.Preview.empty() && out.Shared > 0) out.Preview = trimOverlapPreview(ra.size() <= rb.size() ? ca : cb);
  return out;
}

OverlapResult ExtractDisplayMatchOverlap(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return {};
  const std::u32string display = longestCommonSubstring(utf8::ToRunes(a), utf8::ToRunes(b));
  const int n = Len(display);
  if (n < kDisplayOverlapFloor) {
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
  return score >= kStrongScore && o.Runes >= std::max(kQualifyStrongOverlap, floor);
}

bool QualifyHeadingPair(std::string_view a, std::string_view b, double score) {
  if (score < kStrongScore) return false;
  const std::string ca = CompareClean(a);
  const std::string cb = CompareClean(b);
  if (ca.empty() || cb.empty()) return false;
  if (ca == cb) return utf8::RuneCount(ca) >= 2;
  return score >= kHeadingDifferentScore && ExtractMatchOverlap(a, b).Runes >= kHeadingMinOverlap;
}

bool isAsymmetricContainment(std::string_view cleanA, std::string_view cleanB) {
  if (cleanA.empty() || cleanB.empty() || cleanA == cleanB) return false;
  if (!text::Contains(cleanA, cleanB) && !text::Contains(cleanB, cleanA)) return false;
  const double ratio =
      static_cast<double>(utf8::RuneCount(cleanA)) / static_cast<double>(utf8::RuneCount(cleanB));
  return ratio < kContainmentMinRatio || ratio > kContainmentMaxRatio;
}

int lcsRuneLen(std::u32string_view a, std::u32string_view b) {
  int n = 0;
  for (const ExactRun& r : extractEqualRuns(a, b)) n += r.Runes();
  return n;
}

CoverageAndDiff nearExactCoverageAndDiff(std::u32string_view a, std::u32string_view b) {
  const int total = Len(a) + Len(b);
  if (a.empty() || b.empty()) return {total, 0.0};
  const int common = lcsRuneLen(a, b);
  return {total - 2 * common, 2.0 * common / total};
}

std::string NearExactPaintMode(std::string_view a, std::string_view b, double score) {
  if (score < kStrongScore) return "";
  const std::string ca = CompareClean(a);
  const std::string cb = CompareClean(b);
  if (isAsymmetricContainment(ca, cb)) return "";
  const std::u32string ra = utf8::ToRunes(ca);
  const std::u32string rb = utf8::ToRunes(cb);
  if (Len(ra) < kNearExactMinRunes || Len(rb) < kNearExactMinRunes) return "";
  const CoverageAndDiff cd = nearExactCoverageAndDiff(ra, rb);
  if (cd.Coverage < kNearExactCoverage) return "";
  const int m = std::min(Len(ra), Len(rb));
  const bool near = cd.Diff <= kNearExactMaxDiff || static_cast<double>(cd.Diff) / m <= kNearExactMaxDiffShare;
  if (!near) return "";
  return CompareClean(ca) == CompareClean(cb) ? "exact" : "approx";
}

}  // namespace tendra::similarity
