#include "backend/domain/normalize/tender_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/pkg/ngram/ngram.h"

namespace tendra::normalize {
namespace {

// A short tender: four paragraphs of 20 runes or more (so a short piece of one
// never reaches the pair-overlap rule by itself) and one too short to seed.
const std::vector<std::string> kTender = {
    "投标人须具备独立法人资格，持有有效的营业执照和税务登记证明。",
    "投标人近三年内在经营活动中没有重大违法记录，并提供书面声明。",
    "本项目工期为一百二十日历天，自合同签订之日起计算。",
    "投标保证金为人民币五万元整，须在投标截止时间前提交。",
    "短句",
};

NormalizedDocument TenderDoc() {
  NormalizedDocument doc;
  for (size_t i = 0; i < kTender.size(); ++i) {
    Paragraph p;
    p.Index = static_cast<int>(i);
    p.Text = kTender[i];
    if (i > 0) doc.FullText += "\n\n";
    doc.FullText += p.Text;
    doc.Paragraphs.push_back(std::move(p));
  }
  return doc;
}

// Distinct Latin letters: every 3-gram of a prefix is unique and none is in the
// tender, so a bidder text of tender runes plus k of these has an exact coverage.
std::string Filler(size_t runes) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return letters.substr(0, runes);
}

// 9 and 10 runes of the first tender paragraph: 7 and 8 tender 3-grams.
const std::string kTender9 = "投标人须具备独立法";
const std::string kTender10 = "投标人须具备独立法人";

// A bidder text and whether the filter takes it for tender text.
struct TextCase {
  std::string name;
  std::string text;
  bool tender;
};

TEST(TenderFilter, BuiltFromDocument) {
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr f = BuildTenderFilter(&doc);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Paragraphs.size(), 4u);  // "短句" is no seed
  EXPECT_EQ(f->ContentKey(), hashTenderSourceTexts(f->Paragraphs));
  EXPECT_EQ(f->ContentKey().size(), 16u);
  for (const std::string& c : f->Chunks) EXPECT_GE(utf8::RuneCount(CleanPlainTextForCompareWithMap(c).text), 12u);

  // Rebuilding from the kept seeds gives the same key (a job keeps only them).
  TenderFilterPtr again = BuildTenderFilterFromParagraphTexts(f->SeedParagraphs());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ContentKey(), f->ContentKey());
  EXPECT_EQ(again->Paragraphs, f->Paragraphs);

  EXPECT_EQ(BuildTenderFilter(nullptr), nullptr);
  NormalizedDocument empty;
  EXPECT_EQ(BuildTenderFilter(&empty), nullptr);
}

TEST(TenderFilter, MarksBidderParagraphsAroundCoverageThresholds) {
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr f = BuildTenderFilter(&doc);
  ASSERT_NE(f, nullptr);
  const std::vector<TextCase> cases = {
      {"verbatim copy", kTender[0], true},
      {"copy with blanks and full-width forms", "投标人须具备独立法人资格 ， 持有有效的营业执照和税务登记证明 。", true},
      {"tender sentence inside a longer one", "本项目工期为一百二十日历天，自合同签订之日起计算，我公司保证按期完成全部工作。", true},
      {"unrelated text", "我公司拥有一支经验丰富的技术团队，能够为用户提供全天候的运维服务。", false},
      {"3 runes, even when tender text", "投标人", false},
      // 7 of 21 3-grams in the tender: 0.333 passes the 0.32 coverage rule.
      {"coverage 0.333", kTender9 + Filler(14), true},
      // 7 of 22: 0.318, and 7 shared 3-grams never pass the 0.16 rule.
      {"coverage 0.318 with 7 shared", kTender9 + Filler(15), false},
      // 8 of 50: exactly 0.16 with more than 7 shared passes.
      {"coverage 0.16 with 8 shared", kTender10 + Filler(42), true},
      // 8 of 51: 0.157 fails.
      {"coverage 0.157 with 8 shared", kTender10 + Filler(43), false},
  };
  std::vector<TextPage> pages;
  for (const TextCase& c : cases) {
    EXPECT_EQ(f->ShouldExcludeText(c.text), c.tender) << c.name;
    TextPage page;
    page.Text = c.text;
    pages.push_back(std::move(page));
  }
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
    }
  }
  EXPECT_EQ(marked.count, want);
  EXPECT_EQ(marked.pages[3].ExcludedReason, "");
  EXPECT_EQ(pages[0].ExcludedReason, "config");  // the input stays as it was

  TenderMarkResult none = MarkTenderParagraphsWithFilter(pages, nullptr);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.pages[0].ExcludedReason, "config");
}

