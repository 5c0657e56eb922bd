/*
 * Checks the joining of soft line breaks and of unfinished text pages, mostly with tables of small
 * inputs and expected texts. The builders make pages that differ in page number, block id and
 * path, and the path alone decides whether a page counts as PDF. Most limits are tested on both
 * sides, with one value that still joins and a neighbour that does not. A global environment keeps
 * diagnostics in a temporary folder and switched off; the test of the diagnostics event swaps in
 * its own settings and puts the program folder back afterwards.
 */
#include "backend/domain/normalize/line_merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"

namespace tendra::normalize {
namespace {

using Strings = std::vector<std::string>;

// PDF merges consult the diagnostics switch; keep every test of this binary off
// the real configuration and program folders and with the log off.
class DiagSandbox : public ::testing::Environment {
 public:
  // The folder comes first because both paths are built from it. The reset comes last, when the
  // variables and the program folder are already in place.
  void SetUp() override {
    tmp_ = std::make_unique<fileio::TempDir>("normsandbox");
    cfg_ = std::make_unique<env::ScopedEnv>("XDG_CONFIG_HOME", (tmp_->Path() / "cfg").string());
    off_ = std::make_unique<env::ScopedEnv>("VARNEL_PDF_HL_DIAG", "0");
    programDir_ = tmp_->Path() / "bin";
    paths::SetProgramDirOverride(programDir_);
    handtestdiag::ResetForTest();
  }
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    // Released in reverse order of creation, with the folder last because the configuration path
    // lies inside it.
    off_.reset();
    cfg_.reset();
    tmp_.reset();
  }
  // Static, so that a test which overrides the program folder can restore the sandbox's value
  // without holding the environment object.
  static std::filesystem::path ProgramDir() { return programDir_; }

