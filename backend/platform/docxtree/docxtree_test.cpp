/*
 * Feeds small WordprocessingML bodies to the document-tree reader and checks the value trees that
 * come back. Most tests pass a snippet to MustRead, which wraps it as a document part and reads
 * it; ParagraphText and RunText then flatten a paragraph to one string, so a single comparison
 * covers text, order, tabs, breaks and link boundaries. Tests that expect a refusal call
 * ReadDocumentXml directly and look at the error. The fixture tests at the end write files to disk
 * and go through ReadPackage, which adds opening the archive and finding the main part.
 */
#include "backend/platform/docxtree/docxtree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "backend/base/fileio.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::docxtree {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zip::testing::DocumentXml;

// The text of a run as pieces: text as is, a tab as "\t", a break as "|".
std::string RunText(const Run& run) {
  // Instruction text is left out on purpose of comparison: if it leaked into the pieces, the
  // strings compared below would show it.
  std::string out;
  for (const RunPiece& p : run.pieces) {
    if (p.kind == PieceKind::kText) out += p.text;
    if (p.kind == PieceKind::kTab) out += '\t';
    if (p.kind == PieceKind::kBreak) out += '|';
  }
  return out;
}

// Every child's runs, a hyperlink's wrapped in [ ].
std::string ParagraphText(const Paragraph& p) {
  // The brackets tell a link from plain runs: a link holding runs a and b gives "[ab]", two plain
  // runs give "ab". A kRun child holds one run, so the same inner loop serves both kinds.
  std::string out;
  for (const ParagraphChild& c : p.children) {
    if (c.kind == ChildKind::kHyperlink) out += '[';
    for (const Run& r : c.runs) out += RunText(r);
    if (c.kind == ChildKind::kHyperlink) out += ']';
  }
  return out;
}

// A failed read is reported here and yields an empty Document, so the calling test carries on.
// Tests should therefore assert the body size before they index into it.
Document MustRead(const std::string& body, const Limits& limits = {}) {
  auto doc = ReadDocumentXml(DocumentXml(body), limits);
  // EXPECT is needed because ASSERT works only in functions returning void. The streamed operand
  // is evaluated only on failure, so error() is not called on a successful result.
  EXPECT_TRUE(doc.has_value()) << doc.error().Text();
  return doc.value_or(Document{});
}

TEST(DocxTreeTest, BodyItemsKeepOrderAndParagraphProperties) {
  Document doc = MustRead(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"4\"/></w:numPr>"
      "<w:rPr><w:rFonts w:ascii=\"Arial\" w:eastAsia=\"SimSun\" w:hAnsi=\"Arial\"/></w:rPr></w:pPr>"
      "<w:r><w:rPr><w:rFonts w:ascii=\"Other\"/></w:rPr><w:t>A</w:t><w:tab/><w:t xml:space=\"preserve\"> b </w:t>"
      "<w:br/><w:t>c</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p/>"
      "<w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr>");
  // The empty paragraph counts as an item of its own, and the section properties are kept as the
  // last one.
  ASSERT_EQ(doc.body.size(), 4u);
  EXPECT_EQ(doc.body[0].kind, ItemKind::kParagraph);
  EXPECT_EQ(doc.body[1].kind, ItemKind::kTable);
  EXPECT_EQ(doc.body[2].kind, ItemKind::kParagraph);
  EXPECT_EQ(doc.body[3].kind, ItemKind::kOther);
  EXPECT_EQ(doc.body[3].name, "sectPr");

  const Paragraph& p = doc.body[0].paragraph;
  ASSERT_TRUE(p.properties.has_value());
  EXPECT_EQ(p.properties->styleId, "Heading1");
  EXPECT_TRUE(p.properties->hasNumbering);
  EXPECT_EQ(p.properties->numLevel, "2");
  EXPECT_TRUE(p.properties->hasMarkFonts);
  EXPECT_EQ(p.properties->eastAsiaFont, "SimSun");
  EXPECT_EQ(p.properties->asciiFont, "Arial");  // the paragraph mark's, not the run's
  // The five pieces in order: "A", the tab, " b " with both of its spaces, the break, "c".
  EXPECT_EQ(ParagraphText(p), "A\t b |c");

  // Without w:pPr the optional itself is empty, which differs from properties that are present but
  // hold defaults.
  EXPECT_FALSE(doc.body[2].paragraph.properties.has_value());
  EXPECT_TRUE(doc.body[2].paragraph.children.empty());
}