// A tender table item or column header shares all its 3-grams with any bidder
// paragraph that names it; it marks only texts of at most twice its length,
// while a quoted tender clause still marks the paragraph that quotes it.
TEST(TenderFilter, ShortTenderTextsMarkOnlyShortTexts) {
  const std::string clause = "投标人须具备独立法人资格，持有有效的营业执照和税务登记证明。";
  const std::string sentence15 = "核心设备须提供原厂授权书。";  // 13 runes: a seed and a chunk
  TenderFilterPtr f = BuildTenderFilterFromParagraphTexts({"核心交换机", "汇聚交换机", sentence15, clause});
  ASSERT_NE(f, nullptr);
  const std::vector<TextCase> cases = {
      {"own paragraph naming the item",
       "我公司本次投标的核心交换机采用国产自主可控芯片，支持万兆上行与堆叠，整机功耗低于同类产品，并提供五年原厂质保服务。",
       false},
      {"the item itself", "核心交换机", true},
      {"10 runes: twice the item", "核心交换机端口配置说", true},
      {"11 runes: past twice the item", "核心交换机端口配置说明", false},
      {"short sentence inside a long paragraph",
       "我公司承诺：核心设备须提供原厂授权书。所有设备均为全新原装正品，到货后由用户方与监理共同开箱验收并签字确认，"
       "验收合格后方可投入试运行，试运行期间发现的问题由我公司负责及时整改。",
       false},
      {"short sentence with little around it", "注：核心设备须提供原厂授权书。", true},
      {"quoted tender clause", clause + "我公司完全满足上述资格要求，相关证明材料附后，请评审专家审阅。", true},
  };
  for (const TextCase& c : cases) EXPECT_EQ(f->ShouldExcludeText(c.text), c.tender) << c.name;
}

TEST(TenderFilter, SegmentPairs) {
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr f = BuildTenderFilter(&doc);
  ASSERT_NE(f, nullptr);
  const std::string unrelated = "我公司拥有一支经验丰富的技术团队能够为用户提供全天候的运维服务";
  // 7 of 37 3-grams: 0.189, no text-test hit, but past the 0.18 segment rule.
  const std::string a = kTender9 + Filler(30);
  ASSERT_FALSE(f->ShouldExcludeText(a));
  EXPECT_TRUE(f->ShouldExcludeSegment(a, unrelated));
  EXPECT_TRUE(f->ShouldExcludeSegment(unrelated, a));
  EXPECT_FALSE(f->ShouldExcludeSegment(unrelated, unrelated + "并保证质量"));

  // Both sides at 7 of 47 (0.149): the shared 3-grams are all tender 3-grams.
  const std::string b1 = kTender9 + Filler(40);
  const std::string b2 = kTender9 + "0123456789OPQRSTUVWXYZαβγδεζηθικλμνξοπρσ";
  EXPECT_TRUE(f->ShouldExcludeSegment(b1, b2));
  // One side below 0.12 coverage: no.
  EXPECT_FALSE(f->ShouldExcludeSegment(b1, unrelated));

  // Very different lengths: the short side contained in the long one decides
  // alone by its own coverage.
  EXPECT_TRUE(f->ShouldExcludeSegment(kTender[2] + "另外我公司还将提供为期三年的免费维护服务以及全天候的技术支持热线和现场服务",
                                      kTender[2]));

  const TenderFilter* absent = nullptr;
  EXPECT_EQ(MarkTenderParagraphsWithFilter({}, absent).count, 0);
}

