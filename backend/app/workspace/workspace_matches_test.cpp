/*
 * Runs the display match projection on small hand-built and randomly generated paragraph pairs and
 * checks what comes out. Most tests take a set of paragraphs for both sides, attach stored segment
 * records to them by paragraph index, and pass both through one shared call wrapper. Two tests
 * compare the complete JSON of a fixed fixture with stored golden files, while the others check
 * one rule at a time, such as level, overlap, merge, split, sections or order. The property test
 * draws its inputs from a fixed seed and checks that spans and paint runs stay within bounds.
 */
#include "backend/app/workspace/workspace_matches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <sstream>

#include "backend/app/workspace/match_anchors.h"
#include "backend/app/workspace/workspace_spans.h"
#include "backend/app/workspace/workspace_test_fixture.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::app {
namespace {

using testing::Layout;
using testing::ParaSpec;
using testing::Segment;

// Holds the document data one projection reads. Only side A carries sections, because the
// projection takes no sections for side B.
struct Pair {
  std::vector<normalize::Paragraph> a;
  std::vector<normalize::Paragraph> b;
  std::vector<normalize::Section> sectionsA;
};

std::vector<MatchAnchorDTO> Project(const Pair& p, const std::vector<compare::SegmentRecord>& segs,
                                    bool countsOnly = false, bool exactRuns = true) {
  // The fixed values are a minimum overlap of 8 runes, same-format documents, a minimum merged
  // span of 0 and a sentence threshold of 0.25. Both row view lists are empty, so table rows have
  // to come from the paragraphs.
  return buildWorkspaceMatchesEx(8, segs, p.a, false, 0, 0.25, p.b, p.sectionsA, {}, {}, exactRuns, countsOnly);
}

// The two texts have equal length and differ in one rune, at offset 15, so an offset on one side
// names the same place on the other.
const std::string kBodyA1 = "投标人应当按照招标文件的要求编制投标文件，并对招标文件提出的实质性要求和条件作出响应。";
const std::string kBodyB1 = "投标人应当按照招标文件的要求编写投标文件，并对招标文件提出的实质性要求和条件作出响应。";
// The B text is this text behind a six-rune prefix, so offset n here is offset n + 6 there. The
// telephone number occurs on both sides and gives the shared entity that the counts test looks
// for.
const std::string kBodyA2 = "质量保证期自验收合格之日起计算三年，售后服务响应时间不超过二十四小时，联系电话0571-88886666。";
const std::string kBodyB2 = "本公司承诺：质量保证期自验收合格之日起计算三年，售后服务响应时间不超过二十四小时，联系电话0571-88886666。";
// Both texts open with the same sentence, 21 runes and a full stop, and then go on with unrelated
// ones. Offset 22 is therefore where the second sentence starts on either side.
const std::string kSentA = "投标报价包括设备费运输费安装费培训费及税费。评标委员会按照综合评分法进行评审并推荐中标候选人。";
const std::string kSentB = "投标报价包括设备费运输费安装费培训费及税费。我方另行提供三年免费上门维护及备品备件服务。";

// Body paragraphs, a same-level heading pair, a table, a TOC line.
Pair Fixture() {
  // The position in this list is the paragraph index that the segments name: 0 heading, 1 and 2
  // body, 3 to 6 a table of two rows by two columns, 7 the TOC line, 8 the half-shared text, 9 the
  // tender text. Inserting a paragraph shifts those indexes, so FixtureSegments and the tests have
  // to follow.
  std::vector<ParaSpec> a{{"第一章 投标须知", "", true, 1},
                          {kBodyA1},
                          {kBodyA2},
                          {"序号", "t/0/r/0/c/0/p/0"},
                          {"名称", "t/0/r/0/c/1/p/0"},
                          {"1", "t/0/r/1/c/0/p/0"},
                          {"服务器", "t/0/r/1/c/1/p/0"},
                          {"第一章 投标须知……………1", "", false, 0, "toc", true},
                          {kSentA},
                          {"投标函正文中的法定代表人授权委托书内容完全照抄招标文件。"}};
  // Side B starts as a copy and only texts are replaced, so both sides keep the same indexes and
  // each fixture segment can pair index i with index i.
  std::vector<ParaSpec> b = a;
  b[1].Text = kBodyB1;
  b[2].Text = kBodyB2;
  b[8].Text = kSentB;
  Pair p{Layout(a, "a"), Layout(b, "b"), {}};
  normalize::Section s0;
  s0.ID = "s1";
  s0.Title = "第一章 投标须知";
  s0.ParaStart = 0;
  s0.ParaEnd = 10;
  p.sectionsA = {s0};
  // With the id set on the paragraphs, the section does not depend on the range above.
  // SectionOfSideA clears these ids to test the range lookup.
  for (auto& para : p.a) para.SectionID = "s1";
  return p;
}

// Gives one segment per kind of match. Tests pick single records by position, for example 3 for
// the table row and 6 for the tender text, so new records belong at the end.
std::vector<compare::SegmentRecord> FixtureSegments(const Pair& p) {
  std::vector<compare::SegmentRecord> segs;
  auto clean = Segment("seg-clean", 1, 1, 0.93, kBodyA1, kBodyB1);
  // Clean ranges are in the frame of the paragraph's Start and End, whereas the local ranges
  // further down count from the beginning of the paragraph.
  clean.CleanStartA = p.a[1].Start;
  clean.CleanEndA = p.a[1].End;
  clean.CleanStartB = p.b[1].Start;
  clean.CleanEndB = p.b[1].End;
  // The spaces around the tier are part of the input, so the golden file also fixes how a padded
  // value is handled.
  clean.EvidenceTier = " red ";
  clean.TierReason = "anchor:30";
  clean.Coverage = 0.95;
  clean.DiffStructJSON = R"([{"startA":17,"endA":18,"startB":17,"endB":18}])";
  clean.SentenceBlocksJSON = "[]";
  segs.push_back(clean);

  auto local = Segment("seg-local", 2, 2, 0.72, kBodyA2, kBodyB2);
  // The same 20 runes on both sides: 0 to 20 in A are 6 to 26 in B because of the six-rune prefix
  // there.
  local.LocalStartA = 0;
  local.LocalEndA = 20;
  local.LocalStartB = 6;
  local.LocalEndB = 26;
  local.EvidenceTier = "orange";
  local.Coverage = 0.8;
  // Malformed on purpose. The projection must still return the match, and the counts test requires
  // a difference structure even on this one.
  local.DiffStructJSON = "{not json";
  local.SentenceBlocksJSON = "[]";
  segs.push_back(local);

  auto heading = Segment("seg-heading", 0, 0, 1.0, "第一章 投标须知", "第一章 投标须知");
  heading.CleanStartA = p.a[0].Start;
  heading.CleanEndA = p.a[0].End;
  heading.CleanStartB = p.b[0].Start;
  heading.CleanEndB = p.b[0].End;
  heading.DiffStructJSON = "{not json";
  segs.push_back(heading);

  // Names only paragraph 5, the first cell of the table's second row, while its text joins both
  // cells of that row.
  auto row = Segment("seg-row", 5, 5, 0.9, "1  ·  服务器", "1  ·  服务器");
  row.MatchKind = "table_row";
  row.EvidenceTier = "red";
  row.EvidenceScale = "table-row";
  segs.push_back(row);

  auto toc = Segment("seg-toc", 7, 7, 0.61, "第一章 投标须知……………1", "第一章 投标须知……………1");
  toc.SentenceBlocksJSON = "[]";
  // The second entry starts at 90 in A, far past the end of this short line, so the fixture also
  // covers a stored difference that lies outside the text.
  toc.DiffStructJSON = R"([{"startA":3,"endA":7,"startB":3,"endB":7},{"startA":90,"endA":91,"startB":3,"endB":4}])";
  segs.push_back(toc);

  auto sent = Segment("seg-sent", 8, 8, 0.66, kSentA, kSentB);
  sent.EvidenceTier = "blue";
  sent.EvidenceScale = "sentence";
  // The first block is the shared sentence without its full stop, 0 to 21. The second starts
  // behind the stop, at 22, in the part where the texts differ.
  sent.SentenceBlocksJSON =
      R"([{"tier":"red","reason":"exact:21","startA":0,"endA":21,"startB":0,"endB":21},)"
      R"({"tier":"blue","startA":22,"endA":44,"startB":22,"endB":42}])";
  segs.push_back(sent);

  // The texts are equal, so only the tender flag sets this pair apart from an ordinary copy.
  auto tender = Segment("seg-tender", 9, 9, 0.99, p.a[9].Text, p.b[9].Text);
  tender.ExcludedByTender = true;
  tender.DiffStructJSON = "[]";
  tender.SentenceBlocksJSON = "[]";
  segs.push_back(tender);
  return segs;
}

// A file that cannot be opened reads as an empty string, so a missing golden file shows up as a
// failed comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Regenerate with WORKSPACE_GOLDEN_UPDATE=1 (then read the diff before committing it).
void ExpectGolden(const Json& got, const std::string& name) {
  const std::string path = std::string(TEST_DATA_DIR) + "/" + name;
  const std::string text = got.dump(2) + "\n";
  // Only the presence of the variable counts, so a value of 0 also rewrites the file. Nothing is
  // compared in that mode and the test passes.
  if (std::getenv("WORKSPACE_GOLDEN_UPDATE") != nullptr) {
    std::ofstream(path) << text;
    return;
  }
  EXPECT_EQ(text, ReadFile(path)) << "golden " << name;
}

TEST(WorkspaceMatches, GoldenFixture) {
  const Pair p = Fixture();
  ExpectGolden(ToJson(Project(p, FixtureSegments(p))), "workspace_matches.golden.json");
}

TEST(WorkspaceMatches, GoldenFixtureCountsOnly) {
  const Pair p = Fixture();
  ExpectGolden(ToJson(Project(p, FixtureSegments(p), true)), "workspace_matches_counts.golden.json");
}

TEST(WorkspaceMatches, NoSegmentsGiveAnEmptyList) {
  const Pair p = Fixture();
  EXPECT_TRUE(Project(p, {}).empty());
  EXPECT_EQ(ToJson(std::vector<MatchAnchorDTO>{}).dump(), "[]");
}

// Returns a pointer into the list, valid only while that list lives and is not changed. A null
// result is normal for an id that a merge has absorbed or a split has replaced.
const MatchAnchorDTO* ByID(const std::vector<MatchAnchorDTO>& ms, const std::string& id) {
  for (const auto& m : ms)
    if (m.ID == id) return &m;
  return nullptr;
}

// Without a tier the score decides, with limits at 0.8 and 0.6 that belong to the upper level. Red
// gives high even at 0.1 and blue gives low even at 0.95. Orange follows the score but stops at
// medium, so 0.95 gives medium and 0.3 gives low.
TEST(WorkspaceMatches, LevelsFromScoreAndTier) {
  struct Case {
    double score;
    const char* tier;
    const char* want;
  } cases[] = {{0.8, "", "high"},        {0.79999, "", "medium"}, {0.6, "", "medium"},
               {0.59999, "", "low"},     {0.1, "red", "high"},    {0.95, "blue", "low"},
               {0.95, "orange", "medium"}, {0.7, "orange", "medium"}, {0.3, "orange", "low"}};
  const Pair p = Fixture();
  for (const auto& c : cases) {
    auto seg = Segment("s", 9, 9, c.score, "甲乙丙", "丁戊己");
    seg.EvidenceTier = c.tier;
    seg.SentenceBlocksJSON = "[]";
    auto ms = Project(p, {seg});
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].HighlightLevel, c.want) << c.score << " " << c.tier;
    EXPECT_EQ(ms[0].Tier, c.tier);
  }
}

