/*
 * Checks heading detection, section building, the outline helpers and sentence spans on small
 * hand-built paragraph and section lists. Para and Paras create the input, and the tests call the
 * functions directly and compare ids, ranges, levels and sources. Heading marks and page numbers
 * are chosen so that an expected value can be traced to one paragraph.
 */
#include "backend/domain/normalize/sections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/parse/model.h"

namespace tendra::normalize {
namespace {

// Sets only the text and the mark; a test that needs a page, path key or TOC hint adds it itself.
Paragraph Para(std::string text, bool heading = false, int level = 0) {
  Paragraph p;
  p.Text = std::move(text);
  p.IsHeading = heading;
  p.HeadingLevel = level;
  return p;
}

// Pages run from 1 while Index runs from 0, so a page taken from the wrong paragraph shows up.
std::vector<Paragraph> Paras(const std::vector<std::string>& texts) {
  std::vector<Paragraph> out;
  for (size_t i = 0; i < texts.size(); ++i) {
    out.push_back(Para(texts[i]));
    out.back().Index = static_cast<int>(i);
    out.back().Page = static_cast<int>(i) + 1;
  }
  return out;
}

TEST(Headings, DetectHeading) {
  struct Case {
    std::string text;
    bool heading;
    int level;
  };
  // The length lies between the 40-rune chapter limit and the general limit of 80, so it is the
  // chapter limit that refuses it.
  std::string longChapter = "第三章 ";
  for (int i = 0; i < 10; ++i) longChapter += "技术方案";  // 44 runes
  const std::vector<Case> cases = {
      {"第三章 技术方案", true, 1},
      {longChapter, false, 0},  // a chapter over 40 runes is no heading at all
      {"1.2 项目概况", true, 2},
      {"1.2.3 质量保证", true, 3},
      {"1.2.3.4 细则", true, 3},
      {"一、总体要求", true, 2},
      {"（一）人员配置", true, 2},
      {"一、乙方应当按期交付。", false, 0},
      {"投标函", true, 1},
      {"投\u3000标\u3000函", true, 1},
      {"目录", false, 0},
      {"Contents", false, 0},
      {"第一章 总则....3", false, 0},  // a TOC line
      {"本项目的实施范围", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    HeadingGuess g = DetectHeading(c.text);
    EXPECT_EQ(g.isHeading, c.heading) << c.text;
    // Refused texts are checked as well: an empty guess carries level 0.
    EXPECT_EQ(g.level, c.level) << c.text;
  }
}

TEST(Headings, QualificationTitles) {
  EXPECT_TRUE(IsQualificationDocTitle(" 开标一览表 "));
  EXPECT_TRUE(IsQualificationDocTitle("授\u3000权\u3000委\u3000托\u3000书"));
  // This text contains two listed titles, which shows that the whole title is looked up and not a
  // part of it.
  EXPECT_FALSE(IsQualificationDocTitle("投标函及投标函附录"));
  // 25 runes never count, even when they would squeeze to a title.
  std::string padded = "投";
  for (int i = 0; i < 22; ++i) padded += "\u3000";
  padded += "标函";
  EXPECT_EQ(utf8::RuneCount(padded), 25u);
  EXPECT_FALSE(IsQualificationDocTitle(padded));
}

// "第二部分说明" also fits the chapter pattern through "第二部", yet its source must be "word", because a
// valid mark is taken before the text is examined.
TEST(Sections, WordLevelsAndParents) {
  // Word marks of levels 1, 2, 2, 1, 3 with body text between them.
  std::vector<Paragraph> ps = {Para("总体说明", true, 1), Para("正文一"),           Para("范围", true, 2),
                               Para("要求", true, 2),     Para("第二部分说明", true, 1), Para("细节", true, 3),
                               Para("正文二")};
  std::vector<Section> s = BuildDocumentSections(ps);
  ASSERT_EQ(s.size(), 5u);  // first paragraph is a heading: no preamble
  std::vector<std::string> ids, parents;
  for (const Section& x : s) {
    ids.push_back(x.ID);
    parents.push_back(x.ParentID);
    EXPECT_EQ(x.OutlineSource, "word");
    EXPECT_EQ(x.Kind, "body");
  }
  EXPECT_THAT(ids, ::testing::ElementsAre("s1", "s2", "s3", "s4", "s5"));
  // s3 has the same level as s2, so s2 is popped and s1 becomes the parent. The level 1 of s4
  // empties the stack, and s5 at level 3 hangs directly under s4 although no level 2 lies between
  // them.
  EXPECT_THAT(parents, ::testing::ElementsAre("", "s1", "s1", "", "s4"));
  EXPECT_EQ(s[0].ParaStart, 0);
  // The end is the position of the next heading, paragraph 2; the last section below ends at the
  // paragraph count, 7.
  EXPECT_EQ(s[0].ParaEnd, 2);
  EXPECT_EQ(s[4].ParaStart, 5);
  EXPECT_EQ(s[4].ParaEnd, 7);
  EXPECT_FALSE(ps[1].IsHeading);
}

TEST(Sections, KeepRulesPreambleFallbackAndKinds) {
  std::vector<Paragraph> ps = {Para("封面文字"), Para("细则说明", true, 5), Para("1.2 项目概况", true, 7),
                               Para("目录", true, 1), Para("Contents", true, 1), Para("正文")};
  // Pages start at 10, so a section's page minus 10 is the position of its first paragraph.
  for (size_t i = 0; i < ps.size(); ++i) ps[i].Page = static_cast<int>(i) + 10;
  std::vector<Section> s = BuildDocumentSections(ps);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].ID, "s0");
  EXPECT_EQ(s[0].Title, "文首");
  EXPECT_EQ(s[0].Kind, "preamble");
  EXPECT_EQ(s[0].OutlineSource, "");
  EXPECT_EQ(s[0].ParaEnd, 1);
  EXPECT_EQ(s[0].Page, 10);
  EXPECT_EQ(s[1].Level, 5);  // a Word level 5 stays
  EXPECT_EQ(s[1].OutlineSource, "word");
  EXPECT_EQ(s[2].Level, 2);  // level 7 is ignored; the text decides
  EXPECT_EQ(s[2].OutlineSource, "heuristic");
  EXPECT_EQ(ps[2].HeadingLevel, 2);  // the level found in the text replaces the ignored mark
  // Both titles get in through their marks; the text alone would be refused as a catalogue title.
  EXPECT_EQ(s[3].Kind, "catalog");
  EXPECT_EQ(s[4].Kind, "catalog");
  EXPECT_EQ(s[4].Page, 14);

