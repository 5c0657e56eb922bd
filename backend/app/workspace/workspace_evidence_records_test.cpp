/*
 * Checks the completion of matches, the navigator records with their labels, and the workbook
 * rows, mostly through tables of small cases. The record tests do not call enrichMatchFourTuple;
 * they set Tier by hand, since the choice of the best match in a passage depends on it. Runes
 * makes texts of an exact length for the cutting limits, placed makes matches at chosen positions,
 * and recordIds reduces the result to the ids that stand for the passages. Several expectations
 * compare dumped JSON, which also fixes which empty fields are written and which are left out.
 */
#include "backend/app/workspace/workspace_evidence_records.h"

#include <gtest/gtest.h>

#include <string>

namespace tendra::app {
namespace {

// n counts runes only while the argument is a single character. The default takes three bytes in
// UTF-8, so a limit counted in bytes would show up in the tests below.
std::string Runes(int n, const std::string& rune = "字") {
  std::string s;
  for (int i = 0; i < n; ++i) s += rune;
  return s;
}

// Each case fixes two results: the derived Scale, and what EvidenceScale holds afterwards. Only an
// empty EvidenceScale is filled; " Chapter " is understood as "chapter" but kept with its blanks
// and capital.
TEST(EvidenceFourTuple, ScaleFollowsBlockKindThenTableRowThenStoredScale) {
  struct Case {
    const char* blockKind;
    const char* bodyRange;
    bool tableRow;
    const char* evidenceScale;
    const char* wantScale;
    const char* wantEvidenceScale;
  } cases[] = {
      {" TOC ", "", false, "", "toc", "toc"},
      {"body", " Sentence ", false, "", "sentence", "sentence"},
      {"body", "paragraph", true, "", "paragraph", "paragraph"},
      {"table", "", false, "", "table-row", "table-row"},
      {"heading", "", false, "paragraph", "chapter", "paragraph"},  // a stored scale is kept
      {"", "", true, "chapter", "table-row", "chapter"},
      {"", "", false, " Chapter ", "chapter", " Chapter "},
      {"", "", false, "fragment", "paragraph", "fragment"},
      {"figure", "", false, "", "paragraph", "paragraph"},
  };
  for (const auto& c : cases) {
    // A fresh match per case, because enrichment writes into it and would pass a filled scale on
    // to the next case.
    std::vector<MatchAnchorDTO> ms(1);
    ms[0].BlockKind = c.blockKind;
    ms[0].BodyRange = c.bodyRange;
    ms[0].IsTableRowMatch = c.tableRow;
    ms[0].EvidenceScale = c.evidenceScale;
    enrichMatchFourTuple(ms);
    EXPECT_EQ(ms[0].Scale, c.wantScale) << c.blockKind << "/" << c.evidenceScale;
    EXPECT_EQ(ms[0].EvidenceScale, c.wantEvidenceScale) << c.blockKind << "/" << c.evidenceScale;
  }
}

// The cases set rules against each other: the first has an entity, a table row and a fingerprint
// code at once. The two heading cases differ only in the stored scale; the empty one becomes
// "chapter" before the source is derived, the stored "paragraph" stays.
TEST(EvidenceFourTuple, SourceTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    bool entity;
    bool tableRow;
    const char* blockKind;
    const char* evidenceScale;
    std::optional<std::vector<std::string>> codes;
    const char* want;
  } cases[] = {
      {"entity beats table row", true, true, "table", "", {{"fingerprint:hint"}}, "entity"},
      {"table row", false, true, "", "chapter", {}, "table"},
      {"chapter scale, any case", false, false, "", "CHAPTER", {}, "heading"},
      {"heading filled from an empty scale", false, false, "heading", "", {}, "heading"},
      {"heading kind but stored paragraph scale", false, false, "heading", "paragraph", {}, "content"},
      {"fingerprint code", false, false, "body", "", {{"anchor:12", "fingerprint:winnow"}}, "fingerprint"},
      {"no evidence record", false, false, "body", "", std::nullopt, "content"},
      {"other codes", false, false, "body", "", {{"exact:30"}}, "content"},
  };
  for (const auto& c : cases) {
    std::vector<MatchAnchorDTO> ms(1);
    // Only the list being non-empty matters to the source, not its content.
    if (c.entity) ms[0].EntityKinds = {"电话"};
    ms[0].IsTableRowMatch = c.tableRow;
    ms[0].BlockKind = c.blockKind;
    ms[0].EvidenceScale = c.evidenceScale;
    // Cases without codes leave Evidence unset, so the source must also be derived when there is
    // no evidence detail yet.
    if (c.codes) ms[0].Evidence = MatchEvidenceDTO{.ReasonCodes = *c.codes};
    enrichMatchFourTuple(ms);
    EXPECT_EQ(ms[0].Source, c.want) << c.name;
  }
}

// The three matches start with no evidence, with evidence lacking a code list, and with evidence
// that already has pages.
TEST(EvidenceFourTuple, EveryMatchCarriesACompletedEvidenceRecord) {
  std::vector<MatchAnchorDTO> ms(3);
  ms[0].SegAIndex = 4;
  ms[0].SegBIndex = 7;
  ms[0].OverlapRunes = 25;
  ms[0].PaintCoverage = 0.5;
  // Only page A is known. One known page is enough to write the pair, and the missing page B is
  // left out of the JSON.
  ms[0].PageA = 2;
  ms[0].EvidenceTier = "  red ";
  ms[1].Evidence = MatchEvidenceDTO{.ReasonCodes = std::nullopt, .LexiconHits = {"x"}};
  ms[2].Evidence = MatchEvidenceDTO{.Pages = EvidencePagesDTO{3, 4}};
  enrichMatchFourTuple(ms);

  EXPECT_EQ(ms[0].Tier, "red");
  // The dump starts with an empty code list although the match had no evidence at all.
  EXPECT_EQ(DumpJson(ToJson(*ms[0].Evidence)),
            R"({"reasonCodes":[],"anchor":25,"coverage":0.5,"segA":4,"segB":7,"pages":{"a":2}})");
  // The segment indexes of this match are 0 and do not appear, and neither do the overlap and
  // coverage it lacks.
  EXPECT_EQ(DumpJson(ToJson(*ms[1].Evidence)), R"({"reasonCodes":[],"lexiconHits":["x"]})");
  // Pages stay as stored when the match itself has none.
  EXPECT_EQ(DumpJson(ToJson(*ms[2].Evidence)), R"({"reasonCodes":[],"pages":{"a":3,"b":4}})");
}

TEST(EvidenceRecords, NoMatchesGiveNoList) { EXPECT_FALSE(buildEvidenceRecords({}).has_value()); }

// None of these matches has a span, so none can be grouped. That gives three records in input
// order, and the indexes below line up with ms.
TEST(EvidenceRecords, PreviewsAreTrimmedAndCutAtEightyRunes) {
  std::vector<MatchAnchorDTO> ms(3);
  ms[0].ID = "m0";
  // Exactly 80 runes once trimmed, so it must come out whole; the 81 runes of side B are one too
  // many and gain an ellipsis.
  ms[0].TextAPreview = "  " + Runes(80) + " ";
  ms[0].TextBPreview = Runes(81);
  // The leading blank is kept and counts as a rune, which leaves room for 79 of the 81 characters.
  ms[0].OverlapPreview = " " + Runes(81, "共");
  ms[1].ID = "m1";  // empty side previews fall back to the overlap preview
  ms[1].TextBPreview = "   ";
  ms[1].OverlapPreview = " 共同文本 ";
  ms[2].ID = "m2";  // sentence range: the equal texts stand in, even when empty
  ms[2].BlockKind = "Body";
  ms[2].BodyRange = "SENTENCE";
  ms[2].TextAPreview = "甲方文本";
  ms[2].TextBPreview = "乙方文本";
  ms[2].OverlapPreview = "共同";
  // A span reference is set so that the dump below can show the navigator's copy going without it.
  ms[2].Evidence = MatchEvidenceDTO{.ReasonCodes = std::vector<std::string>{}, .Spans = EvidenceSpanRefDTO{1, 2, 3, 4}};
  ms[2].EqualSpansA = {{0, 3}};
  const auto records = buildEvidenceRecords(ms);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 3u);

