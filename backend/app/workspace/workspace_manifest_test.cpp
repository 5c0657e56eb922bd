/*
 * Checks how normalized paragraphs become manifests, how matches fold into highlights per
 * paragraph, and how match spans become marks that move from table cells to the row's leader.
 * Match and Spanned build the matches, Layout the paragraphs, and RowManifests builds manifests by
 * hand so that the row tests set path keys and previews directly. The sample texts are mostly
 * Chinese, so a position counted in bytes would miss the expected rune positions.
 */
#include "backend/app/workspace/workspace_manifest.h"

#include <gtest/gtest.h>

#include "backend/app/workspace/workspace_marks.h"
#include "backend/app/workspace/workspace_test_fixture.h"
#include "backend/base/utf8.h"

namespace tendra::app {
namespace {

using testing::Layout;
using testing::ParaSpec;

// Repeats a character of three UTF-8 bytes, so a limit counted in bytes would show: Runes(120) is
// 120 runes but 360 bytes.
std::string Runes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "字";
  return s;
}

// Leaves the spans and the table-row flag at their defaults. The fixed tier "red" is what the
// expected marks further down carry.
MatchAnchorDTO Match(std::string id, int a, int b, std::string level) {
  MatchAnchorDTO m;
  m.ID = std::move(id);
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.HighlightLevel = std::move(level);
  m.EvidenceTier = "red";
  return m;
}

TEST(ParagraphManifest, PreviewsIndentExclusionAndJsonOrder) {
  // 120 and 121 runes sit on either side of the preview limit: the first text must come through
  // whole, the second cut and given its "…".
  auto paras = Layout({{Runes(120)}, {Runes(121)}, {"正文"}}, "a");
  // One above kMaxIndentLevel, so the manifest must hold the clamped 8.
  paras[1].IndentLevel = 9;
  paras[2].Excluded = true;
  paras[2].ExcludedReason = "index";
  paras[2].ListMarker = " 1. ";
  // The blanks, the capital letter and the word itself all have to go: the builder is expected to
  // normalise this value to "toc".
  paras[2].BlockType = " Catalog ";
  auto ms = buildParagraphManifest(paras, {}, true);
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[0].TextPreview, Runes(120));
  EXPECT_EQ(ms[1].TextPreview, Runes(120) + "…");
  EXPECT_EQ(ms[1].TextLength, 121);
  EXPECT_EQ(ms[1].IndentLevel, 8);
  EXPECT_TRUE(ms[2].ExcludedByTender) << "any exclusion reads as excluded by the tender";
  EXPECT_TRUE(ms[2].Excluded);
  EXPECT_EQ(ms[2].ListMarker, "1.");
  EXPECT_EQ(ms[2].BlockType, "toc");