  // Neither a mark nor a heading text is present, so one section covers both paragraphs.
  std::vector<Paragraph> plain = Paras({"甲方", "乙方"});
  std::vector<Section> fallback = BuildDocumentSections(plain);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].Title, "全文");
  EXPECT_EQ(fallback[0].OutlineSource, "fallback");
  EXPECT_EQ(fallback[0].Kind, "body");
  EXPECT_EQ(fallback[0].ParaEnd, 2);
  EXPECT_EQ(fallback[0].Page, 1);
  std::vector<Paragraph> none;
  EXPECT_TRUE(BuildDocumentSections(none).empty());
}

// The title has 4 + 50 = 54 runes. The mark is what makes it a heading, since an unmarked chapter
// line of that length is refused.
TEST(Sections, LongTitleIsCut) {
  std::string title = "第一章 ";
  for (int i = 0; i < 50; ++i) title += "总";
  std::vector<Paragraph> ps = {Para(title, true, 1)};
  std::vector<Section> s = BuildDocumentSections(ps);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(utf8::RuneCount(s[0].Title), 49u);  // 48 runes and the ellipsis
  EXPECT_TRUE(s[0].Title.ends_with("…"));
}

TEST(Sections, EnsureDocumentSections) {
  NormalizedDocument doc;
  doc.Paragraphs = Paras({"前言", "第一章 总则", "内容"});
  // Imitates a cached fallback outline: a single section with the title that makes
  // needsSectionRebuild look at the paragraphs.
  Section whole;
  whole.ID = "s0";
  whole.Title = "全文";
  doc.Sections = {whole};
  EXPECT_TRUE(EnsureDocumentSections(&doc));
  // The heading at position 1 gives a preamble [0,1) and a section [1,3), which the SectionID
  // checks below mirror.
  ASSERT_EQ(doc.Sections.size(), 2u);
  EXPECT_EQ(doc.Paragraphs[0].SectionID, "s0");
  EXPECT_EQ(doc.Paragraphs[1].SectionID, "s1");
  EXPECT_EQ(doc.Paragraphs[2].SectionID, "s1");
  // Two sections are present now, so the call returns before the paragraphs are looked at.
  EXPECT_FALSE(EnsureDocumentSections(&doc));  // real sections stay

  NormalizedDocument flat;
  flat.Paragraphs = Paras({"甲", "乙"});
  flat.Sections = {whole};
  EXPECT_FALSE(EnsureDocumentSections(&flat));  // nothing would change
  EXPECT_FALSE(EnsureDocumentSections(nullptr));
}

