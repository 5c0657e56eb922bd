#include "backend/domain/normalize/tender_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"

namespace tendra::normalize {
namespace {

// A short tender: clauses, a heading, form lines a bidder fills in, and one
// paragraph too short to seed.
const std::vector<std::string> kTender = {
    "投标人须具备独立法人资格，持有有效的营业执照和税务登记证明。",
    "本项目最高投标限价为人民币392,000.00元，投标报价超过最高投标限价的投标将被否决。",
    "投标人拟派项目经理须具有机电工程专业一级注册建造师资格，且无在建项目。",
    "投标人应在投标有效期____日历天内保持投标有效，并对投标文件中的全部内容承担法律责任。",
    "第三章 评标办法",
    "法定代表人或其委托代理人（签字）：",
    "招标人：城区市政建设管理中心",
    "短句",
};

NormalizedDocument TenderDoc(const std::vector<std::string>& texts = kTender) {
  NormalizedDocument doc;
  for (size_t i = 0; i < texts.size(); ++i) {
    Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = texts[i];
    if (i > 0) doc.FullText += "\n\n";
    doc.FullText += p.Text;
    doc.Paragraphs.push_back(std::move(p));
  }
  return doc;
}

std::string Clean(std::string_view t) { return CleanPlainTextForCompareWithMap(t).text; }

// Runes [from, from + n) of the compare form of tender paragraph i.
std::string Piece(size_t i, size_t from, size_t n) {
  const std::u32string r = utf8::ToRunes(Clean(kTender[i]));
  return utf8::FromRunes(std::u32string_view(r).substr(from, n));
}

// Latin letters: none of them is in the tender, and none is a figure.
std::string Own(size_t runes) { return std::string("abcdefghijklmnopqrstuvwxyz").substr(0, runes); }

struct TextCase {
  std::string name;
  std::string text;
  bool tender;
};

TEST(TenderFilter, BuiltFromDocument) {
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr f = BuildTenderFilter(&doc);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Paragraphs.size(), kTender.size() - 1);  // "短句" is no seed
  EXPECT_EQ(f->ContentKey(), hashTenderSourceTexts(f->Paragraphs));
  EXPECT_EQ(f->ContentKey().size(), 16u);
  EXPECT_GT(f->TenderWindowCount(), 100u);

  // Rebuilding from the kept seeds gives the same key and the same verdicts (a
  // job keeps only the seeds and rebuilds its filter from them on every read).
  TenderFilterPtr again = BuildTenderFilterFromParagraphTexts(f->SeedParagraphs());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ContentKey(), f->ContentKey());
  EXPECT_EQ(again->Paragraphs, f->Paragraphs);
  EXPECT_EQ(again->TenderWindowCount(), f->TenderWindowCount());

  EXPECT_EQ(BuildTenderFilter(nullptr), nullptr);
  NormalizedDocument empty;
  EXPECT_EQ(BuildTenderFilter(&empty), nullptr);
  empty.FullText = kTender[0];  // text without paragraphs gathers no seed
  EXPECT_EQ(BuildTenderFilter(&empty), nullptr);
}

