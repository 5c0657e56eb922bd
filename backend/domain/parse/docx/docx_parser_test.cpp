/*
 * Checks the engine switch, both engines and the passage of a parsed document through its cache
 * form. Small packages are built from XML strings where a single feature matters, while loops over
 * the shared test documents check what must hold for real files. Some tests call
 * parseWithQuenbarCtx directly to see what the engine gives before blocks are hydrated; the others
 * go through ParseWithEngine or Parser::Parse and see the completed result. Tests that run both
 * engines state where their results may differ.
 */
#include "backend/domain/parse/docx/docx_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/base/env.h"
#include "backend/domain/parse/docx/docx_test_util.h"
#include "backend/domain/parse/docx/dom_engine.h"
#include "backend/domain/parse/docx/page_labels.h"
#include "backend/domain/parse/docx/table_grid_overlay.h"

namespace tendra::parse::docx {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testutil::DocumentXml;

// One paragraph with a single run. The text goes into the XML unescaped, so callers must pass text
// without markup characters; xml:space keeps leading and trailing blanks.
std::string P(const std::string& text, const std::string& pPr = "") {
  return "<w:p>" + (pPr.empty() ? "" : "<w:pPr>" + pPr + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r></w:p>";
}

std::string Doc(const std::string& name) { return std::string(TEST_DOCUMENTS_DIR) + "/" + name; }

TEST(SelectedEngine, Switch) {
  // The value is trimmed and lowercased before it is compared, so " XML " and "Morvane" both
  // select the XML engine. Unset, empty and unknown values all give the default.
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "quenbar"}, {"", "quenbar"},      {" XML ", "xml"}, {"legacy", "xml"},
      {"Morvane", "xml"},        {"fast", "quenbar"}, {"quenbar", "quenbar"},
  };
  Parser parser;
  for (const auto& [value, want] : cases) {
    // Set anew for each case. Name() reads the switch at call time, so the one parser object has
    // to follow every change.
    env::ScopedEnv e(kEngineEnv, value);
    EXPECT_EQ(SelectedEngine(), want) << value.value_or("<unset>");
    EXPECT_EQ(parser.Name(), std::string(want) == "xml" ? "docx-xml" : "docx-quenbar");
  }
  EXPECT_EQ(parser.SupportedFormats(), std::vector<std::string>{".docx"});
}

TEST(ParseWithEngine, EngineNamesAreExact) {
  // "legacy" and "morvane" are understood by SelectedEngine only, and no trimming or lowercasing
  // happens here. The name comes back in the error exactly as it was passed.
  for (const char* engine : {"legacy", "morvane", "XML", " xml"}) {
    auto r = ParseWithEngine({}, Doc("docx_word_toc.docx"), engine);
    ASSERT_FALSE(r) << engine;
    EXPECT_EQ(r.error().Text(), std::string("[ERR_INVALID_ARG] 未知 DOCX 引擎: ") + engine);
  }
}

TEST(ParseWithEngine, CancelledBeforeTheFileIsOpened) {
  std::stop_source stop;
  stop.request_stop();
  // The path does not exist, so any attempt to open it first would give a read error instead of
  // the cancellation error expected here.
  auto r = ParseWithEngine(stop.get_token(), "/nonexistent/none.docx", "quenbar");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Text(), HasSubstr("ERR_JOB_CANCELLED"));
}

class DomEngine : public testutil::DocxTest {};

