/*
 * Checks the keyword search from its small helpers up to a scan of two real bids. Para and Doc
 * build documents by hand, so the expected spans, snippets and ids can be counted out from the
 * literals. The later tests cover colliding ids, malformed UTF-8 and a keyword cut out of a parsed
 * document.
 */
#include "backend/domain/similarity/focus_keywords.h"

#include <gtest/gtest.h>

#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/test_documents.h"

namespace tendra::similarity {
namespace {

// Block id and page follow from the index (index 1 gives "b1" and page 2), and sentences are
// numbered from 0. Without sentences the paragraph can still match, but no sentence index is
// found.
normalize::Paragraph Para(int index, std::string text, std::vector<std::string> sentences = {}) {
  normalize::Paragraph p;
  p.Index = index;
  p.Text = std::move(text);
  p.BlockID = "b" + std::to_string(index);
  p.Page = index + 1;
  for (size_t i = 0; i < sentences.size(); ++i) p.Sentences.push_back({static_cast<int>(i), sentences[i]});
  return p;
}

normalize::NormalizedDocument Doc(std::vector<normalize::Paragraph> paras) {
  normalize::NormalizedDocument d;
  d.Paragraphs = std::move(paras);
  return d;
}

TEST(NormalizeFocusKeywordsTest, TrimsDedupsAndRejectsSingleRunes) {
  // The empty string appears in neither list. Trimming comes before the duplicate check, so the
  // padded name and the plain one count as the same keyword.
  const FocusKeywords k = NormalizeFocusKeywords({"  王建国 ", "王建国", "x", "ab", "AB", "", "x", "甲"});
  EXPECT_EQ(k.Kept, (std::vector<std::string>{"王建国", "ab"}));
  EXPECT_EQ(k.Rejected, (std::vector<std::string>{"x", "x", "甲"}));
}

TEST(KeywordHelpersTest, IdentifierForms) {
  EXPECT_EQ(sanitizeKeywordID("ABC 1234"), "ABC_1234");
  // Sixty allowed characters are cut to kKeywordIDMaxChars.
  EXPECT_EQ(sanitizeKeywordID(std::string(60, 'k')), std::string(48, 'k'));
  EXPECT_EQ(sanitizeKeywordID("王建国"), "___");
  EXPECT_EQ(sanitizeKeywordID("a-b_c"), "a-b_c");
  EXPECT_EQ(sanitizeKeywordID(""), "x");
}

TEST(KeywordHelpersTest, Snippets) {
  const std::string longText = "型号XK-200的设备" + std::string(100, 'z');
  // The lower-case keyword matches at rune 2 and is 6 long, so the window ends at 2 + 6 + 20 = 28.
  // The text before the z run has 11 runes, which leaves 17 of them; the window starts at 0, hence
  // no leading ellipsis.
  EXPECT_EQ(keywordSnippet(longText, "xk-200"), "型号XK-200的设备" + std::string(17, 'z') + "…");
  const std::string mid = std::string(30, 'a') + "王建国" + std::string(30, 'b');
  // The match at 30 leaves 10 runes uncovered on each side, so both ends get an ellipsis.
  EXPECT_EQ(keywordSnippet(mid, "王建国"), "…" + std::string(20, 'a') + "王建国" + std::string(20, 'b') + "…");
  // The context reaches past both ends of this short text, so it comes back whole and without an
  // ellipsis.
  EXPECT_EQ(keywordSnippet("十个字的一段话而已啊", "字的"), "十个字的一段话而已啊");
  // Not found: the text, cut at 80 runes.
  EXPECT_EQ(keywordSnippet(std::string(81, 'q'), "zz"), std::string(80, 'q') + "…");
  EXPECT_EQ(keywordSnippet("短文", "zz"), "短文");
}

TEST(ScanFocusKeywordHitsTest, OccurrencesReviewAndOrder) {
  normalize::Paragraph also = Para(2, "王建国负责本项目。", {"王建国负责本项目。"});
  normalize::Paragraph tender = Para(4, "王建国为投标人代表。");
  tender.ExcludedByTender = true;  // tender text takes no part in comparison
  normalize::Paragraph skipped = Para(3, "王建国是项目经理。");
  skipped.Excluded = true;
  skipped.ExcludedReason = "config";  // out of comparison: not searched
  const auto a = Doc({Para(0, "设备型号 XK-200，数量两台。", {"设备型号 XK-200，", "数量两台。"}),
                      Para(1, "<w:p><w:r><w:t>项目经理王建国</w:t></w:r></w:p>"), also, skipped, tender});
  const auto b = Doc({Para(0, "采用 xk-200 设备。", {}), Para(1, "只在乙方出现的词：蓝鲸。")});

  // Five keywords give three hits: "不存在" occurs in neither document, and "x" is rejected for
  // having one rune.
  const auto hits = ScanFocusKeywordHits({"王建国", "XK-200", "蓝鲸", "不存在", "x"}, &a, &b);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].Keyword, "XK-200");  // byte order: Latin first
  EXPECT_EQ(hits[0].ID, "kw-focus-XK-200");
  EXPECT_TRUE(hits[0].MandatoryReview);
  ASSERT_EQ(hits[0].OccurrencesA.size(), 1u);
  EXPECT_EQ(hits[0].OccurrencesA[0].SentenceIndex, 0);
  // Four Han runes and a space precede the keyword, so it starts at 5 and, being 6 runes long,
  // ends before 11. Byte offsets would be larger.
  EXPECT_EQ(hits[0].OccurrencesA[0].LocalStart, 5);
  EXPECT_EQ(hits[0].OccurrencesA[0].LocalEnd, 11);
  ASSERT_EQ(hits[0].OccurrencesB.size(), 1u);
  EXPECT_EQ(hits[0].OccurrencesB[0].SentenceIndex, -1);  // no sentences, valid span
  // The text of B is in lower case, so this span also proves that case is ignored.
  EXPECT_EQ(hits[0].OccurrencesB[0].LocalStart, 3);
  EXPECT_EQ(hits[0].Category, "focus");
  EXPECT_EQ(hits[0].Label, "XK-200");

