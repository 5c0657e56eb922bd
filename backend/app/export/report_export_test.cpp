// The project report export: the passages built from hand-made workspaces and
// stored segments, the pair limits, the fallback and the stale refusal, and the
// bound export over a real store, written to disk and read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "backend/app/export/report_export.h"
#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/metadata/service.h"
#include "backend/domain/report/report_test_support.h"
#include "backend/platform/shell/dispatch.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using report::testing::ReadBack;
using report::testing::Runes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- hand-made workspaces ------------------------------------------------------------------

TableRowViewRowDTO Row(int row, int leader, std::vector<int> members, std::string combined,
                       std::vector<TableViewCellDTO> cells = {}) {
  // The leader is not added to the members by itself; the calls below list it in both places, so
  // that coverage includes the leader's paragraph.
  TableRowViewRowDTO r;
  r.Row = row;
  r.LeaderSegIndex = leader;
  r.MemberSegIndexes = std::move(members);
  r.CombinedText = std::move(combined);
  r.Cells = std::move(cells);
  return r;
}

// text and preview are empty unless given, so a case can choose which of the three fields has to
// supply the paragraph's text.
ParagraphManifestDTO Para(int index, std::string display, std::string text = "", std::string preview = "") {
  ParagraphManifestDTO p;
  p.Index = index;
  p.DisplayText = std::move(display);
  p.Text = std::move(text);
  p.TextPreview = std::move(preview);
  return p;
}

// The previews stay empty, and the range "paragraph" keeps the summary made from the sentence
// hits; a case about either sets the field itself.
MatchAnchorDTO Body(std::string id, int a, int b, std::string textA, std::string textB) {
  MatchAnchorDTO m;
  m.ID = std::move(id);
  m.SegAIndex = a;
  m.SegBIndex = b;
  m.TextA = std::move(textA);
  m.TextB = std::move(textB);
  m.Score = 0.9;
  m.MatchTier = "anchor";
  m.BlockKind = "body";
  m.BodyRange = "paragraph";
  return m;
}

// MatchTier is left at Body's "anchor", so a "table_row" tier seen in a result can only have been
// set by buildWorkspaceExportRows.
MatchAnchorDTO TableMatch(std::string id, int a, int b, std::string textA, std::string textB) {
  MatchAnchorDTO m = Body(std::move(id), a, b, std::move(textA), std::move(textB));
  m.IsTableRowMatch = true;
  m.BlockKind = "table";
  return m;
}

TEST(ReportExportRows, ResolvingATableRowPrefersTheSameTextThenTheNearestRow) {
  TableRowViewDTO view;
  view.TableOrd = 1;
  // The rows led by 20 and 30 share their text on purpose: only the distance to the asked index
  // can separate them.
  view.Rows = {Row(0, 5, {5, 6}, "甲乙"), Row(1, 20, {20, 21}, "丙丁"), Row(2, 30, {30}, "丙丁"),
               Row(3, 40, {40, 41}, "戊")};
  // The list needs a name of its own: the index points into it, and the overload that takes a
  // temporary is deleted.
  const std::vector<TableRowViewDTO> views = {view};
  const ExportSideIndex side = buildExportSideIndex(views, {});
  struct Case {
    const char* name;
    int seg;
    std::string text;
    // The two distance cases run on leaders 20 and 30. From 26 the distances are 6 and 4, so 30
    // wins; from 25 both are 5 and the earlier row, 20, is kept.
    int wantLeader;  // -1: none
  } cases[] = {
      {"the leader with the same text", 5, "甲乙", 5},
      {"a member with the same text", 6, "甲乙", 5},
      {"the leader takes any text when the text is blank", 5, "  ", 5},
      {"the text wins over the index: the row with that text", 5, "丙丁", 20},
      {"of two rows with the text, the nearest leader", 26, "丙丁", 30},
      {"equally near: the earlier row", 25, "丙丁", 20},
      {"no row has the text: the member row regardless", 41, "无关", 40},
      {"neither index nor text", 99, "无关", -1},
  };
  for (const auto& c : cases) {
    const TableRowViewRowDTO* got = resolveExportTableRow(side, c.seg, c.text);
    EXPECT_EQ(got ? got->LeaderSegIndex : -1, c.wantLeader) << c.name;
  }
}

