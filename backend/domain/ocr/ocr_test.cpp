/*
 * Checks OCR from provider selection to finished document, mostly against a fake engine script and
 * at the end against the installed Tesseract. The fixture steers everything through environment
 * variables: the VARNEL_* ones choose the engine, the FAKE_TESS_* ones tell the script what to
 * answer. The script logs each call, and ReadCalls turns that log into records from which tests
 * verify arguments, environment and page order. Because availability is remembered for the whole
 * process, a test that needs a new answer must install the engine at a new path. Variables must be
 * set before a provider is made or selected.
 */
#include "backend/domain/ocr/ocr.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"

namespace tendra::ocr {
namespace {

namespace fs = std::filesystem;

// Tests never start this original. InstallFake copies it first, so that every copy has its own
// path and with it its own entry in the availability cache.
const fs::path kFakeEngine = fs::path(TEST_DATA_DIR) / "fake-tesseract.sh";
// Three pages, the second of them blank. Several tests rely on both facts, for example on a
// page_count of 2 while the last block is on page 3.
const fs::path kScanPdf = fs::path(TEST_DOCUMENTS_DIR) / "scan-zh-en.pdf";
const fs::path kScanPng = fs::path(TEST_DOCUMENTS_DIR) / "scan-zh-en.png";

// One call of the fake engine, as it logged it.
struct Call {
  // Without the program's own name: args[0] is "--version" for an availability check, otherwise
  // the picture or the list file to read.
  std::vector<std::string> args;
  // Stays nullopt when the log has no line for the variable, which keeps "not logged" apart from
  // an empty value.
  std::optional<std::string> tessdataPrefix;
  std::optional<std::string> threadLimit;
  // The page pictures named in the list file, in the order of the log; empty for a version check.
  std::vector<std::string> listed;
  std::vector<int> widths;  // of the listed pictures, in pixels
  std::vector<std::string> missing;
};

// Reads the log line by line. A "call" line opens a new record and the lines after it fill that
// record, until the next "call". Unknown lines are skipped, and a log that does not exist gives an
// empty vector.
std::vector<Call> ReadCalls(const fs::path& log) {
  std::vector<Call> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line == "call") {
      calls.emplace_back();
    } else if (calls.empty()) {
      // Lines before the first "call" belong to no record; without this branch calls.back() would
      // be used on an empty vector.
      continue;
    } else if (line.starts_with("arg ")) {
      // Each substr offset in this chain is the length of the prefix just tested: "arg " has 4
      // characters, so "arg --psm" gives "--psm", and "env TESSDATA_PREFIX=" has 20. Change both
      // together.
      calls.back().args.push_back(line.substr(4));
    } else if (line.starts_with("env TESSDATA_PREFIX=")) {
      calls.back().tessdataPrefix = line.substr(20);
    } else if (line.starts_with("env OMP_THREAD_LIMIT=")) {
      calls.back().threadLimit = line.substr(21);
    } else if (line.starts_with("listed ")) {
      calls.back().listed.push_back(line.substr(7));
    } else if (line.starts_with("width ")) {
      calls.back().widths.push_back(std::stoi(line.substr(6)));
    } else if (line.starts_with("missing ")) {
      calls.back().missing.push_back(line.substr(8));
    }
  }
  return calls;
}

// Replaces an existing file. The stream is a temporary that closes at the end of its statement, so
// the content is on hand for a child process as soon as this returns. Binary mode keeps line ends
// as given.
void WriteText(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// A PDF of blank, small pages, written out by hand.
std::string BlankPdf(int pages) {
  // Objects are numbered by the order of the object() calls: 1 is the catalog, 2 the page tree, 3
  // and up the pages. The references "2 0 R" and "3 + i" are written out by hand and depend on
  // that order.
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    // The offset is taken before the text is appended, so it points at the first digit of the
    // object's number. Pushing it first also makes offsets.size() the number itself: the first
    // object gets 1 and starts at byte 9, right after the header line.
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // For two pages this gives "3 0 R 4 0 R ".
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  // 144 points are 2 inches, so a page rendered at 300 dpi is 600 pixels wide. The test of long
  // PDFs checks that width.
  for (int i = 0; i < pages; ++i) object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] >>");
  const size_t xref = out.size();
  // The table counts one entry more than there are objects, because entry 0 is the head of the
  // free list. A PDF of 26 pages has 28 objects and 29 entries.
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string num = std::to_string(off);
    // An entry is 20 bytes long: ten digits, a space, five digits, a space, "n", a space and the
    // line end. Offset 9 becomes "0000000009". The padding needs offsets of at most ten digits,
    // since the subtraction is unsigned.
    out += std::string(10 - num.size(), '0') + num + " 00000 n \n";
  }
  // The number after startxref is the byte offset of the word "xref", which is why it was saved
  // before the table was appended.
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The folder search goes by the file's name and kind, so the content can be any text while the
// fake engine is the one that runs.
void MakeTrainedData(const fs::path& dir) { WriteText(dir / "eng.traineddata", "not a real model"); }