// Most of a text, not a phrase: the bidder texts of the cases share a phrase
// with the tender at most, or are mostly the tender's own words.
TEST(TenderFilter, JudgesTheShareOfTheTextInTenderRuns) {
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr f = BuildTenderFilter(&doc);
  ASSERT_NE(f, nullptr);
  const std::string clause0 = Clean(kTender[0]);
  const std::vector<TextCase> cases = {
      {"verbatim copy", kTender[0], true},
      {"copy with blanks and full-width forms", "投标人须具备独立法人资格 ， 持有有效的营业执照和税务登记证明 。", true},
      {"clause with the bidder's few words", kTender[0] + "ab", true},
      {"staffing paragraph holding a tender phrase",
       "我方拟派项目经理周立群具有机电工程专业一级注册建造师资格，且无在建项目，从事泵站设备安装管理十五年。", false},
      {"tender clause inside a longer own paragraph",
       kTender[0] + "我公司完全满足上述资格要求，相关证明材料附后，请评审专家审阅并予以确认。", false},
      {"16 tender runes and 4 own: exactly 0.8", Piece(0, 0, 16) + Own(4), true},
      {"16 tender runes and 5 own: below 0.8", Piece(0, 0, 16) + Own(5), false},
      {"runs from two tender paragraphs (a merged paragraph)", kTender[0] + kTender[2], true},
      // Every rune is a tender rune, yet no run reaches 8: 3-gram coverage would
      // call it tender text.
      {"tender runes in runs of 7", Piece(0, 0, 7) + Piece(2, 0, 7) + Piece(0, 14, 7) + Piece(2, 14, 7), false},
      {"short heading equal to a tender paragraph", "第三章  评标办法", true},
      {"short heading equal to none", "第一章 投标函", false},
      {"3 runes of the tender", "投标人", false},
      {"an amount the tender names in a sentence", "392,000.00", false},
      {"an amount with its unit", "392,000.00元", false},
      {"a date", "二〇二四年三月十八日", false},
      {"the tender's form line as it stands", "法定代表人或其委托代理人（签字）：", true},
      {"the form line filled in", "法定代表人或其委托代理人（签字）：张三", false},
      {"the form line filled in with blanks", "法定代表人或其委托代理人（签字）： 张三 ", false},
      // A label the tender does not write is the bidder's; the name after it is
      // the tender's own, no value filled in where the tender leaves a blank.
      {"a tender name under the bidder's own label", "致：城区市政建设管理中心", true},
      {"the tender's own field reproduced", "招标人：城区市政建设管理中心", true},
      {"figures written into a tender sentence",
       "投标人应在投标有效期90日历天内保持投标有效，并对投标文件中的全部内容承担法律责任。", false},
      {"a renumbered tender clause", "2.1 " + kTender[0], true},
      {"unrelated text", "我公司拥有一支经验丰富的技术团队，能够为用户提供全天候的运维服务。", false},
  };
  std::vector<TextPage> pages;
  for (const TextCase& c : cases) {
    const TenderVerdict v = f->Judge(c.text);
    EXPECT_EQ(v.tender, c.tender) << c.name << " (coverage " << v.coverage << ")";
    EXPECT_EQ(f->ShouldExcludeText(c.text), c.tender) << c.name;
    EXPECT_EQ(v.source.empty(), !c.tender) << c.name;
    TextPage page;
    page.Text = c.text;
    pages.push_back(std::move(page));
  }
  EXPECT_EQ(f->Judge(kTender[0] + kTender[2] + kTender[2]).source, kTender[2]) << "the paragraph covering most";

  pages[0].Excluded = true;  // an earlier exclusion is overridden by a tender hit
  pages[0].ExcludedReason = "config";
  TenderMarkResult marked = MarkTenderParagraphsWithFilter(pages, f.get());
  ASSERT_EQ(marked.pages.size(), pages.size());
  int want = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const TextPage& p = marked.pages[i];
    want += cases[i].tender ? 1 : 0;
    EXPECT_EQ(p.ExcludedByTender, cases[i].tender) << cases[i].name;
    if (cases[i].tender) {
      EXPECT_TRUE(p.Excluded);
      EXPECT_EQ(p.ExcludedReason, "tender");
      EXPECT_FALSE(p.TenderSource.empty());
    }
  }
  EXPECT_EQ(marked.count, want);
  EXPECT_EQ(marked.pages[0].TenderSource, kTender[0]);
  EXPECT_EQ(pages[0].ExcludedReason, "config");  // the input stays as it was

  TenderMarkResult none = MarkTenderParagraphsWithFilter(pages, nullptr);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.pages[0].ExcludedReason, "config");
}

// A figure is tender text only where the tender holds that same text.
TEST(TenderFilter, FiguresNeedTheTendersOwnCell) {
  TenderFilterPtr f = BuildTenderFilterFromParagraphTexts({"392,000.00", "二〇二四年三月二十日", kTender[1]});
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->ShouldExcludeText("392,000.00"));
  EXPECT_TRUE(f->ShouldExcludeText(" 二〇二四年三月二十日 "));
  EXPECT_FALSE(f->ShouldExcludeText("386,000.00"));
  EXPECT_FALSE(f->ShouldExcludeText("392,000.00元"));
}

TEST(TenderFilter, SegmentPairs) {
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr f = BuildTenderFilter(&doc);
  ASSERT_NE(f, nullptr);
  const std::string own = "我公司拥有一支经验丰富的技术团队能够为用户提供全天候的运维服务";
  const std::string withPhrase = "我方拟派项目经理周立群具有机电工程专业一级注册建造师资格，且无在建项目，从事泵站设备安装管理十五年。";
  EXPECT_TRUE(f->ShouldExcludeSegment(kTender[0], own));
  EXPECT_TRUE(f->ShouldExcludeSegment(own, kTender[2]));
  EXPECT_FALSE(f->ShouldExcludeSegment(withPhrase, withPhrase));
  EXPECT_FALSE(f->ShouldExcludeSegment(own, own + "并保证质量"));
}