// The text test written out plainly over string shingle sets, as an oracle for
// the filter's indexed form.
class ReferenceFilter {
 public:
  ReferenceFilter(const TenderFilter& f, const std::string& tenderClean)
      : f_(f), tender_(ngram::CharShingles(tenderClean, 3)) {}

  bool ShouldExcludeText(const std::string& text) const {
    std::string_view t = text::TrimSpace(text);
    if (t.empty()) return false;
    const std::string c = Clean(t);
    if (utf8::RuneCount(c) < 4) return false;
    return SourceTest(c) || ChunkTest(c);
  }

 private:
  static std::string Clean(std::string_view t) { return CleanPlainTextForCompareWithMap(t).text; }
  static bool Long(const std::string& x) { return utf8::RuneCount(x) > 11; }
  static bool In(const std::string& needle, const std::string& hay) { return hay.find(needle) != std::string::npos; }
  // A source below 20 runes reaches texts of at most twice its length.
  static bool Reaches(const std::string& source, const std::string& c) {
    const size_t n = utf8::RuneCount(source);
    return n >= 20 || utf8::RuneCount(c) <= 2 * n;
  }

  bool SourceTest(const std::string& c) const {
    const ngram::ShingleSet sc = ngram::CharShingles(c, 3);
    for (const std::string& s : f_.Sources()) {
      const std::string b = Clean(s);
      if (b.empty() || !Reaches(b, c)) continue;
      if (b == c || (Long(b) && In(b, c)) || (Long(c) && In(c, b))) return true;
      const ngram::ShingleSet sb = ngram::CharShingles(b, 3);
      if (sc.empty() || sb.empty()) continue;
      if (ngram::OverlapCoefficient(sc, sb) >= 0.45 || ngram::Jaccard(sc, sb) >= 0.52) return true;
    }
    if (tender_.empty() || !Long(c) || sc.empty()) return false;
    size_t shared = 0;
    for (const std::string& g : sc) shared += tender_.count(g);
    const double coverage = static_cast<double>(shared) / static_cast<double>(sc.size());
    return coverage >= 0.32 || (shared > 7 && coverage >= 0.16);
  }

  bool ChunkTest(const std::string& c) const {
    if (utf8::RuneCount(c) < 12) return false;
    const ngram::ShingleSet sc = ngram::CharShingles(c, 3);
    for (const std::string& chunk : f_.Chunks) {
      const std::string k = Clean(chunk);
      if (!Long(k) || !Reaches(k, c)) continue;
      if (In(k, c)) return true;
      const ngram::ShingleSet sk = ngram::CharShingles(k, 3);
      if (!sk.empty() && ngram::OverlapCoefficient(sc, sk) >= 0.52) return true;
    }
    for (const std::string& seed : f_.Paragraphs) {
      const std::string p = Clean(seed);
      if (Long(p) && Reaches(p, c) && In(p, c)) return true;
    }
    return false;
  }

  const TenderFilter& f_;
  ngram::ShingleSet tender_;
};

