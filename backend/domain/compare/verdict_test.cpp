/*
 * Checks which stored matches between two bids count as copied evidence and how that evidence
 * becomes a risk level. Small builders make table rows, match records and documents in memory;
 * records point into a document by paragraph index. The cases climb in steps: single records
 * first, then the tally of copied runes in the smaller bid, then the gates of a whole pair. Later
 * cases lower short lines that belong to no one bid, which takes a line index filled from the
 * job's documents before any question is put to it, and read stored picture counts and
 * percentages.
 */
#include "backend/domain/compare/verdict.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/table_row_views.h"

namespace tendra::compare {
namespace {

std::string Row(const std::vector<std::string>& cells) {
  std::string out;
  // The parentheses are needed because + binds tighter than ?:. The separator goes before each
  // cell but the first, so an empty list gives an empty text and a single cell has no separator.
  for (size_t i = 0; i < cells.size(); ++i) out += (i ? normalize::kTableRowSep : "") + cells[i];
  return out;
}

// The defaults, red and "confirmed", describe a record that passes the tier and kind checks, so a
// case names only what it changes. The indexes are paragraph positions in side A and side B.
SegmentRecord Seg(int a, int b, std::string textA, std::string textB, std::string tier = "red",
                  std::string kind = "confirmed") {
  SegmentRecord r;
  // Must equal the ID of the PairRecord used in the tests below, so that records and pair belong
  // together when records are lowered.
  r.PairID = "p";
  r.SegAIndex = a;
  r.SegBIndex = b;
  r.TextA = std::move(textA);
  r.TextB = std::move(textB);
  r.EvidenceTier = std::move(tier);
  r.MatchKind = std::move(kind);
  return r;
}

// Repeats a whole string because a Chinese character or a zero-width space takes several bytes in
// UTF-8, which the fill constructor of std::string cannot repeat. The count n is therefore also
// the number of runes when s is one rune; zero or less gives an empty text.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 45 runes long, so it is over both the 20 runes of a form line and the 40 of a placeholder. Its
// commas also keep it from being a line of labels. Shortening it could change the outcome of many
// cases.
const std::string kClause = "投标人应当按照招标文件的要求编制投标文件，并对其真实性负责，不得弄虚作假或者提供虚假材料。";

TEST(EvidenceSegment, WhatCountsAsCopiedEvidence) {
  const std::string header = Row({"序号", "证书名称", "证书编号", "发证机关", "有效期至"});
  // The two certificate rows have the ordinal, the certificate name and the authority in common,
  // while number and date differ. The ordinal does not count and the other shared cells hold no
  // digit, so the pair shares no figure.
  const std::string certA = Row({"1", "安全生产许可证", "（京）JZ安许证字〔2021〕012345", "北京市住房和城乡建设委员会", "2027-05-01"});
  const std::string certB = Row({"1", "安全生产许可证", "（冀）JZ安许证字〔2020〕067890", "北京市住房和城乡建设委员会", "2026-11-30"});
  const std::string authorityOnlyA = Row({"2", "质量管理体系认证", "北京市住房和城乡建设委员会"});
  const std::string authorityOnlyB = Row({"2", "环境管理体系认证", "北京市住房和城乡建设委员会"});
  // The ordinals 3 and 5 and the names differ here; the amount alone makes the rows evidence.
  const std::string priceA = Row({"3", "沥青混凝土面层", "12,860,000.00"});
  const std::string priceB = Row({"5", "路面面层", "12,860,000.00"});
  SegmentRecord excluded = Seg(0, 0, kClause, kClause);
  // Everything else about this record would make it evidence, so the case depends on this flag
  // alone.
  excluded.ExcludedByTender = true;
  struct Case {
    const char* name;
    SegmentRecord r;
    bool tableCell;
    bool want;
  } cases[] = {
      {"red paragraph", Seg(0, 0, kClause, kClause), false, true},
      {"orange paragraph", Seg(0, 0, kClause, kClause, "orange"), false, true},
      {"blue paragraph", Seg(0, 0, kClause, kClause, "blue"), false, false},
      {"no tier", Seg(0, 0, kClause, kClause, ""), false, false},
      {"tender text", excluded, false, false},
      {"fingerprint hint", Seg(0, 0, kClause, kClause, "red", "fingerprint"), false, false},
      {"header row", Seg(0, 0, header, header, "red", "table_row"), false, false},
      {"form line", Seg(0, 0, "投标人名称：北京路桥建设有限公司", "投标人名称：北京路桥建设有限公司"), false, false},
      {"form line, ascii colon", Seg(0, 0, "法定代表人:张三", "法定代表人:张三"), false, false},
      {"long sentence with a colon", Seg(0, 0, "工期承诺：" + kClause, "工期承诺：" + kClause), false, true},
      // Rows share the ordinal and the authority, not a figure of their own.
      {"certificate rows, other numbers", Seg(0, 0, certA, certB, "red", "table_row"), false, false},
      {"shared authority only", Seg(0, 0, authorityOnlyA, authorityOnlyB, "orange", "table_row"), false, false},
      {"shared ordinal only", Seg(0, 0, Row({"1", "项目经理"}), Row({"1", "技术负责人"}), "red", "table_row"), false,
       false},
      {"shared price", Seg(0, 0, priceA, priceB, "red", "table_row"), false, true},
      {"same certificate row", Seg(0, 0, certA, certA, "red", "table_row"), false, true},
      {"table cell without a figure", Seg(0, 0, "北京市住房和城乡建设委员会", "北京市住房和城乡建设委员会"), true,
       false},
      {"table cell with an amount", Seg(0, 0, "合计：人民币壹仟贰佰捌拾陆万元整（12,860,000.00）",
                                        "合计：人民币壹仟贰佰捌拾陆万元整（12,860,000.00）"),
       true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEvidenceSegment(c.r, c.tableCell), c.want) << c.name;

  // The text is trimmed first, and its 17 runes stay under the limit of 20. The next two lines
  // fail for want of a label before the colon and for want of a colon.
  EXPECT_TRUE(IsFormLine("  联系电话：010-12345678 "));
  EXPECT_FALSE(IsFormLine("：开头"));
  EXPECT_FALSE(IsFormLine("没有冒号的短句"));
  EXPECT_TRUE(IsHeaderRow(SegmentCells(header)));
  EXPECT_FALSE(IsHeaderRow({"证书名称"}));
  // Cells are trimmed and empty ones dropped, so a position in the result is not a column number:
  // "b" moves from third to second.
  EXPECT_EQ(SegmentCells(Row({" a ", "", "b"})), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SharesFigure({"1", "1 200 元"}, {"9", "1200元"}));  // blanks ignored
}

normalize::NormalizedDocument Doc(const std::vector<std::string>& texts) {
  normalize::NormalizedDocument d;
  for (size_t i = 0; i < texts.size(); ++i) {
    normalize::Paragraph p;
    // Records find their paragraph by this number, so it has to follow the position in the list.
    p.Index = static_cast<int>(i);
    p.Text = texts[i];
    d.Paragraphs.push_back(p);
  }
  return d;
}

// What two bids share because every bid writes it: placeholders, label rows,
// signature lines whose values differ. A shared value keeps a line evidence.
TEST(EvidenceSegment, TextNoOnesOwnIsNoEvidence) {
  // Each case gives the two sides of a red content match outside any table, so the wording alone
  // decides the result.
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool want;
  } cases[] = {
      {"placeholder for a pasted copy", "【营业执照副本复印件粘贴处】", "【营业执照副本复印件粘贴处】", false},
      {"placeholder in round brackets", "（此处附法定代表人身份证复印件）", "（此处附法定代表人身份证复印件）", false},
      {"bracketed words inside a sentence", "【注意】" + kClause, "【注意】" + kClause, true},
      {"a long note in brackets", "（" + kClause + "）", "（" + kClause + "）", true},
      {"label line of a PDF table", "序号 项目名称 业主单位 合同金额（万元） 完成时间",
       "序号 项目名称 业主单位 合同金额（万元） 完成时间", false},
      {"words with a sentence mark", "质保 三年，免费 上门", "质保 三年，免费 上门", true},
      {"signature block with its own values",
       "投标人（盖单位章）：北辰泵业科技有限公司法定代表人（签字）：孙卫东委托代理人（签字）：赵明远",
       "投标人（盖单位章）：南岭环境设备有限公司法定代表人（签字）：周立华委托代理人（签字）：李晓峰", false},
      {"contact lines with their own telephones", "项目联系人：赵明远 联系电话：13812346675",
       "项目联系人：李晓峰 联系电话：13977712345", false},
      {"contact lines with one telephone, merged with the next line",
       "项目联系人：钱永福 联系电话：13977712345投标人（盖单位章）：东岳机电设备有限公司",
       "项目联系人：李晓峰 联系电话：13977712345投标人（盖单位章）：南岭环境设备有限公司", true},
      // A value is written in any digits or Chinese characters, the Suzhou
      // numerals of a ledger too; a run of symbols after a colon is no value.
      {"contact lines with one code in Suzhou numerals", "项目联系人：赵明远 档案管理编号：〤〥〦〧",
       "项目联系人：李晓峰 档案管理编号：〤〥〦〧", true},
      {"contact lines with one telephone in Devanagari digits", "项目联系人：赵明远 联系电话：१३८१२३४६६७५",
       "项目联系人：李晓峰 联系电话：१३८१२३४६६७५", true},
      {"contact lines sharing only symbols after a colon", "项目联系人：赵明远 档案管理标记：䷀䷁䷂䷃",
       "项目联系人：李晓峰 档案管理标记：䷀䷁䷂䷃", false},
      {"signature block naming one agent last",
       "投标人（盖单位章）：北辰泵业科技有限公司法定代表人（签字）：孙卫东委托代理人（签字）：赵明远",
       "投标人（盖单位章）：南岭环境设备有限公司法定代表人（签字）：周立华委托代理人（签字）：赵明远", true},
      // A field line is told by its compare form: blanks and zero-width
      // characters make no line longer, and the line ends at 80 runes.
      {"signature line padded with ideographic blanks", "投标人（盖单位章）：" + repeat("\u3000", 90) + "北辰泵业科技有限公司",
       "投标人（盖单位章）：南岭环境设备有限公司", false},
      {"signature line padded with zero-width spaces", "投标人（盖单位章）：" + repeat("\u200b", 90) + "北辰泵业科技有限公司",
       "投标人（盖单位章）：" + repeat(" \u200b", 45) + "南岭环境设备有限公司", false},
      {"field line of 80 runes", "投标人：" + repeat("甲", 76), "投标人：" + repeat("乙", 76), false},
      {"field line of 81 runes", "投标人：" + repeat("甲", 77), "投标人：" + repeat("乙", 77), true},
      {"field line of 82 runes", "投标人：" + repeat("甲", 78), "投标人：" + repeat("乙", 78), true},
  };
  // The length cases sit on the limit: the label and colon are 4 runes, so 76 more make 80 and the
  // line is still judged by its fields, while 77 make 81 and it counts as evidence though the
  // names differ.
  for (const auto& c : cases) {
    EXPECT_EQ(IsEvidenceSegment(Seg(0, 0, c.a, c.b), false), c.want) << c.name;
    // Which bid is side A is arbitrary, so the answer must not depend on the order of the texts.
    EXPECT_EQ(IsEvidenceSegment(Seg(0, 0, c.b, c.a), false), c.want) << c.name << " (sides swapped)";
  }
}

TEST(EvidenceTally, CountsSegmentsAndTheSmallerBidsCopiedShare) {
  const std::string filler(300, 'x');  // 300 runes of the larger bid only
  const std::string other = "本公司承诺按期完工并提供完善的售后服务体系。";  // 22 runes
  const normalize::NormalizedDocument small = Doc({kClause, other, other});
  const normalize::NormalizedDocument large = Doc({filler, kClause, kClause});
  // Volumes are in runes, not bytes: this is 45, though the UTF-8 text is three times as long.
  const int clauseRunes = static_cast<int>(utf8::RuneCount(kClause));
  // The two other paragraphs add 22 runes each, so the smaller bid has 45 + 44 = 89. The larger
  // has 300 + 45 + 45 = 390.
  const int smallRunes = clauseRunes + 44;

  // Two matches of one paragraph of the smaller side count its runes once;
  // blue and tender records add neither count nor volume.
  SegmentRecord tender = Seg(1, 2, other, other);
  tender.ExcludedByTender = true;
  const std::vector<SegmentRecord> records{Seg(0, 1, kClause, kClause), Seg(0, 2, kClause, kClause, "orange"),
                                           Seg(1, 1, other, other, "blue"), tender};
  const EvidenceTally t = TallyEvidence(records, &small, &large);
  EXPECT_EQ(t.Segments, 2);
  EXPECT_EQ(t.ComparableRunes, smallRunes);
  // Both counted records point at paragraph 0 of the small bid, so the volume is 45 and not 90.
  // The share is then 45 / 89, about 0.51.
  EXPECT_EQ(t.CopiedRunes, clauseRunes);
  EXPECT_DOUBLE_EQ(t.CopiedShare(), static_cast<double>(clauseRunes) / smallRunes);

  // The smaller bid may be side B: its indexes then count.
  const EvidenceTally swapped = TallyEvidence(
      {Seg(1, 0, kClause, kClause), Seg(2, 0, kClause, kClause, "orange")}, &large, &small);
  EXPECT_EQ(swapped.ComparableRunes, smallRunes);
  // Here the records name paragraphs 1 and 2 of the large bid but only paragraph 0 of the small
  // one. Taking side A's indexes would give 90.
  EXPECT_EQ(swapped.CopiedRunes, clauseRunes);

  // A table row counts the runes of its cells, not of its separators.
  const std::string row = Row({"3", "沥青混凝土面层", "12,860,000.00"});
  EXPECT_EQ(TallyEvidence({Seg(0, 0, row, row, "red", "table_row")}, &small, &large).CopiedRunes, 1 + 7 + 13);

  // Without the documents only segments are counted.
  const EvidenceTally bare = TallyEvidence(records, nullptr, &large);
  EXPECT_EQ(bare.Segments, 2);
  // With no comparable runes the share is defined as 0, which avoids a division by zero.
  EXPECT_EQ(bare.CopiedShare(), 0);
}

// Ten whole copied paragraphs in a bid of forty: few segments, a large share,
// and the pair is "high"; twelve copied table header rows are not evidence.
TEST(PairRiskGates, CopiedVolumeAndNoiseDecideTheLevel) {
  std::vector<std::string> texts;
  // The number at the end makes every paragraph different. Paragraphs 0 to 9 have 46 runes, the
  // other thirty 47, so the bid has 460 + 1410 = 1870.
  for (int i = 0; i < 40; ++i) texts.push_back(kClause + std::to_string(i));
  const normalize::NormalizedDocument a = Doc(texts);
  const normalize::NormalizedDocument b = Doc(texts);
  PairRecord p;
  p.ID = "p";
  p.FormatScore = 0.52;  // shared page formatting, common among bids
  std::vector<SegmentRecord> copies;
  for (int i = 0; i < 10; ++i) copies.push_back(Seg(i, i, texts[i], texts[i]));
  const RiskGates high = PairRiskGates(p, copies, &a, &b, {}, false);
  EXPECT_EQ(high.Overall, "high");
  // 460 copied runes of 1870 are 24.6 per cent, which the trigger text shows as 25.
  EXPECT_EQ(high.Triggers, (std::vector<std::string>{"雷同段 10 段，篇幅 25%"}));
  EXPECT_EQ(FlagForLevel(high.Overall), "high");

  const std::string header = Row({"序号", "证书名称", "证书编号", "发证机关", "有效期至"});
  std::vector<SegmentRecord> noise;
  for (int i = 0; i < 25; ++i) noise.push_back(Seg(i, i, header, header, "red", "table_row"));
  const RiskGates low = PairRiskGates(p, noise, &a, &b, {}, false);
  EXPECT_EQ(low.Overall, "low");
  // A low level carries no trigger, and its flag is "none" because only "high" and "medium" pass
  // through unchanged.
  EXPECT_TRUE(low.Triggers.empty());
  EXPECT_EQ(FlagForLevel(low.Overall), "none");

  // The stored picture comparison and the focus keywords take part.
  p.ImageCompareJSON = R"({"exactCount":2,"similarCount":0})";
  EXPECT_EQ(PairRiskGates(p, noise, &a, &b, {}, false).Triggers, (std::vector<std::string>{"完全相同 2 张"}));
  // Emptied so that the pictures no longer add a trigger and the next result comes from the
  // keywords alone.
  p.ImageCompareJSON.clear();
  // The first keyword stands in the clause and so in both documents; "x" is in neither, which
  // leaves one hit.
  const RiskGates keyword = PairRiskGates(p, noise, &a, &b, {"真实性", "x"}, false);
  EXPECT_EQ(keyword.Overall, "medium");
  EXPECT_EQ(keyword.Triggers, (std::vector<std::string>{"关键信息命中 1 处"}));
  // The same noise with no keywords: being the same file is enough for "high".
  EXPECT_EQ(PairRiskGates(p, noise, &a, &b, {}, true).Overall, "high");
}

// Short lines: a heading or cover line is no one's own; so is a line a third
// bid of the job holds too, unless the two share a figure or a value in it.
TEST(EvidenceSegment, ShortLinesEveryBidWrites) {
  // Unlike Doc, this builder sets the heading flag, which decides where the cover ends: lines
  // before the first heading are cover lines.
  auto doc = [](const std::vector<std::pair<std::string, bool>>& paras) {
    normalize::NormalizedDocument d;
    for (size_t i = 0; i < paras.size(); ++i) {
      normalize::Paragraph p;
      p.Index = static_cast<int>(i);
      p.Text = paras[i].first;
      p.IsHeading = paras[i].second;
      d.Paragraphs.push_back(std::move(p));
    }
    return d;
  };
  const std::string cover = "投标文件（正本）";
  const std::string slogan = "质量第一 用户至上";
  const std::string motto = "以诚信赢得市场";
  const std::string phone = "电话13977712345";
  const auto a = doc({{cover, false}, {"第一章 投标函", true}, {motto, false}, {phone, false}, {slogan, false}});
  const auto b = doc({{cover, false}, {"第一章 投标函", true}, {motto, false}, {phone, false}, {slogan, false}});
  // The third bid has no cover line, so that line can be common only through its place before the
  // heading.
  const auto c = doc({{"第一章 投标函", true}, {motto, false}, {phone, false}});
  PairRecord p;
  p.ID = "p";
  // These ids must match those given to JobLines and to the document map; otherwise the pair's own
  // two bids would pass for third holders.
  p.DocAID = "a";
  p.DocBID = "b";
  JobLines alone;
  alone.Add("a", a);
  alone.Add("b", b);
  // A copy, so adding the third bid leaves the two-bid index as it was and both can be compared in
  // one table.
  JobLines three = alone;
  three.Add("c", c);
  struct Case {
    const char* name;
    int index;
    // May be null, in which case only the heading and cover rules can make a short line common.
    const JobLines* lines;
    bool common;
  } cases[] = {
      {"cover line", 0, &alone, true},
      {"heading", 1, &alone, true},
      {"short line of the two only", 2, &alone, false},
      {"short line a third bid holds too", 2, &three, true},
      {"a telephone a third bid holds too", 3, &three, false},
      {"no lines read", 2, nullptr, false},
  };
  for (const auto& k : cases) {
    const SegmentRecord r = Seg(k.index, k.index, a.Paragraphs[k.index].Text, b.Paragraphs[k.index].Text);
    EXPECT_EQ(IsCommonSegment(r, p, &a, &b, k.lines), k.common) << k.name;
  }
  EXPECT_TRUE(three.HeldByThirdBid(motto, "a", "b"));
  // The motto stands in all three bids, so each pair has a third holder: b for the pair a and c, a
  // for the pair b and c.
  EXPECT_FALSE(three.HeldByThirdBid(motto, "a", "c") && !three.HeldByThirdBid(motto, "b", "c"));

  // Lowering leaves evidence red and makes the common lines blue, so no view
  // counts them.
  std::vector<SegmentRecord> records = {Seg(0, 0, cover, cover), Seg(2, 2, motto, motto), Seg(3, 3, phone, phone)};
  // Changes the tiers in place. The map holds plain pointers, so the documents must outlive the
  // call.
  LowerCommonSegments(records, {p}, {{"a", &a}, {"b", &b}}, &three);
  EXPECT_EQ(records[0].EvidenceTier, "blue");
  EXPECT_EQ(records[1].EvidenceTier, "blue");
  // The third bid holds the telephone line too, but the pair shares a figure in it, so it stays
  // evidence.
  EXPECT_EQ(records[2].EvidenceTier, "red");
}

TEST(Verdict, StoredImageCountsAndThePercentFigure) {
  EXPECT_EQ(StoredImageCounts(R"({"exactCount":1,"similarCount":3})"), (std::pair{1, 3}));
  // A null or absent count reads as 0 as long as the text is a JSON object.
  EXPECT_EQ(StoredImageCounts(R"({"exactCount":null})"), (std::pair{0, 0}));
  EXPECT_FALSE(StoredImageCounts(""));
  EXPECT_FALSE(StoredImageCounts("[1]"));
  // A count written as a string is not converted; the whole text then gives no counts rather than
  // zeros.
  EXPECT_FALSE(StoredImageCounts(R"({"exactCount":"2"})"));
  EXPECT_DOUBLE_EQ(SimilarityPercent(0.276), 27.6);
  // 27.65 lies halfway between two steps and goes up to 27.7. The scores after it fall outside 0
  // to 1 and are held at 100 and 0.
  EXPECT_DOUBLE_EQ(SimilarityPercent(0.2765), 27.7);
  EXPECT_DOUBLE_EQ(SimilarityPercent(1.3), 100);
  EXPECT_DOUBLE_EQ(SimilarityPercent(-0.1), 0);
}

}  // namespace
}  // namespace tendra::compare
