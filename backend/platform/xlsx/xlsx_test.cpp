#include "backend/platform/xlsx/xlsx.h"

#include <gtest/gtest.h>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/platform/image/testing/pictures.h"
#include "backend/platform/xlsx/testing/xlsx_reader.h"

namespace tendra::xlsx {
namespace {

using testing::ReadWorkbook;
using testing::WorkbookData;

class XlsxTest : public ::testing::Test {
 protected:
  std::filesystem::path Path(const char* name) { return dir_.Path() / name; }
  WorkbookData SaveAndRead(Workbook& wb, const std::filesystem::path& path) {
    EXPECT_TRUE(wb.Save());
    auto data = ReadWorkbook(path);
    EXPECT_TRUE(data) << (data ? "" : data.error().Text());
    return data ? *data : WorkbookData{};
  }
  fileio::TempDir dir_{"xlsx-test"};
};

TEST(CellNames, ColumnsAndRanges) {
  struct Case {
    int row, col;
    const char* want;
  } cases[] = {{1, 1, "A1"}, {2, 3, "C2"}, {7, 26, "Z7"}, {1, 27, "AA1"}, {9, 52, "AZ9"}, {3, 703, "AAA3"}};
  for (const auto& c : cases) EXPECT_EQ(CellName(c.row, c.col), c.want);
  EXPECT_EQ(RangeName(1, 1, 2, 13), "A1:M2");
}

TEST(CellTexts, CutToTheLibraryLimitOnRuneBoundaries) {
  std::string han;
  for (size_t i = 0; i < kMaxCellRunes + 5; ++i) han += "汉";
  std::string cut = CellText(han);
  EXPECT_EQ(utf8::RuneCount(cut), kMaxCellRunes);
  EXPECT_EQ(cut.size(), kMaxCellRunes * 3);
  EXPECT_TRUE(utf8::Valid(cut));

  std::string mixed = std::string(kMaxCellRunes - 1, 'a') + "😀汉";
  EXPECT_EQ(CellText(mixed), std::string(kMaxCellRunes - 1, 'a') + "😀");

  EXPECT_EQ(CellText("a\xff" "b\x01" "c\td"), "a\xEF\xBF\xBD" "b\x01" "c\td");
  EXPECT_EQ(CellText("=SUM(A1)"), "=SUM(A1)");
}

TEST_F(XlsxTest, SheetsCellsAndTypesReadBack) {
  auto path = Path("cells.xlsx");
  auto wb = Workbook::Create(path);
  ASSERT_TRUE(wb);
  auto first = wb->AddSheet("对级汇总");
  auto second = wb->AddSheet("内容雷同明细");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(wb->AddSheet("对级汇总")) << "duplicate names are refused";
  EXPECT_FALSE(wb->AddSheet("a/b")) << "forbidden characters are refused";
  EXPECT_TRUE(first->SetString(1, 1, "文本"));
  EXPECT_TRUE(first->SetString(1, 2, "=1+2"));
  EXPECT_TRUE(first->SetInt(2, 1, 300));
  EXPECT_TRUE(first->SetInt(2, 2, -7));
  EXPECT_TRUE(first->SetFloat(2, 3, 0.6749));
  EXPECT_FALSE(first->SetFloat(2, 4, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(first->SetString(0, 1, "x"));
  EXPECT_TRUE(second->SetString(3, 28, "AB3"));
  EXPECT_TRUE(second->SetString(4, 1, "bad\xff\x01"));
  std::string han;
  for (int i = 0; i < 40000; ++i) han += "证";
  EXPECT_TRUE(second->SetString(1, 1, han));
  second->Activate();
  first->Activate();

  WorkbookData data = SaveAndRead(*wb, path);
  EXPECT_EQ(data.SheetNames(), (std::vector<std::string>{"对级汇总", "内容雷同明细"}));
  EXPECT_EQ(data.activeTab, 0);
  const auto& s1 = data.sheets[0];
  EXPECT_EQ(s1.Find("A1")->type, "s");
  EXPECT_EQ(s1.Value("A1"), "文本");
  EXPECT_EQ(s1.Find("B1")->type, "s") << "a leading = stays text";
  EXPECT_EQ(s1.Value("B1"), "=1+2");
  EXPECT_EQ(s1.Find("A2")->type, "n");
  EXPECT_EQ(s1.Value("A2"), "300");
  EXPECT_EQ(s1.Value("B2"), "-7");
  EXPECT_DOUBLE_EQ(s1.Find("C2")->number, 0.6749);
  EXPECT_EQ(s1.Find("D2"), nullptr);
  const auto& s2 = data.sheets[1];
  EXPECT_EQ(s2.Value("AB3"), "AB3");
  EXPECT_EQ(s2.Value("A4"), "bad\xEF\xBF\xBD_x0001_") << "stored in the spreadsheet's escaped form";
  EXPECT_EQ(utf8::RuneCount(s2.Value("A1")), kMaxCellRunes) << "a long Chinese cell is cut, not left empty";
}

TEST_F(XlsxTest, StylesLayoutMergesPanesAndFilters) {
  auto path = Path("layout.xlsx");
  auto wb = Workbook::Create(path);
  ASSERT_TRUE(wb);
  auto sheet = wb->AddSheet("S");
  ASSERT_TRUE(sheet);
  StyleSpec spec;
  spec.bold = true;
  spec.fontSize = 10.5;
  spec.fontColor = 0xB42318;
  spec.fill = 0xFDEBEE;
  spec.horizontal = HAlign::kCenter;
  spec.vertical = VAlign::kCenter;
  spec.wrap = true;
  spec.left = spec.right = spec.top = spec.bottom = BorderSide{1, 0xD9D9D9};
  auto styled = wb->AddStyle(spec);
  ASSERT_TRUE(styled);
  StyleSpec black;
  black.fontColor = 0x000000;
  auto blackStyle = wb->AddStyle(black);
  ASSERT_TRUE(blackStyle);

  EXPECT_TRUE(sheet->SetString(2, 1, "高度雷同", *styled));
  EXPECT_TRUE(sheet->SetBlank(2, 2, *styled));
  EXPECT_TRUE(sheet->SetString(2, 3, "plain", *blackStyle));
  EXPECT_TRUE(sheet->Merge(1, 1, 1, 3, "一、文档对照", *styled));
  EXPECT_TRUE(sheet->SetColumnWidth(1, 1, 20));
  EXPECT_TRUE(sheet->SetColumnWidth(2, 3, 38));
  EXPECT_TRUE(sheet->SetRowHeight(1, 22));
  EXPECT_TRUE(sheet->SetRowHeight(2, 400));
  EXPECT_TRUE(sheet->FreezeRowsAbove(1));
  EXPECT_TRUE(sheet->AutoFilter(1, 1, 2, 13));
  EXPECT_FALSE(sheet->AutoFilter(2, 1, 1, 13));

  WorkbookData data = SaveAndRead(*wb, path);
  const auto& s = data.sheets.at(0);
  const auto& st = s.Find("A2")->style;
  EXPECT_TRUE(st.bold);
  EXPECT_DOUBLE_EQ(st.fontSize, 10.5);
  EXPECT_EQ(st.fontColor, "B42318");
  EXPECT_EQ(st.fill, "FDEBEE");
  EXPECT_EQ(st.horizontal, "center");
  EXPECT_EQ(st.vertical, "center");
  EXPECT_TRUE(st.wrap);
  EXPECT_EQ(st.leftBorder, "thin");
  EXPECT_EQ(st.bottomBorder, "thin");
  EXPECT_EQ(st.borderColor, "D9D9D9");
  EXPECT_EQ(s.Find("B2")->type, "");
  EXPECT_EQ(s.Find("B2")->style.fill, "FDEBEE");
  EXPECT_EQ(s.Find("C2")->style.fontColor, "000000");
  EXPECT_EQ(s.Value("A1"), "一、文档对照");
  EXPECT_EQ(s.Find("C1")->style.fill, "FDEBEE");
  EXPECT_EQ(s.merges, (std::vector<std::string>{"A1:C1"}));
  EXPECT_DOUBLE_EQ(s.rowHeights.at(1), 22);
  EXPECT_DOUBLE_EQ(s.rowHeights.at(2), 400);
  EXPECT_NEAR(s.colWidths.at(1), 20, 1);
  EXPECT_NEAR(s.colWidths.at(3), 38, 1);
  ASSERT_TRUE(s.pane);
  EXPECT_EQ(s.pane->state, "frozen");
  EXPECT_EQ(s.pane->topLeftCell, "A2");
  EXPECT_EQ(s.pane->activePane, "bottomLeft");
  EXPECT_DOUBLE_EQ(s.pane->ySplit, 1);
  EXPECT_EQ(s.autoFilter, "A1:M2");
}

TEST_F(XlsxTest, PicturesFromBytesWithOffsetsAndOneCellAnchors) {
  using namespace codec::testing;
  const std::string jpeg = Jpeg(Solid(1, 1, 200, 10, 10));
  const std::string png = Png(Pattern(64, 48, 7));
  auto path = Path("pictures.xlsx");
  auto wb = Workbook::Create(path);
  ASSERT_TRUE(wb);
  auto sheet = wb->AddSheet("图片相似");
  ASSERT_TRUE(sheet);
  PictureOptions opt;
  opt.xOffset = 4;
  opt.yOffset = 8;
  EXPECT_TRUE(sheet->InsertPicture(2, 6, jpeg, opt));
  EXPECT_TRUE(sheet->InsertPicture(3, 7, png, opt));
  EXPECT_FALSE(sheet->InsertPicture(4, 6, "not a picture at all", opt));
  EXPECT_FALSE(sheet->InsertPicture(4, 6, "", opt));

  WorkbookData data = SaveAndRead(*wb, path);
  const auto& pics = data.sheets.at(0).pictures;
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_EQ(pics[0].row, 2);
  EXPECT_EQ(pics[0].col, 6);
  EXPECT_EQ(pics[0].colOffEmu, 4 * 9525);
  EXPECT_EQ(pics[0].rowOffEmu, 8 * 9525);
  EXPECT_EQ(pics[0].editAs, "oneCell");
  EXPECT_TRUE(pics[0].lockAspect);
  EXPECT_EQ(pics[0].bytes, jpeg);
  EXPECT_EQ(pics[1].row, 3);
  EXPECT_EQ(pics[1].col, 7);
  EXPECT_EQ(pics[1].bytes, png);
  EXPECT_NE(pics[1].media.find(".png"), std::string::npos);
}

TEST_F(XlsxTest, SaveFailsIntoAMissingFolderAndAClosedWorkbookRefusesWork) {
  auto path = Path("missing/folder/x.xlsx");
  auto wb = Workbook::Create(path);
  ASSERT_TRUE(wb);
  auto sheet = wb->AddSheet("S");
  ASSERT_TRUE(sheet);
  auto st = wb->Save();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("save workbook"), std::string::npos);
  EXPECT_FALSE(sheet->SetString(1, 1, "late"));
  EXPECT_FALSE(wb->AddSheet("T"));
  EXPECT_FALSE(wb->Save());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(XlsxTest, AnUnsavedWorkbookWritesNothing) {
  auto path = Path("unsaved.xlsx");
  {
    auto wb = Workbook::Create(path);
    ASSERT_TRUE(wb);
    ASSERT_TRUE(wb->AddSheet("S"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tendra::xlsx
