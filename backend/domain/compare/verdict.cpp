#include "backend/domain/compare/verdict.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/metadata/service.h"
#include "backend/domain/normalize/table_row_views.h"
#include "backend/domain/similarity/focus_keywords.h"
#include "backend/domain/similarity/repeated_pairs.h"

namespace tendra::compare {

namespace {

// Form lines are short by nature; a longer text after a colon is prose.
constexpr size_t kFormLineMaxRunes = 20;
// An ordinal cell: "1", "12.", "(3)", "第4"... at most this many runes.
constexpr size_t kOrdinalMaxRunes = 4;

bool isDigit(char32_t r) { return text::IsAsciiDigit(r) || (r >= U'\uFF10' && r <= U'\uFF19'); }

bool hasDigit(std::string_view s) {
  bool found = false;
  utf8::ForEachRune(s, [&](char32_t r, size_t, size_t) { found = found || isDigit(r); });
  return found;
}

bool isOrdinal(std::string_view cell) {
  if (utf8::RuneCountUpTo(cell, kOrdinalMaxRunes) > kOrdinalMaxRunes) return false;
  bool digits = false;
  bool other = false;
  utf8::ForEachRune(cell, [&](char32_t r, size_t, size_t) {
    if (isDigit(r)) {
      digits = true;
      return;
    }
    static constexpr std::u32string_view kMarks = U".、()（）．第";
    if (kMarks.find(r) == std::u32string_view::npos) other = true;
  });
  return digits && !other;
}

// A cell compared without its blanks, so "1 200" and "1200" are one figure.
std::string cellKey(std::string_view cell) {
  std::string out;
  utf8::ForEachRune(cell, [&](char32_t r, size_t pos, size_t width) {
    if (!text::IsSpace(r)) out.append(cell.substr(pos, width));
  });
  return out;
}

bool isContentKind(std::string_view kind) {
  return kind.empty() || kind == kKindConfirmed || kind == kKindTableRow;
}

bool isRedOrOrange(std::string_view tier) {
  const std::string t = text::AsciiLower(text::TrimSpace(tier));
  return t == "red" || t == "orange";
}

const normalize::Paragraph* paragraphAt(const normalize::NormalizedDocument* d, int index) {
  if (d == nullptr) return nullptr;
  for (const auto& p : d->Paragraphs)
    if (p.Index == index) return &p;
  return nullptr;
}

// The runes of a stored text without a table row's separators.
int cellRunes(std::string_view s) {
  size_t n = 0;
  for (const auto& cell : SegmentCells(s)) n += utf8::RuneCount(cell);
  return static_cast<int>(n);
}

}  // namespace

bool IsFormLine(std::string_view textIn) {
  const std::string_view t = text::TrimSpace(textIn);
  if (t.empty() || utf8::RuneCountUpTo(t, kFormLineMaxRunes) >= kFormLineMaxRunes) return false;
  size_t colon = std::string_view::npos;
  for (std::string_view mark : {"：", ":"}) colon = std::min(colon, t.find(mark));
  return colon != std::string_view::npos && colon > 0;
}

std::vector<std::string> SegmentCells(std::string_view t) {
  std::vector<std::string> out;
  for (std::string_view c : text::Split(t, normalize::kTableRowSep)) {
    const std::string_view cell = text::TrimSpace(c);
    if (!cell.empty()) out.emplace_back(cell);
  }
  return out;
}

bool IsHeaderRow(const std::vector<std::string>& cells) {
  if (cells.size() < 2) return false;
  return std::none_of(cells.begin(), cells.end(), [](const std::string& c) { return hasDigit(c); });
}

bool SharesFigure(const std::vector<std::string>& cellsA, const std::vector<std::string>& cellsB) {
  std::vector<std::string> keysB;
  for (size_t i = 0; i < cellsB.size(); ++i)
    if (!(i == 0 && isOrdinal(cellsB[i]))) keysB.push_back(cellKey(cellsB[i]));
  for (size_t i = 0; i < cellsA.size(); ++i) {
    if (i == 0 && isOrdinal(cellsA[i])) continue;
    if (!hasDigit(cellsA[i])) continue;
    if (std::find(keysB.begin(), keysB.end(), cellKey(cellsA[i])) != keysB.end()) return true;
  }
  return false;
}

bool IsEvidenceSegment(const SegmentRecord& r, bool tableCell) {
  if (!isContentKind(r.MatchKind) || r.ExcludedByTender || !isRedOrOrange(r.EvidenceTier)) return false;
  if (IsFormLine(r.TextA) || IsFormLine(r.TextB)) return false;
  const auto cellsA = SegmentCells(r.TextA);
  const auto cellsB = SegmentCells(r.TextB);
  if (IsHeaderRow(cellsA) || IsHeaderRow(cellsB)) return false;
  const bool tableRow = tableCell || r.MatchKind == kKindTableRow || cellsA.size() > 1 || cellsB.size() > 1;
  return !tableRow || SharesFigure(cellsA, cellsB);
}

double EvidenceTally::CopiedShare() const {
  if (ComparableRunes <= 0) return 0;
  return std::min(1.0, static_cast<double>(CopiedRunes) / ComparableRunes);
}

EvidenceTally TallyEvidence(const std::vector<SegmentRecord>& records, const normalize::NormalizedDocument* a,
                            const normalize::NormalizedDocument* b) {
  EvidenceTally t;
  const bool withVolume = a != nullptr && b != nullptr;
  const int runesA = withVolume ? similarity::ParagraphsRuneCount(a->Paragraphs) : 0;
  const int runesB = withVolume ? similarity::ParagraphsRuneCount(b->Paragraphs) : 0;
  const bool smallerIsA = runesA <= runesB;
  t.ComparableRunes = smallerIsA ? runesA : runesB;
  std::map<int, int> covered;  // paragraph index of the smaller side -> runes
  for (const auto& r : records) {
    const normalize::Paragraph* pa = paragraphAt(a, r.SegAIndex);
    const bool tableCell = pa != nullptr && normalize::TableCellCoord(*pa).ok;
    if (!IsEvidenceSegment(r, tableCell)) continue;
    ++t.Segments;
    if (!withVolume) continue;
    const int index = smallerIsA ? r.SegAIndex : r.SegBIndex;
    int& runes = covered[index];
    runes = std::max(runes, cellRunes(smallerIsA ? r.TextA : r.TextB));
  }
  for (const auto& [index, runes] : covered) t.CopiedRunes += runes;
  t.CopiedRunes = std::min(t.CopiedRunes, t.ComparableRunes);
  return t;
}

RiskGateInput GateInputForPair(const PairRecord& p, const EvidenceTally& t, const PairVerdictFacts& f) {
  RiskGateInput in;
  in.KeywordsEnabled = f.KeywordsEnabled;
  in.FocusKeywordHitCount = f.FocusKeywordHitCount;
  in.SegmentCount = t.Segments;
  in.CopiedShare = t.CopiedShare();
  in.MetadataFlags = metadata::ParseFlagsJSON(p.MetadataFlagsJSON);
  in.SameFile = f.SameFile;
  in.FormatScore = p.FormatScore;
  in.ImageExactCount = f.ImageExactCount;
  in.ImageSimilarCount = f.ImageSimilarCount;
  return in;
}

int FocusHitCount(const std::vector<std::string>& keywords, const normalize::NormalizedDocument* a,
                  const normalize::NormalizedDocument* b) {
  if (keywords.empty() || a == nullptr || b == nullptr) return 0;
  int n = 0;
  for (const auto& h : similarity::ScanFocusKeywordHits(keywords, a, b))
    n += !h.OccurrencesA.empty() && !h.OccurrencesB.empty();
  return n;
}

RiskGates PairRiskGates(const PairRecord& p, const std::vector<SegmentRecord>& records,
                        const normalize::NormalizedDocument* a, const normalize::NormalizedDocument* b,
                        const std::vector<std::string>& focusKeywords, bool sameFile) {
  const std::vector<std::string> keywords = similarity::NormalizeFocusKeywords(focusKeywords).Kept;
  const auto images = StoredImageCounts(p.ImageCompareJSON).value_or(std::pair{0, 0});
  PairVerdictFacts f;
  f.KeywordsEnabled = !keywords.empty();
  f.FocusKeywordHitCount = FocusHitCount(keywords, a, b);
  f.SameFile = sameFile;
  f.ImageExactCount = images.first;
  f.ImageSimilarCount = images.second;
  return RiskGatesFromInput(GateInputForPair(p, TallyEvidence(records, a, b), f));
}

std::string FlagForLevel(const std::string& level) {
  return level == "high" || level == "medium" ? level : "none";
}

std::optional<std::pair<int, int>> StoredImageCounts(std::string_view imageCompareJSON) {
  if (imageCompareJSON.empty()) return std::nullopt;
  auto j = ParseJson(imageCompareJSON);
  if (!j || !j->is_object()) return std::nullopt;
  int exact = 0;
  int similar = 0;
  if (auto it = j->find("exactCount"); it != j->end() && !it->is_null() && !json::IntegerValue(*it, exact))
    return std::nullopt;
  if (auto it = j->find("similarCount"); it != j->end() && !it->is_null() && !json::IntegerValue(*it, similar))
    return std::nullopt;
  return std::pair{exact, similar};
}

double SimilarityPercent(double score) {
  if (!(score > 0)) return 0;
  if (score >= 1) return 100;
  return std::round(score * 1000) / 10;
}

}  // namespace tendra::compare
