#include "backend/domain/compare/verdict.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/engine/clean.h"
#include "backend/base/utf8.h"
#include "backend/domain/metadata/service.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/normalize/table_row_views.h"
#include "backend/domain/normalize/tender_filter.h"
#include "backend/domain/similarity/block_parallel.h"
#include "backend/domain/similarity/entity_scan.h"
#include "backend/domain/similarity/focus_keywords.h"
#include "backend/domain/similarity/repeated_pairs.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::compare {

namespace {

// Form lines are short by nature; a longer text after a colon is prose.
constexpr size_t kFormLineMaxRunes = 20;
// Lines under this many runes can be a cover line or a line every bid writes.
constexpr size_t kShortLineRunes = 20;
// A signature line's label, and the whole of such a line.
constexpr size_t kFieldLabelMaxRunes = 24;
constexpr size_t kFieldLineMaxRunes = 80;
// A placeholder names what is pasted there; a longer bracketed text is a note.
constexpr size_t kPlaceholderMaxRunes = 40;
// A label cell or word of a label line.
constexpr size_t kLabelMaxRunes = 12;
// An ordinal cell: "1", "12.", "(3)", "第4"... at most this many runes.
constexpr size_t kOrdinalMaxRunes = 4;

// Any decimal digit, the full-width ones included.
bool isDigit(char32_t r) { return unicode::IsDecimalDigit(r); }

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

bool isColonRune(char32_t r) { return r == U'：' || r == U':'; }

// What a written value is made of: Latin letters, digits and Chinese characters.
bool isWordRune(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || isDigit(c);
  return unicode::IsHan(c) || isDigit(c);
}

// Figures a bidder writes: digits, and the financial numerals of amounts.
bool isFigureRune(char32_t c) {
  static constexpr std::u32string_view kForms = U"〇零壹贰叁肆伍陆柒捌玖拾佰仟";
  return isDigit(c) || kForms.find(c) != std::u32string_view::npos;
}

std::string compareForm(std::string_view text) {
  return normalize::CleanPlainTextForCompareWithMap(text::TrimSpace(text)).text;
}

// One stored text's compare form and its runes, each made at most once however
// many of a record's tests read them.
class CleanText {
 public:
  explicit CleanText(std::string_view raw) : raw_(raw) {}
  std::string_view Raw() const { return raw_; }
  const std::string& Form() {
    if (!form_) form_ = compareForm(raw_);
    return *form_;
  }
  const std::u32string& Runes() {
    if (!runes_) runes_ = utf8::ToRunesDropInvalid(Form());
    return *runes_;
  }

 private:
  std::string_view raw_;
  std::optional<std::string> form_;
  std::optional<std::u32string> runes_;
};

// A form or signature line: label and colon first ("投标人（盖单位章）：…"), one
// or more fields, no sentence in it. Readers merge such short lines, so its
// fields need not be apart.
bool isFieldLine(const std::u32string& r) {
  if (r.empty() || r.size() > kFieldLineMaxRunes) return false;
  static constexpr std::u32string_view kSentence = U"。；;！？!?";
  size_t first = std::u32string::npos;
  for (size_t i = 0; i < r.size(); ++i) {
    if (kSentence.find(r[i]) != std::u32string_view::npos) return false;
    if (first == std::u32string::npos && isColonRune(r[i])) first = i;
  }
  return first != std::u32string::npos && first > 0 && first <= kFieldLabelMaxRunes;
}

bool isSentenceMark(char32_t r) {
  static constexpr std::u32string_view kMarks = U"，。；！？,;!?：:";
  return kMarks.find(r) != std::u32string_view::npos;
}

bool hasSentenceMark(std::string_view s) {
  bool found = false;
  utf8::ForEachRune(s, [&](char32_t r, size_t, size_t) { found = found || isSentenceMark(r); });
  return found;
}

// Whether a text has two or more blank-separated words (as text::Fields splits
// it) and every one is a label: no figure, no sentence mark, at most
// kLabelMaxRunes runes. Read only up to the first word that is none, which in
// running text comes early.
bool wordsAreLabels(std::string_view text) {
  size_t words = 0;
  size_t runes = 0;
  bool inWord = false;
  for (size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::DecodeAt(text, pos);
    pos += d.width;
    if (d.valid && text::IsSpace(d.rune)) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      inWord = true;
      ++words;
      runes = 0;
    }
    if (++runes > kLabelMaxRunes || isDigit(d.rune) || isSentenceMark(d.rune)) return false;
  }
  return words >= 2;
}