  const auto& r0 = (*records)[0];
  EXPECT_EQ(r0.TextAPreview, Runes(80));
  EXPECT_EQ(r0.TextBPreview, Runes(80) + "…");
  EXPECT_EQ(r0.OverlapPreview, " " + Runes(79, "共") + "…");  // untrimmed
  // TextA is empty, so the label is made from the stored preview. Its outer blanks are dropped
  // first, and the remaining 80 runes just fit.
  EXPECT_EQ(r0.NavLabel, Runes(80));
  EXPECT_FALSE(r0.Evidence.has_value());

  const auto& r1 = (*records)[1];
  EXPECT_EQ(r1.TextAPreview, "共同文本");
  EXPECT_EQ(r1.TextBPreview, "共同文本");

  const auto& r2 = (*records)[2];
  // The equal texts were never set, so the previews are empty although 甲方文本 and 乙方文本 are stored.
  // With both previews empty no label is made either.
  EXPECT_EQ(r2.TextAPreview, "");
  EXPECT_EQ(r2.NavLabel, "");
  EXPECT_EQ(r2.OverlapPreview, "");
  EXPECT_EQ(r2.EqualSpansA, ms[2].EqualSpansA);
  // The navigator writes an empty code list as null and drops the span reference.
  EXPECT_EQ(DumpJson(ToJson(*r2.Evidence)), R"({"reasonCodes":null})");
  EXPECT_EQ(DumpJson(ToJson(r2)),
            R"({"id":"m2","tier":"","scale":"","source":"","segAIndex":0,"segBIndex":0,)"
            R"("evidence":{"reasonCodes":null},"blockKind":"Body","bodyRange":"SENTENCE",)"
            R"("equalSpansA":[{"start":0,"end":3}]})");
}

