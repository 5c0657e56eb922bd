// Checks against a package written by a real word processor (see
// tools/fixtures/make_docx_fixtures.sh for what the document holds).
#include <gtest/gtest.h>

#include "backend/domain/parse/docx/fields.h"
#include "backend/domain/parse/docx/figures.h"
#include "backend/domain/parse/docx/metadata.h"
#include "backend/domain/parse/docx/page_labels.h"
#include "backend/domain/parse/docx/styles.h"

namespace tendra::parse::docx {
namespace {

const std::string kPath = std::string(TEST_DOCUMENTS_DIR) + "/docx_sections_toc.docx";

TEST(RealDocx, PageLabelsFollowTheRestartedSection) {
  auto ar = zip::Archive::Open(kPath);
  ASSERT_TRUE(ar) << ar.error().Text();
  // Cover and TOC (pages 1-2) carry a footer without a number; the body restarts at 1
  // under a "第 X 页 共 Y 页" footer.
  auto labels = BuildPrintedPageLabels(&*ar);
  ASSERT_TRUE(labels);
  EXPECT_EQ(*labels, (PageLabelMap{{3, "1"}, {4, "2"}, {5, "3"}, {6, "4"}}));

  auto drawings = ListDrawingLocatesInArchive(*ar);
  ASSERT_EQ(drawings.size(), 2u);
  EXPECT_EQ(drawings[0].Page, 1);
  EXPECT_EQ(drawings[1].Page, 5);
  EXPECT_FALSE(drawings[0].EmbedID.empty());
  EXPECT_NE(drawings[0].EmbedID, drawings[1].EmbedID);
}

TEST(RealDocx, MetadataStylesAndFigures) {
  RawMetadata meta = ExtractFileMetadata(kPath);
  EXPECT_EQ(meta["author"], "张三");
  EXPECT_EQ(meta["last_modified_by"], "李四");
  EXPECT_EQ(meta["title"], "某某项目投标文件");
  EXPECT_EQ(meta["create_time"], "2024-03-05T08:09:10Z");
  EXPECT_EQ(meta["modify_time"], "2024-03-06T01:02:03Z");
  EXPECT_EQ(meta["creator_tool"].rfind("LibreOffice", 0), 0u);
  EXPECT_EQ(meta.count("template_source"), 0u);  // an empty Template element

  auto ar = zip::Archive::Open(kPath);
  ASSERT_TRUE(ar);
  auto styles = ParseStylesXML(std::string_view(readZipEntryBytes(*ar, "word/styles.xml").value()));
  ASSERT_TRUE(styles) << styles.error().Text();
  EXPECT_EQ(styles->ResolveHeading("Heading1", std::nullopt), (HeadingResolution{0, 1, true}));
  EXPECT_FALSE(styles->ResolveHeading("Normal", std::nullopt).isHeading);

  // The body picture shares its paragraph with text; the cover picture stands alone.
  Block text;
  text.BlockID = "b0001";
  text.Type = kBlockParagraph;
  text.Text = "系统结构图如下：";
  ParsedDocument doc;
  doc.Blocks = {text};
  InjectDOCXFigurePlaceholders(kPath, doc);
  ASSERT_EQ(doc.Blocks.size(), 2u);
  EXPECT_EQ(doc.Blocks[0].BlockID, "fig0001");
  EXPECT_EQ(doc.Blocks[1].BlockID, "b0001");
  ASSERT_TRUE(doc.Blocks[1].Style);
  EXPECT_EQ(doc.Blocks[1].Style->FigureOrdinal, 2);
}

TEST(RealDocx, TocFieldInstructionIsClassified) {
  auto ar = zip::Archive::Open(kPath);
  ASSERT_TRUE(ar);
  std::string xml = ar->ReadAll("word/document.xml").value();
  auto reader = xml::TokenReader::FromString(xml);
  std::vector<std::string> kinds;
  bool inInstr = false;
  for (;;) {
    auto t = reader.Next();
    ASSERT_TRUE(t) << t.error().Text();
    if (*t == nullptr) break;
    if ((*t)->IsStart("instrText")) inInstr = true;
    if ((*t)->IsEnd("instrText")) inInstr = false;
    if (inInstr && (*t)->kind == xml::TokenKind::kCharData) {
      wordFieldFrame f;
      f.instr = (*t)->text;
      f.classifyFromInstr();
      kinds.push_back(f.kind);
    }
  }
  EXPECT_EQ(kinds, std::vector<std::string>{kFieldTOC});
}

}  // namespace
}  // namespace tendra::parse::docx