TEST_F(DomEngine, Errors) {
  struct Case {
    const char* name;
    std::string body;  // empty: no package written
    const char* want;
  };
  // The wanted texts tell apart how far a parse got. A body with no items stops before the tree is
  // built, while one empty paragraph is an item that yields no node and so fails one step later.
  // Leftover PAGEREF field code counts as no text either. In the entity case the text would grow
  // to 10 * 8 * 8 * 8 * 9 = 46080 characters if it were expanded.
  const Case cases[] = {
      {"only-empty.docx", DocumentXml("<w:p/>"), "[ERR_PARSE_FAILED] DOCX 未提取到 ParseNode 树"},
      {"field-junk.docx", DocumentXml(P("PAGEREF _Toc123456 \\h")), "[ERR_PARSE_FAILED] DOCX 未提取到 ParseNode 树"},
      {"no-items.docx", DocumentXml(""), "[ERR_PARSE_FAILED] DOCX 未提取到内容"},
      {"broken.docx", "<w:document><w:body><w:p><w:r>", "[ERR_PARSE_FAILED] brindle 解析失败（已禁止静默回退 XML）: "},
      // Hostile parts are refused by the reader, never expanded or followed down.
      {"entities.docx",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
       "<w:t>&d;&d;&d;&d;&d;&d;&d;&d;&d;</w:t></w:r></w:p></w:body></w:document>",
       "[ERR_PARSE_FAILED] brindle 解析失败（已禁止静默回退 XML）: "},
      {"deep.docx", DocumentXml([] {
         std::string open, close;
         // Each round adds three nested elements, so the innermost cell lies 15000 levels below
         // the body. The markup is well formed, which leaves depth as the only reason for refusal.
         for (int i = 0; i < 5000; ++i) {
           open += "<w:tbl><w:tr><w:tc>";
           close += "</w:tc></w:tr></w:tbl>";
         }
         return open + close;
       }()),
       "[ERR_PARSE_FAILED] brindle 解析失败（已禁止静默回退 XML）: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Docx(c.name, {{"word/document.xml", c.body}});
    // Calling the engine directly keeps the package reader's own error. ParseWithEngine would
    // replace a failed open with the UnreadablePackageError text.
    auto r = parseWithQuenbarCtx({}, path);
    ASSERT_FALSE(r) << c.name;
    // Only the prefix is compared, because the reader's own wording follows it.
    EXPECT_THAT(r.error().Text(), StartsWith(c.want)) << c.name;
  }
  auto missing = parseWithQuenbarCtx({}, (dir_.Path() / "missing.docx").string());
  ASSERT_FALSE(missing);
  // The colon straight after DOCX marks the failed open; the errors of the later file checks have
  // another word in that place.
  EXPECT_THAT(missing.error().Text(), StartsWith("[ERR_PARSE_FAILED] 无法读取 DOCX: "));
  auto notZip = Docx("x.docx", {});
  // Ten bytes cannot hold even the 22-byte end record of an empty zip archive, so the file opens
  // as a file but not as a package.
  std::filesystem::resize_file(notZip, 10);
  auto broken = parseWithQuenbarCtx({}, notZip);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().Text(), StartsWith("[ERR_PARSE_FAILED] brindle 解析失败"));
  // A directory may pass fopen and then fail the regular-file check, or fail fopen at once. The
  // prefix below, without the colon, fits both messages.
  auto dir = parseWithQuenbarCtx({}, dir_.Path().string());
  ASSERT_FALSE(dir);
  EXPECT_THAT(dir.error().Text(), StartsWith("[ERR_PARSE_FAILED] 无法读取 DOCX"));
}

TEST_F(DomEngine, PlainDocumentWithoutTablesOrTOC) {
  std::string path = Docx("plain.docx", {{"word/document.xml", DocumentXml(P("第一章 总则", "<w:pStyle w:val=\"Heading1\"/>") +
                                                                              P("本项目采用公开招标方式。"))}});
  auto r = parseWithQuenbarCtx({}, path);
  ASSERT_TRUE(r) << r.error().Text();
  const ParsedDocument& d = **r;
  EXPECT_EQ(d.ParserName, "docx-quenbar");
  EXPECT_EQ(d.ParseVersion, 29);
  // The engine leaves its result in the tree here; the blocks appear only when ParseWithEngine
  // hydrates them.
  EXPECT_TRUE(d.Blocks.empty());
  EXPECT_EQ(d.PlainText, "第一章 总则\n本项目采用公开招标方式。");
  const auto& raw = d.RawMetadata;
  EXPECT_EQ(raw.at("overlay_table_grid"), "skipped");
  // With no table to work on, the overlay is skipped and gives its reason. The table_grid_overlay
  // mark is written only for the outcome "ok", so it must be absent.
  EXPECT_EQ(raw.at("overlay_table_grid_detail"), "no_xml_tables");
  EXPECT_FALSE(raw.contains("table_grid_overlay"));
  // This overlay also succeeds on a document without a table of contents. Its detail is empty, and
  // an empty detail gets no key.
  EXPECT_EQ(raw.at("overlay_format_toc"), "ok");
  EXPECT_FALSE(raw.contains("overlay_format_toc_detail"));
  EXPECT_EQ(raw.at("block_source"), "quenbar-brindle+xml-tree-overlay");
  // Both keys are written only when there is something to report, so a reader must take a missing
  // key as none.
  EXPECT_FALSE(raw.contains("toc_region_count"));
  EXPECT_FALSE(raw.contains("toc_field_present"));
  EXPECT_TRUE(d.Warnings.empty());
  ASSERT_TRUE(d.EngineTree);
}