// A tender with numbered clauses and the forms a bidder fills in: a bid letter
// whose price and duration are blanks, an authorisation whose names are, and
// signature lines that end in their colon.
const std::vector<std::string> kFormTender = {
    "5.1.1 本项目采购潜水排污泵机组3套，单台流量不小于450立方米每小时，扬程不低于18米，效率不低于78%。",
    "5.1.2 水泵机组应采用不锈钢叶轮及双端面机械密封，电机防护等级不低于IP68，绝缘等级为F级，并配置泄漏及超温保护。",
    "5.1.4 供货期自合同签订之日起不超过60日历天，质保期不少于24个月，质保期内免费更换因质量问题损坏的部件。",
    "我方已仔细研究了泵站设备采购项目招标文件的全部内容，愿意以人民币（大写）____（¥____）的投标总报价，按合同约定提供全部设备及服务，供货期____日历天。",
    "本人____（姓名）系____（投标人名称）的法定代表人，现委托____（姓名）为我方代理人，以我方名义签署、澄清、说明、补正、递交、撤回、修改投标文件。",
    "项目联系人：____ 联系电话：____",
    "投标人（盖单位章）：",
    "法定代表人或其委托代理人（签字）：",
};

std::string Letter(const std::string& words, const std::string& figure, const std::string& days) {
  return "我方已仔细研究了泵站设备采购项目招标文件的全部内容，愿意以人民币（大写）" + words + "（¥" + figure +
         "）的投标总报价，按合同约定提供全部设备及服务，供货期" + days + "日历天。";
}

std::string Authorisation(const std::string& legal, const std::string& company, const std::string& agent) {
  return "本人" + legal + "（姓名）系" + company + "（投标人名称）的法定代表人，现委托" + agent +
         "（姓名）为我方代理人，以我方名义签署、澄清、说明、补正、递交、撤回、修改投标文件。";
}

// A fill-in is a value where the tender's form leaves one open; a label the
// tender does not write is the bidder's way of quoting; the covering tender
// paragraph's own figures are the tender's.
TEST(TenderFilter, QuotedClausesAndFilledInForms) {
  TenderFilterPtr f = BuildTenderFilterFromParagraphTexts(kFormTender);
  ASSERT_NE(f, nullptr);
  const std::string clause2 = "水泵机组应采用不锈钢叶轮及双端面机械密封，电机防护等级不低于IP68，绝缘等级为F级，并配置泄漏及超温保护。";
  const std::string clause4 = "供货期自合同签订之日起不超过60日历天，质保期不少于24个月，质保期内免费更换因质量问题损坏的部件。";
  const std::vector<TextCase> cases = {
      {"clause behind ▶招标要求：", "▶招标要求：5.1.2 " + clause2, true},
      {"clause behind a label naming its number", "招标文件第5.1.2条要求：" + clause2, true},
      {"clause behind ★ 招标条款N：", "★ 招标条款5.1.4：" + clause4, true},
      {"clause behind a bracketed label", "〔招标要求〕5.1.4 " + clause4, true},
      {"clause with the tender's quantities behind a label",
       "原文：本项目采购潜水排污泵机组3套，单台流量不小于450立方米每小时，扬程不低于18米，效率不低于78%。", true},
      {"a clause number the clause does not hold", "招标文件第7.3.9条要求：" + clause2, false},
      {"the bidder's own duration in a quoted clause",
       "▶招标要求：5.1.4 供货期自合同签订之日起不超过45日历天，质保期不少于24个月，质保期内免费更换因质量问题损坏的部件。",
       false},
      {"the bidder's own flow in a quoted clause",
       "▶招标要求：5.1.1 本项目采购潜水排污泵机组3套，单台流量不小于520立方米每小时，扬程不低于18米，效率不低于78%。",
       false},
      {"the bid letter as the tender leaves it", kFormTender[3], true},
      {"the bid letter filled in", Letter("壹佰贰拾陆万捌仟元整", "1,268,000.00", "45"), false},
      {"the authorisation filled in with names only", Authorisation("孙卫东", "北辰泵业科技有限公司", "赵明远"), false},
      {"a signature line filled in", "投标人（盖单位章）：北辰泵业科技有限公司", false},
      {"a label of the bidder's before a short value", "响应：满足", false},
  };
  for (const TextCase& c : cases) {
    const TenderVerdict v = f->Judge(c.text);
    EXPECT_EQ(v.tender, c.tender) << c.name << " (coverage " << v.coverage << ")";
  }
  // The names alone are few runes in a long form sentence: it is the blanks,
  // not the share, that keep the authorisation compared.
  EXPECT_GE(f->Judge(Authorisation("孙卫东", "北辰泵业科技有限公司", "赵明远")).coverage, 0.6);
}