// A workspace with one table on each side, a table-row match over them, a body
// match on a member paragraph of the matched row and one elsewhere.
PairWorkspaceDTO TableWorkspace() {
  PairWorkspaceDTO ws;
  TableRowViewDTO a;
  a.TableOrd = 2;
  // Only the second row, led by 12, is matched below. The first is there so that picking a row by
  // its place in the table would give the wrong one.
  a.Rows = {Row(0, 10, {10, 11}, "名称  ·  数量", {{0, "", {10}, 1, 1}, {1, "", {11}, 1, 1}}),
            Row(3, 12, {12, 13}, "钢筋  ·  5吨", {{0, "", {12}, 1, 1}, {1, "", {13}, 1, 1}})};
  TableRowViewDTO b;
  b.TableOrd = 4;
  b.Rows = {Row(1, 50, {50, 51}, "钢筋  ·  5吨", {{0, "", {50}, 1, 1}, {1, "", {51}, 1, 1}})};
  ws.TableRowViewsA = {a};
  ws.TableRowViewsB = {b};
  // The paragraphs use each step of the text fallback: 12 has a display text to trim, 13 only a
  // text and, on side B, 51 only a preview. The expected cells come out right only if all three
  // steps work.
  ws.ParagraphsA = {Para(10, "名称"), Para(11, "数量"), Para(12, " 钢筋 "), Para(13, "", "5吨")};
  ws.ParagraphsB = {Para(50, "钢筋"), Para(51, "", "", "5吨")};
  MatchAnchorDTO row = TableMatch("t1", 12, 50, "钢筋  ·  5吨", "钢筋  ·  5吨");
  row.SectionTitle = "材料表";
  row.ClusterID = "c1";
  // The page is set for A alone and the label for B alone, so copying a value to the wrong side
  // would show.
  row.PageA = 3;
  row.PageLabelB = "iv";
  // The two member matches test one side each: 13 is covered on A while 70 lies in no row, and 51
  // is covered on B while 80 lies in no row. The last match touches no table and has to stay.
  ws.Matches = {row, Body("b-member-a", 13, 70, "5吨", "5吨"), Body("b-member-b", 80, 51, "5吨", "5吨"),
                Body("b-free", 90, 91, "项目经理负责全部施工", "项目经理负责全部施工组织")};
  return ws;
}

TEST(ReportExportRows, ATableRowMatchGivesOneRowWithItsCellsAndCoversItsMembers) {
  const auto rows = buildWorkspaceExportRows(kExportTextCut, kExportRowLimit, TableWorkspace());
  ASSERT_EQ(rows.size(), 2u);  // the matches on the row's members repeat it
  const auto& t = rows[0];
  EXPECT_TRUE(t.IsTableRow);
  EXPECT_EQ(t.MatchTier, "table_row");
  // Side B's table has ordinal 4, so 2 shows that side A is asked first.
  EXPECT_EQ(t.TableOrd, 2);
  EXPECT_EQ(t.RowA, 3);
  EXPECT_EQ(t.RowB, 1);
  // The cells were given as columns 0 and 1; the written form counts from one.
  EXPECT_EQ(t.CellsA, "列1「钢筋」；列2「5吨」");
  EXPECT_EQ(t.CellsB, "列1「钢筋」；列2「5吨」");
  // The preview repeats the formatted cells, not the combined text the match carried.
  EXPECT_EQ(t.TextAPreview, t.CellsA);
  EXPECT_EQ(t.SectionTitle, "材料表");
  EXPECT_EQ(t.ClusterID, "c1");
  EXPECT_EQ(t.PageA, 3);
  EXPECT_EQ(t.PageLabelB, "iv");
  EXPECT_EQ(t.DiffSummary, "完全一致");
  EXPECT_EQ(rows[1].SegAIndex, 90);
  EXPECT_FALSE(rows[1].IsTableRow);
  EXPECT_EQ(rows[1].MatchTier, "anchor");
  EXPECT_EQ(rows[1].TableOrd, 0);
  // The two texts agree up to the last two characters, which only B has.
  EXPECT_THAT(rows[1].DiffSummary, HasSubstr("B独有「组织」"));
}