// Starts count runes, not bytes. In amount, rune 11 is a 0 within the figure; the walk back passes
// the other digits and stops at rune 7, right after the opening bracket.
TEST(EvidenceRecords, NavigatorLabelOpensWhereTheClauseOfThePassageOpens) {
  const std::string duration = "我方承诺总工期为120日历天内完成全部施工任务。";
  const std::string amount = "报价：人民币（3260008元）完成全部工程内容。";
  const std::string name = "授权委托书：北辰路桥工程有限公司)为我方代理单位。";
  const std::string latin = "深化设计阶段采用 BIM技术进行管线综合排布。";
  // Holds both kinds of comma. From rune 17 the walk refuses to stop after the comma in 1,250,
  // because digits stand on both sides, and goes on to rune 10, after the full-width comma that
  // follows 元.
  const std::string decimal = "单价为12.50元，总价为1,250.00元，含税。";
  struct Case {
    const char* name;
    const std::string& text;
    int start;  // the passage's first rune
    std::string want;
  } cases[] = {
      {"inside a figure: the paragraph's start", duration, 10, duration},
      {"inside an amount: after the bracket", amount, 11, "3260008元）完成全部工程内容。"},
      {"after a name: after the colon", name, 14, "北辰路桥工程有限公司)为我方代理单位。"},
      {"inside a Latin word: after the blank", latin, 10, "BIM技术进行管线综合排布。"},
      {"after a decimal point: not inside the figure", decimal, 6, decimal},
      {"after a thousands comma: after the full-width comma", decimal, 17, "总价为1,250.00元，含税。"},
      {"at a clause's start", duration, 0, duration},
      {"beyond the end: the last clause", amount, 99, "完成全部工程内容。"},
      {"before the start", duration, -3, duration},
  };
  // All the texts are shorter than 80 runes, so only the choice of the start is tested here.
  for (const auto& c : cases) EXPECT_EQ(navigatorLabel(c.text, c.start, 80), c.want) << c.name;
}