// Sizes are kept where they are set, in half-points; a damaged or absurd value is none.
TEST(DocxTreeTest, FontSizesOfRunsAndTheParagraphMark) {
  // One run for each way a size can turn out: valid (with a w:szCs of 30 beside it that must not
  // win), not a number, too large, and absent.
  Document doc = MustRead(
      "<w:p><w:pPr><w:rPr><w:sz w:val=\"28\"/></w:rPr></w:pPr>"
      "<w:r><w:rPr><w:sz w:val=\"24\"/><w:szCs w:val=\"30\"/></w:rPr><w:t>A</w:t></w:r>"
      "<w:r><w:rPr><w:sz w:val=\"x1\"/></w:rPr><w:t>B</w:t></w:r>"
      "<w:r><w:rPr><w:sz w:val=\"99999\"/></w:rPr><w:t>C</w:t></w:r><w:r><w:t>D</w:t></w:r></w:p>");
  ASSERT_EQ(doc.body.size(), 1u);
  const Paragraph& p = doc.body[0].paragraph;
  EXPECT_EQ(p.properties->markFontSizeHalfPoints, 28);
  std::vector<int64_t> sizes;
  // at(0) throws if a child has no run, where plain indexing would be undefined behaviour.
  for (const ParagraphChild& c : p.children) sizes.push_back(c.runs.at(0).fontSizeHalfPoints);
  EXPECT_THAT(sizes, ElementsAre(24, 0, 0, 0));
  // A rejected size costs only the size; the run and its text stay.
  EXPECT_EQ(ParagraphText(p), "ABCD");
}

// Numbering with a w:numId but no w:ilvl sets hasNumbering and leaves numLevel empty, so a caller
// can tell a missing level from an explicit "0".
TEST(DocxTreeTest, PropertiesWithoutStyleOrLevelStayAbsent) {
  Document doc = MustRead("<w:p><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:p>");
  ASSERT_EQ(doc.body.size(), 1u);
  const auto& props = doc.body[0].paragraph.properties;
  ASSERT_TRUE(props.has_value());
  EXPECT_FALSE(props->styleId.has_value());
  EXPECT_TRUE(props->hasNumbering);
  EXPECT_FALSE(props->numLevel.has_value());
  EXPECT_FALSE(props->hasMarkFonts);
}

TEST(DocxTreeTest, FieldInstructionsStayOutOfRunText) {
  Document doc = MustRead(
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
      "<w:r><w:instrText xml:space=\"preserve\"> PAGEREF _Toc1 </w:instrText><w:instrText>\\h</w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>5</w:t></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>");
  const Paragraph& p = doc.body[0].paragraph;
  // Runs that hold only a w:fldChar are kept as children without pieces, so all five runs of the
  // field appear and the instruction run sits at index 1.
  ASSERT_EQ(p.children.size(), 5u);
  // The two w:instrText are joined with no separator; the space before \h is the trailing space of
  // the first one.
  EXPECT_EQ(p.children[1].runs[0].instrText, " PAGEREF _Toc1 \\h");
  EXPECT_TRUE(p.children[1].runs[0].pieces.empty());
  EXPECT_EQ(ParagraphText(p), "5");
}