 private:
  std::unique_ptr<fileio::TempDir> tmp_;
  std::unique_ptr<env::ScopedEnv> cfg_, off_;
  static inline std::filesystem::path programDir_;
};
// The initializer registers the environment before the tests run, and the variable exists just for
// that. GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kSandbox = ::testing::AddGlobalTestEnvironment(new DiagSandbox);

// Here n counts copies of s and not bytes, so a single Chinese character repeated 80 times gives
// 80 runes.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Both ids start out equal. Without a path the page gets one such as "p/A", which lacks the "pdf/"
// prefix and so falls under the wider limits.
TextPage P(std::string text, int page, std::string blockId, std::string pathKey = "") {
  TextPage p;
  p.Text = std::move(text);
  p.Page = page;
  p.BlockID = blockId;
  p.SourceParseBlockID = blockId;
  p.PathKey = pathKey.empty() ? "p/" + blockId : std::move(pathKey);
  p.BlockType = "paragraph";
  return p;
}

// Builds a path such as "pdf/2/A", whose prefix is what makes isPDFTextPage true.
TextPage Pdf(std::string text, int page, std::string blockId) {
  return P(std::move(text), page, blockId, "pdf/" + std::to_string(page) + "/" + blockId);
}

// Reduces pages to their texts, so a comparison covers number, order and content but neither ids
// nor marks.
Strings Texts(const std::vector<TextPage>& pages) {
  Strings out;
  for (const auto& p : pages) out.push_back(p.Text);
  return out;
}

// A text and what CoalesceSoftLineBreaks makes of it.
struct JoinCase {
  const char* name;
  std::string in, want;
};

TEST(CoalesceSoftLineBreaks, Cases) {
  // The rune cases sit on both sides of the limit: 80 runes still join and 81 keep the break. In
  // the last long case the count is already 83 after "a", so "b" gets its own line too.
  const std::vector<JoinCase> cases = {
      {"soft break joined", "第一行没有结束\n第二行", "第一行没有结束第二行"},
      {"terminator keeps break", "第一行结束。\n第二行", "第一行结束。\n第二行"},
      {"no line feed trimmed", "  单行  ", "单行"},
      {"crlf and cr are line ends", "甲。\r\n乙。\r丙", "甲。\n乙。\n丙"},
      {"blank lines vanish", "甲\n\n  \n乙", "甲乙"},
      {"81 runes keep the break", Repeat("字", 81) + "\n下", Repeat("字", 81) + "\n下"},
      {"80 runes join", Repeat("字", 80) + "\n下", Repeat("字", 80) + "下"},
      {"once long every break stays", Repeat("字", 81) + "\na\nb", Repeat("字", 81) + "\na\nb"},
      {"ascii semicolon terminates", "a;\nb", "a;\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(CoalesceSoftLineBreaks(c.in), c.want) << c.name;
  EXPECT_TRUE(EndsWithSentenceTerminator(" 好！ "));
  // Blank text is trimmed to nothing and must return false before its last rune is looked at.
  EXPECT_FALSE(EndsWithSentenceTerminator("   "));
  EXPECT_FALSE(EndsWithSentenceTerminator("好，"));
}

TEST(MergeIncompleteLinePages, PageAndPieceLimits) {
  struct Case {
    const char* name;
    std::vector<TextPage> pages;
    Strings want;
  };
  // These lie on either side of kRepeatLineMaxRunes. The second page of 80 runes is dropped as a
  // repeat, while that of 81 is treated as real text and merged.
  const std::string r80 = Repeat("字", 80);
  const std::string r81 = Repeat("字", 81);
  // Each limit is met by itself: 1990 + 11 runes is one over 2000, and 100 + 61 is one over 160.
  // In the case of equal ids the receiving id stays "A", one part, so a third PDF piece still
  // fits.
  const std::vector<Case> cases = {
      {"docx next page merges", {P("甲方", 3, "A"), P("乙方", 4, "B")}, {"甲方乙方"}},
      {"docx page gap stops", {P("甲方", 3, "A"), P("乙方", 5, "B")}, {"甲方", "乙方"}},
      {"page 0 merges", {P("甲方", 0, "A"), P("乙方", 9, "B")}, {"甲方乙方"}},
      {"terminator stops", {P("甲方。", 3, "A"), P("乙方", 3, "B")}, {"甲方。", "乙方"}},
      {"docx stops at three pieces",
       {P("a", 1, "A"), P("b", 1, "B"), P("c", 1, "C"), P("d", 1, "D")},
       {"a b c", "d"}},
      {"docx rune limit", {P(Repeat("字", 1990), 1, "A"), P(Repeat("字", 11), 1, "B")},
       {Repeat("字", 1990), Repeat("字", 11)}},
      {"pdf same page merges", {Pdf("甲方", 2, "A"), Pdf("乙方", 2, "B")}, {"甲方乙方"}},
      {"pdf next page does not", {Pdf("甲方", 2, "A"), Pdf("乙方", 3, "B")}, {"甲方", "乙方"}},
      {"pdf two pieces take no more", {Pdf("a", 1, "A"), Pdf("b", 1, "B"), Pdf("c", 1, "C")}, {"a b", "c"}},
      {"pdf equal ids add no piece", {Pdf("a", 1, "A"), Pdf("b", 1, "A"), Pdf("c", 1, "")}, {"a b c"}},
      {"pdf 160 runes", {Pdf(Repeat("字", 100), 1, "A"), Pdf(Repeat("字", 60), 1, "B")}, {Repeat("字", 160)}},
      {"pdf 161 runes", {Pdf(Repeat("字", 100), 1, "A"), Pdf(Repeat("字", 61), 1, "B")},
       {Repeat("字", 100), Repeat("字", 61)}},
      {"pdf limit applies when one side is pdf", {P(Repeat("字", 100), 1, "A"), Pdf(Repeat("字", 61), 1, "B")},
       {Repeat("字", 100), Repeat("字", 61)}},
      {"repeated line dropped", {P(r80, 1, "A"), P(r80, 2, "B")}, {r80}},
      {"81-rune repeat merges", {P(r81, 1, "A"), P(r81, 2, "B")}, {r81 + r81}},
      {"empty pages dropped and texts trimmed", {P(" 甲。 ", 1, "A"), P("   ", 1, "B"), P(" 乙 ", 1, "C")},
       {"甲。", "乙"}},
      {"single page untouched", {P("  甲  ", 1, "A")}, {"  甲  "}},
  };
  // Uses the default for pdfParagraphs, so PDF pages are held to the line limits here.
  for (const auto& c : cases) EXPECT_EQ(Texts(MergeIncompleteLinePages(c.pages)), c.want) << c.name;
}

// PDF pages that hold whole paragraphs merge within the limits of the other
// formats, as the paragraphs of the DOCX they were printed from do; the limits
// of PDF lines stay for PDFs read line by line.
TEST(MergeIncompleteLinePages, PdfParagraphsMergeAsDocxParagraphs) {
  struct Case {
    const char* name;
    std::vector<TextPage> pages;
    // The expected texts for the same pages, first with PDF pages read as lines and then as whole
    // paragraphs.
    Strings lines, paragraphs;
  };
  // Together 161 runes, one too many for PDF lines but far below the limit for paragraphs.
  const std::string r100 = Repeat("字", 100), r61 = Repeat("字", 61);
  // With four pieces, the line limits pair them as "a b" and "c d", because a refused page becomes
  // the next pending one. The paragraph limits take three and leave "d". A page gap or a finished
  // sentence stops both.
  const std::vector<Case> cases = {
      {"next page", {Pdf("甲方", 2, "A"), Pdf("乙方", 3, "B")}, {"甲方", "乙方"}, {"甲方乙方"}},
      {"three pieces",
       {Pdf("a", 1, "A"), Pdf("b", 1, "B"), Pdf("c", 1, "C"), Pdf("d", 1, "D")},
       {"a b", "c d"},
       {"a b c", "d"}},
      {"past 160 runes", {Pdf(r100, 1, "A"), Pdf(r61, 1, "B")}, {r100, r61}, {r100 + r61}},
      {"page gap", {Pdf("甲方", 2, "A"), Pdf("乙方", 4, "B")}, {"甲方", "乙方"}, {"甲方", "乙方"}},
      {"terminator", {Pdf("甲方。", 2, "A"), Pdf("乙方", 2, "B")}, {"甲方。", "乙方"}, {"甲方。", "乙方"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Texts(MergeIncompleteLinePages(c.pages)), c.lines) << c.name;
    EXPECT_EQ(Texts(MergeIncompleteLinePages(c.pages, true)), c.paragraphs) << c.name;
  }
}

// Numbers that arrive as separate lines (PDF table cells, wrapped amounts) and
// Latin words cut at a line end stay apart when joined; every other join keeps
// no separator.
TEST(SoftJoins, DigitAfterDigitAndLatinAfterLatinGetABlank) {
  // A blank is expected between two digits or two Latin letters, full-width digits and accented
  // letters included. Mixed pairs such as "ISO" and "9001" join directly.
  const std::vector<JoinCase> coalesce = {
      {"two amounts", "1,250.00\n37,500.00", "1,250.00 37,500.00"},
      {"full-width digits", "单价１２\n３４元", "单价１２ ３４元"},
      {"digit then letter", "共3\n台", "共3台"},
      {"letter then digit", "第\n3台", "第3台"},
      {"Latin letter after Latin letter", "graduated from high\nschool", "graduated from high school"},
      {"accented Latin letters", "café\nété", "café été"},
      {"Latin letter then Han", "ISO\n认证", "ISO认证"},
      {"Han then Latin letter", "通过\nISO", "通过ISO"},
      {"Latin letter then digit", "ISO\n9001", "ISO9001"},
  };
  for (const auto& c : coalesce) EXPECT_EQ(CoalesceSoftLineBreaks(c.in), c.want) << c.name;
  // The blank counts toward the 80-rune break rule: 40 + blank + 40 passes it.
  EXPECT_EQ(CoalesceSoftLineBreaks(Repeat("1", 40) + "\n" + Repeat("2", 40) + "\n下"),
            Repeat("1", 40) + " " + Repeat("2", 40) + "\n下");

  // The first amount follows a Chinese character and joins without a blank, which fills the
  // two-piece limit. The second amount therefore starts a new text, and the "2" joins it after a
  // blank.
  const auto merged = MergeIncompleteLinePages({Pdf("合计金额", 3, "A"), Pdf("1,250.00", 3, "B"),
                                                Pdf("37,500.00", 3, "C"), Pdf("2", 3, "D")});
  EXPECT_EQ(Texts(merged), (Strings{"合计金额1,250.00", "37,500.00 2"}));
  // A PDF line join of English text keeps its words apart.
  EXPECT_EQ(Texts(MergeIncompleteLinePages({Pdf("the staff finished high", 3, "A"), Pdf("school and college", 3, "B")})),
            (Strings{"the staff finished high school and college"}));
}

TEST(MergeIncompleteLinePages, IdsAndKeptFields) {
  TextPage a = P("甲方", 3, "b0001");
  a.PageLabel = "iii";
  a.DisplayMap = engine::OffsetMap({0, 1}, {0, 1});
  TextPage b = P("乙方", 4, "b0002");
  // With no source id on the middle page, the merged source id skips it, while the block id still
  // names all three pages.
  b.SourceParseBlockID = "";
  TextPage c = P("丙方", 4, "b0003");
  // The third page can join because the merged text still counts as page 3 and its id has two
  // parts, one below the limit.
  const auto out = MergeIncompleteLinePages({a, b, c});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].BlockID, "b0001+b0002+b0003");
  EXPECT_EQ(out[0].SourceParseBlockID, "b0001+b0003");
  // Page number, label, path and display map come from the first page; absorbing changes just the
  // text and the two ids.
  EXPECT_EQ(out[0].Page, 3);
  EXPECT_EQ(out[0].PageLabel, "iii");
  EXPECT_EQ(out[0].PathKey, "p/b0001");
  EXPECT_EQ(out[0].DisplayMap, a.DisplayMap);
}

TEST(MergeIncompleteLinePages, BarriersAndTables) {
  TextPage heading = P("第一章", 1, "H");
  heading.IsHeading = true;
  // The heading stands alone, and the two pages after it still merge, so a barrier ends one run
  // without blocking the next.
  auto out = MergeIncompleteLinePages({P("甲", 1, "A"), heading, P("乙", 1, "B"), P("丙", 1, "C")});
  EXPECT_EQ(Texts(out), (Strings{"甲", "第一章", "乙丙"}));

  TextPage hard = P("硬", 1, "X");
  hard.HardBreak = true;
  TextPage toc = P("目录", 1, "T");
  toc.TocHint = true;
  TextPage fig = P("图", 1, "F");
  fig.FigureOrdinal = 1;
  // The single letters would otherwise merge with a blank between them, so each gap in the result
  // is due to the hard break, the TOC hint or the figure number.
  out = MergeIncompleteLinePages({P("a", 1, "A"), hard, P("b", 1, "B"), toc, P("c", 1, "C"), fig, P("d", 1, "D")});
  EXPECT_EQ(Texts(out), (Strings{"a", "硬", "b", "目录", "c", "图", "d"}));

  TextPage cell = P("单元格", 1, "T1");
  // The capital letter checks that the block type is compared without regard to case. A table page
  // is no barrier; it becomes pending like other pages, but refuses to merge on either side.
  cell.BlockType = "Table";
  out = MergeIncompleteLinePages({P("甲", 1, "A"), cell, P("乙", 1, "B")});
  EXPECT_EQ(Texts(out), (Strings{"甲", "单元格", "乙"}));
}

TEST(MergeIncompleteLinePages, EqualTableCellsAreKept) {
  // Neighbouring cells with the same short text are real content.
  std::vector<TextPage> pages;
  // Same text, same page and no terminator: without the table check the second and third cells
  // would be dropped as repeats.
  for (int col = 0; col < 3; ++col) {
    TextPage cell = P("合格", 1, "c" + std::to_string(col));
    cell.BlockType = "table";
    cell.TableCols = 3;
    cell.TableCol = col;
    pages.push_back(cell);
  }
  // The page itself has no table marks, but the pending one is a cell, and that is enough to keep
  // it.
  pages.push_back(P("合格", 1, "after"));  // a plain page repeating a cell
  EXPECT_EQ(Texts(MergeIncompleteLinePages(pages)), (Strings{"合格", "合格", "合格", "合格"}));
  // Between plain pages the repeat rule still holds.
  EXPECT_EQ(Texts(MergeIncompleteLinePages({P("页眉文字", 1, "A"), P("页眉文字", 2, "B")})), Strings{"页眉文字"});
}

// All pages share page 1 and end without a terminator, so the exclusion marks alone decide whether
// they merge.
TEST(MergeIncompleteLinePages, NoMergeAcrossExclusionBoundary) {
  TextPage own = P("投标人自己的文字", 1, "A");
  TextPage tender = P("招标文件的文字", 1, "B");
  tender.ExcludedByTender = true;
  tender.Excluded = true;
  tender.ExcludedReason = "tender";
  // Excluded without the tender mark and with another reason, to cover the second way in which a
  // page can be excluded.
  TextPage config = P("配置排除的文字", 1, "C");
  config.Excluded = true;
  config.ExcludedReason = "config";

  auto out = MergeIncompleteLinePages({own, tender});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].Excluded);
  EXPECT_FALSE(out[0].ExcludedByTender);
  EXPECT_TRUE(out[1].ExcludedByTender);