TEST(Sections, FilterAndExpand) {
  // Level, kind and range stay at their defaults, because the filter and the expansion read only
  // ID, Title and ParentID.
  auto sec = [](std::string id, std::string title, std::string parent = "") {
    Section s;
    s.ID = std::move(id);
    s.Title = std::move(title);
    s.ParentID = std::move(parent);
    return s;
  };
  std::vector<Section> two = {sec("s0", "文首"), sec("s1", "第一章 总则")};
  EXPECT_EQ(FilterMajorOutlineSections(two).size(), 2u);  // only one kept: input back

  // The plain title s2 fits no pattern, and s0 and s4 are excluded by name, which leaves exactly
  // the two sections needed to avoid returning the input.
  std::vector<Section> many = {sec("s0", "文首"), sec("s1", "第一章 总则"), sec("s2", "正文段落"),
                               sec("s3", "1.1 范围"), sec("s4", "目录")};
  std::vector<Section> kept = FilterMajorOutlineSections(many);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].ID, "s1");
  EXPECT_EQ(kept[1].ID, "s3");

  // s2 has the children s3 and s5, and s4 hangs under s3. The branch s1 with s6 must stay out of
  // the result.
  std::vector<Section> tree = {sec("s1", "a"), sec("s2", "b"), sec("s3", "c", "s2"), sec("s4", "d", "s3"),
                               sec("s5", "e", "s2"), sec("s6", "f", "s1")};
  EXPECT_THAT(ExpandSectionIDs(tree, {"s2"}), ::testing::ElementsAre("s2", "s3", "s4", "s5"));
  // An id without a section is passed through, not dropped.
  EXPECT_THAT(ExpandSectionIDs(tree, {"s9"}), ::testing::ElementsAre("s9"));
  EXPECT_TRUE(ExpandSectionIDs(tree, {}).empty());
  // A damaged outline whose parents loop still ends.
  std::vector<Section> loop = {sec("a", "x", "b"), sec("b", "y", "a")};
  // The child of "a" is "b" and the child of "b" is "a", which is already in the set when it comes
  // up again.
  EXPECT_THAT(ExpandSectionIDs(loop, {"a"}), ::testing::ElementsAre("a", "b"));
}

TEST(Sections, NormalizeSectionTitle) {
  EXPECT_EQ(NormalizeSectionTitle(" 第 三 章 技术方案 "), "三技术方案");
  EXPECT_EQ(NormalizeSectionTitle("1.2、Project Plan"), "12ProjectPlan");
}