// Tracked insertions, smart tags, custom XML and multi-run links keep their text;
// deletions, inline content controls and text boxes add none.
TEST(DocxTreeTest, InlineWrappersAndLinksKeepAllTheirRuns) {
  // paragraphXml is the content of a single w:p, and want is written in ParagraphText's notation,
  // with links in brackets.
  struct Case {
    const char* name;
    const char* paragraphXml;
    const char* want;
  };
  // Wrappers are tried around links as well as inside them: w:customXml around a link that itself
  // contains a w:ins must still give one link, "[ab]", not "[a]b" or two links.
  const Case cases[] = {
      {"link with several runs",
       "<w:hyperlink w:anchor=\"_Toc1\"><w:r><w:t>第一章</w:t></w:r><w:r><w:tab/></w:r>"
       "<w:r><w:t>3</w:t></w:r></w:hyperlink>",
       "[第一章\t3]"},
      {"tracked insertion", "<w:r><w:t>a</w:t></w:r><w:ins w:id=\"1\"><w:r><w:t>b</w:t></w:r></w:ins>", "ab"},
      {"deletion is not text", "<w:r><w:t>a</w:t></w:r><w:del w:id=\"2\"><w:r><w:delText>x</w:delText></w:r></w:del>",
       "a"},
      {"smart tag", "<w:smartTag w:element=\"date\"><w:smartTagPr/><w:r><w:t>2024</w:t></w:r></w:smartTag>", "2024"},
      {"custom xml around a link",
       "<w:customXml w:element=\"x\"><w:hyperlink><w:r><w:t>a</w:t></w:r>"
       "<w:ins><w:r><w:t>b</w:t></w:r></w:ins></w:hyperlink></w:customXml>",
       "[ab]"},
      {"move destination kept, move source dropped",
       "<w:moveFrom><w:r><w:t>old</w:t></w:r></w:moveFrom><w:moveTo><w:r><w:t>new</w:t></w:r></w:moveTo>", "new"},
      {"inline content control",
       "<w:r><w:t>公司：</w:t></w:r><w:sdt><w:sdtPr><w:alias w:val=\"名称\"/></w:sdtPr><w:sdtContent>"
       "<w:r><w:t>某某公司</w:t></w:r></w:sdtContent></w:sdt>",
       "公司：某某公司"},
      {"content control inside a link",
       "<w:hyperlink><w:sdt><w:sdtContent><w:r><w:t>x</w:t></w:r></w:sdtContent></w:sdt></w:hyperlink>", "[x]"},
      {"nested wrappers", "<w:ins><w:smartTag><w:customXml><w:r><w:t>deep</w:t></w:r></w:customXml></w:smartTag></w:ins>",
       "deep"},
      {"text box inside a run",
       "<w:r><w:t>a</w:t><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p>"
       "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>",
       "a"},
      {"bookmarks and proofing marks", "<w:bookmarkStart w:id=\"0\" w:name=\"x\"/><w:proofErr/><w:r><w:t>a</w:t></w:r>"
       "<w:bookmarkEnd w:id=\"0\"/>",
       "a"},
  };
  for (const Case& c : cases) {
    Document doc = MustRead(std::string("<w:p>") + c.paragraphXml + "</w:p>");
    // The size also guards the text box case: the paragraph inside the box must not surface as a
    // second body item.
    ASSERT_EQ(doc.body.size(), 1u) << c.name;
    EXPECT_EQ(ParagraphText(doc.body[0].paragraph), c.want) << c.name;
  }
}

TEST(DocxTreeTest, BodyLevelContentControlIsAnOtherItem) {
  Document doc = MustRead(
      "<w:sdt><w:sdtPr/><w:sdtContent><w:p><w:r><w:t>toc</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl></w:sdtContent></w:sdt>"
      "<w:p><w:r><w:t>after</w:t></w:r></w:p>");
  // Here the wrapper is not opened, unlike content controls in paragraphs and tables. Lifting its
  // paragraph and table into the body would give three items instead of two.
  ASSERT_EQ(doc.body.size(), 2u);
  EXPECT_EQ(doc.body[0].kind, ItemKind::kOther);
  EXPECT_EQ(doc.body[0].name, "sdt");
  EXPECT_EQ(ParagraphText(doc.body[1].paragraph), "after");
}