TEST(ReportExportRows, UnresolvedRowsAndTableOrdinalsFallBack) {
  PairWorkspaceDTO ws = TableWorkspace();
  // Side A's table has ordinal 0: the row's ordinal is side B's.
  ws.TableRowViewsA[0].TableOrd = 0;
  // The braced list copies the first match before the assignment replaces the old ones, so reading
  // ws.Matches on the right is sound. Segments 300 and 301 are in no row and their texts equal
  // none, so neither lookup can succeed.
  ws.Matches = {ws.Matches[0], TableMatch("t-none", 300, 301, "无表行A", "无表行B")};
  const auto rows = buildWorkspaceExportRows(kExportTextCut, kExportRowLimit, ws);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].TableOrd, 4);
  const auto& none = rows[1];
  // The row is still marked as a table row: the flag follows the match, not the success of the
  // lookup.
  EXPECT_TRUE(none.IsTableRow);
  EXPECT_EQ(none.TableOrd, 0);
  EXPECT_EQ(none.RowA, 0);
  EXPECT_EQ(none.RowB, 0);
  EXPECT_EQ(none.CellsA, "");
  EXPECT_EQ(none.CellsB, "");
  // Without cells the column falls back to the match's own text.
  EXPECT_EQ(none.TextAPreview, "无表行A");
  EXPECT_EQ(none.TextBPreview, "无表行B");
}

TEST(ReportExportRows, TenderTextIsLeftOutEverywhere) {
  PairWorkspaceDTO ws = TableWorkspace();
  // An excluded table-row match neither gives a row nor covers its members.
  ws.Matches[0].ExcludedByTender = true;
  // The fourth match is the free body match, which would otherwise give the row with segment 90.
  ws.Matches[3].ExcludedByTender = true;
  const auto rows = buildWorkspaceExportRows(kExportTextCut, kExportRowLimit, ws);
  std::vector<int64_t> segs;
  for (const auto& r : rows) segs.push_back(r.SegAIndex);
  // With the table-row match excluded nothing is covered, so the two matches on its member
  // paragraphs come back, in match order.
  EXPECT_THAT(segs, ElementsAre(13, 80));
}

TEST(ReportExportRows, SentenceSummaries) {
  MatchAnchorDTO withHits = Body("h", 1, 1, "一。二。三。", "一。二。三。");
  // Hits count sentences from 0 and the summary from 1, so the pair 0 and 2 reads "句1↔3". The
  // second hit has no text of its own, which brings in its overlap preview.
  withHits.SentenceHits = {{0, 2, 1, "第一句", "", "", 0, 0, 0, 0, ""}, {3, 3, 1, "", "", "重叠", 0, 0, 0, 0, ""}};
  MatchAnchorDTO sentence = withHits;
  sentence.ID = "s";
  sentence.SegAIndex = 2;
  // The odd capitals check that range and block kind are compared without regard to case.
  sentence.BodyRange = "Sentence";
  sentence.BlockKind = "BODY";
  // Side A's equal text is blank, so side B's is used, trimmed of its spaces.
  sentence.EqualTextA = "  ";
  sentence.EqualTextB = " 相同的句子 ";
  MatchAnchorDTO emptyEqual = sentence;
  emptyEqual.SegAIndex = 3;
  // Now both equal texts are blank. The expected summary is empty although the match still carries
  // hits, so a sentence match does not fall back to them.
  emptyEqual.EqualTextB = "";
  PairWorkspaceDTO ws;
  ws.Matches = {withHits, sentence, emptyEqual};
  const auto rows = buildWorkspaceExportRows(kExportTextCut, kExportRowLimit, ws);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].SentenceSummary, "句1↔3 第一句；句4↔4 重叠");
  EXPECT_EQ(rows[1].SentenceSummary, "相同的句子");
  EXPECT_EQ(rows[2].SentenceSummary, "");
}