// Every test starts from a clean OCR environment: no switch set, a search path
// without any engine, the program "installed" in an empty folder, temporary files
// under a folder of the test's own, and the fake engine's log in place.
class OcrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made before TMPDIR is redirected below. This folder therefore lies outside root_/tmp, which
    // tests expect to be empty once a PDF has been read.
    tmp_ = std::make_unique<fileio::TempDir>("tendra-ocr-test");
    ASSERT_TRUE(tmp_->Ok());
    root_ = tmp_->Path();
    // Values from the developer's own shell would otherwise decide which engine is chosen. Each
    // Unset also stores the old value, which TearDown puts back.
    for (const char* name : {"VARNEL_OCR_ENGINE", "VARNEL_OCR_HOME", "VARNEL_OCR_LANG", "VARNEL_TESSERACT",
                             "VARNEL_TESSERACT_BIN", "VARNEL_TESSDATA_PREFIX", "TESSDATA_PREFIX",
                             "FAKE_TESS_VERSION_FAIL", "FAKE_TESS_VERSION_HANG", "FAKE_TESS_HANG", "FAKE_TESS_FAIL",
                             "FAKE_TESS_OUT", "FAKE_TESS_ECHO_LIST", "FAKE_TESS_PAGES", "OMP_THREAD_LIMIT"}) {
      Unset(name);
    }
    fs::create_directories(root_ / "emptybin");
    fs::create_directories(root_ / "prog");
    fs::create_directories(root_ / "tmp");
    // An existing folder without programs, so a Tesseract installed on the machine cannot be found
    // by accident.
    Set("PATH", (root_ / "emptybin").string());
    Set("TMPDIR", (root_ / "tmp").string());
    // The path is set but no file is created. Tests use this: as long as the log does not exist,
    // the fake engine has not been started.
    Set("FAKE_TESS_LOG", Log().string());
    paths::SetProgramDirOverride(root_ / "prog");
  }

  // The order matters when one variable was set more than once, because each guard restores the
  // value it found. With TESSDATA_PREFIX unset in SetUp and set later in the test, the later guard
  // must go first; the other way round, its saved value would overwrite the original one.
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    while (!env_.empty()) env_.pop_back();  // restore in reverse order
  }

  // The value holds until TearDown, unlike a local ScopedEnv, which ends with its block. Setting a
  // name again is fine: the new guard goes on top of the old one.
  void Set(const std::string& name, const std::string& value) {
    env_.push_back(std::make_unique<env::ScopedEnv>(name, value));
  }
  void Unset(const std::string& name) { env_.push_back(std::make_unique<env::ScopedEnv>(name, std::nullopt)); }

  // Copies the fake engine to dir/name, executable.
  fs::path InstallFake(const fs::path& dir, const std::string& name = "tesseract") {
    // A file of the same name is overwritten, but a cached availability answer for that path
    // stays. Use another folder when the answer should differ.
    fs::create_directories(dir);
    fs::path to = dir / name;
    fs::copy_file(kFakeEngine, to, fs::copy_options::overwrite_existing);
    // The copy is started as a program, so its execute permission is set here and does not depend
    // on that of the source file.
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    return to;
  }

  // A fresh fake engine (its own path, so its availability is not cached yet)
  // chosen through VARNEL_TESSERACT_BIN with OCR switched on.
  std::shared_ptr<TesseractProvider> FakeProvider(const std::string& where = "fake") {
    fs::path bin = InstallFake(root_ / where);
    // Both variables must be set before NewTesseractProvider below, which takes the engine's path
    // from the environment. They stay set afterwards, so SelectedProvider finds the same engine
    // later in the test.
    Set("VARNEL_TESSERACT_BIN", bin.string());
    Set("VARNEL_OCR_ENGINE", "tesseract");
    auto p = std::make_shared<TesseractProvider>(NewTesseractProvider());
    EXPECT_EQ(p->Binary, bin.string());
    return p;
  }

  // The engine prints this for every recognition.
  void EngineOutput(std::string_view out) {
    // The file name is always the same, so a second call replaces the text for all later runs. A
    // PDF read in several batches gets the whole text once per batch, not divided among them.
    fs::path file = root_ / "engine-output.txt";
    WriteText(file, out);
    Set("FAKE_TESS_OUT", file.string());
  }

  // A copy of the scanned PDF alone in a folder of its own.
  fs::path ScanCopy() {
    // A second call in the same test overwrites the copy and returns the same path, so nothing is
    // added to the folder's listing.
    fs::path dir = root_ / "docs";
    fs::create_directories(dir);
    fs::copy_file(kScanPdf, dir / "bid.pdf", fs::copy_options::overwrite_existing);
    return dir / "bid.pdf";
  }

  std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    // Directory iteration has no defined order; sorting makes the result comparable with a literal
    // list.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Log() const { return root_ / "engine.log"; }

  // Owns the folder that everything below root_ lives in, so it must outlast each engine run of
  // the test.
  std::unique_ptr<fileio::TempDir> tmp_;
  fs::path root_;
  // Oldest guard first. The selection test cuts this back to an earlier size between its cases.
  std::vector<std::unique_ptr<env::ScopedEnv>> env_;
};

// ---- provider selection ---------------------------------------------------------

TEST_F(OcrTest, ProviderSelectionFollowsTheSwitches) {
  // The rows are filled by position, so a new field belongs at the end, with a default, or every
  // row changes its meaning.
  struct Case {
    std::string name;
    std::optional<std::string> engine;      // VARNEL_OCR_ENGINE
    std::optional<std::string> tesseract;   // VARNEL_TESSERACT
    bool bin = false;                       // the fake through VARNEL_TESSERACT_BIN
    bool home = false;                      // the fake through VARNEL_OCR_HOME
    bool beside = false;                    // the fake in <program>/ocr
    bool onPath = false;                    // the fake on $PATH
    bool brokenEngine = false;              // its --version fails
    std::string want;                       // provider name
    // A key of the "where" map filled in the loop, not a path.
    std::string wantBinary;                 // "bin", "home", "beside", "path" or ""
    bool wantBundled = false;
  } cases[] = {
      {"off with blanks beats a working engine", " Off ", "1", false, false, true, true, false, "noop", ""},
      {"none", "none", "1", true, false, false, false, false, "noop", ""},
      {"noop", "NOOP", "1", true, false, false, false, false, "noop", ""},
      {"tesseract with no engine anywhere", "tesseract", std::nullopt, false, false, false, false, false, "noop", ""},
      {"tesseract in capitals with the bin", "TESSERACT", std::nullopt, true, false, false, false, false,
       "tesseract", "bin"},
      {"auto finds the engine on the path", "auto", std::nullopt, false, false, false, true, false, "tesseract",
       "path"},
      {"tess with a broken engine", "tess", std::nullopt, true, false, false, false, true, "noop", ""},
      {"unset with only the bin", std::nullopt, std::nullopt, true, false, false, false, false, "noop", ""},
      {"unset with only the engine beside the program", std::nullopt, std::nullopt, false, false, true, false,
       false, "noop", ""},
      {"unset, VARNEL_TESSERACT and the bin", std::nullopt, "1", true, false, false, false, false, "tesseract",
       "bin"},
      {"blanks are a value for VARNEL_TESSERACT", std::nullopt, "  ", true, false, false, false, false,
       "tesseract", "bin"},
      {"unset, VARNEL_TESSERACT and the engine beside the program", std::nullopt, "yes", false, false, true, true,
       false, "tesseract", "beside", true},
      {"unset, VARNEL_TESSERACT and the path", std::nullopt, "yes", false, false, false, true, false, "tesseract",
       "path"},
      {"unset, VARNEL_OCR_HOME", std::nullopt, std::nullopt, false, true, false, false, false, "tesseract", "home"},
      {"an unknown word leaves it to the others", "maybe", std::nullopt, true, false, false, false, false, "noop",
       ""},
      {"an empty VARNEL_TESSERACT is not set", std::nullopt, "", true, false, false, false, false, "noop", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets engines at paths of its own, so no cached answer leaks.
    const fs::path base = root_ / ("case" + std::to_string(n++));
    // The size with the fixture's guards alone. At the end of a case the vector is cut back to it,
    // so no switch of one case reaches the next.
    const size_t mark = env_.size();
    // The folder exists only for cases with an engine beside the program. The override stays until
    // the next case replaces it or TearDown removes it.
    paths::SetProgramDirOverride(base / "prog");
    std::map<std::string, std::string> where;
    if (c.engine) Set("VARNEL_OCR_ENGINE", *c.engine);
    if (c.tesseract) Set("VARNEL_TESSERACT", *c.tesseract);
    if (c.bin) {
      where["bin"] = InstallFake(base / "bin").string();
      Set("VARNEL_TESSERACT_BIN", where["bin"]);
    }
    if (c.home) {
      where["home"] = InstallFake(base / "home").string();
      Set("VARNEL_OCR_HOME", (base / "home").string());
    }
    if (c.beside) where["beside"] = InstallFake(base / "prog" / "ocr").string();
    if (c.onPath) {
      where["path"] = InstallFake(base / "path").string();
      // The first entry does not exist, so the search has to go on to the second one.
      Set("PATH", "/nonexistent:" + (base / "path").string());
    }
    if (c.brokenEngine) Set("FAKE_TESS_VERSION_FAIL", "1");

    // Called after all switches are set, since the choice is made from the environment of this
    // moment.
    ProviderPtr p = SelectedProvider();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name(), c.want);
    if (c.want == "tesseract") {
      auto tess = std::dynamic_pointer_cast<const TesseractProvider>(p);
      ASSERT_NE(tess, nullptr);
      // A key that the case did not install gives an empty string here, so a wrong row fails
      // instead of passing.
      EXPECT_EQ(tess->Binary, where[c.wantBinary]);
      EXPECT_EQ(tess->Bundled, c.wantBundled);
      EXPECT_EQ(tess->Lang, "chi_sim+eng");
      EXPECT_TRUE(p->Available());
    } else {
      EXPECT_FALSE(p->Available());
    }
    while (env_.size() > mark) env_.pop_back();
  }
}

