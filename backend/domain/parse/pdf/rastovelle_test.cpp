#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/base/paths.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/domain/parse/pdf/finalize.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace tendra::parse::pdf {
namespace {

namespace fs = std::filesystem;
namespace rd = ::tendra::pdf;
namespace mk = ::tendra::pdf::testing;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;

rd::Row MakeRow(int64_t y, std::vector<rd::RowItem> items) { return rd::Row{y, std::move(items)}; }

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- page text ------------------------------------------------------------------

TEST(RastovellePageTextTest, RowGroupsCountFromTheirLowestRow) {
  using Rows = std::vector<rd::Row>;
  struct Case {
    std::string name;
    Rows rows;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"two rows within 2 points are one line",
       {MakeRow(702, {{"项目概况", 100, 48}}), MakeRow(700, {{"第一章", 60, 36}})},
       "第一章 项目概况"},
      {"the span counts from the group's first row",
       {MakeRow(703, {{"丙", 10, 12}}), MakeRow(702, {{"乙", 30, 12}}), MakeRow(700, {{"甲", 10, 12}})},
       "丙\n甲 乙"},
      {"fragments without a width get an estimate", {MakeRow(500, {{"A", 10, 0}, {"B", 15, 0}})}, "AB"},
      {"page markers and leaders are dropped",
       {MakeRow(800, {{"概述......12", 10, 0}}), MakeRow(40, {{"3/10", 300, 20}}), MakeRow(20, {{"....", 10, 0}})},
       "概述12"},
      {"empty items are skipped", {MakeRow(500, {{"", 10, 50}, {"正文", 80, 24}})}, "正文"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extractPageTextByRow(c.rows), c.want);
  }
  EXPECT_EQ(extractPageTextByRow(Rows{}), "");
  EXPECT_EQ(extractPageTextByRow(Result<Rows>(std::unexpected(Error("read page 1: broken")))), "");
}

TEST(RastovellePageTextTest, TheRicherTextWins) {
  using Rows = Result<std::vector<rd::Row>>;
  Rows rows = std::vector<rd::Row>{MakeRow(700, {{"第一章 总则", 10, 66}})};
  Rows noRows = std::unexpected(Error("read page 1: broken"));
  Result<std::string> failed = std::unexpected(Error("read page 1: broken"));
  struct Case {
    std::string name;
    const Rows* rows;
    Result<std::string> plain;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain text longer", &rows, std::string("  第一章 总则\n  本章说明\n"), "第一章 总则\n本章说明"},
      {"equal counts keep the rows", &rows, std::string("第一章\n总则"), "第一章 总则"},
      {"plain text shorter", &rows, std::string("总则"), "第一章 总则"},
      {"plain text fails", &rows, failed, "第一章 总则"},
      {"rows fail", &noRows, std::string("总则\r\n说明-\n文字"), "总则\n说明文字"},
      {"both fail", &noRows, failed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extractPageText(*c.rows, c.plain), c.want);
  }
}

// ---- paragraphs ------------------------------------------------------------------