TEST(DocxTreeTest, TablesKeepGridSpansMergesAndNesting) {
  Document doc = MustRead(
      "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"1\"/><w:gridCol w:w=\"1\"/><w:gridCol w:w=\"1\"/></w:tblGrid>"
      "<w:tr><w:trPr/>"
      "<w:tc><w:tcPr><w:gridSpan w:val=\"2\"/><w:vMerge w:val=\"restart\"/></w:tcPr><w:p><w:r><w:t>a</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>a2</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>inner</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:tc></w:tr>"
      "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"99999999\"/><w:vMerge/></w:tcPr><w:p/></w:tc>"
      "<w:sdt><w:sdtPr/><w:sdtContent><w:tc><w:tcPr><w:gridSpan w:val=\"x\"/></w:tcPr><w:p><w:r><w:t>c</w:t></w:r>"
      "</w:p></w:tc></w:sdtContent></w:sdt></w:tr>"
      "<w:customXml><w:tr/></w:customXml>"
      "</w:tbl>");
  ASSERT_EQ(doc.body.size(), 1u);
  const Table& t = doc.body[0].table;
  EXPECT_EQ(t.gridColumns, 3);
  // The third row is the one inside w:customXml. It has no cells and is still kept, so row indexes
  // match the markup.
  ASSERT_EQ(t.rows.size(), 3u);
  ASSERT_EQ(t.rows[0].cells.size(), 2u);
  // The second cell comes from the w:sdt in this row and lands after the plain cell, in document
  // order.
  ASSERT_EQ(t.rows[1].cells.size(), 2u);
  EXPECT_TRUE(t.rows[2].cells.empty());

  const Cell& a = t.rows[0].cells[0];
  ASSERT_TRUE(a.properties.has_value());
  EXPECT_EQ(a.properties->gridSpan, 2);
  EXPECT_EQ(a.properties->vMerge, "restart");
  ASSERT_EQ(a.paragraphs.size(), 2u);
  EXPECT_EQ(ParagraphText(a.paragraphs[1]), "a2");

  const Cell& b = t.rows[0].cells[1];
  EXPECT_FALSE(b.properties.has_value());
  // The nested table goes into the cell's own tables, so it adds no row to the outer table.
  ASSERT_EQ(b.tables.size(), 1u);
  EXPECT_EQ(ParagraphText(b.tables[0].rows[0].cells[0].paragraphs[0]), "inner");

  const Cell& cont = t.rows[1].cells[0];
  // 99999999 is held to the cap of 1000 instead of being dropped to 0 like a value that is not a
  // number.
  EXPECT_EQ(cont.properties->gridSpan, kMaxGridSpan);
  EXPECT_EQ(cont.properties->vMerge, "");  // present without a value
  const Cell& wrapped = t.rows[1].cells[1];
  // The span "x" gives 0, while w:tcPr still makes the properties present.
  EXPECT_EQ(wrapped.properties->gridSpan, 0);
  EXPECT_FALSE(wrapped.properties->vMerge.has_value());
  EXPECT_EQ(ParagraphText(wrapped.paragraphs[0]), "c");
}

TEST(DocxTreeTest, LimitsRefuseInsteadOfCutting) {
  // Built from the inside out: each pass wraps the previous markup in one more table, so five
  // passes give tables nested to depth 5.
  std::string deep = "<w:p/>";
  for (int i = 0; i < 5; ++i) deep = "<w:tbl><w:tr><w:tc>" + deep + "</w:tc></w:tr></w:tbl>";
  struct Case {
    const char* name;
    std::string body;
    Limits limits;
    const char* wantError;  // nullptr: reads
  };
  // The depth cases sit on both sides of the limit: depth 5 reads under a cap of 5 and is refused
  // under 4. The others go one past theirs: three paragraphs against 2 elements, six bytes against
  // 5.
  const Case cases[] = {
      {"depth at the cap", deep, Limits{.maxTableDepth = 5}, nullptr},
      {"depth over the cap", deep, Limits{.maxTableDepth = 4}, "tables nested deeper than 4"},
      {"elements", "<w:p/><w:p/><w:p/>", Limits{.maxElements = 2}, "more than 2 elements kept"},
      {"text", "<w:p><w:r><w:t>abcdef</w:t></w:r></w:p>", Limits{.maxTextBytes = 5}, "more than 5 bytes of text"},
      {"instruction text counts too", "<w:p><w:r><w:instrText>abcdef</w:instrText></w:r></w:p>",
       Limits{.maxTextBytes = 5}, "more than 5 bytes of text"},
  };
  for (const Case& c : cases) {
    auto doc = ReadDocumentXml(DocumentXml(c.body), c.limits);
    if (c.wantError == nullptr) {
      EXPECT_TRUE(doc.has_value()) << c.name;
    } else {
      ASSERT_FALSE(doc.has_value()) << c.name;
      // Only a part of the message is matched, since the full text also carries the "document.xml:
      // " prefix.
      EXPECT_THAT(doc.error().Text(), HasSubstr(c.wantError)) << c.name;
    }
  }
}