// Whether the runes two texts share hold a figure or a value written after a
// colon: what makes a short common line someone's own after all.
bool sharesFigureOrValue(const std::u32string& a, const std::u32string& b) {
  for (const auto& run : normalize::SharedRuns(a, b)) {
    for (size_t k = 0; k < run.len; ++k) {
      const size_t i = run.a + k;
      if (isFigureRune(a[i])) return true;
      if (isWordRune(a[i]) && i > 0 && isColonRune(a[i - 1])) return true;
    }
  }
  return false;
}

// A heading, or a line of the cover: on the first page, before the document's
// first heading (a document without headings has no cover beyond its first page).
bool isHeadingOrCoverLine(const normalize::NormalizedDocument* d, int index) {
  if (d == nullptr) return false;
  for (const auto& p : d->Paragraphs) {
    if (p.IsHeading || p.Page > 1) break;
    if (p.Index == index) return true;
  }
  const normalize::Paragraph* p = paragraphAt(d, index);
  return p != nullptr && p->IsHeading;
}

// A field line is short; most stored texts are plainly longer and need no cleaning.
bool mayBeFieldLine(CleanText& t) {
  return !engine::CompareFormPlainlyLongerThan(t.Raw(), kFieldLineMaxRunes) && isFieldLine(t.Runes());
}

bool sharesOnlyLabels(CleanText& a, CleanText& b) {
  if (!mayBeFieldLine(a) || !mayBeFieldLine(b)) return false;
  const std::u32string& ra = a.Runes();
  const std::u32string& rb = b.Runes();
  auto edge = [](const std::u32string& r, size_t i) { return i >= r.size() || !isWordRune(r[i]); };
  for (const auto& run : normalize::SharedRuns(ra, rb)) {
    const size_t end = run.a + run.len;
    // A value is what follows a colon, or a stretch the two write between
    // different words; it is shared when the run holds all of it: up to the
    // next colon within the run, or up to where both texts leave the value.
    const bool edgesBefore = (run.a == 0 || edge(ra, run.a - 1)) && (run.b == 0 || edge(rb, run.b - 1));
    const bool edgesAfter = edge(ra, end) && edge(rb, run.b + run.len);
    size_t start = run.a;
    bool afterColon = false;
    for (size_t i = run.a; i <= end; ++i) {
      const bool stop = i == end || isColonRune(ra[i]);
      if (!stop) continue;
      const bool closed = i < end || edgesAfter;
      const bool opened = afterColon || edgesBefore;
      if (afterColon || i == end) {
        bool word = false;
        for (size_t k = start; k < i; ++k) word = word || isWordRune(ra[k]);
        // Between two colons of one run lie a value and the next label: the
        // value is shared whole.
        if (word && afterColon && i < end) return false;
        if (word && opened && closed && i == end) return false;
      }
      start = i + 1;
      afterColon = i < end;
    }
  }
  return true;
}

// IsLabelLine of a text whose cells (SegmentCells) are known.
bool isLabelLine(std::string_view text, const std::vector<std::string>& cells) {
  auto isLabel = [](std::string_view c) {
    return !hasDigit(c) && !hasSentenceMark(c) && utf8::RuneCountUpTo(c, kLabelMaxRunes + 1) <= kLabelMaxRunes;
  };
  if (cells.size() >= 2) return std::all_of(cells.begin(), cells.end(), isLabel);
  return wordsAreLabels(text);
}

}  // namespace