// The room is 10 in every case, so the preferred clause cuts are those at runes 6 to 10.
TEST(EvidenceRecords, LongLabelsAreCutBetweenClausesOrWordsWithAnEllipsis) {
  // A clause ends in the second half of the room: cut after it.
  EXPECT_EQ(navigatorLabel(Runes(6) + "，" + Runes(6), 0, 10), Runes(6) + "，…");
  // No clause ends there: the cut moves back out of the figure or word.
  EXPECT_EQ(navigatorLabel(Runes(7) + "12345" + Runes(3), 0, 10), Runes(7) + "…");
  // Letters and digits form one word: the room ends after "IS", and the cut goes back to rune 8,
  // before the I.
  EXPECT_EQ(navigatorLabel(Runes(8) + "ISO9001认证", 0, 10), Runes(8) + "…");
  // A single word longer than the room is cut at the room.
  EXPECT_EQ(navigatorLabel(std::string(12, 'x'), 0, 10), std::string(10, 'x') + "…");
  // Exactly the room stays whole.
  EXPECT_EQ(navigatorLabel(Runes(10), 0, 10), Runes(10));
}

// Builds a body match that covers the global ranges a and b, end exclusive. The overlap is the
// length of a, so a longer range on side A wins between equal tiers. The id doubles as the preview
// of side A.
MatchAnchorDTO placed(const std::string& id, const std::string& tier, std::pair<int, int> a, std::pair<int, int> b) {
  MatchAnchorDTO m;
  m.ID = id;
  m.Tier = tier;
  m.BlockKind = "body";
  // LocalStart is 0, so offsets within the paragraph are counted from the global start of the
  // span.
  m.SpanA = MatchSpanDTO{.LocalStart = 0, .LocalEnd = a.second - a.first, .GlobalStart = a.first, .GlobalEnd = a.second};
  m.SpanB = MatchSpanDTO{.LocalStart = 0, .LocalEnd = b.second - b.first, .GlobalStart = b.first, .GlobalEnd = b.second};
  m.TextAPreview = id;
  m.OverlapRunes = a.second - a.first;
  return m;
}

// Needs at least one match: an empty list gives no records, and the result is dereferenced
// unchecked.
std::vector<std::string> recordIds(const std::vector<MatchAnchorDTO>& ms) {
  std::vector<std::string> ids;
  const auto records = buildEvidenceRecords(ms);
  for (const auto& r : *records) ids.push_back(r.ID);
  return ids;
}

// In the first group red wins with 15 shared runes against 30 for blue, so the tier outranks the
// length. In the second, m1 and m2 do not meet, but m3 at 5..25 overlaps both, and m2 leads with
// 30 runes.
TEST(EvidenceRecords, APassageIsOneRecordHowEverManyMatchesCoverIt) {
  using Ids = std::vector<std::string>;
  // Overlapping on both sides: one record, under the strongest tier.
  EXPECT_EQ(recordIds({placed("blue", "blue", {0, 30}, {100, 130}), placed("red", "red", {10, 25}, {110, 125}),
                       placed("orange", "orange", {20, 40}, {120, 140})}),
            Ids{"red"});
  // Joined through a third: one record; the same tier goes to the longer overlap.
  EXPECT_EQ(recordIds({placed("m1", "red", {0, 10}, {0, 10}), placed("m2", "red", {20, 50}, {20, 50}),
                       placed("m3", "red", {5, 25}, {5, 25})}),
            Ids{"m2"});
  // One side only, or touching without overlap: separate passages.
  EXPECT_EQ(recordIds({placed("m1", "red", {0, 30}, {0, 30}), placed("m2", "red", {10, 20}, {50, 60}),
                       placed("m3", "red", {30, 40}, {30, 40})}),
            (Ids{"m1", "m2", "m3"}));
  // Tender text is never one passage with the bidders' own.
  auto tender = placed("tender", "red", {0, 30}, {0, 30});
  // The spans are identical, so the flag alone keeps the two apart.
  tender.ExcludedByTender = true;
  EXPECT_EQ(recordIds({placed("own", "red", {0, 30}, {0, 30}), tender}), (Ids{"own", "tender"}));
  // A match without a placed span stands alone.
  auto unplaced = placed("unplaced", "red", {0, 30}, {0, 30});
  // Losing the span on one side is enough, since passages must overlap on both.
  unplaced.SpanB.reset();
  EXPECT_EQ(recordIds({placed("m1", "red", {0, 30}, {0, 30}), unplaced}), (Ids{"m1", "unplaced"}));
}

