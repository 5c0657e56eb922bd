#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/structure_test_util.h"

namespace tendra::parse {
namespace {

using testing::Doc;
using testing::NodeById;
using testing::Para;
using testing::PdfLine;
using testing::TocPara;
using testing::WithBookmark;
using testing::WithPage;

TEST(TocTitle, Normalize) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"1.1 项目概况 ........ 3", "1.1项目概况"},
      {"第一章 总则……12", "第一章总则"},
      {"第一章 总则···12", "第一章总则"},
      {"第一章 总则．．．12", "第一章总则"},
      {"第一章 总则...12", "第一章总则"},
      {"……前言……5", "……前言……5"},  // a leader at the start is passed over
      {"总则 12", "总则"},
      {"总则.12", "总则."},
      {"总则·12", "总则·"},
      {"总则12", "总则12"},
      {"总则 12345", "总则12345"},
      {"第 一 章\u3000总则", "第一章总则"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeTOCTitle(c.in), c.want) << c.in;
}

TEST(TocTitle, TrailingPageTokenAndDigits) {
  EXPECT_EQ(extractTrailingPageToken("总则........12 "), "12");
  EXPECT_EQ(extractTrailingPageToken("总则1024"), "1024");
  EXPECT_EQ(extractTrailingPageToken("总则12345"), "");
  EXPECT_EQ(extractTrailingPageToken("总则 ３"), "３");
  EXPECT_EQ(extractTrailingPageToken("总则 iv"), "");
  EXPECT_EQ(extractDigits("第１2页-3"), "１23");
  EXPECT_EQ(extractDigits("iv"), "");
}

TEST(TocTitle, PageMatchComparesWholeNumbers) {
  struct Case {
    std::string token, label;
    int64_t hint;
    bool want;
  };
  const Case cases[] = {
      {"3", "3", 0, true},       {"2", "12", 0, false},  {"2", "3-2", 0, true},   {"12", "第12页", 0, true},
      {"2", "", 2, true},        {"2", "", 12, false},   {"3", "iv", 0, false},   {"", "3", 0, false},
      {"02", "2", 0, true},      {"2", "２", 0, true},   {"3", "", 0, false},     {"3", " 3 ", 0, true},
      {"iv", "xiv", 0, true},  // a token that is no number keeps the suffix test
      {"99999999999999999999999", "A-99999999999999999999999", 0, true},
  };
  for (const auto& c : cases) {
    auto n = Para("p/0", "x");
    n->PageLabel = c.label;
    n->PageHint = c.hint;
    EXPECT_EQ(pageMatch(c.token, n.get()), c.want) << c.token << " vs " << c.label << "/" << c.hint;
  }
  EXPECT_FALSE(pageMatch("3", nullptr));
}

TEST(TocTitle, Similarity) {
  EXPECT_DOUBLE_EQ(titleSimilarity("总则", "总则"), 1);
  EXPECT_DOUBLE_EQ(titleSimilarity("", "总则"), 0);
  // Two runes held in five: the ratio 0.4 is below 0.55, so Dice decides (one pair).
  EXPECT_DOUBLE_EQ(titleSimilarity("总则", "第一章总则"), 0.4);
  EXPECT_DOUBLE_EQ(titleSimilarity("项目概况说明", "项目概况"), 0.85);
  EXPECT_DOUBLE_EQ(titleSimilarity("甲", "乙"), 0);
  EXPECT_DOUBLE_EQ(titleSimilarity("甲", "甲乙"), 0);  // one rune: equality only
  EXPECT_DOUBLE_EQ(diceBigram("abcd", "abce"), 4.0 / 6.0);
  EXPECT_DOUBLE_EQ(diceBigram("aaa", "aa"), 2.0 / 3.0);  // a pair is matched once per occurrence
  EXPECT_DOUBLE_EQ(diceBigram("a", "a"), 1);
}

