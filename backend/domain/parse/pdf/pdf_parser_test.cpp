#include "backend/domain/parse/pdf/pdf_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/domain/parse/pdf/engines.h"
#include "backend/domain/parse/pdf/finalize.h"
#include "backend/domain/parse/registry.h"
#include "backend/platform/pdf/testing/minimal_pdf.h"

namespace tendra::parse::pdf {
namespace {

namespace fs = std::filesystem;
namespace mk = ::tendra::pdf::testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const fs::path kDocs = fs::path(TEST_DOCUMENTS_DIR);

// Every switch the parser and the OCR fallback read starts unset, and the program
// folder lies in a temporary folder, so no engine beside the test binary and no
// setting of the machine plays a part.
class PdfParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    for (const char* name : {"VARNEL_PDF_ENGINE", "VARNEL_OCR_ENGINE", "VARNEL_OCR_HOME", "VARNEL_OCR_LANG",
                             "VARNEL_TESSERACT", "VARNEL_TESSERACT_BIN", "VARNEL_TESSDATA_PREFIX",
                             "VARNEL_PDF_HL_DIAG", "VARNEL_HANDTEST"}) {
      Set(name, std::nullopt);
    }
    Set("XDG_CONFIG_HOME", (tmp_.Path() / "cfg").string());
    Set("TMPDIR", tmp_.Path().string());
    ASSERT_TRUE(fileio::MkdirAll(tmp_.Path() / "prog"));
    paths::SetProgramDirOverride(tmp_.Path() / "prog");
  }
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    while (!env_.empty()) env_.pop_back();
  }
  void Set(const std::string& name, std::optional<std::string> value) {
    env_.push_back(std::make_unique<env::ScopedEnv>(name, std::move(value)));
  }
  fs::path Copy(const fs::path& from, const std::string& name) {
    fs::path to = tmp_.Path() / name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  }
  fs::path Write(const mk::Spec& spec, const std::string& name) {
    fs::path p = tmp_.Path() / name;
    EXPECT_TRUE(mk::Write(p, spec).has_value());
    return p;
  }
  static mk::Text U(std::string text, double y) { return mk::Text{72, y, 12, std::move(text), mk::Font::kUnicode}; }

  fileio::TempDir tmp_{"pdf-parser-test"};
  std::vector<std::unique_ptr<env::ScopedEnv>> env_;
};

TEST_F(PdfParserTest, EngineSwitch) {
  struct Case {
    std::optional<std::string> value;
    std::string engine;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "folioscan"}, {"", "folioscan"},          {" Legacy ", "rastovelle"},
      {"PDF", "rastovelle"},       {"rastovelle", "rastovelle"}, {"\tRASTOVELLE\n", "rastovelle"},
      {"folio-scan", "folioscan"}, {"FOLIOSCAN", "folioscan"},   {"ocr", "folioscan"},
  };
  Parser parser;
  EXPECT_EQ(parser.SupportedFormats(), std::vector<std::string>{".pdf"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    env::ScopedEnv e(kEngineEnv, c.value);
    EXPECT_EQ(SelectedEngine(), c.engine);
    EXPECT_EQ(parser.Name(), "pdf-" + c.engine);
  }
}

TEST_F(PdfParserTest, EngineNamesAreTakenExactly) {
  const fs::path file = kDocs / "pdf-zh-fraction.pdf";
  for (const std::string engine : {"Folioscan", "legacy", " rastovelle", ""}) {
    auto res = ParseWithEngine({}, file.string(), engine);
    ASSERT_FALSE(res.has_value()) << engine;
    EXPECT_EQ(res.error().Text(), "[ERR_INVALID_ARG] 未知 PDF 引擎: " + engine);
  }
}

TEST_F(PdfParserTest, CancelledBeforeAnythingIsOpened) {
  std::stop_source stop;
  stop.request_stop();
  for (const char* engine : {"folioscan", "rastovelle", "nonsense"}) {
    auto res = ParseWithEngine(stop.get_token(), (tmp_.Path() / "missing.pdf").string(), engine);
    ASSERT_FALSE(res.has_value());
    EXPECT_TRUE(IsCancellation(res.error())) << res.error().Text();
  }
}

