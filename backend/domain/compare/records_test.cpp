/*
 * Checks how an engine match becomes a stored segment record and where its spans land in the two
 * documents. The helpers build paragraphs at chosen byte offsets, so expected clean spans follow
 * from the start plus UTF-8 bytes, three for each Han character here, while local spans count
 * runes. The record tests cover conversion, paragraph lookup and stored order; the span tests call
 * the span functions directly with hand-made records. The last tests use a fixture that turns the
 * diagnostics log on in a temporary folder and reads the written events back.
 */
#include "backend/domain/compare/records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/base/utf8.h"
#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"

namespace tendra::compare {
namespace {

using normalize::Paragraph;
using similarity::SegmentMatch;

// Cuts by runes, since local spans are not byte offsets. The range must have from no greater than
// to, and from must lie within the text.
std::string Runes(std::string_view s, int from, int to) {
  const std::u32string r = utf8::ToRunes(s);
  return utf8::FromRunes(std::u32string_view(r).substr(from, to - from));
}

Paragraph Para(int index, std::string text, int start, std::string normId = "", std::string pathKey = "p/0") {
  Paragraph p;
  p.Index = index;
  p.Text = std::move(text);
  p.Start = start;
  // The size is taken from p.Text because text has already been moved from. End is exact, so the
  // paragraph covers its text and nothing more.
  p.End = start + static_cast<int>(p.Text.size());
  p.NormalizedID = std::move(normId);
  p.PathKey = std::move(pathKey);
  p.BlockID = "b" + std::to_string(index);
  return p;
}

// A record of the whole texts of paragraphs a and b, without spans.
SegmentRecord RecordOf(const Paragraph& a, const Paragraph& b) {
  SegmentRecord r;
  r.SegAIndex = a.Index;
  r.SegBIndex = b.Index;
  r.TextA = a.Text;
  r.TextB = b.Text;
  return r;
}

// Markup around TextA and blanks around the tier and scale must be gone from the record, and the
// two scores differ so that a mix-up would show.
TEST(SegmentRecord, FromMatchScoresAndTexts) {
  SegmentMatch fp;
  fp.SegAIndex = 4;
  fp.SegBIndex = 9;
  fp.Score = 0.1;
  fp.WinnowScore = 0.42;
  fp.TextA = "<w:p><w:r><w:t>投标人名称</w:t></w:r></w:p>";
  fp.TextB = "投标人名称";
  fp.EvidenceTier = "  blue ";
  fp.EvidenceScale = " paragraph";
  SegmentRecord r = segmentRecordFromMatch("pair-1", true, "fingerprint", fp);
  EXPECT_EQ(r.Score, 0.42);
  EXPECT_EQ(r.EvidenceScore, 0.1);
  EXPECT_EQ(r.PairID, "pair-1");
  EXPECT_EQ(r.SegAIndex, 4);
  EXPECT_EQ(r.SegBIndex, 9);
  EXPECT_TRUE(r.ExcludedByTender);
  EXPECT_EQ(r.TextA, "投标人名称");
  EXPECT_EQ(r.EvidenceTier, "blue");
  EXPECT_EQ(r.EvidenceScale, "paragraph");
  // A UUID in its usual text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(r.ID.size(), 36u);
  // Converting the same match twice must give two different ids.
  EXPECT_NE(segmentRecordFromMatch("pair-1", true, "fingerprint", fp).ID, r.ID);

  fp.WinnowScore = 0;
  r = segmentRecordFromMatch("pair-1", false, "fingerprint", fp);
  EXPECT_EQ(r.Score, 0.1);
  EXPECT_EQ(r.EvidenceScore, 0.1);
  // Only fingerprint hints score by their winnowing score.
  fp.WinnowScore = 0.42;
  r = segmentRecordFromMatch("pair-1", false, "", fp);
  EXPECT_EQ(r.MatchKind, "confirmed");
  EXPECT_EQ(r.Score, 0.1);
}

TEST(SegmentRecord, FromMatchEvidenceFields) {
  SegmentMatch m;
  m.Score = 0.8;
  // Without anchor evidence: no stored forms, the first non-blank reason code.
  m.Evidence = similarity::MatchEvidence{{"  ", " exact:30 ", "anchor:12"}, {}, {}};
  SegmentRecord r = segmentRecordFromMatch("p", false, "confirmed", m);
  EXPECT_EQ(r.TierReason, "exact:30");
  EXPECT_EQ(r.DiffStructJSON, "");
  EXPECT_EQ(r.SentenceBlocksJSON, "");
  EXPECT_EQ(r.MaxAnchor, 0);

  auto ev = std::make_shared<similarity::AnchorEvidence>();
  ev->Tier = " orange";
  ev->Reason = " anchor:15 ";
  ev->MaxAnchor = 15;
  ev->Coverage = 0.75;
  // The match shares this object, so the later changes made through ev reach the next conversion
  // without assigning it again.
  m.AnchorEvidence = ev;
  r = segmentRecordFromMatch("p", false, "confirmed", m);
  EXPECT_EQ(r.EvidenceTier, "orange");  // the match had none
  EXPECT_EQ(r.TierReason, "anchor:15");  // the evidence's reason comes first
  EXPECT_EQ(r.MaxAnchor, 15);
  EXPECT_EQ(r.Coverage, 0.75);
  // Evidence with nothing in it is stored as an empty list, unlike the empty string stored when
  // there is no evidence.
  EXPECT_EQ(r.DiffStructJSON, "[]");
  EXPECT_EQ(r.SentenceBlocksJSON, "[]");

  m.EvidenceTier = "red";
  // With the evidence's reason blank, the reason codes still set on the match supply the reason
  // again.
  ev->Reason = "";
  ev->SetDiffStruct({{1, 3, 1, 2}});
  r = segmentRecordFromMatch("p", false, "confirmed", m);
  EXPECT_EQ(r.EvidenceTier, "red");
  EXPECT_EQ(r.TierReason, "exact:30");
  EXPECT_EQ(r.DiffStructJSON, "[{\"startA\":1,\"endA\":3,\"startB\":1,\"endB\":2}]");
}

TEST(SegmentRecord, EnrichFindsParagraphsOrLeavesTheRecord) {
  normalize::NormalizedDocument a, b;
  // Paragraph 2 sits at position 1, so a lookup by position instead of by Index would fail here.
  a.Paragraphs = {Para(0, "第一章", 0, "na0"), Para(2, "表格甲", 10, "na2")};
  b.Paragraphs = {Para(5, "表格乙", 0, "nb5")};

  SegmentRecord row;
  row.MatchKind = "table_row";
  row.SegAIndex = 2;
  row.SegBIndex = 5;
  row.TextA = "张三｜项目经理｜高级工程";  // 12 runes
  row.TextB = "张三｜项目负责人｜高级工程师。";  // 15 runes
  ASSERT_EQ(utf8::RuneCount(row.TextA), 12u);
  ASSERT_EQ(utf8::RuneCount(row.TextB), 15u);
  enrichSegmentRecordSpans(&row, &a, &b);
  EXPECT_EQ(row.LocalStartA, 0);
  EXPECT_EQ(row.LocalEndA, 12);
  EXPECT_EQ(row.LocalEndB, 15);
  // A table row gets no clean span, so the defaults remain.
  EXPECT_EQ(row.CleanStartA, 0);
  EXPECT_EQ(row.CleanEndA, 0);
  EXPECT_EQ(row.CleanEndB, 0);
  EXPECT_EQ(row.SegANormID, "na2");
  EXPECT_EQ(row.SegBNormID, "nb5");

  SegmentRecord missing;
  // Side A exists and side B does not. Comparing the whole record shows that not even A's
  // paragraph id was written.
  missing.SegAIndex = 0;
  missing.SegBIndex = 6;  // not in B
  missing.TextA = missing.TextB = "第一章";
  const SegmentRecord before = missing;
  enrichSegmentRecordSpans(&missing, &a, &b);
  EXPECT_EQ(missing, before);
  // A null document leaves the record alone, and a null record must simply return.
  enrichSegmentRecordSpans(&missing, nullptr, &b);
  enrichSegmentRecordSpans(nullptr, &a, &b);
  EXPECT_EQ(missing, before);
}

// A match of joined PDF pieces names the first piece; its span covers the whole
// copy on both sides, and the PDF side's clean span ends in the last piece.
TEST(SegmentRecord, JoinedPdfPiecesSpanTheirParagraphs) {
  const std::string p1 = "本项目位于某市东郊，全长十二公里，";  // 17 runes
  const std::string p2 = "采用双向四车道标准建设。";            // 12 runes
  const std::string en1 = "The staff finished high";
  const std::string en2 = "school before the works.";
  normalize::NormalizedDocument a, b;
  // Here each Index equals its position, which is what lets the loop below fetch the text by segA.
  // The three-rune prefix puts the copy at runes 3 to 32 of A, as 3 + 17 + 12 = 32.
  a.Paragraphs = {Para(0, "前言部分说明", 0), Para(1, "总述：" + p1 + p2, 20),
                  Para(2, en1 + " " + en2, 200)};
  // Paragraphs of the full text lie two line feeds apart.
  const Paragraph b0 = Para(3, p1, 50, "", "pdf/1/0");
  const Paragraph b1 = Para(4, p2, b0.End + 2, "", "pdf/1/1");
  // These pieces cover 141 to 164 and 166 to 190. The joined text has 48 runes, yet the clean span
  // is 49 bytes, because two line feeds stand where the join has one blank.
  const Paragraph b2 = Para(5, en1, b1.End + 2, "", "pdf/1/2");
  const Paragraph b3 = Para(6, en2, b2.End + 2, "", "pdf/1/3");
  b.Paragraphs = {b0, b1, b2, b3};
  struct Case {
    const char* name;
    int segA, segB;
    std::string textB;
    int wantStartA, wantEndA, wantCleanStartB, wantCleanEndB;
  };
  const Case cases[] = {
      {"Han pieces", 1, 3, p1 + p2, 3, 32, b0.Start, b1.End},
      {"Latin pieces joined with a blank", 2, 5, en1 + " " + en2, 0, 48, b2.Start, b3.End},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SegmentRecord r;
    r.SegAIndex = c.segA;
    r.SegBIndex = c.segB;
    r.TextA = a.Paragraphs[static_cast<size_t>(c.segA)].Text;
    r.TextB = c.textB;
    enrichSegmentRecordSpans(&r, &a, &b);
    EXPECT_EQ(r.LocalStartA, c.wantStartA);
    EXPECT_EQ(r.LocalEndA, c.wantEndA);
    EXPECT_EQ(r.LocalStartB, 0);
    EXPECT_EQ(r.LocalEndB, static_cast<int>(utf8::RuneCount(c.textB)));
    EXPECT_EQ(r.CleanStartB, c.wantCleanStartB);
    EXPECT_EQ(r.CleanEndB, c.wantCleanEndB);
  }
}

TEST(SegmentRecord, PairRecordsInStoredOrderWithSpans) {
  normalize::NormalizedDocument a, b;
  a.Paragraphs = {Para(0, "表格甲", 0, "na0"), Para(1, "投标人应当具备独立法人资格。", 10, "na1")};
  // The B text has a three-rune prefix and A's has a final full stop, so the shared 13 runes lie
  // at 0 to 13 in A and at 3 to 16 in B.
  b.Paragraphs = {Para(0, "表格乙", 0, "nb0"), Para(1, "资格：投标人应当具备独立法人资格", 10, "nb1")};
  auto match = [&](int ia, int ib, bool row) {
    SegmentMatch m;
    m.SegAIndex = ia;
    m.SegBIndex = ib;
    m.Score = 0.5;
    m.TextA = a.Paragraphs[static_cast<size_t>(ia)].Text;
    m.TextB = b.Paragraphs[static_cast<size_t>(ib)].Text;
    m.IsTableRowMatch = row;
    return m;
  };
  // The same match of paragraphs 1 and 1 goes through all three lists, so the differences in kind
  // and exclusion come from the list alone.
  const std::vector<SegmentRecord> rs =
      pairSegmentRecords("p", {match(0, 0, true), match(1, 1, false)}, {match(1, 1, false)}, {match(1, 1, false)},
                         &a, &b);
  struct Want {
    std::string kind;
    bool excluded;
  };
  const std::vector<Want> want{{"table_row", false}, {"confirmed", false}, {"confirmed", true}, {"fingerprint", false}};
  ASSERT_EQ(rs.size(), want.size());
  for (size_t i = 0; i < rs.size(); ++i) {
    EXPECT_EQ(rs[i].MatchKind, want[i].kind) << i;
    EXPECT_EQ(rs[i].ExcludedByTender, want[i].excluded) << i;
    EXPECT_EQ(rs[i].PairID, "p");
    EXPECT_FALSE(rs[i].SegBNormID.empty()) << i;
  }
  EXPECT_EQ(rs[0].LocalEndA, 3) << "a table row is marked whole";
  for (size_t i = 1; i < rs.size(); ++i) {
    // Comparing the marked text rather than offsets lets one expectation serve both sides.
    EXPECT_EQ(Runes(rs[i].TextA, rs[i].LocalStartA, rs[i].LocalEndA), "投标人应当具备独立法人资格") << i;
    EXPECT_EQ(Runes(rs[i].TextB, rs[i].LocalStartB, rs[i].LocalEndB), "投标人应当具备独立法人资格") << i;
  }
}

TEST(Spans, CleanBytesForRuneSpan) {
  // The text takes 3 + 3 + 3 + 1 + 1 = 11 bytes and so ends at 111.
  const Paragraph p = Para(0, "中文字ab", 100);
  struct Case {
    int start, end;
    ByteSpan want;
  };
  const std::vector<Case> cases{
      {3, 3, {0, 0}}, {5, 2, {0, 0}}, {1, 3, {103, 109}}, {0, 1, {100, 103}},
      {-2, 1, {100, 103}}, {3, 99, {109, 111}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanBytesForRuneSpan(p.Text, c.start, c.end, p), c.want) << c.start << ".." << c.end;
  }
}

TEST(Spans, DisplaySpansLocateTheSharedPassage) {
  const std::string shared = "投标人应当具备独立法人资格，并提供有效的营业执照副本复印件";
  const Paragraph a = Para(3, "第一条 " + shared + "。", 40, "na3");
  const Paragraph b = Para(7, "资格要求：" + shared + "，加盖公章。", 900, "nb7");
  SegmentRecord r = RecordOf(a, b);
  RecordMatchDisplaySpans(&r, a, b);
  // Runs the same checks on both sides, each against its own paragraph.
  for (const auto& [text, ls, le, cs, ce, p] :
       {std::tuple{r.TextA, r.LocalStartA, r.LocalEndA, r.CleanStartA, r.CleanEndA, a},
        std::tuple{r.TextB, r.LocalStartB, r.LocalEndB, r.CleanStartB, r.CleanEndB, b}}) {
    ASSERT_LT(ls, le);
    const std::string found = Runes(text, ls, le);
    // The exact edges of the passage are left open: it has to contain this phrase and occur in
    // both texts.
    EXPECT_THAT(found, ::testing::HasSubstr("独立法人资格"));
    EXPECT_NE(r.TextA.find(found), std::string::npos);
    EXPECT_NE(r.TextB.find(found), std::string::npos);
    // The clean start is the paragraph's start plus the byte position of the marked text, which
    // ties the byte span to the rune span.
    EXPECT_EQ(cs, p.Start + static_cast<int>(text.find(found)));
    EXPECT_EQ(ce - cs, static_cast<int>(found.size()));
  }
}

// A shared passage longer than the overlap preview is marked to its end.
TEST(Spans, LongSharedPassageIsMarkedWhole) {
  std::string shared;
  // The 200 characters are all different, so the shared passage can align in just one way. Each
  // takes three bytes, 600 in total.
  for (char32_t r = 0x5000; r < 0x5000 + 200; ++r) utf8::AppendRune(shared, r);
  const Paragraph a = Para(3, "甲：" + shared + "。", 40, "na3");
  const Paragraph b = Para(7, "乙方" + shared + "，完。", 900, "nb7");
  SegmentRecord r = RecordOf(a, b);
  RecordMatchDisplaySpans(&r, a, b);
  // Both texts put two runes in front, different ones, so the passage runs from 2 to 202 on each
  // side.
  EXPECT_EQ(r.LocalStartA, 2);
  EXPECT_EQ(r.LocalEndA, 202);
  EXPECT_EQ(r.LocalStartB, 2);
  EXPECT_EQ(r.LocalEndB, 202);
  EXPECT_EQ(r.CleanEndA - r.CleanStartA, static_cast<int>(shared.size()));
  EXPECT_EQ(r.CleanEndB - r.CleanStartB, static_cast<int>(shared.size()));
}

TEST(Spans, NoOverlapKeepsLocalSpansAndFindsNoCleanSpan) {
  const Paragraph a = Para(0, "甲乙丙丁戊己庚辛", 0);
  const Paragraph b = Para(0, "abcdefgh ijk", 0);
  SegmentRecord r;
  r.TextA = a.Text;
  r.TextB = b.Text;
  // Made-up local spans, there to show that a failed search leaves them as they were.
  r.LocalStartA = 1, r.LocalEndA = 2, r.LocalStartB = 3, r.LocalEndB = 4;
  RecordMatchDisplaySpans(&r, a, b);
  EXPECT_EQ(r.LocalStartA, 1);
  EXPECT_EQ(r.LocalEndA, 2);
  EXPECT_EQ(r.LocalStartB, 3);
  EXPECT_EQ(r.LocalEndB, 4);
  EXPECT_EQ(r.CleanStartA, 0);
  EXPECT_EQ(r.CleanEndA, 0);
  EXPECT_EQ(r.CleanEndB, 0);

  // The clean recomputation overwrites a side that had a span.
  r.CleanStartA = 1, r.CleanEndA = 5;
  EnrichSegmentCleanOffsets(&r, a, b);
  EXPECT_EQ(r.CleanStartA, 0);
  EXPECT_EQ(r.CleanEndA, 0);
  // A null record must be accepted and ignored.
  RecordMatchDisplaySpans(nullptr, a, b);
}

TEST(Spans, BackfillTouchesOnlyRecordsWithoutCleanSpans) {
  const std::string text = "本项目质量保证期为验收合格之日起三年，期间免费维修";
  const std::vector<Paragraph> pa{Para(0, text, 10)};
  const std::vector<Paragraph> pb{Para(0, text, 20)};
  SegmentRecord complete;  // clean spans on both sides, no local spans
  complete.TextA = complete.TextB = text;
  // These spans do not fit the text, so a recomputation would be visible.
  complete.CleanStartA = 1, complete.CleanEndA = 2, complete.CleanStartB = 3, complete.CleanEndB = 4;
  SegmentRecord lost = complete;  // its B paragraph is not there
  lost.CleanEndB = 0;
  lost.SegBIndex = 5;
  // A's span of 1 to 2 is replaced as well, because the record is redone on both sides when either
  // one is missing.
  SegmentRecord half = complete;  // a clean span on A only
  half.CleanEndB = 0;
  std::vector<SegmentRecord> records{complete, lost, half};
  BackfillSegmentDisplaySpans(records, pa, pb);
  EXPECT_EQ(records[0], complete);
  EXPECT_EQ(records[1], lost);
  EXPECT_EQ(records[2].CleanStartA, 10);
  // The text has 25 three-byte runes, so A's span becomes 10 to 85.
  EXPECT_EQ(records[2].CleanEndA, 10 + static_cast<int>(text.size()));
  EXPECT_EQ(records[2].CleanStartB, 20);
  EXPECT_EQ(records[2].LocalEndB, static_cast<int>(utf8::RuneCount(text)));
}

TEST(Spans, OrderedMatchAnchors) {
  auto rec = [](int a, int b, double s) {
    SegmentRecord r;
    r.SegAIndex = a;
    r.SegBIndex = b;
    r.Score = s;
    return r;
  };
  // Given out of order, with two records for the same paragraph pair, so that both the index order
  // and the falling score are put to the test.
  const std::vector<SegmentRecord> in{rec(2, 5, 0.7), rec(2, 5, 0.9), rec(1, 9, 0.5)};
  const auto out = OrderedMatchAnchors(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].SegAIndex, 1);
  EXPECT_EQ(out[1].Score, 0.9);
  EXPECT_EQ(out[2].Score, 0.7);
  EXPECT_EQ(in[0].Score, 0.7);  // the input is not changed
  EXPECT_TRUE(OrderedMatchAnchors({}).empty());
}

// The diagnostics log goes to a temporary configuration folder.
class CleanDiagTest : public ::testing::Test {
 protected:
  // The environment and the program folder are in place before the diagnostics state is reset.
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    cfg_.emplace("XDG_CONFIG_HOME", (tmp_.Path() / "cfg").string());
    handtest_.emplace("VARNEL_HANDTEST", std::nullopt);
    diag_.emplace("VARNEL_PDF_HL_DIAG", "1");
    prog_ = tmp_.Path() / "app" / "bin";
    ASSERT_TRUE(fileio::MkdirAll(prog_));
    paths::SetProgramDirOverride(prog_);
    handtestdiag::ResetForTest();
  }
  void TearDown() override {
    // The override outlives the fixture object unless it is cleared, and would carry over into
    // later tests.
    paths::SetProgramDirOverride(std::nullopt);
    handtestdiag::ResetForTest();
  }
  // Reads the log as one JSON value per line and keeps the events of the given name. A line that
  // does not parse is skipped, and a log that was never written gives an empty list.
  std::vector<Json> Events(std::string_view name) const {
    std::ifstream in(tmp_.Path() / "cfg" / "varnel" / "pdf-hl-diag.ndjson");
    std::vector<Json> out;
    for (std::string line; std::getline(in, line);) {
      auto j = ParseJson(line);
      if (j && (*j)["event"] == name) out.push_back(*j);
    }
    return out;
  }