TEST(RastovelleParagraphTest, SoftWrapsJoinAtMostTwoShortLines) {
  const std::string long100 = Repeat("长", 100);
  const std::string long61 = Repeat("续", 61);
  struct Case {
    std::string name;
    Lines in;
    Lines want;
  };
  const std::vector<Case> cases = {
      {"two lines join, a third starts anew",
       {"项目概况说明如下", "本项目位于某市", "工期一百二十日历天"},
       {"项目概况说明如下本项目位于某市", "工期一百二十日历天"}},
      {"a sentence end is never joined", {"本项目位于某市。", "工期一百二十日历天"}, {"本项目位于某市。", "工期一百二十日历天"}},
      {"ASCII ends too", {"Scope of works;", "see below"}, {"Scope of works;", "see below"}},
      {"headings stay alone", {"本节说明", "第二章 技术方案", "正文"}, {"本节说明", "第二章 技术方案", "正文"}},
      {"a decimal number is no heading", {"报价合计为", "1.5 万元", "另计"}, {"报价合计为1.5 万元", "另计"}},
      {"a numbered heading with 、 stays alone", {"说明", "1、总则"}, {"说明", "1、总则"}},
      {"more than 160 runes together stay apart", {long100, long61}, {long100, long61}},
      {"160 runes together join", {long100, Repeat("续", 60)}, {long100 + Repeat("续", 60)}},
      {"a TOC line is a hard end", {"总则说明........3", "正文开始"}, {"总则说明........3", "正文开始"}},
      {"blank entries are skipped", {"  甲方  ", "", "  乙方 "}, {"甲方乙方"}},
      {"Latin words meeting at the join keep a blank", {"graduated from high", "school in 2010"},
       {"graduated from high school in 2010"}},
      {"Han after a Latin letter joins directly", {"通过ISO", "认证"}, {"通过ISO认证"}},
      {"a single line is kept as it is", {"  甲方  "}, {"  甲方  "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeSoftWrappedLines(c.in), c.want);
  }
}

TEST(RastovelleParagraphTest, CatalogLinesAreGathered) {
  struct Case {
    std::string name;
    Lines in;
    Lines want;
  };
  const std::vector<Case> cases = {
      {"title and entries, closed by a body line",
       {"目录", "第一章 总则......3", "第二章 技术方案......4", "第三章 商务......9", "投标函正文"},
       {"目录\n第一章 总则......3\n第二章 技术方案......4\n第三章 商务......9", "投标函正文"}},
      {"entries without a title", {"前言", "第一章 总则......3", "第二章 方案......4"},
       {"前言", "第一章 总则......3\n第二章 方案......4"}},
      {"a second title closes the first", {"目录", "CONTENTS", "第一章 总则......3"}, {"目录", "CONTENTS\n第一章 总则......3"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeCatalogLines(c.in), c.want);
  }
}

// A full stop between digits, or between a digit and a letter, is part of a number
// or clause mark and must survive the long-paragraph split with its dot.
TEST(RastovelleParagraphTest, SentenceSplitKeepsNumbersAndMarks) {
  struct Case {
    std::string name;
    std::string in;
    Lines want;
  };
  const std::vector<Case> cases = {
      {"Chinese marks", "甲。乙！丙？丁", {"甲。", "乙！", "丙？", "丁"}},
      {"decimal and clause numbers stay whole", "合计 1.5 万元。详见第 3.2.1 条与附件 2.a 说明",
       {"合计 1.5 万元。", "详见第 3.2.1 条与附件 2.a 说明"}},
      {"a full stop before a blank ends a sentence and stays", "See clause 4. Then sign.",
       {"See clause 4.", "Then sign."}},
      {"ASCII marks", "Done! Really? Yes", {"Done!", "Really?", "Yes"}},
      {"empty pieces go", "。。甲。 。", {"甲。"}},
      {"dot leaders are no sentence ends", "第一章 投标函......2\n第二章 资格证明文件..3. 完",
       {"第一章 投标函......2\n第二章 资格证明文件..3.", "完"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitPDFBySentence(c.in), c.want);
  }
}

TEST(RastovelleParagraphTest, OnlyLongParagraphsAreCut) {
  const std::string half = Repeat("字", 99);
  EXPECT_THAT(splitLongPDFParagraph(half + "。" + half), ElementsAre(half + "。", half));
  EXPECT_THAT(splitLongPDFParagraph(half + ". " + half), ElementsAre(half + ".", half));
  // "1.5" is protected, so the long paragraph has one sentence and stays whole.
  const std::string number = half + "1.5" + half;
  EXPECT_THAT(splitLongPDFParagraph(number), ElementsAre(number));
  const std::string shortText = Repeat("字", 80) + "。" + Repeat("字", 79);
  EXPECT_THAT(splitLongPDFParagraph(shortText), ElementsAre(shortText));
}

// A table of contents long enough to be cut at sentence ends keeps every entry
// whole, leader and page number included, as one TOC block per line.
TEST(RastovelleParagraphTest, LongCatalogKeepsItsEntries) {
  std::string page = "目录";
  Lines want = {"目录"};
  for (const char* title : {"第一章 投标函及投标函附录", "第二章 法定代表人身份证明与授权委托书",
                            "第三章 联合体协议书与投标保证金", "第四章 已标价工程量清单与报价说明",
                            "第五章 施工组织设计与进度计划安排", "第六章 项目管理机构与主要人员简历"}) {
    std::string line = std::string(title) + "............" + std::to_string(want.size() + 1);
    page += "\n" + line;
    want.push_back(line);
  }
  ASSERT_GT(utf8::RuneCount(page), 160u);
  std::vector<Block> blocks;
  std::string plain;
  int64_t next = 0;
  appendPDFPageParagraphs(blocks, 1, page, next, plain);
  Lines texts;
  for (const Block& b : blocks) texts.push_back(b.Text);
  EXPECT_EQ(texts, want);
  for (size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_TRUE(blocks[i].Style) << i;
    EXPECT_TRUE(blocks[i].Style->TOCEntry) << i;
    EXPECT_EQ(blocks[i].Style->TOCPageToken, std::to_string(i + 1)) << i;
  }
}

TEST(RastovelleParagraphTest, PageBlocks) {
  std::vector<Block> blocks;
  std::string plain;
  int64_t next = 0;
  const std::string page1 =
      "项目说明\n目录\n第一章 总则......3\n第二章 技术方案......4\n第三章 商务......9\n投标函正文如下所述。\n12";
  appendPDFPageParagraphs(blocks, 1, page1, next, plain);
  std::vector<std::string> texts;
  for (const Block& b : blocks) texts.push_back(b.Text);
  // The unfinished first line takes the gathered catalog's title with it.
  EXPECT_THAT(texts, ElementsAre("项目说明目录", "第一章 总则......3", "第二章 技术方案......4", "第三章 商务......9",
                                 "投标函正文如下所述。"));
  EXPECT_EQ(next, 5);
  EXPECT_EQ(plain, "项目说明目录\n第一章 总则......3\n第二章 技术方案......4\n第三章 商务......9\n投标函正文如下所述。");
  ASSERT_TRUE(blocks[1].Style);
  EXPECT_TRUE(blocks[1].Style->TOCEntry);
  EXPECT_EQ(blocks[1].Style->TOCPageToken, "3");
  EXPECT_EQ(blocks[1].Style->FontFamily, "");
  EXPECT_EQ(blocks[1].Type, kBlockHeading);
  EXPECT_FALSE(blocks[4].Style);
  EXPECT_EQ(blocks[4].PathKey, "pdf/1/4");

  appendPDFPageParagraphs(blocks, 2, "12", next, plain);
  EXPECT_EQ(blocks.size(), 5u);
  appendPDFPageParagraphs(blocks, 3, "第二章 技术方案\n施工单位将按照规范组织施工。", next, plain);
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(blocks[5].BlockID, "b0005");
  EXPECT_EQ(blocks[5].PathKey, "pdf/3/0");
  EXPECT_EQ(blocks[5].Type, kBlockHeading);
  EXPECT_EQ(blocks[6].Index, 6);
}

// ---- diagnostics -------------------------------------------------------------------

class SoftMergeDiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    cfg_.emplace("XDG_CONFIG_HOME", (tmp_.Path() / "cfg").string());
    handtest_.emplace("VARNEL_HANDTEST", std::nullopt);
    ASSERT_TRUE(fileio::MkdirAll(tmp_.Path() / "prog"));
    paths::SetProgramDirOverride(tmp_.Path() / "prog");
  }
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    handtestdiag::ResetForTest();
  }
  void Switch(std::optional<std::string> v) {
    diag_.emplace("VARNEL_PDF_HL_DIAG", std::move(v));
    handtestdiag::ResetForTest();
  }
  std::vector<Json> Events() {
    std::vector<Json> out;
    std::ifstream in(tmp_.Path() / "cfg" / "varnel" / "pdf-hl-diag.ndjson");
    for (std::string line; std::getline(in, line);) {
      auto j = ParseJson(line);
      if (j) out.push_back(*j);
    }
    return out;
  }
  fileio::TempDir tmp_{"softmerge-diag"};
  std::optional<env::ScopedEnv> cfg_, diag_, handtest_;
};