TEST_F(PdfParserTest, ScanErrorTest) {
  EXPECT_TRUE(isScanPDFError(Error(kErrPDFNoText)));
  EXPECT_TRUE(isScanPDFError(Error::Wrap("parse with pdf-folioscan", Error(kErrPDFNoText))));
  EXPECT_TRUE(isScanPDFError(Error("疑似扫描件")));
  EXPECT_FALSE(isScanPDFError(Error("[ERR_PARSE_FAILED] Folioscan 页 2 解析失败: read page 2: damaged")));
  EXPECT_FALSE(isScanPDFError(Error("")));
}

// Both engines on the Chinese fixtures, as the registry runs the parser.
TEST_F(PdfParserTest, BothEnginesReadTheChineseFixtures) {
  auto reg = NewRegistry();
  reg->Register(std::make_shared<Parser>());
  for (const std::string engine : {"folioscan", "rastovelle"}) {
    SCOPED_TRACE(engine);
    env::ScopedEnv e(kEngineEnv, engine);
    auto res = reg->Parse({}, (kDocs / "pdf-zh-report.pdf").string());
    ASSERT_TRUE(res.has_value()) << res.error().Text();
    const ParsedDocument& d = **res;
    EXPECT_EQ(d.ParserName, "pdf-" + engine);
    EXPECT_EQ(d.RawMetadata.at("pdf_engine"), engine);
    EXPECT_EQ(d.RawMetadata.at("page_count"), "4");
    EXPECT_EQ(d.RawMetadata.at("header_text"), "某某项目投标文件");
    EXPECT_EQ(d.RawMetadata.at("structure_pass_version"), "sp06");
    EXPECT_THAT(d.PlainText, HasSubstr("本项目为某某市政道路改造工程，工期一百二十日历天。"));
    EXPECT_THAT(d.PlainText, HasSubstr("施工单位将按照国家现行规范组织施工，确保工程质量与安全。"));

    std::vector<std::string> tokens;
    for (const Block& b : d.Blocks) {
      if (b.Style && b.Style->TOCEntry && !b.Style->TOCPageToken.empty()) tokens.push_back(b.Style->TOCPageToken);
      // The footers "第 N 页" are the printed labels.
      EXPECT_EQ(b.PageLabel, std::to_string(b.Page)) << b.Text;
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"3", "4"}));
  }

  for (const std::string engine : {"folioscan", "rastovelle"}) {
    SCOPED_TRACE(engine);
    auto res = ParseWithEngine({}, (kDocs / "pdf-zh-fraction.pdf").string(), engine);
    ASSERT_TRUE(res.has_value()) << res.error().Text();
    EXPECT_EQ((*res)->RawMetadata.at("pdf_orientation"), "landscape");
    EXPECT_THAT((*res)->PlainText, HasSubstr("质保期内免费维修，响应时间不超过二十四小时。"));
    ASSERT_FALSE((*res)->Blocks.empty());
    EXPECT_EQ((*res)->Blocks.back().PageLabel, "3");
  }
}

// A bid letter set at double line spacing, exported from Word's format by
// LibreOffice (tools/fixtures/make_pdf_paragraph_fixtures.sh): every line is a
// block of its own, 31.6 points below the one before. A paragraph's last line of
// two to four characters stays in its paragraph; a full line that ends no
// sentence stays apart from the paragraph an empty line below it, and the short
// caption an empty line below another is a lone fragment, dropped.
TEST_F(PdfParserTest, DoubleSpacedParagraphsKeepTheirShortLastLine) {
  auto res = ParseWithEngine({}, (kDocs / "pdf_para_double.pdf").string(), "folioscan");
  ASSERT_TRUE(res.has_value()) << res.error().Text();
  std::vector<std::string> texts;
  for (const Block& b : (*res)->Blocks) texts.push_back(b.Text);
  EXPECT_THAT(texts,
              ::testing::ElementsAre(
                  "第一章 投标函",
                  "我方已仔细研究了本项目招标文件的全部内容愿意按照合同约定实施完成承包工程及其保修工作。",
                  "我方承诺在投标有效期内不修改也不撤销投标文件并保证工程质量达到合格标准投标有效期自投标截止之日起"
                  "计算为一百二十日历天总工期为一百五十日历天并在中标后按期与招标人正式签约。",
                  "以上投标总报价已包含设备运输保险安装调试培训及三年质保期内的全部人工材料机械管理利润税金。",
                  "我方对招标文件中关于工期质量安全文明施工及环境保护等各项要求的逐条响应说明详见以下",
                  "施工组织设计按照分区分段先地下后地上的顺序编制，关键线路上的工序安排双作业面同步推进，并预留十天的"
                  "雨季施工缓冲时间。",
                  "项目部设置质量管理部安全管理部工程技术部物资设备部和综合办公室五个职能部门各部门在"));
}

