// The explanation of one format comparison: each dimension's score with its
// label, weight and a one-line detail text, a short format summary of each
// document, and the fonts and sizes both share. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backend/domain/format/profile.h"

namespace tendra::format {

inline constexpr const char* kPDFLimitationNote =
    "PDF 格式维度为有限识别（页面尺寸/字体/页眉页脚/元数据）；正文字号与段落样式不可用。";
inline constexpr size_t kSummaryTop = 8;

struct Dimension {
  std::string Key;
  std::string Label;
  double Score = 0;
  double Weight = 0;
  std::string Detail;
};

struct CountItem {
  std::string Name;
  int64_t Count = 0;
  bool operator==(const CountItem&) const = default;
};

struct DocumentSummary {
  std::vector<CountItem> Fonts;  // at most 8, most frequent first
  std::vector<CountItem> Sizes;  // at most 8
  std::vector<std::string> Headers;
  std::vector<std::string> Footers;
  int64_t TableCount = 0;
  std::vector<int64_t> HeadingLevels;
  int64_t StyledParagraphs = 0;
};

struct PairDetail {
  double OverallScore = 0;
  std::vector<Dimension> Dimensions;  // six, every one listed whatever its score
  DocumentSummary DocA;
  DocumentSummary DocB;
  std::vector<std::string> SharedFonts;
  std::vector<std::string> SharedSizes;  // empty for PDF comparisons
  std::string LimitationNote;            // PDF comparisons only
  std::string SourceFormatA;             // PDF comparisons only
  std::string SourceFormatB;
};

// An absent profile counts as an empty one.
PairDetail ComparePairDetail(const Profile* a, const Profile* b);

// ---- inner steps, exposed for tests -------------------------------------------------

DocumentSummary summarizeDoc(const Profile& p);
DocumentSummary summarizePDFDoc(const Profile& p);
// Entries by count from high to low, equal counts by name in byte order, first n.
std::vector<CountItem> histTop(const std::map<std::string, int64_t>& h, size_t n);
// Keys of a that b also holds, in byte order; empty when either is empty.
std::vector<std::string> sharedKeys(const std::map<std::string, int64_t>& a, const std::map<std::string, int64_t>& b);

}  // namespace tendra::format