TEST(TenderFilter, IndexedTestsAgreeWithPlainOnes) {
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr f = BuildTenderFilter(&doc);
  ASSERT_NE(f, nullptr);
  const std::string tenderClean = CleanPlainTextForCompareWithMap(doc.FullText).text;
  EXPECT_EQ(f->TenderShingleCount(), ngram::CharShingles(tenderClean, 3).size());
  ReferenceFilter ref(*f, tenderClean);

  // Pieces of the tender at every length and offset, glued to own words, give
  // texts on both sides of every rule.
  const std::u32string tender = utf8::ToRunes(tenderClean);
  const std::vector<std::string> own = {"", "我公司", "我公司承诺全部按期完成并提供优质服务", Filler(20)};
  uint64_t state = 12345;
  auto next = [&state](size_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((state >> 33) % n);
  };
  int agreed = 0, excluded = 0;
  for (int i = 0; i < 600; ++i) {
    const size_t len = 2 + next(60);
    const size_t at = next(tender.size() - 1);
    std::string piece = utf8::FromRunes(std::u32string_view(tender).substr(at, len));
    std::string text = own[next(own.size())] + piece + own[next(own.size())];
    const bool want = ref.ShouldExcludeText(text);
    EXPECT_EQ(f->ShouldExcludeText(text), want) << text;
    agreed += 1;
    excluded += want ? 1 : 0;
  }
  // The sample must exercise both answers to mean anything.
  EXPECT_GT(excluded, 50);
  EXPECT_LT(excluded, agreed - 50);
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

  // Sentences of 12 clean runes become chunks, of 11 do not; duplicates by
  // clean form give one seed.
  TenderFilterPtr f = BuildTenderFilterFromParagraphTexts(
      {"", "甲乙丙丁戊己庚辛壬癸子。丑寅卯辰巳午未申酉戌。", "甲乙丙丁戊己庚辛壬癸子。 丑寅卯辰巳午未申酉戌。"});
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->Paragraphs.size(), 1u);
  // The 12-rune sentence, then the window at 0 and the whole tender text of 46
  // runes; the 11-rune sentence is none of them.
  ASSERT_EQ(f->Chunks.size(), 3u);
  EXPECT_EQ(f->Chunks[0], "甲乙丙丁戊己庚辛壬癸子。");
  EXPECT_EQ(utf8::RuneCount(f->Chunks[1]), 36u);
  EXPECT_EQ(utf8::RuneCount(f->Chunks[2]), 46u);

  // A tender text of 36 runes: one window and the whole text, one chunk; of 49
  // runes: the window at 0 and the whole text.
  std::string t49;
  for (int i = 0; i < 49; ++i) utf8::AppendRune(t49, U'\u4E00' + static_cast<char32_t>(i * 7));
  NormalizedDocument d36;
  d36.FullText = t49.substr(0, utf8::ByteOffsetOfRune(t49, 36));
  TenderFilterPtr f36 = BuildTenderFilter(&d36);
  ASSERT_NE(f36, nullptr);
  EXPECT_EQ(f36->Chunks.size(), 1u);
  EXPECT_TRUE(f36->Paragraphs.empty());
  NormalizedDocument d49;
  d49.FullText = t49;
  TenderFilterPtr f49 = BuildTenderFilter(&d49);
  ASSERT_NE(f49, nullptr);
  ASSERT_EQ(f49->Chunks.size(), 2u);
  EXPECT_EQ(utf8::RuneCount(f49->Chunks[0]), 36u);
  EXPECT_EQ(f49->Chunks[1], t49);

  // Bare sources keep even a 1-rune seed, yet never match 3 runes or fewer.
  TenderFilterPtr bare = buildFilterFromSources({"甲", "甲", "  "});
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Paragraphs.size(), 1u);
  EXPECT_FALSE(bare->ShouldExcludeText("甲"));
  TenderFilterPtr nothing = buildFilterFromSources({});
  ASSERT_NE(nothing, nullptr);
  EXPECT_EQ(nothing->ContentKey(), "empty");
  EXPECT_FALSE(nothing->ShouldExcludeText(kTender[0]));

  // Merging: an absent side returns the other itself; two present filters turn
  // the chunks of both into seeds.
  NormalizedDocument doc = TenderDoc();
  TenderFilterPtr a = BuildTenderFilter(&doc);
  EXPECT_EQ(MergeTenderFilters(a, nullptr).get(), a.get());
  EXPECT_EQ(MergeTenderFilters(nullptr, a).get(), a.get());
  EXPECT_EQ(MergeTenderFilters(nullptr, nullptr), nullptr);
  TenderFilterPtr merged = MergeTenderFilters(a, f);
  ASSERT_NE(merged, nullptr);
  // Every source becomes a seed, except f's sentence chunk, already seen as a
  // sentence of f's own seed.
  EXPECT_EQ(merged->Paragraphs.size(), a->Sources().size() + f->Sources().size() - 1);
  EXPECT_TRUE(merged->ShouldExcludeText(kTender[1]));

  // Matches with threshold 0 uses the default 0.52.
  EXPECT_EQ(a->Matches(kTender[3], 0), a->Matches(kTender[3], 0.52));
  EXPECT_TRUE(a->Matches(kTender[3], -1));
}

}  // namespace
}  // namespace tendra::normalize