TEST_F(OcrTest, NoopProviderRefusesAtOnce) {
  NoopProvider noop;
  EXPECT_FALSE(noop.Available());
  EXPECT_EQ(noop.Name(), "noop");
  auto img = noop.RecognizeImage({}, kScanPng.string());
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error().Text(), "ocr: 引擎不可用");
  auto pdf = noop.RecognizePDF({}, kScanPdf.string());
  ASSERT_FALSE(pdf);
  EXPECT_TRUE(IsEngineUnavailable(pdf.error()));
  EXPECT_FALSE(fs::exists(Log()));
}

// ---- runtime resolution ------------------------------------------------------------

TEST_F(OcrTest, RuntimePrecedenceAndCleaning) {
  // Engines are installed in all four places at once. Each block below takes away the place that
  // won before, which shows the order: VARNEL_TESSERACT_BIN, VARNEL_OCR_HOME, the program's
  // folder, then $PATH.
  fs::path bin = InstallFake(root_ / "bin");
  fs::path home = root_ / "home";
  InstallFake(home);
  InstallFake(root_ / "prog" / "ocr");
  fs::path onPath = InstallFake(root_ / "path");
  Set("PATH", (root_ / "path").string());

  {
    // Blanks around the value are dropped and "x/.." is resolved. No folder "x" exists, so the
    // path has to be shortened as text, without asking the file system.
    env::ScopedEnv b("VARNEL_TESSERACT_BIN", "  " + (root_ / "x" / ".." / "bin" / "tesseract").string() + " ");
    env::ScopedEnv h("VARNEL_OCR_HOME", home.string());
    Runtime rt = ResolveRuntime();
    EXPECT_EQ(rt.Binary, bin.string());
    EXPECT_FALSE(rt.Bundled);
  }
  {
    // The slash at the end must not show up as a double slash in the engine's path.
    env::ScopedEnv h("VARNEL_OCR_HOME", home.string() + "/");
    Runtime rt = ResolveRuntime();
    EXPECT_EQ(rt.Binary, (home / "tesseract").string());
    EXPECT_FALSE(rt.Bundled);
  }
  {
    Runtime rt = ResolveRuntime();
    EXPECT_EQ(rt.Binary, (root_ / "prog" / "ocr" / "tesseract").string());
    EXPECT_TRUE(rt.Bundled);
  }
  // No variable switches this place off, so the file has to go before the search can reach $PATH.
  fs::remove(root_ / "prog" / "ocr" / "tesseract");
  {
    Runtime rt = ResolveRuntime();
    EXPECT_EQ(rt.Binary, onPath.string());
    EXPECT_FALSE(rt.Bundled);
  }
  {
    // A relative entry (or an empty one, the working folder) is never searched.
    fs::path before = fs::current_path();
    // This folder holds an engine, so the empty entry and "." would both find one if relative
    // entries were searched.
    fs::current_path(root_ / "path");
    env::ScopedEnv p("PATH", ":.:path");
    Runtime rt = ResolveRuntime();
    // The working folder belongs to the whole process, so it is put back right after the call that
    // needed it.
    fs::current_path(before);
    EXPECT_EQ(rt.Binary, "");
    EXPECT_EQ(rt.TessdataDir, "");
    EXPECT_FALSE(rt.Bundled);
  }
}