TEST_F(SoftMergeDiagTest, OneEventPerJoinOnlyWhenSwitchedOn) {
  const Lines in = {"项目概况说明如下", "本项目位于某市", "1. 工期", "一百二十日历天。"};
  const Lines want = {"项目概况说明如下本项目位于某市", "1. 工期一百二十日历天。"};

  Switch("0");
  EXPECT_EQ(mergeSoftWrappedLines(in), want);
  EXPECT_TRUE(Events().empty());

  Switch("1");
  EXPECT_EQ(mergeSoftWrappedLines(in), want);
  std::vector<Json> events = Events();
  ASSERT_EQ(events.size(), 2u);
  const Json& e = events[0];
  EXPECT_EQ(e.value("event", ""), "pdf.hl.parse.soft_merge");
  EXPECT_EQ(e.value("layer", ""), "parse.mergeSoftWrappedLines");
  EXPECT_EQ(e.value("lineCount", 0), 2);
  EXPECT_EQ(e.value("prevRunes", 0), 8);
  EXPECT_EQ(e.value("lineRunes", 0), 7);
  EXPECT_EQ(e.value("mergedEst", 0), 15);
  EXPECT_EQ(e.value("shortish", false), true);
  EXPECT_EQ(e.value("listish", true), false);
  EXPECT_EQ(e.value("prevPreview", ""), "项目概况说明如下");
  EXPECT_EQ(e.value("linePreview", ""), "本项目位于某市");
  EXPECT_EQ(events[1].value("listish", false), true);
}

// ---- the path on files ---------------------------------------------------------------

class RastovelleFileTest : public ::testing::Test {
 protected:
  fs::path Write(const mk::Spec& spec, const std::string& name) {
    fs::path p = dir_.Path() / name;
    EXPECT_TRUE(mk::Write(p, spec).has_value());
    return p;
  }
  static mk::Text U(std::string text, double y, double x = 72, double size = 12) {
    return mk::Text{x, y, size, std::move(text), mk::Font::kUnicode};
  }
  fileio::TempDir dir_{"rastovelle-test"};
};

