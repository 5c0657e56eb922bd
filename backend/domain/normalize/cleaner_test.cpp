/*
 * Checks hashing, the exclusion rules, the short and long page rules and sentence splitting,
 * mostly through tables of small cases. Page builds a page with default fields, and each test then
 * sets just the ones its rule reads. The page tests compare texts, ids and marks after a call,
 * including what must stay untouched.
 */
#include "backend/domain/normalize/cleaner.h"

#include <gtest/gtest.h>

#include "backend/base/hash.h"
#include "backend/base/utf8.h"

namespace tendra::normalize {
namespace {

using Strings = std::vector<std::string>;

TextPage Page(std::string text, std::string blockId = "") {
  TextPage p;
  p.Text = std::move(text);
  p.BlockID = std::move(blockId);
  return p;
}

Strings Texts(const std::vector<TextPage>& pages) {
  Strings out;
  for (const auto& p : pages) out.push_back(p.Text);
  return out;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TextHash, IgnoresLayoutDifferences) {
  EXPECT_EQ(TextHash("   \t\n "), "");
  EXPECT_EQ(TextHash(""), "");
  const std::string h = TextHash("投标 人 AB");
  EXPECT_EQ(h, hash::Sha256Hex("投标 人 AB"));
  EXPECT_EQ(h.size(), 64u);
  // The same text with doubled blanks, a tab, line breaks, an ideographic space, full-width
  // letters and a zero-width space; cleaning brings each back to one form.
  const Strings same = {"  投标  人\tAB ", "投标\n人\r\nAB", "投标\u3000人 \uFF21\uFF22", "投\u200B标 人 AB"};
  for (const auto& s : same) EXPECT_EQ(TextHash(s), h) << s;
  // Blanks are collapsed, not removed, so leaving one out gives another hash.
  EXPECT_NE(TextHash("投标人 AB"), h);
}

TEST(Whitelist, RemovesPagesIgnoringCase) {
  const std::vector<TextPage> pages = {Page("Hello world"), Page("keep me"), Page("x  y")};
  EXPECT_EQ(FilterWhitelistPages(pages, {}).size(), 3u);
  // The entry is trimmed and lowered before the search, so " WORLD " finds "Hello world" and
  // removes that page.
  auto kept = FilterWhitelistPages(pages, {" WORLD "});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].Text, "keep me");
  // A blank entry is skipped; it does not match every page.
  EXPECT_EQ(FilterWhitelistPages(pages, {"   "}).size(), 3u);
  // Entries are not display-cleaned: a double blank matches only itself.
  EXPECT_EQ(FilterWhitelistPages({Page("x y")}, {"x  y"}).size(), 1u);
  EXPECT_EQ(FilterWhitelistPages(pages, {"x  y"}).size(), 2u);
}

TEST(ConfigExclusions, ExactHashAndTemplate) {
  const std::string templ29 = Repeat("模", 29);
  const std::string templ30 = Repeat("板", 30);
  std::vector<TextPage> pages = {
      Page("投标 人"),                           // exact, by its clean text
      Page("哈希文本"),                          // hash, given in upper case
      Page("前文" + templ30 + "后文"),           // contains the 30-rune template
      Page("前文" + templ29 + "后文"),           // 29-rune template is ignored
      Page("投标 人"),                           // already excluded: left alone
      Page("其他"),
  };
  // Only the tender flag is set, not Excluded. The page must still count as excluded, so its
  // reason stays "tender" and Excluded stays false although its text matches.
  pages[4].ExcludedByTender = true;
  pages[4].ExcludedReason = "tender";
  std::string upperHash = TextHash("哈希文本");
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upperHash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Each input carries some noise: blanks around the text and the hash, upper-case digits, and a
  // template listed twice. The count is 3 because it counts pages, not matching entries.
  const int n = FilterConfigExcludePages(pages, {"  投标   人 "}, {" " + upperHash + " "}, {templ29, templ30, templ30});
  EXPECT_EQ(n, 3);
  const std::vector<bool> want = {true, true, true, false, false, false};
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].Excluded, want[i]);
    if (want[i]) {
      EXPECT_EQ(pages[i].ExcludedReason, "config");
    }
  }
  EXPECT_EQ(pages[4].ExcludedReason, "tender");
  // The only template has 29 runes and is ignored, which leaves nothing configured and gives 0.
  EXPECT_EQ(FilterConfigExcludePages(pages, {}, {}, {templ29}), 0);
}