TEST_F(OcrTest, LanguageFolderIsUsedOnlyWhenItHoldsLanguageData) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& engineDir, const fs::path& other)> layout;
    // An empty string is not the same as nullopt: it sets the variable to the "other" folder
    // itself, while nullopt leaves it unset.
    std::optional<std::string> prefix;  // VARNEL_TESSDATA_PREFIX, relative to "other"
    std::string want;                   // relative to the case folder, "" for none
  } cases[] = {
      {"data beside the engine", [](auto& e, auto&) { MakeTrainedData(e); }, std::nullopt, "engine"},
      {"data in tessdata beside the engine", [](auto& e, auto&) { MakeTrainedData(e / "tessdata"); },
       std::nullopt, "engine/tessdata"},
      {"an empty tessdata folder is not data", [](auto& e, auto&) { fs::create_directories(e / "tessdata"); },
       std::nullopt, ""},
      {"a program folder without data", [](auto&, auto&) {}, std::nullopt, ""},
      {"a folder named like data is not data",
       [](auto& e, auto&) { fs::create_directories(e / "tessdata" / "eng.traineddata"); }, std::nullopt, ""},
      {"the prefix wins over data beside the engine",
       [](auto& e, auto& o) {
         MakeTrainedData(e);
         MakeTrainedData(o / "tessdata");
       },
       "", "other/tessdata"},
      {"a prefix without data gives none, even with data beside the engine",
       [](auto& e, auto& o) {
         MakeTrainedData(e);
         fs::create_directories(o);
       },
       "", ""},
      {"upper-case file names count", [](auto& e, auto&) { WriteText(e / "CHI_SIM.TRAINEDDATA", "x"); },
       std::nullopt, "engine"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path base = root_ / ("td" + std::to_string(n++));
    fs::path engineDir = base / "engine";
    fs::path bin = InstallFake(engineDir);
    c.layout(engineDir, base / "other");
    env::ScopedEnv b("VARNEL_TESSERACT_BIN", bin.string());
    // Optional, so that the variable is touched only in cases with a prefix. It lives to the end
    // of the loop body and therefore also applies to the second lookup.
    std::optional<env::ScopedEnv> p;
    if (c.prefix) p.emplace("VARNEL_TESSDATA_PREFIX", (base / "other" / *c.prefix).string());
    Runtime rt = ResolveRuntime();
    EXPECT_EQ(rt.TessdataDir, c.want.empty() ? "" : (base / c.want).string());

    // The same rules hold for VARNEL_OCR_HOME.
    env::ScopedEnv none("VARNEL_TESSERACT_BIN", std::nullopt);
    // The guard above unsets VARNEL_TESSERACT_BIN first, because it would win over
    // VARNEL_OCR_HOME. Both lookups then see the same engine folder, and a prefix still comes
    // before it.
    env::ScopedEnv h("VARNEL_OCR_HOME", engineDir.string());
    EXPECT_EQ(ResolveRuntime().TessdataDir, rt.TessdataDir);
  }
}

// ---- command lines and environment ------------------------------------------------

TEST_F(OcrTest, PictureRunHasTheExactArgumentsAndEnvironment) {
  fs::path engineDir = root_ / "eng";
  fs::path data = engineDir / "tessdata";
  MakeTrainedData(data);
  InstallFake(engineDir);
  Set("VARNEL_TESSERACT_BIN", (engineDir / "tesseract").string());
  // The blanks must be gone by the time the value reaches the "-l" argument.
  Set("VARNEL_OCR_LANG", " eng ");
  Set("TESSDATA_PREFIX", "/inherited/value");
  EngineOutput("  recognised text \n");
  TesseractProvider p = NewTesseractProvider();
  ASSERT_EQ(p.TessdataDir, data.string());

  auto text = p.RecognizeImage({}, kScanPng.string());
  ASSERT_TRUE(text) << text.error().Text();
  EXPECT_EQ(*text, "recognised text");

  auto calls = ReadCalls(Log());
  // One call for the availability check made on first use, one for the recognition itself. The
  // language data folder applies to both.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--version"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{kScanPng.string(), "stdout", "-l", "eng", "--psm", "6",
                                                     "--tessdata-dir", data.string()}));
  // A folder ending in "tessdata" is itself the prefix (the inherited one is replaced).
  for (const auto& c : calls) EXPECT_EQ(c.tessdataPrefix, data.string());
}

TEST_F(OcrTest, WithoutLanguageDataNothingIsPassedAndTheInheritedPrefixStays) {
  Set("TESSDATA_PREFIX", "/inherited/value");
  auto p = FakeProvider();
  ASSERT_EQ(p->TessdataDir, "");
  EngineOutput("x");
  // A path that starts with "-" must not read as an option of the engine.
  fs::path picture = root_ / "-l.png";
  fs::copy_file(kScanPng, picture);
  fs::path before = fs::current_path();
  // Makes the bare name "-l.png" valid as a relative path. The engine is still found, because its
  // own path is absolute.
  fs::current_path(root_);
  auto text = p->RecognizeImage({}, "-l.png");
  fs::current_path(before);
  ASSERT_TRUE(text) << text.error().Text();
  auto calls = ReadCalls(Log());
  ASSERT_EQ(calls.size(), 2u);
  // The "./" keeps the meaning of the path but stops it from starting with "-". No
  // "--tessdata-dir" follows, since no data folder was found.
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"./-l.png", "stdout", "-l", "chi_sim+eng", "--psm", "6"}));
  EXPECT_EQ(calls[1].tessdataPrefix, "/inherited/value");
}

// The engine runs of a scan, in page order (they may run in any order).
std::vector<Call> RunsByFirstPage(std::vector<Call> calls) {
  // Version checks are dropped, and the rest is sorted by the path of the list file. All lists of
  // one scan lie in the same folder and carry their first page as four digits, so the order of the
  // strings is the order of the pages.
  std::erase_if(calls, [](const Call& c) { return c.args.empty() || c.args[0] == "--version"; });
  std::sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.args[0] < b.args[0]; });
  return calls;
}

TEST_F(OcrTest, PdfPagesAreRenderedPrivatelyAndReadByListWithTheExactArguments) {
  fs::path engineDir = root_ / "eng";
  MakeTrainedData(engineDir);
  InstallFake(engineDir);
  Set("VARNEL_TESSERACT_BIN", (engineDir / "tesseract").string());
  // The engine answers with the names of the listed pictures, so every page has text here, even
  // the blank second one. That is why three pages come back and not two.
  Set("FAKE_TESS_ECHO_LIST", "1");
  TesseractProvider p = NewTesseractProvider();
  fs::path pdf = ScanCopy();

  auto pages = p.RecognizePDF({}, pdf.string());
  ASSERT_TRUE(pages) << pages.error().Text();
  ASSERT_EQ(pages->size(), 3u);

  const std::vector<Call> runs = RunsByFirstPage(ReadCalls(Log()));
  // How many runs there are depends on the machine's cores, so the checks below go run by run and
  // do not expect a certain number.
  ASSERT_FALSE(runs.empty());
  std::vector<std::string> seen;
  fs::path folder;
  for (const Call& run : runs) {
    ASSERT_EQ(run.args.size(), 8u);
    fs::path list = run.args[0];
    EXPECT_EQ(std::vector<std::string>(run.args.begin() + 1, run.args.end()),
              (std::vector<std::string>{"stdout", "-l", "chi_sim+eng", "--psm", "6", "--tessdata-dir",
                                        engineDir.string()}));
    EXPECT_EQ(run.tessdataPrefix, engineDir.string());
    // Each engine process keeps to one thread: the scan's processes share the cores.
    EXPECT_EQ(run.threadLimit, "1");
    EXPECT_TRUE(run.missing.empty());
    ASSERT_FALSE(run.listed.empty());
    // The list is named after its first picture: "page-0001" without its first five characters is
    // "0001", which gives "pages-0001.txt".
    EXPECT_EQ(list.filename(), "pages-" + fs::path(run.listed[0]).stem().string().substr(5) + ".txt");
    for (const auto& picture : run.listed) {
      EXPECT_EQ(fs::path(picture).parent_path(), list.parent_path());
      seen.push_back(fs::path(picture).filename().string());
    }
    folder = list.parent_path();
  }
  // The engines saw every page picture once, in order, in the private folder...
  EXPECT_EQ(seen, (std::vector<std::string>{"page-0001.png", "page-0002.png", "page-0003.png"}));
  // ...each rendered at the 150 dpi of its scan, not at 300 (A4 is 595.68 points wide).
  for (const Call& run : runs) {
    EXPECT_EQ(run.widths.size(), run.listed.size());
    // 595.68 / 72 * 150 is 1241 pixels; at 300 dpi it would be 2482. The tolerance of 3 allows for
    // rounding.
    for (int width : run.widths) EXPECT_NEAR(width, 595.68 / 72 * 150, 3);
  }
  EXPECT_TRUE(folder.string().starts_with((root_ / "tmp").string()));
  // ...which is gone, and nothing was written beside the document.
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
  EXPECT_EQ(Listing(pdf.parent_path()), (std::vector<std::string>{"bid.pdf"}));
}

