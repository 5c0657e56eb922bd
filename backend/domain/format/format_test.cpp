/*
 * Checks the format comparison from parsed blocks to finished detail texts. The profile tests feed
 * hand-made documents to ExtractFromParsed, the comparison tests fill Profile fields directly so
 * that each expected score can be worked out by hand, and the detail tests pin exact wording and
 * order. The last test runs the real parsers on sample documents and checks broad properties
 * instead of exact scores. The tests share no state; each one builds its own profiles.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/domain/format/detail.h"
#include "backend/domain/format/profile.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"

namespace tendra::format {
namespace {

// Makes one block with a style of its own, so a test may change that style without touching other
// blocks. An empty font or a zero size stands for a value that the histograms must leave out.
parse::Block Styled(const std::string& font, double size, int64_t heading = 0, bool table = false, int64_t cols = 0,
                    int64_t rows = 0) {
  parse::Block b;
  b.Text = "x";
  auto s = std::make_shared<parse::BlockStyle>();
  s->FontFamily = font;
  s->FontSizePt = size;
  s->HeadingLevel = heading;
  s->IsTable = table;
  s->TableCols = cols;
  s->TableRows = rows;
  b.Style = s;
  return b;
}

// Sets only the page facts. Fonts, header lines and metadata strings stay empty, so those
// dimensions have no data and drop out of the mean until a test fills them.
Profile PDFProfile(double w, double h, std::string orientation, int64_t pages) {
  Profile p;
  p.SourceFormat = "pdf";
  p.PageWidthPt = w;
  p.PageHeightPt = h;
  p.Orientation = std::move(orientation);
  p.PageCount = pages;
  return p;
}

// Covers the docx path: header lines are trimmed and blank ones dropped, font names are
// lowercased, and missing values are skipped one field at a time.
TEST(FormatProfile, ExtractFromBlocksAndMetadata) {
  parse::ParsedDocument doc;
  doc.ParserName = "docx-quenbar";
  doc.RawMetadata["header_text"] = "  第一行 \n\n第二行";
  doc.RawMetadata["footer_text"] = "页脚";
  // The four blocks are a heading, a paragraph without a font, a table block without a size, and a
  // block with no style at all. The last adds nothing, hence three paragraph styles but only two
  // fonts and two sizes.
  doc.Blocks = {Styled("SimSun", 10.5, 1), Styled("", 11.5), Styled("Arial", 0, 0, true, 3, 5), {}};
  doc.Blocks.back().Text = "no style";
  Profile p = ExtractFromParsed("d1", &doc);
  EXPECT_EQ(p.DocID, "d1");
  EXPECT_EQ(p.SourceFormat, "docx");
  EXPECT_EQ(p.Headers, (std::vector<std::string>{"第一行", "第二行"}));
  EXPECT_EQ(p.Footers, (std::vector<std::string>{"页脚"}));
  EXPECT_EQ(p.ParagraphStyles.size(), 3u);
  EXPECT_EQ(p.ParagraphStyles[0], doc.Blocks[0].Style->Fingerprint());
  EXPECT_EQ(p.FontHistogram, (std::map<std::string, int64_t>{{"arial", 1}, {"simsun", 1}}));
  // Halves go to the even neighbour.
  EXPECT_EQ(p.SizeHistogram, (std::map<std::string, int64_t>{{"10pt", 1}, {"12pt", 1}}));
  EXPECT_EQ(p.HeadingSequence, (std::vector<int64_t>{1}));
  ASSERT_EQ(p.Tables.size(), 1u);
  EXPECT_EQ(tableKeys(p.Tables), (std::vector<std::string>{"3x5"}));
  EXPECT_EQ(p.PageWidthPt, 0);  // not a PDF: page metadata is not read

  Profile none = ExtractFromParsed("d2", nullptr);
  EXPECT_EQ(none.DocID, "d2");
  EXPECT_TRUE(none.SourceFormat.empty());
}

// A table is one table however many cell paragraphs it has: two tables of
// four cells each are two signatures, and the detail counts two.
TEST(FormatProfile, TablesCountOncePerTableNotPerCell) {
  parse::ParsedDocument doc;
  doc.ParserName = "docx-xml";
  // Each ordinal gets four cell blocks and then a plain paragraph, so ten blocks must reduce to
  // two tables.
  for (int64_t ord : {0, 1}) {
    for (int cell = 0; cell < 4; ++cell) {
      parse::Block b = Styled("SimSun", 10.5, 0, true, 2, 2);
      b.Style->TableOrd = ord;
      doc.Blocks.push_back(b);
    }
    doc.Blocks.push_back(Styled("SimSun", 10.5));
  }
  const Profile p = ExtractFromParsed("d", &doc);
  EXPECT_EQ(tableKeys(p.Tables), (std::vector<std::string>{"2x2", "2x2"}));
  const PairDetail d = ComparePairDetail(&p, &p);
  EXPECT_EQ(d.Dimensions[5].Detail, "A 2 个表格 · B 2 个表格 · 结构一致度 100%");
  EXPECT_EQ(d.DocA.TableCount, 2);
}

// The format comes from the parser name in the first half and from format_source in the second.
// The font list ends in a newline, which must not produce an empty third font.
TEST(FormatProfile, PDFMetadataAndDamagedNumbers) {
  parse::ParsedDocument doc;
  doc.ParserName = "pdf-folioscan";
  doc.RawMetadata = {{"page_count", "12"},           {"pdf_page_width_pt", "595.28"},
                     {"pdf_page_height_pt", "842"},  {"pdf_orientation", "portrait"},
                     {"pdf_embedded_fonts", "SimSun\nArial-BoldMT\n"}, {"producer", "Writer"}};
  Profile p = ExtractFromParsed("d", &doc);
  EXPECT_EQ(p.SourceFormat, "pdf");
  EXPECT_EQ(p.PageCount, 12);
  EXPECT_DOUBLE_EQ(p.PageWidthPt, 595.28);
  EXPECT_DOUBLE_EQ(p.PageHeightPt, 842);
  EXPECT_EQ(p.EmbeddedFonts, (std::vector<std::string>{"simsun", "arial-boldmt"}));
  EXPECT_EQ(p.FontHistogram.at("simsun"), 1);
  EXPECT_EQ(p.Producer, "Writer");

  // Text after the digits, a word in place of a number and a value beyond the range of double all
  // end as 0, which the scorers read as missing.
  doc.RawMetadata = {{"format_source", "pdf"}, {"page_count", "12 pages"}, {"pdf_page_width_pt", "wide"},
                     {"pdf_page_height_pt", "1e999"}};
  Profile bad = ExtractFromParsed("d", &doc);
  EXPECT_EQ(bad.PageCount, 0);
  EXPECT_EQ(bad.PageWidthPt, 0);
  EXPECT_EQ(bad.PageHeightPt, 0);
}

TEST(FormatCompare, WordDimensionsCountWhereEitherSideHasData) {
  Profile a, b;
  a.FontHistogram = {{"simsun", 3}};
  b.FontHistogram = {{"simsun", 5}};
  // The fonts score 3/5 = 0.6, and the weight 0.2 cancels out: 0.2 x 0.6 / 0.2.
  EXPECT_DOUBLE_EQ(ComparePair(&a, &b), 0.6);  // not 0.6 x 0.2: no other dimension has data

  // One shared font does not make two otherwise different documents alike: the
  // styles and sizes that differ count with 0.
  Profile c, d;
  c.FontHistogram = {{"simsun", 2}};
  d.FontHistogram = {{"simsun", 2}};
  c.ParagraphStyles = {"simsun|10.5|0|-|body|0|0|0"};
  d.ParagraphStyles = {"simsun|14.0|1|-|h1|0|0|0"};
  c.SizeHistogram = {{"10pt", 2}};
  d.SizeHistogram = {{"14pt", 2}};
  // Styles and sizes are disjoint and score 0, but their weights 0.3 and 0.15 stay in the divisor,
  // so the result is 0.2 / 0.65, about 0.31.
  EXPECT_DOUBLE_EQ(ComparePair(&c, &d), 0.2 / (0.3 + 0.2 + 0.15));
  // A dimension only one side has still counts.
  d.ParagraphStyles.clear();
  d.SizeHistogram.clear();
  EXPECT_DOUBLE_EQ(ComparePair(&c, &d), 0.2 / (0.3 + 0.2 + 0.15));

  Profile empty1, empty2;
  EXPECT_EQ(ComparePair(&empty1, &empty2), 0);
  // An absent profile gives 0 before any dimension is looked at.
  EXPECT_EQ(ComparePair(&a, nullptr), 0);
  EXPECT_FALSE(IsPDFLimited(&a, &b));

  // Two dimensions: (0.2 x 0.6 + 0.1 x 1) / 0.3.
  a.Tables = {{3, 5}};
  b.Tables = {{3, 5}};
  EXPECT_DOUBLE_EQ(ComparePair(&a, &b), (0.2 * 0.6 + 0.1 * 1) / 0.3);
}

// Pins the edge cases the dimension scores rest on. Two empty inputs score 0, not 1, because an
// absence on both sides is no evidence of likeness.
TEST(FormatCompare, Helpers) {
  // The smaller counts add up to 1 and the larger ones to 3 + 1 = 4, so the score is 1/4.
  EXPECT_DOUBLE_EQ(histJaccard({{"a", 3}, {"b", 1}}, {{"a", 1}}), 0.25);
  EXPECT_EQ(histJaccard({}, {}), 0);
  // The repeated "a" counts once: the sets {a, b} and {b, c} share one of three members.
  EXPECT_DOUBLE_EQ(jaccardStrings({"a", "a", "b"}, {"b", "c"}), 1.0 / 3);
  EXPECT_EQ(jaccardStrings({}, {}), 0);
  EXPECT_EQ(intsToString({1, 2, 2}), "1,2,2");
  EXPECT_DOUBLE_EQ(headingSequenceScore({1, 2, 2}, {1, 2, 2}), 1);
  EXPECT_EQ(headingSequenceScore({}, {1}), 0);
  EXPECT_EQ(tableStructureScore({}, {}), 0);
  EXPECT_EQ(tableStructureScore({{3, 5}}, {}), 0);
  EXPECT_EQ(metaFieldScore("  Microsoft Word  ", "MICROSOFT word"), 1);
  // Two blank fields are equal as text but must not count as a match.
  EXPECT_EQ(metaFieldScore(" ", " "), 0);
  EXPECT_EQ(splitLines(" a \n\n b\r\n"), (std::vector<std::string>{"a", "b"}));
}

TEST(FormatCompare, PDFDimensions) {
  Profile a = PDFProfile(595, 842, "portrait", 10);
  Profile b = PDFProfile(612, 792, "portrait", 8);
  // The relative differences are about 0.028 in width and 0.059 in height, so s is about 0.956.
  // The equal orientation then moves it halfway to 1, to about 0.978.
  const double s = 1 - (17.0 / 612 + 50.0 / 842) / 2;
  EXPECT_DOUBLE_EQ(pageLayoutScore(a, b), (s + 1) / 2);
  EXPECT_NEAR(pageLayoutScore(a, b), 0.978, 0.001);
  EXPECT_DOUBLE_EQ(pageCountScore(10, 8), 0.8);
  EXPECT_EQ(pageCountScore(10, 0), 0);
  // Only page layout (weight 0.25) and page count (0.1) have data, so the divisor is 0.35 and the
  // mean is about 0.927.
  EXPECT_DOUBLE_EQ(ComparePair(&a, &b), (0.25 * (s + 1) / 2 + 0.1 * 0.8) / 0.35);

  // One side a PDF: the word side can only score header and footer lines.
  Profile word;
  word.FontHistogram = {{"simsun", 1}};
  word.Headers = {"招标编号"};
  a.Headers = {"招标编号"};
  // This histogram has no effect on the PDF score, which compares EmbeddedFonts, and those are
  // empty on both sides.
  a.FontHistogram = {{"simsun", 1}};
  EXPECT_TRUE(IsPDFLimited(&word, &a));
  // Only the PDF side has a page size and a page count: both count with 0.
  EXPECT_DOUBLE_EQ(ComparePair(&word, &a), 0.2 / (0.25 + 0.2 + 0.1));

  // Two PDFs of other layouts and fonts that share their producer string.
  Profile p1 = PDFProfile(595, 842, "portrait", 12);
  Profile p2 = PDFProfile(842, 595, "landscape", 3);
  p1.Producer = p2.Producer = "LibreOffice 7.4";
  p1.EmbeddedFonts = {"simsun"};
  p2.EmbeddedFonts = {"arial"};
  const double sharedProducerOnly = ComparePair(&p1, &p2);
  // The bounds are loose on purpose of range only: the shared producer must lift the score above
  // 0.1 without carrying it to 0.5 against different fonts, orientation and page counts.
  EXPECT_LT(sharedProducerOnly, 0.5);
  EXPECT_GT(sharedProducerOnly, 0.1);
}

// Compares two profiles without a source format, which takes the word path. The key order checked
// here is also the order in which wordDimensionScores returns its scores.
TEST(FormatDetail, WordTextsAndSummaries) {
  Profile a, b;
  a.FontHistogram = {{"宋体", 2}, {"arial", 1}, {"黑体", 1}};
  b.FontHistogram = {{"宋体", 1}, {"arial", 4}};
  a.ParagraphStyles = {"s1", "s2"};
  b.ParagraphStyles = {"s1"};
  a.Headers = {"h"};
  PairDetail d = ComparePairDetail(&a, &b);
  ASSERT_EQ(d.Dimensions.size(), 6u);
  std::vector<std::string> keys;
  for (const auto& dim : d.Dimensions) keys.push_back(dim.Key);
  EXPECT_EQ(keys, (std::vector<std::string>{"paragraphStyle", "headerFooter", "font", "fontSize", "heading", "table"}));
  EXPECT_EQ(d.Dimensions[0].Label, "段落样式");
  // One style is shared out of two distinct ones, hence 50%.
  EXPECT_EQ(d.Dimensions[0].Detail, "A 2 段样式 · B 1 段样式 · 一致度 50%");
  EXPECT_EQ(d.Dimensions[1].Detail, "A 页眉 1 / 页脚 0 · B 页眉 0 / 页脚 0");
  // ASCII names come before Chinese ones in byte order; the counts play no part in the shared
  // list.
  EXPECT_EQ(d.Dimensions[2].Detail, "共同字体：arial、宋体");
  EXPECT_EQ(d.Dimensions[3].Detail, "无共同字号档");
  // A dimension scoring 0 is listed all the same.
  EXPECT_EQ(d.Dimensions[5].Score, 0);
  EXPECT_EQ(d.Dimensions[5].Detail, "A 0 个表格 · B 0 个表格 · 结构一致度 0%");
  EXPECT_DOUBLE_EQ(d.OverallScore, ComparePair(&a, &b));
  EXPECT_EQ(d.SharedFonts, (std::vector<std::string>{"arial", "宋体"}));
  EXPECT_TRUE(d.LimitationNote.empty());
  EXPECT_TRUE(d.SourceFormatA.empty());
  EXPECT_EQ(d.DocA.StyledParagraphs, 2);
  // The summary orders by count, so the font counted twice leads although "arial" comes first in
  // the map.
  EXPECT_EQ(d.DocA.Fonts.front(), (CountItem{"宋体", 2}));

  Profile c;
  c.FontHistogram = {{"courier", 1}};
  EXPECT_EQ(ComparePairDetail(&a, &c).Dimensions[2].Detail, "无共同字体");
  // Absent profiles must still give the full set of rows.
  EXPECT_EQ(ComparePairDetail(nullptr, nullptr).Dimensions.size(), 6u);
}

TEST(FormatDetail, PDFTextsAndSummary) {
  Profile a = PDFProfile(595, 842, "portrait", 12);
  a.Producer = "Writer";
  a.Creator = "Office";
  a.Footers = {"第 1 页"};
  Profile b = PDFProfile(612, 792, "landscape", 3);
  // Spaces alone must show as a dash, like a missing producer.
  b.Producer = "   ";
  PairDetail d = ComparePairDetail(&a, &b);
  ASSERT_EQ(d.Dimensions.size(), 6u);
  EXPECT_EQ(d.Dimensions[0].Key, "pageLayout");
  // The sizes alone give about 0.956, shown as 96%. The orientations differ here, so nothing lifts
  // the score further.
  EXPECT_EQ(d.Dimensions[0].Detail, "A 595×842 · B 612×792 · 一致度 96%");
  EXPECT_EQ(d.Dimensions[1].Detail, "无共同嵌入字体");
  EXPECT_EQ(d.Dimensions[3].Detail, "A: Writer · B: —");
  EXPECT_EQ(d.Dimensions[5].Detail, "A 12 页 · B 3 页");
  EXPECT_EQ(d.LimitationNote, kPDFLimitationNote);
  EXPECT_EQ(d.SourceFormatA, "pdf");
  EXPECT_TRUE(d.SharedSizes.empty());
  EXPECT_EQ(d.DocA.Headers.front(), "页面 595×842 pt (portrait)");
  // The document's own footer comes first, then the added lines in a fixed order.
  EXPECT_EQ(d.DocA.Footers, (std::vector<std::string>{"第 1 页", "Producer: Writer", "Creator: Office", "共 12 页"}));
}

TEST(FormatDetail, HistTopKeepsEightByCountThenName) {
  // Nine names with count 1 plus "z" make ten entries. After "z" there is room for seven, so "h"
  // and "i" are cut.
  std::map<std::string, int64_t> h;
  for (char c = 'a'; c <= 'i'; ++c) h[std::string(1, c)] = 1;
  h["z"] = 5;
  auto top = histTop(h, 8);
  ASSERT_EQ(top.size(), 8u);
  EXPECT_EQ(top[0], (CountItem{"z", 5}));
  EXPECT_EQ(top[1].Name, "a");
  EXPECT_EQ(top[7].Name, "g");
  EXPECT_TRUE(histTop({}, 8).empty());
  EXPECT_TRUE(sharedKeys(h, {}).empty());
}

TEST(FormatReal, ProfilesOfRealFiles) {
  auto docx = parse::docx::Parser{}.Parse({}, TEST_DOCUMENTS_DIR "/bid_road_original.docx");
  auto other = parse::docx::Parser{}.Parse({}, TEST_DOCUMENTS_DIR "/bid_hospital_other.docx");
  auto pdf = parse::pdf::Parser{}.Parse({}, TEST_DOCUMENTS_DIR "/bid_road_edited.pdf");
  // Stops the test when a sample fails to parse, since the lines below dereference all three
  // results.
  ASSERT_TRUE(docx && other && pdf);
  Profile pd = ExtractFromParsed("a", docx->get());
  Profile po = ExtractFromParsed("b", other->get());
  Profile pp = ExtractFromParsed("c", pdf->get());
  EXPECT_EQ(pd.SourceFormat, "docx");
  EXPECT_FALSE(pd.ParagraphStyles.empty());
  EXPECT_EQ(pp.SourceFormat, "pdf");
  EXPECT_GT(pp.PageWidthPt, 0);
  EXPECT_GT(pp.PageCount, 0);
  // A profile compared with itself must reach exactly 1: dimensions without data have to leave the
  // divisor too, or a document lacking tables, for example, would fall short.
  EXPECT_DOUBLE_EQ(ComparePair(&pd, &pd), 1);
  EXPECT_DOUBLE_EQ(ComparePair(&pp, &pp), 1);
  const double cross = ComparePair(&pd, &po);
  EXPECT_GE(cross, 0);
  EXPECT_LE(cross, 1);
  // One PDF in the pair is enough to bring in the limitation note.
  EXPECT_EQ(ComparePairDetail(&pd, &pp).LimitationNote, kPDFLimitationNote);
}

}  // namespace
}  // namespace tendra::format
