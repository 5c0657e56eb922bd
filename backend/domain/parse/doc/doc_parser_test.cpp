/*
 * Exercises the DOC parser at two levels: whole files through Parser::Parse, and the inner steps
 * (decoding, normalising, splitting, limits) called directly on strings. File tests take stored
 * documents, or byte strings built in memory and written to a temporary directory, so they pass
 * through opening and extraction before parseExtracted. Splitting, decoding and the failure cases
 * are tables of inputs run by one test body apiece, so a new case is usually one more row.
 * Expected ids, versions and Chinese error texts are spelled out rather than taken from the
 * parser's constants, so changing one of those in the parser means changing it here too.
 */
#include "backend/domain/parse/doc/doc_parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "backend/base/fileio.h"
#include "backend/base/text.h"
#include "backend/base/utf8.h"
#include "backend/domain/parse/doc/doc_parser_internal.h"
#include "backend/domain/parse/registry.h"
#include "backend/pkg/doc2txt/testing/doc_builder.h"
#include "backend/platform/ole/testing/cfb_writer.h"
#include "backend/platform/unicode/unicode.h"

namespace tendra::parse::doc {
namespace {

namespace fs = std::filesystem;
using doc2txt::testing::BuildDoc;
using doc2txt::testing::DocLayout;
using doc2txt::testing::Piece;
using doc2txt::testing::Utf16;

const fs::path kDocs = TEST_DOCUMENTS_DIR;

// Gives an empty string when the encoding fails. The tests using it expect Chinese text back, so
// they then fail on the comparison instead of passing by accident.
std::string Gbk(std::string_view utf8) {
  auto bytes = unicode::EncodeFromUtf8(utf8, "GBK");
  return bytes ? *bytes : std::string();
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// by another.
class DocParserFileTest : public ::testing::Test {
 protected:
  // Uses EXPECT because a fatal ASSERT returns without a value and cannot stand in a function that
  // returns a path.
  fs::path Write(const std::string& name, const std::string& bytes) {
    fs::path p = tmp_.Path() / name;
    EXPECT_TRUE(fileio::WriteFileAtomic(p, bytes));
    return p;
  }
  Result<ParsedDocumentPtr> ParseFile(const fs::path& p) { return Parser().Parse(CancelToken(), p.string()); }
  fileio::TempDir tmp_;
};

// Collects the block texts in order, so that a single vector comparison checks number, order and
// content together.
std::vector<std::string> Texts(const ParsedDocument& doc) {
  std::vector<std::string> out;
  for (const auto& b : doc.Blocks) out.push_back(b.Text);
  return out;
}

// Follows one document through the whole path: blocks first, then metadata, then the tree built
// from those blocks. The same list of texts serves all three views, so an index into it is also a
// block index.
TEST_F(DocParserFileTest, RealDocumentGivesParagraphBlocksTreeAndKeys) {
  auto doc = ParseFile(kDocs / "doc_chinese_table_field.doc");
  ASSERT_TRUE(doc) << doc.error().Text();
  const ParsedDocument& d = **doc;
  // Each table cell is a block of its own, row after row, and the paragraph
  // after the table stands alone; the page-number field keeps its result only.
  std::vector<std::string> want = {
      "招标文件",
      "第一章 投标人须知",
      "本项目采用公开招标方式，投标人应当按照招标文件的要求编制投标文件。",
      "项目名称", "城区道路改造工程",
      "资格审查", "合格",
      "工期", "180 日历天",
      "当前页码：第1页",
      "详见招标公告。",
  };
  EXPECT_EQ(Texts(d), want);
  for (size_t i = 0; i < d.Blocks.size(); ++i) {
    const Block& b = d.Blocks[i];
    // The number is padded to at least four digits, so block 3 is "b0003", while larger indexes
    // simply grow longer.
    EXPECT_EQ(b.BlockID, fmt::format("b{:04d}", i));
    EXPECT_EQ(b.PathKey, fmt::format("doc/{}", i));
    EXPECT_EQ(b.Page, 0);
    EXPECT_EQ(b.Index, static_cast<int64_t>(i));
    EXPECT_TRUE(b.PageLabel.empty());
    // Blocks 3 to 8 are the six cells of the three-by-two table.
    const bool cell = i >= 3 && i < 9;
    EXPECT_EQ(b.Type, cell ? "table" : "paragraph") << i;
    if (!cell) {
      EXPECT_EQ(b.Style, nullptr) << i;
      continue;
    }
    ASSERT_NE(b.Style, nullptr) << i;
    EXPECT_TRUE(b.Style->IsTable);
    EXPECT_EQ(b.Style->TableOrd, 0);
    // Cells come row by row, two to a row: block 6 gives (6 - 3) / 2 = row 1 and (6 - 3) % 2 =
    // column 1, which is "合格".
    EXPECT_EQ(b.Style->TableRow, static_cast<int64_t>(i - 3) / 2) << i;
    EXPECT_EQ(b.Style->TableCol, static_cast<int64_t>(i - 3) % 2) << i;
    // Each cell block carries the size of its whole table, which parseExtracted works out in a
    // pass over the paragraphs before it builds any block.
    EXPECT_EQ(b.Style->TableRows, 3);
    EXPECT_EQ(b.Style->TableCols, 2);
  }
  EXPECT_EQ(d.PlainText, text::Join(want, "\n"));
  EXPECT_EQ(d.ParserName, "doc-doc2txt");
  EXPECT_EQ(d.ParseVersion, 4);
  EXPECT_TRUE(d.Warnings.empty());
  EXPECT_EQ(d.RawMetadata.at("format"), "doc");
  EXPECT_EQ(d.RawMetadata.at("format_source"), "doc");
  EXPECT_EQ(d.RawMetadata.at("parse_model"), "parsenode-v1-doc");
  // parseExtracted does not set this key itself; finding it shows that the finalising structure
  // pass has run.
  EXPECT_EQ(d.RawMetadata.at("structure_pass_version"), "sp06");

  ASSERT_NE(d.Tree, nullptr);
  ASSERT_NE(d.EngineTree, nullptr);
  // Three paragraphs, the table, two paragraphs: the shape a DOCX tree has.
  const std::vector<std::string> ids = {"doc/0", "doc/1", "doc/2", "t/0", "doc/9", "doc/10"};
  // The six cell blocks fold into the one node "t/0", while paragraphs keep their block numbers.
  // That is why "doc/9" follows the table and the ids leave out 3 to 8.
  ASSERT_EQ(d.Tree->Nodes.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto& n = d.Tree->Nodes[i];
    EXPECT_EQ(n->ParseNodeID, ids[i]);
    EXPECT_EQ(n->NodeType, i == 3 ? "table" : "paragraph");
    EXPECT_TRUE(n->Children.empty());
    // A paragraph mark is a hard end: nothing may join two DOC paragraphs.
    EXPECT_EQ(n->HardBreak, "yes") << i;
    // The marks are put on the tree before the document is finalised, and the engine tree has to
    // carry them as well.
    EXPECT_EQ(d.EngineTree->Nodes[i]->HardBreak, "yes") << i;
  }
  const auto& table = d.Tree->Nodes[3]->Table;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ColCount, 2);
  ASSERT_EQ(table->Rows.size(), 3u);
  for (size_t r = 0; r < 3; ++r) {
    ASSERT_EQ(table->Rows[r].size(), 2u) << r;
    for (size_t c = 0; c < 2; ++c) {
      const TableCell& cell = table->Rows[r][c];
      EXPECT_EQ(cell.ParseNodeID, fmt::format("t/0/r/{}/c/{}", r, c));
      EXPECT_EQ(cell.Row, static_cast<int64_t>(r));
      EXPECT_EQ(cell.Col, static_cast<int64_t>(c));
      ASSERT_EQ(cell.Children.size(), 1u);
      // Turns a grid place back into a block index: row 2, column 1 gives 3 + 4 + 1 = 8, the text
      // "180 日历天".
      EXPECT_EQ(cell.Children[0]->Text, want[3 + 2 * r + c]);
      EXPECT_EQ(cell.Children[0]->ParentID, cell.ParseNodeID);
      // Paragraphs inside cells are not top-level nodes, so markParagraphEnds has to go down into
      // the rows to reach them.
      EXPECT_EQ(cell.Children[0]->HardBreak, "yes");
    }
  }
  EXPECT_EQ(d.Tree->Nodes[4]->Text, "当前页码：第1页");
  EXPECT_EQ(d.EngineTree->Nodes.size(), ids.size());
  // This is the tree's own version string, kept apart from the numeric ParseVersion checked above.
  EXPECT_EQ(d.EngineTree->ParserVersion, "doc-4");
}

// A DOC written by another program than Word (LibreOffice) gives its price
// table as a table node: five rows of four cells, the header first.
TEST_F(DocParserFileTest, TableOfAnotherWriterIsATableNode) {
  auto doc = ParseFile(kDocs / "bid_road_edited.doc");
  ASSERT_TRUE(doc) << doc.error().Text();
  const ParseDocument& tree = *(*doc)->Tree;
  // The pointers are borrowed from the tree and stay good only while the parse result lives.
  std::vector<const ParseNode*> tables;
  for (const auto& n : tree.Nodes) {
    if (n->NodeType == kNodeTable) tables.push_back(n.get());
  }
  ASSERT_EQ(tables.size(), 1u);
  const TableData& t = *tables[0]->Table;
  EXPECT_EQ(t.ColCount, 4);
  ASSERT_EQ(t.Rows.size(), 5u);
  auto cellText = [&](size_t r, size_t c) {
    // at() throws on a row that is too short, so a missing column fails the test instead of
    // reading past the end. A cell without paragraphs reads as empty text.
    const TableCell& cell = t.Rows[r].at(c);
    return cell.Children.empty() ? std::string() : cell.Children[0]->Text;
  };
  EXPECT_EQ(cellText(0, 0), "序号");
  EXPECT_EQ(cellText(0, 3), "工期");
  EXPECT_EQ(cellText(1, 1), "路基及路面工程");
  EXPECT_EQ(cellText(1, 2), "1,860.00");
  EXPECT_EQ(cellText(4, 3), "150日历天");
}

// Paragraphs and cells from the marks the extraction keeps: \x1F ends a cell,
// \x1E a row. Damaged mark sequences still give every text once.
struct SplitCase {
  // Becomes part of the test's name, so it must be unique within the suite and use only letters,
  // digits and underscores.
  const char* name;
  std::string text;
  std::vector<std::string> want;  // "text" for a paragraph, "text@t.r.c.p" for a cell paragraph
};

class SplitDocParagraphsTest : public ::testing::TestWithParam<SplitCase> {};

// Feeds the splitter directly, without normalizeDocText before it, so the inputs already use "\n"
// as their line end.
TEST_P(SplitDocParagraphsTest, GivesCellsInRows) {
  std::vector<std::string> got;
  for (const internal::DocParagraph& p : internal::splitDocParagraphs(GetParam().text)) {
    got.push_back(p.inCell ? fmt::format("{}@{}.{}.{}.{}", p.text, p.table, p.row, p.col, p.para) : p.text);
  }
  EXPECT_EQ(got, GetParam().want);
}

// The literals are broken after "\x1F" because a hex escape swallows all hex digits that follow:
// "\x1Fb" would be one escape, not a mark and a letter. In EmptyCellKeepsItsColumn the second mark
// closes a cell with no text; nothing is put out but the column still advances, so c lands in
// column 2. In CellNeverEnded b and c are held for column 1 and come out as plain paragraphs at
// the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitDocParagraphsTest,
    ::testing::Values(
        SplitCase{"PlainLines", "a\nb", {"a", "b"}},
        SplitCase{"TwoRows", "h\na\x1F" "b\x1F\x1E\nc\x1F" "d\x1F\x1E\nz",
                  {"h", "a@0.0.0.0", "b@0.0.1.0", "c@0.1.0.0", "d@0.1.1.0", "z"}},
        SplitCase{"EmptyCellKeepsItsColumn", "a\x1F\x1F" "c\x1F\x1E", {"a@0.0.0.0", "c@0.0.2.0"}},
        SplitCase{"LaterCellOfSeveralParagraphs", "a\x1F" "b1\nb2\x1F\x1E", {"a@0.0.0.0", "b1@0.0.1.0", "b2@0.0.1.1"}},
        SplitCase{"SecondTableCountsOn", "a\x1F\x1E\np\nb\x1F\x1E", {"a@0.0.0.0", "p", "b@1.0.0.0"}},
        SplitCase{"NoRowEndsOneRow", "a\x1F" "b\x1F" "c\x1F", {"a@0.0.0.0", "b@0.0.1.0", "c@0.0.2.0"}},
        SplitCase{"RowEndsAlone", "\x1E\x1E\na", {"a"}},
        SplitCase{"TextBeforeRowEndIsACell", "a\x1F" "b\x1E", {"a@0.0.0.0", "b@0.0.1.0"}},
        SplitCase{"CellNeverEnded", "a\x1F" "b\nc", {"a@0.0.0.0", "b", "c"}}),
    [](const auto& info) { return info.param.name; });

// Text already valid stays as it is: a short text holding é, ° and × and only a
// few Chinese characters must not be decoded as GBK.
TEST_F(DocParserFileTest, ShortTextWithLatinSymbolsStaysIntact) {
  auto doc = ParseFile(kDocs / "doc_short_symbols.doc");
  ASSERT_TRUE(doc) << doc.error().Text();
  // The extra parentheses keep the commas inside the braces from being taken as separate macro
  // arguments.
  EXPECT_EQ(Texts(**doc), (std::vector<std::string>{"Café menu: 25°C, 3×4 m, ±2 mm", "温度范围"}));
}

// Four blocks come out. The second holds two sentences run together, because a dropped soft break
// leaves no line end to split on.
TEST_F(DocParserFileTest, IndentedLinesAndEmptyParagraphs) {
  auto doc = ParseFile(kDocs / "doc_plain_chinese.doc");
  ASSERT_TRUE(doc) << doc.error().Text();
  // The soft line break (vertical tab) is a control character and is dropped.
  EXPECT_EQ(Texts(**doc), (std::vector<std::string>{"第一章 总则", "第一条 为规范投标行为，制定本须知。第二条 投标人应具备相应资质。",
                                                    "第二章 技术要求", "设备应满足国家标准，质保期不少于三年。"}));
}

TEST_F(DocParserFileTest, GbkBytesOfEightBitTextAreRepaired) {
  DocLayout layout;
  // The flag true makes this an 8-bit piece, so the GBK bytes reach decodeDocText as they are.
  // They are not valid UTF-8, which is what triggers the decoding; the "\r" marks then separate
  // the two paragraphs.
  layout.pieces = {Piece{Gbk("投标文件\r第二章 商务部分\r"), true, std::nullopt}};
  auto doc = ParseFile(Write("gbk.doc", BuildDoc(layout)));
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ(Texts(**doc), (std::vector<std::string>{"投标文件", "第二章 商务部分"}));
}

TEST_F(DocParserFileTest, RegistryRunsTheParserForDocFiles) {
  Registry registry;
  registry.Register(std::make_shared<Parser>());
  // The parser registers ".doc" in lower case, so this lookup depends on the registry ignoring
  // case.
  EXPECT_EQ(registry.ParserNameForExt(".DOC"), "doc-doc2txt");
  fs::path copy = tmp_.Path() / "Bid.DOC";
  fs::copy_file(kDocs / "doc_short_symbols.doc", copy);
  auto doc = registry.Parse(CancelToken(), copy.string());
  ASSERT_TRUE(doc) << doc.error().Text();
  EXPECT_EQ((*doc)->ParserName, "doc-doc2txt");
}

TEST_F(DocParserFileTest, CancelledContextOpensNothing) {
  std::stop_source stop;
  stop.request_stop();
  // The file does not exist on purpose: if Parse tried to open it before looking at the token, the
  // error would be an open failure instead of a cancellation.
  auto doc = Parser().Parse(stop.get_token(), (tmp_.Path() / "missing.doc").string());
  ASSERT_FALSE(doc);
  EXPECT_TRUE(IsCancellation(doc.error())) << doc.error().Text();
}

struct FileErrorCase {
  const char* name;
  std::function<std::string()> bytes;  // file contents; empty: no file at all
  // Only the beginning is compared, since the rest of some messages comes from the cause, such as
  // the path after "open ".
  std::string wantPrefix;
};

// The fixture is already a Test, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class DocParserErrorTest : public DocParserFileTest, public ::testing::WithParamInterface<FileErrorCase> {};

std::string RealDoc() {
  auto bytes = fileio::ReadFile(kDocs / "doc_chinese_table_field.doc");
  return bytes ? *bytes : std::string();
}

TEST_P(DocParserErrorTest, FailsWithTheDocError) {
  const auto& c = GetParam();
  fs::path p = tmp_.Path() / "bid.doc";
  std::string bytes = c.bytes ? c.bytes() : std::string();
  // Without a byte source nothing is written, so the path stays missing and the open step itself
  // fails.
  if (c.bytes) Write("bid.doc", bytes);
  auto doc = ParseFile(p);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().Text().substr(0, c.wantPrefix.size()), c.wantPrefix) << doc.error().Text();
  // Opening and extraction failures keep their cause reachable.
  bool wraps = c.wantPrefix.starts_with("[ERR_PARSE_FAILED] 无法");
  // Messages starting with "无法" come from Parse wrapping a lower error, so they must have a cause.
  // Those raised by parseExtracted are plain failures and must have none.
  EXPECT_EQ(doc.error().Cause() != nullptr, wraps) << doc.error().Text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocParserErrorTest,
    ::testing::Values(
        FileErrorCase{"MissingFile", nullptr, "[ERR_PARSE_FAILED] 无法打开 DOC: open "},
        FileErrorCase{"DocxRenamed", [] { return fileio::ReadFile(kDocs / "docx_renamed.doc").value_or(""); },
                      "[ERR_PARSE_FAILED] 无法解析 DOC: Error processing file: ole: not a compound file"},
        FileErrorCase{"TruncatedRealDoc", [] { return RealDoc().substr(0, RealDoc().size() / 2); },
                      "[ERR_PARSE_FAILED] 无法解析 DOC: Error processing file: ole: "},
        FileErrorCase{"SectorLoop",
                      [] {
                        // 6000 bytes are above the compound format's 4096-byte limit for mini
                        // streams, so the text fills a chain of ordinary sectors long enough to
                        // have a sixth one. Linking that sixth sector back to the second makes a
                        // reader go round through the same five.
                        DocLayout layout;
                        layout.pieces = {Piece{std::string(6000, 'a'), true, std::nullopt}};
                        ole::testing::CfbImage img = doc2txt::testing::BuildDocImage(layout);
                        img.SetFat(img.chains[0][5], img.chains[0][1]);
                        return img.bytes;
                      },
                      "[ERR_PARSE_FAILED] 无法解析 DOC: Error processing file: ole: stream chain loops"},
        FileErrorCase{"OversizedPiece",
                      [] {
                        // The piece holds one byte but claims a length of 90,000,000, above 80 MiB
                        // (83,886,080), so the limit is tested without building a large file.
                        DocLayout layout;
                        layout.pieces = {Piece{"x", true, 90'000'000}};
                        return BuildDoc(layout);
                      },
                      "[ERR_PARSE_FAILED] 无法解析 DOC: doc text exceeds 80MiB limit"},
        FileErrorCase{"MissingTableStream",
                      [] {
                        DocLayout layout;
                        layout.pieces = {Piece{"x", true, std::nullopt}};
                        layout.tableStreams = {"0Table"};
                        return BuildDoc(layout);
                      },
                      "[ERR_PARSE_FAILED] 无法解析 DOC: Error processing file: cannot find table stream"},
        FileErrorCase{"BadPrc",
                      [] {
                        DocLayout layout;
                        layout.pieces = {Piece{"x", true, std::nullopt}};
                        layout.prcs = {""};
                        return BuildDoc(layout);
                      },
                      "[ERR_PARSE_FAILED] 无法解析 DOC: Error processing file: Invalid Prc structure"},
        FileErrorCase{"OnlyBlanksFieldCodesAndControls",
                      [] {
                        // The field has a code but an empty result, and the rest is marks,
                        // controls and blanks, including a full-width space. Extraction succeeds
                        // here; the failure comes from parseExtracted, which gives the same
                        // message for empty text and for table marks alone.
                        DocLayout layout;
                        layout.pieces = {Piece{Utf16("  \x13 PAGE \x14\x15\x07\x0C\r\r\t\x01　"), false, std::nullopt}};
                        return BuildDoc(layout);
                      },
                      "[ERR_PARSE_FAILED] DOC 未提取到文本"}),
    [](const ::testing::TestParamInfo<FileErrorCase>& p) { return std::string(p.param.name); });

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string want;
};

class DecodeDocTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeDocTextTest, RepairsOnlyInvalidText) {
  EXPECT_EQ(internal::decodeDocText(GetParam().bytes), GetParam().want);
}

// The cases with GBK bytes are invalid as UTF-8 and get decoded; the "Stays" cases are valid and
// must come back unchanged. In the last case 0x81 opens a two-byte GBK sequence whose second byte
// is absent, so it becomes U+FFFD, the bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeDocTextTest,
    ::testing::Values(
        DecodeCase{"GbkEightBit", Gbk("中文投标文件"), "中文投标文件"},
        DecodeCase{"GbkWithAscii", "Page " + Gbk("第一页"), "Page 第一页"},
        DecodeCase{"LongChineseWithSymbolsStays", "尺寸为三乘四米的混凝土预制构件 3×4 m，温度 25°C",
                   "尺寸为三乘四米的混凝土预制构件 3×4 m，温度 25°C"},
        DecodeCase{"ShortLatinStays", "Café résumé", "Café résumé"},
        DecodeCase{"ShortChineseWithDegreeStays", "温度 25°C", "温度 25°C"},
        DecodeCase{"PlainAsciiStays", "Hello world", "Hello world"},
        DecodeCase{"CutGbkSequenceBecomesReplacement", std::string("ab\x81", 3), "ab\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

TEST(NormalizeDocTextTest, LinesAreTrimmedAndEmptyOnesDropped) {
  // The NUL is added as a string of its own because a literal turned into std::string ends at its
  // first NUL. It sits inside the fourth paragraph and has to vanish without splitting it. The mix
  // of "\r\n", "\r" and "\n" covers all three line ends.
  std::string raw = std::string("  第一段\r\n\r\n第二段\r　　第三段\n \t \n第") + std::string(1, '\0') + "四段  \r";
  std::string text = internal::normalizeDocText(raw);
  EXPECT_EQ(text, "第一段\n第二段\n第三段\n第四段");
  EXPECT_EQ(internal::splitParagraphs(text), (std::vector<std::string>{"第一段", "第二段", "第三段", "第四段"}));
}

// Makes n one-letter paragraphs of two bytes each, so the paragraph limit is reached long before
// the byte and rune limits.
std::string Lines(size_t n) {
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) s += "a\r";
  return s;
}

// The limit is inclusive: 100,000 paragraphs pass and one more fails. The last accepted block has
// index 99,999, where the id has outgrown its four-digit padding.
TEST(ParseExtractedTest, ParagraphLimit) {
  auto ok = internal::parseExtracted(Lines(100'000));
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ((*ok)->Blocks.size(), 100'000u);
  EXPECT_EQ((*ok)->Blocks.back().BlockID, "b99999");
  EXPECT_EQ((*ok)->Blocks.back().PathKey, "doc/99999");
  auto tooMany = internal::parseExtracted(Lines(100'001));
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().Text(), "[ERR_PARSE_FAILED] DOC 段落数过多（100001），疑似抽取异常，已中止");
}

TEST(ParseExtractedTest, RuneLimit) {
  // Runes, not bytes, count: 8,000,000 runes in 24 MB, the line feed included.
  std::string exact;
  // 4,000,000 + 1 + 3,999,999 runes make exactly 8,000,000, in 23,999,998 bytes, which stays below
  // the byte limit checked first. The "\r" still counts, as normalising turns it into a "\n"
  // between two lines.
  for (int i = 0; i < 4'000'000; ++i) exact += "中";
  exact += "\r";
  for (int i = 0; i < 3'999'999; ++i) exact += "文";
  auto ok = internal::parseExtracted(exact);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ((*ok)->Blocks.size(), 2u);
  // One more rune gives 8,000,001, just past the limit.
  auto tooLong = internal::parseExtracted(exact + "c");
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().Text(), "[ERR_PARSE_FAILED] DOC 有效文本过长，已中止");
}

TEST(ParseExtractedTest, ExtractedByteLimit) {
  // All but the first byte are blanks that trimming removes, leaving a text of one letter. Only
  // the byte limit can therefore reject the longer input, which shows that the size is checked
  // before the text is normalised.
  std::string big(kMaxExtractedBytes, ' ');
  big[0] = 'x';
  auto atLimit = internal::parseExtracted(big);
  ASSERT_TRUE(atLimit) << atLimit.error().Text();
  big.push_back(' ');
  auto over = internal::parseExtracted(std::move(big));
  ASSERT_FALSE(over);
  // The message shows the limit in whole MiB: 41,943,040 >> 20 is 40.
  EXPECT_EQ(over.error().Text(), "[ERR_PARSE_FAILED] DOC 抽取文本过大（>40MB），已中止以防内存暴涨");
}

}  // namespace
}  // namespace tendra::parse::doc
