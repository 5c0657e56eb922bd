/*
 * Works out how each match is painted, in passes that fill fields of the same match list. The mode
 * and the difference spans have to be set first, because pruning reads both and may lower the
 * mode. The paint instructions come last, so that they are built from the final mode and from
 * spans that still map to display text. Differences are found on cleaned text and then mapped back
 * onto the display text.
 */
#include "backend/app/workspace/workspace_paint.h"

#include "backend/app/workspace/workspace_evidence.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/evidence_class.h"
#include "backend/domain/similarity/sentence_blocks.h"

namespace tendra::app {

namespace {

// An absent span and an empty one such as 4..4 both count as not painting.
bool spanPaints(const std::optional<MatchSpanDTO>& s) { return s && s->LocalStart < s->LocalEnd; }

// A start of -1 marks a range that has no place in the display text, so it fails here along with
// empty ranges.
bool validDisplay(DisplayRune start, DisplayRune end) { return start >= 0 && start < end; }

}  // namespace

bool matchHasPaintSpans(const MatchAnchorDTO& m) {
  return spanPaints(m.SpanA) || spanPaints(m.SpanB) || !m.ExtraSpansA.empty() || !m.ExtraSpansB.empty();
}

// Replaces the mark of every match, whatever it held before, with the mode chosen by
// DecideSegmentMark from the texts, spans and block data gathered here. NearExactMode is cleared
// so that it cannot contradict the new mode.
void attachWorkspacePaintModes(int minOverlap, std::vector<MatchAnchorDTO>& matches) {
  for (auto& m : matches) {
    similarity::SegmentMarkInput in;
    in.TextA = m.TextA;
    in.TextB = m.TextB;
    in.HasPaintSpans = matchHasPaintSpans(m);
    in.TableRowMatch = m.IsTableRowMatch;
    // Either sign is enough: the evidence scale, or a chapter heading reason code on a match whose
    // scale is not set.
    in.ChapterMatch = m.EvidenceScale == kScaleChapter || containsReasonCodeDTO(m.Evidence, "feat.chapter_heading");
    in.BlockKind = m.BlockKind;
    in.BodyRange = m.BodyRange;
    m.Mark = MatchMarkDTO{similarity::DecideSegmentMark(minOverlap, in)};
    m.NearExactMode.clear();
  }
}

// nullopt tells the caller to look elsewhere, while a stored "[]" gives a present but empty list,
// meaning that there is nothing to highlight. Callers have to keep the two apart.
std::optional<std::vector<DiffSpanDTO>> diffStructDTOFromStoredJSON(std::string_view stored, std::string_view textA,
                                                                   std::string_view textB) {
  stored = text::TrimSpace(stored);
  if (stored.empty()) return std::nullopt;
  auto parsed = similarity::ParseDiffStructJSON(stored);
  if (!parsed.valid) return std::nullopt;
  return mapClassifiedDiffs(textA, textB, parsed.items);
}

std::optional<std::vector<DiffSpanDTO>> diffStructDTOFromTexts(std::string_view textA, std::string_view textB) {
  if (textA.empty() || textB.empty() || textA == textB) return std::nullopt;
  // The comparison sees only the cleaned texts, so its offsets count cleaned characters.
  // mapClassifiedDiffs gets the original texts to translate them: in "甲 乙" the second character is
  // at 1 in the cleaned text but at 2 on display.
  const auto spans = similarity::DiffSpansForShortTexts(normalize::CleanPlainTextForCompareWithMap(textA).text,
                                                        normalize::CleanPlainTextForCompareWithMap(textB).text);
  if (spans.empty()) return std::nullopt;
  return mapClassifiedDiffs(textA, textB, spans);
}

// After this pass every match has a DiffStruct, possibly empty. The sources are tried in order:
// the list a body match already carries, the stored JSON, then a fresh comparison.
void attachWorkspaceDiffStructs(std::vector<MatchAnchorDTO>& matches) {
  for (auto& m : matches) {
    // A body match without a list goes through the same steps as the other kinds.
    if (m.BlockKind == similarity::kBlockKindBody && m.DiffStruct) continue;
    if (auto stored = diffStructDTOFromStoredJSON(m.DiffStructJSON, m.TextA, m.TextB)) {
      m.DiffStruct = std::move(stored);
      continue;
    }
    // With no differences to report, an empty list is stored instead of leaving the field unset,
    // which would be written as null rather than "[]".
    m.DiffStruct = diffStructDTOFromTexts(m.TextA, m.TextB).value_or(std::vector<DiffSpanDTO>{});
  }
}

void pruneInvalidDisplayDiffAndDegrade(std::vector<MatchAnchorDTO>& matches) {
  for (auto& m : matches) {
    if (m.DiffStruct && !m.DiffStruct->empty()) {
      std::vector<DiffSpanDTO> kept;
      // One mapped side is enough to keep a span: display ranges -1..-1 in A and 2..3 in B still
      // give B something to highlight.
      for (const auto& d : *m.DiffStruct)
        if (validDisplay(d.DisplayStartA, d.DisplayEndA) || validDisplay(d.DisplayStartB, d.DisplayEndB))
          kept.push_back(d);
      m.DiffStruct = std::move(kept);
    }
    // Counted after pruning, so a "spanDiff" match that has just lost its last span can fall back
    // to "span". An unset list counts as zero.
    const int diffs = m.DiffStruct ? static_cast<int>(m.DiffStruct->size()) : 0;
    if (m.Mark && similarity::ShouldDegradeSpanDiffToSpan(m.Mark->Mode, diffs, matchHasPaintSpans(m), m.TextA,
                                                          m.TextB)) {
      m.Mark->Mode = similarity::kMarkSpan;
      m.NearExactMode.clear();
    }
  }
}

std::optional<PaintIRDTO> paintIRToDTO(const std::optional<similarity::PaintIR>& ir) {
  if (!ir) return std::nullopt;
  PaintIRDTO out;
  out.V = ir->Version;
  for (const auto& r : ir->RunsA) out.RunsA.push_back({r.Start, r.End, r.Kind});
  for (const auto& r : ir->RunsB) out.RunsB.push_back({r.Start, r.End, r.Kind});
  return out;
}

void attachWorkspacePaintIR(std::vector<MatchAnchorDTO>& matches) {
  for (auto& m : matches) {
    // Matches passed over here and below keep whatever PaintIr they had.
    if (m.BlockKind != similarity::kBlockKindBody || m.BodyRange != similarity::kBodyRangeParagraph) continue;
    if (!m.Mark || m.Mark->Mode.empty() || m.Mark->Mode == similarity::kMarkNone) continue;
    std::vector<similarity::DiffDisplayInterval> diffs;
    if (m.DiffStruct)
      for (const auto& d : *m.DiffStruct) diffs.push_back({d.DisplayStartA, d.DisplayEndA, d.DisplayStartB, d.DisplayEndB});
    auto equalDisplayToIR = [](const std::vector<EvidenceRuneSpanDTO>& spans) {
      std::vector<similarity::EqualDisplayInterval> out;
      out.reserve(spans.size());
      for (const auto& s : spans) out.push_back({s.Start, s.End});
      return out;
    };
    // Lengths are given in runes because the intervals are display rune offsets. "甲乙丙丁" has length
    // 4, whereas its UTF-8 size is 12 bytes.
    auto ir = similarity::BuildParagraphPaintIR(m.Mark->Mode, static_cast<int>(utf8::RuneCount(m.TextA)),
                                                static_cast<int>(utf8::RuneCount(m.TextB)), diffs,
                                                equalDisplayToIR(m.EqualDisplaySpansA),
                                                equalDisplayToIR(m.EqualDisplaySpansB));
    if (ir) m.PaintIr = paintIRToDTO(ir);
  }
}

}  // namespace tendra::app