TEST_F(OcrTest, LongPdfsAreReadInParallelRunsThatKeepThePageNumbers) {
  auto p = FakeProvider();
  fs::path pdf = root_ / "docs" / "long.pdf";
  // With kPagesPerRun at 8 these are 26 pages, which need at least four runs and do not divide
  // evenly.
  const int total = 3 * kPagesPerRun + 2;
  WriteText(pdf, BlankPdf(total));
  Set("FAKE_TESS_ECHO_LIST", "1");
  auto pages = p->RecognizePDF({}, pdf.string());
  ASSERT_TRUE(pages) << pages.error().Text();
  ASSERT_EQ(pages->size(), size_t(total));
  for (size_t i = 0; i < pages->size(); ++i) {
    // Each page's text is the name of the picture the engine read for it.
    EXPECT_EQ((*pages)[i].Page, int64_t(i + 1));
    EXPECT_EQ((*pages)[i].Text, fmt::format("page-{:04d}.png", i + 1));
  }
  // Pages that are no pictures are rendered at 300 dpi (the pages are 144 points wide).
  for (const Call& run : ReadCalls(Log())) {
    // Version checks are in the log too; they have neither pictures nor widths, so both sizes are
    // 0 and the loop below does nothing.
    EXPECT_EQ(run.widths.size(), run.listed.size());
    // 144 points are 2 inches, which makes 600 pixels.
    for (int width : run.widths) EXPECT_EQ(width, 600);
  }
  // Consecutive pages per run, no run above kPagesPerRun, every page read once.
  const std::vector<Call> runs = RunsByFirstPage(ReadCalls(Log()));
  // A loose lower bound on how far the work is spread: 8 cores ask for at least 4 runs, 1 core for
  // none. hardware_concurrency may return 0 when it does not know, hence the 1u.
  EXPECT_GE(runs.size(), std::min<size_t>(size_t(total), std::max(1u, std::thread::hardware_concurrency())) / 2);
  // Counts on across all runs, so a gap, a repeated page or a wrong order fails at the first
  // picture concerned.
  int nextPage = 1;
  for (const Call& run : runs) {
    EXPECT_LE(run.listed.size(), size_t(kPagesPerRun));
    for (const auto& picture : run.listed) {
      EXPECT_EQ(fs::path(picture).filename(), fmt::format("page-{:04d}.png", nextPage));
      ++nextPage;
    }
  }
  EXPECT_EQ(nextPage, total + 1);
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

// ---- availability ----------------------------------------------------------------------

TEST_F(OcrTest, AvailabilityIsCheckedOnceAndRemembered) {
  auto good = FakeProvider("good");
  EXPECT_TRUE(good->Available());
  EXPECT_TRUE(good->Available());
  // A copy has the same Binary and TessdataDir and so the same key. It is answered from the cache,
  // which leaves a single call in the log after three questions.
  TesseractProvider sameKey = *good;
  EXPECT_TRUE(sameKey.Available());
  EXPECT_EQ(ReadCalls(Log()).size(), 1u);

  // A failed check is remembered too: the engine is not asked again.
  Set("FAKE_TESS_VERSION_FAIL", "1");
  auto bad = FakeProvider("bad");
  EXPECT_FALSE(bad->Available());
  EXPECT_FALSE(bad->Available());
  EXPECT_EQ(ReadCalls(Log()).size(), 2u);

  // The same engine with another language folder is another key.
  TesseractProvider otherData = *bad;
  // The folder does not exist and is not passed to the engine, yet it is part of the key, so a new
  // check runs.
  otherData.TessdataDir = (root_ / "data").string();
  EXPECT_FALSE(otherData.Available());
  EXPECT_EQ(ReadCalls(Log()).size(), 3u);
  // TessdataDir is empty, so the key ends with the NUL. It is built with a count because a plain
  // "\0" literal would convert to an empty string.
  EXPECT_EQ(good->availKey(), good->Binary + std::string(1, '\0'));
}

TEST_F(OcrTest, AvailabilityWithoutARunAndWithABareName) {
  TesseractProvider missing;
  missing.Binary = (root_ / "nowhere" / "tesseract").string();
  EXPECT_FALSE(missing.Available());
  TesseractProvider blank;
  blank.Binary = "  ";
  EXPECT_FALSE(blank.Available());
  // Neither the missing file nor the blank name led to a start of the engine.
  EXPECT_FALSE(fs::exists(Log()));

  // A bare name is not a file we can check: it is run, found on the path.
  InstallFake(root_ / "path", "tendra-fake-tesseract");
  Set("PATH", (root_ / "path").string());
  Set("VARNEL_TESSERACT_BIN", "tendra-fake-tesseract");
  TesseractProvider bare = NewTesseractProvider();
  EXPECT_EQ(bare.Binary, "tendra-fake-tesseract");
  EXPECT_TRUE(bare.Available());
  auto calls = ReadCalls(Log());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--version"}));
}

TEST_F(OcrTest, ConcurrentChecksAgree) {
  auto p = FakeProvider("shared");
  // One int per thread, so the threads write to separate objects; the packed bits of a
  // vector<bool> would be a data race. A -1 left over would mean that a thread gave no answer.
  std::vector<int> answers(8, -1);
  {
    // The inner scope joins the threads before the answers are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { answers[i] = p->Available() ? 1 : 0; });
  }
  EXPECT_EQ(answers, std::vector<int>(8, 1));
  // Any number from 1 to 8 is possible, because the cache is not locked while an engine runs and
  // several threads may start a check. From here on the number must not grow.
  const size_t checks = ReadCalls(Log()).size();
  EXPECT_GE(checks, 1u);
  EXPECT_TRUE(p->Available());
  EXPECT_EQ(ReadCalls(Log()).size(), checks);
}

TEST_F(OcrTest, AHangingVersionCheckEndsAsUnavailable) {
  Set("FAKE_TESS_VERSION_HANG", "1");
  auto p = FakeProvider("hangs");
  // Waits for the full kVersionCheckTimeout, so this test takes about ten seconds.
  EXPECT_FALSE(p->Available());
  Set("VARNEL_TESSERACT", "1");
  // Engine path and data folder are the same as before, so the remembered failure answers and the
  // wait is not repeated.
  EXPECT_EQ(SelectedProvider()->Name(), "noop");
}

// ---- page texts --------------------------------------------------------------------------

TEST(OcrPageTexts, ScanResolutionStaysBetween150And300Dpi) {
  EXPECT_DOUBLE_EQ(scanRenderDpi(std::nullopt), 300);
  EXPECT_DOUBLE_EQ(scanRenderDpi(200), 200);
  EXPECT_DOUBLE_EQ(scanRenderDpi(72), 150);
  EXPECT_DOUBLE_EQ(scanRenderDpi(600), 300);
}

// "A\f\fB\f" splits into "A", "", "B" and "". The blank second piece is left out but still counts,
// so B is page 3, and the blank piece at the end adds nothing. Trimming works on the ends of a
// page, so the blanks around the line break in "a \n b" stay.
TEST(OcrPageTexts, FormFeedsNumberThePages) {
  struct Case {
    std::string output;
    int64_t first;
    std::vector<std::pair<int64_t, std::string>> want;
  } cases[] = {
      {"A\f\fB\f", 1, {{1, "A"}, {3, "B"}}},
      {"  \f a \n b \f", 1, {{2, "a \n b"}}},
      {"", 1, {}},
      {"x\fy", 9, {{9, "x"}, {10, "y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::pair<int64_t, std::string>> got;
    for (const auto& p : pagesFromFormFeeds(c.output, c.first)) {
      got.emplace_back(p.Page, p.Text);
      EXPECT_DOUBLE_EQ(p.Confidence, 0.6);
    }
    EXPECT_EQ(got, c.want);
  }
}

// Recognised lines join as a PDF page's rows do, inside the engine's blocks.
TEST(OcrPageTexts, LinesJoinAsPdfRowsWithinBlankLineBlocks) {
  // In the first row the unfinished first line joins the second without a space, as is usual for
  // Chinese, and a new paragraph starts after the full stop. In the second row the blank line
  // keeps two lines apart that would otherwise be candidates for joining. A heading stays alone.
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"本项目采用的施工方法\n符合规范要求。\n工期为九十天。", {"本项目采用的施工方法符合规范要求。", "工期为九十天。"}},
      {"前一块的行\n\n后一块的行", {"前一块的行", "后一块的行"}},
      {"第一章 总则\n本章说明适用范围", {"第一章 总则", "本章说明适用范围"}},
      {"  \n\n ", {}},
      {"one line", {"one line"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(splitOCRParagraphs(c.text), c.want);
  }
}

TEST(OcrPageTexts, BlockIdsRunAcrossPagesAndBlankPagesAddNothing) {
  // Page 2 is blank and gives no block, so the index goes on from 1 to 2 while the page goes from
  // 1 to 3. The lines "x" and "y。" join with a space, and the blank lines after them add no
  // paragraph.
  auto [blocks, plain] = BlocksFromPages({{1, "第一段\n\n第二段", 0.6}, {2, " \n ", 0.6}, {3, "x\ny。\n\n\n\n", 0.6}});
  ASSERT_EQ(blocks.size(), 3u);
  std::vector<std::tuple<std::string, std::string, int64_t, int64_t>> got;
  for (const auto& b : blocks) {
    got.emplace_back(b.BlockID, b.Text, b.Page, b.Index);
    EXPECT_EQ(b.Type, "paragraph");
    EXPECT_EQ(b.PathKey, "");
    EXPECT_EQ(b.PageLabel, "");
    EXPECT_EQ(b.Style, nullptr);
  }
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, int64_t, int64_t>>{
                     {"b0000", "第一段", 1, 0}, {"b0001", "第二段", 1, 1}, {"b0002", "x y。", 3, 2}}));
  EXPECT_EQ(plain, "第一段\n\n第二段\n\nx y。");
}

// ---- documents -----------------------------------------------------------------------------

TEST_F(OcrTest, PdfResultIsAParagraphDocumentWithoutATree) {
  auto p = FakeProvider();
  const fs::path texts = root_ / "page-texts";
  WriteText(texts / "page-0001.png.txt", "首页标题\n\n第一段\n第一段续");
  WriteText(texts / "page-0003.png.txt", "末页");
  // The engine looks up a text file per page picture here. Page 2 has none and comes out blank, so
  // page_count is 2 although the PDF has three pages.
  Set("FAKE_TESS_PAGES", texts.string());
  auto doc = TryOCRParse({}, ScanCopy().string(), p);
  ASSERT_TRUE(doc) << doc.error().Text();
  // The first star unwraps the result, the second the document pointer. The reference is valid as
  // long as doc lives.
  const auto& d = **doc;
  EXPECT_EQ(d.ParserName, "pdf-ocr-tesseract");
  EXPECT_EQ(d.ParseVersion, 2);
  EXPECT_EQ(d.Tree, nullptr);
  EXPECT_EQ(d.EngineTree, nullptr);
  EXPECT_TRUE(d.Warnings.empty());
  EXPECT_EQ(d.PlainText, "首页标题\n\n第一段第一段续\n\n末页");
  ASSERT_EQ(d.Blocks.size(), 3u);
  EXPECT_EQ(d.Blocks[2].BlockID, "b0002");
  EXPECT_EQ(d.Blocks[2].Page, 3);
  // Compares the whole map, so an additional key fails the test as well as a missing one.
  EXPECT_EQ(d.RawMetadata, (std::map<std::string, std::string>{{"format_source", "pdf"},
                                                                {"force_ocr", "1"},
                                                                {"block_source", "ocr-tesseract"},
                                                                {"ocr_engine", "tesseract"},
                                                                {"block_count", "3"},
                                                                {"page_count", "2"}}));
}

TEST_F(OcrTest, PictureResult) {
  auto p = FakeProvider();
  EngineOutput("a\nb\n\nc\n");
  auto doc = TryOCRImage({}, kScanPng.string(), p);
  ASSERT_TRUE(doc) << doc.error().Text();
  const auto& d = **doc;
  EXPECT_EQ(d.ParserName, "image-ocr-tesseract");
  EXPECT_EQ(d.ParseVersion, 2);
  EXPECT_EQ(d.Tree, nullptr);
  ASSERT_EQ(d.Blocks.size(), 2u);
  EXPECT_EQ(d.Blocks[0].Text, "a b") << "a picture's lines join as a scanned page's do";
  EXPECT_EQ(d.Blocks[1].Page, 1);
  EXPECT_EQ(d.RawMetadata.at("format_source"), "image");
  EXPECT_EQ(d.RawMetadata.at("page_count"), "1");
  EXPECT_EQ(d.RawMetadata.at("block_count"), "2");
}

TEST_F(OcrTest, ForcedOcrGoesByExtension) {
  auto p = FakeProvider();
  EngineOutput("text");
  fs::path dir = root_ / "in";
  // A dot in a folder name is no extension, and a backslash counts as a folder separator too, even
  // where it is an ordinary character of the file name. Of "scan.tar.GZ" just the last part
  // counts, and the message shows it in lower case.
  struct Case {
    std::string file;
    std::string want;  // parser name, or the error text
  } cases[] = {
      {"scan.JPEG", "image-ocr-tesseract"},
      {"scan.Png", "image-ocr-tesseract"},
      {"scan.tiff", "image-ocr-tesseract"},
      {"scan.webp", "image-ocr-tesseract"},
      {"SCAN.PDF", "pdf-ocr-tesseract"},
      {"scan.gif", "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: .gif"},
      {"scan", "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: "},
      {"v1.2/scan", "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: "},
      {"v1.2\\scan", "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: "},
      {"scan.tar.GZ", "[ERR_UNSUPPORTED_FORMAT] 扫描件仅支持 PDF/图片: .gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path file = dir / c.file;
    fs::create_directories(file.parent_path());
    // The fake engine does not decode pictures, so the same PNG serves for every picture
    // extension. The PDF case needs a real PDF, because its pages are rendered first; the test for
    // it looks for capital letters, as in its row.
    fs::copy_file(c.file.ends_with("PDF") ? kScanPdf : kScanPng, file, fs::copy_options::overwrite_existing);
    auto doc = TryOCRParseForce({}, file.string(), p);
    // The expected errors all begin with "[" and no parser name does, so the first character tells
    // the two kinds of row apart.
    if (c.want.starts_with("[")) {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error().Text(), c.want);
    } else {
      ASSERT_TRUE(doc) << doc.error().Text();
      EXPECT_EQ((*doc)->ParserName, c.want);
    }
  }
  // The provider is checked before the extension: the same "scan.gif" that is an unsupported
  // format above now reports the missing engine. A null pointer and a provider that is never
  // available must behave alike.
  for (const ProviderPtr& off : {ProviderPtr(), ProviderPtr(std::make_shared<NoopProvider>())}) {
    for (auto* fn : {&TryOCRParseForce, &TryOCRParse, &TryOCRImage}) {
      auto doc = fn({}, (dir / "scan.gif").string(), off);
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error().Text(), "ocr: 引擎不可用");
    }
  }
}

TEST_F(OcrTest, ScannedPdfWithOcrSwitchedOff) {
  // What the PDF parser's fallback gets when OCR is off: the provider is the
  // never-available one and the attempt fails without running anything.
  Set("VARNEL_OCR_ENGINE", "off");
  // A working engine is in place, so the refusal comes from the switch and not from a failed
  // search.
  InstallFake(root_ / "prog" / "ocr");
  ProviderPtr p = SelectedProvider();
  auto doc = TryOCRParse({}, ScanCopy().string(), p);
  ASSERT_FALSE(doc);
  EXPECT_TRUE(IsEngineUnavailable(doc.error()));
  EXPECT_FALSE(fs::exists(Log()));
}

// ---- failures ----------------------------------------------------------------------------------

TEST_F(OcrTest, FailedAndEmptyRunsLeaveNothingBehind) {
  auto p = FakeProvider();
  fs::path pdf = ScanCopy();
  {
    // A local guard, so the engine works again after this block. The PDF error includes what the
    // engine printed, while the picture error gives the exit status alone.
    env::ScopedEnv fail("FAKE_TESS_FAIL", "Error: cannot read input");
    auto pages = p->RecognizePDF({}, pdf.string());
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().Text(), "tesseract: exit status 1 (Error: cannot read input)");
    auto text = p->RecognizeImage({}, kScanPng.string());
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().Text(), "tesseract image: exit status 1");
  }
  {
    // All pieces are blank, so the runs succeed but leave no page. TryOCRParse must hand that
    // error on unchanged.
    EngineOutput(" \n\f \f\n");
    auto pages = p->RecognizePDF({}, pdf.string());
    ASSERT_FALSE(pages);
    EXPECT_TRUE(IsNoText(pages.error()));
    auto text = p->RecognizeImage({}, kScanPng.string());
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().Text(), "ocr: 未识别到文本");
    auto doc = TryOCRParse({}, pdf.string(), p);
    ASSERT_FALSE(doc);
    EXPECT_TRUE(IsNoText(doc.error()));
  }
  {
    // An engine that answers with more pages than it was given is not believed.
    EngineOutput("a\fb\fc\fd");
    auto pages = p->RecognizePDF({}, pdf.string());
    ASSERT_FALSE(pages);
    EXPECT_NE(pages.error().Text().find("more pages"), std::string::npos);
  }
  {
    fs::path broken = root_ / "docs" / "broken.pdf";
    // The first line looks like a PDF but nothing usable follows, so the error comes from opening
    // the document, before any page is rendered.
    WriteText(broken, "%PDF-1.7\nnot really\n");
    auto pages = p->RecognizePDF({}, broken.string());
    ASSERT_FALSE(pages);
    EXPECT_TRUE(pages.error().Text().starts_with("tesseract: open pdf: ")) << pages.error().Text();
  }
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
  EXPECT_EQ(Listing(pdf.parent_path()), (std::vector<std::string>{"bid.pdf", "broken.pdf"}));
}

