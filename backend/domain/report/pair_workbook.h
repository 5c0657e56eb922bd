// The pair evidence workbook: one compared pair of bid documents laid out in
// seven sheets (a five-part summary, content matches, fingerprint hints, focus
// keywords, similar images with thumbnails, metadata and format).
//
// The writer only formats: every value arrives final in a PairEvidenceWorkbook,
// which the export fills from the pair workspace. It keeps no state, so calls
// may run at the same time; each builds its own workbook and temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/timefmt.h"

namespace tendra::report {

struct PairMatchRow {
  std::string Tier, Scale, Source, SectionA, SectionB, PageA, PageB, TextA, TextB;
  int64_t OverlapRunes = 0;
  int64_t ScorePct = 0;
  std::string SameText;
};

struct PairFingerprintRow {
  std::string PageA, PageB;
  int64_t StrengthPct = 0;
  std::string TextA, TextB;
  int64_t HitCount = 0;
  std::string Reason;
};

struct PairKeywordRow {
  std::string Keyword, HitsA, HitsB;
  int64_t HitCount = 0;
  std::string ZeroHitNote;  // when set, the row stands for this note instead of a keyword
};

struct PairImageRow {
  std::string MatchType, LocA, LocB, SimPct, Note;
  std::string ThumbA, ThumbB;  // picture bytes, may be empty
  std::string ExtA, ExtB;      // ".jpg", "png", ... may be empty
};

struct PairMetadataRow {
  std::string Field, ValueA, ValueB, Judge;
};

struct PairFormatRow {
  std::string Dim, Score, SumA, SumB, Shared;
};

struct PairEvidenceWorkbook {
  std::string DocAName, DocBName;
  int64_t PageCountA = 0, PageCountB = 0;
  int64_t RuneCountA = 0, RuneCountB = 0;
  int64_t OverlapRunes = 0;
  double RepeatRatePct = 0;
  std::string RiskLevel;     // "high", "medium", "low" or another text
  std::string RiskTriggers;  // already joined
  int64_t ContentCount = 0;
  int64_t FingerprintCount = 0;
  int64_t KeywordBothSideCount = 0;
  int64_t ImageExactCount = 0, ImageSimilarCount = 0;
  int64_t MetadataSameCount = 0;
  int64_t FormatSimPct = 0;
  std::string SensitivityTier;
  int64_t MinOverlapRunes = 0;
  int64_t TenderExcludedCount = 0;
  std::vector<PairMatchRow> MatchRows;
  std::vector<PairFingerprintRow> FingerprintRows;
  std::vector<PairKeywordRow> KeywordRows;
  std::vector<PairImageRow> ImageRows;
  std::vector<PairMetadataRow> MetadataRows;
  std::vector<PairFormatRow> FormatRows;
  std::string FormatNote;
};

// "雷同证据_<A>_vs_<B>_<yyyymmdd-hhmmss>.xlsx": each name cleaned for a file
// name and cut to 12 runes ("文档A" / "文档B" when nothing is left), the time in
// local time.
std::string PairEvidenceFileName(std::string_view docAName, std::string_view docBName, timefmt::TimePoint at);

// Writes the workbook to dest (".xlsx" appended unless it ends so in any case)
// and returns the path written. The destination's folder is created (0755).
// The file is replaced only once a complete workbook exists: a failed write
// leaves an existing file unchanged. Errors: "empty dest" for a blank dest, else
// the file system's error.
Result<std::string> WritePairEvidenceExcel(std::string_view dest, const PairEvidenceWorkbook& wb);

// Points for a row of wrapped text: ceil(runes / runesPerLine) lines (one when
// runes < 1) of 13 points plus 14, kept within 20..400.
double EstimateWrappedRowHeight(int64_t runes, int runesPerLine);

}  // namespace tendra::report
