/*
 * Pins down the behaviour of the base library: errors and their codes, the texts shown to users,
 * UTF-8, text and number parsing, JSON, hashes, ids, time, paths, files and logging. Most tests
 * run tables of input and expected output and name the failing row in the message. Malformed input
 * gets as much room as good input, because these helpers report failure as a value. Tests that
 * touch process-wide settings, such as the log sink or the program folder, put them back before
 * they end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/env.h"
#include "backend/base/error.h"
#include "backend/base/page_text.h"
#include "backend/base/fileio.h"
#include "backend/base/hash.h"
#include "backend/base/json.h"
#include "backend/base/log.h"
#include "backend/base/paths.h"
#include "backend/base/text.h"
#include "backend/base/timefmt.h"
#include "backend/base/utf8.h"
#include "backend/base/uuid.h"

namespace tendra {
namespace {

// Wrapping adds a prefix and ": " to the text but keeps the chain: Cause goes one level down, Root
// goes to the innermost error. The code is found through both layers.
TEST(ErrorTest, WrapKeepsCauseAndCode) {
  Error inner("[ERR_NOT_FOUND] 文档不存在");
  Error outer = Error::Wrap("save document", Error::Wrap("load row", inner));
  EXPECT_EQ(outer.Text(), "save document: load row: [ERR_NOT_FOUND] 文档不存在");
  EXPECT_EQ(outer.Root().Text(), inner.Text());
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Text(), "load row: [ERR_NOT_FOUND] 文档不存在");
  EXPECT_EQ(FindErrorCode(outer.Text()), "[ERR_NOT_FOUND]");
  EXPECT_TRUE(HasErrorCode(outer, "ERR_NOT_FOUND"));
  EXPECT_TRUE(HasErrorCode(outer, "[ERR_NOT_FOUND]"));
  // A mere prefix of the code does not match, which would confuse codes that begin alike.
  EXPECT_FALSE(HasErrorCode(outer, "ERR_NOT"));
}

// A code needs both brackets and upper-case letters after ERR_. Lookup finds the first code
// anywhere in the text, while stripping removes one only at the very start, so "a [ERR_X] [ERR_Y]"
// yields a code and yet stays whole.
TEST(ErrorTest, CodeLookupTable) {
  struct Case {
    const char* text;
    std::optional<std::string> code;
    const char* stripped;
  };
  const Case cases[] = {
      {"[ERR_INVALID_ARG] 至少需要 2 份已解析文档", "[ERR_INVALID_ARG]", "至少需要 2 份已解析文档"},
      {"open database: disk full", std::nullopt, "open database: disk full"},
      {"[not a code] x", std::nullopt, "[not a code] x"},
      {"[ERR_] empty", std::nullopt, "[ERR_] empty"},
      {"[ERR_lower] x", std::nullopt, "[ERR_lower] x"},
      {"a [ERR_X] [ERR_Y]", "[ERR_X]", "a [ERR_X] [ERR_Y]"},
      {"[ERR_UNTERMINATED", std::nullopt, "[ERR_UNTERMINATED"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindErrorCode(c.text), c.code) << c.text;
    EXPECT_EQ(StripErrorCode(c.text), c.stripped) << c.text;
  }
}

TEST(ErrorTest, ResultAndCancellation) {
  std::stop_source src;
  EXPECT_TRUE(CheckCancelled(src.get_token()).has_value());
  src.request_stop();
  Status st = CheckCancelled(src.get_token());
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(IsCancellation(st.error()));
  // Wrapping must not hide a cancellation, or callers further up would report it as a failure.
  EXPECT_TRUE(IsCancellation(Error::Wrap("parse", st.error())));
  EXPECT_FALSE(IsCancellation(Error("boom")));
}

// Causes in developer English become the user's words; the texts already in
// them, codes and format and file names stay as they stand.
TEST(PageTextTest, CausesInTheUsersWords) {
  // A null in shown means the text has to come back unchanged.
  struct Case {
    const char* text;
    const char* shown;
  };
  // A code already in the text is kept. A text wholly in developer English gets one that suits its
  // cause, such as ERR_TOO_LARGE for the zip entry, and one that opens with the user's words gets
  // none.
  const Case cases[] = {
      {"[ERR_PARSE_FAILED] 无法打开 PDF: open pdf: the file is damaged or not a PDF",
       "[ERR_PARSE_FAILED] 无法打开 PDF: 文件已损坏或与其格式不符：请用原软件打开检查，另存后重新导入"},
      {"[ERR_PARSE_FAILED] 无法解析 DOC: Error processing file: ole: not a compound file (too short)",
       "[ERR_PARSE_FAILED] 无法解析 DOC: 文件已损坏或与其格式不符：请用原软件打开检查，另存后重新导入"},
      {"zip entry word/document.xml too large: 1075839160 bytes (limit 268435456)",
       "[ERR_TOO_LARGE] 文件内容超出可处理的范围：请拆分文件或压缩其中的图片后重新导入"},
      {"read page 1: the page object is damaged",
       "[ERR_PARSE_FAILED] 文件已损坏或与其格式不符：请用原软件打开检查，另存后重新导入"},
      {"sql: no rows in result set", "[ERR_NOT_FOUND] 要找的内容已不存在，可能已被删除：请刷新页面后重试"},
      {"create project: database or disk is full",
       "[ERR_DISK_FULL] 磁盘空间已满，无法写入：请在数据文件夹所在的磁盘上腾出空间后重试"},
      {"写入上传文件失败: No space left on device",
       "写入上传文件失败: 磁盘空间已满，无法写入：请在数据文件夹所在的磁盘上腾出空间后重试"},
      // What stands before the user's words stays; the cause after them is mended.
      {"parse with pdf-reader: [ERR_PARSE_FAILED] 无法打开 PDF: open pdf: bad xref",
       "parse with pdf-reader: [ERR_PARSE_FAILED] 无法打开 PDF: 文件已损坏或与其格式不符：请用原软件打开检查，另存后重新导入"},
      {"[ERR_INTERNAL] Svc.Throw: boom", "[ERR_INTERNAL] 操作未能完成：请重试；如仍失败，请查看数据文件夹中的日志 tendra.log"},
      {"read page 3: the page holds more than 200000 characters",
       "[ERR_TOO_LARGE] 文件内容超出可处理的范围：请拆分文件或压缩其中的图片后重新导入"},
      // Left alone: the user's words, names and numbers, wrong argument types.
      {"[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .exe", nullptr},
      {"[ERR_INVALID_ARG] 项目 ID 不能为空", nullptr},
      {"文件过大，无法导入：标书 A.docx（600 MB）", nullptr},
      {"[ERR_JOB_CANCELLED] 任务已取消", nullptr},
      {"[ERR_INVALID_ARG] App.Greet argument 1: not a string", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string shown = PageErrorText(c.text);
    EXPECT_EQ(shown, c.shown ? c.shown : c.text);
    if (c.shown) {
      // Applies to the rows that change. The unchanged ones are not held to it, as some rightly
      // contain Latin words such as App.Greet.
      EXPECT_TRUE(HasEnglishWord(c.text));
      // What the page reads of it: the text after its last code.
      const auto code = shown.rfind("] ");
      // Two characters are skipped for "] ". Names such as PDF and tendra.log remain in the shown
      // texts and must not count as English words.
      EXPECT_FALSE(HasEnglishWord(code == std::string::npos ? shown : shown.substr(code + 2)));
    }
  }
}

// Any malformed sequence decodes to the error rune with width 1, however many bytes it seemed to
// announce, so a caller moves on by one byte and finds the next good character.
TEST(Utf8Test, DecodeTable) {
  struct Case {
    std::string bytes;
    char32_t rune;
    int width;
    bool valid;
  };
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9", U'é', 2, true},
      {"\xE4\xB8\xAD", U'中', 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xC0\xAF", utf8::kRuneError, 1, false},          // overlong
      {"\xE0\x80\xAF", utf8::kRuneError, 1, false},      // overlong
      {"\xED\xA0\x80", utf8::kRuneError, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", utf8::kRuneError, 1, false},  // above U+10FFFF
      {"\xE4\xB8", utf8::kRuneError, 1, false},          // truncated
      {"\x80", utf8::kRuneError, 1, false},
      {"\xFF", utf8::kRuneError, 1, false},
  };
  for (const Case& c : cases) {
    utf8::Decoded d = utf8::DecodeAt(c.bytes, 0);
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.width, c.width) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.valid, c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Test, InvalidBytesRoundTrip) {
  // The literals are split because a hex escape takes in all the hex digits after it, and "\xFFb"
  // would swallow the b.
  std::string mixed = "甲\xFF" "b\xE4\xB8" "乙";
  EXPECT_FALSE(utf8::Valid(mixed));
  EXPECT_EQ(utf8::RuneCount(mixed), 6u);  // each byte of the truncated sequence counts alone
  std::u32string runes = utf8::ToRunes(mixed);
  ASSERT_EQ(runes.size(), 6u);
  EXPECT_EQ(runes[1], utf8::kRuneError);
  EXPECT_EQ(utf8::ToRunesDropInvalid(mixed), U"甲b乙");
  EXPECT_EQ(utf8::DropInvalid(mixed), "甲b乙");
  // A run of bad bytes gives one replacement: the two bytes of the cut-off character become a
  // single "?", although they count as two runes above.
  EXPECT_EQ(utf8::ToValid(mixed, "?"), "甲?b?乙");
  EXPECT_EQ(utf8::FromRunes(U"中文 abc"), "中文 abc");
  // A lone surrogate is not a character, so the encoder writes U+FFFD in its place.
  EXPECT_EQ(utf8::FromRune(0xD800), "\xEF\xBF\xBD");
}

TEST(Utf8Test, RandomBytesStayConsistent) {
  // The fixed seed makes a failing string come up again on the next run.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 2000; ++iter) {
    std::string s;
    int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) {
      // Whole characters are mixed with stray bytes. Pieces can also join up: "\xE4\xB8" followed
      // by "\x80" is a valid three-byte character.
      static const char* pieces[] = {"a", "中", "\xC3\xA9", "\xFF", "\x80", "\xE4\xB8", "😀", " "};
      s += pieces[rng() % 8];
    }
    std::u32string runes = utf8::ToRunes(s);
    EXPECT_EQ(runes.size(), utf8::RuneCount(s));
    std::string clean = utf8::DropInvalid(s);
    EXPECT_TRUE(utf8::Valid(clean));
    EXPECT_EQ(utf8::FromRunes(utf8::ToRunesDropInvalid(s)), clean);
    // Runs one past the last rune to include the offset at the end of the string, where there is
    // no rune to map back to.
    for (size_t i = 0; i <= runes.size(); ++i) {
      size_t b = utf8::ByteOffsetOfRune(s, i);
      if (i < runes.size()) {
        EXPECT_EQ(utf8::RuneIndexOfByte(s, b), i);
      }
      // An offset that already lies on a boundary must not move.
      EXPECT_EQ(utf8::FloorRuneBoundary(s, b), b);
    }
  }
}

// White space is meant in the Unicode sense, including the ideographic and the no-break space. An
// invalid byte is content and stays.
TEST(TextTest, TrimAndFields) {
  struct Case {
    std::string in, trimmed;
  };
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"\u3000\u00A0中文\u2003\n", "中文"},
      {"\t\r\n", ""},
      {"a b", "a b"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {"\xFF ", "\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::TrimSpace(c.in), c.trimmed) << c.in;
  // A run of spaces separates fields once, whereas Split keeps the empty piece between two
  // separators.
  EXPECT_THAT(text::Fields(" a\u3000 b\tc  "), testing::ElementsAre("a", "b", "c"));
  EXPECT_THAT(text::Split("a|b||c", "|"), testing::ElementsAre("a", "b", "", "c"));
  EXPECT_EQ(text::ReplaceAll("a.b.c", ".", "::"), "a::b::c");
}

// The whole text has to be the number: one optional sign, no spaces, no trailing characters.
// Overflow gives no value instead of a clamped one.
TEST(TextTest, DecimalNumbers) {
  EXPECT_EQ(text::ParseInt("12"), 12);
  EXPECT_EQ(text::ParseInt("+12"), 12);
  EXPECT_EQ(text::ParseInt("-3"), -3);
  for (const char* bad : {"", "+", "+-3", " 12", "12 ", "12a", "1.5", "99999999999999999999"})
    EXPECT_EQ(text::ParseInt(bad), std::nullopt) << bad;
  EXPECT_EQ(text::ParseFloat("595.28"), 595.28);
  EXPECT_EQ(text::ParseFloat("842"), 842.0);
  // Infinity and NaN are refused even when spelled out, and 1e999 because it does not fit a
  // double.
  for (const char* bad : {"", "inf", "nan", "1e999", "12pt", " 1"}) EXPECT_EQ(text::ParseFloat(bad), std::nullopt) << bad;
}

TEST(TextTest, Base64RoundTripsAndRefusesMalformedText) {
  // Lengths 0 to 3 go through the possible paddings. The last string holds a zero byte, so its
  // length is passed explicitly; otherwise it would end there.
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("\xFF\xD8\x00\x89", 4)}) {
    auto back = text::Base64Decode(text::Base64Encode(bytes));
    ASSERT_TRUE(back) << bytes;
    EXPECT_EQ(*back, bytes);
  }
  // Line breaks inside the text are skipped.
  EXPECT_EQ(text::Base64Decode("Zm9v\r\nYmFy"), std::optional<std::string>("foobar"));
  // In order: a missing pad, padding inside a group, data after padding, a character outside the
  // alphabet and a surplus pad.
  for (const char* bad : {"Zm9", "Zm=v", "Zg==Zg==", "Z!9v", "Zm9v="}) EXPECT_FALSE(text::Base64Decode(bad)) << bad;
}

// Keys keep the order in which they were set instead of being sorted. Empty strings, zero, false
// and empty lists are dropped by PutOmitEmpty, while a null assigned directly is written.
TEST(JsonTest, KeyOrderAndOmission) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = "x";
  json::PutOmitEmpty(j, "empty", std::string());
  json::PutOmitEmpty(j, "zero", 0);
  json::PutOmitEmpty(j, "false", false);
  json::PutOmitEmpty(j, "list", Json::array());
  json::PutOmitEmpty(j, "kept", 2.5);
  j["null"] = nullptr;
  EXPECT_EQ(DumpJson(j), R"({"zeta":1,"alpha":"x","kept":2.5,"null":null})");
}

TEST(JsonTest, ParseErrorsAreValues) {
  EXPECT_FALSE(ParseJson("{\"a\":").has_value());
  // Deep nesting has to come back as an error value and not exhaust the stack.
  EXPECT_FALSE(ParseJson(std::string(10000, '[')).has_value());
  auto ok = ParseJson(R"({"b":1,"a":[1,2]})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(DumpJson(*ok), R"({"b":1,"a":[1,2]})");
  // Reading a number as a string throws inside the library; CatchJson turns that into an error
  // that starts with the given context.
  auto wrongType = CatchJson("decode", [&] { return (*ok)["b"].get<std::string>(); });
  ASSERT_FALSE(wrongType.has_value());
  EXPECT_THAT(wrongType.error().Text(), testing::StartsWith("decode: "));
  Json bad = std::string("\xFF");
  // Text that is not valid UTF-8 is written with U+FFFD instead of making the dump fail.
  EXPECT_EQ(DumpJson(bad), "\"\xEF\xBF\xBD\"");
}

TEST(JsonTest, StoredNumberAndListForms) {
  // Whole numbers lose their ".0". The last row lies just below 2^53, where a double still holds
  // integers exactly and no exponent may appear.
  const struct {
    double v;
    const char* want;
  } numbers[] = {
      {16.0, "16"},   {-3.0, "-3"},       {56.75, "56.75"},
      {0.1, "0.1"},   {1e300, "1e+300"},  {9007199254740990.0, "9007199254740990"},
  };
  for (const auto& c : numbers) EXPECT_EQ(DumpJson(json::Number(c.v)), c.want) << c.v;

  Json j = Json::object();
  json::PutNumber(j, "zero", 0.0);
  json::PutNumber(j, "size", 10.5);
  // An empty list becomes null and is then omitted; assigned directly, as "absent" is further
  // down, the null stays visible.
  json::PutOmitEmpty(j, "none", json::StringsOrNull({}));
  json::PutOmitEmpty(j, "noInts", json::IntsOrNull(std::vector<int>{}));
  j["names"] = json::StringsOrNull({"a", "b"});
  j["ints"] = json::IntsOrNull(std::vector<int64_t>{-1, 2});
  j["absent"] = json::StringsOrNull({});
  j["squares"] = json::ListOrNull(std::vector<int>{2, 3}, [](int x) { return x * x; });
  EXPECT_EQ(DumpJson(j), R"({"size":10.5,"names":["a","b"],"ints":[-1,2],"absent":null,"squares":[4,9]})");
}

// Stored integers are read only when they fit the field exactly: a fraction,
// an overflow or a non-number is refused instead of converted.
TEST(JsonTest, IntegerValueRefusesWhatDoesNotFit) {
  // The rows sit on both sides of the 32-bit and 64-bit limits: 2147483647 fits an int and
  // 2147483648 only an int64. A float is accepted when it is whole and in range, so 2.0 passes and
  // 9.3e18 does not, being above 2^63.
  const struct {
    const char* text;
    bool okInt;
    bool okInt64;
  } cases[] = {
      {"7", true, true},
      {"-7", true, true},
      {"2.0", true, true},
      {"2.5", false, false},
      {"2147483647", true, true},
      {"2147483648", false, true},
      {"-2147483648", true, true},
      {"-2147483649", false, true},
      {"9223372036854775807", false, true},
      {"9223372036854775808", false, false},
      {"18446744073709551615", false, false},
      {"-9223372036854775808", false, true},
      {"9.3e18", false, false},
      {"-9.3e18", false, false},
      {"1e300", false, false},
      {"\"1\"", false, false},
      {"true", false, false},
      {"null", false, false},
  };
  for (const auto& c : cases) {
    auto v = ParseJson(c.text);
    ASSERT_TRUE(v) << c.text;
    // 99 is none of the table's values, so an untouched target can be told from a written one.
    int i = 99;
    int64_t l = 99;
    EXPECT_EQ(json::IntegerValue(*v, i), c.okInt) << c.text;
    EXPECT_EQ(json::IntegerValue(*v, l), c.okInt64) << c.text;
    if (!c.okInt) {
      EXPECT_EQ(i, 99) << "a refused value leaves the target alone: " << c.text;
    }
  }
}

// A missing key and a null both leave the target as it was, hence the preset -1 and "kept". A null
// inside a list keeps its place as an empty value: [1,null,2] reads as 1, 0, 2.
TEST(JsonTest, ObjectReaderChecksTypesAndKeepsTheFirstProblem) {
  auto j = ParseJson(R"({"s":"x","b":true,"i":3,"f":2.5,"l":["a",null],"n":[1,null,2],"z":null,)"
                     R"("recs":[{"i":1},null]})");
  ASSERT_TRUE(j);
  json::ObjectReader r(*j, "rec");
  std::string s = "keep";
  bool b = false;
  int64_t i = 0;
  int missing = -1;
  double f = 0;
  std::vector<std::string> l;
  std::vector<int> n;
  std::string z = "kept";
  std::vector<int64_t> recs;
  r.Str("s", s);
  r.Bool("b", b);
  r.Int("i", i);
  r.Int("missing", missing);
  r.Float("f", f);
  r.Strings("l", l);
  r.Ints("n", n);
  r.Str("z", z);
  // Each element gets its own reader, whose Finish returns either the value or the first problem
  // found in that element.
  r.Records("recs", recs, [](const Json& e) -> Result<int64_t> {
    json::ObjectReader er(e, "rec.recs");
    int64_t v = 0;
    er.Int("i", v);
    return er.Finish(v);
  });
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(s, "x");
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(f, 2.5);
  EXPECT_EQ(l, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(n, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(z, "kept");
  EXPECT_EQ(recs, (std::vector<int64_t>{1, 0}));

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {R"({"s":1})", "decode rec.s: not a string"},
      {R"({"b":"yes"})", "decode rec.b: not a boolean"},
      {R"({"i":1.5})", "decode rec.i: not an integer"},
      {R"({"f":"1"})", "decode rec.f: not a number"},
      {R"({"l":"a"})", "decode rec.l: not a list"},
      {R"({"l":[1]})", "decode rec.l: not a list of strings"},
      {R"({"n":[1e300]})", "decode rec.n: not a list of integers"},
      {R"({"s":1,"b":"yes"})", "decode rec.s: not a string"},
      {R"([])", "decode rec: not an object"},
  };
  // All the reads run for each row, including those after a problem. In the row with both s and b
  // wrong the error for s has to survive, since s is read first.
  for (const auto& c : bad) {
    auto bj = ParseJson(c.text);
    ASSERT_TRUE(bj) << c.text;
    json::ObjectReader br(*bj, "rec");
    std::string s2;
    bool b2 = false;
    int64_t i2 = 0;
    double f2 = 0;
    std::vector<std::string> l2;
    std::vector<int> n2;
    br.Str("s", s2);
    br.Bool("b", b2);
    br.Int("i", i2);
    br.Float("f", f2);
    br.Strings("l", l2);
    br.Ints("n", n2);
    auto done = br.Finish(0);
    ASSERT_FALSE(done) << c.text;
    EXPECT_EQ(done.error().Text(), c.error);
  }
}

// The digests are well-known test values, so a changed algorithm shows even when it agrees with
// itself. The FNV value of the empty string is the offset basis.
TEST(HashTest, Sha256AndFnv) {
  EXPECT_EQ(hash::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash::Fnv1a64(""), 14695981039346656037ULL);
  EXPECT_EQ(hash::Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(hash::Fnv1a32("a"), 0xe40c292cU);
  fileio::TempDir dir;
  auto path = dir.Path() / "f.bin";
  ASSERT_TRUE(fileio::WriteFileAtomic(path, "abc").has_value());
  EXPECT_EQ(hash::Sha256HexFile(path).value(), hash::Sha256Hex("abc"));
  // A file that cannot be read is an error and not the hash of nothing.
  EXPECT_FALSE(hash::Sha256HexFile(dir.Path() / "missing").has_value());
}

TEST(UuidTest, Version4LowerCase) {
  std::string a = NewUuid(), b = NewUuid();
  EXPECT_NE(a, b);
  // The pattern fixes the version digit 4 and a variant digit from 8 to b; the other digits are
  // free.
  EXPECT_THAT(a, testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

// Ids are cut from blocks of random bytes each thread draws: over several
// blocks and threads every id is still well formed and none repeats.
TEST(UuidTest, ManyThreadsNeverRepeat) {
  constexpr int kThreads = 4, kEach = 2000;
  // Sized before the threads start, so each one appends to a vector of its own and no lock is
  // needed.
  std::vector<std::vector<std::string>> drawn(kThreads);
  {
    // The inner block ends the life of the threads, and a jthread joins when it is destroyed, so
    // the ids are complete before they are read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) drawn[t].push_back(NewUuid());
      });
  }
  std::set<std::string> all;
  for (const auto& ids : drawn)
    for (const auto& id : ids) {
      ASSERT_THAT(id, testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
      all.insert(id);
    }
  // The set drops duplicates, so 4 * 2000 = 8000 entries means that none repeated.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

// A forked child must not hand out the ids its parent is about to.
TEST(UuidTest, AForkedChildDrawsItsOwnIds) {
  (void)NewUuid();  // the parent holds unused random bytes
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child gets a copy of the parent's memory, including random bytes that were drawn but not
  // yet used.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string id = NewUuid();
    (void)!write(fds[1], id.data(), id.size());
    // Leaves without running exit handlers or flushing buffers copied from the parent, which would
    // repeat the test program's own output.
    _exit(0);
  }
  // The parent has to close its write end, or the read below would wait for ever if the child died
  // without writing.
  close(fds[1]);
  char buf[64] = {};
  const ssize_t got = read(fds[0], buf, sizeof(buf) - 1);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, 36);
  // This is the parent's next id after the fork. Had the child used the same left-over bytes, the
  // two would be equal.
  EXPECT_NE(std::string(buf, 36), NewUuid());
}

// An offset changes the local time shown, not the instant: 22:13:20Z at +08:00 is 06:13:20 on the
// next day, and at -05:30 it is 16:43:20.
TEST(TimeTest, Rfc3339) {
  auto t = timefmt::FromUnixSeconds(1700000000);
  EXPECT_EQ(timefmt::FormatRfc3339(t), "2023-11-14T22:13:20Z");
  EXPECT_EQ(timefmt::FormatRfc3339WithOffset(t, 8 * 3600), "2023-11-15T06:13:20+08:00");
  EXPECT_EQ(timefmt::FormatRfc3339WithOffset(t, -(5 * 3600 + 30 * 60)), "2023-11-14T16:43:20-05:30");
  auto p = timefmt::ParseRfc3339("2023-11-15T06:13:20.5+08:00");
  ASSERT_TRUE(p.has_value());
  // The half second has to survive parsing, hence the 500 at the end of the milliseconds.
  EXPECT_EQ(timefmt::UnixMillis(p->time), 1700000000500);
  EXPECT_EQ(p->offsetSeconds, 8 * 3600);
  // Refused are a day that does not exist, a space in place of the T, and a time without an
  // offset.
  for (const char* bad : {"2023-02-30T00:00:00Z", "2023-11-15 06:13:20Z", "2023-11-15T06:13:20", "x"}) {
    EXPECT_FALSE(timefmt::ParseRfc3339(bad).has_value()) << bad;
  }
  // One second before the epoch; the split into days has to round down for negative times.
  EXPECT_EQ(timefmt::FormatRfc3339(timefmt::FromUnixSeconds(-1)), "1969-12-31T23:59:59Z");
}

TEST(PathsTest, ConfigFolderFollowsOverride) {
  fileio::TempDir dir;
  // The variable is set for the scope of this test, so the real configuration folder is not used.
  env::ScopedEnv xdg("XDG_CONFIG_HOME", dir.Path().string());
  EXPECT_EQ(paths::AppConfigDir().value(), dir.Path() / "varnel");
  EXPECT_EQ(paths::DefaultDataDir().value(), dir.Path() / "varnel" / "data");
  paths::SetProgramDirOverride(dir.Path());
  EXPECT_EQ(paths::ProgramDir(), dir.Path());
  // The override holds for the whole process and would otherwise point later tests at a deleted
  // folder.
  paths::SetProgramDirOverride(std::nullopt);
  EXPECT_FALSE(paths::ProgramDir().empty());
  EXPECT_TRUE(paths::LookPath("sh").has_value());
  EXPECT_FALSE(paths::LookPath("definitely-not-a-program-xyz").has_value());
}

// Folders are created together with their parents, and the two modes are compared after masking
// off the file type bits.
TEST(FileioTest, ModesAndLimits) {
  fileio::TempDir dir;
  auto sub = dir.Path() / "a" / "b";
  ASSERT_TRUE(fileio::MkdirAll(sub).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  auto f = sub / "x.txt";
  ASSERT_TRUE(fileio::WriteFileAtomic(f, "hello").has_value());
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_TRUE(fileio::AppendFile(f, " world").has_value());
  EXPECT_EQ(fileio::ReadFile(f).value(), "hello world");
  // A file over the limit is refused, not cut: 11 bytes against 4. ReadHead is the call that
  // returns just the beginning.
  EXPECT_FALSE(fileio::ReadFile(f, 4).has_value());
  EXPECT_EQ(fileio::ReadHead(f, 5).value(), "hello");
  EXPECT_FALSE(fileio::ReadFile(sub).has_value());
  // Only the final file is left: the temporary sibling is renamed away.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sub), std::filesystem::directory_iterator()), 1);
}

// Records are caught in a list instead of being printed, and the previous sink is kept so that it
// can be put back.
TEST(LogTest, StructuredRecords) {
  std::vector<log::Record> got;
  auto prev = log::SetSink([&](const log::Record& r) { got.push_back(r); });
  log::Info("compare queued job promoted", {{"jobId", "j1"}, {"projectId", "p 2"}});
  log::Debug("not shown");
  // Restored before the list goes out of scope, because the sink holds a reference to it.
  log::SetSink(prev);
  // One record for two calls: the debug message does not reach the sink at the current level.
  ASSERT_EQ(got.size(), 1u);
  // A value is quoted only when it needs to be: "p 2" has a space, j1 does not.
  EXPECT_EQ(log::FormatLine(got[0], "T"),
            "time=T level=INFO msg=\"compare queued job promoted\" jobId=j1 projectId=\"p 2\"");
}

}  // namespace
}  // namespace tendra