TEST(EvidenceRecords, SentenceRowsOfOneSegmentArePlacedByTheirOwnSentences) {
  // Both rows carry the segment's whole-paragraph span; their sentences differ.
  auto row = [](const std::string& id, int start, int end) {
    // Both rows get the same tier and the same overlap of 60, so if they are joined the first one
    // must stand for them.
    auto m = placed(id, "red", {100, 160}, {300, 360});
    m.SpanA->LocalStart = m.SpanB->LocalStart = 0;
    m.BodyRange = "sentence";
    m.EqualTextA = m.EqualTextB = id;
    m.EqualDisplaySpansA = m.EqualDisplaySpansB = {{start, end}};
    return m;
  };
  using Ids = std::vector<std::string>;
  // The sentences lie at 100..120 and 120..145 on side A; they touch but share no rune. Placed by
  // the paragraph span 100..160, the two rows would wrongly become one.
  EXPECT_EQ(recordIds({row("s0", 0, 20), row("s1", 20, 45)}), (Ids{"s0", "s1"}));
  // Now the second sentence starts at 110, inside the first, and the same holds on side B at 310.
  EXPECT_EQ(recordIds({row("s0", 0, 20), row("s1", 10, 45)}), Ids{"s0"});
}

// The passage starts inside the figure 120, so the label has to go back to the paragraph's start,
// while the previews keep the copied run.
TEST(EvidenceRecords, TheLabelComesFromTheParagraphAtThePassagesStart) {
  auto m = placed("m", "red", {110, 134}, {210, 234});
  m.TextA = "我方承诺总工期为120日历天内完成全部施工任务并按节点计划组织分段验收。";
  m.SpanA->LocalStart = 10;  // the copied run opens at "0日历天"
  m.TextAPreview = "0日历天内完成全部施工任务并按节点计划组织分段验收。";
  m.OverlapPreview = m.TextAPreview;
  auto sentence = m;
  sentence.BodyRange = "sentence";
  sentence.EqualTextA = "0日历天内完成";
  // The offsets count runes of TextA and give the label its start; without them the label would be
  // made from the equal text alone.
  sentence.EqualDisplaySpansA = {{10, 17}};
  // The second match lies far from the first on both sides, so two records are expected.
  const auto records = buildEvidenceRecords({m, placed("other", "red", {0, 5}, {0, 5})});
  ASSERT_EQ(records->size(), 2u);
  for (const auto& r : *records) {
    if (r.ID != "m") continue;
    EXPECT_EQ(r.NavLabel, m.TextA);
    EXPECT_EQ(r.TextAPreview, m.TextAPreview);  // the previews stay as they were
  }
  // Built on its own, because the sentence lies inside the range of m and the two would form one
  // passage.
  const auto sentenceRecords = buildEvidenceRecords({sentence});
  EXPECT_EQ(sentenceRecords->front().NavLabel, m.TextA);
  // For a sentence row the preview is the equal text, even though m's longer preview was copied
  // along.
  EXPECT_EQ(sentenceRecords->front().TextAPreview, "0日历天内完成");
}

// Tier, block kind, body range and source are matched without regard to blanks or case. "blue", an
// empty tier and "purple" share the lowest label, and the table-row flag turns the source "entity"
// into 表格.
TEST(EvidenceRow, LabelsOfTierScaleAndSource) {
  struct Case {
    const char* tier;
    const char* blockKind;
    const char* bodyRange;
    const char* source;
    bool tableRow;
    const char* want[3];
  } cases[] = {
      {" RED ", "toc", "", "content", false, {"高度雷同", "目录", "正文"}},
      {"orange", "body", " sentence ", "heading", false, {"相似", "句子", "标题"}},
      {"blue", "body", "paragraph", "entity", true, {"低置信提示", "段落", "表格"}},
      {"", "table", "", "TABLE", false, {"低置信提示", "表格", "表格"}},
      {"purple", "heading", "", "fingerprint", false, {"低置信提示", "标题", "正文"}},
      {"red", "", "", "", false, {"高度雷同", "—", "正文"}},
  };
  for (const auto& c : cases) {
    EvidenceRowInput in;
    in.Tier = c.tier;
    in.BlockKind = c.blockKind;
    in.BodyRange = c.bodyRange;
    in.Source = c.source;
    in.IsTableRow = c.tableRow;
    const auto row = ProjectEvidenceRow(in);
    EXPECT_EQ(row.Tier, c.want[0]) << c.tier;
    EXPECT_EQ(row.Scale, c.want[1]) << c.blockKind;
    EXPECT_EQ(row.Source, c.want[2]) << c.source;
  }
}

