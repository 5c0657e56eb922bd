/*
 * Exercises the raw-byte metadata scan from its smallest helpers up to whole files. Font, box and
 * decoding cases use hand-written fragments, since the scan needs no valid PDF around a key.
 * Dictionary cases use documents built in memory, where several objects carry the same key and the
 * choice between them matters; the last tests read files from disk. Header and footer cases skip
 * the bytes and pass page lines directly. Absence is tested with count, because operator[] on the
 * map returns an empty string for a missing key and inserts it.
 */
#include "backend/domain/parse/pdf/file_metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/base/fileio.h"
#include "backend/base/utf8.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace tendra::parse::pdf {
namespace {

namespace fs = std::filesystem;
namespace mk = ::tendra::pdf::testing;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Passes no page lines, so header_text and footer_text cannot appear and the result depends on the
// bytes alone.
StringMap FormatOf(const std::string& bytes) {
  StringMap meta;
  EnrichFormatMetadataFromBytes(&bytes, {}, &meta);
  return meta;
}

TEST(FileMetadataTest, MediaBoxSizeAndOrientation) {
  struct Case {
    std::string bytes;
    std::string width, height, orientation;  // empty: nothing written
  };
  // Sizes are differences between corners, printed with one decimal: [10 20 110 220] gives 110 -
  // 10 = 100.0 by 220 - 20 = 200.0, and [-5.5 0 .5 10] gives 0.5 + 5.5 = 6.0. Portrait needs a
  // height strictly above the width, so the 600 by 600 square is landscape. A side of zero writes
  // no key, and a box given as a reference (3 0 R) is not followed.
  std::vector<Case> cases = {
      {"/MediaBox [0 0 595.276 841.89]", "595.3", "841.9", "portrait"},
      {"/MediaBox[0 0 842 595]", "842.0", "595.0", "landscape"},
      {"/MediaBox [ 0 0 600 600 ]", "600.0", "600.0", "landscape"},
      {"/MediaBox [10 20 110 220]", "100.0", "200.0", "portrait"},
      {"/MediaBox [-5.5 0 .5 10]", "6.0", "10.0", "portrait"},
      {"/MediaBox [0 0 595 0]", "", "", ""},
      {"/MediaBox [0 0 1.2.3 5]", "1.2", "5.0", "portrait"},
      {"/MediaBox [0 0 - 5]", "", "", ""},
      {"/MediaBox [0 0 595 842] /MediaBox [0 0 842 595]", "595.0", "842.0", "portrait"},
      {"/MediaBox 3 0 R", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    StringMap meta = FormatOf(c.bytes);
    if (c.width.empty()) {
      EXPECT_EQ(meta.count("pdf_page_width_pt"), 0u);
      EXPECT_EQ(meta.count("pdf_orientation"), 0u);
      continue;
    }
    EXPECT_EQ(meta["pdf_page_width_pt"], c.width);
    EXPECT_EQ(meta["pdf_page_height_pt"], c.height);
    EXPECT_EQ(meta["pdf_orientation"], c.orientation);
  }
  // The number ends at the first character that cannot extend it: a second point cuts "12.5.1" to
  // 12.5, and a second sign leaves "--1" with no digits, hence 0.
  EXPECT_DOUBLE_EQ(parseFloat("-.5x"), -0.5);
  EXPECT_DOUBLE_EQ(parseFloat("+3"), 3);
  EXPECT_DOUBLE_EQ(parseFloat("."), 0);
  EXPECT_DOUBLE_EQ(parseFloat("--1"), 0);
  EXPECT_DOUBLE_EQ(parseFloat("12.5.1"), 12.5);
}

TEST(FileMetadataTest, EmbeddedFonts) {
  // The result is a set in byte order joined by line feeds. ABCDEF+SimSun stands twice here and is
  // listed once, "#" (0x23) sorts before "A" (0x41), Helvetica is dropped in any letter case, and
  // "#CB" escapes stay as written. The slash of /Encoding ends the last name.
  std::string bytes =
      "/BaseFont /ABCDEF+SimSun /FontName /Helvetica\n/BaseFont/ABCDEF+SimSun\n/BaseFont /HELVETICA"
      "/FontName /#CB#CE#CC#E5 /BaseFont /BAAAAA+NotoSansCJKsc-Bold/Encoding";
  EXPECT_EQ(FormatOf(bytes)["pdf_embedded_fonts"], "#CB#CE#CC#E5\nABCDEF+SimSun\nBAAAAA+NotoSansCJKsc-Bold");
  // This check alone would also pass for a key written with an empty value; the count after it
  // rules that out.
  EXPECT_EQ(FormatOf("/BaseFont /Helvetica")["pdf_embedded_fonts"], "");
  EXPECT_EQ(FormatOf("/BaseFont /Helvetica").count("pdf_embedded_fonts"), 0u);
  // A name written in raw GBK bytes is kept, read as Latin-1, so it stays valid
  // UTF-8 and apart from other names.
  std::string gbk = "/BaseFont /\xCB\xCE\xCC\xE5 /BaseFont /\xBA\xDA\xCC\xE5";
  std::string fonts = FormatOf(gbk)["pdf_embedded_fonts"];
  EXPECT_TRUE(utf8::Valid(fonts));
  // Each byte becomes the code point of the same number, so the name starting with 0xBA sorts
  // before the one starting with 0xCB although it comes second in the input.
  EXPECT_EQ(fonts, "\u00BA\u00DA\u00CC\u00E5\n\u00CB\u00CE\u00CC\u00E5");
  EXPECT_EQ(cleanFontName(" /Foo "), "Foo");
  EXPECT_EQ(cleanFontName("/"), "");
}

TEST(FileMetadataTest, RepeatedHeadersAndFooters) {
  PageLines threePages = {
      {1, {"某某项目投标文件", "正文一", "第一页页脚"}},
      {2, {"某某项目投标文件", "正文二", "第 2 页"}},
      {3, {" 某某项目投标文件 ", "正文三", "第一页页脚"}},
  };
  StringMap meta;
  // Three pages need two occurrences. The header reaches three because page 3's copy is trimmed
  // before counting; the footer reaches two, from pages 1 and 3, while page 2 ends in a page
  // marker.
  applyHeaderFooter(threePages, meta);
  EXPECT_EQ(meta["header_text"], "某某项目投标文件");
  EXPECT_EQ(meta["footer_text"], "第一页页脚");

  // Ten pages: a line must stand on five of them.
  PageLines tenPages;
  for (int p = 1; p <= 10; ++p) {
    // The first header stands on four pages, one short of 10 / 2 = 5, and the other six differ by
    // their number. The footer on pages 1 to 5 just reaches the limit, and "x" is below four
    // runes.
    tenPages[p] = {p <= 4 ? "四页的页眉文字" : "其他页眉" + std::to_string(p), "正文", p <= 5 ? "五页的页脚文字" : "x"};
  }
  meta.clear();
  applyHeaderFooter(tenPages, meta);
  EXPECT_EQ(meta.count("header_text"), 0u);
  EXPECT_EQ(meta["footer_text"], "五页的页脚文字");

  // Four candidates: the three first in byte order.
  EXPECT_EQ(repeatedLines({{"DDDD", 2}, {"BBBB", 3}, {"CCCC", 2}, {"AAAA", 2}}, 3),
            (std::vector<std::string>{"AAAA", "BBBB", "CCCC"}));

  // A page of one line never counts that line as a footer; page markers and
  // short lines count for nothing; one page with lines is not enough.
  meta.clear();
  applyHeaderFooter({{1, {"单行页面内容"}}, {2, {"单行页面内容"}}, {3, {}}}, meta);
  EXPECT_EQ(meta["header_text"], "单行页面内容");
  EXPECT_EQ(meta.count("footer_text"), 0u);
  meta.clear();
  applyHeaderFooter({{1, {"12/30", "abc"}}, {2, {"12/30", "abc"}}}, meta);
  EXPECT_TRUE(meta.empty());
  meta.clear();
  applyHeaderFooter({{1, {"某某项目投标文件", "x"}}, {2, {}}}, meta);
  EXPECT_TRUE(meta.empty());

  // A high count does not help when there are fewer than two pages. The one-letter line accepted
  // next shows that the four-rune minimum is applied while lines are collected, not here.
  EXPECT_TRUE(repeatedLines({{"a", 5}}, 1).empty());
  EXPECT_EQ(repeatedLines({{"a", 2}, {"b", 1}}, 3), std::vector<std::string>{"a"});
}

TEST(FileMetadataTest, ValueDecoding) {
  EXPECT_EQ(decodePDFMetaValue(" Zhang San ", PDFStringForm::kLiteral), "Zhang San");
  EXPECT_EQ(decodePDFMetaValue("FEFF005A0068", PDFStringForm::kHex), "Zh");
  EXPECT_EQ(decodePDFMetaValue("feff005a0068", PDFStringForm::kHex), "Zh");
  // A literal of an even number of hex digits stays the literal.
  EXPECT_EQ(decodePDFMetaValue("2024", PDFStringForm::kLiteral), "2024");
  EXPECT_EQ(decodePDFMetaValue("abcd", PDFStringForm::kLiteral), "abcd");
  // The pairs 20 and 24 are a space and "$"; trimming after decoding leaves "$". The same digits
  // as a literal stay "2024", which is why the form has to travel with the text.
  EXPECT_EQ(decodePDFMetaValue("2024", PDFStringForm::kHex), "$");
  EXPECT_EQ(decodePDFMetaValue("  ", PDFStringForm::kHex), "");
  // Pairs 41 and 42 give "AB"; the fifth digit has no partner and is dropped.
  EXPECT_EQ(decodePDFHexString("41424"), "AB");
  EXPECT_EQ(decodePDFHexString("FEFF8BC4680700"), "评标") << "odd last byte dropped";
  // The two units form one surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
  EXPECT_EQ(decodePDFHexString("FEFFD83DDE00"), "😀");
  // Only the lone half is replaced; the unit after it, 0041, is still decoded as "A".
  EXPECT_EQ(decodePDFHexString("FEFFD83D0041"), "\uFFFDA") << "unpaired surrogate";
  EXPECT_EQ(decodePDFHexString("FEFF"), "");
  EXPECT_EQ(decodePDFHexString("E4B8AD"), "中") << "UTF-8 bytes as they stand";
  // E9 at the end is no complete UTF-8 sequence, so the whole value falls back to Latin-1, where
  // E9 is U+00E9.
  EXPECT_EQ(decodePDFHexString("43616FE9"), "Cao\u00E9") << "other bytes read as Latin-1";
  EXPECT_EQ(unescapePDFLiteral("a\\nb\\tc\\\\d\\(e\\)"), "a\nb\tc\\d(e)");
  // Octal escapes and a backslash before a line feed are not unescaped. The line feed here goes
  // only because the result is trimmed.
  EXPECT_EQ(unescapePDFLiteral("\\101 \\\n"), "\\101 \\");
}

TEST(FileMetadataTest, Dates) {
  struct Case {
    std::string in, want;
  };
  // A bad part costs only what depends on it. Hour 25 or second 60 drops the time and keeps the
  // date at midnight UTC; an offset of +24 drops the zone and keeps the time as UTC. February 31
  // leaves no date at all, so the text comes back without its prefix. In " D: " the leading space
  // hides the prefix, which is looked for before trimming, so "D:" remains.
  std::vector<Case> cases = {
      {"D:20230415093000+08'00'", "2023-04-15T09:30:00+08:00"},
      {"D:20230415093000+05'30'", "2023-04-15T09:30:00+05:30"},
      {"D:20230415093000-03'30'", "2023-04-15T09:30:00-03:30"},
      {"D:20230415093000+08'00", "2023-04-15T09:30:00+08:00"},
      {"D:20230415093000+0800", "2023-04-15T09:30:00+08:00"},
      {"D:20230415093000+08", "2023-04-15T09:30:00+08:00"},
      {"D:20230415093000-00'00'", "2023-04-15T09:30:00Z"},
      {"D:20230415093000Z", "2023-04-15T09:30:00Z"},
      {"D:20230415093000Z00'00'", "2023-04-15T09:30:00Z"},
      {"D:20230415093000", "2023-04-15T09:30:00Z"},
      {"20230415093000", "2023-04-15T09:30:00Z"},
      {"D:20230415", "2023-04-15T00:00:00Z"},
      {"D:2023041509", "2023-04-15T00:00:00Z"},
      {"D:2023", "2023"},
      {"D:20230231093000", "20230231093000"},
      {"D:20230415253000+08'00'", "2023-04-15T00:00:00Z"},
      {"D:20230415093000+24'00'", "2023-04-15T09:30:00Z"},
      {"D:20240229120060", "2024-02-29T00:00:00Z"},
      {" D: ", "D:"},
      {"D:", ""},
      {"yesterday", "yesterday"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizePDFDate(c.in), c.want) << c.in;
}

TEST(FileMetadataTest, InformationDictionary) {
  mk::Spec spec;
  spec.pages.resize(1);
  // Values are raw PDF tokens, so their brackets choose the decoding: (2024) stays text, while
  // <E4B8AD> is read as bytes.
  spec.info = {
      {"Author", "(Zhang San)"},
      {"Title", mk::Utf16Hex("某某项目投标文件")},
      {"Subject", "(2024)"},
      {"Keywords", "<E4B8AD>"},
      {"Creator", "(C)"},
      {"Producer", "(P)"},
      {"CreationDate", "(D:20230415093000+08'00')"},
      {"ModDate", "(D:20230415093000+05'30')"},
  };
  StringMap got = ExtractFileMetadataFromBytes(mk::Build(spec));
  // The matcher compares the whole map, so an unexpected extra key fails too. With both Creator
  // and Producer present, creator_tool takes the producer.
  EXPECT_THAT(
      got, UnorderedElementsAre(Pair("author", "Zhang San"), Pair("title", "某某项目投标文件"), Pair("subject", "2024"),
                                Pair("keywords", "中"), Pair("creator", "C"), Pair("producer", "P"),
                                Pair("creator_tool", "P"), Pair("create_time", "2023-04-15T09:30:00+08:00"),
                                Pair("modify_time", "2023-04-15T09:30:00+05:30")));

  // Creator alone is the creator tool; an empty literal gives way to the hex form.
  spec.info = {{"Creator", "(C)"}, {"Title", "()"}, {"title", "<FEFF0041>"}, {"Author", "(A\\)B)"}};
  // The value for title comes from the lower-case /title entry, so key names match in any letter
  // case.
  got = ExtractFileMetadataFromBytes(mk::Build(spec));
  EXPECT_THAT(got, UnorderedElementsAre(Pair("creator", "C"), Pair("creator_tool", "C"), Pair("title", "A"),
                                        Pair("author", "A\\")));
}

TEST(FileMetadataTest, InformationDictionaryTheTrailerNames) {
  // Outline items, other objects and an incremental update all carry the same
  // keys; only the dictionary the last trailer names counts.
  mk::Spec spec;
  spec.pages.resize(1);
  spec.outlineTitles = {"(Chapter One)"};
  spec.extraObjects = {"<< /Author (Somebody Else) /ModDate (D:20000101000000Z) >>", "(Indirect Title)"};
  spec.info = {{"Title", "(Old Title)"}, {"Author", "(Old Author)"}, {"Producer", "(P1)"}};
  std::string bytes = mk::Build(spec);
  StringMap got = ExtractFileMetadataFromBytes(bytes);
  EXPECT_EQ(got["title"], "Old Title");
  EXPECT_EQ(got["author"], "Old Author");
  EXPECT_EQ(got.count("modify_time"), 0u);

  // The newest dictionary replaces the older one as a whole. Keys are not merged, so an author
  // that stands only in the old dictionary must not surface.
  spec.updatedInfo = {{"Title", "(New Title)"}, {"Producer", "(P2)"}};
  got = ExtractFileMetadataFromBytes(mk::Build(spec));
  EXPECT_EQ(got["title"], "New Title");
  EXPECT_EQ(got["producer"], "P2");
  EXPECT_EQ(got.count("author"), 0u) << "the update dropped the author";

  // A value held in an object of its own (objects: outline 10, item 11, extras
  // 12 and 13).
  spec.updatedInfo.clear();
  // The update had to be cleared first, or its dictionary would still be the one that counts. The
  // title is now a reference, which the scan follows to the second extra object.
  spec.info = {{"Title", "13 0 R"}};
  got = ExtractFileMetadataFromBytes(mk::Build(spec));
  EXPECT_EQ(got["title"], "Indirect Title");

  // Without an information dictionary in plain sight, the first match in the file.
  spec.info.clear();
  // The fallback returns just the values that were rejected above while a dictionary was named:
  // the outline item's title and the unrelated object's author and date.
  got = ExtractFileMetadataFromBytes(mk::Build(spec));
  EXPECT_EQ(got["title"], "Chapter One");
  EXPECT_EQ(got["author"], "Somebody Else");
  EXPECT_EQ(got["modify_time"], "2000-01-01T00:00:00Z");

  // The trailer names an object that is not in plain sight (in a compressed
  // object stream, say): the whole file again.
  std::string hidden = "%PDF-1.7\n1 0 obj << /Title (Outline) >> endobj\ntrailer << /Info 7 0 R >>";
  EXPECT_EQ(ExtractFileMetadataFromBytes(hidden)["title"], "Outline");
}

// Hostile and broken byte soups: no crash, no invalid text, and the scan does
// not follow references in circles.
TEST(FileMetadataTest, BrokenBytes) {
  // The checks at the end pick inputs by index (6, 7, and 8 for the noise appended later), so a
  // new input belongs after those. The explicit one-character string is needed because a literal
  // converted to std::string would stop at the NUL.
  std::vector<std::string> inputs = {
      "",
      "/Title (unterminated",
      "/Title <FEFF00",
      "trailer << /Info 1 0 R >>\n1 0 obj << /Title 1 0 R >> endobj",
      "trailer << /Info 1 0 R >>\n1 0 obj << /Title 2 0 R >>\n2 0 obj",
      "trailer << /Info 99999999999 0 R >>",
      "1 0 obj (no dictionary) endobj trailer << /Info 1 0 R >> /Title (Fallback)",
      std::string("/Author (\xff\xfe") + std::string(1, '\0') + "\x80)/MediaBox [0 0 1e308 1e308]/BaseFont /\xff",
  };
  std::string noise;
  // The factor 7919 is odd, so every run of 256 steps yields each byte value once, and the noise
  // is the same on every run.
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) % 256));
  inputs.push_back(noise + "/Title (T)" + noise);
  for (const std::string& in : inputs) {
    StringMap info = ExtractFileMetadataFromBytes(in);
    StringMap meta = FormatOf(in);
    for (const auto& [k, v] : info) EXPECT_TRUE(utf8::Valid(v)) << k;
    for (const auto& [k, v] : meta) EXPECT_TRUE(utf8::Valid(v)) << k;
  }
  EXPECT_EQ(ExtractFileMetadataFromBytes(inputs[6])["title"], "Fallback");
  // The bytes FF FE 00 80 are not valid UTF-8 and are read as Latin-1 one by one; the NUL stays
  // inside the value instead of ending it.
  EXPECT_EQ(ExtractFileMetadataFromBytes(inputs[7])["author"], std::string("\u00FF\u00FE") + '\0' + "\u0080");
  EXPECT_EQ(ExtractFileMetadataFromBytes(inputs[8])["title"], "T");
}