// The runes are consecutive code points and therefore all different, so a passage cannot match
// itself at a shifted offset and its overlap length is exact.
std::string Runes(char32_t base, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) utf8::AppendRune(s, base + static_cast<char32_t>(i));
  return s;
}

TEST(WorkspaceMatches, OverlapOfTwentyRunesIsAParagraph) {
  const Pair p = Fixture();
  struct Case {
    int shared;
    const char* want;
  } cases[] = {{20, "paragraph"}, {19, "fragment"}};
  for (const auto& c : cases) {
    const std::string shared = Runes(0x4E00, c.shared);
    // The runes next to the shared passage differ between the sides, so the overlap cannot grow
    // beyond it. The cases 20 and 19 stand on either side of the paragraph limit.
    auto seg = Segment("s", 9, 9, 0.5, "甲甲" + shared + "乙乙", "丙丙" + shared + "丁丁");
    seg.SentenceBlocksJSON = "[]";
    auto ms = Project(p, {seg}, false, false);
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].OverlapRunes, c.shared);
    EXPECT_EQ(ms[0].MatchTier, c.want);
  }
}

TEST(WorkspaceMatches, ExactRunsPlaceSpansOnlyFromTwoRuns) {
  // Two shared passages of 24 and 30 runes separated by different text.
  const std::string run1 = Runes(0x4E00, 24);
  const std::string run2 = Runes(0x5000, 30);
  // The fillers have different lengths, 8 runes here and 10 in B, so the second run starts at 24 +
  // 8 = 32 in A and at 24 + 10 = 34 in B. A mix-up of the sides would show in the extra spans.
  const std::string twoA = run1 + "甲甲甲甲甲甲甲甲" + run2;
  const std::string twoB = run1 + "乙乙乙乙乙乙乙乙乙乙" + run2;
  const std::string oneA = run1 + "甲甲甲甲甲甲甲甲甲甲甲甲甲甲甲甲甲甲甲甲甲甲";
  const std::string oneB = run1 + "乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙";
  struct Case {
    const char* name;
    std::string a, b;
    bool exactRuns;
    bool tableRow;
    bool placed;
  } cases[] = {
      {"two runs", twoA, twoB, true, false, true},
      {"one run", oneA, oneB, true, false, false},
      {"exact runs off", twoA, twoB, false, false, false},
  };
  for (const auto& c : cases) {
    Pair p{Layout({{c.a}}, "a"), Layout({{c.b}}, "b"), {}};
    auto seg = Segment("s", 0, 0, 0.5, c.a, c.b);
    seg.SentenceBlocksJSON = "[]";
    auto ms = Project(p, {seg}, false, c.exactRuns);
    ASSERT_EQ(ms.size(), 1u) << c.name;
    const auto& m = ms[0];
    if (c.placed) {
      ASSERT_TRUE(m.SpanA) << c.name;
      // The main span is the first run in text order, although the overlap and the previews below
      // come from the second, which is longer.
      EXPECT_EQ(m.SpanA->LocalStart, 0) << c.name;
      EXPECT_EQ(m.SpanA->LocalEnd, 24) << c.name;
      ASSERT_EQ(m.ExtraSpansA.size(), 1u) << c.name;
      EXPECT_EQ(m.ExtraSpansA[0].LocalStart, 32) << c.name;
      ASSERT_EQ(m.ExtraSpansB.size(), 1u) << c.name;
      EXPECT_EQ(m.ExtraSpansB[0].LocalStart, 34) << c.name;
      EXPECT_EQ(m.OverlapRunes, 30) << c.name << ": the longest run gives the overlap";
      EXPECT_EQ(m.OverlapPreview, run2) << c.name;
      EXPECT_EQ(m.TextAPreview, run2) << c.name;
    } else {
      EXPECT_TRUE(m.ExtraSpansA.empty()) << c.name;
      EXPECT_NE(m.TextAPreview, run2) << c.name;
    }
  }
}