// Every DOCX document shared by the packages parses through the default engine
// into a merged quenbar tree with hydrated blocks.
TEST(DocxParser, RealDocuments) {
  // Unsets the switch, so a value in the environment of the test run cannot select the other
  // engine.
  env::ScopedEnv e(kEngineEnv, std::nullopt);
  Parser parser;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TEST_DOCUMENTS_DIR)) {
    if (entry.path().extension() != ".docx") continue;
    ++seen;
    SCOPED_TRACE(entry.path().filename().string());
    auto r = parser.Parse({}, entry.path().string());
    ASSERT_TRUE(r) << r.error().Text();
    const ParsedDocument& d = **r;
    EXPECT_EQ(d.ParserName, "docx-quenbar");
    ASSERT_TRUE(d.Tree);
    EXPECT_EQ(d.Tree->ParserVersion, "quenbar-27");
    EXPECT_EQ(d.Tree->MergeVersion, "overlay-toc-splice-v1");
    EXPECT_FALSE(d.Blocks.empty());
    const auto& raw = d.RawMetadata;
    // Values that must be the same for every document, whatever it contains. A change to one of
    // them in the engine has to be made here too.
    const std::pair<const char*, const char*> fixed[] = {
        {"format_source", "docx"},          {"docx_engine", "quenbar"},
        {"docx_merge_strategy", "overlay-toc-splice-v1"}, {"parse_model", "parsenode-v1"},
        {"table_source", "quenbar-dom"},    {"reading_order_authority", "brindle"},
        {"parse_cache_ssot", "tree-only-v1"}, {"path_key_scheme", "ooxml-path-v1"},
        {"overlay_format_toc", "ok"},       {"block_source", "quenbar-brindle+xml-tree-overlay"},
        {"structure_pass_version", "sp06"},
    };
    for (auto [k, v] : fixed) {
      auto it = raw.find(k);
      ASSERT_NE(it, raw.end()) << k;
      EXPECT_EQ(it->second, v) << k;
    }
    // Which of the two it is depends on whether the document has tables; "failed" is not accepted
    // for any shared document.
    EXPECT_TRUE(raw.at("overlay_table_grid") == "ok" || raw.at("overlay_table_grid") == "skipped");
    EXPECT_EQ(raw.contains("table_grid_overlay"), raw.at("overlay_table_grid") == "ok");
  }
  // Without this count the test would pass on an empty folder, since the loop would then check
  // nothing.
  EXPECT_GE(seen, 4);
}

TEST(DocxParser, TOCInAContentControlIsSpliced) {
  Parser parser;
  auto r = parser.Parse({}, Doc("docx_sections_toc.docx"));
  ASSERT_TRUE(r) << r.error().Text();
  const ParseDocument& tree = *(*r)->Tree;
  std::vector<std::string> spliced;
  for (const auto& n : tree.Nodes) {
    // Entries spliced in from the table of contents have ids under this prefix, which keeps them
    // apart from the nodes of the ordinary body.
    if (n->ParseNodeID.starts_with("toc/0/e/")) spliced.push_back(n->Text);
  }
  // The heading of the contents table is among the spliced nodes, and the order compared is the
  // order of the tree.
  EXPECT_EQ(spliced, (std::vector<std::string>{"目录", "第一章 投标函1", "第二章 技术方案3"}));
  EXPECT_EQ((*r)->RawMetadata.at("toc_region_count"), "1");
  EXPECT_EQ((*r)->RawMetadata.at("toc_field_present"), "true");
  bool blockKeyed = false;
  // Looks for one spliced entry among the blocks by its path key, which proves that the splice
  // also reached the blocks and not the tree alone.
  for (const Block& b : (*r)->Blocks) blockKeyed |= b.PathKey == "toc/0/e/1";
  EXPECT_TRUE(blockKeyed);
}