TEST(ReportExportRows, TextsAreCutAndRowsLimited) {
  struct Case {
    const char* name;
    size_t runes;
    std::string want;
  } cases[] = {
      {"4,000 runes stay whole", 4000, Runes("字", 4000)},
      {"4,001 runes are cut with a mark", 4001, Runes("字", 4000) + "…"},
  };
  for (const auto& c : cases) {
    PairWorkspaceDTO ws;
    // The character takes three bytes in UTF-8, so 4,000 of them are 12,000 bytes; a cut counted
    // in bytes would already fail the first case.
    ws.Matches = {Body("m", 1, 1, Runes("字", c.runes), "短")};
    const auto rows = buildWorkspaceExportRows(kExportTextCut, kExportRowLimit, ws);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].TextAPreview, c.want) << c.name;
    EXPECT_EQ(rows[0].TextBPreview, "短") << c.name;
  }
  // A workspace's matches carry no texts: the previews stand in.
  PairWorkspaceDTO previews;
  // The two sides are missing in different ways, spaces on A and an empty string on B; both must
  // lead to the preview.
  MatchAnchorDTO m = Body("p", 1, 1, "  ", "");
  m.TextAPreview = "预览A";
  m.TextBPreview = "预览B";
  previews.Matches = {m};
  const auto rows = buildWorkspaceExportRows(kExportTextCut, kExportRowLimit, previews);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].TextAPreview, "预览A");
  EXPECT_EQ(rows[0].TextBPreview, "预览B");

  PairWorkspaceDTO many;
  // Each match has its own index, so the last row tells which ones were kept: 4999 means the first
  // 5,000 in match order.
  for (int i = 0; i < 6000; ++i) many.Matches.push_back(Body(std::to_string(i), i, i, "甲", "乙"));
  const auto limited = buildWorkspaceExportRows(kExportTextCut, kExportRowLimit, many);
  ASSERT_EQ(limited.size(), 5000u);
  EXPECT_EQ(limited.back().SegAIndex, 4999);
}

// ---- stored segments ---------------------------------------------------------------------------

compare::SegmentRecord Seg(std::string kind, std::string a, std::string b, double score = 0.8) {
  // The segment indexes are fixed and differ from each other, so a result with the sides exchanged
  // would show.
  compare::SegmentRecord s;
  s.ID = NewUuid();
  s.MatchKind = std::move(kind);
  s.TextA = std::move(a);
  s.TextB = std::move(b);
  s.Score = score;
  s.SegAIndex = 4;
  s.SegBIndex = 7;
  return s;
}

TEST(ReportExportRows, StoredSegmentsGiveRowsOfTheirSimilarPassagesOnly) {
  const std::string shared =
      "投标人应当按照招标文件的要求编制投标文件并按时递交全部资料。投标人对投标文件的真实性、准确性和完整性负责。";
  // Five segments go in and three come out: the fingerprint and entity review kinds are dropped,
  // and the order of the others is kept. The last one is a single rune over the cut.
  const auto rows = exportRowsFromSegments({Seg("", shared, shared), Seg("fingerprint", "a", "a"),
                                            Seg("table_row", "名称  ·  数量", "名称  ·  数量"),
                                            Seg("entity_review", "b", "b"), Seg("confirmed", Runes("字", 4001), "x")},
                                           0.25, kExportTextCut, kExportRowLimit);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].SegAIndex, 4);
  EXPECT_EQ(rows[0].SegBIndex, 7);
  EXPECT_EQ(rows[0].MatchTier, "");
  EXPECT_FALSE(rows[0].IsTableRow);
  EXPECT_EQ(rows[0].DiffSummary, "完全一致");
  // Only the first sentence pair is checked, since the hits are computed from the texts here
  // rather than given.
  EXPECT_THAT(rows[0].SentenceSummary, HasSubstr("句1↔1"));
  EXPECT_EQ(rows[0].SectionTitle, "");
  EXPECT_EQ(rows[1].MatchTier, "table_row");
  EXPECT_TRUE(rows[1].IsTableRow);
  // No table views are consulted for stored segments, so a table row has no ordinal.
  EXPECT_EQ(rows[1].TableOrd, 0);
  EXPECT_EQ(rows[2].TextAPreview, Runes("字", 4000) + "…");

  // One segment more than the limit is enough to show that the list is cut at 5,000.
  std::vector<compare::SegmentRecord> many(5001, Seg("", "甲", "乙"));
  EXPECT_EQ(exportRowsFromSegments(many, 0.25, kExportTextCut, kExportRowLimit).size(), 5000u);
}

TEST(ReportExportRows, TheSentenceThresholdOfStoredSegments) {
  compare::Job own;
  own.Config.SegmentMatchThreshold = 0.4;
  compare::Job unset;
  unset.Config.SegmentMatchThreshold = 0;
  EXPECT_DOUBLE_EQ(segmentThresholdFromJob(&own), 0.4);
  // The presets are read, not written out as numbers, so the test checks which preset is chosen
  // and survives a change of its value.
  EXPECT_DOUBLE_EQ(segmentThresholdFromJob(&unset), compare::AnalysisTierPresetForMode("strict").SegmentMatchThreshold);
  EXPECT_DOUBLE_EQ(segmentThresholdFromJob(nullptr),
                   compare::AnalysisTierPresetForMode("standard").SegmentMatchThreshold);
}

