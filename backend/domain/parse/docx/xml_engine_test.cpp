/*
 * The tests build small DOCX packages from WordprocessingML strings, or open ready-made fixture
 * files, and pass their paths to parseWithXML. Which reader produced a document is told from
 * outside by two values: the tree's ParserVersion and the "block_source" metadata entry. The
 * string-built cases cover a walker success, a body that cannot be parsed to its end, a body in
 * which the walker finds no block, and a body without text. The fixture cases then check what must
 * survive from larger documents: text order, TOC links, bookmarks, page numbers and table
 * positions.
 */
#include "backend/domain/parse/docx/xml_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/domain/parse/docx/docx_test_util.h"

namespace tendra::parse::docx {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testutil::DocumentXml;
using testutil::HeaderXml;

// Text and pPr go into the markup unescaped, so callers pass strings that are already valid XML.
// With an empty pPr the w:pPr element is left out altogether; xml:space="preserve" keeps blanks at
// the ends of the text.
std::string P(const std::string& text, const std::string& pPr = "") {
  return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

// A complex field is a sequence of runs: begin, instruction, separate, result, end. Only the
// result run is visible text, so a reader has to keep the instruction out of the paragraph while
// still being able to take the link target from it.
std::string Field(const std::string& instr, const std::string& result) {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">" + instr +
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>" + result +
         "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

class XmlEngine : public testutil::DocxTest {};

// Covers the four metadata entries, the joined text and the block numbering of a body the walker
// can read, with one TOC line that must not be taken for the chapter heading of the same title.
TEST_F(XmlEngine, WalkerPath) {
  std::string toc = "<w:p><w:pPr><w:pStyle w:val=\"TOC1\"/></w:pPr><w:r><w:t>第一章 总则</w:t></w:r>" +
                    Field(" PAGEREF _Toc11 \\h ", "1") + "</w:p>";
  std::string body = P("目录") + toc + P("第一章 总则", "<w:pStyle w:val=\"Heading1\"/>") + P("正文内容。");
  std::string path = Docx("a.docx", {{"word/document.xml", DocumentXml(body)},
                                     {"word/header1.xml", HeaderXml(P("甲公司"))}});
  auto doc = parseWithXML(path);
  ASSERT_TRUE(doc) << doc.error().Text();
  const ParsedDocument& d = **doc;
  EXPECT_EQ(d.ParserName, "docx-xml");
  EXPECT_EQ(d.ParseVersion, 8);
  ASSERT_TRUE(d.Tree);
  EXPECT_EQ(d.Tree->ParserVersion, "xml-8");
  EXPECT_EQ(d.RawMetadata.at("block_source"), "xml-walk");
  EXPECT_EQ(d.RawMetadata.at("docx_engine"), "xml");
  EXPECT_EQ(d.RawMetadata.at("format_source"), "docx");
  EXPECT_EQ(d.RawMetadata.at("header_text"), "甲公司");
  EXPECT_EQ(d.RawMetadata.at("toc_field_present"), "true");
  EXPECT_EQ(d.RawMetadata.count("structure_pass_version"), 1u);
  // The second line is the TOC title followed directly by the field result "1". The PAGEREF
  // instruction adds nothing to the text, and no separator is put between title and page number.
  EXPECT_EQ(d.PlainText, "目录\n第一章 总则1\n第一章 总则\n正文内容。");
  ASSERT_EQ(d.Blocks.size(), 4u);
  // Style, anchor and page token come from different parts of the line: the anchor "_Toc11" is the
  // argument of the PAGEREF instruction, the token "1" is the field's result.
  EXPECT_TRUE(d.Blocks[1].Style->TOCEntry);
  EXPECT_EQ(d.Blocks[1].Style->TOCTargetAnchor, "_Toc11");
  EXPECT_EQ(d.Blocks[1].Style->TOCPageToken, "1");
  // Index, id and position must agree: the first block has Index 0 and id "b0000", the fourth
  // Index 3 and "b0003".
  for (size_t i = 0; i < d.Blocks.size(); ++i) {
    EXPECT_EQ(d.Blocks[i].Index, static_cast<int64_t>(i));
    EXPECT_EQ(d.Blocks[i].BlockID, BlockIDFor(static_cast<int64_t>(i)));
  }
}

TEST_F(XmlEngine, MalformedBodyFallsBackToTheLegacyReader) {
  std::string xml = DocumentXml(P("第一段") + P("第二段"));
  // Cutting both closing tags leaves XML that is not well formed, though the two paragraphs before
  // the cut are complete. That separates the strict walker from the legacy reader, which still
  // returns both.
  xml.resize(xml.size() - std::string("</w:body></w:document>").size());
  std::string path = Docx("b.docx", {{"word/document.xml", xml}, {"word/header1.xml", HeaderXml(P("页眉"))}});
  auto doc = parseWithXML(path);
  ASSERT_TRUE(doc) << doc.error().Text();
  const ParsedDocument& d = **doc;
  EXPECT_EQ(d.ParserName, "docx-xml");
  EXPECT_EQ(d.ParseVersion, 8);
  ASSERT_TRUE(d.Tree);
  EXPECT_EQ(d.Tree->ParserVersion, "xml-legacy-8");
  // One top-level node for each paragraph that could be read.
  EXPECT_EQ(d.Tree->Nodes.size(), 2u);
  EXPECT_EQ(d.RawMetadata.at("block_source"), "legacy-text");
  EXPECT_EQ(d.RawMetadata.at("docx_engine"), "xml");
  EXPECT_EQ(d.RawMetadata.count("header_text"), 0u);  // the walker's extraction failed
  ASSERT_EQ(d.Blocks.size(), 2u);
  // The key counts non-table blocks from 0, so the first paragraph is "p/0".
  EXPECT_EQ(d.Blocks[0].PathKey, "p/0");
  EXPECT_EQ(d.PlainText, "第一段\n第二段");
}

TEST_F(XmlEngine, WalkerWithoutBlocksKeepsItsHeaders) {
  // Text only in the fallback branch of alternate content: the walker finds no
  // block, the legacy reader reads the text, the walker's header stays.
  std::string body =
      "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"></mc:Choice><mc:Fallback><w:pict><v:textbox>"
      "<w:txbxContent>" + P("框内") + "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
  std::string path = Docx("c.docx", {{"word/document.xml", DocumentXml(body)},
                                     {"word/header1.xml", HeaderXml(P("甲公司"))}});
  auto doc = parseWithXML(path);
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ((*doc)->PlainText, "框内");
  EXPECT_EQ((*doc)->RawMetadata.at("header_text"), "甲公司");
  EXPECT_EQ((*doc)->RawMetadata.at("block_source"), "legacy-text");
  // The walker's headers are kept, but this body has no TOC field, so the entry is absent rather
  // than "false".
  EXPECT_EQ((*doc)->RawMetadata.count("toc_field_present"), 0u);
  EXPECT_EQ((*doc)->Tree->ParserVersion, "xml-legacy-8");

  // A body without text fails whatever the headers hold.
  std::string empty = Docx("d.docx", {{"word/document.xml", DocumentXml("<w:p><w:r><w:t>_Toc12345</w:t></w:r></w:p>")},
                                      {"word/header1.xml", HeaderXml(P("甲公司"))}});
  // The paragraph's only text is a bare TOC bookmark name, which is dropped as field residue.
  // Nothing remains, so the error is the legacy reader's, and the header text does not count as
  // content.
  auto failed = parseWithXML(empty);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "[ERR_PARSE_FAILED] DOCX 未提取到文本");
}

// Packages saved by a real word processor (see tools/fixtures/make_docx_fixtures.sh
// and make_docx_walker_fixtures.sh for what they hold).
TEST(XmlEngineReal, SectionsAndTocKeepTheirText) {
  // TEST_DOCUMENTS_DIR is a macro that has to be defined as a string literal by the build.
  auto doc = parseWithXML(std::string(TEST_DOCUMENTS_DIR) + "/docx_sections_toc.docx");
  ASSERT_TRUE(doc) << doc.error().Text();
  const ParsedDocument& d = **doc;
  EXPECT_EQ(d.Tree->ParserVersion, "xml-8");
  // A find result of 0 means that the footer text begins with this string; a mere occurrence
  // further on would fail.
  EXPECT_EQ(d.RawMetadata.at("footer_text").find("某某公司投标文件"), 0u);
  EXPECT_EQ(d.RawMetadata.at("toc_field_present"), "true");
  std::vector<std::string> want = {"某某项目投标文件", "目录", "第一章 投标函", "投标函续页。", "第二章 技术方案",
                                   "系统结构图如下：", "附：技术方案结束。"};
  // Three names with two numbered sentences each add six expected strings to the seven above,
  // thirteen in all. The check is by substring, so it says nothing about their order.
  for (const char* who : {"投标函", "续页", "技术方案"}) {
    for (int i = 1; i <= 2; ++i) {
      want.push_back(std::string(who) + "第" + std::to_string(i) + "段：投标人应当按照招标文件的要求编制投标文件，并对其真实性负责。");
    }
  }
  for (const std::string& w : want) EXPECT_THAT(d.PlainText, HasSubstr(w));

  // The TOC lines carry their links; the chapter headings keep their bookmarks.
  std::vector<const Block*> toc, headings;
  // The collected pointers refer to elements of d.Blocks and stay valid because doc outlives them
  // and is not changed.
  for (const Block& b : d.Blocks) {
    if (b.Style->TOCEntry) toc.push_back(&b);
    if (b.Type == "heading") headings.push_back(&b);
  }
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[0]->Text, "第一章 投标函1");
  EXPECT_EQ(toc[0]->Style->TOCTargetAnchor, "__RefHeading___Toc1_1");
  EXPECT_EQ(toc[1]->Style->TOCTargetAnchor, "__RefHeading___Toc2_1");
  ASSERT_EQ(headings.size(), 2u);
  EXPECT_EQ(headings[1]->Text, "第二章 技术方案");
  ASSERT_EQ(headings[1]->Style->BookmarkNames.size(), 1u);
  EXPECT_EQ(headings[1]->Style->BookmarkNames[0], "__RefHeading___Toc2_1");
  // Only the order of the pages is fixed here, not their distance.
  EXPECT_GT(headings[1]->Page, headings[0]->Page);
  EXPECT_EQ(headings[0]->PageLabel, "1");
}

TEST(XmlEngineReal, TextBoxesPicturesTablesAndDeletions) {
  auto doc = parseWithXML(std::string(TEST_DOCUMENTS_DIR) + "/docx_textbox_table.docx");
  ASSERT_TRUE(doc) << doc.error().Text();
  const ParsedDocument& d = **doc;
  EXPECT_EQ(d.RawMetadata.at("header_text"), "甲公司投标文件");
  std::vector<std::string> texts;
  // ElementsAre below fixes both number and order: eleven blocks, with the text box after its
  // anchor paragraph and the table cells row by row. The indexes 5 and 9 used further down rely on
  // that order.
  for (const Block& b : d.Blocks) texts.push_back(b.Text);
  EXPECT_THAT(texts, ::testing::ElementsAre("正文第一段：本公司承诺按招标文件要求提供服务。", "框内说明文字：工期九十日历天。",
                                            "框后的正文段落。", "浮动图片所在段落的文字。",
                                            "报价说明：最终报价以开标一览表为准。", "项目名称", "金额（元）", "设备",
                                            "服务器", "120000", "表后结语：以上报价含税。"));
  EXPECT_THAT(d.PlainText, Not(HasSubstr("被删除的旧报价")));
  EXPECT_THAT(d.PlainText, Not(HasSubstr("360045")));
  const Block& name = d.Blocks[5];
  EXPECT_EQ(name.Type, "table");
  // Read as table 0, row 0, column 0, paragraph 0 of the cell.
  EXPECT_EQ(name.PathKey, "t/0/r/0/c/0/p/0");
  EXPECT_TRUE(name.Style->Bold);
  EXPECT_TRUE(name.Style->TableCellMerged);
  EXPECT_EQ(name.Style->TableCols, 3);
  // The last cell of the second row, "120000", is in column 2, the third of the three columns.
  EXPECT_EQ(d.Blocks[9].PathKey, "t/0/r/1/c/2/p/0");
}

// Written by tools/fixtures/make_docx_word_toc_fixtures.py in the markup of a
// desktop word processor: fields for the TOC, rendered page breaks.
TEST(XmlEngineReal, WordTocFieldsAndRenderedPages) {
  auto doc = parseWithXML(std::string(TEST_DOCUMENTS_DIR) + "/docx_word_toc.docx");
  ASSERT_TRUE(doc) << doc.error().Text();
  const ParsedDocument& d = **doc;
  EXPECT_EQ(d.Tree->ParserVersion, "xml-8");
  EXPECT_EQ(d.RawMetadata.at("header_text"), "乙公司投标文件\n商务标");
  EXPECT_EQ(d.RawMetadata.count("footer_text"), 1u);
  struct Entry {
    const char* text;
    const char* anchor;
    const char* page;
  };
  const std::vector<Entry> want = {{"第一章 投标函3", "_Toc100001", "3"},
                                   {"一、投标函正文3", "_Toc100002", "3"},
                                   {"第二章 技术方案4", "_Toc100003", "4"}};
  std::vector<const Block*> toc;
  std::map<std::string, const Block*> byText;
  for (const Block& b : d.Blocks) {
    // TOC lines without a link target are left out, so the count below is that of linked entries
    // only.
    if (b.Style->TOCEntry && !b.Style->TOCTargetAnchor.empty()) toc.push_back(&b);
    // A later block with the same text replaces an earlier one. TOC lines do not collide with
    // their headings, as their text ends in the page number: "第二章 技术方案4" against "第二章 技术方案".
    byText[b.Text] = &b;
  }
  ASSERT_EQ(toc.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(toc[i]->Text, want[i].text);
    EXPECT_EQ(toc[i]->Style->TOCTargetAnchor, want[i].anchor);
    EXPECT_EQ(toc[i]->Style->TOCPageToken, want[i].page);
    EXPECT_TRUE(toc[i]->Style->TOCDotLeader);
  }
  // Chapters open their pages with a rendered break and keep heading and bookmark.
  const Block* ch2 = byText["第二章 技术方案"];
  // Looking up a missing text with operator[] yields a null pointer, so the test has to stop here
  // before ch2 is dereferenced.
  ASSERT_NE(ch2, nullptr);
  EXPECT_EQ(ch2->Type, "heading");
  EXPECT_EQ(ch2->Style->BookmarkNames, std::vector<std::string>{"_Toc100003"});
  // The TOC line for this chapter prints "4" while the block's Page is 5: the printed token and
  // the counted page are separate values and must not be derived from each other.
  EXPECT_EQ(ch2->Page, 5);
  // The paragraph split by a rendered break.
  ASSERT_NE(byText["我方承诺在投标有效期内不修改、不撤销投标文件，"], nullptr);
  ASSERT_NE(byText["并按招标文件的规定提交履约担保。"], nullptr);
  EXPECT_EQ(byText["并按招标文件的规定提交履约担保。"]->Page, 4);
  // Equal first and last positions mean the text box content is not emitted a second time, for
  // instance from both branches of alternate content.
  EXPECT_EQ(d.PlainText.find("文本框内的承诺文字。"), d.PlainText.rfind("文本框内的承诺文字。"));

  // The broken fixture repeats the fallback case on a file from disk: the text survives, the
  // header entry is missing.
  auto broken = parseWithXML(std::string(TEST_DATA_DIR) + "/docx_broken_body.docx");
  ASSERT_TRUE(broken) << broken.error().Text();
  EXPECT_EQ((*broken)->Tree->ParserVersion, "xml-legacy-8");
  EXPECT_EQ((*broken)->RawMetadata.at("block_source"), "legacy-text");
  EXPECT_EQ((*broken)->RawMetadata.count("header_text"), 0u);
  EXPECT_THAT((*broken)->PlainText, HasSubstr("致招标人"));
}

}  // namespace
}  // namespace tendra::parse::docx
