#include "backend/domain/anchor/anchor.h"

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
#include "backend/pkg/handtestdiag/handtestdiag.h"

namespace tendra::anchor {
namespace {

using normalize::NormalizedDocument;
using normalize::Paragraph;

// Paragraphs joined by two line feeds, with byte spans and global rune spans
// as the normalizer gives them; the first paragraph may start after a prefix
// that belongs to none.
NormalizedDocument MakeDoc(const std::vector<std::string>& texts, const std::string& prefix = "") {
  NormalizedDocument doc;
  doc.DocID = "doc";
  doc.FullText = prefix;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) doc.FullText += "\n\n";
    Paragraph p;
    p.Index = static_cast<int>(i);
    p.BlockID = "b" + std::to_string(i);
    p.Text = texts[i];
    p.Start = static_cast<int>(doc.FullText.size());
    p.GlobalStart = static_cast<int>(utf8::RuneCount(doc.FullText));
    doc.FullText += texts[i];
    p.End = static_cast<int>(doc.FullText.size());
    p.GlobalEnd = static_cast<int>(utf8::RuneCount(doc.FullText));
    doc.Paragraphs.push_back(p);
  }
  return doc;
}

// Three paragraphs: "投标人须知" [2, 17), "第二章 合同条款" [19, 41), "abc技术参数" [43, 58).
const NormalizedDocument& Doc() {
  static const NormalizedDocument doc = MakeDoc({"投标人须知", "第二章 合同条款", "abc技术参数"}, "\n\n");
  return doc;
}

struct Want {
  int para;
  int localStart, localEnd, cleanStart, cleanEnd;
};

void ExpectSpan(const LocalSpan& s, const Want& w) {
  EXPECT_EQ(s.ParaIndex, w.para);
  EXPECT_EQ(s.BlockID, "b" + std::to_string(w.para));
  EXPECT_EQ(s.LocalStart, w.localStart);
  EXPECT_EQ(s.LocalEnd, w.localEnd);
  EXPECT_EQ(s.CleanStart, w.cleanStart);
  EXPECT_EQ(s.CleanEnd, w.cleanEnd);
}

TEST(AnchorOffsets, ByteAndRuneConversions) {
  const std::string t = "a投b";  // bytes: a [0], 投 [1, 4), b [4]
  struct Case {
    int in;
    int runes;
  };
  // Inside the three-byte character, its bytes count one rune each.
  for (const Case& c : std::vector<Case>{{-3, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 2}, {5, 3}, {99, 3}}) {
    EXPECT_EQ(byteOffsetToRune(t, c.in), c.runes) << c.in;
  }
  for (const Case& c : std::vector<Case>{{-1, 0}, {0, 0}, {1, 1}, {2, 4}, {3, 5}, {9, 5}}) {
    EXPECT_EQ(runeOffsetToByte(t, c.in), c.runes) << c.in;
  }
}

TEST(AnchorMapCleanRange, PlacesAndCuts) {
  auto idx = NewOffsetIndex(&Doc());
  ASSERT_TRUE(idx);
  // "人须" of the first paragraph: bytes [8, 14), runes [2, 4).
  auto s = idx->MapCleanRange(8, 14);
  ASSERT_TRUE(s);
  ExpectSpan(*s, {0, 2, 4, 8, 14});
  // Running past the paragraph: cut at its end.
  s = idx->MapCleanRange(8, 30);
  ASSERT_TRUE(s);
  ExpectSpan(*s, {0, 2, 5, 8, 17});
  // Latin and Han in the third paragraph.
  s = idx->MapCleanRange(44, 49);
  ASSERT_TRUE(s);
  ExpectSpan(*s, {2, 1, 4, 44, 49});
  // An end inside a character: its bytes count one rune each, and the clean end
  // moves to the start of the next whole rune.
  s = idx->MapCleanRange(43, 50);
  ASSERT_TRUE(s);
  ExpectSpan(*s, {2, 0, 5, 43, 52});

  struct Miss {
    int start, end;
  };
  for (const Miss& m : std::vector<Miss>{{0, 5},      // before the first paragraph
                                         {17, 25},    // at the first paragraph's End: the separator
                                         {18, 25},    // inside the separator
                                         {58, 60},    // after the last
                                         {-1, 5},     // negative
                                         {10, 10},    // empty
                                         {12, 9}}) {  // reversed
    EXPECT_FALSE(idx->MapCleanRange(m.start, m.end)) << m.start << "," << m.end;
  }
}

