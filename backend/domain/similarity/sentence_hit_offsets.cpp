/*
 * Places a hit in a paragraph's stripped text in two stages. The needle is first sought on the
 * compare form and its range carried back through the normToRaw map. If that gives nothing, the
 * anchor search runs on the stripped text itself, from the sentence's summed start and then over
 * the whole. In both stages that start only chooses between occurrences, so a match outside the
 * sentence is still accepted.
 */
#include "backend/domain/similarity/sentence_hit_offsets.h"

#include <algorithm>
#include <climits>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/anchor/anchor.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::similarity {

int sentenceRuneOffset(int sentenceIndex, const normalize::Paragraph& p) {
  if (sentenceIndex < 0) return 0;
  long long offset = 0;
  // Counting stops at the first Index not below sentenceIndex, so Sentences must be in ascending
  // Index order. With stripped texts of 3, 2 and 1 runes, index 2 gives 5 and index 9 gives 6.
  for (const normalize::SentenceUnit& s : p.Sentences) {
    if (s.Index >= sentenceIndex) break;
    offset += static_cast<long long>(utf8::RuneCount(parse::StripLegacyMarkup(s.Text)));
  }
  return static_cast<int>(std::min<long long>(offset, INT_MAX));
}

std::optional<RuneSpan> findRuneRange(std::u32string_view text, std::u32string_view needle, size_t from) {
  // An empty needle is refused because find would match it at once and give a span of no runes.
  if (text.empty() || needle.empty() || needle.size() > text.size() || from > text.size()) return std::nullopt;
  const size_t at = text.find(needle, from);
  if (at == std::u32string_view::npos) return std::nullopt;
  return RuneSpan{static_cast<int>(at), static_cast<int>(at + needle.size())};
}

std::optional<RuneSpan> mapCompareRangeToDisplay(const std::vector<int>& compareToDisplay, int start, int end) {
  int lo = INT_MAX;
  int hi = -1;
  const int n = static_cast<int>(compareToDisplay.size());
  // Negative entries have no display rune and are skipped. For the map {3, -1, 7, 9} and range [0,
  // 3), lo is 3 and hi is 7, giving {3, 8}: display runes between the mapped ones fall inside the
  // span.
  for (int i = std::max(start, 0); i < end && i < n; ++i) {
    const int d = compareToDisplay[static_cast<size_t>(i)];
    if (d < 0) continue;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  if (hi < 0) return std::nullopt;
  return RuneSpan{lo, hi + 1};
}

std::optional<RuneSpan> locateNeedleViaCompareMap(std::string_view display, std::string_view needle,
                                                       int sentenceIndex, const normalize::Paragraph& p) {
  const normalize::CompareForm form = normalize::CleanPlainTextForCompareWithMap(display);
  const std::vector<int>& map = form.map.normToRaw;
  if (form.text.empty() || map.empty()) return std::nullopt;
  std::string cneedle = normalize::CleanPlainTextForCompareWithMap(needle).text;
  if (cneedle.empty()) cneedle = std::string(needle);
  const std::u32string ctext = utf8::ToRunes(form.text);
  const std::u32string cn = utf8::ToRunes(cneedle);
  const auto first = findRuneRange(ctext, cn);
  if (!first) return std::nullopt;
  const auto span = mapCompareRangeToDisplay(map, first->Start, first->End);
  if (!span) return std::nullopt;
  const int offset = sentenceRuneOffset(sentenceIndex, p);
  // A match that reaches past offset is kept. With offset 19, a first span of {0, 6} triggers the
  // second search, which can give {19, 25}.
  if (offset > 0 && span->End <= offset) {
    // The first occurrence lies before the sentence: search again from the
    // first compare rune at or after the sentence start.
    const auto it = std::find_if(map.begin(), map.end(), [&](int d) { return d >= offset; });
    const size_t pos = static_cast<size_t>(it - map.begin());
    // At pos 0 the search would only find the first occurrence again. If no later one is found or
    // mapped, the earlier span is still returned.
    if (it != map.end() && pos > 0 && pos < ctext.size()) {
      if (const auto again = findRuneRange(ctext, cn, pos)) {
        if (const auto mapped = mapCompareRangeToDisplay(map, again->Start, again->End)) return mapped;
      }
    }
  }
  return span;
}

std::optional<RuneSpan> SentenceHitLocalSpan(int sentenceIndex, std::string_view overlapPreview,
                                                  std::string_view sentenceText, const normalize::Paragraph& p) {
  const std::string display = parse::StripLegacyMarkup(p.Text);
  std::string_view needle = text::TrimSpace(overlapPreview);
  if (needle.empty()) needle = text::TrimSpace(sentenceText);
  if (needle.empty() || display.empty()) return std::nullopt;
  if (auto span = locateNeedleViaCompareMap(display, needle, sentenceIndex, p)) return span;
  const int offset = sentenceRuneOffset(sentenceIndex, p);
  if (offset > 0 && static_cast<size_t>(offset) < utf8::RuneCount(display)) {
    // The offset counts runes but substr takes bytes, hence the conversion. The match is relative
    // to rest, so {2, 8} with offset 19 becomes {21, 27}.
    const std::string_view rest = std::string_view(display).substr(utf8::ByteOffsetOfRune(display, offset));
    if (const auto r = anchor::FindOverlapInParagraph(rest, needle)) {
      return RuneSpan{r->Start + offset, r->End + offset};
    }
  }
  if (const auto r = anchor::FindOverlapInParagraph(display, needle)) return RuneSpan{r->Start, r->End};
  return std::nullopt;
}

std::vector<SentenceHit> EnrichSentenceHitOffsets(const std::vector<SentenceHit>& hits,
                                                  const normalize::Paragraph& a, const normalize::Paragraph& b) {
  std::vector<SentenceHit> out = hits;
  for (SentenceHit& h : out) {
    // The two sides are placed independently, so one can get new offsets while the other keeps its
    // old ones.
    if (const auto s = SentenceHitLocalSpan(h.SentAIndex, h.OverlapPreview, h.TextA, a)) {
      h.LocalStartA = s->Start;
      h.LocalEndA = s->End;
    }
    if (const auto s = SentenceHitLocalSpan(h.SentBIndex, h.OverlapPreview, h.TextB, b)) {
      h.LocalStartB = s->Start;
      h.LocalEndB = s->End;
    }
  }
  return out;
}

}  // namespace tendra::similarity