  // Declared before the environment guards, so it is destroyed after them: the variables are
  // released while the folder they point to still exists.
  fileio::TempDir tmp_{"cleandiag"};
  std::optional<env::ScopedEnv> cfg_, diag_, handtest_;
  std::filesystem::path prog_;
};

TEST_F(CleanDiagTest, WideCleanSpansOfPDFParagraphsOnly) {
  std::u32string runes;
  // Thirty different characters, each three bytes long, make a 90-byte paragraph short enough for
  // the lower coverage limit.
  for (int i = 0; i < 30; ++i) runes.push_back(U'甲' + static_cast<char32_t>(i * 7));
  const std::string text = utf8::FromRunes(runes);
  const Paragraph pdf = Para(4, text, 0, "", "pdf/1/3");
  // The same text under a path key that is not a PDF one, so the kind of paragraph alone decides
  // whether an event is written.
  const Paragraph docx = Para(4, text, 0, "", "p/3");
  // 18 of 30 three-byte runes: 60 per cent of the paragraph's bytes.
  diagPDFCleanWide(6, 6 + 54, "overlap_preview", pdf);
  diagPDFCleanWide(6, 6 + 54, "overlap_preview", docx);
  diagPDFCleanWide(6, 6 + 30, "overlap_preview", pdf);  // a third: not wide
  const auto wide = Events("pdf.hl.clean.wide");
  // Three calls, one event: 0.6 passes the limit of 0.5 for short paragraphs, the second call is
  // not for a PDF, and 30 of 90 bytes is too little.
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0]["layer"], "compare.computeSideCleanSpan");
  EXPECT_EQ(wide[0]["via"], "overlap_preview");
  EXPECT_EQ(wide[0]["paraBytes"], 90);
  EXPECT_EQ(wide[0]["spanBytes"], 54);
  EXPECT_EQ(wide[0]["paraRunes"], 30);
  EXPECT_EQ(wide[0]["shortish"], true);
  EXPECT_DOUBLE_EQ(wide[0]["coverage"].get<double>(), 0.6);
}

TEST_F(CleanDiagTest, SkippedSideIsLogged) {
  const Paragraph a = Para(2, "甲乙丙丁戊己庚辛", 50, "", "pdf/1/0");
  // Neither the overlap nor containment can match these texts, so the side stays unmarked and the
  // skip is logged.
  const ByteSpan s = computeSideCleanSpan("abcdefgh", "xyz", a);
  EXPECT_EQ(s, ByteSpan{});
  const auto skipped = Events("span.clean.skip_whole");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0]["paraIndex"], 2);
  EXPECT_EQ(skipped[0]["pdf"], true);
  EXPECT_EQ(skipped[0]["paraStart"], 50);
  // Eight three-byte runes from 50 on end at 74.
  EXPECT_EQ(skipped[0]["paraEnd"], 74);
  EXPECT_EQ(skipped[0]["paraRunes"], 8);
  // The previews show the texts passed in, which here differ from the paragraph's own text.
  EXPECT_EQ(skipped[0]["ownPrev"], "abcdefgh");
  EXPECT_EQ(skipped[0]["peerPrev"], "xyz");
}

}  // namespace
}  // namespace tendra::compare
