/*
 * Checks the extraction at two levels. The inner steps run on bytes written out by hand: property
 * lists, property pages, mark translation and the replacement of single bytes. The whole
 * extraction runs on compound files that the builder makes in memory from a DocLayout, where a
 * test sets just the fields it is about and compares the text or the exact error. Offsets written
 * in the tests rely on the builder placing the first piece at byte 1024 of the WordDocument
 * stream. The last test reads real documents from disk instead.
 */
#include "backend/pkg/doc2txt/doc2txt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "backend/base/fileio.h"
#include "backend/pkg/doc2txt/doc2txt_internal.h"
#include "backend/pkg/doc2txt/testing/doc_builder.h"
#include "backend/platform/ole/testing/cfb_writer.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::doc2txt {
namespace {

using testing::BuildDoc;
using testing::DocLayout;
using testing::Piece;
using testing::Utf16;

Result<std::string> Extract(const DocLayout& layout) {
  ole::MemoryInput input(BuildDoc(layout));
  return ParseDoc(input);
}

// P8 takes the stored bytes as they are, while P16 converts UTF-8 to UTF-16LE first. Without a
// declared count the builder derives the piece's character count from its byte length.
Piece P8(std::string bytes) { return Piece{std::move(bytes), true, std::nullopt}; }
Piece P16(std::string_view utf8) { return Piece{Utf16(utf8), false, std::nullopt}; }

struct TextCase {
  const char* name;
  std::vector<Piece> pieces;
  std::string want;
};

class TextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTest, ExtractsPiecesInOrder) {
  DocLayout layout;
  layout.pieces = GetParam().pieces;
  auto text = Extract(layout);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, GetParam().want);
}