TEST(FileMetadataTest, FilesOnDisk) {
  fileio::TempDir dir("meta-test");
  mk::Spec spec;
  spec.pages.resize(2);
  // Only the second page is landscape, so the portrait result below shows that the first box
  // decides.
  spec.pages[1].mediaBox = {0, 0, 842, 595};
  spec.info = {{"Author", "(A)"}};
  fs::path path = dir.Path() / "a.pdf";
  ASSERT_TRUE(mk::Write(path, spec).has_value());
  EXPECT_EQ(ExtractFileMetadata(path)["author"], "A");
  StringMap meta;
  PageLines lines = {{1, {"重复的页眉文字", "a"}}, {2, {"重复的页眉文字", "b"}}};
  EnrichFormatMetadata(path, lines, &meta);
  EXPECT_EQ(meta["pdf_page_width_pt"], "595.3");
  EXPECT_EQ(meta["pdf_orientation"], "portrait");
  EXPECT_EQ(meta["header_text"], "重复的页眉文字");
  // The count must come before the lookup, which would itself insert the key.
  EXPECT_EQ(meta.count("pdf_embedded_fonts"), 1u);
  EXPECT_EQ(meta["pdf_embedded_fonts"], "Helvetica-Bold\nTestUnicode");
  EnrichFormatMetadata(path, lines, nullptr);

  // A missing file: no file keys, the page lines still count.
  meta.clear();
  EXPECT_TRUE(ExtractFileMetadata(dir.Path() / "missing.pdf").empty());
  EnrichFormatMetadata(dir.Path() / "missing.pdf", lines, &meta);
  EXPECT_THAT(meta, UnorderedElementsAre(Pair("header_text", "重复的页眉文字")));
}