  Json j = ToJson(ms[2]);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The key lists are compared whole and in order, so a key written for an empty field fails the
  // test just as a missing or moved key does.
  const std::vector<std::string> want{"index",          "text",      "textPreview",   "textLength",   "displayText",
                                      "page",           "pageLabel", "parseBlockId",  "normalizedId", "matched",
                                      "excludedByTender", "excluded", "excludedReason", "cleanStart",  "cleanEnd",
                                      "globalStart",    "globalEnd", "blockType",     "listMarker"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(j["matched"], false) << "matched is always written";
}

TEST(HighlightMaps, EqualLevelsEmptyIdsAndTenderExclusion) {
  // The first three matches share paragraph 0 of side A but lie on paragraphs 0, 1 and 2 of side
  // B, so side A has to fold them while side B keeps them apart.
  std::vector<MatchAnchorDTO> matches{Match("m1", 0, 0, "medium"), Match("m2", 0, 1, "medium"),
                                      Match("m3", 0, 2, "high"), Match("", 1, 1, "high"), Match("m5", 2, 2, "high")};
  matches[4].ExcludedByTender = true;
  auto maps = buildHighlightMaps(matches);
  ASSERT_TRUE(maps.A.contains(0));
  // m1 sets "medium", m2 ranks equal and changes nothing but the id list, and m3 ranks 3 against 2
  // and takes over level and matchID.
  EXPECT_EQ(maps.A[0], (matchHighlight{"high", "m3", {"m1", "m2", "m3"}}));
  EXPECT_EQ(maps.B[0], (matchHighlight{"medium", "m1", {"m1"}}));
  EXPECT_FALSE(maps.A.contains(1)) << "a match without id adds nothing";
  EXPECT_FALSE(maps.A.contains(2)) << "a tender-excluded match adds nothing";

  HighlightMap equal;
  addMatchHighlight(equal, 4, "low", "x");
  addMatchHighlight(equal, 4, "low", "y");
  EXPECT_EQ(equal[4], (matchHighlight{"low", "x", {"x", "y"}}));
}

// The list has 83 entries: the TOC line at position 0, body paragraphs at 1 to 80, and two cells
// of one table row at 81 and 82. Body text number i therefore sits at position i + 1.
TEST(ParagraphManifest, RangesAndPartialFirstPage) {
  std::vector<ParaSpec> specs;
  specs.push_back({"目录 第一章", "", false, 0, "toc", true});
  for (int i = 0; i < 80; ++i) specs.push_back({"段落" + std::to_string(i)});
  specs.push_back({"表头甲", "t/0/r/0/c/1/p/0"});
  // Column is compared before paragraph, so column 0 with paragraph 1 leads the row although
  // column 1 with paragraph 0 comes first in the list.
  specs.push_back({"表头乙", "t/0/r/0/c/0/p/1"});
  auto paras = Layout(specs, "a");
  HighlightMap hl;
  addMatchHighlight(hl, 2, "high", "m");

  auto range = buildParagraphManifestRange(paras, hl, -3, 3);
  ASSERT_EQ(range.size(), 3u) << "a negative start is read as 0";
  EXPECT_EQ(range[2].Index, 2);
  EXPECT_TRUE(range[2].Matched);
  // 83 is the size of the list, the first start at which clipping leaves nothing.
  EXPECT_TRUE(buildParagraphManifestRange(paras, hl, 83, 90).empty());

  auto whole = buildParagraphManifestForWorkspace(paras, hl, false);
  EXPECT_EQ(whole[5].Text, "段落4");

  auto partial = buildParagraphManifestForWorkspace(paras, hl, true);
  ASSERT_EQ(partial.size(), 83u);
  EXPECT_EQ(partial[0].Text, "") << "TOC lines are not filled";
  EXPECT_EQ(partial[80].Text, "段落79") << "the TOC line does not count toward the 80";
  EXPECT_EQ(partial[81].Text, "") << "the 81st body paragraph is not filled";
  // Position 82 lies past the 80 filled body paragraphs, so its text can only come from the row
  // leader step.
  EXPECT_EQ(partial[82].Text, "表头乙") << "the row leader (smallest column) gets its text";
  EXPECT_TRUE(partial[82].Sentences.empty());
  EXPECT_TRUE(partial[82].RawText.empty());

  // 80 paragraphs fill completely.
  auto small = Layout(std::vector<ParaSpec>(80, ParaSpec{"文本"}), "a");
  auto p80 = buildParagraphManifestForWorkspace(small, {}, true);
  EXPECT_EQ(p80.back().Text, "文本");
}

TEST(ParagraphManifest, TableGridsDropEmptyRows) {
  normalize::TableGridSnapshot grid;
  grid.TableOrd = 2;
  grid.ColCount = 2;
  // The middle row has no cells. Dropping it moves the third row to position 1 of the DTO, so a
  // position there is not the row's position in the snapshot.
  grid.Rows = {{{0, 0, 1, 1, "t/2/r/0/c/0", "预览", 4}}, {}, {{2, 1, 0, 0, "", "", 7}}};
  auto dto = tableGridToDTO(&grid);
  ASSERT_TRUE(dto);
  ASSERT_EQ(dto->Rows.size(), 2u);
  EXPECT_EQ(dto->Rows[0][0].TextPreview, "") << "cells carry no text";
  EXPECT_EQ(dto->Rows[1][0].ParaIndex, 7);
  EXPECT_FALSE(tableGridToDTO(nullptr));
}

// ---- marks --------------------------------------------------------------------------

MatchAnchorDTO Spanned(std::string id, int seg, std::optional<MatchSpanDTO> primary, std::vector<MatchSpanDTO> extras) {
  // Both sides get the same segment index but only side A gets spans, so tests using this helper
  // have to ask for side A.
  MatchAnchorDTO m = Match(std::move(id), seg, seg, "high");
  m.SpanA = primary;
  m.ExtraSpansA = std::move(extras);
  return m;
}

TEST(DisplayMarks, SpansBecomeDeduplicatedMarks) {
  auto paras = Layout({{"甲乙丙丁戊己"}, {"庚辛壬癸"}, {"子丑寅卯"}}, "a");
  auto ms = buildParagraphManifest(paras, {}, true);
  // Span fields are segIndex, block id, start and end. Of m1's extras, the first repeats the
  // primary, the second is empty, the third starts below 0, and the fourth names the third
  // paragraph's block; the two bad ranges must leave no mark.
  std::vector<MatchAnchorDTO> matches{
      Spanned("m1", 1, MatchSpanDTO{0, "", 0, 2}, {{0, "", 0, 2}, {0, "", 1, 1}, {0, "", -1, 2}, {0, "a/b2", 1, 3}}),
      Spanned("m2", 1, MatchSpanDTO{0, "", 0, 2}, {}),
      Spanned("", 0, MatchSpanDTO{0, "", 3, 5}, {}),
      Spanned("m4", 0, MatchSpanDTO{0, "", 0, 6}, {}),
  };
  matches[3].ExcludedByTender = true;
  writeCellDisplayMarksFromMatches(ms, matches, true);
  // m1 and m2 cover the same range, yet both marks stay because the match id is part of the
  // de-duplication key.
  EXPECT_EQ(ms[1].Marks, (std::vector<DisplayMarkDTO>{{0, 2, "match", "m1", "red"}, {0, 2, "match", "m2", "red"}}))
      << "an extra span at segIndex 0 lands on the match's own paragraph and merges with its twin";
  EXPECT_EQ(ms[2].Marks, (std::vector<DisplayMarkDTO>{{1, 3, "match", "m1", "red"}})) << "found by its block id";
  EXPECT_EQ(ms[0].Marks, (std::vector<DisplayMarkDTO>{{3, 5, "match", "", "red"}}))
      << "a match without id still marks; a tender-excluded one does not";
  EXPECT_EQ(ToJson(ms[0].Marks[0]).dump(), R"({"start":3,"end":5,"kind":"match","evidenceTier":"red"})");

  // The paging builder keeps the primary on the segment index and the raw segIndex
  // of a span with a block id.
  auto cached = buildMarksByIndex(matches, true);
  // The three are m1's primary, its twin among the extras, and m2's primary.
  EXPECT_EQ(cached[1].size(), 3u) << "not de-duplicated";
  EXPECT_EQ(cached[0].size(), 2u) << "the block-id span keeps its segIndex 0";
}

// A row's cells as manifests, with one mark per listed member.
struct RowCell {
  // A cell's path key goes into the manifest untrimmed, which lets a case put blanks around it.
  std::string key;
  std::string text;
  // Left empty, the preview equals the text; set alone, it stands for a cell whose full text was
  // not loaded.
  std::string preview = "";
};

std::vector<ParagraphManifestDTO> RowManifests(const std::vector<RowCell>& cells) {
  std::vector<ParagraphManifestDTO> out;
  for (size_t i = 0; i < cells.size(); ++i) {
    ParagraphManifestDTO m;
    // Indexes start at 10, so code that mixes up a manifest's index with its position in the list
    // fails.
    m.Index = static_cast<int>(i) + 10;
    m.PathKey = cells[i].key;
    m.Text = cells[i].text;
    m.DisplayText = cells[i].text;
    m.TextPreview = cells[i].preview.empty() ? cells[i].text : cells[i].preview;
    out.push_back(m);
  }
  return out;
}

// Columns may repeat or rise by one, a cell with only a preview blocks its row, and a cover must
// name exactly the members present. In the partial page, index 99 belongs to the row but has no
// manifest; in the complete cover, index 12 belongs to another row and is ignored.
TEST(RowMarks, ProjectionDecisions) {
  struct Case {
    const char* name;
    std::vector<RowCell> cells;
    // False passes a null cover, which accepts the row. An empty cover is a different input and
    // would refuse it.
    bool withCover;
    PathCover cover;
    bool moved;
  } cases[] = {
      {"columns 0 0 1 2",
       {{"t/1/r/0/c/0/p/0", "甲乙"}, {"t/1/r/0/c/0/p/1", "丙丁"}, {"t/1/r/0/c/1", "戊己"}, {"t/1/r/0/c/2", "庚辛"}},
       false, {}, true},
      {"columns 0 2", {{"t/1/r/0/c/0", "甲乙"}, {"t/1/r/0/c/2", "丙丁"}}, false, {}, false},
      {"a preview-only member", {{"t/1/r/0/c/0", "甲乙"}, {"t/1/r/0/c/1", "", "丙丁…"}}, false, {}, false},
      {"a page holds part of the row",
       {{"t/1/r/0/c/0", "甲乙"}, {"t/1/r/0/c/1", "丙丁"}},
       true,
       {{10, "t/1/r/0/c/0"}, {11, "t/1/r/0/c/1"}, {99, "t/1/r/0/c/2"}},
       false},
      {"a complete cover",
       {{"t/1/r/0/c/0", "甲乙"}, {" t/1/r/0/c/1 ", "丙丁"}},
       true,
       {{10, "t/1/r/0/c/0"}, {11, "t/1/r/0/c/1"}, {12, "t/1/r/1/c/0"}},
       true},
  };
  for (const auto& c : cases) {
    auto ms = RowManifests(c.cells);
    // The mark sits on the last cell and the leader is the first, so a projected row shows as one
    // mark in front and none at the back.
    ms.back().Marks = {{0, 1, "match", "m", "red"}};
    projectDisplayMarksToRowLeadersCovered(ms, c.withCover ? &c.cover : nullptr);
    EXPECT_EQ(ms.front().Marks.size(), c.moved ? 1u : 0u) << c.name;
    EXPECT_EQ(ms.back().Marks.size(), c.moved ? 0u : 1u) << c.name;
  }
}

TEST(RowMarks, RemapIntoTheCombinedRowText) {
  // Cell 0: "甲乙丙" and "丁戊己庚"; cell 1: "子丑寅卯辰巳午".
  auto ms = RowManifests({{"t/0/r/3/c/0/p/0", "甲乙丙"}, {"t/0/r/3/c/0/p/1", "丁戊己庚"}, {"t/0/r/3/c/1", "子丑寅卯辰巳午"}});
  ms[0].Marks = {{0, 2, "match", "own", ""}};
  ms[1].Marks = {{0, 4, "match", "m", "red"}, {4, 6, "match", "past", ""}};
  ms[2].Marks = {{2, 6, "match", "m2", ""}, {5, 99, "match", "cut", ""}, {0, 2, "match", "own", ""}};
  projectDisplayMarksToRowLeadersCovered(ms, nullptr);
  // The combined row is 3 runes, a space, 4 runes, the separator of 5 runes, then 7 runes. The
  // second member thus starts at 4, the first column ends at 8, and column 1 starts at 13; m2 at
  // [2, 6) becomes [15, 19).
  const int l1 = 3;
  const int cell0 = 3 + 1 + 4;
  EXPECT_EQ(ms[0].Marks, (std::vector<DisplayMarkDTO>{
                             {0, 2, "match", "own", ""},
                             {l1 + 1, l1 + 5, "match", "m", "red"},
                             {cell0 + 7, cell0 + 11, "match", "m2", ""},
                             {cell0 + 10, cell0 + 12, "match", "cut", ""},
                             {cell0 + 5, cell0 + 7, "match", "own", ""},
                         }));
  // The body has 4 runes, so [4, 6) is cut to nothing and cannot be moved.
  EXPECT_EQ(ms[1].Marks, (std::vector<DisplayMarkDTO>{{4, 6, "match", "past", ""}}))
      << "a mark starting at the body's end stays";
  EXPECT_TRUE(ms[2].Marks.empty());

  // Marks that become identical on the leader end up as one.
  auto twin = RowManifests({{"t/0/r/0/c/0", "甲乙"}, {"t/0/r/0/c/1", "丙丁"}});
  twin[0].Marks = {{7, 9, "match", "m", ""}};
  // Column 1 starts at 2 + 5 = 7, so [0, 2) lands on the leader's own [7, 9). The leader's mark
  // comes first and keeps its empty tier.
  twin[1].Marks = {{0, 2, "match", "m", "red"}};
  projectDisplayMarksToRowLeadersCovered(twin, nullptr);
  EXPECT_EQ(twin[0].Marks, (std::vector<DisplayMarkDTO>{{7, 9, "match", "m", ""}}));
}

}  // namespace
}  // namespace tendra::app