TEST(TocTitle, EntryLevel) {
  auto listed = Para("p/0", "1.2.3 范围");
  listed->Style.NumILvl = 0;
  EXPECT_EQ(inferTOCEntryLevel(listed.get(), listed->Text), 1);
  auto outlined = Para("p/0", "总则");
  outlined->Style.OutlineLvl = 1;
  EXPECT_EQ(inferTOCEntryLevel(outlined.get(), outlined->Text), 2);
  auto plain = Para("p/0", "");
  EXPECT_EQ(inferTOCEntryLevel(plain.get(), "总则......5"), 3);
  EXPECT_EQ(inferTOCEntryLevel(plain.get(), "1.2 范围........5"), 2);
  EXPECT_EQ(inferTOCEntryLevel(plain.get(), "第一章 总则........5"), 1);
  EXPECT_EQ(inferTOCEntryLevel(plain.get(), "一、总则........5"), 1);
  EXPECT_EQ(inferTOCEntryLevel(nullptr, "1.2.3 范围"), 3);
}

struct AlignResult {
  StructureDiag diag;
  ParsedDocumentPtr doc;
};

AlignResult RunPass(const std::string& format, std::vector<ParseNodePtr> nodes) {
  AlignResult r;
  r.doc = Doc(format, std::move(nodes));
  r.diag = RunStructurePass(r.doc.get());
  return r;
}

TEST(TocAlign, DocxAnchorsLinkWhateverTheText) {
  auto r = RunPass("docx", {TocPara("p/0", "第一章 总则........3", "_Toc100"), TocPara("p/1", "第二章 商务........5", "_Toc200"),
                        WithBookmark(Para("p/2", "总体说明"), "_Toc100"), Para("p/3", "正文"),
                        WithBookmark(Para("p/4", "商务部分"), " _Toc200 ")});
  ASSERT_EQ(r.diag.Alignments.size(), 2u);
  EXPECT_EQ(r.diag.Alignments[0].HeadingNodeID, "p/2");
  EXPECT_EQ(r.diag.Alignments[0].Method, "anchor");
  EXPECT_DOUBLE_EQ(r.diag.Alignments[0].Score, 1);
  EXPECT_EQ(r.diag.Alignments[0].Title, "第一章总则");
  EXPECT_EQ(r.diag.Alignments[0].Level, 1);
  EXPECT_EQ(r.diag.Alignments[1].HeadingNodeID, "p/4");
  const ParseNode& h = NodeById(*r.doc, "p/2");
  EXPECT_EQ(h.HeadingState, "yes");
  EXPECT_EQ(h.NodeType, "heading");
  EXPECT_EQ(h.HeadingConfidence, "high");
  EXPECT_EQ(h.HeadingLevel, 1);
  EXPECT_EQ(h.HardBreak, "yes");
  bool found = false;
  for (const auto& d : r.diag.Decisions)
    if (d.ParseNodeID == "p/2" && d.Reason == "toc_align_anchor") {
      found = true;
      EXPECT_EQ(d.Level, 1);
      EXPECT_EQ(d.TextPreview, "第一章总则");
    }
  EXPECT_TRUE(found);
}

TEST(TocAlign, PageNumbersAndFormats) {
  struct Case {
    const char* name;
    std::string format;
    std::string bodyPage;
    std::string method;
    double score;
  };
  const Case cases[] = {
      {"docx page match", "docx", "3", "page_text", 1.2},
      {"docx page miss", "docx", "4", "text", 1.0},
      {"docx label 13 is no match for 3", "docx", "13", "text", 1.0},
      {"pdf page match", "pdf", "3", "page_text", 1.2},
      {"pdf page miss", "pdf", "4", "text", 0.95},
  };
  for (const auto& c : cases) {
    ParseNodePtr toc, body;
    if (c.format == "pdf") {
      toc = PdfLine("pdf/1/0", "1.1 项目概况 ........ 3", 10, 72);
      body = PdfLine("pdf/2/0", "1.1 项目概况", 10, 72);
    } else {
      toc = TocPara("p/0", "1.1 项目概况 ........ 3");
      body = Para("p/1", "1.1 项目概况");
    }
    auto r = RunPass(c.format, {toc, WithPage(body, c.bodyPage), Para("p/9", "正文段落")});
    ASSERT_EQ(r.diag.Alignments.size(), 1u) << c.name;
    EXPECT_EQ(r.diag.Alignments[0].Method, c.method) << c.name;
    EXPECT_DOUBLE_EQ(r.diag.Alignments[0].Score, c.score) << c.name;
    EXPECT_EQ(r.diag.Alignments[0].Level, 2) << c.name;
    EXPECT_EQ(body->HeadingLevel, 2) << c.name;
  }
}