// Some literals are split, as in "\x14" "7", because a hex escape would otherwise swallow the hex
// digits after it. In NonBmpGivesTwoReplacements the emoji is stored as two UTF-16 units, and each
// one gives its own U+FFFD. FieldFlagEndsWithPiece shows that a field code left open in one piece
// does not hide the text of the next.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextTest,
    ::testing::Values(
        // The first piece starts at byte 1024, so its fc is 2048: read from fc / 2.
        TextCase{"CellMarkIsBlank", {P8("Hello\x07")}, "Hello "},
        TextCase{"FieldCodeDroppedResultKept16",
                 {P16("前言\r\x13 TOC \\o \"1-3\" \\h \x14第一章 总则\t1\x15\r正文")},
                 "前言\r第一章 总则\t1\r正文"},
        TextCase{"FieldCodeDroppedResultKept8", {P8("a\x13PAGE\x14" "7\x15z")}, "a7z"},
        TextCase{"FieldFlagEndsWithPiece", {P8("x\x13 HYPERLINK"), P8("y")}, "xy"},
        TextCase{"GbkBytesStayRaw", {P8("\xD6\xD0\xCE\xC4")}, "\xD6\xD0\xCE\xC4"},
        TextCase{"Cp1252Punctuation", {P8("\x85\x93q\x94\x96\x9F\x80\xE9")},
                 "\xE2\x80\xA6\xE2\x80\x9Cq\xE2\x80\x9D\xE2\x80\x93\xC5\xB8\x80\xE9"},
        TextCase{"ControlsDropped16", {P16("a\fb\vc\td\ne\rf\x01g")}, "abc\td\ne\rfg"},
        TextCase{"ControlsDropped8", {P8("a\fb\vc\td\ne\rf\x01g\x1Fh")}, "abc\td\ne\rfgh"},
        TextCase{"NonBmpGivesTwoReplacements", {P16("a😀b")}, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
        TextCase{"MixedPiecesInCpOrder", {P8("one "), P16("二 "), P8("three")}, "one 二 three"}),
    [](const ::testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

// Taking numbers keeps zero bytes in the result; a plain string literal turned into a std::string
// would end at the first one.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Only a row-end property with the value 1 ends a row; the other properties are
// stepped over by their operand sizes, so an operand that happens to hold the
// row-end code is not taken for it, and a list cut short ends the scan.
TEST(RowEndTest, PropertyListsThatEndARow) {
  struct Case {
    const char* name;
    std::string grpprl;
    bool want;
  };
  // Codes are stored low byte first, so 0x17 0x24 is 0x2417. In "after a variable operand" the
  // length byte 2 covers the first 0x17 0x24, and only the second one counts as a property. In
  // "after a table definition" the size is two bytes wide and one more than the bytes that follow
  // it: 3 stands before the two bytes 0x09 0x09. A scan that steps by the wrong size would miss
  // the row end behind it.
  const std::vector<Case> cases = {
      {"row end", Bytes({0x17, 0x24, 0x01}), true},
      {"row end cleared", Bytes({0x17, 0x24, 0x00}), false},
      {"inner row end", Bytes({0x4C, 0x24, 0x01}), true},
      {"in table only", Bytes({0x16, 0x24, 0x01}), false},
      {"after a table definition", Bytes({0x16, 0x24, 0x01, 0x08, 0xD6, 0x03, 0x00, 0x09, 0x09, 0x17, 0x24, 0x01}),
       true},
      {"after a variable operand", Bytes({0x0D, 0xC6, 0x02, 0x17, 0x24, 0x17, 0x24, 0x01}), true},
      {"code inside a four-byte operand", Bytes({0x12, 0x64, 0x17, 0x24, 0x01, 0x00}), false},
      {"cut short", Bytes({0x17, 0x24}), false},
      {"variable operand past the end", Bytes({0x0D, 0xC6, 0x09, 0x17, 0x24, 0x01}), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::grpprlEndsRow(c.grpprl), c.want) << c.name;
}

// A property page: run 0 has default properties, run 1 ends a row, run 2's
// properties point past the page; a page whose run count does not fit gives nothing.
TEST(RowEndTest, PropertyPageGivesTheRowEndRanges) {
  std::string fkp(512, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) fkp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const size_t crun = 3;
  // Three runs need four offsets, 1000 to 1030 in steps of 10, each one the end of a run and the
  // start of the next. The 13-byte run entries follow directly, here from byte 16.
  for (size_t k = 0; k <= crun; ++k) put32(4 * k, static_cast<uint32_t>(1000 + 10 * k));
  const size_t bx = 4 * (crun + 1);
  // The first byte of an entry is the place of its properties divided by two, so 200 leads to byte
  // 400. Run 0 keeps the value 0, which means default properties.
  fkp[bx + 13 * 1] = static_cast<char>(200);  // properties at byte 400
  fkp[bx + 13 * 2] = static_cast<char>(255);  // byte 510: no room for them
  // The length byte counts in pairs less one: 2 * 3 - 1 = 5 bytes, two for the style index and
  // three for the property.
  fkp[400] = 3;                               // 5 bytes: style index and one property
  fkp.replace(401, 5, Bytes({0x00, 0x00, 0x17, 0x24, 0x01}));
  // Five bytes from 511 on would leave the 512-byte page, so run 2 must be skipped without losing
  // run 1.
  fkp[510] = 3;
  fkp[511] = static_cast<char>(crun);

  internal::RowEnds ends;
  internal::appendRowEndsOfFkp(fkp, ends);
  ASSERT_EQ(ends.ranges.size(), 1u);
  // The range is half open: 1010 and 1019 belong to the row end, while 1020 already belongs to the
  // next run.
  EXPECT_EQ(ends.ranges[0], (std::pair<uint64_t, uint64_t>{1010, 1020}));
  EXPECT_FALSE(ends.Contains(1009));
  EXPECT_TRUE(ends.Contains(1010));
  EXPECT_TRUE(ends.Contains(1019));
  EXPECT_FALSE(ends.Contains(1020));

  // 120 runs would need 121 * 4 + 120 * 13 = 2044 bytes, far more than the page has. The shortened
  // page after it lacks the last byte, where the run count is kept.
  fkp[511] = static_cast<char>(120);
  internal::RowEnds none;
  internal::appendRowEndsOfFkp(fkp, none);
  EXPECT_TRUE(none.ranges.empty());
  internal::appendRowEndsOfFkp(fkp.substr(0, 300), none);
  EXPECT_TRUE(none.ranges.empty());
}

// The mark that ends a row ends the line; the cell marks before it stay blanks.
TEST(RowEndTest, RowEndMarkBecomesALineFeed) {
  internal::RowEnds ends;
  ends.ranges = {{104, 105}, {212, 214}};
  std::string out;
  // The piece starts at offset 100, so its three marks lie at 101, 103 and 104, and only 104 falls
  // into a row-end range.
  internal::translateText("a\x07" "b\x07\x07" "c", true, out, kMaxTextBytes, &ends, 100);
  EXPECT_EQ(out, "a b \nc");
  out.clear();
  // In 16-bit text each character takes two bytes: from 204 on, the marks lie at 206, 210 and 212,
  // and the last one matches the range [212, 214).
  internal::translateText(Utf16("x\x07y\x07\x07"), false, out, kMaxTextBytes, &ends, 204);
  EXPECT_EQ(out, "x y \n");
  out.clear();
  // Without row ends there is nothing to tell the marks apart, so the last one becomes a blank
  // too.
  internal::translateText("a\x07" "b\x07\x07", true, out, kMaxTextBytes);
  EXPECT_EQ(out, "a b  ");
}

// With the table marks kept, the cell ends and the row end stay apart, so a
// reader can rebuild the cells; without row ends every mark ends a cell.
TEST(RowEndTest, TableMarksKeepCellsAndRowsApart) {
  internal::RowEnds ends;
  ends.ranges = {{104, 105}};
  std::string out;
  internal::translateText("a\x07" "b\x07\x07" "c", true, out, kMaxTextBytes, &ends, 100, true);
  EXPECT_EQ(out, "a\x1F" "b\x1F\x1E" "c");
  out.clear();
  internal::translateText("a\x07" "b\x07\x07", true, out, kMaxTextBytes, nullptr, 0, true);
  EXPECT_EQ(out, "a\x1F" "b\x1F\x1F");
  // The expectations above spell the marks as bytes; these checks tie those bytes to the public
  // constants.
  EXPECT_EQ(kCellEnd, '\x1F');
  EXPECT_EQ(kRowEnd, '\x1E');
}

// One property page whose single run, the byte at offset `at`, ends a table row.
std::string RowEndPage(uint32_t at) {
  std::string fkp(512, '\0');
  auto put32 = [&](size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) fkp[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // The run covers one byte, which is enough for a mark in 8-bit text. With one run the two
  // offsets fill bytes 0 to 7, so its entry starts at byte 8.
  put32(0, at);
  put32(4, at + 1);
  fkp[8] = static_cast<char>(200);  // properties at byte 400
  fkp[400] = 3;
  fkp.replace(401, 5, Bytes({0x00, 0x00, 0x17, 0x24, 0x01}));
  fkp[511] = 1;
  return fkp;
}

// Through the whole extraction: the row's end mark, found by its place in the
// stream, ends the line; a damaged bin table costs the row ends, not the text.
TEST(ParseDocTest, TableRowEndsEndLines) {
  DocLayout layout;
  layout.pieces = {P8("a\x07" "b\x07\x07" "c")};
  // The piece's bytes start at 1024, and the row's mark is the fifth of them, at 1028.
  layout.papxPages = {RowEndPage(1024 + 4)};
  auto text = Extract(layout);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "a b \nc");

  // Each change starts from a fresh copy of the sound layout. The first length runs far past the
  // table stream; the second, 8, cuts off the page number, since a table for one page takes 12
  // bytes. The page number 0x3FFFFF lies past the WordDocument stream, and the page filled with
  // 0xFF claims 255 runs. In each case the row's mark falls back to a blank.
  for (const auto& damage : std::vector<std::function<void(DocLayout&)>>{
           [](DocLayout& l) { l.binTableLcb = 0xFFFFFFF0u; },
           [](DocLayout& l) { l.binTableLcb = 8; },
           [](DocLayout& l) { l.binTablePage = 0x3FFFFF; },
           [](DocLayout& l) { l.papxPages = {std::string(512, '\xFF')}; },
       }) {
    DocLayout broken = layout;
    damage(broken);
    auto plain = Extract(broken);
    ASSERT_TRUE(plain) << plain.error().Text();
    EXPECT_EQ(*plain, "a b  c");
  }
}

TEST(ReplaceCompressedTest, MatchesWindows1252ForTheTableAndKeepsOtherBytesRaw) {
  // 0x80, 0x8E and 0x9E are left out on purpose of the table: Windows-1252 has characters for
  // them, yet they are expected to stay raw.
  const std::string mapped = "\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9F";
  // The counter is an int because an unsigned char could never exceed 0xFF, and the loop would not
  // end.
  for (int b = 0x20; b <= 0xFF; ++b) {
    std::string out;
    internal::replaceCompressed(static_cast<unsigned char>(b), out);
    std::string byte(1, static_cast<char>(b));
    if (mapped.find(byte) != std::string::npos) {
      auto want = unicode::DecodeToUtf8(byte, "windows-1252", true);
      ASSERT_TRUE(want);
      EXPECT_EQ(out, *want) << "byte " << b;
    } else {
      EXPECT_EQ(out, byte) << "byte " << b;
    }
  }
}

TEST(ParseDocTest, ReadsPrcRecordsBeforeThePcdt) {
  DocLayout layout;
  layout.pieces = {P8("ok")};
  // A length of 300 is 0x012C, so it needs both bytes of the record's 16-bit size; the first
  // record fits in the low byte alone.
  layout.prcs = {"\x01\x02\x03", std::string(300, 'g')};
  auto text = Extract(layout);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "ok");
}

TEST(ParseDocTest, AcceptsAtMost10001PrcRecords) {
  DocLayout layout;
  layout.pieces = {P8("ok")};
  // Each record takes four bytes: the tag, a two-byte size and one byte of data. Only the number
  // of records differs between the two halves of the test, so the limit itself is what decides.
  layout.prcs.assign(10'001, "\x01");
  ASSERT_TRUE(Extract(layout));
  layout.prcs.push_back("\x01");
  auto text = Extract(layout);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Text(), "Error processing file: Invalid Prc structure");
}

TEST(ParseDocTest, OtherStoriesCountIntoTheTextLength) {
  DocLayout layout;
  layout.pieces = {P8("main\r"), P8("note\r")};
  layout.ccpText = 5;
  layout.ccpFtn = 4;  // cpLength 10 = 5 + 4 + 1: the note piece ends at 10
  auto text = Extract(layout);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "main\rnote\r");
}

TEST(ParseDocTest, TakesTheDocumentsOwnStreamsNotAnEmbeddedDocument) {
  DocLayout layout;
  layout.pieces = {P16("本文")};
  // The embedded stream has the same name as the document's own but sits in a storage below the
  // root, so a search by name alone could pick the wrong one.
  layout.embeddedWordDocument = std::string(2000, '\x7F');
  auto text = Extract(layout);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "本文");
}

