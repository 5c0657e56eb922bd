// Pure mappings from the values of a compared pair to the cells of the two
// workbooks: locations, labels, the metadata rows, table-row cell texts and the
// sentence summary of sentence-range matches. The exports call them while they
// fill the writers' records; nothing here reads a store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backend/domain/report/pair_workbook.h"

namespace tendra::report {

// The sensitivity tier of a job's minimum overlap: 6 "宽松", 8 "标准", 12
// "严格", 0 or less "不可确认", any other value "已调整".
std::string SensitivityTierLabel(int64_t minOverlapRunes);

// v times 100, rounded half away from zero; 0 for a value that is not finite
// (a damaged stored score must not make the conversion undefined).
int64_t roundedPercent(double v);

// The label when not blank; else "—" for a page of 0 or less; else the page.
std::string pageLabel(std::string_view label, int64_t page);

// "页<label> · 图<n> · <file>" from the parts there are, "—" without any.
std::string imageLoc(std::string_view label, int64_t page, int64_t figureOrdinal, std::string_view fileName);

// The similarity cell of an image match: "100" for an exact one, else 100
// minus the distance (not below 0) for a distance above 0, else "—".
std::string imageSimPct(bool exact, int64_t distance);

struct DecodedImage {
  std::string bytes;
  std::string ext;  // ".png", ".jpg" or ".gif"
};
// The picture of a "data:<media>,<Base64>" text; nullopt when it is not one or
// decodes to nothing. The extension follows the media part (".png" when it
// names none of png, jpeg, jpg, gif).
std::optional<DecodedImage> decodeImageDataURL(std::string_view text);

// Whether text holds keyword, exactly or ignoring letter case; false when
// either is empty.
bool keywordContains(std::string_view text, std::string_view keyword);

// The runes a paragraph counts for: textLength when 1 or more, else the runes
// of the trimmed text, else of the trimmed display text.
int64_t paragraphExportRuneCount(int64_t textLength, std::string_view text, std::string_view displayText);

struct OutlineSection {
  std::string title;
  int64_t paraStart = 0;
  int64_t paraEnd = 0;  // 0 or less: open-ended
};
// The trimmed title when not blank; else the first non-blank title of an
// outline section that holds the paragraph; else "—".
std::string sectionOrChapter(std::string_view title, int64_t paraIndex, const std::vector<OutlineSection>& outline);

struct FormatCount {
  std::string name;
  int64_t count = 0;
};
// "宋体×3、黑体×1".
std::string joinFormatCounts(const std::vector<FormatCount>& counts);
// "1、2、3".
std::string joinInts(const std::vector<int64_t>& values);

struct MetadataEntry {
  std::string key, value;
  bool programDefault = false;  // a value the writing program filled in
};
struct MetadataExport {
  std::vector<PairMetadataRow> rows;
  int64_t sameCount = 0;  // rows judged "一致"
};
// One row per key (side A's keys in first-seen order, then side B's new ones);
// a later entry of a key replaces its value. Judged "一致" for byte-equal values
// on both sides, "默认值一致" when those are program defaults (shown, but not
// counted: they are no sign of one hand), "不同" for different ones, "缺失"
// when a side lacks the key.
MetadataExport metadataExportRows(const std::vector<MetadataEntry>& a, const std::vector<MetadataEntry>& b);

// The Chinese name of a metadata flag code ("same_author" → "作者相同"), as the
// pages show it; a code without a name is "其他元数据标记", never the code itself.
std::string metadataFlagLabel(std::string_view code);
// The names of the codes joined with "、"; no codes give "".
std::string joinMetadataFlagLabels(const std::vector<std::string>& codes);

struct ExportTableCell {
  int64_t col = 0;  // from 0
  std::vector<int64_t> segIndexes;
};
struct ExportTableRow {
  std::vector<ExportTableCell> cells;
  std::string combinedText;
  std::string sep;  // "  ·  " when empty
};
// "列1「…」；列2「…」" from the paragraph texts of each cell (by paragraph
// index), else from the parts of the combined text; "" for a row without cells.
std::string formatExportTableCells(const std::unordered_map<int64_t, std::string>& paragraphText,
                                   const ExportTableRow& row);

// A body match of sentence range summarises as its equal text (side A's, else
// side B's, trimmed); any other match keeps summary.
std::string sentenceExportSummary(std::string_view blockKind, std::string_view bodyRange, std::string_view equalTextA,
                                  std::string_view equalTextB, std::string summary);

}  // namespace tendra::report