TEST(AnchorMapCleanRange, MultiSkipsSeparators) {
  auto idx = NewOffsetIndex(&Doc());
  auto spans = idx->MapCleanRangeMulti(8, 50);
  ASSERT_EQ(spans.size(), 3u);
  ExpectSpan(spans[0], {0, 2, 5, 8, 17});
  ExpectSpan(spans[1], {1, 0, 8, 19, 41});
  ExpectSpan(spans[2], {2, 0, 5, 43, 52});

  // A start in a separator or before the first paragraph begins at the next one.
  spans = idx->MapCleanRangeMulti(0, 25);
  ASSERT_EQ(spans.size(), 2u);
  ExpectSpan(spans[0], {0, 0, 5, 2, 17});
  ExpectSpan(spans[1], {1, 0, 2, 19, 25});
  spans = idx->MapCleanRangeMulti(17, 28);
  ASSERT_EQ(spans.size(), 1u);
  ExpectSpan(spans[0], {1, 0, 3, 19, 28});

  EXPECT_TRUE(idx->MapCleanRangeMulti(17, 19).empty());  // only the separator
  EXPECT_TRUE(idx->MapCleanRangeMulti(58, 90).empty());
  EXPECT_TRUE(idx->MapCleanRangeMulti(-4, 10).empty());
  EXPECT_TRUE(idx->MapCleanRangeMulti(30, 30).empty());
  EXPECT_TRUE(NewOffsetIndex(nullptr) == nullptr);
}

// A list read back from a damaged cache entry must not stall the walk.
TEST(AnchorMapCleanRange, DamagedParagraphListEnds) {
  NormalizedDocument doc = MakeDoc({"甲乙丙", "", "丁戊己", "庚辛"});
  doc.Paragraphs[3].End = doc.Paragraphs[3].Start - 5;  // negative length
  doc.Paragraphs[0].End = doc.Paragraphs[2].End;        // overlaps the next ones
  auto idx = NewOffsetIndex(&doc);
  auto spans = idx->MapCleanRangeMulti(0, 1000);
  EXPECT_LE(spans.size(), 4u);

  NormalizedDocument withEmpty = MakeDoc({"甲乙丙", "", "丁戊己"});
  auto spans2 = NewOffsetIndex(&withEmpty)->MapCleanRangeMulti(0, 1000);
  ASSERT_EQ(spans2.size(), 2u);
  EXPECT_EQ(spans2[1].ParaIndex, 2);
}

TEST(AnchorOverlap, FindInParagraph) {
  struct Case {
    std::string para, overlap;
    std::optional<std::pair<int, int>> want;
  };
  const std::vector<Case> cases{
      {"投标保证金为人民币伍万元", "人民币", {{6, 9}}},
      {"报价报价报价", "报价", {{0, 2}}},             // the leftmost of several
      {"投标有效期为九十日", "九十日…", {{6, 9}}},    // found without the ellipsis
      {"投标有效期为九十日…", "九十日…", {{6, 10}}},  // the full form first
      {"投标有效期为九十日", "一百日…", std::nullopt},
      {"投标有效期为九十日", "…", std::nullopt},  // nothing left without it
      {"", "投标", std::nullopt},
      {"投标", "", std::nullopt},
      {"短", "更长的重叠文本", std::nullopt},
      {std::string(24, 'a') + "b", "aaaab", {{20, 25}}},
  };
  for (const auto& c : cases) {
    auto got = FindOverlapInParagraph(c.para, c.overlap);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.para << " / " << c.overlap;
    if (got) {
      EXPECT_EQ(got->Start, c.want->first) << c.para << " / " << c.overlap;
      EXPECT_EQ(got->End, c.want->second) << c.para << " / " << c.overlap;
    }
  }
}

