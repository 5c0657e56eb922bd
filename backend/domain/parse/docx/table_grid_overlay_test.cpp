/*
 * Builds small .docx packages from XML snippets and checks the tree after the overlay: ids, spans,
 * column counts and the outcome. Most cases go through the fixture's Overlay, which builds the
 * tree first, compares the streamed models with those taken from the document-tree reader, and
 * only then applies the overlay. The failure, limit and model tests call the loading or parsing
 * functions directly. The expected values are chosen so that an overlay that did not run, or
 * paired the wrong table, would give a different number.
 */
#include "backend/domain/parse/docx/table_grid_overlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/domain/parse/docx/docx_test_util.h"
#include "backend/domain/parse/docx/quenbar_tree.h"
#include "backend/platform/docxtree/docxtree.h"

namespace tendra::parse::docx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testutil::DocumentXml;

// The text is put into the XML unescaped, so it must not contain markup characters.
std::string P(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

// Without tcPr the properties element is left out entirely, which gives a cell with no span or
// merge settings. Content must hold the cell's paragraphs or tables as XML.
std::string Cell(const std::string& content, const std::string& tcPr = "") {
  return "<w:tc>" + (tcPr.empty() ? "" : "<w:tcPr>" + tcPr + "</w:tcPr>") + content + "</w:tc>";
}

// Declares n grid columns. Several tests make this differ from the width of the rows, to show
// which of the two ends up in ColCount.
std::string Grid(int n) {
  std::string g = "<w:tblGrid>";
  for (int i = 0; i < n; ++i) g += "<w:gridCol w:w=\"100\"/>";
  return g + "</w:tblGrid>";
}

std::vector<std::string> Ids(const std::vector<ParseNodePtr>& nodes) {
  std::vector<std::string> ids;
  for (const auto& n : nodes) ids.push_back(n->ParseNodeID);
  return ids;
}

// Every field of the models, nested ones included, as text.
std::string ModelsText(const std::vector<xmlTableModel>& models) {
  // Recurses through the cells' nested tables and through those outside cells. A mismatch
  // therefore shows up as a readable difference between two strings, with each cell written as
  // (row,col colspan x rowspan).
  std::string out;
  for (const xmlTableModel& m : models) {
    out += "[ord " + std::to_string(m.Ord) + " rows " + std::to_string(m.Rows) + " cols " + std::to_string(m.Cols) +
           " defs " + std::to_string(m.GridColDefs) + " cont";
    for (const auto& [r, c] : m.Continuations) out += " " + std::to_string(r) + ":" + std::to_string(c);
    for (const xmlTableCell& c : m.Cells) {
      out += " (" + std::to_string(c.Row) + "," + std::to_string(c.Col) + " " + std::to_string(c.ColSpan) + "x" +
             std::to_string(c.RowSpan) + ModelsText(c.Nested) + ")";
    }
    out += ModelsText(m.Nested) + "]";
  }
  return out;
}

// The tree of a package as the DOM engine builds it, then the overlay on it. The
// models streamed from the part and those taken from the document-tree reader's
// body must be the same.
class TableGridOverlayTest : public testutil::DocxTest {
 protected:
  ParseDocumentPtr BuildTree(const std::string& path) {
    auto body = docxtree::ReadPackage(path);
    EXPECT_TRUE(body.has_value()) << body.error().Text();
    // A failed read is reported but does not stop the test; an empty document stands in, so the
    // tree can still be built.
    return buildParseTreeFromQuenbar(body.value_or(docxtree::Document{}), nullptr);
  }

  // Hands the tree back through the parameter so that the test can look at it after the overlay.
  // The file is read separately for the tree, for each set of models and for the overlay itself.
  TableGridOverlayResult Overlay(const std::string& bodyXml, ParseDocumentPtr& tree) {
    const std::string path = Docx("t.docx", {{"word/document.xml", DocumentXml(bodyXml)}});
    tree = BuildTree(path);
    auto streamed = loadBodyXMLTableModels(path);
    auto body = docxtree::ReadPackage(path);
    // Compared only when both reads succeed; a failure then shows in the outcome the test checks.
    if (streamed && body) {
      EXPECT_EQ(ModelsText(tableModelsFromDocument(*body)), ModelsText(*streamed));
    }
    return classifyTableGridOverlay(CancelToken{}, path, tree.get());
  }
};

TEST_F(TableGridOverlayTest, NoTablesIsSkippedAndLeavesTheTree) {
  ParseDocumentPtr tree;
  auto result = Overlay(P("only text"), tree);
  EXPECT_EQ(result.outcome, "skipped");
  EXPECT_EQ(result.detail, "no_xml_tables");
  // The paragraph keeps the id the tree gave it, since a skipped overlay writes nothing.
  EXPECT_THAT(Ids(tree->Nodes), ElementsAre("p/0"));
}

// With no spans or merges, the grid column equals the position in the row, so path ids and
// positional ids are the same.
TEST_F(TableGridOverlayTest, PlainTableKeepsItsIds) {
  ParseDocumentPtr tree;
  auto result = Overlay("<w:tbl>" + Grid(2) + "<w:tr>" + Cell(P("a")) + Cell(P("b")) + "</w:tr><w:tr>" + Cell(P("c")) +
                            Cell(P("d")) + "</w:tr></w:tbl>",
                        tree);
  EXPECT_EQ(result.outcome, "ok");
  EXPECT_EQ(result.detail, "");
  const TableData& t = *tree->Nodes[0]->Table;
  EXPECT_EQ(t.ColCount, 2);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      const TableCell& cell = t.Rows[r][c];
      const std::string id = "t/0/r/" + std::to_string(r) + "/c/" + std::to_string(c);
      EXPECT_EQ(cell.ParseNodeID, id);
      EXPECT_EQ(cell.Row, r);
      EXPECT_EQ(cell.Col, c);
      EXPECT_EQ(cell.RowSpan, 1);
      EXPECT_EQ(cell.ColSpan, 1);
      EXPECT_EQ(cell.Children[0]->ParseNodeID, id + "/p/0");
    }
  }
}