TEST(ParseDocTest, ReadsAStreamWithoutRandomAccess) {
  DocLayout layout;
  layout.pieces = {P16("流")};
  std::istringstream in(BuildDoc(layout));
  auto text = ParseDoc(in);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "流");
}

// The file is held as a function, so its bytes are built when the case runs rather than when the
// table of cases is set up.
struct ErrorCase {
  const char* name;
  std::function<std::string()> file;
  std::string want;  // whole error text, or its start when it ends with "*"
};

class ParseDocErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseDocErrorTest, FailsWithTheErrorText) {
  ole::MemoryInput input(GetParam().file());
  auto text = ParseDoc(input);
  ASSERT_FALSE(text);
  std::string want = GetParam().want;
  if (!want.empty() && want.back() == '*') {
    want.pop_back();
    EXPECT_EQ(text.error().Text().substr(0, want.size()), want) << text.error().Text();
  } else {
    EXPECT_EQ(text.error().Text(), want);
  }
}

// The edit runs on a layout that would parse as it stands, with one 8-bit piece of four
// characters, so the failure comes from the edit alone.
std::string Doc(std::function<void(DocLayout&)> edit) {
  DocLayout layout;
  layout.pieces = {P8("text")};
  edit(layout);
  return BuildDoc(layout);
}