// 0.625 is exact in binary, so it gives 62.5 and shows the rounding of a true half. A score that
// is not a number must give 0.
TEST(EvidenceRow, ScorePercentRoundsHalfAwayFromZero) {
  struct Case {
    double score;
    int64_t want;
  } cases[] = {{0.625, 63}, {0.004, 0}, {0.005, 1}, {1, 100}, {std::nan(""), 0}};
  for (const auto& c : cases) {
    EvidenceRowInput in;
    in.Score = c.score;
    EXPECT_EQ(ProjectEvidenceRow(in).ScorePct, c.want) << c.score;
  }
}

TEST(EvidenceRow, TextsOverlapAndSameText) {
  {  // Both row texts equal the preview: the longer match texts are shown.
    // The trimmed preview has 7 runes. The match text of A has 19 and takes over; that of B has 2,
    // so B keeps its own trimmed text. The shared text is then found between the longer A and the
    // short B.
    EvidenceRowInput in;
    in.OverlapPreview = " 质量保证期三年 ";
    in.TextA = "质量保证期三年";
    in.TextB = " 质量保证期三年";
    in.MatchTextA = "本项目质量保证期三年，自验收之日起算。";
    in.MatchTextB = "质量";
    in.OverlapRunes = 7;
    in.SectionA = "第一章";
    in.SectionB = "   ";
    in.PageA = "3";
    const auto row = ProjectEvidenceRow(in);
    EXPECT_EQ(row.TextA, "本项目质量保证期三年，自验收之日起算。");
    EXPECT_EQ(row.TextB, "质量保证期三年");
    EXPECT_EQ(row.OverlapRunes, 7);
    EXPECT_EQ(row.SectionA, "第一章");
    EXPECT_EQ(row.SectionB, "—");
    EXPECT_EQ(row.PageA, "3");
    EXPECT_EQ(row.PageB, "—");
    EXPECT_EQ(row.SameText, "质量保证期三年");
  }
  {  // Nothing at all.
    // With both texts empty there is nothing to measure, and the fallback to the shorter text
    // gives 0.
    const auto row = ProjectEvidenceRow({});
    EXPECT_EQ(row.OverlapRunes, 0);
    EXPECT_EQ(row.SameText, "—");
  }
  {  // No stored overlap: the longest shared run is measured.
    // OverlapRunes keeps its default of 0, which is what triggers the measuring. The texts differ
    // in their first rune and in the ending 工作.
    EvidenceRowInput in;
    in.TextA = "甲方负责施工现场的安全管理工作";
    in.TextB = "乙方负责施工现场的安全管理";
    const auto row = ProjectEvidenceRow(in);
    EXPECT_EQ(row.OverlapRunes, 12);  // "方负责施工现场的安全管理"
  }
  {  // A sentence-range row shares its equal texts, not the row texts.
    // The body range alone selects the equal texts; the block kind is left empty. The row texts
    // share 完全不同的, which would be the answer if they were compared.
    EvidenceRowInput in;
    in.BodyRange = "Sentence";
    in.TextA = "完全不同的甲";
    in.TextB = "完全不同的乙";
    in.EqualTextA = "相同句子";
    in.EqualTextB = "相同句子";
    EXPECT_EQ(ProjectEvidenceRow(in).SameText, "相同句子");
  }
}

// The empty body range makes the row texts the source. Five runes too many are dropped and nothing
// is added in their place.
TEST(EvidenceRow, SameTextIsCutWithoutEllipsis) {
  const std::string longText = Runes(kSameTextMaxRunes + 5);
  const std::string same = exportSameText("", "", "", longText, longText);
  EXPECT_EQ(same, Runes(kSameTextMaxRunes));
}

}  // namespace
}  // namespace tendra::app
