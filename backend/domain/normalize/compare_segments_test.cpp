/*
 * Checks the skip rule, the table keys, segment extraction and range mapping on small hand-built
 * paragraphs. Paragraphs start from the plain body that Body makes and change just the fields
 * under test, so a different result points at that change. Offsets are counted in runes, so
 * expected values can be read off a string by counting characters and blanks.
 */
#include "backend/domain/normalize/compare_segments.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tendra::normalize {
namespace {

Paragraph Body(std::string text) {
  Paragraph p;
  p.Text = std::move(text);
  p.BlockType = "paragraph";
  return p;
}

TEST(CompareSegments, SkipDecisions) {
  struct Case {
    std::string name;
    std::function<void(Paragraph&)> edit;
    bool skip;
  };
  // Each edit is applied to a fresh copy of a sentence that is comparable as it stands; the first
  // case proves that baseline, without which the true cases would show little.
  const std::vector<Case> cases = {
      {"plain body text", [](Paragraph&) {}, false},
      {"excluded by config", [](Paragraph& p) { p.Excluded = true; }, true},
      {"excluded by tender", [](Paragraph& p) { p.ExcludedByTender = true; }, true},
      {"toc hint", [](Paragraph& p) { p.TocHint = true; }, true},
      {"block type Catalog", [](Paragraph& p) { p.BlockType = " Catalog "; }, true},
      {"block type TOC", [](Paragraph& p) { p.BlockType = "TOC"; }, true},
      {"toc line text", [](Paragraph& p) { p.Text = "第一章 总则....12"; }, true},
      {"bare number", [](Paragraph& p) { p.Text = "12"; }, true},
      {"figure placeholder",
       [](Paragraph& p) {
         // The blanks around the placeholder check that the text is trimmed before it is compared.
         p.FigureOrdinal = 3;
         p.Text = " [图] ";
       },
       true},
      {"figure block with caption",
       [](Paragraph& p) {
         p.FigureOrdinal = 3;
         p.BlockType = "figure";
       },
       true},
      {"figure caption as paragraph", [](Paragraph& p) { p.FigureOrdinal = 3; }, false},
      {"placeholder text without ordinal", [](Paragraph& p) { p.Text = "[图]"; }, false},
      {"table cell number", [](Paragraph& p) {
         // Same text as the bare number case, but the table type makes FragmentSkipReason give no
         // reason, so short numeric cells stay comparable.
         p.Text = "12";
         p.BlockType = "table";
       },
       false},
  };
  for (const Case& c : cases) {
    Paragraph p = Body("本公司具备完成本项目的技术能力");
    c.edit(p);
    EXPECT_EQ(SkipCompareParagraph(p), c.skip) << c.name;
  }
}

TEST(CompareSegments, ParentPathKeys) {
  Paragraph table = Body("x");
  // Upper case checks that the block type is matched without regard to case; no path is set, so
  // the key can come from TableOrd alone.
  table.BlockType = "TABLE";
  table.TableOrd = 4;
  EXPECT_EQ(ParentPathKeyOf(table), "t/4");
  Paragraph cell = Body("x");
  cell.PathKey = " t/4/r/0/c/1/p/0 ";
  EXPECT_EQ(ParentPathKeyOf(cell), "t/4");
  Paragraph byNode = Body("x");
  byNode.ParseNodeID = "t/9/r/2";
  EXPECT_EQ(ParentPathKeyOf(byNode), "t/9");
  Paragraph plain = Body("x");
  plain.PathKey = "p/7";
  EXPECT_EQ(ParentPathKeyOf(plain), "");
}

TEST(CompareSegments, ExtractKeepsIndexesAndFields) {
  // The middle paragraph is a short number that gets skipped, which leaves a gap: the kept indexes
  // must be 0 and 2, not 0 and 1.
  std::vector<Paragraph> ps = {Body("第一段正文内容"), Body("12"), Body("第三段正文内容")};
  for (size_t i = 0; i < ps.size(); ++i) ps[i].Index = static_cast<int>(i);
  ps[0].NormalizedID = "n:p/0";
  ps[0].ParseNodeID = "p/0";
  ps[2].PathKey = "t/2/r/0/c/0/p/0";
  ps[2].TableOrd = 2;
  std::vector<CompareSegment> segs = ExtractCompareSegmentsFromParagraphs(ps);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].Index, 0);
  EXPECT_EQ(segs[0].PathKey, "p/0");  // falls back to the parse-node id
  EXPECT_EQ(segs[1].Index, 2);
  EXPECT_EQ(segs[1].ParentPathKey, "t/2");
  EXPECT_EQ(segs[1].Paragraph.Text, "第三段正文内容");
  // parentPathKey and tableOrd are absent because an empty string and a zero are omitted, while
  // index is written even when it is 0.
  EXPECT_EQ(DumpJson(ToJson(segs[0])),
            R"({"index":0,"text":"第一段正文内容","normalizedId":"n:p/0","pathKey":"p/0","blockType":"paragraph"})");

  std::vector<Paragraph> comparable = ComparableParagraphs(ps);
  ASSERT_EQ(comparable.size(), 2u);
  EXPECT_EQ(comparable[1].Index, 2);
  EXPECT_TRUE(ExtractCompareSegmentsFromParagraphs({}).empty());
}

TEST(CompareSegments, CompareFormAndRangeMapping) {
  CompareForm f = CleanPlainTextForCompareWithMap("  甲 乙  ");
  EXPECT_EQ(f.text, "甲乙");
  // In the input, 乙 stands after two blanks, 甲 and one more blank, hence rune 4. This fails if the
  // compare step maps only to the display text and not to the original.
  EXPECT_EQ(f.map.NormToRaw(1), 4);
  EXPECT_EQ(CleanPlainTextForCompareWithMap("  ").text, "");
  EXPECT_EQ(CleanPlainTextForCompareWithMap(". . .").text, "");
  EXPECT_EQ(CleanPlainTextForCompareWithMap("abc 123").text, "abc 123");

  // Blanks between Chinese characters vanish in the compare form; a range
  // mapped back spans them.
  const std::string text = "甲 乙 丙";
  DisplayRange r = MapCleanRangeToDisplay(text, 0, 2);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.end, 3);
  r = MapCleanRangeToDisplay(text, 1, 3);
  EXPECT_TRUE(r.ok);
  // Starts at 乙 itself, not at the blank before it, and ends just after 丙, the fifth rune.
  EXPECT_EQ(r.start, 2);
  EXPECT_EQ(r.end, 5);

  struct Bad {
    std::string text;
    int start, end;
  };
  // In order: end past the three runes, empty range, negative start, start at the very end, and
  // empty text.
  for (const Bad& b : std::vector<Bad>{{text, 0, 4}, {text, 1, 1}, {text, -1, 2}, {text, 3, 4}, {"", 0, 1}}) {
    EXPECT_FALSE(MapCleanRangeToDisplay(b.text, b.start, b.end).ok) << b.start << "," << b.end;
  }
}

}  // namespace
}  // namespace tendra::normalize
