// Format profiles: what a document's formatting looks like (paragraph styles,
// fonts and sizes, header and footer lines, heading levels, table shapes, and for
// PDF files page size, embedded fonts, producing programs and page count), taken
// from its parsed form, and one similarity score of two profiles from 0 to 1.
//
// A comparison in which either side is a PDF uses the PDF dimensions only; two
// word-processing documents use the style dimensions. In both, the score is the
// weighted mean of the dimensions that score above 0, so a pair that agrees in one
// dimension and shares nothing else scores that dimension's value.
//
// Profiles are plain values, built anew whenever needed; every function here is
// pure and safe on any thread. An absent profile is a nullptr.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/domain/parse/model.h"

namespace tendra::format {

struct TableSignature {
  int64_t Cols = 0;
  int64_t Rows = 0;
};

struct Profile {
  std::string DocID;
  std::string SourceFormat;                  // "format_source", else "docx"/"pdf" from the parser name
  std::vector<std::string> ParagraphStyles;  // style key of every styled block, in order
  std::vector<std::string> Headers;          // lines of "header_text"
  std::vector<std::string> Footers;          // lines of "footer_text"
  std::vector<TableSignature> Tables;        // one per table (its cells share an ordinal)
  std::map<std::string, int64_t> FontHistogram;  // lower-cased families; PDF: embedded fonts too
  std::map<std::string, int64_t> SizeHistogram;  // "%.0fpt" of sizes above 0
  std::vector<int64_t> HeadingSequence;      // heading levels above 0, in order
  // PDF only.
  double PageWidthPt = 0;
  double PageHeightPt = 0;
  std::string Orientation;
  std::vector<std::string> EmbeddedFonts;  // lower-cased
  std::string Producer;
  std::string Creator;
  int64_t PageCount = 0;
};

// The profile of a parsed document; for nullptr, a profile holding only the id.
// Numeric metadata that does not read as a number counts as 0.
Profile ExtractFromParsed(const std::string& docID, const parse::ParsedDocument* doc);

// The format similarity, 0 to 1; 0 when either profile is absent.
double ComparePair(const Profile* a, const Profile* b);

// Either profile is present with a source format of exactly "pdf".
bool IsPDFLimited(const Profile* a, const Profile* b);

// ---- dimension scores, shared with the comparison detail ------------------------

// Dimension weights, in the order the detail lists them.
inline constexpr double kWeightParagraphStyle = 0.3;
inline constexpr double kWeightHeaderFooter = 0.15;
inline constexpr double kWeightFont = 0.2;
inline constexpr double kWeightFontSize = 0.15;
inline constexpr double kWeightHeading = 0.1;
inline constexpr double kWeightTable = 0.1;
inline constexpr double kWeightPageLayout = 0.25;
inline constexpr double kWeightEmbeddedFonts = 0.25;
inline constexpr double kWeightPDFHeaderFooter = 0.2;
inline constexpr double kWeightProducer = 0.1;
inline constexpr double kWeightCreator = 0.1;
inline constexpr double kWeightPageCount = 0.1;

struct WeightedScore {
  double Score = 0;
  double Weight = 0;
  bool HasData = false;  // either side has something to compare in this dimension
};

// The six scores of each kind of comparison, in the order of the weights above.
std::vector<WeightedScore> wordDimensionScores(const Profile& a, const Profile& b);
std::vector<WeightedScore> pdfDimensionScores(const Profile& a, const Profile& b);
// Sum of weight x score over the dimensions for which either side has data,
// divided by the sum of their weights, capped at 1; 0 when no dimension has
// data. A dimension one side lacks scores 0 and counts: two documents that
// share one font or one producer string are not alike for that alone.
double weightedMean(const std::vector<WeightedScore>& scores);
double comparePDFPair(const Profile& a, const Profile& b);

// PDF metadata of the document into the profile (page count, page size,
// orientation, producer, creator, embedded fonts).
void applyPDFProfileMeta(Profile& p, const std::map<std::string, std::string>& meta);

double pageLayoutScore(const Profile& a, const Profile& b);
// 1 when both trimmed texts are non-empty and equal under case folding.
double metaFieldScore(std::string_view x, std::string_view y);
double pageCountScore(int64_t a, int64_t b);
// Split on "\n", pieces trimmed, empty ones dropped.
std::vector<std::string> splitLines(std::string_view text);
// |A ∩ B| / |A ∪ B| with duplicates counted once; 0 when both are empty.
double jaccardStrings(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Sum of the smaller counts over the sum of the larger, over the union of keys.
double histJaccard(const std::map<std::string, int64_t>& a, const std::map<std::string, int64_t>& b);
// "H:" + each header line, then "F:" + each footer line.
std::vector<std::string> headerFooterKeys(const Profile& p);
// Whether the profile has any header or footer line.
bool hasHeaderFooter(const Profile& p);
double headingSequenceScore(const std::vector<int64_t>& a, const std::vector<int64_t>& b);
// Decimal numbers joined by ",".
std::string intsToString(const std::vector<int64_t>& v);
double tableStructureScore(const std::vector<TableSignature>& a, const std::vector<TableSignature>& b);
// "%dx%d" of columns and rows, sorted.
std::vector<std::string> tableKeys(const std::vector<TableSignature>& t);

}  // namespace tendra::format