TEST(IndexExclusion, MarksAndJoins) {
  std::vector<Paragraph> ps(3);
  for (int i = 0; i < 3; ++i) {
    ps[i].Index = i;
    ps[i].Text = "p" + std::to_string(i);
  }
  ps[1].ExcludedByTender = true;
  ps[1].Excluded = true;
  ps[1].ExcludedReason = "tender";
  // Index 9 belongs to no paragraph and is passed over. The marked "p1" is still part of the
  // joined text.
  EXPECT_EQ(DropParagraphsByIndex(ps, {1, 9}), "p0\n\np1\n\np2");
  // The later reason wins, while the tender flag from before survives.
  EXPECT_EQ(ps[1].ExcludedReason, "index");
  EXPECT_TRUE(ps[1].ExcludedByTender);
  EXPECT_FALSE(ps[0].Excluded);
  std::vector<Paragraph> none;
  EXPECT_EQ(DropParagraphsByIndex(none, {1}), "");

  Paragraph p;
  MarkExcluded(p, "tender");
  EXPECT_TRUE(p.Excluded && p.ExcludedByTender && IsExcluded(p));
  Paragraph q;
  q.ExcludedReason = "old";
  // An empty reason still excludes the paragraph but keeps the text of the old reason.
  MarkExcluded(q, "");
  EXPECT_EQ(q.ExcludedReason, "old");
  EXPECT_FALSE(q.ExcludedByTender);
}