// A matched pair is judged by what its two sides hold in common.
TEST(TenderFilter, SegmentsJudgedByWhatBothSidesShare) {
  TenderFilterPtr f = BuildTenderFilterFromParagraphTexts(kFormTender);
  ASSERT_NE(f, nullptr);
  const std::string north = "北辰泵业科技有限公司";
  const std::string south = "南岭环境设备有限公司";
  const std::string own = "本项目设备在我公司总装车间完成整机性能试验，试验报告随货提交，到货后由业主、监理与我公司三方共同开箱清点。";
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool tender;
  } cases[] = {
      {"two letters with their own prices and durations", Letter("壹佰贰拾陆万捌仟元整", "1,268,000.00", "45"),
       Letter("壹佰贰拾叁万伍仟元整", "1,235,000.00", "50"), true},
      {"two letters with one price", Letter("壹佰贰拾陆万捌仟元整", "1,268,000.00", "45"),
       Letter("壹佰贰拾陆万捌仟元整", "1,268,000.00", "50"), false},
      {"two letters with one duration", Letter("壹佰贰拾陆万捌仟元整", "1,268,000.00", "45"),
       Letter("壹佰贰拾叁万伍仟元整", "1,235,000.00", "45"), false},
      {"two authorisations with their own names", Authorisation("孙卫东", north, "赵明远"),
       Authorisation("周立华", south, "李晓峰"), true},
      {"two authorisations naming one agent", Authorisation("孙卫东", north, "赵明远"),
       Authorisation("周立华", south, "赵明远"), false},
      {"two signature blocks of their own", "投标人（盖单位章）：" + north + "法定代表人或其委托代理人（签字）：孙卫东",
       "投标人（盖单位章）：" + south + "法定代表人或其委托代理人（签字）：周立华", true},
      {"own text copied", own, own, false},
      {"own text lightly edited", own, "本项目设备在本公司总装车间完成整机性能试验，试验报告随货提交，到货后由业主、监理与我公司三方共同开箱清点。",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f->ShouldExcludeSegment(c.a, c.b), c.tender) << c.name;
    EXPECT_EQ(f->ShouldExcludeSegment(c.b, c.a), c.tender) << c.name << " (sides swapped)";
  }
  // A fact the caller recognises in both (a person named outside any blank)
  // keeps the pair compared unless the tender holds it.
  const std::string a = Authorisation("孙卫东", north, "赵明远");
  const std::string b = Authorisation("周立华", south, "李晓峰");
  auto facts = [](const std::vector<std::string>& found) {
    return [found](std::string_view, std::string_view) { return found; };
  };
  EXPECT_FALSE(f->ShouldExcludeSegment(a, b, facts({"王建国"})));
  EXPECT_TRUE(f->ShouldExcludeSegment(a, b, facts({"泵站设备采购项目招标文件的全部内容"})));
  EXPECT_TRUE(f->ShouldExcludeSegment(a, b, facts({})));
}

// The coverage of a text written out plainly: a rune is covered when some
// 8-rune window around it occurs in one tender paragraph. An oracle for the
// rolling-hash form.
double PlainCoverage(const std::vector<std::string>& seeds, const std::string& text) {
  const std::u32string r = utf8::ToRunes(Clean(text::TrimSpace(text)));
  if (r.size() < kTenderRunRunes) return 0;
  std::vector<std::u32string> cleanSeeds;
  for (const std::string& s : seeds) cleanSeeds.push_back(utf8::ToRunes(Clean(s)));
  std::vector<bool> covered(r.size(), false);
  for (size_t j = 0; j + kTenderRunRunes <= r.size(); ++j) {
    const std::u32string w = r.substr(j, kTenderRunRunes);
    bool found = false;
    for (const std::u32string& s : cleanSeeds) found = found || s.find(w) != std::u32string::npos;
    if (!found) continue;
    for (size_t p = j; p < j + kTenderRunRunes; ++p) covered[p] = true;
  }
  size_t n = 0;
  for (bool c : covered) n += c ? 1 : 0;
  return static_cast<double>(n) / static_cast<double>(r.size());
}

