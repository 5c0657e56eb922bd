/*
 * Turns a format comparison into its written form and then into JSON. ToJson first builds a
 * FormatCompareRecordDTO through ToRecord, which fills both document summaries with Summary and
 * their font and size lists with Counts. The HasDetail flag travels down this path and decides
 * between a list and null.
 */
#include "backend/app/wire/format_compare_dto.h"

namespace tendra::app {

namespace {

// Without detail the result is nullopt; with detail and no items it is an empty list.
std::optional<std::vector<FormatCountDTO>> Counts(const std::vector<format::CountItem>& items, bool detail) {
  if (!detail) return std::nullopt;
  std::vector<FormatCountDTO> out;
  out.reserve(items.size());
  for (const auto& c : items) out.push_back({c.Name, c.Count});
  return out;
}

FormatDocSummaryDTO Summary(const format::DocumentSummary& s, bool detail) {
  // The values are matched by position, so their order must follow the members of
  // FormatDocSummaryDTO. Headers and footers share a type, and swapping them would still compile.
  return {Counts(s.Fonts, detail), Counts(s.Sizes, detail), s.Headers,     s.Footers,
          s.TableCount,            s.HeadingLevels,         s.StyledParagraphs};
}

FormatCompareRecordDTO ToRecord(const FormatCompareDTO& f) {
  const format::PairDetail& d = f.Detail;
  FormatCompareRecordDTO r;
  r.OverallScore = f.OverallScore;
  if (f.HasDetail) {
    // Creates the list before the loop, so a detailed comparison with no dimensions gives an empty
    // list, not null.
    r.Dimensions.emplace();
    for (const auto& x : d.Dimensions) r.Dimensions->push_back({x.Key, x.Label, x.Score, x.Weight, x.Detail});
  }
  r.DocA = Summary(d.DocA, f.HasDetail);
  r.DocB = Summary(d.DocB, f.HasDetail);
  r.SharedFonts = d.SharedFonts;
  r.SharedSizes = d.SharedSizes;
  r.LimitationNote = d.LimitationNote;
  r.SourceFormatA = d.SourceFormatA;
  r.SourceFormatB = d.SourceFormatB;
  return r;
}

}  // namespace

Json ToJson(const FormatCompareDTO& f) { return json::Write(ToRecord(f)); }

}  // namespace tendra::app