class ReadingFidelity : public testutil::DocxTest {
 protected:
  static std::string Cell(const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; }
  static std::string Row(const std::string& a, const std::string& b) { return "<w:tr>" + Cell(a) + Cell(b) + "</w:tr>"; }
  // A body with a compliance table answered by marks, a line break, a
  // non-breaking hyphen, a symbol, an empty cell, a picture and a PAGE footer.
  static std::string Body() {
    // Used unchanged for both package forms. The second column holds the answers the tests read.
    // The picture names rId5, which DocRels does not declare, so it has to be found from its
    // drawing markup without an image part.
    return P("第一章 技术响应", "<w:pStyle w:val=\"Heading1\"/>") +
           "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>" + Row(P("项目"), P("响应")) +
           Row(P("质保期三年"), P("√")) + Row(P("免费培训"), P("★")) + Row(P("备注"), "<w:p/>") + Row(P("价格"), P("/")) +
           "</w:tbl>" + "<w:p><w:r><w:t>第一行</w:t><w:br/><w:t>second line</w:t></w:r></w:p>" +
           "<w:p><w:r><w:t>型号 YM</w:t><w:noBreakHyphen/><w:t>2T4C</w:t>"
           "<w:sym w:font=\"Symbol\" w:char=\"00D7\"/><w:t>2</w:t></w:r></w:p>" +
           "<w:p><w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
           "<a:blip r:embed=\"rId5\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>"
           "</w:r></w:p>" +
           P("结束语") +
           "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId7\"/></w:sectPr>";
  }
  static std::string DocRels() {
    return "<?xml version=\"1.0\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId7\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" "
           "Target=\"footer1.xml\"/></Relationships>";
  }
  // The page number is a field: the instruction PAGE, then the stored result "1" between
  // "separate" and "end". Read correctly, the footer is "第 " + "1" + " 页", without the instruction
  // text.
  static std::string Footer() {
    return zip::testing::FooterXml(
        "<w:p><w:r><w:t xml:space=\"preserve\">第 </w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
        "<w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
        "<w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<w:r><w:t xml:space=\"preserve\"> 页</w:t></w:r></w:p>");
  }
  // The same document with its main part under the usual name or as
  // word/document2.xml, named by the package relationships.
  std::string Package(const std::string& name, bool renamed) {
    // A part's relationships are stored under that part's own name, so document2.xml needs
    // document2.xml.rels. The footer is found only if the reader derives that name from the main
    // part it was led to.
    if (!renamed) {
      return Docx(name, {{"word/document.xml", DocumentXml(Body())},
                         {"word/_rels/document.xml.rels", DocRels()},
                         {"word/footer1.xml", Footer()}});
    }
    return Docx(name, {{"_rels/.rels",
                        "<?xml version=\"1.0\"?><Relationships "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                        "officeDocument\" Target=\"word/document2.xml\"/></Relationships>"},
                       {"word/document2.xml", DocumentXml(Body())},
                       {"word/_rels/document2.xml.rels", DocRels()},
                       {"word/footer1.xml", Footer()}});
  }
  // Type, text, page label and path key of every block, one per line.
  static std::string Describe(const std::vector<Block>& blocks) {
    // Joining the fields into one string makes a failed comparison show the differing lines. The
    // path key is included, so the name of the main part must not affect it.
    std::string out;
    for (const Block& b : blocks) out += b.Type + "|" + b.Text + "|" + b.PageLabel + "|" + b.PathKey + "\n";
    return out;
  }
};