bool IsPlaceholderLine(std::string_view textIn) {
  const std::string_view t = text::TrimSpace(textIn);
  if (engine::CompareFormPlainlyLongerThan(t, kPlaceholderMaxRunes)) return false;
  const std::u32string r = utf8::ToRunesDropInvalid(t);
  static constexpr std::u32string_view kOpen = U"【[［〔（(";
  static constexpr std::u32string_view kClose = U"】]］〕）)";
  if (r.size() < 3 || r.size() > kPlaceholderMaxRunes) return false;
  const size_t k = kOpen.find(r.front());
  if (k == std::u32string_view::npos || r.back() != kClose[k]) return false;
  // One pair: the first close is the last rune.
  return r.find(kClose[k]) == r.size() - 1;
}

bool IsLabelLine(std::string_view textIn) { return isLabelLine(textIn, SegmentCells(textIn)); }

bool SharesOnlyLabels(std::string_view a, std::string_view b) {
  CleanText ca(a);
  CleanText cb(b);
  return sharesOnlyLabels(ca, cb);
}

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

namespace {

// IsEvidenceSegment with the record's texts cleaned at most once, for the
// caller's further tests too.
bool evidenceSegment(const SegmentRecord& r, bool tableCell, CleanText& a, CleanText& b) {
  if (!isContentKind(r.MatchKind) || r.ExcludedByTender || !isRedOrOrange(r.EvidenceTier)) return false;
  if (IsFormLine(r.TextA) || IsFormLine(r.TextB)) return false;
  if (IsPlaceholderLine(r.TextA) || IsPlaceholderLine(r.TextB)) return false;
  const auto cellsA = SegmentCells(r.TextA);
  const auto cellsB = SegmentCells(r.TextB);
  if (isLabelLine(r.TextA, cellsA) || isLabelLine(r.TextB, cellsB) || sharesOnlyLabels(a, b)) return false;
  if (IsHeaderRow(cellsA) || IsHeaderRow(cellsB)) return false;
  const bool tableRow = tableCell || r.MatchKind == kKindTableRow || cellsA.size() > 1 || cellsB.size() > 1;
  return !tableRow || SharesFigure(cellsA, cellsB);
}

}  // namespace

bool IsEvidenceSegment(const SegmentRecord& r, bool tableCell) {
  CleanText a(r.TextA);
  CleanText b(r.TextB);
  return evidenceSegment(r, tableCell, a, b);
}

void JobLines::Add(const std::string& docId, const normalize::NormalizedDocument& doc) { AddAll({{docId, &doc}}); }

void JobLines::AddAll(const std::vector<std::pair<std::string, const normalize::NormalizedDocument*>>& docs) {
  std::vector<std::vector<std::string>> shortLines(docs.size());
  similarity::SpreadOverProcessors(docs.size(), [&](size_t k) {
    for (const auto& p : docs[k].second->Paragraphs) {
      if (engine::CompareFormPlainlyLongerThan(p.Text, kShortLineRunes - 1)) continue;
      std::string clean = compareForm(p.Text);
      if (clean.empty() || utf8::RuneCountUpTo(clean, kShortLineRunes) >= kShortLineRunes) continue;
      shortLines[k].push_back(std::move(clean));
    }
  });
  for (size_t k = 0; k < docs.size(); ++k)
    for (auto& line : shortLines[k]) holders_[std::move(line)].insert(docs[k].first);
}

bool JobLines::HeldByThirdBid(std::string_view textIn, const std::string& docA, const std::string& docB) const {
  return FormHeldByThirdBid(compareForm(textIn), docA, docB);
}

bool JobLines::FormHeldByThirdBid(const std::string& form, const std::string& docA, const std::string& docB) const {
  auto it = holders_.find(form);
  if (it == holders_.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const std::string& id) { return id != docA && id != docB; });
}