TEST(AnchorOverlap, SpanForOverlapAndBuildMatchSpan) {
  const Paragraph& p = Doc().Paragraphs[1];  // "第二章 合同条款" from byte 19
  LocalSpan s = SpanForOverlap("合同", p);
  ExpectSpan(s, {1, 4, 6, 19 + 10, 19 + 16});
  EXPECT_EQ(Doc().FullText.substr(static_cast<size_t>(s.CleanStart), static_cast<size_t>(s.CleanEnd - s.CleanStart)),
            "合同");

  LocalSpan miss = SpanForOverlap("不存在", p);
  ExpectSpan(miss, {1, 0, 0, 0, 0});

  auto idx = NewOffsetIndex(&Doc());
  ExpectSpan(BuildMatchSpan("合同", idx.get(), p), {1, 4, 6, 29, 35});
  ExpectSpan(BuildMatchSpan("合同", nullptr, p), {1, 4, 6, 29, 35});
  ExpectSpan(BuildMatchSpan("不存在", idx.get(), p), {1, 0, 0, 0, 0});

  // The offsets count runes of the text as stripped once: a doubly escaped
  // ampersand stays one escape, and the span covers it.
  NormalizedDocument escaped = MakeDoc({"甲&amp;amp;乙"});
  LocalSpan e = SpanForOverlap("&amp;乙", escaped.Paragraphs[0]);
  EXPECT_EQ(e.LocalStart, 1);
  EXPECT_EQ(e.LocalEnd, 7);
}

TEST(AnchorOverlap, MatchSpanFromClean) {
  const NormalizedDocument& doc = Doc();
  const Paragraph& p = doc.Paragraphs[1];
  auto idx = NewOffsetIndex(&doc);
  // Through the index.
  ExpectSpan(MatchSpanFromClean(29, 35, idx.get(), "无关", p), {1, 4, 6, 29, 35});
  // Without an index: the overlap text when it lands on the same range...
  ExpectSpan(MatchSpanFromClean(29, 35, nullptr, "合同", p), {1, 4, 6, 29, 35});
  // ...else a direct conversion inside the paragraph.
  ExpectSpan(MatchSpanFromClean(19, 28, nullptr, "合同", p), {1, 0, 3, 19, 28});
  // A start of 0 is no range: the overlap text places the span.
  NormalizedDocument first = MakeDoc({"投标人须知前附表"});
  auto firstIdx = NewOffsetIndex(&first);
  ExpectSpan(MatchSpanFromClean(0, 6, firstIdx.get(), "须知", first.Paragraphs[0]), {0, 3, 5, 9, 15});
  // A range outside the paragraph and an index that cannot place it.
  ExpectSpan(MatchSpanFromClean(500, 600, idx.get(), "合同", p), {1, 4, 6, 29, 35});
}

TEST(AnchorParagraphs, ByIndexAndPdfTest) {
  std::vector<Paragraph> paras(3);
  paras[0].Index = 4;
  paras[1].Index = 7;
  paras[1].Text = "first";
  paras[2].Index = 7;
  paras[2].Text = "second";
  auto p = ParagraphByIndex(paras, 7);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Text, "first");
  EXPECT_FALSE(ParagraphByIndex(paras, 5));

  struct Case {
    std::string pathKey, nodeId;
    bool pdf;
  };
  for (const Case& c : std::vector<Case>{{"pdf/3/1", "", true},
                                         {"  pdf/1/0 ", "p/1", true},
                                         {"", " pdf/2/4", true},
                                         {"p/3", "pdf/1/1", false},
                                         {"PDF/1/1", "", false},
                                         {"", "", false}}) {
    Paragraph q;
    q.PathKey = c.pathKey;
    q.ParseNodeID = c.nodeId;
    EXPECT_EQ(isPDFParagraph(q), c.pdf) << c.pathKey << "|" << c.nodeId;
  }
}

