// How one compared pair's risk level is decided from what a job stores of it:
// which stored segments count as copied evidence, how much of the smaller bid
// they cover, and the gate input, level and flag built from those facts. The
// run, the pair rerun, the risk overview and the developer commands all decide
// through these functions, so a pair carries one level wherever it is shown.
// Pure functions; safe on any thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/domain/compare/records.h"
#include "backend/domain/compare/risk_gates.h"
#include "backend/domain/normalize/model.h"

namespace tendra::compare {

// A text that ends in "：" or ":" after a label and carries only its fill-in,
// under 20 runes in all ("投标人：某某公司").
bool IsFormLine(std::string_view text);
// The cells of a stored text: a table row's combined text split at its
// separator, each cell trimmed; one cell for any other text.
std::vector<std::string> SegmentCells(std::string_view text);
// A row of two or more cells that are all labels (no figure in any cell).
bool IsHeaderRow(const std::vector<std::string>& cells);
// Whether the cells both rows share include a figure (a cell holding a digit)
// other than the row's ordinal (a first cell of at most four runes made of
// digits and numbering marks).
bool SharesFigure(const std::vector<std::string>& cellsA, const std::vector<std::string>& cellsB);

// A placeholder for a pasted copy: the whole text, at most 40 runes, in one
// pair of brackets ("【营业执照副本复印件粘贴处】", "（此处附身份证复印件）").
bool IsPlaceholderLine(std::string_view text);
// A row or line of labels only, whatever its length: two or more cells (or
// blank-separated words) none of which holds a figure or a sentence mark
// ("序号 · 证书名称 · 证书编号", "序号 项目名称 业主单位").
bool IsLabelLine(std::string_view text);
// A signature or form line ("label：value", one or more such fields) whose two
// sides share no value: each label both write is followed by values that
// differ ("投标人（盖单位章）：甲公司" against "投标人（盖单位章）：乙公司").
bool SharesOnlyLabels(std::string_view a, std::string_view b);

// Whether a stored record is copied evidence: a content match ("confirmed",
// "table_row" or empty kind) of tier red or orange, not moved aside as tender
// text, not a header row, a line of labels, a placeholder, a form line or a
// signature line sharing only its labels; a table row (a "table_row" record, a
// text with the row separator, or a match whose side-A paragraph is a table
// cell, as tableCell tells) only when it shares a figure.
bool IsEvidenceSegment(const SegmentRecord& r, bool tableCell);

// The short lines (under 20 runes by compare form) the bids of one job hold,
// so that a line every bid writes (a cover line, a chapter title) is told from
// one two bids share.
class JobLines {
 public:
  void Add(const std::string& docId, const normalize::NormalizedDocument& doc);
  // Add for every (id, document) of the list, the documents read over the
  // processors.
  void AddAll(const std::vector<std::pair<std::string, const normalize::NormalizedDocument*>>& docs);
  // Whether a bid other than docA and docB holds a line whose compare form is
  // the compare form of text.
  bool HeldByThirdBid(std::string_view text, const std::string& docA, const std::string& docB) const;
  // The same for a text already in compare form.
  bool FormHeldByThirdBid(const std::string& form, const std::string& docA, const std::string& docB) const;

 private:
  std::map<std::string, std::set<std::string>> holders_;  // compare form -> bids
};

// Whether a content record is text that is no one's own though both bids hold
// it: what IsEvidenceSegment already refuses, and a line under 20 runes that
// is a heading or a cover line (before the first heading) on either side, or
// that a third bid of the job (lines) also holds while the two share no
// figure or filled-in value in it.
bool IsCommonSegment(const SegmentRecord& r, const PairRecord& p, const normalize::NormalizedDocument* a,
                     const normalize::NormalizedDocument* b, const JobLines* lines);
// Lowers the red and orange content records of the pairs that are common text
// (IsCommonSegment) to "blue": a weak hint, never evidence, so the console, the
// level and every view agree. docs holds the pairs' documents by id (a pair
// whose document is gone is judged without it).
void LowerCommonSegments(std::vector<SegmentRecord>& records, const std::vector<PairRecord>& pairs,
                         const std::map<std::string, const normalize::NormalizedDocument*>& docs,
                         const JobLines* lines);

struct EvidenceTally {
  int Segments = 0;         // evidence segments
  int CopiedRunes = 0;      // runes of the smaller bid's paragraphs they cover
  int ComparableRunes = 0;  // comparable runes of the smaller bid
  // CopiedRunes over ComparableRunes, 0 without comparable runes, at most 1.
  double CopiedShare() const;
};

// The evidence among a pair's stored records. The smaller bid is the side with
// fewer comparable runes (trimmed paragraph texts); each of its paragraphs
// counts once, with the longest text an evidence segment gives it. Without
// either document the tally counts segments only (no volume).
EvidenceTally TallyEvidence(const std::vector<SegmentRecord>& records, const normalize::NormalizedDocument* a,
                            const normalize::NormalizedDocument* b);
// The same with each side's comparable runes (similarity::ParagraphsRuneCount
// of its paragraphs) counted by the caller, who tallies many pairs of the same
// documents.
EvidenceTally TallyEvidence(const std::vector<SegmentRecord>& records, const normalize::NormalizedDocument* a,
                            const normalize::NormalizedDocument* b, int comparableA, int comparableB);

// The facts of a pair that its stored record and segments do not hold.
struct PairVerdictFacts {
  bool KeywordsEnabled = false;
  int FocusKeywordHitCount = 0;
  bool SameFile = false;
  int ImageExactCount = 0;
  int ImageSimilarCount = 0;
};

// The gate input of a stored pair: its evidence tally, its stored metadata
// flags and format score, and the given facts.
RiskGateInput GateInputForPair(const PairRecord& p, const EvidenceTally& t, const PairVerdictFacts& f);
// The number of focus keywords (cleaned as the project cleans them) found in
// both documents; 0 without either document.
int FocusHitCount(const std::vector<std::string>& keywords, const normalize::NormalizedDocument* a,
                  const normalize::NormalizedDocument* b);
// The gates of a pair as a job decides them when it stores the pair: the
// pair's stored records (capped), both documents, the job's focus keywords,
// whether the two files are the same, and the stored picture comparison.
RiskGates PairRiskGates(const PairRecord& p, const std::vector<SegmentRecord>& records,
                        const normalize::NormalizedDocument* a, const normalize::NormalizedDocument* b,
                        const std::vector<std::string>& focusKeywords, bool sameFile);
// "high" and "medium" stand as they are; any other level gives "none".
std::string FlagForLevel(const std::string& level);
// The exact and similar counts of a stored picture comparison; none for an
// empty or unreadable text.
std::optional<std::pair<int, int>> StoredImageCounts(std::string_view imageCompareJSON);
// A similarity score (0..1) as the per cent every view shows: one decimal,
// halves away from zero, 0..100.
double SimilarityPercent(double score);

}  // namespace tendra::compare