TEST_F(TableGridOverlayTest, VerticalMergeRowSpansFollowTheGridColumn) {
  // Row 0 restarts a merge in grid column 2 (after a spanning cell); rows 1 and 2
  // continue it, the last one with an empty vMerge element.
  ParseDocumentPtr tree;
  auto result = Overlay(
      "<w:tbl>" + Grid(3) + "<w:tr>" + Cell(P("wide"), "<w:gridSpan w:val=\"2\"/>") +
          Cell(P("merged"), "<w:vMerge w:val=\"restart\"/>") + "</w:tr>"
          "<w:tr>" + Cell(P("x")) + Cell(P("y")) + Cell("<w:p/>", "<w:vMerge w:val=\"continue\"/>") + "</w:tr>"
          "<w:tr>" + Cell(P("z"), "<w:gridSpan w:val=\"2\"/>") + Cell("<w:p/>", "<w:vMerge/>") + "</w:tr>"
          "</w:tbl>",
      tree);
  ASSERT_EQ(result.outcome, "ok");
  const TableData& t = *tree->Nodes[0]->Table;
  EXPECT_EQ(t.ColCount, 3);

  const TableCell& merged = t.Rows[0][1];
  // The merged cell is second in its row but starts in grid column 2, because the cell before it
  // spans 0 and 1.
  EXPECT_EQ(merged.Col, 2);
  // The continuations lie at (1,2) and (2,2), although the last one is only the second cell of its
  // row. Matching by position in the row would miss it.
  EXPECT_EQ(merged.RowSpan, 3);
  EXPECT_EQ(merged.ParseNodeID, "t/0/r/0/c/2");
  EXPECT_EQ(merged.Children[0]->ParseNodeID, "t/0/r/0/c/2/p/0");
  EXPECT_EQ(merged.Children[0]->ParentID, "t/0/r/0/c/2");
  // The map is keyed by id, so finding the new one shows that it was rebuilt after the ids
  // changed.
  EXPECT_EQ(tree->NodeMap.count("t/0/r/0/c/2/p/0"), 1u);

  const TableCell& wide = t.Rows[0][0];
  EXPECT_EQ(wide.ColSpan, 2);
  EXPECT_EQ(wide.ParseNodeID, "t/0/r/0/c/0");

  // Continuing cells are not paired and stay as the tree made them.
  const TableCell& cont = t.Rows[2][1];
  EXPECT_TRUE(cont.IsVMergeContinue);
  // The tree numbers this cell by its position, 1, while its grid column is 2. The old id shows
  // that the overlay did not write to it.
  EXPECT_EQ(cont.ParseNodeID, "t/0/r/2/c/1");
  EXPECT_EQ(cont.Col, 1);
}

