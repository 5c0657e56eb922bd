/*
 * Compares two texts rune by rune: one shared differ yields equal, deleted and inserted pieces,
 * and a walk with one cursor per side turns them into offsets. UTF-8 input is decoded before the
 * walk, so offsets count runes and not bytes. Neighbouring deletions and insertions are joined
 * only after the walk, and the span and shared-text helpers read its result.
 */
#include "backend/domain/similarity/myers_runs.h"

#include "backend/base/text.h"
#include "backend/base/utf8.h"

namespace tendra::similarity {

// The differ is built on first use; C++ makes the initialisation of a function-local static
// thread-safe.
const textdiff::Differ& RuneDiffer() {
  static const textdiff::Differ differ;
  return differ;
}

MyersRuns pairMyersRuns(std::u32string_view a, std::u32string_view b) {
  MyersRuns out;
  // An empty side gives no runs and no spans, not one whole-text insertion or deletion.
  if (a.empty() || b.empty()) return out;
  if (a == b) {
    out.EqualA.push_back({0, static_cast<int>(a.size())});
    out.EqualB.push_back({0, static_cast<int>(b.size())});
    return out;
  }
  // An equal piece advances both cursors, a deletion only pA and an insertion only pB, so the side
  // without text gets an empty extent at its current place.
  int pA = 0, pB = 0;
  for (const textdiff::Piece& p : RuneDiffer().Diff(a, b)) {
    const int c = static_cast<int>(p.text.size());
    if (c == 0) continue;
    switch (p.op) {
      case textdiff::Op::kEqual:
        out.EqualA.push_back({pA, pA + c});
        out.EqualB.push_back({pB, pB + c});
        pA += c;
        pB += c;
        break;
      case textdiff::Op::kDelete:
        out.Spans.push_back({pA, pA + c, pB, pB});
        pA += c;
        break;
      case textdiff::Op::kInsert:
        out.Spans.push_back({pA, pA, pB, pB + c});
        pB += c;
        break;
    }
  }
  out.Spans = coalesceAdjacentReplaceSpans(std::move(out.Spans));
  return out;
}

MyersRuns pairMyersRuns(std::string_view a, std::string_view b) {
  return pairMyersRuns(utf8::ToRunes(a), utf8::ToRunes(b));
}

std::vector<DiffSpan> coalesceAdjacentReplaceSpans(std::vector<DiffSpan> spans) {
  if (spans.size() < 2) return spans;
  auto isDeletion = [](const DiffSpan& s) { return s.StartA < s.EndA && s.StartB == s.EndB; };
  auto isInsertion = [](const DiffSpan& s) { return s.StartA == s.EndA && s.StartB < s.EndB; };
  std::vector<DiffSpan> out;
  out.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    const DiffSpan& x = spans[i];
    if (i + 1 < spans.size()) {
      const DiffSpan& y = spans[i + 1];
      if (isDeletion(x) && isInsertion(y) && x.EndA == y.StartA && x.EndB == y.StartB) {
        out.push_back({x.StartA, x.EndA, y.StartB, y.EndB});
        // Skips the partner just consumed. {2,4,2,2}, {4,4,2,5}, {4,6,5,5} gives {2,4,2,5} and
        // {4,6,5,5}: the third span is never compared with the joined one.
        ++i;
        continue;
      }
      if (isInsertion(x) && isDeletion(y) && x.StartA == y.StartA && x.EndB == y.StartB) {
        out.push_back({y.StartA, y.EndA, x.StartB, x.EndB});
        ++i;
        continue;
      }
    }
    out.push_back(x);
  }
  return out;
}

std::vector<DiffSpan> DiffSpansForShortTexts(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty() || a == b) return {};
  return pairMyersRuns(a, b).Spans;
}

std::vector<DiffSpan> DiffSpansForShortTexts(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty() || a == b) return {};
  return pairMyersRuns(a, b).Spans;
}

std::string SharedEqualText(std::string_view a, std::string_view b) {
  a = text::TrimSpace(a);
  b = text::TrimSpace(b);
  if (a.empty() || b.empty()) return "";
  if (a == b) return std::string(a);
  const std::u32string ra = utf8::ToRunes(a);
  const MyersRuns runs = pairMyersRuns(std::u32string_view(ra), utf8::ToRunes(b));
  std::u32string shared;
  // EqualA holds rune offsets into the trimmed text, so the runs are cut from ra and not from the
  // bytes of a.
  for (const RuneSpan& s : runs.EqualA) shared.append(ra, static_cast<size_t>(s.Start), static_cast<size_t>(s.End - s.Start));
  return std::string(text::TrimSpace(utf8::FromRunes(shared)));
}

}  // namespace tendra::similarity