TEST(WorkspaceMatches, TableRowMatchGetsApproxAndWholeSpansWithoutARowView) {
  // No row view resolves: the side falls back to its stored ranges, then the
  // mode "approx" widens the span to the whole paragraph.
  Pair p{Layout({{"甲方负责设备安装"}}, "a"), Layout({{"乙方负责人员培训工作"}}, "b"), {}};
  auto seg = Segment("row", 0, 0, 0.3, "甲方负责设备安装", "乙方负责人员培训工作");
  seg.MatchKind = "table_row";
  auto ms = Project(p, {seg});
  ASSERT_EQ(ms.size(), 1u);
  ASSERT_TRUE(ms[0].SpanA);
  EXPECT_EQ(ms[0].SpanA->LocalEnd, 8);
  EXPECT_EQ(ms[0].SpanB->LocalEnd, 10);
  // The longest text common to both sides is only three runes. The 8 is the length of the whole A
  // text, since a row match without a row view counts as a whole.
  EXPECT_EQ(ms[0].OverlapRunes, 8);
  EXPECT_EQ(ms[0].OverlapPreview, "甲方负责设备安装");
  EXPECT_EQ(ms[0].BlockKind, "table");
  EXPECT_TRUE(ms[0].IsTableRowMatch);
  EXPECT_EQ(ms[0].NearExactMode, "");
}