TEST_F(TableGridOverlayTest, RestartWithTwoContinuationsSpansThreeRows) {
  ParseDocumentPtr tree;
  ASSERT_EQ(Overlay("<w:tbl>" + Grid(2) + "<w:tr>" + Cell(P("m"), "<w:vMerge w:val=\"restart\"/>") + Cell(P("a")) +
                        "</w:tr><w:tr>" + Cell("<w:p/>", "<w:vMerge/>") + Cell(P("b")) + "</w:tr><w:tr>" +
                        Cell("<w:p/>", "<w:vMerge/>") + Cell(P("c")) + "</w:tr></w:tbl>",
                    tree)
                .outcome,
            "ok");
  const TableData& t = *tree->Nodes[0]->Table;
  EXPECT_EQ(t.Rows[0][0].RowSpan, 3);
  EXPECT_EQ(t.Rows[1][1].ParseNodeID, "t/0/r/1/c/1");
  // A neighbour in column 1 has no continuation below it, so the merge in column 0 must not
  // lengthen it.
  EXPECT_EQ(t.Rows[1][1].RowSpan, 1);
}

TEST_F(TableGridOverlayTest, RaggedRowsTakeTheWidestRowInGridColumns) {
  ParseDocumentPtr tree;
  ASSERT_EQ(Overlay("<w:tbl>" + Grid(4) + "<w:tr>" + Cell(P("a"), "<w:gridSpan w:val=\"3\"/>") + "</w:tr><w:tr>" +
                        Cell(P("b")) + Cell(P("c")) + "</w:tr></w:tbl>",
                    tree)
                .outcome,
            "ok");
  // Row 0 covers 3 grid columns, row 1 covers 2, and 4 are declared. The widest row decides, not
  // the declaration.
  EXPECT_EQ(tree->Nodes[0]->Table->ColCount, 3);  // the tree alone said 2
}

TEST_F(TableGridOverlayTest, NestedTableGetsItsOwnOverlayAndTheCellPathAsId) {
  // The first table has ordinal 0, the one in its cell 1 and the last one 2. The nested node's own
  // id comes from its place in the host cell, while the cells inside it use its ordinal.
  const std::string inner = "<w:tbl>" + Grid(2) + "<w:tr>" + Cell(P("i0"), "<w:gridSpan w:val=\"2\"/>") +
                            "</w:tr><w:tr>" + Cell(P("i1")) + Cell(P("i2")) + "</w:tr></w:tbl>";
  ParseDocumentPtr tree;
  ASSERT_EQ(Overlay("<w:tbl>" + Grid(1) + "<w:tr>" + Cell(P("top")) + "</w:tr><w:tr>" +
                        Cell(P("p1") + P("p2") + inner) + "</w:tr></w:tbl>" + P("between") + "<w:tbl><w:tr>" +
                        Cell(P("last")) + "</w:tr></w:tbl>",
                    tree)
                .outcome,
            "ok");
  // The ids of top-level nodes stay as they were: the overlay rewrites cells and their children,
  // not the table node it starts from.
  EXPECT_THAT(Ids(tree->Nodes), ElementsAre("t/0", "p/0", "t/2"));
  const TableCell& host = tree->Nodes[0]->Table->Rows[1][0];
  // The nested table is the third child, after two paragraphs, so it takes p/2 like any other
  // child.
  EXPECT_THAT(Ids(host.Children), ElementsAre("t/0/r/1/c/0/p/0", "t/0/r/1/c/0/p/1", "t/0/r/1/c/0/p/2"));
  const ParseNode& nested = *host.Children[2];
  EXPECT_EQ(nested.ParentID, "t/0/r/1/c/0");
  EXPECT_EQ(nested.Table->TableOrd, 1);
  EXPECT_EQ(nested.Table->ColCount, 2);
  EXPECT_EQ(nested.Table->Rows[0][0].ParseNodeID, "t/1/r/0/c/0");
  EXPECT_EQ(nested.Table->Rows[0][0].ColSpan, 2);
  EXPECT_EQ(nested.Table->Rows[1][1].ParseNodeID, "t/1/r/1/c/1");
  EXPECT_EQ(tree->NodeMap.count("t/0/r/1/c/0/p/2"), 1u);
  EXPECT_EQ(tree->Nodes[2]->Table->Rows[0][0].ParseNodeID, "t/2/r/0/c/0");
}

