/*
 * Turns a parsed document into a Profile and scores two profiles against each other. Extraction
 * settles the source format first, since it decides whether page metadata is read, and then
 * gathers styles, fonts, sizes, headings and tables from the blocks. For a comparison, ComparePair
 * chooses six word or six PDF dimensions, each giving a score, a weight and whether either side
 * has data. weightedMean then reduces them to one number from 0 to 1, in which dimensions that
 * neither side has carry no weight.
 */
#include "backend/domain/format/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "backend/base/text.h"
#include "backend/pkg/ngram/ngram.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::format {
namespace {

// Returns a pointer into the map, so it is valid only while that entry exists. Null tells a
// missing key from an empty value.
const std::string* Meta(const std::map<std::string, std::string>& meta, const char* key) {
  auto it = meta.find(key);
  return it == meta.end() ? nullptr : &it->second;
}

std::string MetaOr(const std::map<std::string, std::string>& meta, const char* key) {
  const std::string* v = Meta(meta, key);
  return v ? *v : std::string();
}

// Sizes that round to the same whole point share one key: 9.5 and 10.5 both become "10pt".
std::string SizeKey(double size) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0fpt", size);  // halves to even, as printf rounds
  return buf;
}

}  // namespace

std::vector<std::string> splitLines(std::string_view textIn) {
  std::vector<std::string> out;
  for (std::string_view piece : text::Split(textIn, "\n")) {
    std::string_view t = text::TrimSpace(piece);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// A number that does not parse becomes 0, which the scorers treat as missing, so damaged metadata
// never stops the extraction.
void applyPDFProfileMeta(Profile& p, const std::map<std::string, std::string>& meta) {
  if (const std::string* v = Meta(meta, "page_count"); v && !v->empty()) p.PageCount = text::ParseInt(*v).value_or(0);
  if (const std::string* v = Meta(meta, "pdf_page_width_pt"); v && !v->empty())
    p.PageWidthPt = text::ParseFloat(*v).value_or(0);
  if (const std::string* v = Meta(meta, "pdf_page_height_pt"); v && !v->empty())
    p.PageHeightPt = text::ParseFloat(*v).value_or(0);
  p.Orientation = MetaOr(meta, "pdf_orientation");
  p.Producer = MetaOr(meta, "producer");
  p.Creator = MetaOr(meta, "creator");
  if (const std::string* v = Meta(meta, "pdf_embedded_fonts")) {
    for (const std::string& line : splitLines(*v)) {
      std::string font = unicode::ToLower(line);
      // The font is counted before it is moved into the list below; after the move its text could
      // no longer serve as the key.
      ++p.FontHistogram[font];
      p.EmbeddedFonts.push_back(std::move(font));
    }
  }
}

Profile ExtractFromParsed(const std::string& docID, const parse::ParsedDocument* doc) {
  Profile p;
  p.DocID = docID;
  if (doc == nullptr) return p;
  const auto& meta = doc->RawMetadata;
  // An explicit format_source wins over the parser name. If neither tells the format it stays
  // empty, and the profile is compared as a word document.
  if (std::string fs = MetaOr(meta, "format_source"); !fs.empty()) {
    p.SourceFormat = std::move(fs);
  } else if (text::Contains(doc->ParserName, "docx")) {
    p.SourceFormat = "docx";
  } else if (text::Contains(doc->ParserName, "pdf")) {
    p.SourceFormat = "pdf";
  }
  if (const std::string* v = Meta(meta, "header_text")) p.Headers = splitLines(*v);
  if (const std::string* v = Meta(meta, "footer_text")) p.Footers = splitLines(*v);
  if (p.SourceFormat == "pdf") applyPDFProfileMeta(p, meta);
  // Every paragraph of every cell is a table block; the cells of one table
  // share its ordinal, so the table is counted once, at its first block.
  std::set<int64_t> tablesSeen;
  for (const auto& b : doc->Blocks) {
    if (!b.Style) continue;
    const parse::BlockStyle& s = *b.Style;
    p.ParagraphStyles.push_back(s.Fingerprint());
    // For a PDF these counts add to those already entered from the embedded font list.
    if (!s.FontFamily.empty()) ++p.FontHistogram[unicode::ToLower(s.FontFamily)];
    if (s.FontSizePt > 0) ++p.SizeHistogram[SizeKey(s.FontSizePt)];
    if (s.HeadingLevel > 0) p.HeadingSequence.push_back(s.HeadingLevel);
    // IsTable must be tested first: otherwise a plain paragraph would enter its ordinal in the set
    // and could hide the real table with the same number.
    if (s.IsTable && tablesSeen.insert(s.TableOrd).second) p.Tables.push_back({s.TableCols, s.TableRows});
  }
  return p;
}

// Compares distinct values, so repeats and order have no effect. The sets hold views into the
// input strings, which saves copies and is sound because both vectors outlive the call.
double jaccardStrings(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() && b.empty()) return 0;
  const std::set<std::string_view> sa(a.begin(), a.end());
  const std::set<std::string_view> sb(b.begin(), b.end());
  const size_t inter = ngram::SortedIntersectionSize(sa, sb);
  const size_t uni = sa.size() + sb.size() - inter;
  return uni == 0 ? 0 : static_cast<double>(inter) / static_cast<double>(uni);
}

// Weighs shared keys by count: the sum of the smaller counts over the sum of the larger. For {x:
// 2, y: 1} and {x: 1, z: 3} that is 1 / (2 + 1 + 3), about 0.17.
double histJaccard(const std::map<std::string, int64_t>& a, const std::map<std::string, int64_t>& b) {
  if (a.empty() && b.empty()) return 0;
  double lo = 0;
  double hi = 0;
  auto i = a.begin();
  auto j = b.begin();
  // Both maps are sorted by key: one merge pass visits the union.
  while (i != a.end() || j != b.end()) {
    // The end checks come before the key comparison here and in the next branch, so an exhausted
    // side is never dereferenced. A key found on one side only adds to the divisor alone.
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      hi += static_cast<double>(i->second);
      ++i;
    } else if (i == a.end() || j->first < i->first) {
      hi += static_cast<double>(j->second);
      ++j;
    } else {
      lo += static_cast<double>(std::min(i->second, j->second));
      hi += static_cast<double>(std::max(i->second, j->second));
      ++i;
      ++j;
    }
  }
  return hi > 0 ? lo / hi : 0;
}