// Answers every scan with one paragraph and counts the files it was asked about.
class CountingScanReader final : public ScanReader {
 public:
  explicit CountingScanReader(bool succeed) : succeed_(succeed) {}
  Result<ParsedDocumentPtr> ReadScan(const CancelToken&, const std::string& path) const override {
    asked.push_back(path);
    if (!succeed_) return Fail("scan reader: 未识别到文本");
    auto d = std::make_shared<ParsedDocument>();
    d->ParserName = "pdf-ocr-counting";
    d->PlainText = "扫描页识别出的正文内容";
    return ParsedDocumentPtr(d);
  }
  mutable std::vector<std::string> asked;

 private:
  bool succeed_;
};

// Without a reader, and when the reader fails, the engine's no-text error stays.
TEST_F(PdfParserTest, ScanWithOcrOffGivesTheNoTextError) {
  fs::path scan = Copy(kDocs / "scan-zh-en.pdf", "scan.pdf");
  CountingScanReader failing(false);
  for (const char* engine : {"folioscan", "rastovelle"}) {
    for (const ScanReader* reader : {static_cast<const ScanReader*>(nullptr), static_cast<const ScanReader*>(&failing)}) {
      auto res = ParseWithEngine({}, scan.string(), engine, reader);
      ASSERT_FALSE(res.has_value()) << engine;
      EXPECT_EQ(res.error().Text(), "[ERR_PARSE_FAILED] PDF 未提取到文本（可能是扫描件）");
    }
  }
  EXPECT_EQ(failing.asked.size(), 2u);
  auto viaParser = Parser().Parse({}, scan.string());
  ASSERT_FALSE(viaParser.has_value());
  EXPECT_EQ(viaParser.error().Text(), kErrPDFNoText);
}

// Pages of page numbers and short fragments only count as a scan, so the scan
// reader is asked; a page that cannot be read is a damaged file, which it is not
// asked about.
TEST_F(PdfParserTest, WhenOcrIsAsked) {
  auto reader = std::make_shared<CountingScanReader>(true);
  // The noise is drawn invisible (render mode 3), as a scanner's text layer is, so
  // the page renderer needs no font for it.
  mk::Spec noise;
  noise.pages.push_back({});
  noise.pages[0].extraContent = "BT 3 Tr /F1 12 Tf 72 400 Td (12) Tj ET\n";
  fs::path noisePdf = Write(noise, "noise.pdf");
  for (const char* engine : {"folioscan", "rastovelle"}) {
    auto res = ParseWithEngine({}, noisePdf.string(), engine, reader.get());
    ASSERT_TRUE(res.has_value()) << res.error().Text();
    EXPECT_EQ((*res)->ParserName, "pdf-ocr-counting");
    EXPECT_EQ((*res)->PlainText, "扫描页识别出的正文内容");
  }
  auto viaParser = Parser(reader).Parse({}, noisePdf.string());
  ASSERT_TRUE(viaParser.has_value()) << viaParser.error().Text();
  EXPECT_EQ(reader->asked.size(), 3u);

  mk::Spec flood;
  flood.pages.push_back({{U("第一章 总则说明文字", 700)}});
  flood.pages.push_back({});
  flood.pages[1].extraContent =
      "BT /F1 1 Tf (" + std::string(static_cast<size_t>(::tendra::pdf::kMaxPageChars) + 10, 'x') + ") Tj ET\n";
  reader->asked.clear();
  auto res = ParseWithEngine({}, Write(flood, "flood.pdf").string(), "folioscan", reader.get());
  ASSERT_FALSE(res.has_value());
  EXPECT_THAT(res.error().Text(), StartsWith("[ERR_PARSE_FAILED] Folioscan 页 2 解析失败: "));
  EXPECT_TRUE(reader->asked.empty());
}

}  // namespace
}  // namespace tendra::parse::pdf
