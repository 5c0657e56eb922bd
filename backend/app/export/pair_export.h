// The pair evidence workbook export: the record the workbook writer takes,
// built from one pair's workspace (every paragraph of both documents, the image
// comparison with thumbnails), the risk verdict the job's overview gives the
// pair and the sensitivity tier of the job's minimum overlap.
//
// The row builders and buildPairEvidenceWorkbook are pure functions of their
// inputs, safe on any thread; nothing is capped here (only the workbook cell
// limit cuts long texts). The service side (ExportPairExcel and its reads) is
// in the compare room (compare/compare_exports.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/wire/compare_result_dto.h"
#include "backend/app/workspace/workspace_assembly.h"
#include "backend/domain/report/export_rows.h"
#include "backend/domain/report/pair_workbook.h"

namespace tendra::app {

inline constexpr std::string_view kErrPairIDRequired = "pairId required";
inline constexpr std::string_view kErrExportNoStore = "无法读取结果摘要：存储未就绪";
inline constexpr std::string_view kErrExportPairRead = "无法定位文档对：";
inline constexpr std::string_view kErrExportResultRead = "读取结果摘要失败：";
inline constexpr std::string_view kExportDialogTitle = "导出 XLSX 证据";
inline constexpr std::string_view kNoKeywordsNote = "未配置关键信息";

// "结果摘要中未找到该对（pairId=<id>），无法导出核查档位".
std::string pairNotInResultMessage(std::string_view pairId);

// The risk level and the joined trigger texts of one pair.
struct PairExportRisk {
  std::string level;
  std::string triggers;  // joined with "；"
};

// The job facts the summary sheet shows.
struct PairExportJobMeta {
  std::string tier;  // the sensitivity tier label
  int64_t minOverlapRunes = 0;
  int64_t excludedSegments = 0;  // the pair record's tender-excluded segments
};

// The first matrix cell of the trimmed pair id, else its first top-pair entry;
// nullopt when neither holds it.
std::optional<PairExportRisk> resolvePairExportRisk(std::string_view pairId, const CompareResultDTO& result);

struct ExportMatchRows {
  std::vector<report::PairMatchRow> rows;  // in match order, tender-excluded matches left out
  int64_t overlapSum = 0;
};
ExportMatchRows projectExportMatchRows(const PairWorkspaceDTO& ws);

std::vector<report::PairFingerprintRow> fingerprintExportRows(const std::vector<FingerprintHintDTO>& hints);

struct ExportKeywordRows {
  std::vector<report::PairKeywordRow> rows;  // one note row when no keyword is kept
  int64_t bothSideCount = 0;                 // keywords found on both sides
};
ExportKeywordRows keywordExportRows(const std::vector<std::string>& focusKeywords,
                                    const std::vector<ParagraphManifestDTO>& paragraphsA,
                                    const std::vector<ParagraphManifestDTO>& paragraphsB);

// "页<page> · 段<index> · <text>" for each manifest whose text holds keyword.
std::vector<std::string> keywordOccLines(const std::vector<ParagraphManifestDTO>& paragraphs,
                                         std::string_view keyword);

std::vector<report::PairImageRow> imageExportRows(const ImageCompareDTO& images);

// Always seven rows: fonts, sizes, headers, footers, tables, heading levels,
// styled paragraphs.
std::vector<report::PairFormatRow> formatExportRows(const FormatCompareDTO& format);

// The picture of a thumbnail: the data URL's bytes, else the cached thumbnail
// derivative of the digest (".jpg"); nullopt for neither.
std::optional<report::DecodedImage> exportThumbBytes(std::string_view thumbDataURL, std::string_view digest);

// The whole record from the workspace (after its paragraphs and images were
// replaced by the fuller reads), the risk verdict and the job facts.
report::PairEvidenceWorkbook buildPairEvidenceWorkbook(const PairExportRisk& risk, const PairExportJobMeta& meta,
                                                       const PairWorkspaceDTO& ws);

}  // namespace tendra::app