// The prefixes keep the two places apart: the same line as a header in one document and a footer
// in the other does not match.
std::vector<std::string> headerFooterKeys(const Profile& p) {
  std::vector<std::string> out;
  out.reserve(p.Headers.size() + p.Footers.size());
  for (const auto& h : p.Headers) out.push_back("H:" + h);
  for (const auto& f : p.Footers) out.push_back("F:" + f);
  return out;
}

bool hasHeaderFooter(const Profile& p) { return !p.Headers.empty() || !p.Footers.empty(); }

std::string intsToString(const std::vector<int64_t>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(v[i]);
  }
  return out;
}

// The levels are joined into text such as "1,2,2" for the n-gram comparison; the commas keep the
// levels 1, 2 distinct from a single 12.
double headingSequenceScore(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  if (a.empty() || b.empty()) return 0;
  return ngram::JaccardText(intsToString(a), intsToString(b), 2);
}

std::vector<std::string> tableKeys(const std::vector<TableSignature>& t) {
  std::vector<std::string> out;
  out.reserve(t.size());
  for (const auto& s : t) out.push_back(std::to_string(s.Cols) + "x" + std::to_string(s.Rows));
  std::sort(out.begin(), out.end());
  return out;
}

// Equal shapes collapse into one key, so two 2x2 tables against one 2x2 table score 1.
double tableStructureScore(const std::vector<TableSignature>& a, const std::vector<TableSignature>& b) {
  if (a.empty() && b.empty()) return 0;
  return jaccardStrings(tableKeys(a), tableKeys(b));
}

double pageLayoutScore(const Profile& a, const Profile& b) {
  // Without a width on both sides there is nothing to compare. The dimension still counts with 0
  // if one side has a width.
  if (!(a.PageWidthPt > 0 && b.PageWidthPt > 0)) return 0;
  auto rel = [](double x, double y) {
    const double m = std::max(x, y);
    // A missing height on both sides tells nothing apart: no difference.
    return m > 0 ? std::abs(x - y) / m : 0.0;
  };
  // Width and height weigh the same. With equal widths and a height missing on one side only, the
  // differences are 0 and 1, which leaves 0.5.
  double s = 1 - (rel(a.PageWidthPt, b.PageWidthPt) + rel(a.PageHeightPt, b.PageHeightPt)) / 2;
  // An equal, known orientation halves the distance to 1, for example from 0.8 to 0.9. A differing
  // one costs nothing extra.
  if (!a.Orientation.empty() && a.Orientation == b.Orientation) s = (s + 1) / 2;
  return s < 0 ? 0 : s;
}