TEST(ShortPages, KeepRules) {
  struct Case {
    const char* name;
    TextPage page;
    bool kept;
    std::string text;
  };
  TextPage cell = Page("是");
  cell.TableCols = 2;
  // The block type alone makes this a cell, whatever its letter case; no row or column count is
  // set.
  TextPage emptyCell = Page("  ");
  emptyCell.BlockType = "Table";
  TextPage heading1 = Page("一");
  heading1.IsHeading = true;
  TextPage heading2 = Page(" 总则 ");
  heading2.IsHeading = true;
  TextPage figure = Page("图");
  figure.FigureOrdinal = 1;
  const std::vector<Case> cases = {
      {"two to four han kept", Page(" 张三丰 "), true, "张三丰"},
      {"middle dot name kept", Page("阿·凡提"), true, "阿·凡提"},
      {"one han dropped", Page("张"), false, ""},
      {"five latin dropped", Page("abcde"), false, ""},
      {"cell with one rune kept", cell, true, "是"},
      {"empty cell becomes a blank", emptyCell, true, " "},
      {"figure reading kept", Page("[图]"), true, "[图]"},
      {"figure ordinal kept", figure, true, "图"},
      {"one-rune heading dropped", heading1, false, ""},
      {"heading kept", heading2, true, "总则"},
      {"mobile number kept by length", Page("13812345678"), true, "13812345678"},
      {"credit code kept", Page("91350100m000100y43"), true, "91350100m000100y43"},
      {"eight runes kept", Page("abcdefgh"), true, "abcdefgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list holds one page, so no page before it could take in a short text: a page that is not
    // kept is really dropped.
    auto out = FilterAndSplitLongPages({c.page});
    ASSERT_EQ(out.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(out[0].Text, c.text);
    }
  }
  // Called directly because pages of 11 or 18 runes are kept for their length and would not
  // exercise these patterns.
  EXPECT_TRUE(keepShortSensitiveParagraph("13812345678"));
  // The second digit must lie between 3 and 9, so 128 at the start does not match.
  EXPECT_FALSE(keepShortSensitiveParagraph("12812345678"));
  EXPECT_TRUE(keepShortSensitiveParagraph("91350100M000100Y43"));
}

// The last line of a wrapped paragraph, left over by the line merge, finishes
// the paragraph kept before it instead of being dropped as a short page.
TEST(ShortPages, TailFinishesTheParagraphBefore) {
  auto at = [](std::string text, int page, std::string id) {
    TextPage p = Page(std::move(text), std::move(id));
    p.Page = page;
    p.SourceParseBlockID = p.BlockID;
    return p;
  };
  // Longer than 7 runes and without a sentence ender, so it is kept and left open for a tail.
  const std::string body = "本工程采用分段施工组织方式，确保交通导改有序";
  TextPage heading = at("第三章 施工", 2, "H");
  heading.IsHeading = true;
  TextPage cell = at("合格。", 2, "C");
  cell.TableCols = 2;
  // The kept copy loses HardBreak, so this case passes only if the rule looks at the source page.
  TextPage hardBefore = at(body, 2, "A");
  hardBefore.HardBreak = true;
  TextPage hardTail = at("实施。", 2, "B");
  hardTail.HardBreak = true;
  TextPage tender = at("实施。", 2, "T");
  tender.Excluded = tender.ExcludedByTender = true;
  tender.ExcludedReason = "tender";
  struct Case {
    const char* name;
    std::vector<TextPage> pages;
    Strings want;
  };
  // The first case joins; most others change one condition and expect the tail to vanish. With "甲"
  // in between, the page directly before the tail was dropped, so the open sentence further back
  // no longer counts as its neighbour. In the last case a blank keeps "1,250" and "00" from
  // running together into another number.
  const std::vector<Case> cases = {
      {"tail appended", {at(body, 2, "A"), at(" 实施。 ", 2, "B")}, {body + "实施。"}},
      {"tail on the next page", {at(body, 2, "A"), at("实施。", 3, "B")}, {body + "实施。"}},
      {"page gap", {at(body, 2, "A"), at("实施。", 4, "B")}, {body}},
      {"before ends a sentence", {at(body + "。", 2, "A"), at("实施。", 2, "B")}, {body + "。"}},
      {"tail ends no sentence", {at(body, 2, "A"), at("实施，", 2, "B")}, {body}},
      {"page between was dropped", {at(body, 2, "A"), at("甲", 2, "X"), at("实施。", 2, "B")}, {body}},
      {"after a heading", {heading, at("实施。", 2, "B")}, {"第三章 施工"}},
      {"after a table cell", {cell, at("实施。", 2, "B")}, {"合格。"}},
      {"across an exclusion", {at(body, 2, "A"), tender}, {body}},
      {"hard paragraph end before", {hardBefore, at("实施。", 2, "B")}, {body}},
      {"tail is a hard paragraph", {at(body, 2, "A"), hardTail}, {body}},
      {"number tail kept apart", {at("合计金额为人民币1,250", 2, "A"), at("00元。", 2, "B")},
       {"合计金额为人民币1,250 00元。"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(FilterAndSplitLongPages(c.pages)), c.want) << c.name;

  // The tail's id is added to both ids of a page that was already merged, so the text can still be
  // traced to all three blocks.
  const auto out = FilterAndSplitLongPages({at(body, 2, "b0001+b0002"), at("实施。", 2, "b0003")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].BlockID, "b0001+b0002+b0003");
  EXPECT_EQ(out[0].SourceParseBlockID, "b0001+b0002+b0003");
}

TEST(LongPages, SplitIntoNumberedPieces) {
  // Four sentences of 500 runes with a 7-rune sentence in between: 2007 runes.
  const std::string s = Repeat("字", 499) + "。";
  const std::string shortS = "短句子六个。";  // 6 runes: dropped, uses no number
  // The four long sentences alone make exactly 2000 runes, which is not above the limit; the short
  // one takes the page over it and so sets off the split.
  TextPage page = Page(s + s + shortS + s + s, "P");
  page.RawText = "raw";
  page.HardBreak = true;
  page.Page = 4;
  page.PageLabel = "iv";
  page.BookmarkNames = {"bm"};
  page.TableGrid = std::make_shared<TableGridSnapshot>();
  ASSERT_GT(utf8::RuneCount(page.Text), 2000u);
  const auto out = FilterAndSplitLongPages({page});
  ASSERT_EQ(out.size(), 4u);
  // The numbers have no gap although a sentence was dropped between the second and third piece.
  const Strings ids = {"P", "P#1", "P#2", "P#3"};
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(out[k].Text, s);
    EXPECT_EQ(out[k].BlockID, ids[k]);
    EXPECT_EQ(out[k].SourceParseBlockID, "P");
    EXPECT_EQ(out[k].SplitPart, static_cast<int>(k) + 1);
    EXPECT_EQ(out[k].Page, 4);
    EXPECT_EQ(out[k].PageLabel, "iv");
    EXPECT_EQ(out[k].BookmarkNames, Strings{"bm"});
    // Compares the pointers: the pieces share one grid object with the source page.
    EXPECT_EQ(out[k].TableGrid, page.TableGrid);
    EXPECT_TRUE(out[k].RawText.empty());
    EXPECT_FALSE(out[k].HardBreak);
  }
  // The source id is kept when the page has one.
  TextPage withSource = page;
  withSource.SourceParseBlockID = "SRC";
  // Without a block id the pieces get generated ids numbered from 0, while the source id still
  // names where they came from.
  withSource.BlockID = "";
  const auto out2 = FilterAndSplitLongPages({withSource});
  ASSERT_EQ(out2.size(), 4u);
  EXPECT_EQ(out2[0].BlockID, "n#split#0");
  EXPECT_EQ(out2[3].BlockID, "n#split#3");
  EXPECT_EQ(out2[3].SourceParseBlockID, "SRC");
}

TEST(Sentences, SplitBySentence) {
  struct Case {
    std::string text;
    Strings want;
  };
  // The full stop is protected in "3.14", "2.a" and between full-width digits. It ends a sentence
  // in "3. 条款", where a blank follows, and in ".5", where no digit stands before it. Repeated
  // enders each make a piece of their own, and blanks alone make none.
  const std::vector<Case> cases = {
      {"圆周率是3.14。下一句", {"圆周率是3.14。", "下一句"}},
      {"见第2.a条.然后", {"见第2.a条.", "然后"}},
      {"end. Next", {"end.", "Next"}},
      {"3. 条款", {"3.", "条款"}},
      {"价格为１２.５元；好！", {"价格为１２.５元；", "好！"}},
      {"。。 ？", {"。", "。", "？"}},
      {"   ", {}},
      {"a.", {"a."}},
      {".5", {".", "5"}},
      // An invalid byte comes back as the replacement character.
      {"甲\xff。乙2.5", {"甲\xEF\xBF\xBD。", "乙2.5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitBySentence(c.text), c.want) << c.text;
}

TEST(Sentences, SplitWithMinimum) {
  // A 3-rune sentence joins the next; a 3-rune last one joins the one before.
  EXPECT_EQ(SplitSentencesMin("短句。这是一个很长的句子。", 8), (Strings{"短句。这是一个很长的句子。"}));
  // A minimum of 0 means 8. The last sentence has 3 runes and nothing after it to join, so it goes
  // back onto the one before.
  EXPECT_EQ(SplitSentencesMin("这是一个很长的句子。短句。", 0), (Strings{"这是一个很长的句子。短句。"}));
  // With no other sentence to join, a short text is returned as it is.
  EXPECT_EQ(SplitSentences("短句。"), (Strings{"短句。"}));
  EXPECT_EQ(SplitSentences("这是第一个长句子。这是第二个长句子。"),
            (Strings{"这是第一个长句子。", "这是第二个长句子。"}));
  EXPECT_EQ(SplitSentences(""), Strings{});
  // "ab." has 3 runes and waits; "ab.cd." reaches 6 and is put out. "efgh." has 5 and waits for
  // "ijkl.". The blanks between the pieces are gone.
  EXPECT_EQ(SplitSentencesMin("ab. cd. efgh. ijkl.", 6), (Strings{"ab.cd.", "efgh.ijkl."}));
}

}  // namespace
}  // namespace tendra::normalize