  out = MergeIncompleteLinePages({own, config});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[0].Excluded);
  EXPECT_EQ(out[1].ExcludedReason, "config");
  EXPECT_FALSE(out[1].ExcludedByTender);

  // An excluded pending page does not swallow the bidder's text either.
  out = MergeIncompleteLinePages({config, own});
  // The check must hold in both directions; otherwise the bidder's text would vanish into a page
  // marked as excluded.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FALSE(out[1].Excluded);

  // Two pages excluded alike still merge and keep their own marks.
  TextPage config2 = P("续写", 1, "D");
  config2.Excluded = true;
  config2.ExcludedReason = "config";
  out = MergeIncompleteLinePages({config, config2});
  // Marks and reason are equal, so the usual merge rules apply again.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Text, "配置排除的文字续写");
  EXPECT_TRUE(out[0].Excluded);
  EXPECT_FALSE(out[0].ExcludedByTender);
  EXPECT_EQ(out[0].ExcludedReason, "config");
}

TEST(MergeIncompleteLinePages, PdfMergeEmitsDiagnosticEvent) {
  fileio::TempDir tmp("mergediag");
  ASSERT_TRUE(tmp.Ok());
  env::ScopedEnv cfg("XDG_CONFIG_HOME", (tmp.Path() / "cfg").string());
  env::ScopedEnv on("VARNEL_PDF_HL_DIAG", "1");
  paths::SetProgramDirOverride(tmp.Path() / "bin");
  // Comes after the variables and the folder override, so that diagnostics start over under this
  // test's settings.
  handtestdiag::ResetForTest();

  // The first two pages merge and reach two pieces, so the third is refused under the PDF limit.
  // It then merges with the fourth, but neither of those is PDF, so no second event is written.
  MergeIncompleteLinePages({Pdf("一、甲方", 2, "A"), Pdf("乙方", 2, "B"), P("丙", 2, "C"), P("丁", 2, "D")});

  std::ifstream in(tmp.Path() / "cfg" / "varnel" / "pdf-hl-diag.ndjson");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string line = ss.str();
  // Restored ahead of the assertions, because a failing ASSERT leaves the test at once and later
  // tests would keep this test's folder.
  paths::SetProgramDirOverride(DiagSandbox::ProgramDir());
  handtestdiag::ResetForTest();
  ASSERT_FALSE(line.empty());
  // The first line feed must also be the last character, which proves that the log holds a single
  // line.
  ASSERT_EQ(line.find('\n'), line.size() - 1) << "exactly one event: only the PDF merge emits";
  auto j = ParseJson(line);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["event"], "pdf.hl.norm.soft_merge");
  EXPECT_EQ((*j)["layer"], "normalize.MergeIncompleteLinePages");
  EXPECT_EQ((*j)["pageA"], 2);
  // The count is taken before the merge, when the receiving id is still "A".
  EXPECT_EQ((*j)["partsBefore"], 1);
  EXPECT_EQ((*j)["runesA"], 4);
  EXPECT_EQ((*j)["runesB"], 2);
  // 4 + 2 runes, from the texts before joining.
  EXPECT_EQ((*j)["mergedEst"], 6);
  EXPECT_EQ((*j)["shortish"], true);
  EXPECT_EQ((*j)["listish"], true);
  EXPECT_EQ((*j)["blockA"], "A");
  EXPECT_EQ((*j)["blockB"], "B");
  EXPECT_EQ((*j)["previewA"], "一、甲方");
}

}  // namespace
}  // namespace tendra::normalize