  EXPECT_EQ(hits[1].Keyword, "王建国");
  EXPECT_FALSE(hits[1].MandatoryReview);
  // Four paragraphs of A hold the name, but the skipped one and the tender one must not be listed.
  ASSERT_EQ(hits[1].OccurrencesA.size(), 2u);
  // Counted after the markup is gone: the four runes of the job title come before the name,
  // whereas in the raw text the tags would push it further.
  EXPECT_EQ(hits[1].OccurrencesA[0].LocalStart, 4);  // in the stripped text
  EXPECT_EQ(hits[1].OccurrencesA[0].Snippet, "项目经理王建国");
  EXPECT_EQ(hits[1].OccurrencesA[0].BlockID, "b1");
  EXPECT_EQ(hits[1].OccurrencesA[0].Page, 2);
  EXPECT_FALSE(hits[1].OccurrencesA[0].Excluded);
  EXPECT_EQ(hits[1].OccurrencesA[1].SegIndex, 2);
  EXPECT_EQ(hits[1].OccurrencesA[1].SentenceIndex, 0);

  EXPECT_EQ(hits[2].Keyword, "蓝鲸");
  EXPECT_TRUE(hits[2].OccurrencesA.empty());
  // Found in B alone, so the hit exists without the review mark.
  EXPECT_FALSE(hits[2].MandatoryReview);

  EXPECT_TRUE(ScanFocusKeywordHits({"王建国"}, nullptr, nullptr).empty());
}

// Chinese keywords of equal length share an identifier form; the hits of one
// list still get unique ids, and ids that were unique stay as formed.
TEST(ScanFocusKeywordHitsTest, CollidingIdentifiersMadeUnique) {
  const auto a = Doc({Para(0, "王建国与李明华及张三丰，另有 ___-2 和 AB。")});
  const auto hits = ScanFocusKeywordHits({"王建国", "李明华", "张三丰", "___-2", "AB"}, &a, nullptr);
  // "___-2" is already a valid identifier and is unique, so it keeps its id. The three names all
  // map to "___": the first in byte order keeps it, the second finds "-2" in use and takes "-3",
  // and the third gets "-4".
  ASSERT_EQ(hits.size(), 5u);
  std::vector<std::string> ids;
  for (const KeywordHit& h : hits) ids.push_back(h.ID);
  // Byte order of the keywords: AB, ___-2, 张三丰, 李明华, 王建国.
  EXPECT_EQ(ids, (std::vector<std::string>{"kw-focus-AB", "kw-focus-___-2", "kw-focus-___", "kw-focus-___-3",
                                           "kw-focus-___-4"}));
}

TEST(ScanFocusKeywordHitsTest, AnyTextGivesAResult) {
  const auto a = Doc({Para(0, "\xff王建国\xc3", {"\xff王建国"}), Para(1, "<w:p><w:t>型\xff号</w:t>"), Para(2, "")});
  const auto hits = ScanFocusKeywordHits({"\xff\xfe", "王建国", "型\xff", "\xc3<w", std::string(5000, 'k')}, &a, &a);
  ASSERT_FALSE(hits.empty());
  for (const KeywordHit& h : hits) {
    // Five thousand letters are cut to the maximum, and the extra 4 leave room for a suffix that
    // makes the id unique.
    EXPECT_LE(h.ID.size(), std::string("kw-focus-").size() + kKeywordIDMaxChars + 4);
    // Holds for a missing span as well, where both ends are -1.
    for (const KeywordOccurrence& o : h.OccurrencesA) EXPECT_LE(o.LocalStart, o.LocalEnd);
  }
}

// A keyword taken from the road bid, found in it through the real parser and
// the normalizer, with spans that hold it.
TEST(ScanFocusKeywordHitsTest, RealBids) {
  auto a = testing::LoadFixture("bid_road_original.docx");
  auto b = testing::LoadFixture("bid_road_edited.pdf");
  // Both pointers are dereferenced below, so a fixture that failed to load has to stop the test
  // here.
  ASSERT_TRUE(a && b);
  // The first four runes of the first comparable paragraph of A.
  std::string keyword;
  for (const normalize::Paragraph& p : a->Paragraphs) {
    // Requires more than four runes, so the keyword is a true part of the paragraph and long
    // enough not to be rejected.
    if (!normalize::SkipCompareParagraph(p) && utf8::RuneCount(p.Text) > 4) {
      keyword = utf8::FromRunes(utf8::ToRunes(p.Text).substr(0, 4));
      break;
    }
  }
  ASSERT_FALSE(keyword.empty());
  const auto hits = ScanFocusKeywordHits({keyword}, a.get(), b.get());
  ASSERT_EQ(hits.size(), 1u);
  // Only A is required to hold the keyword, since it was taken from there; nothing is asked of B.
  ASSERT_FALSE(hits[0].OccurrencesA.empty());
  for (const KeywordOccurrence& o : hits[0].OccurrencesA) {
    EXPECT_GE(o.LocalStart, 0);
    EXPECT_EQ(o.LocalEnd - o.LocalStart, 4);
    EXPECT_NE(o.Snippet.find(keyword), std::string::npos);
  }
}

}  // namespace
}  // namespace tendra::similarity