TEST_F(RastovelleFileTest, ReadsParagraphsTocHeaderAndFooter) {
  mk::Spec spec;
  for (int i = 0; i < 3; ++i) {
    mk::Page page;
    page.texts = {U("某某项目投标文件", 800), U("某某公司内部资料请勿外传", 40)};
    spec.pages.push_back(page);
  }
  spec.pages[0].texts.insert(spec.pages[0].texts.end(),
                             {U("目录", 760), U("第一章 总则......3", 740), U("第二章 技术方案......4", 720)});
  spec.pages[1].texts.insert(spec.pages[1].texts.end(),
                             {U("第一章 总则", 760), U("本项目为某某市政道路改造工程。", 740)});
  spec.pages[2].texts.insert(spec.pages[2].texts.end(),
                             {U("第二章 技术方案", 760), U("施工单位将按照国家现行规范", 740), U("组织施工确保质量", 720)});
  auto res = parseWithRastovelle(Write(spec, "bid.pdf").string());
  ASSERT_TRUE(res.has_value()) << res.error().Text();
  const ParsedDocument& d = **res;
  EXPECT_EQ(d.ParserName, "pdf-rastovelle");
  EXPECT_EQ(d.ParseVersion, 19);

  std::vector<std::string> texts;
  for (const Block& b : d.Blocks) texts.push_back(b.Text);
  // The unfinished header line takes the catalog title with it; headings stand alone.
  EXPECT_THAT(texts, ElementsAre("某某项目投标文件目录", "第一章 总则......3", "第二章 技术方案......4",
                                 "某某公司内部资料请勿外传", "某某项目投标文件", "第一章 总则",
                                 "本项目为某某市政道路改造工程。", "某某公司内部资料请勿外传", "某某项目投标文件",
                                 "第二章 技术方案", "施工单位将按照国家现行规范组织施工确保质量",
                                 "某某公司内部资料请勿外传"));
  const Block& toc = d.Blocks[1];
  ASSERT_TRUE(toc.Style);
  EXPECT_TRUE(toc.Style->TOCEntry);
  EXPECT_EQ(toc.Style->TOCPageToken, "3");
  EXPECT_EQ(d.Blocks[5].Type, kBlockHeading);
  EXPECT_EQ(d.Blocks[5].PathKey, "pdf/2/1");
  EXPECT_EQ(d.Blocks[5].BlockID, "b0005");
  EXPECT_EQ(d.Blocks[5].Style, nullptr);
  // No page numbers at the foot: no labels.
  EXPECT_EQ(d.Blocks[0].PageLabel, "");
  auto meta = [&d](const std::string& k) { return d.RawMetadata.count(k) ? d.RawMetadata.at(k) : "<none>"; };
  EXPECT_EQ(meta("header_text"), "某某项目投标文件");
  EXPECT_EQ(meta("footer_text"), "某某公司内部资料请勿外传");
  EXPECT_EQ(meta("block_source"), "rastovelle");
  EXPECT_EQ(meta("pdf_engine"), "rastovelle");
  EXPECT_EQ(meta("page_count"), "3");
}

TEST_F(RastovelleFileTest, Failures) {
  mk::Spec onlyNumber;
  onlyNumber.pages.push_back({{U("12", 400)}});

  mk::Spec flood;
  flood.pages.push_back({{U("第一章 总则说明文字", 700)}});
  flood.pages.push_back({});
  flood.pages[1].extraContent = "BT /F1 1 Tf (" + std::string(static_cast<size_t>(rd::kMaxPageChars) + 10, 'x') + ") Tj ET\n";

  auto noText = parseWithRastovelle(Write(onlyNumber, "noise.pdf").string());
  ASSERT_FALSE(noText.has_value());
  EXPECT_EQ(noText.error().Text(), kErrPDFNoText);

  // A page this reader cannot read contributes nothing; the others still count.
  auto partly = parseWithRastovelle(Write(flood, "flood.pdf").string());
  ASSERT_TRUE(partly.has_value()) << partly.error().Text();
  ASSERT_EQ((*partly)->Blocks.size(), 1u);
  EXPECT_EQ((*partly)->Blocks[0].Text, "第一章 总则说明文字");
  EXPECT_EQ((*partly)->RawMetadata.at("page_count"), "2");

  auto missing = parseWithRastovelle((dir_.Path() / "gone.pdf").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), StartsWith("[ERR_PARSE_FAILED] 无法打开 PDF: open pdf: "));

  auto big = parseWithRastovelle(Write(flood, "flood2.pdf").string(), 50);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Text(), kErrPDFTooMuchText);
}

}  // namespace
}  // namespace tendra::parse::pdf