// The segment names cell 5 alone. The projection has to find cell 6 through the row derived from
// the paragraphs and paint it as an extra span on the same match.
TEST(WorkspaceMatches, TableRowMatchPaintsEveryCellOfTheRow) {
  const Pair p = Fixture();
  auto ms = Project(p, {FixtureSegments(p)[3]});
  ASSERT_EQ(ms.size(), 1u);
  const auto& m = ms[0];
  ASSERT_TRUE(m.SpanA);
  EXPECT_EQ(m.SpanA->SegIndex, 5);
  ASSERT_EQ(m.ExtraSpansA.size(), 1u);
  EXPECT_EQ(m.ExtraSpansA[0].SegIndex, 6);
  ASSERT_TRUE(m.TableRowA);
  EXPECT_EQ(*m.TableRowA, (TableRowKeyDTO{0, 1, 2, {0, 1}, {1}}));
}

// Two pieces of one paragraph, four runes apart with only punctuation between
// (the gap is read from the match texts, here the whole paragraph).
const std::string kPiecesText = "投标人应当按照招标文件的要求，，，，并对招标文件提出的实质性要求作出响应";

// Builds a match on one part of the shared text, with the same offsets on both sides. The full
// text stays in the record because the gap between two pieces is read from it.
compare::SegmentRecord Piece(const std::string& id, double score, int start, int end) {
  auto s = Segment(id, 0, 0, score, kPiecesText, kPiecesText);
  s.LocalStartA = s.LocalStartB = start;
  s.LocalEndA = s.LocalEndB = end;
  s.SentenceBlocksJSON = "[]";
  return s;
}

