// The tree and the table-grid overlay over packages written by a real word
// processor (tools/fixtures/make_docx_fixtures.sh and make_docx_table_fixtures.sh
// say what each holds).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/domain/parse/docx/quenbar_tree.h"
#include "backend/domain/parse/docx/table_grid_overlay.h"
#include "backend/domain/parse/text_checks.h"
#include "backend/platform/docxtree/docxtree.h"
#include "backend/platform/xml/xml.h"
#include "backend/platform/zip/zip.h"

namespace tendra::parse::docx {
namespace {

using ::testing::ElementsAre;

const std::string kDocs = TEST_DOCUMENTS_DIR;

// A failed read is recorded as a test failure and the tree is then built from an empty document,
// so the caller gets a tree without nodes and must check the size before indexing. The streamed
// error is evaluated only when the expectation fails. The catalog argument is null, so no style
// definitions reach the heading logic.
ParseDocumentPtr TreeOf(const std::string& path) {
  auto body = docxtree::ReadPackage(path);
  EXPECT_TRUE(body.has_value()) << path << ": " << body.error().Text();
  return buildParseTreeFromQuenbar(body.value_or(docxtree::Document{}), nullptr);
}

// The visible text of every body paragraph, read independently of the tree
// reader: w:t text and tabs, leaving out what the tree leaves out by design
// (text boxes and body-level content controls). nullopt when document.xml is
// not well-formed.
std::optional<std::vector<std::string>> BodyParagraphTexts(const std::string& path) {
  auto archive = zip::Archive::Open(path);
  // An unreadable archive or absent main part fails the test here, while malformed XML further
  // down returns nullopt without a failure, because the caller expects damaged fixtures.
  EXPECT_TRUE(archive.has_value());
  if (!archive) return std::nullopt;
  auto xmlText = archive->ReadAll("word/document.xml");
  EXPECT_TRUE(xmlText.has_value());
  if (!xmlText) return std::nullopt;
  auto reader = xml::TokenReader::FromString(*xmlText);
  std::vector<std::string> open;
  std::vector<std::string> paragraphs;
  // A text box puts paragraphs inside a paragraph, so the buffers form a stack: the inner text
  // goes to its own buffer, and the outer paragraph resumes when that one is popped.
  std::vector<std::string> pending;  // one buffer per open paragraph
  auto hidden = [&] {
    // The stack holds document, body, sdt from the root, so only a content control directly under
    // the body hides its text; one inside a paragraph or a cell does not.
    if (open.size() >= 3 && open[1] == "body" && open[2] == "sdt") return true;
    for (const auto& name : open) {
      if (name == "txbxContent") return true;
    }
    return false;
  };
  for (;;) {
    auto tok = reader.Next();
    if (!tok) return std::nullopt;
    if (*tok == nullptr) break;
    const xml::Token& t = **tok;
    if (t.kind == xml::TokenKind::kStartElement) {
      open.push_back(t.name);
      if (t.name == "p") pending.emplace_back();
      // A tab counts only directly inside a run. The same element name also occurs in paragraph
      // properties, where it defines a tab stop and is not text.
      if (t.name == "tab" && open.size() >= 2 && open[open.size() - 2] == "r" && !pending.empty() && !hidden()) {
        pending.back() += '\t';
      }
    } else if (t.kind == xml::TokenKind::kEndElement) {
      if (t.name == "p" && !pending.empty()) {
        // The element is popped only after this test, so the ancestors are still on the stack when
        // it asks whether the paragraph is hidden.
        if (!hidden()) paragraphs.push_back(pending.back());
        pending.pop_back();
      }
      open.pop_back();
    } else if (!open.empty() && open.back() == "t" && !pending.empty() && !hidden()) {
      pending.back() += t.text;
    }
  }
  return paragraphs;
}

TEST(QuenbarRealTest, EveryFixtureKeepsItsBodyText) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kDocs)) {
    if (entry.path().extension() != ".docx") continue;
    const std::string path = entry.path().string();
    std::optional<std::vector<std::string>> texts = BodyParagraphTexts(path);
    if (!texts) {
      // A damaged main part is refused by both readings.
      EXPECT_FALSE(docxtree::ReadPackage(path).has_value()) << path;
      ParseDocument untouched;
      EXPECT_EQ(applyTableGridOverlayOnce(path, &untouched).outcome, "failed") << path;
      continue;
    }
    ParseDocumentPtr tree = TreeOf(path);
    ASSERT_NE(tree, nullptr);
    auto overlay = applyTableGridOverlayOnce(path, tree.get());
    EXPECT_NE(overlay.outcome, "failed") << path << ": " << overlay.detail;
    const std::string plain = PlainTextFromTree(tree.get());
    for (const std::string& text : *texts) {
      // The tree builder passes its text through the same stripping and skips the same residue, so
      // without these two steps field remains would be reported as missing text.
      const std::string want = StripWordFieldJunk(text);
      if (want.empty() || IsWordFieldJunk(want)) continue;
      EXPECT_NE(plain.find(want), std::string::npos) << path << ": missing \"" << want << "\"";
      ++checked;
    }
  }
  // Guards against a pass without any comparison, for example when the directory holds no
  // fixtures.
  EXPECT_GT(checked, 20);
}