// ---- the details of the ranked pairs -------------------------------------------------------

CompareResultDTO Ranked(int n) {
  // Ids and names count from 1 while positions count from 0: TopPairs[2] is the pair "p3".
  CompareResultDTO r;
  for (int i = 1; i <= n; ++i) {
    PairSummaryDTO p;
    p.PairID = "p" + std::to_string(i);
    p.DocAName = "甲" + std::to_string(i);
    p.DocBName = "乙" + std::to_string(i);
    r.TopPairs.push_back(p);
  }
  return r;
}

PairWorkspaceDTO OneMatch(const std::string& pairId) {
  PairWorkspaceDTO ws;
  ws.PairID = pairId;
  ws.Matches = {Body(pairId, 1, 2, "同一段文字", "同一段文字")};
  return ws;
}

TEST(ReportExportDetails, TheFirstThirtyPositionsWithAPairIDInRankOrder) {
  CompareResultDTO r = Ranked(35);
  // Position 2 is "p3".
  r.TopPairs[2].PairID = "";  // still takes its position
  std::vector<std::string> asked;
  ExportEvidenceSources src;
  src.workspace = [&](const std::string& id) -> Result<PairWorkspaceDTO> {
    // The ids are recorded to show that no workspace is requested for the blank pair or beyond the
    // limit. segmentRows can stay unset, as no request here fails.
    asked.push_back(id);
    return OneMatch(id);
  };
  auto details = buildExportEvidenceDetails(r, src);
  ASSERT_TRUE(details) << details.error().Text();
  ASSERT_EQ(details->size(), 29u);
  EXPECT_EQ(asked.size(), 29u);
  // Ending at "p30" and not "p31" shows that the limit counts positions rather than details.
  EXPECT_EQ(asked.back(), "p30");
  EXPECT_EQ((*details)[0].DocAName, "甲1");
  // The third detail comes from the fourth pair, because the blank third one left no gap in the
  // list.
  EXPECT_EQ((*details)[2].DocBName, "乙4");
  EXPECT_EQ((*details)[0].Rows.size(), 1u);
}

TEST(ReportExportDetails, AFailedWorkspaceFallsBackToStoredRowsAStaleOneFailsTheExport) {
  // Each pair takes a different way: p1 has a workspace, p2 falls back to stored rows, and p3
  // fails in both sources.
  CompareResultDTO r = Ranked(3);
  ExportEvidenceSources src;
  src.workspace = [](const std::string& id) -> Result<PairWorkspaceDTO> {
    if (id == "p1") {
      PairWorkspaceDTO ws = OneMatch(id);
      // The two titles, the count 3 and the coverage 0.5 are the values carried into the detail;
      // the section ids and the 0.9 are not.
      ws.SectionDupStats = {{"s1", "第一章", "s2", "第一章 总则", 0.9, 3, 0.5}};
      return ws;
    }
    return Fail("[ERR_NOT_FOUND] 文档不存在");
  };
  src.segmentRows = [](const std::string& id) -> Result<std::vector<report::EvidenceExportRow>> {
    if (id == "p3") return Fail("disk I/O error");
    report::EvidenceExportRow row;
    // No workspace match in this test has segment 42, so finding it proves that the row came from
    // the stored segments.
    row.SegAIndex = 42;
    return std::vector<report::EvidenceExportRow>{row};
  };
  auto details = buildExportEvidenceDetails(r, src);
  ASSERT_TRUE(details) << details.error().Text();
  ASSERT_EQ(details->size(), 2u);  // p3's segments cannot be listed: left out
  ASSERT_EQ((*details)[0].SectionDups.size(), 1u);
  EXPECT_EQ((*details)[0].SectionDups[0].SectionBTitle, "第一章 总则");
  EXPECT_EQ((*details)[0].SectionDups[0].MatchCount, 3);
  EXPECT_DOUBLE_EQ((*details)[0].SectionDups[0].Coverage, 0.5);
  ASSERT_EQ((*details)[1].Rows.size(), 1u);
  EXPECT_EQ((*details)[1].Rows[0].SegAIndex, 42);
  // Section statistics come only from a workspace, so a pair that fell back has none.
  EXPECT_TRUE((*details)[1].SectionDups.empty());

  src.workspace = [](const std::string& id) -> Result<PairWorkspaceDTO> {
    // segmentRows would still answer for p2, so the failure shows that staleness bypasses the
    // fallback. It also discards the detail already made for p1.
    if (id == "p2") return Fail("[ERR_WORKSPACE_STALE] NormID 不一致：A缺1 B缺0 空键0；请重新分析后再打开对照阅读");
    return OneMatch(id);
  };
  auto stale = buildExportEvidenceDetails(r, src);
  ASSERT_FALSE(stale);
  EXPECT_THAT(stale.error().Text(), HasSubstr("[ERR_WORKSPACE_STALE] NormID 不一致"));
}