TEST(WorkspaceMatches, MergeJoinsNeighboursUnderTheFirstId) {
  Pair p{Layout({{kPiecesText}}, "a"), Layout({{kPiecesText}}, "b"), {}};
  auto first = Piece("first", 0.9, 0, 14);
  // Orange alone would hold a score of 0.9 at medium. The level high expected at the end shows
  // that it was worked out again from the red tier taken over in the merge.
  first.EvidenceTier = "orange";
  auto second = Piece("second", 0.65, 18, 36);
  second.EvidenceTier = "red";
  // The pieces go in with the lower score first, so the surviving id cannot simply be that of the
  // first input.
  auto ms = Project(p, {second, first}, false, false);
  ASSERT_FALSE(ms.empty());
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].ID, "first") << "the higher score sorts first and keeps its id";
  EXPECT_EQ(ms[0].SpanA->LocalStart, 0);
  EXPECT_EQ(ms[0].SpanA->LocalEnd, 36);
  EXPECT_EQ(ms[0].EvidenceTier, "red") << "the stronger tier";
  EXPECT_EQ(ms[0].HighlightLevel, "high") << "level synchronised again after the merge";
}

TEST(WorkspaceMatches, TenderTextStaysOneMatchPerSetAsideSegment) {
  // The two neighbours that merge when both are copies; a sentence-scoped one
  // whose blocks split a copy into rows.
  Pair p{Layout({{kPiecesText}}, "a"), Layout({{kPiecesText}}, "b"), {}};
  const auto first = Piece("first", 0.9, 0, 14);
  const auto second = Piece("second", 0.65, 18, 36);
  auto blocks = Segment("blocks", 0, 0, 0.8, kPiecesText, kPiecesText);
  blocks.SentenceBlocksJSON =
      R"([{"tier":"red","startA":0,"endA":14,"startB":0,"endB":14},)"
      R"({"tier":"orange","startA":18,"endA":36,"startB":18,"endB":36}])";
  // The flags in aside go with segs by position, so both lists need the same length.
  struct Case {
    const char* name;
    std::vector<compare::SegmentRecord> segs;
    std::vector<bool> aside;  // per segment
    size_t shown;             // display matches
    size_t shownAside;        // of them set aside
  } cases[] = {
      {"copies merge", {first, second}, {false, false}, 1, 0},
      {"tender neighbours stay apart", {first, second}, {true, true}, 2, 2},
      {"tender next to a copy", {first, second}, {true, false}, 2, 1},
      {"a copy next to tender", {first, second}, {false, true}, 2, 1},
      {"a copy splits into its sentence rows", {blocks}, {false}, 2, 0},
      {"tender text stays whole", {blocks}, {true}, 1, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.segs.size(); ++i) c.segs[i].ExcludedByTender = c.aside[i];
    const auto ms = Project(p, c.segs, false, false);
    EXPECT_EQ(ms.size(), c.shown);
    EXPECT_EQ(static_cast<size_t>(std::count_if(ms.begin(), ms.end(), [](const auto& m) { return m.ExcludedByTender; })),
              c.shownAside);
    // A copy stays where it was, under its own id, whatever stands beside it.
    for (size_t i = 0; i < c.segs.size(); ++i) {
      // Own ids are checked only for copies in cases with tender text. In the other cases copies
      // may merge or split into rows, and then an input id need not survive.
      if (c.aside[i] || c.shownAside == 0) continue;
      const auto* kept = ByID(ms, c.segs[i].ID);
      ASSERT_NE(kept, nullptr) << c.segs[i].ID;
      EXPECT_FALSE(kept->ExcludedByTender);
      EXPECT_EQ(kept->SpanA->LocalStart, c.segs[i].LocalStartA);
    }
  }
}

