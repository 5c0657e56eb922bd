/*
 * Turns comparison results into the labels and cell texts of the workbook exports. The functions
 * read only their arguments and fixed label tables and keep no changing state, so they can be
 * called in any order. Missing input is an ordinary case: depending on the function it yields "—",
 * an empty text or no value, and unknown metadata keys and flags get a general label instead of
 * the raw code.
 */
#include "backend/domain/report/export_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::report {

namespace {
bool Blank(std::string_view s) { return text::TrimSpace(s).empty(); }
constexpr std::string_view kDefaultRowSep = "  ·  ";
}  // namespace

std::string SensitivityTierLabel(int64_t minOverlapRunes) {
  if (minOverlapRunes <= 0) return "不可确认";
  // Only exact values carry a tier name: 8 gives 标准, while 9 gives 已调整 although it lies between
  // two tiers.
  switch (minOverlapRunes) {
    case 6: return "宽松";
    case 8: return "标准";
    case 12: return "严格";
    default: return "已调整";
  }
}

int64_t roundedPercent(double v) {
  // Casting NaN, an infinity or a double outside the int64 range is undefined, hence this test and
  // the clamp before the cast. Halves round away from zero: 0.125 gives 13.
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::round(std::clamp(v * 100, -1e15, 1e15)));
}

std::string pageLabel(std::string_view label, int64_t page) {
  if (!Blank(label)) return std::string(label);
  if (page <= 0) return "—";
  return std::to_string(page);
}

std::string imageLoc(std::string_view label, int64_t page, int64_t figureOrdinal, std::string_view fileName) {
  std::vector<std::string> parts;
  // A page of "—" is dropped so that it never appears beside other parts. Page 3, figure 2 and
  // "a.png" give "页3 · 图2 · a.png"; "—" is returned only when all three are missing.
  if (std::string p = pageLabel(label, page); p != "—") parts.push_back("页" + p);
  if (figureOrdinal >= 1) parts.push_back(fmt::format("图{}", figureOrdinal));
  if (!Blank(fileName)) parts.emplace_back(fileName);
  return parts.empty() ? "—" : text::Join(parts, " · ");
}

std::string imageSimPct(bool exact, int64_t distance) {
  if (exact) return "100";
  // A distance of 7 gives "93", and anything from 100 up gives "0". A distance of 0 without the
  // exact flag is not taken for a full match and gives "—".
  if (distance > 0) return std::to_string(std::max<int64_t>(0, 100 - distance));
  return "—";
}

std::optional<DecodedImage> decodeImageDataURL(std::string_view textIn) {
  std::string_view s = text::TrimSpace(textIn);
  // The "data:" prefix must be in lower case, while the media type after it is matched in any
  // case. The part after the first comma is always decoded as Base64; a failed or empty decode
  // gives no image.
  if (s.substr(0, 5) != "data:") return std::nullopt;
  const size_t comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string media = text::AsciiLower(s.substr(5, comma - 5));
  auto bytes = text::Base64Decode(s.substr(comma + 1));
  if (!bytes || bytes->empty()) return std::nullopt;
  // Stays in force for a media type that names none of the formats below.
  std::string ext = ".png";
  if (text::Contains(media, "png")) {
    ext = ".png";
  } else if (text::Contains(media, "jpeg") || text::Contains(media, "jpg")) {
    ext = ".jpg";
  } else if (text::Contains(media, "gif")) {
    ext = ".gif";
  }
  return DecodedImage{std::move(*bytes), ext};
}

bool keywordContains(std::string_view textIn, std::string_view keyword) {
  // Every string contains the empty one, so without this test an empty keyword would match every
  // text.
  if (textIn.empty() || keyword.empty()) return false;
  if (text::Contains(textIn, keyword)) return true;
  return text::Contains(unicode::ToLower(textIn), unicode::ToLower(keyword));
}

int64_t paragraphExportRuneCount(int64_t textLength, std::string_view textIn, std::string_view displayText) {
  // A stored length wins without a look at the texts. Otherwise the trimmed text is counted, or
  // the trimmed display text when the first is blank.
  if (textLength >= 1) return textLength;
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty()) t = text::TrimSpace(displayText);
  return static_cast<int64_t>(utf8::RuneCount(t));
}

std::string sectionOrChapter(std::string_view title, int64_t paraIndex, const std::vector<OutlineSection>& outline) {
  if (!Blank(title)) return std::string(text::TrimSpace(title));
  for (const OutlineSection& s : outline) {
    // An end of 0 or less leaves the section open: with sections 0 to 9 and 10 to 0, paragraph 12
    // falls in the second. The first match in outline order wins, and blank titles are passed over
    // so that a later section can still supply one.
    if (s.paraStart <= paraIndex && (s.paraEnd <= 0 || s.paraEnd >= paraIndex) && !Blank(s.title)) return s.title;
  }
  return "—";
}

std::string joinFormatCounts(const std::vector<FormatCount>& counts) {
  std::vector<std::string> parts;
  for (const FormatCount& c : counts) parts.push_back(fmt::format("{}×{}", c.name, c.count));
  return text::Join(parts, "、");
}

std::string joinInts(const std::vector<int64_t>& values) {
  std::vector<std::string> parts;
  for (int64_t v : values) parts.push_back(std::to_string(v));
  return text::Join(parts, "、");
}

