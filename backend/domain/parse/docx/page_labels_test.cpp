/*
 * Checks page labels and drawing pages on small documents put together from strings. Helpers write
 * paragraphs, breaks, section properties and fields; the label tests pack them into DOCX archives,
 * while the drawing tests feed the XML straight to a token reader. Results are flattened into
 * short strings, so each table row can state its whole expected outcome. The label fixture also
 * compares two ways of gathering sections, the builder's own scan and the walk of the body.
 */
#include "backend/domain/parse/docx/page_labels.h"

#include <gtest/gtest.h>

#include "backend/domain/parse/docx/docx_test_util.h"
#include "backend/domain/parse/docx/walker.h"

namespace tendra::parse::docx {
namespace {

using testutil::DocumentXml;
using testutil::FooterXml;
using testutil::HeaderXml;

// inner goes ahead of the text run, where paragraph properties belong.
std::string Para(const std::string& text, const std::string& inner = "") {
  return "<w:p>" + inner + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
}
// Each break stands in a paragraph of its own and adds one to the hard count, so a body with
// Breaks(n) and no other page events covers n + 1 pages.
std::string PageBreak() { return "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"; }
std::string Breaks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += PageBreak();
  return s;
}
// Section properties: type ("" for none), footer reference ("" for none, "first:rIdN" for a typed one),
// page-number start (0 for none) and format.
std::string Sect(const std::string& type, const std::string& footer, int start = 0, const std::string& fmt = "",
                 const std::string& header = "") {
  std::string s = "<w:sectPr>";
  auto ref = [](const char* el, const std::string& spec) {
    if (spec.empty()) return std::string();
    // "first:rId2" becomes type "first" with id "rId2"; a plain "rId2" becomes a default
    // reference.
    size_t colon = spec.find(':');
    std::string refType = colon == std::string::npos ? "default" : spec.substr(0, colon);
    std::string id = colon == std::string::npos ? spec : spec.substr(colon + 1);
    return std::string("<w:") + el + " w:type=\"" + refType + "\" r:id=\"" + id + "\"/>";
  };
  s += ref("headerReference", header) + ref("footerReference", footer);
  if (!type.empty()) s += "<w:type w:val=\"" + type + "\"/>";
  // A start of 0 writes no attribute, so these helpers can't express an explicit start of 0.
  if (start > 0 || !fmt.empty()) {
    s += "<w:pgNumType";
    if (start > 0) s += " w:start=\"" + std::to_string(start) + "\"";
    if (!fmt.empty()) s += " w:fmt=\"" + fmt + "\"";
    s += "/>";
  }
  return s + "</w:sectPr>";
}
// A paragraph that ends a section.
std::string SectPara(const std::string& text, const std::string& sect) { return Para(text, "<w:pPr>" + sect + "</w:pPr>"); }

// A complex field: begin mark, instruction, separator, stored result and end mark. Only the
// instruction decides whether the field counts; the stored "1" is plain text.
std::string Field(const std::string& instr) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instr +
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
         "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}
const std::string kPlainFooter = FooterXml("<w:p><w:r><w:t>某某公司投标文件</w:t></w:r></w:p>");
const std::string kPageFooter = FooterXml("<w:p>" + Field(" PAGE ") + "</w:p>");
const std::string kZhFooter = FooterXml("<w:p><w:r><w:t xml:space=\"preserve\">第 </w:t></w:r>" + Field(" PAGE ") +
                                        "<w:r><w:t xml:space=\"preserve\"> 页 共 </w:t></w:r>" + Field(" NUMPAGES ") +
                                        "<w:r><w:t xml:space=\"preserve\"> 页</w:t></w:r></w:p>");
// Written tightly, the NUMPAGES instruction lies within 200 bytes of the PAGE one.
const std::string kZhCompactFooter = FooterXml(
    "<w:p><w:r><w:t>第</w:t></w:r><w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:t>页共</w:t></w:r>"
    "<w:r><w:instrText> NUMPAGES </w:instrText></w:r><w:r><w:t>页</w:t></w:r></w:p>");
// The PAGE instruction carries a format switch after it, so the match has to find the word among
// others and not as the whole instruction.
const std::string kSimpleFooter = FooterXml(
    "<w:p><w:r><w:t>Page </w:t></w:r><w:fldSimple w:instr=\" PAGE  \\* MERGEFORMAT \"><w:r><w:t>1</w:t></w:r>"
    "</w:fldSimple><w:r><w:t> of </w:t></w:r><w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t>2</w:t></w:r></w:fldSimple></w:p>");
// Both instructions contain the letters PAGE without being a PAGE field, so this footer must not
// count as printing a number.
const std::string kPageRefFooter = FooterXml("<w:p>" + Field(" PAGEREF _Toc1 \\h ") + Field(" SECTIONPAGES ") + "</w:p>");

// The ids the cases refer to. rId3 has a leading slash in its target, and rId9 names an image,
// which is neither a footer nor a header.
const std::string kRels =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"urn:rel\">"
    "<Relationship Id=\"rId1\" Type=\"t/footer\" Target=\"footer1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"t/footer\" Target=\"footer2.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"t/footer\" Target=\"/footer3.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"t/header\" Target=\"header1.xml\"/>"
    "<Relationship Id=\"rId9\" Type=\"t/image\" Target=\"media/image1.png\"/></Relationships>";

// Pages come out in ascending order because the map is sorted. Each pair is followed by a space,
// so the expected strings end in one.
std::string Render(const std::optional<PageLabelMap>& labels) {
  if (!labels) return "none";
  std::string out;
  for (const auto& [page, label] : *labels) out += std::to_string(page) + "=" + label + " ";
  return out;
}

class PageLabelTest : public testutil::DocxTest {
 protected:
  // footer1: plain; footer2 and footer3 as given; header1 with PAGE.
  std::string Labels(const std::string& body, const std::string& footer2, const std::string& footer3 = "") {
    std::vector<testutil::Part> parts = {{"word/document.xml", DocumentXml(body)},
                                         {"word/_rels/document.xml.rels", kRels},
                                         {"word/footer1.xml", kPlainFooter},
                                         {"word/footer2.xml", footer2},
                                         {"word/header1.xml", HeaderXml("<w:p>" + Field(" PAGE ") + "</w:p>")}};
    // Without a footer3 text the part is left out, although rId3 still points to it in the
    // relationships.
    if (!footer3.empty()) parts.push_back({"word/footer3.xml", footer3});
    // The counter gives each archive its own file name, as one test calls Labels many times.
    auto ar = zip::Archive::Open(Docx("l" + std::to_string(n_++) + ".docx", parts));
    // ASSERT_TRUE can't be used in a function that returns a value, so the test goes on after a
    // failure and ar has to be checked again below.
    EXPECT_TRUE(ar);
    const std::string got = Render(BuildPrintedPageLabels(ar ? &*ar : nullptr));
    if (ar) {
      // The sections the body's walk gathers on the way label the pages as the
      // part's own scan does.
      const auto pkg = docxtree::Package::Over(*ar);
      auto stream = xml::TokenReader::FromString(pkg.MainBytes().value());
      auto walk = parseWordXML(&stream, nullptr);
      EXPECT_TRUE(walk);
      // Covers the scanned argument: sections gathered by the walk must give the same labels as
      // the builder's own scan.
      if (walk) EXPECT_EQ(Render(BuildPrintedPageLabels(pkg, &walk->sections)), got);
    }
    return got;
  }
  int n_ = 0;
};

TEST_F(PageLabelTest, SectionsRestartsFormatsAndFooters) {
  struct Case {
    const char* what;
    std::string body;
    std::string footer2;
    std::string want;
  };
  // The first section ends on page 2 with the plain footer, so pages 1 and 2 get no label. The
  // section break moves to page 3, and seven more breaks reach page 10. The numbering starts again
  // at 1 there, so pages 3 to 10 print 1 to 8.
  const std::string twoSections = Para("封面") + PageBreak() + SectPara("目录", Sect("nextPage", "rId1")) +
                                  Para("正文") + Breaks(7) + Sect("", "rId2", 1);
  // In the continuous case both sections cover page 2: the first labels it 2, then the second
  // overwrites it with 10. In the rendered case the two hard breaks would give three pages, but
  // the single rendered break makes it two. The row with only a first-page footer has no titlePg,
  // so that reference serves all pages of the section.
  const Case cases[] = {
      {"second section numbered from 1", twoSections, kPageFooter, "3=1 4=2 5=3 6=4 7=5 8=6 9=7 10=8 "},
      {"lower roman", Para("a") + Breaks(2) + Sect("", "rId2", 1, "lowerRoman"), kPageFooter, "1=i 2=ii 3=iii "},
      {"upper letter", Para("a") + Breaks(1) + Sect("", "rId2", 0, "upperLetter"), kPageFooter, "1=A 2=B "},
      {"unknown format prints decimal", Para("a") + Breaks(1) + Sect("", "rId2", 5, "chineseCounting"),
       kPageFooter, "1=5 2=6 "},
      {"continuous section shares a page and wins it",
       Para("a") + PageBreak() + SectPara("b", Sect("continuous", "rId2")) + Para("c") + PageBreak() +
           Sect("", "", 10),
       kPageFooter, "1=1 2=10 3=11 "},
      {"inherits the earlier footer", SectPara("a", Sect("nextPage", "rId2")) + Para("b") + Sect("", "", 1),
       kPageFooter, "1=1 2=1 "},
      {"only a first-page footer", Para("a") + Breaks(1) + Sect("", "first:rId2"), kPageFooter, "1=1 2=2 "},
      {"header prints the number", Para("a") + Breaks(1) + Sect("", "rId1", 0, "", "rId4"), kPageFooter,
       "1=1 2=2 "},
      {"第 X 页 共 Y 页 footer", Para("a") + Breaks(2) + Sect("", "rId2"), kZhFooter, "1=1 2=2 3=3 "},
      {"第 X 页 共 Y 页 footer, compact", Para("a") + Breaks(1) + Sect("", "rId2"), kZhCompactFooter, "1=1 2=2 "},
      {"Page X of Y simple fields", Para("a") + Breaks(1) + Sect("", "rId2"), kSimpleFooter, "1=1 2=2 "},
      {"page references and counts only", Para("a") + Sect("", "rId2"), kPageRefFooter, "none"},
      {"footer without PAGE", Para("a") + Sect("", "rId1"), kPageFooter, "none"},
      {"no section properties", Para("a"), kPageFooter, "none"},
      {"rendered breaks decide the pages",
       Para("a") + PageBreak() + PageBreak() + "<w:p><w:r><w:lastRenderedPageBreak/><w:t>b</w:t></w:r></w:p>" +
           Sect("", "rId2"),
       kPageFooter, "1=1 2=2 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Labels(c.body, c.footer2), c.want) << c.what;
}

TEST_F(PageLabelTest, TitlePagesPrintOnlyTheirFirstPageParts) {
  // The default footer is present in each variant, so a page without a label can only come from
  // the title-page rule.
  auto sect = [](const std::string& refs, const std::string& titlePg) {
    return "<w:sectPr>" + refs + "<w:footerReference w:type=\"default\" r:id=\"rId2\"/>" + titlePg + "</w:sectPr>";
  };
  // One paragraph and two breaks make three pages.
  const std::string body = Para("封面") + Breaks(2);
  struct Case {
    const char* what;
    std::string sect;
    std::string want;
  };
  // In the first two rows page 1 has no label, yet page 2 still prints 2: the title page takes up
  // a number without showing it. With "0" as its val, titlePg has no effect and the default footer
  // covers page 1.
  const Case cases[] = {
      {"title page without a first-page footer", sect("", "<w:titlePg/>"), "2=2 3=3 "},
      {"first-page footer without PAGE", sect("<w:footerReference w:type=\"first\" r:id=\"rId1\"/>", "<w:titlePg/>"),
       "2=2 3=3 "},
      {"first-page footer with PAGE", sect("<w:footerReference w:type=\"first\" r:id=\"rId3\"/>", "<w:titlePg/>"),
       "1=1 2=2 3=3 "},
      {"title page switched off", sect("", "<w:titlePg w:val=\"0\"/>"), "1=1 2=2 3=3 "},
      {"no title page", sect("", ""), "1=1 2=2 3=3 "},
  };
  // footer2 and footer3 both hold PAGE and footer1 doesn't, so rId1 and rId3 are the silent and
  // the printing choice for the first page.
  for (const Case& c : cases) EXPECT_EQ(Labels(body + c.sect, kPageFooter, kPageFooter), c.want) << c.what;
  // A later section with a title page takes the first-page footer of an earlier one.
  const std::string two = SectPara("封面", "<w:sectPr><w:footerReference w:type=\"first\" r:id=\"rId3\"/>"
                                           "<w:footerReference w:type=\"default\" r:id=\"rId2\"/><w:titlePg/>"
                                           "<w:type w:val=\"nextPage\"/></w:sectPr>") +
                          Para("正文") + Breaks(1) + sect("", "<w:titlePg/>");
  // The second section covers pages 2 and 3 and has no "first" reference of its own. Page 2 gets
  // its label only through rId3 of the section before; without that step back it would be missing.
  EXPECT_EQ(Labels(two, kPageFooter, kPageFooter), "1=1 2=1 3=2 ");
}

TEST_F(PageLabelTest, PartsTargetsAndMissingPieces) {
  // "/footer3.xml" loses its slash and still names footer3.
  EXPECT_EQ(Labels(Para("a") + Sect("", "rId3"), kPlainFooter, kPageFooter), "1=1 ");
  EXPECT_EQ(Render(BuildPrintedPageLabels(nullptr)), "none");
  // The footer holds a PAGE field and the section refers to rId2, but no relationships part links
  // the two.
  auto ar = zip::Archive::Open(Docx("norels.docx", {{"word/document.xml", DocumentXml(Sect("", "rId2"))},
                                                     {"word/footer2.xml", kPageFooter}}));
  ASSERT_TRUE(ar);
  EXPECT_FALSE(readRelIDTargets(*ar));
  EXPECT_EQ(Render(BuildPrintedPageLabels(&*ar)), "none");
  // The part texts are found by their names in the archive, so they are there even without
  // relationships. The key has lost both the folder and ".xml".
  auto texts = readPartTexts(docxtree::Package::Over(*ar), "footer");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts.begin()->first, "footer2");
}

TEST(PageLabels, FieldSegmentsAndNumberFormats) {
  // An instruction is judged alone: PAGE beside NUMPAGES counts, PAGEREF never does.
  EXPECT_TRUE(partContainsPAGE(kZhFooter));
  EXPECT_TRUE(partContainsPAGE(kZhCompactFooter));
  EXPECT_TRUE(partContainsPAGE(kSimpleFooter));
  EXPECT_FALSE(partContainsPAGE(kPageRefFooter));
  // The word PAGE as ordinary text, outside a field instruction, prints no page number.
  EXPECT_FALSE(partContainsPAGE(FooterXml("<w:p><w:r><w:t>PAGE</w:t></w:r></w:p>")));
  EXPECT_FALSE(partContainsPAGE(""));
  auto segs = findFieldSegments(kSimpleFooter);
  ASSERT_EQ(segs.size(), 4u);  // the closing tags are found too, and hold no instruction
  // A segment begins at the element's name, without "<" or the namespace prefix, and keeps the
  // closing ">".
  EXPECT_EQ(segs[0], "fldSimple w:instr=\" PAGE  \\* MERGEFORMAT \">");
  EXPECT_EQ(segs[1], "fldSimple>");

  struct Case {
    int64_t n;
    const char* fmt;
    const char* want;
  };
  // The rows sit at the edges of each format: 4000 has no larger numeral to use and repeats M,
  // 10001 and 0 are out of range and stay decimal, and 26, 27 and 53 lie where the letters run out
  // and repeat once more. " LowerRoman " checks trimming and case.
  const Case cases[] = {{1994, "upperRoman", "MCMXCIV"}, {4000, "upperRoman", "MMMM"}, {10001, "upperRoman", "10001"},
                        {0, "upperRoman", "0"},           {4, " LowerRoman ", "iv"},  {1, "upperLetter", "A"},
                        {26, "upperLetter", "Z"},         {27, "upperLetter", "AA"},  {28, "lowerLetter", "bb"},
                        {53, "upperLetter", "AAA"},       {7, "decimal", "7"},        {7, "", "7"}};
  for (const Case& c : cases) EXPECT_EQ(formatPrintedPageNumber(c.n, c.fmt), c.want) << c.n << c.fmt;
}

// blip is pasted directly after the element name, so the caller's attributes must begin with a
// space.
std::string Drawing(const std::string& blip) {
  return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip" + blip +
         "/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// Writes each drawing as "id@page ", so a picture without an embed id shows as "@1 ".
std::string Locates(const std::string& body) {
  std::string xml = DocumentXml(body);
  auto reader = xml::TokenReader::FromString(xml);
  std::string out;
  for (const DrawingLocate& d : ListDrawingLocates(&reader)) out += d.EmbedID + "@" + std::to_string(d.Page) + " ";
  return out;
}

TEST(DrawingLocates, PagesFollowTheCursorRules) {
  const std::string img = Drawing(" r:embed=\"rId5\"");
  struct Case {
    const char* what;
    std::string body;
    std::string want;
  };
  // In the rendered case the second picture stands at hard count 3 but rendered count 2, and the
  // rendered count wins although that break comes after the first picture. pageBreakBefore sits in
  // the properties ahead of the picture, so the picture is already on page 2. In the last row the
  // nested drawing adds no entry, while the pict after it does.
  const Case cases[] = {
      {"page break", "<w:p>" + img + "</w:p>" + PageBreak() + "<w:p>" + img + "</w:p>", "rId5@1 rId5@2 "},
      {"pageBreakBefore without val", "<w:p><w:pPr><w:pageBreakBefore/></w:pPr>" + img + "</w:p>", "rId5@2 "},
      {"pageBreakBefore on", "<w:p><w:pPr><w:pageBreakBefore w:val=\"on\"/></w:pPr>" + img + "</w:p>", "rId5@2 "},
      {"pageBreakBefore false", "<w:p><w:pPr><w:pageBreakBefore w:val=\"false\"/></w:pPr>" + img + "</w:p>",
       "rId5@1 "},
      {"column break", "<w:p><w:r><w:br w:type=\"column\"/></w:r>" + img + "</w:p>", "rId5@1 "},
      {"next-page section", SectPara("a", Sect("nextPage", "")) + "<w:p>" + img + "</w:p>", "rId5@2 "},
      {"continuous section", SectPara("a", Sect("continuous", "")) + "<w:p>" + img + "</w:p>", "rId5@1 "},
      {"one rendered break rules every drawing",
       "<w:p>" + img + "</w:p>" + PageBreak() + PageBreak() +
           "<w:p><w:r><w:lastRenderedPageBreak/></w:r>" + img + "</w:p>",
       "rId5@1 rId5@2 "},
      {"linked picture without embed", "<w:p>" + Drawing(" r:link=\"rId6\"") + "</w:p>", "@1 "},
      {"VML picture", "<w:p><w:r><w:pict><v:shape><v:imagedata r:id=\"rId7\"/></v:shape></w:pict></w:r></w:p>",
       "rId7@1 "},
      {"drawing with pict fallback counts twice",
       "<w:p><w:r><w:drawing><a:blip r:embed=\"rId1\"/><w:drawing><a:blip r:embed=\"rId2\"/></w:drawing></w:drawing>"
       "<w:pict><v:imagedata r:id=\"rId3\"/></w:pict></w:r></w:p>",
       "rId1@1 rId3@1 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Locates(c.body), c.want) << c.what;
  EXPECT_TRUE(ListDrawingLocates(nullptr).empty());
  // A reading error ends the list with what was found.
  std::string broken = "<w:document><w:body><w:p>" + img + "</w:p><w:p>" + img + "</w:body>";
  // The second paragraph is never closed, so the mismatch comes only after both drawings have been
  // read.
  auto reader = xml::TokenReader::FromString(broken);
  EXPECT_EQ(ListDrawingLocates(&reader).size(), 2u);
}

TEST(PageCursor, BreakSwitches) {
  for (const char* on : {"", "1", "on", "true", " TRUE "}) EXPECT_TRUE(pageBreakBeforeEnabled(on)) << on;
  // Only the listed words switch the break on, so "yes" counts as off.
  for (const char* off : {"0", "false", "off", "yes"}) EXPECT_FALSE(pageBreakBeforeEnabled(off)) << off;
  pageCursor c;
  c.noteSectionBreak("continuous");
  EXPECT_FALSE(c.pendingSectionBreak);
  // Only the flag changes here. The hard count moves later, when apply sees the end of a
  // paragraph.
  c.noteSectionBreak(" OddPage ");
  EXPECT_TRUE(c.pendingSectionBreak);
}

}  // namespace
}  // namespace tendra::parse::docx