TEST_F(ReadingFidelity, MarksBreaksAndSymbolsAreTextInBothEngines) {
  const std::string path = Package("marks.docx", false);
  for (const char* engine : {"quenbar", "xml"}) {
    SCOPED_TRACE(engine);
    auto r = ParseWithEngine({}, path, engine);
    ASSERT_TRUE(r) << r.error().Text();
    const std::string& plain = (*r)->PlainText;
    // The break, the hyphen and the symbol are elements of their own, not characters inside w:t.
    // They must come out as a newline, U+2011 and U+00D7 at their place between the neighbouring
    // texts.
    for (const char* want : {"√", "★", "/", "第一行\nsecond line", "型号 YM\u20112T4C\u00D72"}) {
      EXPECT_THAT(plain, HasSubstr(want));
    }
    std::vector<std::string> cells;
    for (const Block& b : (*r)->Blocks) {
      // Columns count from 0, so 1 is the answer column. Style is tested first because a block may
      // have none.
      if (b.Style && b.Style->IsTable && b.Style->TableCol == 1) cells.push_back(b.Text);
    }
    // The empty cell is a blank placeholder in the default engine, absent in the other.
    if (std::string(engine) == "quenbar") {
      EXPECT_EQ(cells, (std::vector<std::string>{"响应", "√", "★", " ", "/"}));
    } else {
      EXPECT_EQ(cells, (std::vector<std::string>{"响应", "√", "★", "/"}));
    }
    EXPECT_EQ((*r)->RawMetadata.at("footer_text"), "第 1 页");
  }
}

TEST_F(ReadingFidelity, ARenamedMainPartReadsLikeItsTwin) {
  const std::string usual = Package("usual.docx", false);
  const std::string renamed = Package("renamed.docx", true);
  for (const char* engine : {"quenbar", "xml"}) {
    SCOPED_TRACE(engine);
    auto a = ParseWithEngine({}, usual, engine);
    auto b = ParseWithEngine({}, renamed, engine);
    ASSERT_TRUE(a) << a.error().Text();
    ASSERT_TRUE(b) << b.error().Text();
    EXPECT_EQ((*b)->PlainText, (*a)->PlainText);
    EXPECT_EQ(Describe((*b)->Blocks), Describe((*a)->Blocks));
    // Compares the stored form as a whole, which can show differences outside the four fields that
    // Describe prints.
    EXPECT_EQ(EncodeParsedDocument(*(*b)->PrepareForParseCache()),
              EncodeParsedDocument(*(*a)->PrepareForParseCache()));
    EXPECT_EQ((*b)->RawMetadata.at("footer_text"), "第 1 页");
    // The footer of the renamed part's own relationships labels the pages.
    EXPECT_THAT(Describe((*b)->Blocks), HasSubstr("结束语|1|"));
  }
  // The table and drawing readers are also called on their own, outside an engine, and must find
  // the renamed main part too. The body has one table and one picture, hence both counts of 1.
  auto grid = loadBodyXMLTableModels(renamed);
  ASSERT_TRUE(grid) << grid.error().Text();
  EXPECT_EQ(grid->size(), 1u);
  auto labels = docxtree::Package::Open(renamed);
  ASSERT_TRUE(labels);
  EXPECT_EQ(ListDrawingLocatesInPackage(*labels).size(), 1u);
}

// A fresh parse and a reload of its cache form list the same blocks in body
// order, figure placeholders and figure ordinals included.
TEST_F(ReadingFidelity, FreshAndCachedParsesListTheSameBlocks) {
  // The built package brings marks, an empty cell and a picture into the comparison; the shared
  // documents add real structure.
  std::vector<std::string> paths = {Package("order.docx", false)};
  for (const auto& entry : std::filesystem::directory_iterator(TEST_DOCUMENTS_DIR)) {
    if (entry.path().extension() == ".docx") paths.push_back(entry.path().string());
  }
  for (const std::string& path : paths) {
    for (const char* engine : {"quenbar", "xml"}) {
      SCOPED_TRACE(path + " " + engine);
      auto fresh = ParseWithEngine({}, path, engine);
      ASSERT_TRUE(fresh) << fresh.error().Text();
      // Goes through the encoded text and back, so anything the encoding drops is missing from the
      // reloaded side. That side then needs its own hydration to get blocks from the tree.
      auto cached = DecodeParsedDocument(EncodeParsedDocument(*(*fresh)->PrepareForParseCache()));
      ASSERT_TRUE(cached) << cached.error().Text();
      (*cached)->HydrateFromTreeCache();
      const std::vector<Block>& freshBlocks = (*fresh)->Blocks;
      // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
      ASSERT_EQ(freshBlocks.size(), (*cached)->Blocks.size());
      for (size_t i = 0; i < freshBlocks.size(); ++i) {
        const Block& f = freshBlocks[i];
        const Block& c = (*cached)->Blocks[i];
        if (std::string(engine) == "quenbar") {
          EXPECT_EQ(DumpJson(ToJson(f)), DumpJson(ToJson(c))) << i;
        } else {
          // The XML engine's flat tree keeps less style than its walker blocks;
          // the order and the texts are the same.
          EXPECT_EQ(f.BlockID + "|" + f.PathKey + "|" + f.Text, c.BlockID + "|" + c.PathKey + "|" + c.Text) << i;
        }
      }
    }
  }
}

