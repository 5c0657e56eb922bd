#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/file_errors.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/domain/parse/pdf/finalize.h"
#include "backend/domain/parse/pdf/line_text.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace tendra::parse::pdf {
namespace {

namespace fs = std::filesystem;
namespace rd = ::tendra::pdf;
namespace mk = ::tendra::pdf::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

rd::Line MakeLine(std::string text, double x, double y, std::string font = "", double size = 0) {
  rd::Line l;
  l.text = std::move(text);
  l.x = x;
  l.y = y;
  l.fontName = std::move(font);
  l.fontSize = size;
  return l;
}

rd::Block MakeBlock(std::vector<rd::Line> lines, std::string font, double size, double x = 0, double y = 0,
                    std::string text = "") {
  rd::Block b;
  b.lines = std::move(lines);
  b.fontName = std::move(font);
  b.fontSize = size;
  b.x = x;
  b.y = y;
  b.text = std::move(text);
  return b;
}

std::string Meta(const ParsedDocument& d, const std::string& key) {
  auto it = d.RawMetadata.find(key);
  return it == d.RawMetadata.end() ? "<none>" : it->second;
}

TEST(FolioscanTest, BoldGuessFromTheFontName) {
  struct Case {
    const char* font;
    bool bold;
  };
  const std::vector<Case> cases = {
      {"ABCDEF+SimHei-Bold", true}, {"NotoSansCJKsc-Medium", true}, {"SourceHanSans-HEAVY", true},
      {"Arial-Black", true},        {"Foo-SemiBold", true},         {"ABCDEF+SimSun", false},
      {"Helvetica", false},         {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fontLooksBold(c.font), c.bold) << c.font;
}

TEST(FolioscanTest, PageHeightIsTheDisplayedFrame) {
  rd::PageInfo a4;
  a4.mediaBox = {0, 0, 595, 842};
  EXPECT_DOUBLE_EQ(pageHeightFolioscan(a4), 842);
  rd::PageInfo turned = a4;
  turned.rotation = 90;
  EXPECT_DOUBLE_EQ(pageHeightFolioscan(turned), 595);
  rd::PageInfo flat;
  flat.mediaBox = {0, 100, 595, 100};
  EXPECT_DOUBLE_EQ(pageHeightFolioscan(flat), kDefaultPageHeightPt);
}

TEST(FolioscanTest, LineBlockCarriesTypeTocMarkFontAndPosition) {
  Block toc = buildPDFLineBlock("第一章 总则........15", 2, 3, 10000, "ABCDEF+SimHei-Bold", 72.5, 700.25, 12);
  EXPECT_EQ(toc.BlockID, "b10000");
  EXPECT_EQ(toc.PathKey, "pdf/2/3");
  EXPECT_EQ(toc.Page, 2);
  EXPECT_EQ(toc.Index, 10000);
  EXPECT_EQ(toc.Type, kBlockHeading);
  ASSERT_TRUE(toc.Style);
  EXPECT_TRUE(toc.Style->TOCEntry);
  EXPECT_EQ(toc.Style->TOCPageToken, "15");
  EXPECT_EQ(toc.Style->FontFamily, "ABCDEF+SimHei-Bold");
  EXPECT_TRUE(toc.Style->Bold);
  EXPECT_DOUBLE_EQ(toc.Style->FontSizePt, 12);
  EXPECT_DOUBLE_EQ(toc.Style->PosXPt, 72.5);
  EXPECT_DOUBLE_EQ(toc.Style->PosYPt, 700.25);

  Block title = buildPDFLineBlock("目录", 1, 0, 0, "SimSun", 10, 20, 0);
  EXPECT_EQ(title.BlockID, "b0000");
  EXPECT_EQ(title.Type, kBlockHeading);
  ASSERT_TRUE(title.Style);
  EXPECT_TRUE(title.Style->TOCEntry);
  EXPECT_EQ(title.Style->TOCPageToken, "");
  EXPECT_DOUBLE_EQ(title.Style->FontSizePt, 0);
  EXPECT_FALSE(title.Style->Bold);

  Block body = buildPDFLineBlock("1. 投标人应具备相应资质。", 1, 1, 1, "SimSun", 10, 20, 10.5);
  EXPECT_EQ(body.Type, kBlockList);
  ASSERT_TRUE(body.Style);
  EXPECT_FALSE(body.Style->TOCEntry);
  EXPECT_EQ(body.Style->TOCPageToken, "");
}

// The short rest of a wrapped paragraph in a block of its own: right below a
// long line that ends no sentence, not indented past it, in the same size.
TEST(FolioscanTest, WrappedLineContinuation) {
  const std::string longLine = "2.2.1 东城区滨河大道改造工程，道路全长四点二公里，于二〇二二年十月";
  const std::string ended = longLine + "竣工。";
  const std::string colon = longLine + "：";
  struct Case {
    const char* name;
    PositionedLine prev, line;
    bool want;
    double lineGap = 0;
  };
  const std::vector<Case> cases = {
      {"tail", {longLine, 56.8, 530, 11}, {"竣工。", 56.8, 511, 11}, true},
      {"tail under an indented first line", {longLine, 78.8, 530, 11}, {"竣工。", 56.8, 511, 11}, true},
      {"after a sentence end", {ended, 56.8, 530, 11}, {"附表", 56.8, 511, 11}, false},
      {"after a colon", {colon, 56.8, 530, 11}, {"附表", 56.8, 511, 11}, false},
      {"after a short line", {"项目名称与工程概况说明", 56.8, 530, 11}, {"附表", 56.8, 511, 11}, false},
      {"further right", {longLine, 56.8, 530, 11}, {"第3页", 280, 511, 11}, false},
      {"another size", {longLine, 56.8, 530, 11}, {"附表", 56.8, 511, 9}, false},
      {"a paragraph gap away", {longLine, 56.8, 530, 11}, {"附表", 56.8, 505, 11}, false},
      {"above", {longLine, 56.8, 530, 11}, {"附表", 56.8, 540, 11}, false},
      // At double spacing the rest stands as far below as the page's lines do.
      {"double spacing, at the page's gap", {longLine, 56.8, 530, 11}, {"竣工。", 56.8, 498, 11}, true, 34.2},
      {"double spacing, a paragraph gap away", {longLine, 56.8, 530, 11}, {"附表", 56.8, 460, 11}, false, 34.2},
      {"double spacing, after a sentence end", {ended, 56.8, 530, 11}, {"附表", 56.8, 498, 11}, false, 34.2},
      {"double spacing, a heading in the body font", {longLine, 56.8, 530, 11}, {"项目概况", 56.8, 498, 11}, false, 34.2},
  };
  for (const Case& c : cases) EXPECT_EQ(continuesWrappedLine(c.prev, c.line, c.lineGap), c.want) << c.name;

  std::vector<rd::Block> page = {
      MakeBlock({MakeLine(longLine, 56.8, 530, "Song", 11)}, "Song", 11),
      MakeBlock({MakeLine("竣工。", 56.8, 511, "Song", 11)}, "Song", 11),
      MakeBlock({MakeLine("附表", 56.8, 480, "Song", 11)}, "Song", 11),
  };
  FolioscanLines acc;
  appendFolioscanPage(acc, 1, 842, page);
  EXPECT_EQ(acc.plain, longLine + "\n竣工。");
}

// A page set at double spacing (12-point lines 34.5 points apart), every line a
// block of its own: the short last line of a paragraph is kept and joined to it,
// as at single spacing, while a line a paragraph gap further down starts a new
// paragraph, and a short line there is still a lone fragment, as is a short
// line at the usual gap that ends no sentence (a heading in the body font).
TEST(FolioscanTest, DoubleSpacedParagraphsKeepTheirShortLastLine) {
  const std::string full1 = "我方已仔细研究了本项目招标文件的全部内容愿意按照合同约定实施完成承包工";
  const std::string full2 = "我方对招标文件中关于工期质量安全文明施工及环境保护等各项要求的逐条响应";
  const std::string next = "施工组织设计按照分区分段先地下后地上的顺序编制。";
  auto line = [](const std::string& text, double y) {
    rd::Line l = MakeLine(text, 85.2, y, "NotoSerifCJKsc-Regular", 12);
    l.width = 12.0 * static_cast<double>(utf8::RuneCount(text));
    return MakeBlock({l}, "NotoSerifCJKsc-Regular", 12);
  };
  const std::vector<rd::Block> page = {
      line(full1, 700), line("程。", 665.5), line(full1, 631), line("程。", 596.5),
      line(full2, 562), line(next, 470.8), line(full2, 436.3), line("附表一", 345.1),
      line(full2, 310.6), line("项目概况", 276.1),
  };
  FolioscanLines acc;
  appendFolioscanPage(acc, 1, 842, page);
  std::vector<std::string> texts;
  for (const Block& b : acc.blocks) texts.push_back(b.Text);
  EXPECT_THAT(texts, ElementsAre(full1 + "程。", full1 + "程。", full2, next, full2, full2));
  EXPECT_EQ(acc.pageLines[1].size(), page.size());
}

// One page as the reader hands it over: block fonts and sizes fill in for lines
// without their own, a block without lines yields its line-feed pieces, and noise
// and footer lines are recorded as page lines but get no block. A short line is
// noise alone ("概述") but the tail of a wrapped paragraph in a block of several
// lines ("件。"); page numbers and markers are noise wherever they stand.
TEST(FolioscanTest, PageWalkKeepsLinesAndRecordsEveryOne) {
  std::vector<rd::Block> page1 = {
      MakeBlock({MakeLine("第一节 概况说明", 72, 760), MakeLine("本工程位于某市高新区内。", 80, 740, "Song", 10.5)},
                "ABCDEF+SimHei-Bold", 14),
      MakeBlock({MakeLine("12", 300, 720), MakeLine("3/10", 300, 710), MakeLine("第 3 页", 300, 700),
                 MakeLine("目录", 72, 680), MakeLine("   ", 72, 670)},
                "Song", 12),
      MakeBlock({MakeLine("概述", 72, 660)}, "Song", 12),
      MakeBlock({MakeLine("全部工程应达到验收条", 72, 600), MakeLine("件。", 72, 588)}, "Song", 12),
      MakeBlock({}, "Kai", 11, 90, 500, "甲方负责施工组织设计\n\n  乙方负责材料供应  "),
      MakeBlock({MakeLine("...... 17", 72, 400), MakeLine("...... 18", 300, 30)}, "Song", 9),
  };
  FolioscanLines acc;
  appendFolioscanPage(acc, 1, 842, page1);

  struct Want {
    std::string text, font;
    double size, x, y;
    std::string pathKey;
  };
  const std::vector<Want> want = {
      {"第一节 概况说明", "ABCDEF+SimHei-Bold", 14, 72, 760, "pdf/1/0"},
      {"本工程位于某市高新区内。", "Song", 10.5, 80, 740, "pdf/1/1"},
      {"目录", "Song", 12, 72, 680, "pdf/1/2"},
      {"全部工程应达到验收条", "Song", 12, 72, 600, "pdf/1/3"},
      {"件。", "Song", 12, 72, 588, "pdf/1/4"},
      {"甲方负责施工组织设计", "Kai", 11, 90, 500, "pdf/1/5"},
      {"乙方负责材料供应", "Kai", 11, 90, 500, "pdf/1/6"},
      {"...... 17", "Song", 9, 72, 400, "pdf/1/7"},
  };
  ASSERT_EQ(acc.blocks.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Block& b = acc.blocks[i];
    SCOPED_TRACE(want[i].text);
    EXPECT_EQ(b.Text, want[i].text);
    EXPECT_EQ(b.BlockID, BlockIDFor(static_cast<int64_t>(i)));
    EXPECT_EQ(b.Index, static_cast<int64_t>(i));
    EXPECT_EQ(b.PathKey, want[i].pathKey);
    ASSERT_TRUE(b.Style);
    EXPECT_EQ(b.Style->FontFamily, want[i].font);
    EXPECT_DOUBLE_EQ(b.Style->FontSizePt, want[i].size);
    EXPECT_DOUBLE_EQ(b.Style->PosXPt, want[i].x);
    EXPECT_DOUBLE_EQ(b.Style->PosYPt, want[i].y);
  }
  EXPECT_TRUE(acc.blocks[0].Style->Bold);
  EXPECT_EQ(acc.blocks[0].Type, kBlockHeading);
  EXPECT_EQ(acc.blocks[2].Type, kBlockHeading);

  EXPECT_THAT(acc.pageLines[1],
              ElementsAre("第一节 概况说明", "本工程位于某市高新区内。", "12", "3/10", "第 3 页", "目录", "概述",
                          "全部工程应达到验收条", "件。", "甲方负责施工组织设计", "乙方负责材料供应", "...... 17",
                          "...... 18"));
  EXPECT_EQ(acc.plain,
            "第一节 概况说明\n本工程位于某市高新区内。\n目录\n全部工程应达到验收条\n件。\n甲方负责施工组织设计\n"
            "乙方负责材料供应\n...... 17");

  // Block ids and indexes run on across pages; path keys start again.
  std::vector<rd::Block> page2 = {MakeBlock({MakeLine("第二节 施工方案", 72, 760)}, "Song", 12)};
  appendFolioscanPage(acc, 2, 842, page2);
  ASSERT_EQ(acc.blocks.size(), 9u);
  EXPECT_EQ(acc.blocks.back().BlockID, "b0008");
  EXPECT_EQ(acc.blocks.back().PathKey, "pdf/2/0");
  EXPECT_EQ(acc.running, 9);
}

constexpr const char* kLatinFont = "GHIJKL+DejaVuSerif";

// A line of known width, its words in the given fonts (the Latin letters and
// digits of a Chinese line in a font of their own, as word processors set them).
rd::Line MakeMeasuredLine(double x, double y, double right, double size,
                          std::vector<std::pair<std::string, std::string>> words) {
  rd::Line l;
  for (auto& [text, font] : words) {
    rd::Word w;
    w.text = text;
    w.fontName = font;
    w.fontSize = size;
    l.text += text;
    l.words.push_back(std::move(w));
  }
  l.x = x;
  l.y = y;
  l.width = right - x;
  l.fontName = l.words.empty() ? "" : l.words.front().fontName;
  l.fontSize = size;
  // As the reader finds it: the font of the Chinese characters.
  for (const rd::Word& w : l.words) {
    if (w.fontName != kLatinFont) l.mainFontName = w.fontName;
  }
  l.mainFontSize = size;
  return l;
}

// Paragraphs as their author wrote them: a line runs on the paragraph before it
// while the sentence goes on and the line keeps the left edge, the main font and
// size and the usual gap; a short line, a larger gap, an indent, a heading, a list
// label, a table and a change of size end it, on this page and over a page end.
TEST(FolioscanTest, LinesRunOnAsOneParagraph) {
  const std::string song = "ABCDEF+SongSC", latin = kLatinFont, hei = "MNOPQR+HeiSC-Bold";
  auto line = [&](double x, double y, double right, std::string text, double size = 11) {
    return MakeMeasuredLine(x, y, right, size, {{std::move(text), size == 15 ? hei : song}});
  };
  // Body lines 72..523, 16 points apart; first lines indented by two characters.
  std::vector<rd::Block> page1 = {MakeBlock(
      {
          line(72, 770, 170, "第一章 投标函", 15),
          line(94, 740, 523, "我方已仔细研究了智慧水务监测平台建设项目的招标文件全部内容，愿意以投标总报价"),
          MakeMeasuredLine(72, 724, 523, 11,
                           {{"2,345,000.00", latin}, {" 元按照合同约定实施和完成承包工程，保证在签订合同后", song},
                            {" 90 ", latin}, {"个日历天内", song}}),
          line(72, 708, 300, "完成全部供货、安装与调试工作。"),
          line(94, 692, 523, "平台设计遵循统一标准、分层解耦、安全可控的原则，各层之间均以标准接口交互。"),
          line(72, 676, 523, "历史数据保存不少于五年，关键业务数据库采用一主两从的高可用部署，故障切换时间小"),
          line(72, 660, 260, "于三十秒。"),
          line(72, 644, 200, "投标人：某某建设有限公司"),
          line(72, 628, 230, "联系电话：0571-86921437"),
          line(72, 612, 523, "1. 采集终端采用工业级处理器，内置存储，断网时本地缓存不少于三十天数据，恢复后"),
          line(90, 596, 160, "自动续传。"),
          line(72, 580, 523, "2. 压力监测点选用扩散硅变送器，出厂前逐台标定并出具检定证书，量程为零至一点"),
          line(90, 564, 523, "6 兆帕，精度优于千分之二点五，全部设备防护等级不低于规定的要求，满足长期浸水运"),
          line(90, 540, 300, "行的要求，并提供检定证书复印件。"),
          line(94, 524, 523, "施工期间我方投入施工人员三十六名，其中持证电工八名、仪表工六名、软件工程师五"),
          line(72, 508, 523, "注：本表数量为暂估数量，结算时以实际完成并经监理确认的工程量为准，单价不作调", 9),
          line(94, 470, 523, "质保期内我方每季度对全部监测点进行一次巡检，每年对流量计进行一次在线校准，校"),
          line(72, 454, 523, "准结果报送招标人，巡检中发现的问题在五个工作日内整改完毕，整改情况纳入季度服"),
      },
      song, 11)};
  std::vector<rd::Block> page2 = {MakeBlock(
      {
          line(72, 770, 523, "务报告，招标人可据此对我方服务质量进行考核并按合同约定扣减服务费用，质保期满"),
          line(72, 754, 300, "后备品备件优惠供应。"),
          line(94, 738, 400, "特此承诺。"),
      },
      song, 11)};
  FolioscanLines acc;
  appendFolioscanPage(acc, 1, 842, page1);
  appendFolioscanPage(acc, 2, 842, page2);
  joinPageContinuations(acc);
  std::vector<std::string> got;
  for (const Block& b : acc.blocks) got.push_back(b.Text);
  EXPECT_THAT(got,
              ElementsAre("第一章 投标函",
                          "我方已仔细研究了智慧水务监测平台建设项目的招标文件全部内容，愿意以投标总报价2,345,000.00 "
                          "元按照合同约定实施和完成承包工程，保证在签订合同后 90 "
                          "个日历天内完成全部供货、安装与调试工作。",
                          "平台设计遵循统一标准、分层解耦、安全可控的原则，各层之间均以标准接口交互。历史数据保存不少"
                          "于五年，关键业务数据库采用一主两从的高可用部署，故障切换时间小于三十秒。",
                          "投标人：某某建设有限公司", "联系电话：0571-86921437",
                          "1. 采集终端采用工业级处理器，内置存储，断网时本地缓存不少于三十天数据，恢复后自动续传。",
                          "2. 压力监测点选用扩散硅变送器，出厂前逐台标定并出具检定证书，量程为零至一点6 "
                          "兆帕，精度优于千分之二点五，全部设备防护等级不低于规定的要求，满足长期浸水运",
                          "行的要求，并提供检定证书复印件。",
                          "施工期间我方投入施工人员三十六名，其中持证电工八名、仪表工六名、软件工程师五",
                          "注：本表数量为暂估数量，结算时以实际完成并经监理确认的工程量为准，单价不作调",
                          "质保期内我方每季度对全部监测点进行一次巡检，每年对流量计进行一次在线校准，校准结果报送招标"
                          "人，巡检中发现的问题在五个工作日内整改完毕，整改情况纳入季度服务报告，招标人可据此对我方服务"
                          "质量进行考核并按合同约定扣减服务费用，质保期满后备品备件优惠供应。",
                          "特此承诺。"));
  // The Chinese font is the paragraph's, though its second line starts in the Latin one.
  ASSERT_GE(acc.blocks.size(), 2u);
  EXPECT_EQ(acc.blocks[1].Style->FontFamily, song);
  EXPECT_EQ(acc.blocks[1].PathKey, "pdf/1/1");
  EXPECT_EQ(acc.blocks.back().PathKey, "pdf/2/0");
  EXPECT_EQ(acc.blocks.back().BlockID, BlockIDFor(static_cast<int64_t>(acc.blocks.size()) - 1));
  EXPECT_EQ(acc.plain, text::Join(got, "\n"));
}

// The reader hands a table over column by column; the lines that share a
// baseline become one row, row after row at the table's first line, the row
// numbers that alone would be noise included. A lone baseline holding two lines
// is no table, nor are TOC entries or lines without a sound position.
TEST(FolioscanTest, LinesOnOneBaselineBecomeTableRows) {
  std::vector<rd::Block> page = {
      MakeBlock({MakeLine("投标人：某某公司", 72, 780), MakeLine("日期：2026年5月", 300, 780)}, "Song", 12),
      MakeBlock({MakeLine("报价如下。", 72, 760)}, "Song", 12),
      MakeBlock({MakeLine("序号", 72, 740), MakeLine("1", 72, 720), MakeLine("2", 72, 700.8)}, "Song", 12),
      MakeBlock({MakeLine("项目名称", 150, 740), MakeLine("路基工程", 150, 720), MakeLine("管网改造", 150, 701)}, "Song",
                12),
      MakeBlock({MakeLine("金额", 300, 740), MakeLine("1,860.00", 300, 719.5), MakeLine("820.00", 300, 700)}, "Song",
                12),
      MakeBlock({MakeLine("合计见下文。", 72, 660), MakeLine("第一章 总则........15", 72, 640),
                 MakeLine("第二章 方案........16", 300, 640)},
                "Song", 12),
  };
  FolioscanLines acc;
  appendFolioscanPage(acc, 1, 842, page);
  struct Want {
    std::string text;
    int64_t row, col;  // -1: no table cell
  };
  const std::vector<Want> want = {
      {"投标人：某某公司", -1, -1}, {"日期：2026年5月", -1, -1}, {"报价如下。", -1, -1},
      {"序号", 0, 0},           {"项目名称", 0, 1},        {"金额", 0, 2},
      {"1", 1, 0},              {"路基工程", 1, 1},        {"1,860.00", 1, 2},
      {"2", 2, 0},              {"管网改造", 2, 1},        {"820.00", 2, 2},
      {"合计见下文。", -1, -1}, {"第一章 总则........15", -1, -1}, {"第二章 方案........16", -1, -1},
  };
  ASSERT_EQ(acc.blocks.size(), want.size());
  std::vector<std::string> lines;
  for (size_t i = 0; i < want.size(); ++i) {
    const Block& b = acc.blocks[i];
    SCOPED_TRACE(want[i].text);
    lines.push_back(b.Text);
    EXPECT_EQ(b.Text, want[i].text);
    EXPECT_EQ(b.BlockID, BlockIDFor(static_cast<int64_t>(i)));
    EXPECT_EQ(b.Index, static_cast<int64_t>(i));
    EXPECT_EQ(b.PathKey, fmt::format("pdf/1/{}", i));
    ASSERT_TRUE(b.Style);
    EXPECT_EQ(b.Style->IsTable, want[i].row >= 0);
    if (want[i].row < 0) continue;
    EXPECT_EQ(b.Type, kBlockTable);
    EXPECT_EQ(b.Style->TableOrd, 0);
    EXPECT_EQ(b.Style->TableRow, want[i].row);
    EXPECT_EQ(b.Style->TableCol, want[i].col);
    EXPECT_EQ(b.Style->TableRows, 3);
    EXPECT_EQ(b.Style->TableCols, 3);
  }
  EXPECT_EQ(acc.plain, text::Join(lines, "\n"));
  EXPECT_EQ(acc.running, static_cast<int64_t>(want.size()));

  // Positions a damaged file may give: no baseline, no table, nothing lost.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  FolioscanLines odd;
  appendFolioscanPage(odd, 1, 842,
                      {MakeBlock({MakeLine("甲方负责", nan, 700), MakeLine("乙方负责", 300, nan),
                                  MakeLine("丙方负责", inf, 680), MakeLine("丁方负责", 300, 680)},
                                 "Song", 12)});
  ASSERT_EQ(odd.blocks.size(), 4u);
  for (const Block& b : odd.blocks) EXPECT_FALSE(b.Style->IsTable) << b.Text;
}

// Word processors set the figures and codes of a price row in a Latin font whose
// boxes reach less deep than the Chinese font's: at 11 points the cells of one
// row stand 2.5 points apart and still make one row, each cell once, left to
// right; the next row, a line height below, is a row of its own.
TEST(FolioscanTest, CellsOfMixedFontsShareOneRow) {
  const std::string song = "ABCDEF+SongSC", latin = "GHIJKL+DejaVuSans";
  auto cell = [](std::string text, double x, double y, const std::string& font) {
    return MakeLine(std::move(text), x, y, font, 11);
  };
  std::vector<rd::Block> page = {
      MakeBlock({cell("1", 72, 646.3, latin), cell("2", 72, 620.3, latin)}, latin, 11),
      MakeBlock({cell("电磁流量计", 120, 643.8, song), cell("压力变送器", 120, 617.8, song)}, song, 11),
      MakeBlock({cell("LDG-DN300", 220, 646.3, latin), cell("PT-124B", 220, 620.3, latin)}, latin, 11),
      MakeBlock({cell("台", 320, 643.8, song), cell("台", 320, 617.8, song)}, song, 11),
      MakeBlock({cell("781,200.00", 400, 646.3, latin), cell("108,100.00", 400, 620.3, latin)}, latin, 11),
  };
  FolioscanLines acc;
  appendFolioscanPage(acc, 1, 842, page);
  std::vector<std::string> rows(2);
  for (const Block& b : acc.blocks) {
    ASSERT_TRUE(b.Style && b.Style->IsTable) << b.Text;
    EXPECT_EQ(b.Style->TableCols, 5);
    rows[static_cast<size_t>(b.Style->TableRow)] += b.Text + "|";
  }
  EXPECT_THAT(rows, ElementsAre("1|电磁流量计|LDG-DN300|台|781,200.00|", "2|压力变送器|PT-124B|台|108,100.00|"));
}

class FolioscanFileTest : public ::testing::Test {
 protected:
  fs::path Write(const mk::Spec& spec, const std::string& name) {
    fs::path p = dir_.Path() / name;
    auto st = mk::Write(p, spec);
    EXPECT_TRUE(st.has_value());
    return p;
  }
  static mk::Text U(std::string text, double y, double x = 72, double size = 12) {
    return mk::Text{x, y, size, std::move(text), mk::Font::kUnicode};
  }
  fileio::TempDir dir_{"folioscan-test"};
};

// The road bid's price table, read from LibreOffice's PDF export, is one table
// node of five rows of four cells, as the DOCX it was written from.
TEST_F(FolioscanFileTest, PriceTableOfARealExportIsATableNode) {
  auto res = parseWithFolioscan((fs::path(TEST_DOCUMENTS_DIR) / "bid_road_edited.pdf").string());
  ASSERT_TRUE(res) << res.error().Text();
  std::vector<const ParseNode*> tables;
  for (const auto& n : (*res)->Tree->Nodes) {
    if (n->NodeType == kNodeTable) tables.push_back(n.get());
  }
  ASSERT_EQ(tables.size(), 1u);
  const TableData& t = *tables[0]->Table;
  EXPECT_EQ(t.ColCount, 4);
  ASSERT_EQ(t.Rows.size(), 5u);
  std::vector<std::string> row1;
  for (const TableCell& c : t.Rows[1]) {
    ASSERT_EQ(c.Children.size(), 1u);
    row1.push_back(c.Children[0]->Text);
    EXPECT_EQ(c.Children[0]->ParentID, c.ParseNodeID);
    EXPECT_THAT(c.Children[0]->ParseNodeID, StartsWith("pdf/6/"));
  }
  EXPECT_THAT(row1, ElementsAre("1", "路基及路面工程", "1,860.00", "150 日历天"));
  EXPECT_EQ(t.Rows[0][0].ParseNodeID, "t/0/r/0/c/0");
}

TEST_F(FolioscanFileTest, ReadsTypedLinesTocEntriesLabelsHeaderAndFooter) {
  mk::Spec spec;
  spec.pageLabels = "<< /Nums [0 << /S /r >> 1 << /S /D /St 5 >>] >>";
  spec.pages.resize(3);
  spec.pages[0].texts = {U("某某项目投标文件", 800), U("目录", 760), U("第一章 总则........15", 740), U("概述", 720),
                         U("12", 700), U("某某公司内部资料请勿外传", 40)};
  spec.pages[1].texts = {U("某某项目投标文件", 800), U("第一章 总则", 760, 72, 16),
                         mk::Text{72, 730, 11, "Technical Proposal", mk::Font::kHelveticaBold},
                         U("本项目为某某市政道路改造工程。", 700), U("某某公司内部资料请勿外传", 40)};
  // The last page holds nothing: it is counted, but gives no text.
  fs::path path = Write(spec, "bid.pdf");

  auto res = parseWithFolioscan(path.string());
  ASSERT_TRUE(res.has_value()) << res.error().Text();
  const ParsedDocument& d = **res;
  EXPECT_EQ(d.ParserName, "pdf-folioscan");
  EXPECT_EQ(d.ParseVersion, 19);
  ASSERT_TRUE(d.Tree);
  EXPECT_EQ(d.Tree->ParserVersion, "pdf-19");

  std::vector<std::string> texts;
  for (const Block& b : d.Blocks) texts.push_back(b.Text);
  // The running header stays a page line (header_text) but gets no block.
  EXPECT_THAT(texts, ElementsAre("目录", "第一章 总则........15", "某某公司内部资料请勿外传", "第一章 总则",
                                 "Technical Proposal", "本项目为某某市政道路改造工程。", "某某公司内部资料请勿外传"));
  const Block& toc = d.Blocks[1];
  ASSERT_TRUE(toc.Style);
  EXPECT_TRUE(toc.Style->TOCEntry);
  EXPECT_EQ(toc.Style->TOCPageToken, "15");
  EXPECT_EQ(d.Blocks[0].Type, kBlockHeading);
  EXPECT_EQ(d.Blocks[3].Type, kBlockHeading);
  EXPECT_EQ(d.Blocks[3].PathKey, "pdf/2/0");
  EXPECT_EQ(d.Blocks[3].BlockID, "b0003");
  ASSERT_TRUE(d.Blocks[3].Style);
  EXPECT_DOUBLE_EQ(d.Blocks[3].Style->FontSizePt, 16);
  EXPECT_EQ(d.Blocks[3].Style->FontFamily, "TestUnicode");
  EXPECT_DOUBLE_EQ(d.Blocks[3].Style->PosXPt, 72);
  // y is the foot of the line box, a little below the baseline at 760.
  EXPECT_NEAR(d.Blocks[3].Style->PosYPt, 757, 4);
  const Block& bold = d.Blocks[4];
  ASSERT_TRUE(bold.Style);
  EXPECT_EQ(bold.Style->FontFamily, "Helvetica-Bold");
  EXPECT_TRUE(bold.Style->Bold);

  EXPECT_EQ(d.Blocks[0].PageLabel, "i");
  EXPECT_EQ(d.Blocks[3].PageLabel, "5");
  EXPECT_EQ(Meta(d, "header_text"), "某某项目投标文件");
  EXPECT_EQ(Meta(d, "footer_text"), "某某公司内部资料请勿外传");
  EXPECT_EQ(Meta(d, "page_count"), "3");
  EXPECT_EQ(Meta(d, "block_count"), "7");
  EXPECT_EQ(Meta(d, "block_source"), "folioscan-paragraphs-v15");
  EXPECT_EQ(Meta(d, "pdf_engine"), "folioscan");
  EXPECT_EQ(d.PlainText.substr(0, d.PlainText.find('\n')), "目录");
}

// A running header line sits between the end of one page's paragraph and its
// continuation on the next page; as a block it would be merged into the body
// text ("某某工程 投标文件整体…"). Only a page's first line that is one of the
// repeated header lines goes; the same words elsewhere are body text. With the
// header gone, the paragraph cut by the page end is one block on its first page;
// a short line at a page foot ends its paragraph.
TEST_F(FolioscanFileTest, RunningHeaderGetsNoBlock) {
  const std::string header = "某某工程 投标文件";
  mk::Spec spec;
  spec.pages.resize(3);
  spec.pages[0].texts = {U(header, 800), U("本工程的施工组织将按照总体部署统一协", 700)};
  spec.pages[1].texts = {U(header, 800), U("调，主要工序交叉作业。", 700), U(header, 680)};
  spec.pages[2].texts = {U("第三页没有页眉的正文内容", 800), U(header, 700)};
  auto res = parseWithFolioscan(Write(spec, "header.pdf").string());
  ASSERT_TRUE(res.has_value()) << res.error().Text();
  const ParsedDocument& d = **res;
  std::vector<std::string> texts, ids, keys;
  for (const Block& b : d.Blocks) {
    texts.push_back(b.Text);
    ids.push_back(b.BlockID);
    keys.push_back(b.PathKey);
  }
  EXPECT_THAT(texts, ElementsAre("本工程的施工组织将按照总体部署统一协调，主要工序交叉作业。", header,
                                 "第三页没有页眉的正文内容", header));
  EXPECT_THAT(ids, ElementsAre("b0000", "b0001", "b0002", "b0003"));
  EXPECT_THAT(keys, ElementsAre("pdf/1/0", "pdf/2/0", "pdf/3/0", "pdf/3/1"));
  EXPECT_EQ(d.Blocks[3].Index, 3);
  EXPECT_EQ(Meta(d, "header_text"), header);
  EXPECT_EQ(Meta(d, "block_count"), "4");
  EXPECT_EQ(d.PlainText, text::Join(texts, "\n"));

  // A file that holds nothing but its header keeps it rather than reading as a scan.
  mk::Spec onlyHeader;
  onlyHeader.pages = {{{U(header, 800)}}, {{U(header, 800)}}};
  auto bare = parseWithFolioscan(Write(onlyHeader, "only-header.pdf").string());
  ASSERT_TRUE(bare.has_value()) << bare.error().Text();
  EXPECT_EQ((*bare)->Blocks.size(), 2u);
}

TEST_F(FolioscanFileTest, FooterNumbersBecomeLabelsWithoutOwnLabels) {
  mk::Spec spec;
  for (int i = 0; i < 3; ++i) {
    spec.pages.push_back({{U("第" + std::to_string(i + 1) + "节 正文内容说明", 760), U("第 " + std::to_string(i + 7) + " 页", 40, 280)}});
  }
  auto res = parseWithFolioscan(Write(spec, "footer.pdf").string());
  ASSERT_TRUE(res.has_value()) << res.error().Text();
  ASSERT_EQ((*res)->Blocks.size(), 3u);
  EXPECT_EQ((*res)->Blocks[0].PageLabel, "7");
  EXPECT_EQ((*res)->Blocks[2].PageLabel, "9");
}

// The commonest Chinese footer names the page and the page count; both engines
// take the page's number from it.
TEST_F(FolioscanFileTest, PageOfTotalFootersBecomeLabelsInBothEngines) {
  for (const char* form : {"第 {} 页 共 9 页", "第{}页，共9页", "第 {} 页 / 共 9 页"}) {
    SCOPED_TRACE(form);
    mk::Spec spec;
    for (int i = 0; i < 3; ++i) {
      spec.pages.push_back({{U("第" + std::to_string(i + 1) + "节 正文内容说明", 760),
                             U(fmt::format(fmt::runtime(form), i + 7), 40, 260)}});
    }
    const std::string path = Write(spec, "of-total.pdf").string();
    for (auto parse : {&parseWithFolioscan, &parseWithRastovelle}) {
      auto res = parse(path, kMaxPDFTextBytes);
      ASSERT_TRUE(res.has_value()) << res.error().Text();
      ASSERT_FALSE((*res)->Blocks.empty());
      EXPECT_EQ((*res)->Blocks.front().PageLabel, "7");
      EXPECT_EQ((*res)->Blocks.back().PageLabel, "9");
    }
  }
}

TEST_F(FolioscanFileTest, Failures) {
  mk::Spec onlyNumber;
  onlyNumber.pages.push_back({{U("12", 400)}});
  onlyNumber.pages.push_back({{U("概述", 400), U("3/10", 380)}});

  mk::Spec flood;
  flood.pages.push_back({{U("第一章 总则说明文字", 700)}});
  flood.pages.push_back({});
  flood.pages[1].extraContent = "BT /F1 1 Tf (" + std::string(static_cast<size_t>(rd::kMaxPageChars) + 10, 'x') + ") Tj ET\n";

  fs::path notPdf = dir_.Path() / "notes.pdf";
  ASSERT_TRUE(fileio::WriteFileAtomic(notPdf, "just some text, no PDF"));

  // A standard security handler whose user password is not empty.
  mk::Spec locked;
  locked.pages.push_back({{U("第一章 总则说明文字", 700)}});
  locked.encrypt = "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + std::string(64, 'A') + "> /U <" +
                   std::string(64, 'B') + "> >>";

  struct Case {
    std::string name;
    fs::path path;
    std::string want;  // prefix of the error
  };
  const std::vector<Case> cases = {
      {"only noise", Write(onlyNumber, "noise.pdf"), kErrPDFNoText},
      {"page read fails", Write(flood, "flood.pdf"), "[ERR_PARSE_FAILED] Folioscan 页 2 解析失败: read page 2: "},
      {"not a pdf", notPdf, "[ERR_PARSE_FAILED] 无法打开 PDF: open pdf: "},
      {"missing", dir_.Path() / "gone.pdf", "[ERR_PARSE_FAILED] 无法打开 PDF: open pdf: "},
      {"encrypted", Write(locked, "locked.pdf"), "[ERR_PARSE_FAILED] 无法打开 PDF: " + std::string(kErrFileEncrypted)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = parseWithFolioscan(c.path.string());
    ASSERT_FALSE(res.has_value());
    EXPECT_THAT(res.error().Text(), StartsWith(c.want));
  }
}

TEST_F(FolioscanFileTest, RefusesMoreTextThanItMayHold) {
  mk::Spec spec;
  for (int i = 0; i < 4; ++i) spec.pages.push_back({{U("本页正文内容用于检查文本总量上限。", 700)}});
  fs::path path = Write(spec, "big.pdf");
  ASSERT_TRUE(parseWithFolioscan(path.string(), 10'000).has_value());
  auto res = parseWithFolioscan(path.string(), 200);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().Text(), kErrPDFTooMuchText);
}

}  // namespace
}  // namespace tendra::parse::pdf
