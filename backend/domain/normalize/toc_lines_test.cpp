/*
 * Pins down how single lines of Chinese bid documents are told apart as contents entries, body
 * text or catalog titles, and how contents lines find their targets. Table-driven loops feed one
 * text at a time to the classifiers and print it when a check fails. The last two tests work on
 * Paragraph records as well, where block type, hint and bookmarks count besides the text.
 */
#include "backend/domain/normalize/toc_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tendra::normalize {
namespace {

struct TextCase {
  std::string text;
  bool want;
};

TEST(TOCLines, LooksLikeTOCLine) {
  // Used twice in the table: alone it is refused, and with " 15" appended it passes, so the pair
  // shows that the ending decides and length alone does not rule a line out.
  const std::string longBody =
      "投标人应当按照招标文件的要求编制投标文件并在规定的时间内递交到指定地点逾期送达的投标文件将被拒收"
      "投标人应当对投标文件的真实性负责并承担相应的法律责任";
  const std::vector<TextCase> cases = {
      {"第一章 总则....12", true},
      {"投标须知……", true},
      {"技术方案 15", true},
      {"Project overview 7", true},
      {"3-4 15", false},       // digits and signs only
      {"12", false},           // a bare page number
      {"目录", false},         // the catalog title itself
      {longBody, false},       // body text without leaders or page number
      {longBody + " 15", true},  // ends in a page number: tested further
      {"5 第一部分 投标函", true},
      {"12 第二章 投标须知", false},
      {"0 第一部分 投标函", false},
      {"1234 第一部分 投标函", false},
      {"", false},
  };
  for (const TextCase& c : cases) EXPECT_EQ(LooksLikeTOCLine(c.text), c.want) << c.text;
}

TEST(TOCLines, StripPDFTOCPagePrefix) {
  PDFPagePrefix p = StripPDFTOCPagePrefix("  5 第一部分 投标函.  ");
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.page, 5);
  EXPECT_EQ(p.rest, "第一部分 投标函");  // the final full stop goes

  // Refused inputs: pages 0 and 1000 are out of range, a number at the end is no prefix, and "7 ."
  // has no title left beside the full stop. On refusal the caller gets the input back unchanged
  // with page 0.
  for (const std::string t : {"0 投标函", "1000 投标函", "投标函 5", "7 ."}) {
    PDFPagePrefix none = StripPDFTOCPagePrefix(t);
    EXPECT_FALSE(none.found) << t;
    EXPECT_EQ(none.rest, t);
    EXPECT_EQ(none.page, 0);
  }
}

TEST(TOCLines, BodyAndCatalogEntries) {
  const std::vector<TextCase> body = {
      {"我方承诺按照招标文件要求提供全部服务内容并保证质量", true},
      {"我方承诺提供服务", false},  // "我方" in 18 runes or fewer
      {"1、投标人应当按照招标文件的要求编制投标文件并按时递交", true},
      {"1.1 总则", false},
      {"项目概况。", true},
      {"工期；质量", true},
  };
  for (const TextCase& c : body) EXPECT_EQ(LooksLikeBodyNotCatalog(c.text), c.want) << c.text;

  const std::vector<TextCase> entries = {
      {"第一部分 投标函", true},
      {"第 二 部分 商务文件", true},
      {"一、投标函", true},
      {"（三）技术偏离表", true},
      {"一、投标人须知前附表以及投标人须知正文部分的全部内容说明文件", false},  // item over 28 runes
      {"技术方案", false},
  };
  for (const TextCase& c : entries) EXPECT_EQ(LooksLikeBidCatalogEntry(c.text), c.want) << c.text;

  const std::vector<TextCase> continuations = {
      {"章 投标人须知", true},
      {"章\u3000评标办法", true},
      {"2.1 项目概况", true},
      {"2.1项目概况", false},  // no blank after the number
      {"章节", false},
  };
  for (const TextCase& c : continuations) EXPECT_EQ(LooksLikeCatalogContinuation(c.text), c.want) << c.text;

  // The key leaves out leaders and page number, so both spellings of the same part compare equal.
  // A chapter line is not a part and gives an empty key.
  EXPECT_EQ(BidCatalogPartKey("第一部分 投标函....3"), "第一部分 投标函");
  EXPECT_EQ(BidCatalogPartKey("第一部分 投标函 12"), "第一部分 投标函");
  EXPECT_EQ(BidCatalogPartKey("第一章 总则 12"), "");
}

TEST(TOCLines, CatalogTitleAndSeeds) {
  EXPECT_TRUE(isCatalogTitleLine("目 录"));
  EXPECT_TRUE(isCatalogTitleLine(" 目\u3000录 "));
  EXPECT_TRUE(isCatalogTitleLine("CONTENTS"));
  EXPECT_FALSE(isCatalogTitleLine("目录一"));
  EXPECT_FALSE(isCatalogTitleLine(""));

  // Both paragraphs hold the same text, so the block type alone makes the difference here; "TOC"
  // in capitals is accepted.
  Paragraph tocBlock;
  tocBlock.Text = "投标人须知";
  tocBlock.BlockType = "TOC";
  EXPECT_TRUE(IsStrongCatalogSeed(tocBlock));
  Paragraph plain;
  plain.Text = "投标人须知";
  plain.BlockType = "paragraph";
  EXPECT_FALSE(IsStrongCatalogSeed(plain));
  plain.Text = "第二部分 技术文件";
  EXPECT_TRUE(IsStrongCatalogSeed(plain));
  tocBlock.Text = "本项目工期为九十日。";  // body text never seeds
  EXPECT_FALSE(IsStrongCatalogSeed(tocBlock));
}

TEST(TOCLines, ResolveTOCTargetsFirstBookmarkWins) {
  std::vector<Paragraph> ps(4);
  ps[0].TocHint = true;
  // The blanks around the anchor must not hinder the match with the bookmark "_Toc1", which two
  // paragraphs carry; the earlier one, n:a, has to win.
  ps[0].TOCTargetAnchor = " _Toc1 ";
  ps[1].TocHint = true;
  ps[1].TOCTargetAnchor = "_TocMissing";
  ps[2].NormalizedID = "n:a";
  ps[2].BookmarkNames = {"_Toc1"};
  ps[3].NormalizedID = "n:b";
  ps[3].BookmarkNames = {"_Toc1", "_Toc2"};
  ResolveTOCTargets(ps);
  EXPECT_EQ(ps[0].TocTargetNormID, "n:a");
  EXPECT_EQ(ps[1].TocTargetNormID, "");

  // A paragraph without TocHint is left alone even when its anchor resolves.
  ps[1].TocHint = false;
  ps[1].TOCTargetAnchor = "_Toc2";
  ResolveTOCTargets(ps);
  EXPECT_EQ(ps[1].TocTargetNormID, "");
}

}  // namespace
}  // namespace tendra::normalize