// Tables the tree leaves out (in a body-level content control, in a text box)
// must not shift the pairing of the tables after them.
TEST_F(TableGridOverlayTest, TablesOutsideTheTreeDoNotShiftOrdinals) {
  // Five columns wide on purpose: if one of the hidden tables were counted, the visible table
  // would pair with it and report 5 columns, or find no model that fits its cells.
  const std::string hidden = "<w:tbl>" + Grid(5) + "<w:tr>" + Cell(P("h"), "<w:gridSpan w:val=\"5\"/>") +
                             "</w:tr></w:tbl>";
  ParseDocumentPtr tree;
  ASSERT_EQ(Overlay("<w:sdt><w:sdtContent>" + hidden + "</w:sdtContent></w:sdt>"
                    "<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent>" + hidden +
                        "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>"
                        "<w:tbl>" + Grid(2) + "<w:tr>" + Cell(P("a"), "<w:gridSpan w:val=\"2\"/>") +
                        "</w:tr><w:tr>" + Cell(P("b") + "<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent>" +
                                               hidden + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>") +
                        Cell(P("c")) + "</w:tr></w:tbl>",
                    tree)
                .outcome,
            "ok");
  ASSERT_THAT(Ids(tree->Nodes), ElementsAre("t/0"));
  const TableData& t = *tree->Nodes[0]->Table;
  // The text box in row 1 stands inside a cell, but its nearest enclosing element that is not a
  // wrapper is not the cell, so that table is skipped as well.
  EXPECT_EQ(t.ColCount, 2);
  EXPECT_EQ(t.Rows[0][0].ColSpan, 2);
  EXPECT_EQ(t.Rows[1][1].ParseNodeID, "t/0/r/1/c/1");
}

// Cells and nested tables inside content controls are read by both sides, so
// they pair as if unwrapped.
TEST_F(TableGridOverlayTest, WrappedCellsAndNestedTablesPair) {
  // The inner table sits in a content control inside a cell that is itself in a content control,
  // so both levels of wrapping are covered.
  const std::string inner = "<w:tbl>" + Grid(2) + "<w:tr>" + Cell(P("i"), "<w:gridSpan w:val=\"2\"/>") + "</w:tr></w:tbl>";
  ParseDocumentPtr tree;
  ASSERT_EQ(Overlay("<w:tbl>" + Grid(3) + "<w:tr>" + Cell(P("a"), "<w:gridSpan w:val=\"2\"/>") +
                        "<w:sdt><w:sdtPr/><w:sdtContent>" + Cell(P("b") + "<w:sdt><w:sdtContent>" + inner +
                                                                 "</w:sdtContent></w:sdt>") +
                        "</w:sdtContent></w:sdt></w:tr></w:tbl><w:tbl><w:tr>" + Cell(P("z")) + "</w:tr></w:tbl>",
                    tree)
                .outcome,
            "ok");
  ASSERT_EQ(tree->Nodes.size(), 2u);
  const TableCell& wrapped = tree->Nodes[0]->Table->Rows[0][1];
  // The cell before it spans 2, so the wrapped cell starts in grid column 2, just as it would
  // without the wrapper.
  EXPECT_EQ(wrapped.ParseNodeID, "t/0/r/0/c/2");
  ASSERT_EQ(wrapped.Children.size(), 2u);
  const ParseNode& nested = *wrapped.Children[1];
  EXPECT_EQ(nested.ParseNodeID, "t/0/r/0/c/2/p/1");
  EXPECT_EQ(nested.Table->TableOrd, 1);
  EXPECT_EQ(nested.Table->ColCount, 2);
  // The wrapped inner table took ordinal 1. Had the stream passed over it, this table's model
  // would carry 1 and miss the node numbered 2.
  EXPECT_EQ(tree->Nodes[1]->Table->TableOrd, 2);
}

TEST_F(TableGridOverlayTest, ReadFailuresLeaveTheTreeUntouched) {
  struct Case {
    const char* name;
    std::vector<testutil::Part> parts;
    const char* detail;
  };
  const Case cases[] = {
      {"malformed", {{"word/document.xml", DocumentXml("<w:tbl><w:tr><w:tc></w:tr></w:tbl>")}}, "xml:"},
      {"missing", {{"word/styles.xml", "<w:styles/>"}}, "document.xml missing"},
  };
  for (const Case& c : cases) {
    const std::string path = Docx(std::string(c.name) + ".docx", c.parts);
    // A tree made elsewhere, so that any change would show.
    const std::string good = Docx("good.docx", {{"word/document.xml", DocumentXml("<w:tbl><w:tr>" +
                                                                                  Cell(P("a"), "<w:gridSpan w:val=\"2\"/>") +
                                                                                  Cell(P("b")) + "</w:tr></w:tbl>")}});
    ParseDocumentPtr tree = BuildTree(good);
    auto result = applyTableGridOverlayOnce(path, tree.get());
    EXPECT_EQ(result.outcome, "failed") << c.name;
    EXPECT_THAT(result.detail, HasSubstr(c.detail)) << c.name;
    EXPECT_EQ(tree->Nodes[0]->Table->Rows[0][1].ParseNodeID, "t/0/r/0/c/1") << c.name;
    EXPECT_EQ(tree->Nodes[0]->Table->ColCount, 2) << c.name;
  }
}

// Four nested tables of one row and one cell each make a count of 8 and a depth of 4, exactly the
// limits of the first call. Lowering either one by itself must fail with its own message.
TEST_F(TableGridOverlayTest, LimitsRefuseHugeOrDeepTables) {
  std::string deep = P("x");
  for (int i = 0; i < 4; ++i) deep = "<w:tbl><w:tr>" + Cell(deep) + "</w:tr></w:tbl>";
  const std::string path = Docx("deep.docx", {{"word/document.xml", DocumentXml(deep)}});
  EXPECT_TRUE(loadBodyXMLTableModels(path, {.maxCells = 8, .maxDepth = 4}).has_value());

  auto tooDeep = loadBodyXMLTableModels(path, {.maxCells = 100, .maxDepth = 3});
  ASSERT_FALSE(tooDeep.has_value());
  EXPECT_THAT(tooDeep.error().Text(), HasSubstr("nested deeper than 3"));

  // The four rows are counted on the way in and the cells as they close, from the innermost
  // outwards, so the outermost cell is the eighth count and the one refused.
  auto tooMany = loadBodyXMLTableModels(path, {.maxCells = 7, .maxDepth = 10});
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_THAT(tooMany.error().Text(), HasSubstr("more than 7 table cells"));
}

// A tracked change of cell properties keeps the former spans inside the cell's
// own properties; only the current ones count, as in the tree.
TEST_F(TableGridOverlayTest, FormerCellPropertiesOfATrackedChangeAreIgnored) {
  ParseDocumentPtr tree;
  ASSERT_EQ(Overlay("<w:tbl>" + Grid(3) + "<w:tr>" +
                        Cell(P("a"), "<w:tcPrChange w:id=\"1\"><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr></w:tcPrChange>") +
                        Cell(P("b")) + Cell(P("c")) + "</w:tr><w:tr>" + Cell(P("d")) +
                        Cell(P("e"), "<w:tcPrChange><w:tcPr><w:vMerge/></w:tcPr></w:tcPrChange>") + Cell(P("f")) +
                        "</w:tr></w:tbl>",
                    tree)
                .outcome,
            "ok");
  const TableData& t = *tree->Nodes[0]->Table;
  EXPECT_EQ(t.Rows[0][0].ColSpan, 1);
  // If the former gridSpan of 2 counted, this cell would start in grid column 2.
  EXPECT_EQ(t.Rows[0][1].ParseNodeID, "t/0/r/0/c/1");
  // If the former vMerge in the row below counted, position (1,1) would be a continuation and this
  // span would be 2.
  EXPECT_EQ(t.Rows[0][1].RowSpan, 1);
  EXPECT_EQ(t.Rows[1][1].ParseNodeID, "t/0/r/1/c/1");
  EXPECT_EQ(t.Rows[1][1].Children[0]->Text, "e");
}

// Checks on whole documents that both ways of building the models agree in every field, beyond the
// small snippets used above.
TEST(TableGridModelTest, ModelsOfTheReadBodyEqualTheStreamedOnesOnRealDocuments) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TEST_DOCUMENTS_DIR)) {
    if (entry.path().extension() != ".docx") continue;
    ++seen;
    // Adds the file name to each failure message, since the same checks run for every document.
    SCOPED_TRACE(entry.path().filename().string());
    auto streamed = loadBodyXMLTableModels(entry.path().string());
    auto body = docxtree::ReadPackage(entry.path().string());
    ASSERT_TRUE(streamed) << streamed.error().Text();
    ASSERT_TRUE(body) << body.error().Text();
    EXPECT_EQ(ModelsText(tableModelsFromDocument(*body)), ModelsText(*streamed));
  }
  // Without a minimum, an empty or wrong directory would let the loop run zero times and the test
  // pass.
  EXPECT_GE(seen, 4);
}