TEST(TenderFilter, RollingCoverageAgreesWithThePlainOne) {
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr f = BuildTenderFilter(&doc);
  ASSERT_NE(f, nullptr);
  const std::vector<std::string> own = {"", "我公司", "我公司承诺全部按期完成并提供优质服务", Own(20)};
  uint64_t state = 12345;
  auto next = [&state](size_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((state >> 33) % n);
  };
  int tender = 0;
  const int total = 600;
  for (int i = 0; i < total; ++i) {
    // One or two pieces of tender paragraphs glued to own words.
    std::string text = own[next(own.size())];
    for (int k = next(2); k >= 0; --k) {
      const size_t para = std::vector<size_t>{0, 2, 3}[next(3)];  // no figures: those are judged apart
      const size_t runes = utf8::RuneCount(Clean(kTender[para]));
      const size_t from = next(runes - 4);
      text += Piece(para, from, 2 + next(runes - from - 1)) + own[next(own.size())];
    }
    const double want = PlainCoverage(f->Paragraphs, text);
    const TenderVerdict v = f->Judge(text);
    if (!(v.tender && v.coverage == 1)) {  // else maybe equal to a seed, decided early
      EXPECT_DOUBLE_EQ(v.coverage, want) << text;
    }
    tender += v.tender ? 1 : 0;
  }
  // The sample must exercise both answers to mean anything.
  EXPECT_GT(tender, 25);
  EXPECT_LT(tender, total - 50);
}

TEST(TenderFilter, ContentKeys) {
  EXPECT_EQ(hashTenderSourceTexts({"ab", "c"}), "629c2f14f654f026");  // "ab\0c\0"
  EXPECT_NE(hashTenderSourceTexts({"ab", "c"}), hashTenderSourceTexts({"a", "bc"}));
  EXPECT_EQ(hashTenderSourceTexts({"ab", "c"}), hashTenderSourceTexts({" ａｂ ", "", "c"}));
  EXPECT_EQ(hashTenderSourceTexts({}), "empty");
  EXPECT_EQ(hashTenderSourceTexts({"  ", "...."}), "empty");
}

TEST(TenderFilter, BuildersAndEdges) {
  EXPECT_EQ(BuildTenderFilterFromParagraphTexts({}), nullptr);
  EXPECT_EQ(BuildTenderFilterFromParagraphTexts({" ", "\t"}), nullptr);

  // Duplicates by compare form give one seed.
  TenderFilterPtr f = BuildTenderFilterFromParagraphTexts(
      {"", "甲乙丙丁戊己庚辛壬癸子。丑寅卯辰巳午未申酉戌。", "甲乙丙丁戊己庚辛壬癸子。 丑寅卯辰巳午未申酉戌。"});
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->Paragraphs.size(), 1u);
  EXPECT_TRUE(f->ShouldExcludeText("甲乙丙丁戊己庚辛壬癸子。"));

  // Bare sources keep even a 1-rune seed, yet never match 3 runes or fewer.
  TenderFilterPtr bare = buildFilterFromSources({"甲", "甲", "  "});
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Paragraphs.size(), 1u);
  EXPECT_FALSE(bare->ShouldExcludeText("甲"));
  TenderFilterPtr nothing = buildFilterFromSources({});
  ASSERT_NE(nothing, nullptr);
  EXPECT_EQ(nothing->ContentKey(), "empty");
  EXPECT_FALSE(nothing->ShouldExcludeText(kTender[0]));

  // A filter assembled by hand is judged like a built one.
  TenderFilter hand;
  hand.Paragraphs = {kTender[0]};
  EXPECT_TRUE(hand.ShouldExcludeText(kTender[0]));

  // Merging: an absent side returns the other itself; two present filters give
  // the seeds of both, and a text made of runs from each counts whole.
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr a = BuildTenderFilter(&doc);
  EXPECT_EQ(MergeTenderFilters(a, nullptr).get(), a.get());
  EXPECT_EQ(MergeTenderFilters(nullptr, a).get(), a.get());
  EXPECT_EQ(MergeTenderFilters(nullptr, nullptr), nullptr);
  TenderFilterPtr merged = MergeTenderFilters(a, f);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->Paragraphs.size(), a->Paragraphs.size() + f->Paragraphs.size());
  const std::string mixed = kTender[0] + "甲乙丙丁戊己庚辛壬癸子。丑寅卯辰巳午未申酉戌。";
  EXPECT_FALSE(a->ShouldExcludeText(mixed));
  EXPECT_TRUE(merged->ShouldExcludeText(mixed));
  const TenderFilter* absent = nullptr;
  EXPECT_EQ(MarkTenderParagraphsWithFilter({}, absent).count, 0);
}

}  // namespace
}  // namespace tendra::normalize