TEST(WorkspaceMatches, HeadingPairIsAChapterAndNeitherMergedNorSplit) {
  const Pair p = Fixture();
  auto segs = FixtureSegments(p);
  // Heading and body are neighbours on both sides, paragraphs 0 and 1, which is what would make
  // them candidates for a merge. The fixture sets no scale on the heading, so chapter is the
  // projection's own result.
  auto ms = Project(p, {segs[2], segs[0]});
  const auto* heading = ByID(ms, "seg-heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->EvidenceScale, "chapter");
  EXPECT_EQ(heading->BlockKind, "heading");
  EXPECT_NE(ByID(ms, "seg-clean"), nullptr) << "not merged into its neighbour";
}

TEST(WorkspaceMatches, TenderExcludedRecordIsProjectedAndNearExactModeNeverShows) {
  const Pair p = Fixture();
  auto ms = Project(p, FixtureSegments(p));
  const auto* tender = ByID(ms, "seg-tender");
  ASSERT_NE(tender, nullptr);
  EXPECT_TRUE(tender->ExcludedByTender);
  ASSERT_TRUE(tender->Mark);
  for (const auto& m : ms) {
    EXPECT_EQ(m.NearExactMode, "") << m.ID;
    // The mode must be missing from the JSON altogether, while the difference structure must be
    // there for every match, including those whose stored JSON is malformed.
    EXPECT_FALSE(ToJson(m).contains("nearExactMode"));
    EXPECT_TRUE(ToJson(m).contains("diffStruct"));
  }
}

// The counts read the matches after the merge (ids, indexes, texts, spans,
// tender marks): counts only gives exactly these, and none of the rest.
TEST(WorkspaceMatches, CountsOnlyGivesWhatTheCountsRead) {
  const Pair p = Fixture();
  const auto segs = FixtureSegments(p);
  auto full = Project(p, segs);
  auto counts = Project(p, segs, true);
  // The loop compares the two lists by position, so it may only run when their sizes agree.
  ASSERT_EQ(full.size(), counts.size());
  EXPECT_EQ(countVisibleMatchAnchorsDTO(counts), countVisibleMatchAnchorsDTO(full));
  // Guards the check for empty entities below, which would prove nothing if the full projection
  // found no entity either.
  bool entities = false;
  for (size_t i = 0; i < full.size(); ++i) {
    const Json c = ToJson(counts[i]);
    const Json f = ToJson(full[i]);
    for (const char* key : {"id", "segAIndex", "segBIndex", "textA", "textB", "spanA", "spanB", "extraSpansA",
                            "extraSpansB", "excludedByTender", "sectionId", "evidenceScale"})
      EXPECT_EQ(c.value(key, Json()), f.value(key, Json())) << full[i].ID << " " << key;
    // Spans found from the overlap text (the heading and the TOC line carry
    // neither a clean nor a local range) are found as the full projection finds them.
    if (full[i].ID == "seg-heading" || full[i].ID == "seg-toc") EXPECT_TRUE(counts[i].SpanA) << full[i].ID;
    entities = entities || !full[i].EntityKinds.empty();
    EXPECT_TRUE(counts[i].EntityKinds.empty()) << counts[i].ID;
    EXPECT_TRUE(counts[i].SentenceHits.empty()) << counts[i].ID;
    EXPECT_FALSE(counts[i].DiffStruct) << counts[i].ID;
    EXPECT_FALSE(counts[i].PaintIr) << counts[i].ID;
    EXPECT_FALSE(counts[i].Mark) << counts[i].ID;
    EXPECT_FALSE(counts[i].TableRowA) << counts[i].ID;
    EXPECT_TRUE(counts[i].ClusterID.empty()) << counts[i].ID;
    EXPECT_TRUE(full[i].DiffStruct) << full[i].ID;
    EXPECT_TRUE(full[i].Mark) << full[i].ID;
  }
  EXPECT_TRUE(entities) << "the fixture's telephone number is an entity both bids name";
}

// ---- property: spans stay inside their paragraphs, paint runs cover the texts ----

struct Gen {
  // A xorshift generator. The state must not be zero, since it would then stay zero, and n must
  // not be zero because of the remainder. Every call moves the state, so one added call changes
  // all inputs generated after it.
  uint64_t s;
  uint32_t Next(uint32_t n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s % n);
  }
};

