/*
 * Checks how the lines of a table of contents are matched to the body paragraphs they name. The
 * TocTitle tests call the text helpers directly, and two of those helpers are also held against
 * plain forms written out here. The TocAlign tests build small documents, mostly send them through
 * the whole pass with RunPass, and then read both the diagnostics and the nodes, which are
 * labelled in place. Node order matters there, because TOC lines claim body paragraphs in turn and
 * a paragraph can be claimed only once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"

#include "backend/domain/parse/structure_internal.h"
#include "backend/domain/parse/structure_pass.h"
#include "backend/domain/parse/structure_test_util.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse {
namespace {

using testing::Doc;
using testing::NodeById;
using testing::Para;
using testing::PdfLine;
using testing::TocPara;
using testing::WithBookmark;
using testing::WithPage;

// A page number is cut only after a leader, white space, '.' or '·', and only with one to four
// digits. So "总则12" keeps its number, and "总则 12345" loses just the space.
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

// The title normalisation decodes its input once; this is the straightforward
// form (cut, re-encode, trim, re-decode, split on white space, join) it must equal.
std::string PlainNormalizeTOCTitle(std::string_view textIn) {
  // Tried in this order, whatever their place in the text, and only the first occurrence of each
  // is looked at. "a...b........3" is therefore cut at the eight dots, giving "a...b", although
  // "..." occurs earlier.
  static constexpr std::string_view kLeaders[] = {"........", "……", "···", "．．．", "....", "..."};
  std::string_view t = text::TrimSpace(textIn);
  if (t.empty()) return {};
  for (std::string_view leader : kLeaders) {
    size_t pos = t.find(leader);
    if (pos != std::string_view::npos && pos > 0) {
      t = text::TrimSpace(t.substr(0, pos));
      break;
    }
  }
  // Digits such as '３' and separators such as '·' take several bytes in UTF-8, so the backward
  // scan needs whole code points.
  std::u32string runes = utf8::ToRunes(t);
  size_t end = runes.size();
  while (end > 0 && text::IsSpace(runes[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && unicode::IsDecimalDigit(runes[begin - 1])) --begin;
  size_t digits = end - begin;
  // For "总则 12", end is 5 and begin is 3, so two digits follow a space and are cut. A title that
  // is all digits, such as "12", has begin 0 and stays whole; this test also keeps runes[begin -
  // 1] in range.
  if (digits >= 1 && digits <= 4 && begin > 0) {
    char32_t before = runes[begin - 1];
    // Only the digits go here. White space before them is then trimmed, but '.' and '·' stay, so
    // "总则.12" becomes "总则.".
    if (text::IsSpace(before) || before == U'.' || before == U'·') {
      std::string kept = utf8::FromRunes(std::u32string_view(runes).substr(0, begin));
      runes = utf8::ToRunes(text::TrimSpace(kept));
    }
  }
  const std::string kept = utf8::FromRunes(runes);
  std::string out;
  // Joining the fields with nothing between them removes inner white space too: "第 一 章" becomes
  // "第一章".
  for (std::string_view f : text::Fields(kept)) out.append(f);
  return out;
}

// The similarity with the containment test made first, as the plain form.
double PlainTitleSimilarity(std::string_view a, std::string_view b) {
  // Comes before the equality test, so two empty titles score 0 and not 1.
  if (a.empty() || b.empty()) return 0;
  if (a == b) return 1;
  if (a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos) {
    size_t ra = utf8::RuneCount(a), rb = utf8::RuneCount(b);
    size_t lo = std::min(ra, rb), hi = std::max(ra, rb);
    // Lengths are in code points, not bytes. "项目概况" within "项目概况说明" gives 4/6, about 0.67, and
    // scores 0.85; "总则" within "第一章总则" gives 2/5 and goes on to Dice.
    if (lo > 1 && static_cast<double>(lo) / static_cast<double>(hi) >= 0.55) return 0.85;
  }
  return diceBigram(a, b);
}

// The texts include broken UTF-8 (a lone 0xff, a truncated sequence, an encoded surrogate) and
// Unicode spaces, where decoding once could differ from decoding twice. Titles are compared in
// both orders. Since the plain similarity ends in the same diceBigram, this covers only the steps
// before it; the Similarity test pins Dice itself.
TEST(TocTitle, FastFormsEqualPlainForms) {
  const std::vector<std::string> texts = {
      "1.1 项目概况 ........ 3", "第一章 总则……12", "  第 一 章\u3000总则  12 ", "总则\u3000 12",
      "总则 \u00a012\u2003", "总则.12", "总则·0012", "总则 12345", "总则\xff 12", "\xff\xfe 3",
      "\xe4\xb8", "a\xed\xa0\x80 b 7", "目录", "12", " 7", "第一章\t\n总则\r\n", "……前言……5",
      "A B\u2028C\u0085D 99", "１２ 第一章 ３", "x", "",
  };
  for (const std::string& t : texts) EXPECT_EQ(normalizeTOCTitle(t), PlainNormalizeTOCTitle(t)) << t;
  const std::vector<std::string> titles = {
      "第一章总则", "第一章总则及说明", "总则", "第一章", "项目概况与技术要求", "项目概况", "技术要求",
      "第一章总则及其他有关事项的说明", "则", "ab", "abc", "a", "第一章总则第一章总则", "\xff\xfe",
  };
  for (const std::string& a : titles)
    for (const std::string& b : titles)
      EXPECT_DOUBLE_EQ(titleSimilarity(a, b), PlainTitleSimilarity(a, b)) << a << " | " << b;
}

// Unlike title normalisation, the page token needs no separator: "总则1024" yields "1024". Five
// digits yield nothing rather than the last four. Full-width digits come back as written, and
// extractDigits joins digits across gaps, so "第１2页-3" gives "１23".
TEST(TocTitle, TrailingPageTokenAndDigits) {
  EXPECT_EQ(extractTrailingPageToken("总则........12 "), "12");
  EXPECT_EQ(extractTrailingPageToken("总则1024"), "1024");
  EXPECT_EQ(extractTrailingPageToken("总则12345"), "");
  EXPECT_EQ(extractTrailingPageToken("总则 ３"), "３");
  EXPECT_EQ(extractTrailingPageToken("总则 iv"), "");
  EXPECT_EQ(extractDigits("第１2页-3"), "１23");
  EXPECT_EQ(extractDigits("iv"), "");
}

// A token may equal any one number in the label, so "2" matches "3-2" but not "12". Leading zeros
// and digit width do not count. With an empty label PageHint is compared instead, and a hint of 0
// matches nothing here. The last case has more digits than int64_t can hold, so the numbers must
// not be compared through a conversion that overflows.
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
  // Dice is twice the shared pairs over the pairs of both strings: "ab" and "bc" are shared, with
  // three pairs on each side, so 2*2/6.
  EXPECT_DOUBLE_EQ(diceBigram("abcd", "abce"), 4.0 / 6.0);
  EXPECT_DOUBLE_EQ(diceBigram("aaa", "aa"), 2.0 / 3.0);  // a pair is matched once per occurrence
  EXPECT_DOUBLE_EQ(diceBigram("a", "a"), 1);
}

// Style levels count from 0 and entry levels from 1. A list level beats the text: "1.2.3 范围" gives
// 1 with NumILvl 0, but 3 from its numbering alone. Without a style level, dotted depth or a
// chapter mark decides, and an unnumbered title falls to 3. A null node leaves only the text.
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

// Keeps the document beside the diagnostics, which name nodes only by id, so a test can look up
// the labelled nodes afterwards.
struct AlignResult {
  StructureDiag diag;
  ParsedDocumentPtr doc;
};

// The nodes are shared, not copied: a test that keeps its own pointer to one sees the labels the
// pass wrote.
AlignResult RunPass(const std::string& format, std::vector<ParseNodePtr> nodes) {
  AlignResult r;
  r.doc = Doc(format, std::move(nodes));
  r.diag = RunStructurePass(r.doc.get());
  return r;
}

// The titles and the bookmarked paragraphs differ in wording, so only the anchors can link them.
// The spaces around "_Toc200" must not prevent the match. The heading takes its level from the TOC
// line, where "第一章" gives 1.
TEST(TocAlign, DocxAnchorsLinkWhateverTheText) {
  auto r = RunPass("docx", {TocPara("p/0", "第一章 总则........3", "_Toc100"), TocPara("p/1", "第二章 商务........5", "_Toc200"),
                        WithBookmark(Para("p/2", "总体说明"), "_Toc100"), Para("p/3", "正文"),
                        WithBookmark(Para("p/4", "商务部分"), " _Toc200 ")});
  // ASSERT, not EXPECT: the indexing below would read past the end if an alignment were absent.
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
  // The checks inside the loop would pass unnoticed if no such decision existed, hence the flag.
  // The preview holds the normalised TOC title, not the paragraph's own "总体说明".
  bool found = false;
  for (const auto& d : r.diag.Decisions)
    if (d.ParseNodeID == "p/2" && d.Reason == "toc_align_anchor") {
      found = true;
      EXPECT_EQ(d.Level, 1);
      EXPECT_EQ(d.TextPreview, "第一章总则");
    }
  EXPECT_TRUE(found);
}

// An equal title scores 1 and a matching page adds 0.2. A differing page leaves DOCX at 1.0 but
// lowers PDF to 0.95. Level 2 comes from the numbering "1.1".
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

// Setting TOCEntry does not make up for the absent page number in a PDF, even with an identical
// body line. The same texts in DOCX link by title.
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

  // The tie rule applies only to equal scores: bold adds 0.03, so the later p/4 at 1.03 beats the
  // plain p/3 at 1.
  auto bold = Para("p/4", "总则");
  bold->Style.Bold = true;
  auto r2 = RunPass("docx", {TocPara("p/0", "总则........3"), Para("p/3", "总则"), bold});
  ASSERT_EQ(r2.diag.Alignments.size(), 1u);
  EXPECT_EQ(r2.diag.Alignments[0].HeadingNodeID, "p/4");
  EXPECT_DOUBLE_EQ(r2.diag.Alignments[0].Score, 1.03);
}

// A node reachable twice in the tree is still one paragraph: once promoted it is
// taken for every later TOC line, by title and by anchor alike.
TEST(TocAlign, NodeReachableTwiceIsPromotedOnce) {
  auto shared = WithBookmark(Para("p/3", "总则"), "_Toc1");
  auto r = RunPass("docx", {TocPara("p/0", "总则........3"), TocPara("p/1", "总则........4"),
                            TocPara("p/2", "总则........5", "_Toc1"), shared, shared, Para("p/4", "总 则")});
  // Three TOC lines give two alignments. The first takes the shared node by title and the second
  // falls to p/4, so the third finds its anchor's target taken and no other matching title.
  ASSERT_EQ(r.diag.Alignments.size(), 2u);
  EXPECT_EQ(r.diag.Alignments[0].HeadingNodeID, "p/3");
  EXPECT_EQ(r.diag.Alignments[1].HeadingNodeID, "p/4");
  EXPECT_EQ(r.diag.Alignments[1].Method, "text");
}

// A paragraph ahead of the TOC is no candidate, even when its text equals an entry. The line "目录"
// gets no heading of its own but still counts as a TOC line, hence 1/2 in the warning.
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
  // The steps are called directly here so that a tiny budget can be passed in. The walk goes first
  // because alignment works from the labels it leaves on the nodes.
  for (const auto& n : tree.Nodes) labelWalk(n.get(), "docx", acc);
  // Room for the first line's comparison with p/2, none for p/3.
  auto aligned = alignTOCEntriesToHeadings(&tree, "docx", acc, 1);
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].Method, "anchor");
  EXPECT_EQ(acc.warnings.back(), "toc_align_budget_spent");
  EXPECT_NE(tree.Nodes[3]->HeadingState, "yes");

  StructureAccumulators roomy;
  // Undoes the promotion of p/4 by the first call. The TOC labels stay on the nodes, so the walk
  // is not repeated, and both entries now link: p/0 to p/3 by title and p/1 to p/4 by anchor.
  for (auto& n : tree.Nodes) n->HeadingState.clear();
  EXPECT_EQ(alignTOCEntriesToHeadings(&tree, "docx", roomy, 100).size(), 2u);
  EXPECT_EQ(std::find(roomy.warnings.begin(), roomy.warnings.end(), "toc_align_budget_spent"), roomy.warnings.end());
}

}  // namespace
}  // namespace tendra::parse