TEST(DocxParser, XMLEngineBySwitch) {
  // Here the engine is chosen by the environment alone, through Parser::Parse, to cover the whole
  // way from the switch to the result.
  env::ScopedEnv e(kEngineEnv, "xml");
  Parser parser;
  auto r = parser.Parse({}, Doc("docx_word_toc.docx"));
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ((*r)->ParserName, "docx-xml");
  EXPECT_EQ((*r)->RawMetadata.at("docx_engine"), "xml");
  EXPECT_FALSE((*r)->Blocks.empty());
}

// Pictures keep their places in the tree, so a document read back from the
// parse cache still knows which paragraph holds which figure.
class FigureTree : public testutil::DocxTest {};

TEST_F(FigureTree, FiguresReachTheTreeAndSurviveTheCache) {
  auto picture = [](const std::string& rel) {
    return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"" + rel +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  };
  // Two placements are covered: a picture that shares a paragraph with text, and a picture alone
  // in its paragraph. Plain paragraphs on both sides show whether the order is kept.
  const std::string body = P("第一章 总则") + "<w:p><w:r><w:t>见下图所示的布置</w:t></w:r>" + picture("rId5") + "</w:p>" +
                           "<w:p>" + picture("rId6") + "</w:p>" + P("图后的说明文字");
  const std::string path = Docx("figures.docx", {{"word/document.xml", DocumentXml(body)}});
  for (const char* engine : {"quenbar", "xml"}) {
    SCOPED_TRACE(engine);
    auto r = ParseWithEngine({}, path, engine);
    ASSERT_TRUE(r) << r.error().Text();
    auto cached = ParsedDocumentFromJson(ToJson(**r));
    ASSERT_TRUE(cached) << cached.error().Text();
    // The fresh document and its copy read back from JSON must pass the same checks.
    for (const ParsedDocument* d : {r->get(), cached->get()}) {
      ASSERT_TRUE(d->Tree);
      std::string seen;
      for (const auto& n : d->Tree->Nodes) {
        seen += n->NodeType + ":" + n->Text;
        if (n->Image) seen += "#" + std::to_string(n->Image->Ordinal) + ":" + n->Image->RefID;
        seen += "\n";
      }
      EXPECT_EQ(seen,
                "paragraph:第一章 总则\nparagraph:见下图所示的布置#1:rId5\nimage:[图]#2:rId6\nparagraph:图后的说明文字\n");
    }
    // Blocks rebuilt from the cached tree carry the same figures.
    ParsedDocument reread = **cached;
    // Drops the blocks that came through the JSON, so those checked below can only come from the
    // tree.
    reread.Blocks.clear();
    reread.HydrateFromTreeCache();
    std::vector<int64_t> ordinals;
    // A block without a style counts as 0, the same as one without a figure. The four nodes
    // therefore give 0, 1, 2, 0.
    for (const Block& b : reread.Blocks) ordinals.push_back(b.Style ? b.Style->FigureOrdinal : 0);
    EXPECT_EQ(ordinals, (std::vector<int64_t>{0, 1, 2, 0}));
  }
}

}  // namespace
}  // namespace tendra::parse::docx