// The diagnostics log goes to a temporary configuration folder.
class AnchorDiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    cfg_.emplace("XDG_CONFIG_HOME", (tmp_.Path() / "cfg").string());
    handtest_.emplace("VARNEL_HANDTEST", std::nullopt);
    prog_ = tmp_.Path() / "app" / "bin";
    ASSERT_TRUE(fileio::MkdirAll(prog_));
    paths::SetProgramDirOverride(prog_);
  }
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    handtestdiag::ResetForTest();
  }
  void Switch(bool on) {
    diag_.emplace("VARNEL_PDF_HL_DIAG", on ? "1" : "0");
    handtestdiag::ResetForTest();
  }
  std::vector<Json> Events() const {
    std::ifstream in(tmp_.Path() / "cfg" / "varnel" / "pdf-hl-diag.ndjson");
    std::vector<Json> out;
    for (std::string line; std::getline(in, line);) {
      auto j = ParseJson(line);
      if (j) out.push_back(*j);
    }
    return out;
  }
  static Paragraph Para(int runes, const std::string& pathKey) {
    std::u32string text;
    for (int i = 0; i < runes; ++i) text.push_back(U'甲' + static_cast<char32_t>(i));
    Paragraph p;
    p.Index = 3;
    p.BlockID = "b1+b2";
    p.PathKey = pathKey;
    p.Text = utf8::FromRunes(text);
    return p;
  }
  static std::string Runes(const Paragraph& p, int from, int count) {
    const std::u32string r = utf8::ToRunes(p.Text);
    return utf8::FromRunes(r.substr(static_cast<size_t>(from), static_cast<size_t>(count)));
  }

  fileio::TempDir tmp_{"anchordiag"};
  std::optional<env::ScopedEnv> cfg_, diag_, handtest_;
  std::filesystem::path prog_;
};

TEST_F(AnchorDiagTest, OffWritesNothing) {
  Switch(false);
  const Paragraph p = Para(30, "p/1");
  SpanForOverlap(Runes(p, 0, 18), p);
  SpanForOverlap("不在其中", p);
  EXPECT_TRUE(Events().empty());
}

TEST_F(AnchorDiagTest, WideAndMissEvents) {
  Switch(true);
  const Paragraph shortPara = Para(30, "p/1");
  const Paragraph longPara = Para(50, "p/2");
  const Paragraph pdfPara = Para(30, "pdf/1/0");
  SpanForOverlap(Runes(shortPara, 2, 18), shortPara);  // 60 % of 30 runes: wide
  SpanForOverlap(Runes(longPara, 0, 30), longPara);    // 60 % of 50 runes: not wide
  SpanForOverlap("不在其中", pdfPara);                 // a miss in a PDF paragraph

  std::vector<Json> events = Events();
  ASSERT_EQ(events.size(), 2u);
  const Json& wide = events[0];
  EXPECT_EQ(wide["event"], "span.wide");
  EXPECT_EQ(wide["diag"], "pdf.hl");
  EXPECT_EQ(wide["layer"], "anchor.SpanForOverlap");
  EXPECT_EQ(wide["paraIndex"], 3);
  EXPECT_EQ(wide["blockID"], "b1+b2");
  EXPECT_EQ(wide["pathKey"], "p/1");
  EXPECT_EQ(wide["pdf"], false);
  EXPECT_EQ(wide["paraRunes"], 30);
  EXPECT_EQ(wide["spanRunes"], 18);
  EXPECT_EQ(wide["localStart"], 2);
  EXPECT_EQ(wide["localEnd"], 20);
  EXPECT_DOUBLE_EQ(wide["coverage"].get<double>(), 0.6);
  EXPECT_EQ(wide["shortish"], true);
  EXPECT_EQ(wide["mergedBlock"], true);
  EXPECT_EQ(wide["paraPreview"], shortPara.Text);
  EXPECT_TRUE(wide.contains("listish"));
  EXPECT_TRUE(wide.contains("ovPreview"));

  const Json& miss = events[1];
  EXPECT_EQ(miss["event"], "pdf.hl.span.miss");
  EXPECT_EQ(miss["pdf"], true);
  EXPECT_EQ(miss["overlapRunes"], 4);
  EXPECT_EQ(miss["paraRunes"], 30);
  EXPECT_FALSE(miss.contains("coverage"));
}

}  // namespace
}  // namespace tendra::anchor
