// The project report workbook: the ranked pairs of one finished analysis, a
// fixed notes sheet and, when they have content, the similarity matrix, the
// tender-exclusion figures, the similar passages of the exported pairs, their
// per-section statistics and what the analysis left out. Also the two one-line summaries the passage
// rows carry (differences and sentence hits).
//
// The writer only formats the records the export assembles; it keeps no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/timefmt.h"

namespace tendra::report {

struct PairScores {
  double FormatScore = 0;  // 0..1
};

struct PairSummary {
  std::string DocAName, DocBName;
  std::string RiskLevel;  // "high", "medium", "low" or another text
  PairScores Scores;
  int64_t SegmentCount = 0;
  int64_t FocusKeywordHitCount = 0;
  int64_t ImageExactCount = 0;
  int64_t ImageSimilarCount = 0;
  int64_t FingerprintHintCount = 0;
  int64_t ExcludedSegmentCount = 0;
  std::vector<std::string> MetadataFlags;  // flag codes as stored
  bool SameFile = false;
  std::vector<std::string> RiskTriggers;
  std::string StructureNoteA, StructureNoteB, StructureCapabilityA, StructureCapabilityB;
};

struct MatrixCell {
  std::string DocAID, DocBID;
  std::string RiskLevel;
  double FormatScore = 0;
  int64_t SegmentCount = 0;
  int64_t FocusKeywordHitCount = 0;
  int64_t ImageExactCount = 0;
  int64_t ImageSimilarCount = 0;
  int64_t FingerprintHintCount = 0;
  std::vector<std::string> RiskTriggers;
};

struct DocSummary {
  std::string ID, Name;
};

struct TenderExclusionStats {
  bool Enabled = false;
  int64_t TenderParagraphCount = 0;
  int64_t ExcludedParagraphCount = 0;
  int64_t ExcludedSegmentCount = 0;
  int64_t AffectedPairCount = 0;
};

struct CompareResultExport {
  std::vector<PairSummary> TopPairs;  // in rank order
  std::vector<MatrixCell> Matrix;
  std::vector<DocSummary> Documents;
  std::optional<TenderExclusionStats> TenderExclusion;
  // One line per document or pair the analysis left out, as the overview says it.
  std::vector<std::string> LeftOutNotes;
};

// One similar passage of an exported pair.
struct EvidenceExportRow {
  std::string SectionTitle;
  std::string ClusterID;
  int64_t SegAIndex = 0;  // 0-based paragraph indexes
  int64_t SegBIndex = 0;
  int64_t PageA = 0;  // 0 when absent
  int64_t PageB = 0;
  std::string PageLabelA, PageLabelB;
  double Score = 0;
  std::string MatchTier;  // "table_row" for a table row
  std::string OverlapPreview;
  std::string SentenceSummary;
  std::string TextAPreview, TextBPreview;
  std::string DiffSummary;
  bool IsTableRow = false;
  int64_t TableOrd = 0;
  int64_t RowA = 0;  // 0-based row numbers
  int64_t RowB = 0;
  std::string CellsA, CellsB;
};

struct SectionDupExport {
  std::string SectionATitle, SectionBTitle;
  int64_t MatchCount = 0;
  double Coverage = 0;  // 0..1
};

struct PairDetailExport {
  std::string DocAName, DocBName;
  std::vector<EvidenceExportRow> Rows;
  std::vector<SectionDupExport> SectionDups;
};

struct SentenceHit {
  int64_t SentAIndex = 0;  // 0-based sentence indexes
  int64_t SentBIndex = 0;
  std::string TextA, OverlapPreview;
};

// Writes the workbook to the trimmed and cleaned path (its folder created,
// 0755) and returns that path. An existing file there is replaced only by a
// complete workbook. Errors: the folder, the save or the copy, as the file
// system gives them.
Result<std::string> WriteCompareExcelToFile(const std::vector<PairDetailExport>& details, std::string_view path,
                                            const CompareResultExport& result);

// One line on how text b differs from text a: "完全一致", up to three fragments
// of what only one side holds, or a note on white space or long texts.
std::string FormatDiffSummary(std::string_view a, std::string_view b);

// "句<a>↔<b> <text>" per hit with a text, joined with "；", cut to limit runes
// (160 when limit <= 0).
std::string FormatSentenceSummary(const std::vector<SentenceHit>& hits, int limit);

// The default file name of the project report: "比对报告_<id>_<stamp>.xlsx",
// id the first 8 characters of the trimmed project id, or "report".
std::string CompareReportFileName(std::string_view projectID, timefmt::TimePoint at);

// A fraction as a whole percent: 0 when not above 0, else int(v × 100 + 0.5).
int64_t formatPct(double v);

// "第 <label> 页", else "约第 <page> 页" for a page above 0, else "—".
std::string pageHint(std::string_view label, int64_t page);

}  // namespace tendra::report