TEST(FileMetadataTest, OfficeSuiteDocument) {
  fs::path path = fs::path(TEST_DOCUMENTS_DIR) / "pdf-zh-report.pdf";
  StringMap info = ExtractFileMetadata(path);
  EXPECT_EQ(info["title"], "某某项目投标文件");
  EXPECT_EQ(info["author"], "张三");
  EXPECT_EQ(info["subject"], "技术标");
  EXPECT_EQ(info["keywords"], "投标");
  EXPECT_EQ(info["creator"], "Writer");
  EXPECT_EQ(info["creator_tool"], info["producer"]);
  // Only the producer's prefix and the shape of the date are fixed, so the sample can be exported
  // again by another release at another time; the +08:00 offset must stay.
  EXPECT_THAT(info["producer"], ::testing::StartsWith("LibreOffice"));
  EXPECT_THAT(info["create_time"],
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+08:00"));
  StringMap meta;
  EnrichFormatMetadata(path, {}, &meta);
  EXPECT_EQ(meta["pdf_page_width_pt"], "595.3");
  EXPECT_EQ(meta["pdf_page_height_pt"], "841.9");
  EXPECT_EQ(meta["pdf_orientation"], "portrait");
  EXPECT_EQ(meta["pdf_embedded_fonts"], "BAAAAA+NotoSansCJKjp-Regular-VKana\nCAAAAA+NotoSansCJKjp-Bold-VKana");
  meta.clear();
  EnrichFormatMetadata(fs::path(TEST_DOCUMENTS_DIR) / "pdf-zh-fraction.pdf", {}, &meta);
  EXPECT_EQ(meta["pdf_orientation"], "landscape");
}

}  // namespace
}  // namespace tendra::parse::pdf