TEST(ReportExportDetails, TheOverviewPartCopiesWhatTheWorkbookShows) {
  CompareResultDTO r;
  PairSummaryDTO p;
  p.DocAName = "甲";
  p.DocBName = "乙";
  p.RiskLevel = "high";
  p.Scores.FormatScore = 0.675;
  // The six counts of the pair are the numbers 1 to 6, each used once, so two fields exchanged in
  // the copy cannot go unnoticed.
  p.SegmentCount = 3;
  p.FocusKeywordHitCount = 2;
  p.ImageExactCount = 1;
  p.ImageSimilarCount = 4;
  p.FingerprintHintCount = 5;
  p.ExcludedSegmentCount = 6;
  p.SameFile = true;
  p.RiskTriggers = {"content", "image"};
  p.StructureCapabilityA = "full";
  p.StructureNoteB = "无目录";
  // The second pair is left at its defaults, which brings the case of unset metadata flags into
  // the same run.
  r.TopPairs = {p, PairSummaryDTO{}};
  r.TopPairs[0].MetadataFlags = std::vector<std::string>{"same_author"};
  MatrixCellDTO c;
  c.DocAID = "a";
  c.DocBID = "b";
  c.RiskLevel = "low";
  c.FormatScore = 0.5;
  c.SegmentCount = 7;
  c.RiskTriggers = {"x"};
  r.Matrix = {c};
  r.Documents = {{"a", "甲.docx", "h"}};
  const auto out = compareResultFromDTO(r);
  ASSERT_EQ(out.TopPairs.size(), 2u);
  const auto& s = out.TopPairs[0];
  EXPECT_EQ(s.RiskLevel, "high");
  EXPECT_DOUBLE_EQ(s.Scores.FormatScore, 0.675);
  EXPECT_EQ(s.SegmentCount, 3);
  EXPECT_EQ(s.FocusKeywordHitCount, 2);
  EXPECT_EQ(s.ImageExactCount, 1);
  EXPECT_EQ(s.ImageSimilarCount, 4);
  EXPECT_EQ(s.FingerprintHintCount, 5);
  EXPECT_EQ(s.ExcludedSegmentCount, 6);
  EXPECT_TRUE(s.SameFile);
  EXPECT_THAT(s.MetadataFlags, ElementsAre("same_author"));
  EXPECT_THAT(s.RiskTriggers, ElementsAre("content", "image"));
  EXPECT_EQ(s.StructureCapabilityA, "full");
  EXPECT_EQ(s.StructureNoteB, "无目录");
  EXPECT_TRUE(out.TopPairs[1].MetadataFlags.empty());
  ASSERT_EQ(out.Matrix.size(), 1u);
  EXPECT_EQ(out.Matrix[0].DocBID, "b");
  EXPECT_DOUBLE_EQ(out.Matrix[0].FormatScore, 0.5);
  EXPECT_EQ(out.Matrix[0].SegmentCount, 7);
  ASSERT_EQ(out.Documents.size(), 1u);
  EXPECT_EQ(out.Documents[0].Name, "甲.docx");
  // No exclusion statistics were given yet, so the result must have none, not a record of zeros.
  EXPECT_FALSE(out.TenderExclusion);
  // The first, second and last values of the positional copy are set and the two between stay at
  // their defaults, so a shift in the order would move the 9 or the 2.
  r.TenderExclusion = TenderExclusionStatsDTO{.Enabled = true, .TenderParagraphCount = 9, .AffectedPairCount = 2};
  const auto withTender = compareResultFromDTO(r);
  ASSERT_TRUE(withTender.TenderExclusion);
  EXPECT_TRUE(withTender.TenderExclusion->Enabled);
  EXPECT_EQ(withTender.TenderExclusion->TenderParagraphCount, 9);
  EXPECT_EQ(withTender.TenderExclusion->AffectedPairCount, 2);
}

}  // namespace
}  // namespace tendra::app