// Wrappers nest as deep as the XML reader allows without exhausting the stack;
// deeper markup is the XML reader's error.
TEST(DocxTreeTest, DeeplyNestedWrappersAreBounded) {
  // Puts the given number of w:ins elements around one run in a single paragraph.
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<w:ins>";
      close += "</w:ins>";
    }
    return "<w:p>" + open + "<w:r><w:t>deep</w:t></w:r>" + close + "</w:p>";
  };
  // 500 levels must read and 600 must fail, which brackets the XML reader's depth limit without
  // fixing its exact value.
  Document doc = MustRead(nested(500));
  ASSERT_EQ(doc.body.size(), 1u);
  EXPECT_EQ(ParagraphText(doc.body[0].paragraph), "deep");
  EXPECT_FALSE(ReadDocumentXml(DocumentXml(nested(600))).has_value());
}

TEST(DocxTreeTest, MalformedXmlIsAnErrorEvenAfterTheBody) {
  // The three inputs are a mismatched end tag, an unclosed element after a complete document, and
  // a document type that declares an entity. The second would pass if reading stopped at the end
  // of the body, so the reader has to consume the stream to its end.
  for (const std::string& xml : {std::string("<w:document><w:body><w:p><w:r></w:p></w:body></w:document>"),
                                DocumentXml("<w:p/>") + "<trailing>",
                                std::string("<!DOCTYPE x [<!ENTITY a \"aaaa\">]><w:document/>")}) {
    auto doc = ReadDocumentXml(xml);
    EXPECT_FALSE(doc.has_value()) << xml;
  }
}

// The test framework constructs a new fixture object for each test, so every test gets its own
// TempDir.
class DocxTreePackageTest : public ::testing::Test {
 protected:
  std::string PathOf(const char* name) { return (dir_.Path() / name).string(); }
  fileio::TempDir dir_{"docxtree-test"};
};

TEST_F(DocxTreePackageTest, ReadsTheMainPartOfAPackage) {
  const std::string path = PathOf("a.docx");
  ASSERT_TRUE(zip::testing::MakeDocx(path, {{"word/document.xml", DocumentXml("<w:p><w:r><w:t>hi</w:t></w:r></w:p>")}})
                  .has_value());
  auto doc = ReadPackage(path);
  ASSERT_TRUE(doc.has_value()) << doc.error().Text();
  ASSERT_EQ(doc->body.size(), 1u);
  EXPECT_EQ(ParagraphText(doc->body[0].paragraph), "hi");
}

TEST_F(DocxTreePackageTest, PackageFaultsAreErrors) {
  const std::string noMain = PathOf("nomain.docx");
  ASSERT_TRUE(zip::testing::MakeDocx(noMain, {{"word/styles.xml", "<w:styles/>"}}).has_value());
  auto missing = ReadPackage(noMain);
  ASSERT_FALSE(missing.has_value());
  // Finding the main part never fails; it falls back to the default name, and the absence shows
  // only when the bytes are read, hence this exact text.
  EXPECT_EQ(missing.error().Text(), "missing word/document.xml");

  const std::string notZip = PathOf("plain.docx");
  // Fails one step earlier than the case above, when the archive is opened.
  ASSERT_TRUE(fileio::WriteFileAtomic(notZip, "not a zip archive").has_value());
  EXPECT_FALSE(ReadPackage(notZip).has_value());

  const std::string broken = PathOf("broken.docx");
  // The archive is intact and holds the part; the markup breaks off inside w:p, so the error comes
  // from reading the XML.
  ASSERT_TRUE(zip::testing::MakeDocx(broken, {{"word/document.xml", "<w:document><w:body><w:p>"}}).has_value());
  EXPECT_FALSE(ReadPackage(broken).has_value());
}

}  // namespace
}  // namespace tendra::docxtree