double metaFieldScore(std::string_view x, std::string_view y) {
  x = text::TrimSpace(x);
  y = text::TrimSpace(y);
  if (x.empty() || y.empty()) return 0;
  return unicode::EqualFold(x, y) ? 1 : 0;
}

// The difference relative to the larger count: 12 and 3 pages give 1 - 9/12 = 0.25. A count below
// 1 means unknown and scores 0.
double pageCountScore(int64_t a, int64_t b) {
  if (a < 1 || b < 1) return 0;
  const double s =
      1 - static_cast<double>(std::abs(a - b)) / static_cast<double>(std::max(a, b));
  return s < 0 ? 0 : s;
}

// WordDetail reads these entries by index, so their order must match its rows. HasData needs only
// one side, which makes a feature missing from the other document count against the pair.
std::vector<WeightedScore> wordDimensionScores(const Profile& a, const Profile& b) {
  const bool headerFooter = hasHeaderFooter(a) || hasHeaderFooter(b);
  return {
      {jaccardStrings(a.ParagraphStyles, b.ParagraphStyles), kWeightParagraphStyle,
       !a.ParagraphStyles.empty() || !b.ParagraphStyles.empty()},
      {jaccardStrings(headerFooterKeys(a), headerFooterKeys(b)), kWeightHeaderFooter, headerFooter},
      {histJaccard(a.FontHistogram, b.FontHistogram), kWeightFont, !a.FontHistogram.empty() || !b.FontHistogram.empty()},
      {histJaccard(a.SizeHistogram, b.SizeHistogram), kWeightFontSize,
       !a.SizeHistogram.empty() || !b.SizeHistogram.empty()},
      {headingSequenceScore(a.HeadingSequence, b.HeadingSequence), kWeightHeading,
       !a.HeadingSequence.empty() || !b.HeadingSequence.empty()},
      {tableStructureScore(a.Tables, b.Tables), kWeightTable, !a.Tables.empty() || !b.Tables.empty()},
  };
}

std::vector<WeightedScore> pdfDimensionScores(const Profile& a, const Profile& b) {
  // Trims just as metaFieldScore does, so a field of spaces on both sides drops out and does not
  // count as a mismatch.
  auto filled = [](std::string_view x, std::string_view y) {
    return !text::TrimSpace(x).empty() || !text::TrimSpace(y).empty();
  };
  return {
      {pageLayoutScore(a, b), kWeightPageLayout, a.PageWidthPt > 0 || b.PageWidthPt > 0},
      {jaccardStrings(a.EmbeddedFonts, b.EmbeddedFonts), kWeightEmbeddedFonts,
       !a.EmbeddedFonts.empty() || !b.EmbeddedFonts.empty()},
      {jaccardStrings(headerFooterKeys(a), headerFooterKeys(b)), kWeightPDFHeaderFooter,
       hasHeaderFooter(a) || hasHeaderFooter(b)},
      {metaFieldScore(a.Producer, b.Producer), kWeightProducer, filled(a.Producer, b.Producer)},
      {metaFieldScore(a.Creator, b.Creator), kWeightCreator, filled(a.Creator, b.Creator)},
      {pageCountScore(a.PageCount, b.PageCount), kWeightPageCount, a.PageCount > 0 || b.PageCount > 0},
  };
}

// A dimension with data and score 0 adds its weight but nothing to the sum. Scores 1 and 0 with
// weights 0.2 and 0.3 give 0.2 / 0.5 = 0.4, whatever the weight of a third one without data.
double weightedMean(const std::vector<WeightedScore>& scores) {
  double sum = 0;
  double weights = 0;
  for (const auto& s : scores) {
    if (!s.HasData) continue;
    if (s.Score > 0) sum += s.Weight * s.Score;
    weights += s.Weight;
  }
  if (weights <= 0) return 0;
  // The cap removes a rounding excess when all the scores are 1.
  return std::min(1.0, sum / weights);
}

double comparePDFPair(const Profile& a, const Profile& b) { return weightedMean(pdfDimensionScores(a, b)); }

// One PDF is enough, because both sides have to be scored on the same dimensions. An absent
// profile does not count as a PDF.
bool IsPDFLimited(const Profile* a, const Profile* b) {
  return (a != nullptr && a->SourceFormat == "pdf") || (b != nullptr && b->SourceFormat == "pdf");
}

double ComparePair(const Profile* a, const Profile* b) {
  // Must come first, as both branches below dereference the two pointers.
  if (a == nullptr || b == nullptr) return 0;
  if (IsPDFLimited(a, b)) return comparePDFPair(*a, *b);
  return weightedMean(wordDimensionScores(*a, *b));
}

}  // namespace tendra::format
