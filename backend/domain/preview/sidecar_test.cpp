/*
 * Checks normalisation, scoring, alignment, sampling and the JSON form on small hand-made blocks
 * whose scores can be worked out by hand, then runs the PDF builder on real documents. The helper
 * B builds one block, and Fillers pushes a target out of the search window. One test compares the
 * indexed page search with a plain scan of every page over generated texts. Expected scores depend
 * on UTF-8 byte counts, so changing a literal usually changes them.
 */
#include "backend/domain/preview/sidecar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/utf8.h"
#include "backend/domain/parse/docx/docx_parser.h"

namespace tendra::preview {
namespace {

// With no id given, the entry's id is derived from the index.
parse::Block B(std::string text, int64_t page = 0, int64_t index = 0, std::string type = parse::kBlockParagraph,
               std::string id = "") {
  parse::Block b;
  b.Text = std::move(text);
  b.Page = page;
  b.Index = index;
  b.Type = std::move(type);
  b.BlockID = std::move(id);
  return b;
}

// PDF blocks that share nothing with the Chinese texts of the tests.
std::vector<parse::Block> Fillers(int n, int64_t page) {
  std::vector<parse::Block> out;
  for (int i = 0; i < n; ++i) out.push_back(B("filler line number " + std::to_string(i) + " qq", page, i));
  return out;
}

TEST(SidecarNorm, KeepsLettersAndNumbersLowerCased) {
  // Full-width punctuation goes the same way as ASCII punctuation, while Chinese numerals stay.
  EXPECT_EQ(norm("  Ab-C，第1章 (二)！\tX"), "abc第1章二x");
  EXPECT_EQ(norm("…—，。"), "");
  // Lower-casing also covers letters outside ASCII, which take another branch of norm.
  EXPECT_EQ(norm("ÄÖ"), "äö");
}

TEST(SidecarTextScore, Table) {
  struct Case {
    const char* a;
    const char* b;
    double want;
  } cases[] = {
      {"", "abc", 0},
      {"，。", "abc", 0},
      {"Hello, World", "helloworld", 1},
      {"abcd", "xxabcdxxxx", 4.0 / 10},          // contained: length ratio
      {"xxabcdxxxx", "abcd", 4.0 / 10},          // either order
      {"abcdefghZZ", "qqabcdefghqqqqqq", 0},     // under 48 bytes the prefix is the whole text
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(textScore(c.a, c.b), c.want) << c.a << " / " << c.b;
  // A longer text is tried by its first 48 bytes.
  const std::string a48(48, 'a');
  // The shorter text has 60 bytes, the longer 2 + 48 + 30 = 80, and only the 48-byte prefix is
  // shared.
  EXPECT_DOUBLE_EQ(textScore(a48 + "zzzzzzzzzzzz", "qq" + a48 + std::string(30, 'q')), 48.0 / 80);
  // The leading "b" belongs to the prefix, so the run of 47 or 48 equal letters behind it does not
  // count.
  EXPECT_DOUBLE_EQ(textScore("b" + a48 + "zzzzzzzzzzz", "qq" + a48 + std::string(30, 'q')), 0);
}

TEST(SidecarAlign, EqualTextScoresOneAndMovesTheCursorPastItsBlock) {
  std::vector<parse::Block> pdf = {B("目录", 1, 0), B("第一章 投标函", 2, 1), B("致：某某采购中心", 2, 2)};
  // The comma and the space both vanish in the normalised form, which makes the texts equal.
  SeqMatch m = alignSequential("第一章，投标函", pdf, 0);
  EXPECT_EQ(m.Index, 1);
  EXPECT_EQ(m.Page, 2);
  EXPECT_DOUBLE_EQ(m.Score, 1);
  EXPECT_EQ(m.NextCursor, 2u);

  // Through the builder: the next block is searched from the block after.
  std::vector<parse::Block> doc = {B("第一章 投标函", 0, 0), B("目录", 0, 1)};
  // The first block takes PDF block 1 and sets the cursor to 2, leaving only block 2 in the window
  // for "目录".
  SidecarManifest s = BuildSidecar(doc, pdf);
  ASSERT_EQ(s.Entries.size(), 2u);
  EXPECT_EQ(s.Entries[0].PDFBlockIdx, 1);
  // "目录" stands before the cursor now; only the page search finds it.
  EXPECT_EQ(s.Entries[1].Page, 1);
  // This 0 is the mark of the page search, although the matching block happens to stand at
  // position 0 as well.
  EXPECT_EQ(s.Entries[1].PDFBlockIdx, 0);
  EXPECT_DOUBLE_EQ(s.Entries[1].Score, 0.75);  // the whole 6-byte text on the page
}

TEST(SidecarAlign, ShortHeadingInsideALongerBlockScoresContainment) {
  std::vector<parse::Block> pdf = {B("第一章投标函及其附录说明", 3, 0)};
  SeqMatch m = alignSequential("投标函", pdf, 0);
  // By length ratio this would be 9 / 36 = 0.25, under the 0.55 limit, so the containment pass
  // decides.
  EXPECT_EQ(m.Index, 0);
  EXPECT_EQ(m.Page, 3);
  EXPECT_DOUBLE_EQ(m.Score, 0.72);  // 9 bytes: the 8-15 band
  EXPECT_EQ(m.NextCursor, 1u);
  // 4 to 7 bytes and 16 or more take the other bands.
  EXPECT_DOUBLE_EQ(alignSequential("ab12", {B("xxxxxxxxxxxxxxxxxxxxab12xxxxxxxxxxxxxxx", 1)}, 0).Score, 0.58);
  // 21 bytes in 72 give a ratio of about 0.29, again low enough for the containment pass.
  EXPECT_DOUBLE_EQ(alignSequential("投标函及其附录", {B("第一章投标函及其附录说明第一章投标函及其附录说明", 1)}, 0).Score,
                   0.92);
}

TEST(SidecarAlign, WindowStopsAt32BlocksFromTheCursor) {
  // The fillers take positions 0 to 31, so the heading at 32 is one past the window of cursor 0
  // and the last block in the window of cursor 1.
  std::vector<parse::Block> pdf = Fillers(32, 1);
  pdf.push_back(B("第二章 商务部分", 5, 32));
  EXPECT_EQ(alignSequential("第二章 商务部分", pdf, 0).Index, -1);
  EXPECT_EQ(alignSequential("第二章 商务部分", pdf, 1).Index, 32);
}

TEST(SidecarAlign, PrefixFoundOnAPageFarAhead) {
  // 20 runes = 60 bytes; the page holds its first 8 runes (24 bytes) only.
  const std::string text = "投标人须知前附表内容与项目要求相符合的说明";
  // Forty fillers put the target at position 40, beyond the first window, so that only the page
  // search can reach it.
  std::vector<parse::Block> pdf = Fillers(40, 1);
  pdf.push_back(B("投标人须知前附表之外的其他事项", 7, 40));
  SidecarManifest m = BuildSidecar({B(text, 0, 0)}, pdf);
  ASSERT_EQ(m.Entries.size(), 1u);
  const SidecarEntry& e = m.Entries[0];
  EXPECT_EQ(e.Page, 7);
  EXPECT_EQ(e.PDFBlockIdx, 0);
  EXPECT_DOUBLE_EQ(e.Score, 24.0 / static_cast<double>(norm(text).size()) * 0.95);
  // A page was found, yet the score is under 0.45; such an entry still counts as mapped below.
  EXPECT_TRUE(e.LowConf);
  // The index 0 of a page-search hit counts as empty and is left out of the JSON.
  EXPECT_FALSE(ToJson(e).contains("pdfBlockIndex"));
  EXPECT_EQ(m.MappedCount, 1);
}

TEST(SidecarAlign, PageSearchScores) {
  // Page 2 comes back after page 4, and one block is empty: pages must come out sorted, each with
  // its texts in block order and no stray line feed.
  PageIndex pages = buildPDFPageIndex({B("  甲乙丙丁戊己  ", 2, 0), B("alpha", 4, 1), B("", 4, 2), B("beta", 4, 3),
                                       B("庚辛", 2, 4)});
  ASSERT_EQ(pages.Pages, (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(pages.Texts[0], "甲乙丙丁戊己\n庚辛");
  EXPECT_EQ(pages.Texts[1], "alpha\nbeta");
  struct Case {
    const char* text;
    int64_t page;
    double score;
  } cases[] = {
      {"甲乙丙丁", 2, 0.98},                // whole text of 12 bytes
      {"甲乙", 2, 0.75},                    // whole text of 6 bytes
      {"alphabetaZZZ", 4, 8.0 / 12 * 0.95},  // across a line feed, 8-byte prefix
      {"zzzz", 0, 0},
  };
  // The third text has 12 normalised bytes against a page of 9, so the 12-byte prefix fails and
  // the 8-byte one scores 8 / 12 * 0.95. The last text finds no head and keeps the defaults.
  for (const auto& c : cases) {
    PageMatch m = alignBlockToPages(c.text, pages);
    EXPECT_EQ(m.Page, c.page) << c.text;
    EXPECT_EQ(m.Index, c.page > 0 ? 0 : -1) << c.text;
    EXPECT_DOUBLE_EQ(m.Score, c.score) << c.text;
  }
}

// The page search as written out: every page, in order, whole text then prefixes.
PageMatch ScanEveryPage(std::string_view text, const PageIndex& pages) {
  // Uses no head index, so it can serve as the reference for the indexed search. Its scores and
  // its tie rule must stay in step with PageSearch.
  PageMatch out;
  const std::string t = norm(text);
  if (t.empty()) return out;
  for (size_t i = 0; i < pages.Pages.size(); ++i) {
    const std::string pt = norm(pages.Texts[i]);
    if (pt.empty()) continue;
    double score = 0;
    if (t.size() >= 6 && pt.find(t) != std::string::npos) {
      score = t.size() >= 12 ? 0.98 : 0.75;
    } else {
      for (size_t k : {48, 24, 12, 8, 4}) {
        if (k > t.size()) continue;
        if (pt.find(t.substr(0, k)) != std::string::npos) {
          score = static_cast<double>(k) / static_cast<double>(t.size()) * 0.95;
          break;
        }
      }
    }
    // Strictly greater, so that the lowest page wins a tie here too.
    if (score > out.Score) out = {0, pages.Pages[i], score};
  }
  return out;
}

TEST(SidecarAlign, PageSearchVisitsOnlyPagesHoldingTheTextsHeadWithTheSameResult) {
  // A small alphabet of one-, two- and three-byte runes, so that heads, prefixes
  // and whole texts meet often and matches can start inside a rune's neighbours.
  const std::u32string alphabet = U"ab甲乙é";
  // A fixed seed gives the same texts on each run of a build.
  uint64_t x = 7;
  auto next = [&] {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    return x >> 33;
  };
  auto randomText = [&](size_t runes) {
    std::string out;
    for (size_t i = 0; i < runes; ++i) utf8::AppendRune(out, alphabet[next() % alphabet.size()]);
    return out;
  };
  std::vector<parse::Block> pdf;
  // Twelve pages share 60 blocks, so many pages hold the same heads and ties are likely. The exact
  // texts do not matter, since the expected result is computed from them.
  for (int i = 0; i < 60; ++i) pdf.push_back(B(randomText(5 + next() % 40), 1 + (next() % 12), i));
  const PageIndex pages = buildPDFPageIndex(pdf);
  for (int i = 0; i < 400; ++i) {
    // One to 30 runes make 1 to 90 bytes, which reaches texts too short to search as well as the
    // prefix lengths from 4 to 48.
    const std::string text = randomText(1 + next() % 30);
    const PageMatch want = ScanEveryPage(text, pages);
    const PageMatch got = alignBlockToPages(text, pages);
    ASSERT_EQ(got.Page, want.Page) << text;
    ASSERT_EQ(got.Index, want.Index) << text;
    ASSERT_DOUBLE_EQ(got.Score, want.Score) << text;
  }
}

TEST(SidecarAlign, UnmatchedBlockIsLowConfidenceAndLowersCoverage) {
  std::vector<parse::Block> pdf = {B("第一章 投标函", 1, 0)};
  // The blank third block gets no entry, so coverage is one of two and not one of three.
  SidecarManifest m = BuildSidecar({B("第一章 投标函", 0, 0), B("完全无关的内容", 0, 1), B("   ", 0, 2)}, pdf);
  ASSERT_EQ(m.Entries.size(), 2u);
  const SidecarEntry& e = m.Entries[1];
  EXPECT_EQ(e.Page, 0);
  EXPECT_EQ(e.PDFBlockIdx, -1);
  EXPECT_EQ(e.Score, 0);
  EXPECT_TRUE(e.LowConf);
  EXPECT_EQ(m.BlockCount, 2);
  EXPECT_EQ(m.MappedCount, 1);
  EXPECT_DOUBLE_EQ(m.CoveragePct, 50);
  Json j = ToJson(e);
  // Unlike 0, the value -1 is written, so the JSON tells an unmatched block from a page-search
  // hit.
  EXPECT_EQ(j["pdfBlockIndex"], -1);
  EXPECT_EQ(j["lowConfidence"], true);
}

TEST(SidecarEntries, ZonesIdsAndPreviews) {
  const std::string longText(100, 'x');
  // The third block repeats "目录" as a table to show that the type decides, and the fourth has
  // index 7 at position 3 to show that the id comes from the index.
  std::vector<parse::Block> blocks = {
      B(" 目录 ", 1, 0), B("第一章 总则......", 1, 1), B("目录", 1, 2, parse::kBlockTable), B(longText, 1, 7),
      B("正文", 1, 8, parse::kBlockParagraph, "p-8")};
  SidecarManifest m = BuildSidecarFromBlockPages(blocks, "docx-breaks");
  ASSERT_EQ(m.Entries.size(), 5u);
  EXPECT_EQ(m.Entries[0].Zone, "toc");
  EXPECT_EQ(m.Entries[1].Zone, "toc");
  EXPECT_EQ(m.Entries[2].Zone, "table");
  EXPECT_EQ(m.Entries[3].Zone, "body");
  EXPECT_EQ(m.Entries[3].BlockID, "b0007");
  EXPECT_EQ(m.Entries[4].BlockID, "p-8");
  EXPECT_EQ(m.Entries[3].TextPreview, std::string(80, 'x') + "…");
  EXPECT_EQ(m.Entries[3].MatchText, std::string(64, 'x') + "…");
  EXPECT_EQ(m.Entries[0].TextPreview, "目录");
}

TEST(SidecarBlockPages, EveryEntryMappedAndTwentySamples) {
  std::vector<parse::Block> blocks;
  // i / 10 gives pages 0 to 34. Page 0 is raised to 1, so blocks 0 to 19 all land on page 1 and
  // block 20 is the first on page 2.
  for (int i = 0; i < 350; ++i) blocks.push_back(B("段落 " + std::to_string(i), i / 10, i));
  SidecarManifest m = BuildSidecarFromBlockPages(blocks, "pdf-native");
  EXPECT_EQ(m.Entries.size(), 350u);
  EXPECT_EQ(m.Samples.size(), 20u);
  EXPECT_EQ(m.MappedCount, 350);
  EXPECT_DOUBLE_EQ(m.CoveragePct, 100);
  EXPECT_EQ(m.MaxPage, 34);
  EXPECT_EQ(m.ConvertedBy, "pdf-native");
  EXPECT_EQ(m.Entries[0].Page, 1);  // page 0 is put on page 1
  EXPECT_DOUBLE_EQ(m.Entries[0].Score, 1);
  EXPECT_FALSE(m.Entries[0].LowConf);
  // First pass: confident body entries on page 2 or later, in order.
  EXPECT_EQ(m.Samples[0].Index, 20);
  EXPECT_TRUE(BuildSidecarFromBlockPages({}, "docx-breaks").Entries.empty());
  // Without entries the coverage must be 0 and not the result of a division by zero.
  EXPECT_EQ(BuildSidecarFromBlockPages({}, "docx-breaks").CoveragePct, 0);
}

TEST(SidecarSamples, PassesInOrderWithoutRepeats) {
  // Every entry on page 1: the first pass takes nothing.
  std::vector<SidecarEntry> entries;
  for (int i = 0; i < 30; ++i) {
    SidecarEntry e;
    e.BlockID = "b" + std::to_string(i);
    e.Zone = kZoneBody;
    e.Page = 1;
    // Two entries late in the list, so that their place at the front of the samples can only come
    // from the second pass.
    e.LowConf = (i == 25 || i == 27);
    entries.push_back(e);
  }
  entries.push_back(entries[25]);  // a repeated block id is taken once
  auto samples = pickSidecarSamples(entries, 20);
  ASSERT_EQ(samples.size(), 20u);
  EXPECT_EQ(samples[0].BlockID, "b25");
  EXPECT_EQ(samples[1].BlockID, "b27");
  EXPECT_EQ(samples[2].BlockID, "b0");
  // Two low-confidence entries leave 18 places for the last pass, which fills them with b0 to b17.
  EXPECT_EQ(samples[19].BlockID, "b17");
}

TEST(SidecarJson, KeysInOrderOmissionsAndRoundTrip) {
  // One block matches and one does not, which gives coverage 50 and an entry of each kind.
  SidecarManifest m = BuildSidecar({B("第一章 投标函", 0, 0), B("无关", 0, 1)}, {B("第一章 投标函", 2, 0)});
  Json j = ToJson(m);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The empty source fields are still written; only "maxPage" is missing, being 0.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "sourceDocx", "sourcePdf", "convertedBy", "blockCount",
                                            "mappedCount", "coveragePct", "entries", "samples"}));
  EXPECT_EQ(j["version"], 2);
  EXPECT_EQ(j["coveragePct"], 50);
  EXPECT_FALSE(j["entries"][0].contains("lowConfidence"));
  auto back = SidecarManifestFromJson(j);
  ASSERT_TRUE(back) << back.error().Text();
  // Fields left out of the JSON must come back as their defaults for this to hold.
  EXPECT_EQ(*back, m);
  EXPECT_TRUE(ToJson(SidecarManifest{})["entries"].is_null());

  Json bad = j;
  // A wrong type deep inside an entry must fail the whole decode.
  bad["entries"][0]["page"] = "seven";
  EXPECT_FALSE(SidecarManifestFromJson(bad));
  EXPECT_EQ(SidecarManifestFromJson(Json::parse("{}"))->Version, 0);
}

TEST(SidecarFromPDF, RealDocxAgainstItsPdfAndAgainstAnUnrelatedOne) {
  auto docx = parse::docx::Parser{}.Parse({}, TEST_DOCUMENTS_DIR "/bid_road_original.docx");
  ASSERT_TRUE(docx) << docx.error().Text();
  const std::string pdfPath = TEST_DOCUMENTS_DIR "/bid_road_edited.pdf";
  auto m = BuildSidecarFromPDF({}, (*docx)->Blocks, pdfPath);
  ASSERT_TRUE(m) << m.error().Text();
  EXPECT_EQ(m->SourcePDF, pdfPath);
  EXPECT_EQ(m->ConvertedBy, "office-convert+page-index");
  EXPECT_EQ(m->MaxPage, 0);
  // Bounds in place of exact numbers, as the result depends on what both parsers make of the
  // files.
  EXPECT_GT(m->BlockCount, 10);
  EXPECT_GT(m->CoveragePct, 80);
  EXPECT_EQ(m->Entries.front().Page, 1);

  auto unrelated = BuildSidecarFromPDF({}, (*docx)->Blocks, TEST_DOCUMENTS_DIR "/pdf-zh-report.pdf");
  ASSERT_TRUE(unrelated);
  // Compared with the matching PDF and not with 0, because short texts and 4-byte prefixes can be
  // found in an unrelated document too.
  EXPECT_LT(unrelated->CoveragePct, m->CoveragePct);

  // The failure of the parser must reach the caller and not turn into an empty manifest.
  auto missing = BuildSidecarFromPDF({}, (*docx)->Blocks, TEST_DOCUMENTS_DIR "/no-such.pdf");
  EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace tendra::preview
