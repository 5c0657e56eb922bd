/*
 * Checks the pure export mappings with literal inputs and exact expected texts, so a changed
 * separator, dash or label shows up as a failure. The tests share no state and can run in any
 * order. Inputs are built in place, as small tables that are looped over or as single
 * expectations, and many cases pin which source wins when several are present or what appears when
 * none is.
 */
#include "backend/domain/report/export_rows.h"

#include <gtest/gtest.h>

#include "backend/base/text.h"

namespace tendra::report {
namespace {

TEST(ExportRows, TiersPagesAndLocations) {
  struct Tier {
    int64_t min;
    // 10 lies between two named tiers and must not be rounded to either; 0 and -3 share the label
    // for an unusable value.
    const char* want;
  } tiers[] = {{6, "宽松"}, {8, "标准"}, {12, "严格"}, {0, "不可确认"}, {-3, "不可确认"}, {10, "已调整"}};
  for (const auto& t : tiers) EXPECT_EQ(SensitivityTierLabel(t.min), t.want) << t.min;

  EXPECT_EQ(pageLabel("iv", 0), "iv");
  // A label of spaces counts as missing, and page 0 is no page, so the dash remains.
  EXPECT_EQ(pageLabel(" ", 0), "—");
  EXPECT_EQ(pageLabel("", 7), "7");

  struct Loc {
    const char* label;
    int64_t page, figure;
    const char* file;
    // The label "ii" is used although its page is 0, and the file name " " is dropped together
    // with its separator.
    const char* want;
  } locs[] = {{"", 3, 2, "image1.png", "页3 · 图2 · image1.png"},
              {"ii", 0, 0, "", "页ii"},
              {"", 0, 1, " ", "图1"},
              {"", 0, 0, "", "—"}};
  for (const auto& l : locs) EXPECT_EQ(imageLoc(l.label, l.page, l.figure, l.file), l.want);

  // Exactness is decided first, so the distance of 9 is ignored; the inexact cases give 100 - 7 =
  // 93, a dash for distance 0, and 100 - 140 = -40 raised to 0.
  EXPECT_EQ(imageSimPct(true, 9), "100");
  EXPECT_EQ(imageSimPct(false, 7), "93");
  EXPECT_EQ(imageSimPct(false, 0), "—");
  EXPECT_EQ(imageSimPct(false, 140), "0");
}

TEST(ExportRows, DataUrlsDecodeWithTheirExtension) {
  // The same bytes go through each media type, which shows that the extension follows the media
  // part and not the content.
  const std::string bytes = "\x89PNG\r\n\x1a\n";
  struct Case {
    std::string url;
    const char* ext;
  } cases[] = {{" data:image/png;base64," + text::Base64Encode(bytes), ".png"},
               {"data:image/JPEG;base64," + text::Base64Encode(bytes), ".jpg"},
               {"data:image/gif;base64," + text::Base64Encode(bytes), ".gif"},
               {"data:application/octet-stream;base64," + text::Base64Encode(bytes), ".png"}};
  for (const auto& c : cases) {
    auto img = decodeImageDataURL(c.url);
    // Must be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(img) << c.url;
    EXPECT_EQ(img->bytes, bytes);
    EXPECT_EQ(img->ext, c.ext);
  }
  // In order: no text, nothing after the comma, invalid Base64, another scheme, and no comma at
  // all.
  for (const char* bad : {"", "data:image/png;base64,", "data:image/png;base64,@@@@", "http://x/a.png",
                          "data:image/png;base64"}) {
    EXPECT_FALSE(decodeImageDataURL(bad)) << bad;
  }
}

TEST(ExportRows, KeywordsRunesSectionsAndFormatJoins) {
  EXPECT_TRUE(keywordContains("项目经理张三", "项目经理"));
  EXPECT_TRUE(keywordContains("ISO9001 认证", "iso9001"));
  // Case folding has to reach beyond ASCII for this one.
  EXPECT_TRUE(keywordContains("ÄRZTE", "ärzte"));
  EXPECT_FALSE(keywordContains("", "x"));
  EXPECT_FALSE(keywordContains("x", ""));

  EXPECT_EQ(paragraphExportRuneCount(12, "ab", ""), 12);
  // The trimmed text has 2 runes (6 bytes in UTF-8), and the display text is not consulted while
  // the text has any.
  EXPECT_EQ(paragraphExportRuneCount(0, "  甲乙 ", "xyz"), 2);
  EXPECT_EQ(paragraphExportRuneCount(0, " ", " 丙丁戊 "), 3);
  EXPECT_EQ(paragraphExportRuneCount(0, "", ""), 0);

  // The untitled first section is open-ended and holds paragraph 3, yet it is passed over for its
  // blank title; the last one has end 0 and so still holds paragraph 40.
  const std::vector<OutlineSection> outline = {{" ", 0, 0}, {"第一章", 0, 9}, {"第二章", 10, 0}};
  EXPECT_EQ(sectionOrChapter(" 标题 ", 3, outline), "标题");
  EXPECT_EQ(sectionOrChapter("", 3, outline), "第一章");
  EXPECT_EQ(sectionOrChapter("", 40, outline), "第二章");
  EXPECT_EQ(sectionOrChapter("", 3, {{"第三章", 5, 8}}), "—");

  EXPECT_EQ(joinFormatCounts({{"宋体", 3}, {"黑体", 1}}), "宋体×3、黑体×1");
  EXPECT_EQ(joinInts({1, 2, 3}), "1、2、3");
  EXPECT_EQ(joinInts({}), "");
}

TEST(ExportRows, MetadataRowsJudgeEachKeyOnce) {
  // The second author entry replaces the value but keeps the first position. The two custom keys
  // share one display name and still stay separate rows, since rows are matched by key.
  auto out = metadataExportRows({{"author", "张三"}, {"company", "甲"}, {"author", "李四"}, {"x:custom", "1"}},
                                {{"company", "乙"}, {"author", "李四"}, {"y:custom", "2"}, {"title", "标书"}});
  // Stops the test on a wrong size, because the loop below indexes want by the row number.
  ASSERT_EQ(out.rows.size(), 5u);
  struct Want {
    const char *field, *a, *b, *judge;
  } want[] = {{"作者", "李四", "李四", "一致"},
              {"公司/单位", "甲", "乙", "不同"},
              {"其他属性", "1", "", "缺失"},
              {"其他属性", "", "2", "缺失"},
              {"标题", "", "标书", "缺失"}};
  for (size_t i = 0; i < out.rows.size(); ++i) {
    EXPECT_EQ(out.rows[i].Field, want[i].field) << i;
    EXPECT_EQ(out.rows[i].ValueA, want[i].a) << i;
    EXPECT_EQ(out.rows[i].ValueB, want[i].b) << i;
    EXPECT_EQ(out.rows[i].Judge, want[i].judge) << i;
  }
  EXPECT_EQ(out.sameCount, 1);

  // Equal values the writing program filled in show as such and do not count;
  // a default on one side only is an ordinary difference.
  auto defaults = metadataExportRows({{"author", "Administrator", true}, {"template_source", "Normal", true}},
                                     {{"author", "Administrator", true}, {"template_source", "投标模板", false}});
  ASSERT_EQ(defaults.rows.size(), 2u);
  EXPECT_EQ(defaults.rows[0].Judge, "默认值一致");
  EXPECT_EQ(defaults.rows[1].Judge, "不同");
  EXPECT_EQ(defaults.sameCount, 0);
}

TEST(ExportRows, TableCellTextsAndSentenceSummaries) {
  const std::unordered_map<int64_t, std::string> paras = {{4, "序号"}, {5, "名称"}, {6, "甲"}, {9, ""}};
  ExportTableRow row;
  // Paragraph 9 is empty and 99 is absent from the map, so the third cell yields no text and is
  // left out.
  row.cells = {{0, {4}}, {1, {5, 6}}, {2, {9, 99}}};
  EXPECT_EQ(formatExportTableCells(paras, row), "列1「序号」；列2「名称 甲」");

  ExportTableRow combined;
  combined.cells = {{0, {99}}};
  // Splitting at the default separator gives an empty second part; it is not printed but still
  // takes a number, so the next text is column 3.
  combined.combinedText = " 1  ·    ·  钢筋  ·  吨 ";
  EXPECT_EQ(formatExportTableCells(paras, combined), "列1「1」；列3「钢筋」；列4「吨」");
  combined.sep = "|";
  combined.combinedText = "a|b";
  EXPECT_EQ(formatExportTableCells(paras, combined), "列1「a」；列2「b」");
  EXPECT_EQ(formatExportTableCells(paras, ExportTableRow{}), "");
  combined.combinedText = "  ";
  EXPECT_EQ(formatExportTableCells(paras, combined), "");

  EXPECT_EQ(sentenceExportSummary("Body", "SENTENCE", " 相同句 ", "b", "句1↔1 x"), "相同句");
  EXPECT_EQ(sentenceExportSummary("body", "sentence", " ", " 乙 ", "s"), "乙");
  // With both equal texts blank the result is empty and does not fall back to the summary.
  EXPECT_EQ(sentenceExportSummary("body", "sentence", "", "", "s"), "");
  EXPECT_EQ(sentenceExportSummary("body", "paragraph", "a", "b", "s"), "s");
  EXPECT_EQ(sentenceExportSummary("table", "sentence", "a", "b", "s"), "s");
}

}  // namespace
}  // namespace tendra::report
