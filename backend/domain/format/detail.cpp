/*
 * Builds the readable explanation of one format comparison from two profiles. ComparePairDetail
 * picks the PDF or the word path, and that path asks profile.cpp for the overall score and for six
 * dimension scores, then pairs each score by its index with a key, a label and a sentence. The
 * index is the only link between a score and its text, so the rows here and the score lists there
 * must keep the same order. The document summaries are built separately from the same profiles and
 * do not affect the scores.
 */
#include "backend/domain/format/detail.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "backend/base/text.h"

namespace tendra::format {
namespace {

// The detail texts are printf formats ("%.0f" rounds halves to even).
[[gnu::format(printf, 1, 2)]] std::string Sprintf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up the argument list it is given, so it gets a copy and args stays
  // fresh for the second pass.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra 1 is for the terminating null, which lands on the one the string already keeps after
  // its last character.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

// Caps at the largest int, so that a size can be passed to %d without wrapping to a negative
// number.
int Count(size_t n) { return static_cast<int>(std::min<size_t>(n, 0x7fffffff)); }

std::string SharedText(const std::vector<std::string>& shared, const char* none) {
  if (shared.empty()) return none;
  return "共同字体：" + text::Join(shared, "、");
}

std::string HeaderFooterDetail(const Profile& a, const Profile& b) {
  return Sprintf("A 页眉 %d / 页脚 %d · B 页眉 %d / 页脚 %d", Count(a.Headers.size()), Count(a.Footers.size()),
                 Count(b.Headers.size()), Count(b.Footers.size()));
}

// A value of nothing but spaces shows as a dash, the same values metaFieldScore treats as missing.
// Other values are shown untrimmed.
std::string SideText(const std::string& v) {
  return text::TrimSpace(v).empty() ? std::string("—") : v;
}

PairDetail PDFDetail(const Profile& a, const Profile& b) {
  const auto scores = pdfDimensionScores(a, b);
  PairDetail d;
  d.OverallScore = comparePDFPair(a, b);
  // The font text is taken from the histograms, while the score at index 1 compares EmbeddedFonts;
  // extraction enters each embedded font in both. It must be set before the rows below, which read
  // it.
  d.SharedFonts = sharedKeys(a.FontHistogram, b.FontHistogram);
  d.Dimensions = {
      {"pageLayout", "页面尺寸", scores[0].Score, scores[0].Weight,
       Sprintf("A %.0f×%.0f · B %.0f×%.0f · 一致度 %.0f%%", a.PageWidthPt, a.PageHeightPt, b.PageWidthPt,
               b.PageHeightPt, scores[0].Score * 100)},
      {"embeddedFonts", "嵌入字体", scores[1].Score, scores[1].Weight, SharedText(d.SharedFonts, "无共同嵌入字体")},
      {"headerFooter", "页眉页脚", scores[2].Score, scores[2].Weight, HeaderFooterDetail(a, b)},
      {"producer", "生成程序", scores[3].Score, scores[3].Weight,
       "A: " + SideText(a.Producer) + " · B: " + SideText(b.Producer)},
      {"creator", "创建程序", scores[4].Score, scores[4].Weight,
       "A: " + SideText(a.Creator) + " · B: " + SideText(b.Creator)},
      {"pageCount", "页数", scores[5].Score, scores[5].Weight,
       Sprintf("A %lld 页 · B %lld 页", static_cast<long long>(a.PageCount), static_cast<long long>(b.PageCount))},
  };
  d.DocA = summarizePDFDoc(a);
  d.DocB = summarizePDFDoc(b);
  d.LimitationNote = kPDFLimitationNote;
  d.SourceFormatA = a.SourceFormat;
  d.SourceFormatB = b.SourceFormat;
  return d;
}

// Runs only when neither side is a PDF, so ComparePair takes its word branch and agrees with the
// scores fetched here. The limitation note and source formats stay empty.
PairDetail WordDetail(const Profile& a, const Profile& b) {
  const auto scores = wordDimensionScores(a, b);
  PairDetail d;
  d.OverallScore = ComparePair(&a, &b);
  d.SharedFonts = sharedKeys(a.FontHistogram, b.FontHistogram);
  d.SharedSizes = sharedKeys(a.SizeHistogram, b.SizeHistogram);
  d.Dimensions = {
      {"paragraphStyle", "段落样式", scores[0].Score, scores[0].Weight,
       Sprintf("A %d 段样式 · B %d 段样式 · 一致度 %.0f%%", Count(a.ParagraphStyles.size()),
               Count(b.ParagraphStyles.size()), scores[0].Score * 100)},
      {"headerFooter", "页眉页脚", scores[1].Score, scores[1].Weight, HeaderFooterDetail(a, b)},
      {"font", "字体分布", scores[2].Score, scores[2].Weight, SharedText(d.SharedFonts, "无共同字体")},
      {"fontSize", "字号分布", scores[3].Score, scores[3].Weight,
       d.SharedSizes.empty() ? std::string("无共同字号档") : "共同字号：" + text::Join(d.SharedSizes, "、")},
      {"heading", "标题层级", scores[4].Score, scores[4].Weight,
       Sprintf("A %d 个标题 · B %d 个标题 · 层级序列一致度 %.0f%%", Count(a.HeadingSequence.size()),
               Count(b.HeadingSequence.size()), scores[4].Score * 100)},
      {"table", "表格结构", scores[5].Score, scores[5].Weight,
       Sprintf("A %d 个表格 · B %d 个表格 · 结构一致度 %.0f%%", Count(a.Tables.size()), Count(b.Tables.size()),
               scores[5].Score * 100)},
  };
  d.DocA = summarizeDoc(a);
  d.DocB = summarizeDoc(b);
  return d;
}

}  // namespace

// With counts a=1, b=1, z=5 and n=2 the result is z, a: z moves up by count, and a stays ahead of
// b from the map order.
std::vector<CountItem> histTop(const std::map<std::string, int64_t>& h, size_t n) {
  std::vector<CountItem> items;
  items.reserve(h.size());
  for (const auto& [name, count] : h) items.push_back({name, count});
  // The map is in byte order already; a stable sort keeps it among equal counts.
  std::stable_sort(items.begin(), items.end(), [](const CountItem& x, const CountItem& y) { return x.Count > y.Count; });
  if (items.size() > n) items.resize(n);
  return items;
}

std::vector<std::string> sharedKeys(const std::map<std::string, int64_t>& a, const std::map<std::string, int64_t>& b) {
  std::vector<std::string> out;
  if (a.empty() || b.empty()) return out;
  for (const auto& [key, count] : a)
    if (b.contains(key)) out.push_back(key);
  return out;
}

DocumentSummary summarizeDoc(const Profile& p) {
  DocumentSummary s;
  s.Fonts = histTop(p.FontHistogram, kSummaryTop);
  s.Sizes = histTop(p.SizeHistogram, kSummaryTop);
  s.Headers = p.Headers;
  s.Footers = p.Footers;
  s.TableCount = static_cast<int64_t>(p.Tables.size());
  s.HeadingLevels = p.HeadingSequence;
  s.StyledParagraphs = static_cast<int64_t>(p.ParagraphStyles.size());
  return s;
}

// Page facts travel in the header and footer lists, because the summary has no fields for them.
// The page size goes before the real headers; producer, creator and page count follow the real
// footers. Missing values add no line, so the word side of a mixed pair gains none.
DocumentSummary summarizePDFDoc(const Profile& p) {
  DocumentSummary s = summarizeDoc(p);
  if (p.PageWidthPt > 0 && p.PageHeightPt > 0)
    s.Headers.insert(s.Headers.begin(),
                     Sprintf("页面 %.0f×%.0f pt (%s)", p.PageWidthPt, p.PageHeightPt, p.Orientation.c_str()));
  if (!p.Producer.empty()) s.Footers.push_back("Producer: " + p.Producer);
  if (!p.Creator.empty()) s.Footers.push_back("Creator: " + p.Creator);
  if (p.PageCount > 0) s.Footers.push_back(Sprintf("共 %lld 页", static_cast<long long>(p.PageCount)));
  return s;
}

PairDetail ComparePairDetail(const Profile* a, const Profile* b) {
  // Stands in for an absent side and needs to live only during this call, since the result holds
  // its own strings. Two absent profiles take the word path and still give six rows, each scoring
  // 0.
  const Profile empty;
  const Profile& pa = a ? *a : empty;
  const Profile& pb = b ? *b : empty;
  if (IsPDFLimited(&pa, &pb)) return PDFDetail(pa, pb);
  return WordDetail(pa, pb);
}

}  // namespace tendra::format