// Works on the parser directly, with no package or tree. The span is written with spaces around
// it, so the trimming before the number is read is covered too.
TEST(TableGridModelTest, ReadsGridColumnsSpansAndOrdinals) {
  const std::string xml = DocumentXml(
      "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
      "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\" 2 \"/></w:tcPr><w:p/></w:tc>"
      "<w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl></w:tc></w:tr>"
      "<w:tr><w:tc><w:p/></w:tc><w:tc><w:p/></w:tc><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr>"
      "</w:tbl><w:tbl><w:tr/></w:tbl>");
  auto reader = xml::TokenReader::FromString(xml);
  auto models = parseBodyXMLTables(reader);
  ASSERT_TRUE(models.has_value()) << models.error().Text();
  // The parser leaves the ordinals at 0, so they must be assigned before they are checked.
  assignTableOrds(*models);
  ASSERT_EQ(models->size(), 2u);
  const xmlTableModel& m = (*models)[0];
  EXPECT_EQ(m.Ord, 0);
  EXPECT_EQ(m.Rows, 2);
  EXPECT_EQ(m.Cols, 3);
  EXPECT_EQ(m.GridColDefs, 3);
  // Five cells stand in the two rows; the one at (1,2) appears only in Continuations.
  ASSERT_EQ(m.Cells.size(), 4u);  // the continuing cell is not kept
  EXPECT_EQ(m.Cells[0].ColSpan, 2);
  EXPECT_EQ(m.Cells[1].Col, 2);
  EXPECT_EQ(m.Cells[1].RowSpan, 2);
  // The fourth kept cell is the second one of row 1, where no span comes before it, so its column
  // is 1.
  EXPECT_EQ(m.Cells[3].Col, 1);
  EXPECT_EQ(m.Continuations.count({1, 2}), 1u);
  ASSERT_EQ(m.Cells[1].Nested.size(), 1u);
  EXPECT_EQ(m.Cells[1].Nested[0].Ord, 1);
  // The second body table comes after the nested one, which has already taken 1.
  EXPECT_EQ((*models)[1].Ord, 2);
  EXPECT_EQ((*models)[1].Rows, 1);
  // An empty row counts as a row but adds no width, and with no declared grid columns to fall back
  // on the width stays 0.
  EXPECT_EQ((*models)[1].Cols, 0);
}

}  // namespace
}  // namespace tendra::parse::docx
