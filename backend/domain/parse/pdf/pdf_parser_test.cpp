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
const fs::path kFakeEngine = fs::path(TEST_SOURCE_ROOT) / "backend/domain/ocr/testdata/fake-tesseract.sh";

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

TEST_F(PdfParserTest, ScanWithOcrOffGivesTheNoTextError) {
  Set("VARNEL_OCR_ENGINE", "off");
  fs::path scan = Copy(kDocs / "scan-zh-en.pdf", "scan.pdf");
  for (const char* engine : {"folioscan", "rastovelle"}) {
    auto res = ParseWithEngine({}, scan.string(), engine);
    ASSERT_FALSE(res.has_value()) << engine;
    EXPECT_EQ(res.error().Text(), "[ERR_PARSE_FAILED] PDF 未提取到文本（可能是扫描件）");
  }
  auto viaParser = Parser().Parse({}, scan.string());
  ASSERT_FALSE(viaParser.has_value());
  EXPECT_EQ(viaParser.error().Text(), kErrPDFNoText);
}

// The real engine reads the scanned fixture once the switch turns OCR on.
TEST_F(PdfParserTest, ScanFallsBackToOcr) {
  Set("VARNEL_OCR_ENGINE", "auto");
  fs::path scan = Copy(kDocs / "scan-zh-en.pdf", "scan.pdf");
  auto res = Parser().Parse({}, scan.string());
  ASSERT_TRUE(res.has_value()) << res.error().Text();
  const ParsedDocument& d = **res;
  EXPECT_EQ(d.ParserName, "pdf-ocr-tesseract");
  EXPECT_EQ(d.ParseVersion, 1);
  EXPECT_FALSE(d.Tree);
  EXPECT_EQ(d.RawMetadata.count("structure_pass_version"), 0u);
  EXPECT_EQ(d.RawMetadata.at("force_ocr"), "1");
  ASSERT_FALSE(d.Blocks.empty());
  for (const Block& b : d.Blocks) EXPECT_EQ(b.PathKey, "") << b.Text;
  EXPECT_THAT(d.PlainText, HasSubstr("招标文件"));
  // The scan is read at its own 150 dpi, where the engine may join the two words.
  EXPECT_THAT(d.PlainText, HasSubstr("Tender"));
  EXPECT_THAT(d.PlainText, HasSubstr("Chapter One"));
  // Nothing is left beside the user's file.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp_.Path())) names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("scan.pdf", "prog"));
}

// Pages of page numbers and short fragments only count as a scan, so OCR is
// asked; a page that cannot be read is a damaged file, which OCR is not asked about.
TEST_F(PdfParserTest, WhenOcrIsAsked) {
  fs::path bin = tmp_.Path() / "engine" / "tesseract";
  ASSERT_TRUE(fileio::MkdirAll(bin.parent_path()));
  fs::copy_file(kFakeEngine, bin);
  fs::permissions(bin, fs::perms::owner_all);
  fs::path out = tmp_.Path() / "engine" / "out.txt";
  ASSERT_TRUE(fileio::WriteFileAtomic(out, "扫描页识别出的正文内容\f"));
  fs::path log = tmp_.Path() / "engine" / "log.txt";
  Set("VARNEL_TESSERACT_BIN", bin.string());
  Set("VARNEL_OCR_ENGINE", "tesseract");
  Set("FAKE_TESS_OUT", out.string());
  Set("FAKE_TESS_LOG", log.string());

  // The noise is drawn invisible (render mode 3), as a scanner's text layer is, so
  // the page renderer needs no font for it.
  mk::Spec noise;
  noise.pages.push_back({});
  noise.pages[0].extraContent = "BT 3 Tr /F1 12 Tf 72 400 Td (12) Tj ET\n";
  fs::path noisePdf = Write(noise, "noise.pdf");
  for (const char* engine : {"folioscan", "rastovelle"}) {
    auto res = ParseWithEngine({}, noisePdf.string(), engine);
    ASSERT_TRUE(res.has_value()) << res.error().Text();
    EXPECT_EQ((*res)->ParserName, "pdf-ocr-tesseract");
    EXPECT_EQ((*res)->PlainText, "扫描页识别出的正文内容");
  }

  mk::Spec flood;
  flood.pages.push_back({{U("第一章 总则说明文字", 700)}});
  flood.pages.push_back({});
  flood.pages[1].extraContent =
      "BT /F1 1 Tf (" + std::string(static_cast<size_t>(::tendra::pdf::kMaxPageChars) + 10, 'x') + ") Tj ET\n";
  ASSERT_TRUE(fileio::WriteFileAtomic(log, ""));
  auto res = ParseWithEngine({}, Write(flood, "flood.pdf").string(), "folioscan");
  ASSERT_FALSE(res.has_value());
  EXPECT_THAT(res.error().Text(), StartsWith("[ERR_PARSE_FAILED] Folioscan 页 2 解析失败: "));
  auto logText = fileio::ReadFile(log, 1 << 20);
  ASSERT_TRUE(logText.has_value());
  EXPECT_EQ(*logText, "");
}

}  // namespace
}  // namespace tendra::parse::pdf