TEST(Sections, OutlineHeadingsFromTree) {
  parse::ParseDocument tree;
  // The repeated "p/2" tests which entry wins, and level 0 tests the lower clamp.
  tree.Outline = {{"p/1", "A", 0}, {"p/2", "B", 2}, {"p/2", "B", 3}};
  std::vector<Paragraph> ps = Paras({"x", "y", "z"});
  ps[0].PathKey = "p/1";
  // The blank PathKey forces the lookup by BlockID.
  ps[1].PathKey = "";
  ps[1].BlockID = "p/2";
  ps[2].PathKey = "p/1";
  ps[2].TocHint = true;
  ApplyTreeOutlineHeadings(ps, &tree);
  EXPECT_TRUE(ps[0].IsHeading);
  EXPECT_EQ(ps[0].HeadingLevel, 1);  // level 0 counts as 1
  EXPECT_EQ(ps[1].HeadingLevel, 3);  // the later entry wins
  EXPECT_FALSE(ps[2].IsHeading);     // TOC lines never become headings

  std::vector<Paragraph> linear = Paras({"x"});
  linear[0].PathKey = "p/1";
  // A capability that is neither "full" nor "outline_toc" switches the outline off, although the
  // key matches.
  tree.StructureCapability = "linear";
  ApplyTreeOutlineHeadings(linear, &tree);
  EXPECT_FALSE(linear[0].IsHeading);
}

TEST(Sentences, SpansStayOnRuneBoundaries) {
  // The first two pieces are short and glued without the blank between them, so
  // the joined sentence is not found and its byte length from the cursor would
  // end inside the full-width full stop.
  Paragraph p = Para("短句。 另一个短句。 这是一个足够长的完整句子。");
  // The glued sentence has 27 bytes where the text has 28. Byte 27 lies inside the full stop that
  // begins at 25, so the end moves back to 25.
  AttachSentences(p);
  ASSERT_EQ(p.Sentences.size(), 2u);
  for (const SentenceUnit& s : p.Sentences) {
    ASSERT_LE(s.Start, s.End);
    ASSERT_LE(static_cast<size_t>(s.End), p.Text.size());
    std::string span = p.Text.substr(static_cast<size_t>(s.Start), static_cast<size_t>(s.End - s.Start));
    EXPECT_TRUE(utf8::Valid(span)) << span;
    EXPECT_EQ(utf8::FloorRuneBoundary(p.Text, static_cast<size_t>(s.End)), static_cast<size_t>(s.End));
  }
  EXPECT_EQ(p.Sentences[0].Index, 0);
  EXPECT_EQ(p.Sentences[0].Start, 0);
  // The search resumes at byte 25 and finds this sentence verbatim at 29, so the shortened first
  // span does not disturb it.
  EXPECT_EQ(p.Sentences[1].Text, "这是一个足够长的完整句子。");
  EXPECT_EQ(p.Text.substr(static_cast<size_t>(p.Sentences[1].Start),
                          static_cast<size_t>(p.Sentences[1].End - p.Sentences[1].Start)),
            p.Sentences[1].Text);

  // A glued sentence longer than what is left of the text stays inside it.
  Paragraph tail = Para("甲乙。 丙丁。 戊己。");
  AttachSentences(tail);
  // Each piece has 3 runes and two make 6, so only all three together, 9 runes, reach the minimum
  // of 8.
  ASSERT_EQ(tail.Sentences.size(), 1u);
  EXPECT_LE(static_cast<size_t>(tail.Sentences[0].End), tail.Text.size());

  Paragraph empty = Para("");
  // A leftover unit shows that the list is cleared even when the text yields no sentence.
  empty.Sentences.push_back({});
  AttachSentences(empty);
  EXPECT_TRUE(empty.Sentences.empty());
}

}  // namespace
}  // namespace tendra::normalize