// CLX with the given character positions; piece i starts at fcs[i], or at the
// last fc given.
std::string Clx(std::vector<uint32_t> cps, std::vector<uint32_t> fcs) {
  // Builds a piece table by hand: all positions first, then one 8-byte descriptor per piece with
  // the fc in its middle four bytes, and in front the tag 0x02 and a 32-bit length. n + 1
  // positions give n pieces. fcs must not be empty, because the index of its last element is
  // computed from its size.
  std::string plc;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) plc.push_back(static_cast<char>(v >> (8 * i)));
  };
  for (uint32_t cp : cps) put32(cp);
  for (size_t i = 0; i + 1 < cps.size(); ++i) {
    plc.append(2, '\0');
    put32(fcs[std::min(i, fcs.size() - 1)]);
    plc.append(2, '\0');
  }
  std::string clx(1, '\x02');
  uint32_t lcb = static_cast<uint32_t>(plc.size());
  for (int i = 0; i < 4; ++i) clx.push_back(static_cast<char>(lcb >> (8 * i)));
  return clx + plc;
}

// The cases follow the order of reading: signature, streams, FIB, Prc records, piece table, then
// the pieces. A declaredCount also raises the text length in the FIB, so PiecePastStream passes
// the check of the last position and fails only when the piece is read. PrcRunsPastClx claims 0x40
// = 64 bytes where three follow. CompressedPieceAboveCap is one byte above the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDocErrorTest,
    ::testing::Values(
        ErrorCase{"DocxRenamed", [] { return std::string("PK\x03\x04") + std::string(2000, 'z'); },
                  "Error processing file: ole: not a compound file (bad signature)"},
        ErrorCase{"EmptyFile", [] { return std::string(); }, "Error processing file: ole: not a compound file*"},
        ErrorCase{"NoWordDocument",
                  [] { return ole::testing::BuildCfb({{"1Table", "x"}}).bytes; },
                  "Error processing file: WordDocument not found"},
        ErrorCase{"Table1MissingThough0TableExists", [] { return Doc([](DocLayout& s) { s.tableStreams = {"0Table"}; }); },
                  "Error processing file: cannot find table stream"},
        ErrorCase{"Table0Missing", [] { return Doc([](DocLayout& s) { s.whichTable1 = false; }); },
                  "Error processing file: cannot find table stream"},
        ErrorCase{"ShortWordDocument", [] { return Doc([](DocLayout& s) { s.wordDocumentSize = 897; }); },
                  "Error processing file: ole: read past the end of stream WordDocument"},
        ErrorCase{"FibRgLwPastBuffer", [] { return Doc([](DocLayout& s) { s.csw = 387; }); },
                  "Error processing file: file information block validation failed"},
        ErrorCase{"FibRgFcLcbTooEarly", [] { return Doc([](DocLayout& s) { s.cslw = 0; }); },
                  "Error processing file: file information block validation failed"},
        ErrorCase{"FibRgFcLcbPastBuffer", [] { return Doc([](DocLayout& s) { s.cslw = 200; }); },
                  "Error processing file: file information block validation failed"},
        ErrorCase{"PrcOfSizeZero", [] { return Doc([](DocLayout& s) { s.prcs = {""}; }); },
                  "Error processing file: Invalid Prc structure"},
        ErrorCase{"PrcRunsPastClx", [] { return Doc([](DocLayout& s) { s.clx = std::string("\x01\x40\x00", 3) + "abc"; }); },
                  "Error processing file: Invalid Prc structure"},
        ErrorCase{"PrcSizeCut", [] { return Doc([](DocLayout& s) { s.clx = std::string("\x01\x05", 2); }); },
                  "Error processing file: Invalid Prc structure"},
        ErrorCase{"NoPcdt", [] { return Doc([](DocLayout& s) { s.clx = std::string("\x03\x00\x00\x00\x00", 5); }); },
                  "Error processing file: expected clxt to be equal 0x02"},
        ErrorCase{"EmptyClx", [] { return Doc([](DocLayout& s) { s.clx = ""; }); },
                  "Error processing file: expected clxt to be equal 0x02"},
        ErrorCase{"PcdtCut", [] { return Doc([](DocLayout& s) { s.clx = std::string("\x02\x10", 2); }); },
                  "Error processing file: expected clxt to be equal 0x02"},
        ErrorCase{"LcbBelow4", [] { return Doc([](DocLayout& s) { s.clx = std::string("\x02\x03\x00\x00\x00\x00\x00\x00", 8); }); },
                  "Error processing file: expected clxt to be equal 0x02"},
        ErrorCase{"LcbPastClx", [] { return Doc([](DocLayout& s) { s.clx = std::string("\x02\x00\x10\x00\x00", 5) + std::string(64, '\0'); }); },
                  "Error processing file: expected clxt to be equal 0x02"},
        ErrorCase{"LastCpNotTextLength", [] { return Doc([](DocLayout& s) { s.lastCp = 3; }); },
                  "Error processing file: expected last aCP value to equal fib.cpLength (2.8.35)"},
        ErrorCase{"ClxPastTableStream", [] { return Doc([](DocLayout& s) { s.lcbClx = 0x7FFFFFF0; }); },
                  "Error processing file: ole: read past the end of stream 1Table"},
        ErrorCase{"PiecePastStream",
                  [] { return Doc([](DocLayout& s) { s.pieces[0].declaredCount = 5000; }); },
                  "ole: read past the end of stream WordDocument"},
        ErrorCase{"CompressedPieceAboveCap",
                  [] { return Doc([](DocLayout& s) { s.pieces[0].declaredCount = 83'886'081; }); },
                  "doc text exceeds 80MiB limit"},
        ErrorCase{"WidePieceAboveCap",
                  [] {
                    DocLayout s;
                    // 41,943,041 characters of two bytes are 83,886,082 bytes, two above the
                    // limit. The stream holds just one character, so this error also shows that
                    // the size is checked before the read.
                    s.pieces = {Piece{Utf16("x"), false, 41'943'041}};
                    return BuildDoc(s);
                  },
                  "doc text exceeds 80MiB limit"},
        // Character positions that go back and forth make pieces name the same
        // megabyte again and again: the reads stop at the cap instead of going on.
        ErrorCase{"RepeatedRangeStopsAtCap",
                  [] {
                    DocLayout s;
                    // The declared count sets the text length in the FIB to 1,000,000, which the
                    // last position of the hand-made table has to equal. The stream is then filled
                    // up with zeros so that the reads succeed.
                    s.pieces = {Piece{"", true, 1'000'000}};
                    s.wordDocumentSize = 1024 + 1'000'000;
                    std::vector<uint32_t> cps;
                    // Every step from 0 to 1,000,000 names the same bytes, 200 times in all. Zero
                    // bytes are control characters and leave no text, so a limit on the output
                    // alone would never be reached.
                    for (int i = 0; i < 200; ++i) {
                      cps.push_back(0);
                      cps.push_back(1'000'000);
                    }
                    s.clx = Clx(cps, {2048 | 0x40000000u});
                    return BuildDoc(s);
                  },
                  "doc text exceeds 80MiB limit"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

TEST(ParseDocTest, SkipsEmptyPiecesWhateverTheirOffset) {
  DocLayout layout;
  layout.pieces = {P8("text")};
  // The first piece runs from 0 to 0 and has an offset far outside the stream; reading it, or
  // checking its offset, would fail the document. The second holds the four characters.
  layout.clx = Clx({0, 0, 4}, {0x3FFFFFFF, 2048 | 0x40000000u});
  auto text = Extract(layout);
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "text");
}

// Every prefix of a valid document fails with an error (the sanitizer build checks
// that no read leaves the bytes held).
TEST(ParseDocTest, TruncatedFilesFailCleanly) {
  DocLayout layout;
  layout.pieces = {P8("Hello "), P16(std::string(3000, 'w') + "世界")};
  std::string doc = BuildDoc(layout);
  ole::MemoryInput whole(doc);
  ASSERT_TRUE(ParseDoc(whole));
  // The whole document is parsed first, so a later failure is due to the cut. 61 has no factor in
  // common with 512, which makes the cuts fall on changing places within a 512-byte block.
  for (size_t cut = 0; cut + 512 < doc.size(); cut += 61) {
    ole::MemoryInput input(doc.substr(0, cut));
    EXPECT_FALSE(ParseDoc(input)) << "cut at " << cut;
  }
}

TEST(ParseDocTest, RealDocumentsKeepTheirChineseText) {
  // TEST_DOCUMENTS_DIR has to be defined by the build as a path. Only a few phrases per file are
  // looked for, so changes in blanks or line ends elsewhere do not fail this test.
  const std::filesystem::path dir = TEST_DOCUMENTS_DIR;
  struct Want {
    const char* file;
    std::vector<std::string> parts;
  };
  for (const Want& w : {Want{"doc_chinese_table_field.doc", {"招标文件", "投标人须知", "项目名称", "合格"}},
                        Want{"doc_plain_chinese.doc", {"第一章", "技术要求"}}}) {
    auto path = dir / w.file;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    auto input = ole::FileInput::Open(path);
    ASSERT_TRUE(input) << input.error().Text();
    auto text = ParseDoc(**input);
    ASSERT_TRUE(text) << w.file << ": " << text.error().Text();
    for (const auto& part : w.parts) EXPECT_NE(text->find(part), std::string::npos) << w.file << ": " << part;
  }
}

}  // namespace
}  // namespace tendra::doc2txt