TEST(TocAlign, PdfLineWithoutPageNumberIsNeverAlignedDocxIs) {
  auto pdfToc = PdfLine("pdf/1/0", "第一章 总则", 10, 72);
  pdfToc->Style.TOCEntry = true;
  auto pdf = RunPass("pdf", {pdfToc, PdfLine("pdf/2/0", "第一章 总则", 16, 72, true)});
  EXPECT_TRUE(pdf.diag.Alignments.empty());

  auto docx = RunPass("docx", {TocPara("p/0", "第一章 总则"), Para("p/1", "第一章 总则")});
  ASSERT_EQ(docx.diag.Alignments.size(), 1u);
  EXPECT_EQ(docx.diag.Alignments[0].Method, "text");
}

TEST(TocAlign, EachParagraphIsPromotedOnceAndBonusesRank) {
  auto r = RunPass("docx", {TocPara("p/0", "总则........3"), TocPara("p/1", "总则........4"), TocPara("p/2", "商务........5"),
                        Para("p/3", "总则"), Para("p/4", "总 则"), Para("p/5", "商务"), Para("p/6", "商务")});
  ASSERT_EQ(r.diag.Alignments.size(), 3u);
  EXPECT_EQ(r.diag.Alignments[0].HeadingNodeID, "p/3");  // equal scores: the earlier wins
  EXPECT_EQ(r.diag.Alignments[1].HeadingNodeID, "p/4");  // p/3 is taken
  EXPECT_EQ(r.diag.Alignments[2].HeadingNodeID, "p/5");

  auto bold = Para("p/4", "总则");
  bold->Style.Bold = true;
  auto r2 = RunPass("docx", {TocPara("p/0", "总则........3"), Para("p/3", "总则"), bold});
  ASSERT_EQ(r2.diag.Alignments.size(), 1u);
  EXPECT_EQ(r2.diag.Alignments[0].HeadingNodeID, "p/4");
  EXPECT_DOUBLE_EQ(r2.diag.Alignments[0].Score, 1.03);
}

TEST(TocAlign, CoverBeforeTheCutAndCatalogTitles) {
  auto cover = Para("p/0", "总则");
  auto r = RunPass("docx", {cover, TocPara("p/1", "目录"), TocPara("p/2", "总则........3"), Para("p/3", "正文段落")});
  EXPECT_TRUE(r.diag.Alignments.empty());
  EXPECT_NE(cover->HeadingState, "yes");

  auto r2 = RunPass("docx", {TocPara("p/0", "目录"), TocPara("p/1", "总则........3"), Para("p/2", "正文"), Para("p/3", "总则")});
  ASSERT_EQ(r2.diag.Alignments.size(), 1u);
  EXPECT_EQ(r2.diag.Alignments[0].HeadingNodeID, "p/3");
  std::vector<std::string> w = r2.diag.Warnings;
  EXPECT_NE(std::find(w.begin(), w.end(), "toc_align:1/2"), w.end());
}

TEST(TocAlign, TitleSearchStopsAtItsBudgetAnchorsStillLink) {
  ParseDocument tree;
  tree.Nodes = {TocPara("p/0", "总则........3"), TocPara("p/1", "商务........5", "_Toc2"), Para("p/2", "正文"),
                Para("p/3", "总则"), WithBookmark(Para("p/4", "商务部分"), "_Toc2")};
  StructureAccumulators acc;
  for (const auto& n : tree.Nodes) labelWalk(n.get(), "docx", acc);
  // Room for the first line's comparison with p/2, none for p/3.
  auto aligned = alignTOCEntriesToHeadings(&tree, "docx", acc, 1);
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].Method, "anchor");
  EXPECT_EQ(acc.warnings.back(), "toc_align_budget_spent");
  EXPECT_NE(tree.Nodes[3]->HeadingState, "yes");

  StructureAccumulators roomy;
  for (auto& n : tree.Nodes) n->HeadingState.clear();
  EXPECT_EQ(alignTOCEntriesToHeadings(&tree, "docx", roomy, 100).size(), 2u);
  EXPECT_EQ(std::find(roomy.warnings.begin(), roomy.warnings.end(), "toc_align_budget_spent"), roomy.warnings.end());
}

}  // namespace
}  // namespace tendra::parse