// The small alphabet makes unrelated texts share runes and short passages by chance, and its
// punctuation also gives sentence breaks.
std::string GenText(Gen& g, int runes) {
  static const char32_t kAlphabet[] = U"投标人应当按照招文件的要求编制并对提出实质性和条件作响质量保证期自验收合格之日起计算，。；、 0123";
  const uint32_t n = static_cast<uint32_t>(std::char_traits<char32_t>::length(kAlphabet));
  std::string s;
  for (int i = 0; i < runes; ++i) utf8::AppendRune(s, kAlphabet[g.Next(n)]);
  return s;
}

// Makes a near copy by overwriting up to three runes, where a position may be hit twice. The rune
// written is not in the generator's alphabet, so each hit is a real difference. In about one of
// three cases a two-rune prefix shifts all offsets.
std::string Edit(Gen& g, const std::string& text) {
  std::u32string r = utf8::ToRunes(text);
  for (int k = 0; k < 3 && !r.empty(); ++k) r[g.Next(static_cast<uint32_t>(r.size()))] = U'改';
  if (g.Next(3) == 0) r.insert(0, U"前缀");
  return utf8::FromRunes(r);
}

// A piece of the paragraph's display text, with its offsets there.
std::string Sub(Gen& g, const std::string& raw, int& start, int& end) {
  const std::string text = parse::StripLegacyMarkup(raw);
  const int n = static_cast<int>(utf8::RuneCount(text));
  start = static_cast<int>(g.Next(static_cast<uint32_t>(std::max(1, n / 2))));
  // The piece has at least five runes for the lengths used here and is cut at the end of the text.
  // With n = 10, start is at most 4 and end lies between start + 5 and 10.
  end = std::min(n, start + 5 + static_cast<int>(g.Next(static_cast<uint32_t>(std::max(1, n)))));
  return utf8::FromRunes(utf8::ToRunes(text).substr(start, end - start));
}

// Accepts an absent or empty span. A SegIndex of 0 is looked up under the match's own index for
// that side. A failed ASSERT leaves only this helper, so the test goes on with the next span.
void ExpectInside(const std::optional<MatchSpanDTO>& s, const std::vector<normalize::Paragraph>& ps, int side,
                  const std::string& what) {
  if (!s || s->LocalStart >= s->LocalEnd) return;
  const normalize::Paragraph* p = paragraphByIndex(ps, s->SegIndex != 0 ? s->SegIndex : side);
  ASSERT_NE(p, nullptr) << what;
  const int n = static_cast<int>(utf8::RuneCount(parse::StripLegacyMarkup(p->Text)));
  EXPECT_GE(s->LocalStart, 0) << what;
  EXPECT_LE(s->LocalEnd, n) << what;
}

// Requires the runs to follow each other from 0 to the end of the text without gap, overlap or
// empty run. For ten runes, 0 to 4 and 4 to 10 pass, whereas 0 to 4 and 5 to 10 fail at the second
// start.
void ExpectCover(const std::vector<PaintRunDTO>& runs, const std::string& text, const std::string& what) {
  const int n = static_cast<int>(utf8::RuneCount(text));
  int at = 0;
  for (const auto& r : runs) {
    EXPECT_EQ(r.Start, at) << what;
    EXPECT_LT(r.Start, r.End) << what;
    at = r.End;
  }
  if (n > 0) {
    EXPECT_EQ(at, n) << what;
  }
}