MetadataExport metadataExportRows(const std::vector<MetadataEntry>& a, const std::vector<MetadataEntry>& b) {
  // std::less<> lets find take a string_view without building a string.
  static const std::map<std::string, std::string, std::less<>> kLabels = {
      {"title", "标题"},          {"author", "作者"},          {"company", "公司/单位"},
      {"create_time", "创建时间"}, {"creation_id", "创建标识码"}, {"modify_time", "修改时间"},
      {"creator_tool", "创作工具"}, {"template_source", "文档模板"}, {"last_modified_by", "最后修改者"},
  };
  // The maps point into a and b, which must stay unchanged while the rows are built.
  std::unordered_map<std::string, const MetadataEntry*> mapA, mapB;
  std::vector<std::string> keys;
  for (const MetadataEntry& e : a) {
    // The flag is true only for a new key, so a repeated key keeps its first position but takes
    // its last value.
    if (mapA.insert_or_assign(e.key, &e).second) keys.push_back(e.key);
  }
  for (const MetadataEntry& e : b) {
    // The insertion stands first in the condition because shared keys must enter mapB too; only
    // keys that a lacks are appended, after all of a's.
    if (mapB.insert_or_assign(e.key, &e).second && !mapA.contains(e.key)) keys.push_back(e.key);
  }
  MetadataExport out;
  for (const std::string& key : keys) {
    auto ia = mapA.find(key);
    auto ib = mapB.find(key);
    PairMetadataRow row;
    auto label = kLabels.find(key);
    row.Field = label == kLabels.end() ? "其他属性" : label->second;
    row.ValueA = ia == mapA.end() ? "" : ia->second->value;
    row.ValueB = ib == mapB.end() ? "" : ib->second->value;
    // Has to come first, as the branches below dereference both iterators. A key present with an
    // empty value is not missing.
    if (ia == mapA.end() || ib == mapB.end()) {
      row.Judge = "缺失";
    } else if (row.ValueA == row.ValueB && ia->second->programDefault && ib->second->programDefault) {
      // Needs the default flag on both sides and stays out of sameCount; with the flag on one side
      // only, equal values count as 一致.
      row.Judge = "默认值一致";
    } else if (row.ValueA == row.ValueB) {
      row.Judge = "一致";
      ++out.sameCount;
    } else {
      row.Judge = "不同";
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::string metadataFlagLabel(std::string_view code) {
  static const std::map<std::string, std::string, std::less<>> kLabels = {
      {"same_author", "作者相同"},
      {"same_creation_id", "创建标识码相同"},
      {"same_last_modified_by", "最后修改者相同"},
      {"same_create_time", "创建时间相同"},
      {"close_create_time", "创建时间接近"},
      {"same_modify_time", "修改时间相同"},
      {"close_modify_time", "修改时间接近"},
      {"same_tool", "相同创作工具"},
      {"shared_image_hash", "共享图片"},
      {"similar_image", "相似图片"},
  };
  auto it = kLabels.find(code);
  return it == kLabels.end() ? "其他元数据标记" : it->second;
}

std::string joinMetadataFlagLabels(const std::vector<std::string>& codes) {
  std::vector<std::string> labels;
  labels.reserve(codes.size());
  for (const std::string& c : codes) labels.push_back(metadataFlagLabel(c));
  return text::Join(labels, "、");
}

std::string formatExportTableCells(const std::unordered_map<int64_t, std::string>& paragraphText,
                                   const ExportTableRow& row) {
  // Without cells the result is empty even when combinedText is set; that text serves only rows
  // whose cells yield nothing.
  if (row.cells.empty()) return "";
  std::vector<std::string> parts;
  for (const ExportTableCell& cell : row.cells) {
    std::vector<std::string> texts;
    for (int64_t idx : cell.segIndexes) {
      auto it = paragraphText.find(idx);
      if (it != paragraphText.end() && !it->second.empty()) texts.push_back(it->second);
    }
    // Columns count from 0 in the data and from 1 in the text. A cell without text is left out but
    // the others keep their numbers, so text in column 2 alone gives "列3「…」".
    if (!texts.empty()) parts.push_back(fmt::format("列{}「{}」", cell.col + 1, text::Join(texts, " ")));
  }
  if (!parts.empty()) return text::Join(parts, "；");
  std::string_view combined = text::TrimSpace(row.combinedText);
  if (combined.empty()) return "";
  const std::string_view sep = row.sep.empty() ? kDefaultRowSep : std::string_view(row.sep);
  size_t position = 0;
  for (std::string_view piece : text::Split(combined, sep)) {
    // Advances before the blank test, so empty pieces still use up a number: "a||b" with separator
    // "|" gives "列1「a」；列3「b」".
    ++position;
    std::string_view t = text::TrimSpace(piece);
    if (!t.empty()) parts.push_back(fmt::format("列{}「{}」", position, t));
  }
  return text::Join(parts, "；");
}

std::string sentenceExportSummary(std::string_view blockKind, std::string_view bodyRange, std::string_view equalTextA,
                                  std::string_view equalTextB, std::string summary) {
  // Only sentence-range body blocks swap the summary for the matched text, A's first, then B's. If
  // both are blank the result is empty, not the summary.
  if (text::AsciiLower(blockKind) != "body" || text::AsciiLower(bodyRange) != "sentence") return summary;
  std::string_view t = text::TrimSpace(equalTextA);
  if (t.empty()) t = text::TrimSpace(equalTextB);
  return std::string(t);
}

}  // namespace tendra::report