TEST_F(OcrTest, CancellationKillsAHangingEngine) {
  auto p = FakeProvider();
  // Fills the cache first, so the run that is cancelled below is a recognition and not the version
  // check.
  ASSERT_TRUE(p->Available());
  fs::path pdf = ScanCopy();
  for (const std::string kind : {"pdf", "image"}) {
    SCOPED_TRACE(kind);
    // The file appears once the engine is running, and each kind has its own, so the second round
    // does not see the first one's.
    fs::path started = root_ / ("started-" + kind);
    env::ScopedEnv hang("FAKE_TESS_HANG", started.string());
    std::stop_source stop;
    // Declared after "stop" and "started", so it is joined before they are destroyed.
    std::jthread canceller([&] {
      // Waits for the engine to start, so the stop arrives in the middle of a run. After 2000
      // rounds of 5 ms, about 10 seconds, it stops anyway; the test then ends and the check for
      // the file below reports the problem.
      for (int i = 0; i < 2000 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      stop.request_stop();
    });
    Error err;
    if (kind == "pdf") {
      auto pages = p->RecognizePDF(stop.get_token(), pdf.string());
      ASSERT_FALSE(pages);
      err = pages.error();
    } else {
      auto text = p->RecognizeImage(stop.get_token(), kScanPng.string());
      ASSERT_FALSE(text);
      err = text.error();
      EXPECT_TRUE(err.Text().starts_with("tesseract image: ")) << err.Text();
    }
    // The error may be wrapped, as the picture's prefix shows, and must still be recognised as a
    // cancellation.
    EXPECT_TRUE(IsCancellation(err)) << err.Text();
    EXPECT_TRUE(fs::exists(started));
  }
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
  EXPECT_EQ(Listing(pdf.parent_path()), (std::vector<std::string>{"bid.pdf"}));
}

// ---- the real engine -------------------------------------------------------------------------------

class OcrRealEngineTest : public OcrTest {
 protected:
  void SetUp() override {
    // Has to run first, because it points PATH at an empty folder. The settings below go on top of
    // it and are undone before it.
    OcrTest::SetUp();
    Set("PATH", "/usr/local/bin:/usr/bin:/bin");
    Set("VARNEL_OCR_ENGINE", "tesseract");
    // One thread per engine: the suite runs many tests at once.
    Set("OMP_THREAD_LIMIT", "1");
  }
};

TEST_F(OcrRealEngineTest, ReadsTheScannedPicture) {
  ProviderPtr p = SelectedProvider();
  // A machine without the engine fails here; the test is not skipped.
  ASSERT_EQ(p->Name(), "tesseract") << "the tesseract-ocr package is missing (scripts/setup installs it)";
  auto doc = TryOCRParseForce({}, kScanPng.string(), p);
  ASSERT_TRUE(doc) << doc.error().Text();
  const std::string& text = (*doc)->PlainText;
  // Looks for short pieces of text, since the rest of the recognised text may differ between
  // engine versions and models.
  EXPECT_NE(text.find("Tender"), std::string::npos) << text;
  EXPECT_NE(text.find("deliver all goods"), std::string::npos) << text;
  // Chinese comes out only when chi_sim loads from the engine's own data folder.
  EXPECT_NE(text.find("投标文件"), std::string::npos) << text;
  EXPECT_NE(text.find("招标文件"), std::string::npos) << text;
  EXPECT_GE((*doc)->Blocks.size(), 2u);
  EXPECT_EQ((*doc)->RawMetadata.at("format_source"), "image");
}

TEST_F(OcrRealEngineTest, ReadsTheScannedPdfPageByPage) {
  ProviderPtr p = SelectedProvider();
  ASSERT_EQ(p->Name(), "tesseract") << "the tesseract-ocr package is missing (scripts/setup installs it)";
  fs::path pdf = ScanCopy();
  auto doc = TryOCRParseForce({}, pdf.string(), p);
  ASSERT_TRUE(doc) << doc.error().Text();
  const auto& d = **doc;
  EXPECT_EQ(d.ParserName, "pdf-ocr-tesseract");
  // Page 2 is blank: it yields no page result, and page 3 keeps its number.
  EXPECT_EQ(d.RawMetadata.at("page_count"), "2");
  ASSERT_FALSE(d.Blocks.empty());
  EXPECT_EQ(d.Blocks.front().Page, 1);
  EXPECT_EQ(d.Blocks.back().Page, 3);
  EXPECT_NE(d.PlainText.find("Tender"), std::string::npos) << d.PlainText;
  EXPECT_NE(d.PlainText.find("Service Plan"), std::string::npos) << d.PlainText;
  EXPECT_NE(d.PlainText.find("售后服务"), std::string::npos) << d.PlainText;
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
  EXPECT_EQ(Listing(pdf.parent_path()), (std::vector<std::string>{"bid.pdf"}));
}

// The PDF parser as the program wires it: a file without text is read through
// this package's scan reader.
using PdfParserTest = OcrRealEngineTest;

// The alias gives this test a suite name of its own while it keeps the real engine's fixture.
TEST_F(PdfParserTest, ScanFallsBackToOcr) {
  // Goes on top of the "tesseract" set by the fixture, so "auto" is the value in effect.
  Set("VARNEL_OCR_ENGINE", "auto");
  fs::path scan = ScanCopy();
  // The provider is chosen when the scan is read, not when the reader is made, so the environment
  // has to stay in place during Parse.
  auto res = parse::pdf::Parser(SelectedScanReader()).Parse({}, scan.string());
  ASSERT_TRUE(res.has_value()) << res.error().Text();
  const parse::ParsedDocument& d = **res;
  EXPECT_EQ(d.ParserName, "pdf-ocr-tesseract");
  EXPECT_EQ(d.ParseVersion, 2);
  EXPECT_FALSE(d.Tree);
  // The key is absent because a recognised document gets no structure pass; the empty tree and the
  // empty path keys below follow from the same rule.
  EXPECT_EQ(d.RawMetadata.count("structure_pass_version"), 0u);
  EXPECT_EQ(d.RawMetadata.at("force_ocr"), "1");
  ASSERT_FALSE(d.Blocks.empty());
  for (const parse::Block& b : d.Blocks) EXPECT_EQ(b.PathKey, "") << b.Text;
  EXPECT_NE(d.PlainText.find("招标文件"), std::string::npos) << d.PlainText;
  // The scan is read at its own 150 dpi, where the engine may join the two words.
  EXPECT_NE(d.PlainText.find("Tender"), std::string::npos) << d.PlainText;
  EXPECT_NE(d.PlainText.find("Chapter One"), std::string::npos) << d.PlainText;
  // Nothing is left beside the user's file.
  EXPECT_EQ(Listing(scan.parent_path()), (std::vector<std::string>{"bid.pdf"}));
}

}  // namespace
}  // namespace tendra::ocr