TEST(WorkspaceMatchesProperty, SpansInsideParagraphsAndRunsCoverTexts) {
  Gen g{0x5EED1234ABCDULL};
  for (int round = 0; round < 40; ++round) {
    std::vector<ParaSpec> sa, sb;
    const int n = 4 + static_cast<int>(g.Next(8));
    for (int i = 0; i < n; ++i) {
      std::string t = GenText(g, 10 + static_cast<int>(g.Next(70)));
      sa.push_back({t});
      // About one paragraph in four gets an unrelated text, so the projection also has to place
      // spans where the two sides have little in common.
      sb.push_back({g.Next(4) == 0 ? GenText(g, 30) : Edit(g, t)});
    }
    Pair p{Layout(sa, "a"), Layout(sb, "b"), {}};
    std::vector<compare::SegmentRecord> segs;
    for (int i = 0; i < n; ++i) {
      // Pairs a paragraph with the one at its own index or the next, capped at the last, so some B
      // paragraphs are named by two segments.
      const int j = std::min(n - 1, i + static_cast<int>(g.Next(2)));
      auto seg = Segment("g" + std::to_string(i), i, j, 0.3 + 0.7 * g.Next(100) / 100.0, p.a[i].Text, p.b[j].Text);
      switch (g.Next(4)) {
        case 0: {  // a clean range inside the paragraphs
          seg.CleanStartA = p.a[i].Start + 1;
          seg.CleanEndA = p.a[i].End;
          seg.CleanStartB = p.b[j].Start + 1;
          seg.CleanEndB = p.b[j].End;
          break;
        }
        case 1: {  // local offsets of a piece
          int s0 = 0, e0 = 0;
          seg.TextA = Sub(g, p.a[i].Text, s0, e0);
          seg.LocalStartA = s0;
          seg.LocalEndA = e0;
          // The same two variables are filled again for side B, so the A offsets have to be stored
          // before this call.
          seg.TextB = Sub(g, p.b[j].Text, s0, e0);
          seg.LocalStartB = s0;
          seg.LocalEndB = e0;
          break;
        }
        case 2:
          seg.EvidenceTier = g.Next(2) ? "red" : "orange";
          break;
        default:
          break;
      }
      seg.SentenceBlocksJSON = g.Next(2) ? "[]" : "";
      segs.push_back(seg);
    }
    for (const auto& m : Project(p, segs)) {
      const std::string what = "round " + std::to_string(round) + " " + m.ID;
      ExpectInside(m.SpanA, p.a, m.SegAIndex, what + " spanA");
      ExpectInside(m.SpanB, p.b, m.SegBIndex, what + " spanB");
      for (const auto& s : m.ExtraSpansA) ExpectInside(s, p.a, m.SegAIndex, what + " extraA");
      for (const auto& s : m.ExtraSpansB) ExpectInside(s, p.b, m.SegBIndex, what + " extraB");
      if (m.PaintIr) {
        ExpectCover(m.PaintIr->RunsA, m.TextA, what + " runsA");
        ExpectCover(m.PaintIr->RunsB, m.TextB, what + " runsB");
      }
    }
  }
}

}  // namespace
}  // namespace tendra::app

namespace tendra::app {
namespace {

TEST(WorkspaceMatches, SectionOfSideA) {
  Pair p = Fixture();
  // The fixture puts a section id on every A paragraph, which would win over the ranges under
  // test.
  for (auto& para : p.a) para.SectionID.clear();
  normalize::Section first, later, damaged;
  first.ID = "s1";
  first.Title = "总则";
  first.ParaStart = 0;
  first.ParaEnd = 5;
  later.ID = "s2";
  later.Title = "技术部分";
  later.ParaStart = 2;
  later.ParaEnd = 4;
  // A damaged range must not make the map run past the paragraphs.
  damaged.ID = "s3";
  damaged.Title = "其他";
  damaged.ParaStart = 8;
  damaged.ParaEnd = std::numeric_limits<int>::max();
  p.sectionsA = {first, later, damaged};
  p.a[9].SectionID = "s1";  // a section id on the paragraph wins over the ranges
  auto segs = FixtureSegments(p);
  // The segments lie on paragraphs 1, 2 and 9. Paragraph 1 is only in the first range, 2 is in the
  // first and the later one, and 9 is in the damaged range but has its own id. Sections are filled
  // in although only counts are asked for.
  auto ms = Project(p, {segs[0], segs[1], segs[6]}, true);
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[0].SectionID, "s1");
  EXPECT_EQ(ms[1].SectionID, "s2") << "a later section overwrites an earlier one";
  EXPECT_EQ(ms[1].SectionTitle, "技术部分");
  EXPECT_EQ(ms[2].SectionID, "s1");
}

TEST(WorkspaceMatches, EqualIndexPairsKeepTheOrderOfTheMergedLists) {
  // At one index pair: a plain match, a table-row match and a chapter match;
  // they come out as merged list, chapter list, table-row list.
  const std::string text = "甲方负责设备安装调试及人员培训工作";
  Pair p{Layout({{text}}, "a"), Layout({{text}}, "b"), {}};
  auto row = Segment("row", 0, 0, 0.9, text, text);
  row.MatchKind = "table_row";
  auto chapter = Segment("chapter", 0, 0, 0.8, text, text);
  chapter.EvidenceScale = "chapter";
  auto plain = Segment("plain", 0, 0, 0.7, text, text);
  plain.SentenceBlocksJSON = "[]";
  // The input order and the descending scores 0.9, 0.8 and 0.7 both run against the expected
  // order, so neither of them can produce it by accident.
  auto ms = Project(p, {row, chapter, plain}, true);
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[0].ID, "plain");
  EXPECT_EQ(ms[1].ID, "chapter");
  EXPECT_EQ(ms[2].ID, "row");
}

}  // namespace
}  // namespace tendra::app