TEST(QuenbarRealTest, SectionsFixtureParagraphsAndHeadings) {
  ParseDocumentPtr tree = TreeOf(kDocs + "/docx_sections_toc.docx");
  ASSERT_GE(tree->Nodes.size(), 4u);
  // The TOC sits in a body-level content control, which the tree leaves to the
  // TOC splice: the chapter heading follows the title directly.
  EXPECT_EQ(tree->Nodes[0]->ParseNodeID, "p/0");
  EXPECT_EQ(tree->Nodes[0]->Text, "某某项目投标文件");
  EXPECT_EQ(tree->Nodes[1]->ParseNodeID, "p/1");
  EXPECT_EQ(tree->Nodes[1]->Text, "第一章 投标函");
  EXPECT_EQ(tree->Nodes[1]->NodeType, "heading");
  EXPECT_EQ(tree->Nodes[1]->HeadingLevel, 1);
  // Heading level 1 is outline level 0, so this also checks that a zero outline level is written
  // for a heading.
  EXPECT_EQ(tree->Nodes[1]->Style.OutlineLvl, 0);
  EXPECT_EQ(tree->Nodes[2]->Style.NumILvl, -1);
  auto overlay = applyTableGridOverlayOnce(kDocs + "/docx_sections_toc.docx", tree.get());
  // A document without tables must be told apart from one the overlay could not read, which gives
  // "failed".
  EXPECT_EQ(overlay.outcome, "skipped");
  EXPECT_EQ(overlay.detail, "no_xml_tables");
}

TEST(QuenbarRealTest, TablesFixtureMergedAndNestedCells) {
  const std::string path = kDocs + "/docx_tables_merged_nested.docx";
  ParseDocumentPtr tree = TreeOf(path);
  std::vector<std::string> ids;
  for (const auto& n : tree->Nodes) ids.push_back(n->ParseNodeID);
  // Paragraphs and tables count separately, so p/4 follows t/0. The nested table has ordinal 2 but
  // is not listed, since it hangs below a cell of t/1.
  EXPECT_THAT(ids, ElementsAre("p/0", "p/1", "p/2", "p/3", "t/0", "p/4", "t/1", "p/5"));

  EXPECT_EQ(tree->Nodes[0]->NodeType, "heading");
  EXPECT_EQ(tree->Nodes[1]->NodeType, "list");
  // The 1 only marks a list item; the builder writes it whatever numbering the paragraph refers
  // to.
  EXPECT_EQ(tree->Nodes[1]->Style.NumID, 1);
  EXPECT_EQ(tree->Nodes[1]->Style.NumILvl, 0);
  // The tracked insertion and every run of the link are read.
  EXPECT_EQ(tree->Nodes[3]->Text, "本投标人郑重承诺，详见附件一说明。");

  // A reference into the tree, so the checks after the overlay read the table as the overlay left
  // it.
  const TableData& prices = *tree->Nodes[4]->Table;
  // One for the cell itself plus the two continuing cells below it, checked in the next lines.
  EXPECT_EQ(prices.Rows[0][0].RowSpan, 3);
  EXPECT_TRUE(prices.Rows[1][0].IsVMergeContinue);
  EXPECT_TRUE(prices.Rows[2][0].IsVMergeContinue);
  EXPECT_EQ(prices.Rows[0][1].ColSpan, 2);

  auto overlay = applyTableGridOverlayOnce(path, tree.get());
  ASSERT_EQ(overlay.outcome, "ok") << overlay.detail;
  EXPECT_EQ(prices.ColCount, 3);
  EXPECT_EQ(prices.Rows[0][0].RowSpan, 3);
  EXPECT_EQ(prices.Rows[0][1].ParseNodeID, "t/0/r/0/c/1");
  EXPECT_EQ(prices.Rows[1][2].ParseNodeID, "t/0/r/1/c/2");
  EXPECT_EQ(prices.Rows[1][2].Children[0]->Text, "十二万元");

  const TableData& staff = *tree->Nodes[6]->Table;
  EXPECT_EQ(staff.TableOrd, 1);
  const TableCell& host = staff.Rows[1][1];
  ASSERT_EQ(host.Children.size(), 3u);
  // Paragraphs come before nested tables among a cell's children, so the two paragraphs take 0 and
  // 1 and the table is at index 2.
  const ParseNode& nested = *host.Children[2];
  // The builder names this node t/2; after the overlay it carries the id of its place in the host
  // cell, while its own cells keep the t/2 prefix.
  EXPECT_EQ(nested.ParseNodeID, "t/1/r/1/c/1/p/2");
  EXPECT_EQ(nested.ParentID, "t/1/r/1/c/1");
  ASSERT_NE(nested.Table, nullptr);
  EXPECT_EQ(nested.Table->TableOrd, 2);
  EXPECT_EQ(nested.Table->ColCount, 2);
  EXPECT_EQ(nested.Table->Rows[1][1].ParseNodeID, "t/2/r/1/c/1");
  EXPECT_EQ(nested.Table->Rows[1][1].Children[0]->Text, "运行维护");
  // The node map has to reach paragraphs inside nested tables, not just top-level nodes.
  EXPECT_EQ(tree->NodeMap.count("t/2/r/1/c/1/p/0"), 1u);
}

}  // namespace
}  // namespace tendra::parse::docx