bool IsCommonSegment(const SegmentRecord& r, const PairRecord& p, const normalize::NormalizedDocument* a,
                     const normalize::NormalizedDocument* b, const JobLines* lines) {
  const normalize::Paragraph* pa = paragraphAt(a, r.SegAIndex);
  const bool tableCell = pa != nullptr && normalize::TableCellCoord(*pa).ok;
  CleanText ca(r.TextA);
  CleanText cb(r.TextB);
  if (!evidenceSegment(r, tableCell, ca, cb)) return true;
  if (engine::CompareFormPlainlyLongerThan(r.TextA, kShortLineRunes - 1) ||
      engine::CompareFormPlainlyLongerThan(r.TextB, kShortLineRunes - 1)) {
    return false;
  }
  const std::u32string& ra = ca.Runes();
  const std::u32string& rb = cb.Runes();
  if (ra.size() >= kShortLineRunes || rb.size() >= kShortLineRunes) return false;
  if (isHeadingOrCoverLine(a, r.SegAIndex) || isHeadingOrCoverLine(b, r.SegBIndex)) return true;
  if (lines == nullptr) return false;
  const bool third = lines->FormHeldByThirdBid(ca.Form(), p.DocAID, p.DocBID) ||
                     lines->FormHeldByThirdBid(cb.Form(), p.DocAID, p.DocBID);
  return third && !sharesFigureOrValue(ra, rb) && similarity::SharedEntityValueList(r.TextA, r.TextB).empty();
}

void LowerCommonSegments(std::vector<SegmentRecord>& records, const std::vector<PairRecord>& pairs,
                         const std::map<std::string, const normalize::NormalizedDocument*>& docs,
                         const JobLines* lines) {
  std::map<std::string, const PairRecord*> byId;
  for (const auto& p : pairs) byId[p.ID] = &p;
  auto doc = [&](const std::string& id) -> const normalize::NormalizedDocument* {
    auto it = docs.find(id);
    return it != docs.end() ? it->second : nullptr;
  };
  // Each record is judged on its own and changes only itself, so the records
  // spread over the processors.
  similarity::SpreadOverProcessors(records.size(), [&](size_t k) {
    SegmentRecord& r = records[k];
    if (!isContentKind(r.MatchKind) || r.ExcludedByTender || !isRedOrOrange(r.EvidenceTier)) return;
    auto it = byId.find(r.PairID);
    if (it == byId.end()) return;
    const PairRecord& p = *it->second;
    if (IsCommonSegment(r, p, doc(p.DocAID), doc(p.DocBID), lines)) r.EvidenceTier = "blue";
  });
}

double EvidenceTally::CopiedShare() const {
  if (ComparableRunes <= 0) return 0;
  return std::min(1.0, static_cast<double>(CopiedRunes) / ComparableRunes);
}

EvidenceTally TallyEvidence(const std::vector<SegmentRecord>& records, const normalize::NormalizedDocument* a,
                            const normalize::NormalizedDocument* b) {
  const bool withVolume = a != nullptr && b != nullptr;
  return TallyEvidence(records, a, b, withVolume ? similarity::ParagraphsRuneCount(a->Paragraphs) : 0,
                       withVolume ? similarity::ParagraphsRuneCount(b->Paragraphs) : 0);
}

EvidenceTally TallyEvidence(const std::vector<SegmentRecord>& records, const normalize::NormalizedDocument* a,
                            const normalize::NormalizedDocument* b, int comparableA, int comparableB) {
  EvidenceTally t;
  const bool withVolume = a != nullptr && b != nullptr;
  const int runesA = withVolume ? comparableA : 0;
  const int runesB = withVolume ? comparableB : 0;
  const bool smallerIsA = runesA <= runesB;
  t.ComparableRunes = smallerIsA ? runesA : runesB;
  std::map<int, int> covered;  // paragraph index of the smaller side -> runes
  // Side A's paragraphs by index, the first of an index as paragraphAt finds it.
  std::unordered_map<int, const normalize::Paragraph*> byIndex;
  if (a != nullptr && !records.empty()) {
    byIndex.reserve(a->Paragraphs.size());
    for (const auto& p : a->Paragraphs) byIndex.try_emplace(p.Index, &p);
  }
  for (const auto& r : records) {
    auto at = byIndex.find(r.SegAIndex);
    const normalize::Paragraph* pa = at != byIndex.end() ? at->second : nullptr;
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
