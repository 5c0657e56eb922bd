// Every service of the app answered through the real loopback bridge, with
// scripted dialog answers.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "backend/app/app.h"
#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/page_text.h"
#include "backend/base/paths.h"
#include "backend/domain/settings/settings.h"
#include "backend/platform/shell/assets.h"
#include "backend/platform/shell/bridge.h"
#include "backend/platform/shell/events.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

// Builds the whole app anew for each test and reaches it over HTTP, so a test covers routing,
// token check and JSON conversion along with the service. The dialogs read their answers from a
// file that the test writes beforehand.
class AppBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    // Settings and the program folder are process-wide state, so both are set before App::New
    // reads them; otherwise a test could pick up values left by an earlier one.
    settings::ResetForTests();
    paths::SetProgramDirOverride(dir_.Path() / "prog");
    auto app = App::New();
    ASSERT_TRUE(app) << app.error().Text();
    app_ = std::move(*app);
    app_->Bind(table_);
    app_->Startup(&ctx_);
    // The bridge serves the table by reference, so the methods are bound and the context is handed
    // over before it starts to take calls.
    bridge_ = std::make_unique<shell::Bridge>(table_, hub_, assets_, shell::Middleware{});
    ASSERT_TRUE(bridge_->Start());
  }
  void TearDown() override {
    // The bridge stops first so that no request can reach the app while it shuts down. The
    // overrides are undone last, when nothing of the app is left to read them.
    bridge_->Stop();
    app_->Shutdown(&ctx_);
    app_.reset();
    paths::SetProgramDirOverride(std::nullopt);
    settings::ResetForTests();
  }
  // Posts the arguments as a JSON array and folds three kinds of failure into one Result: no
  // answer or a status other than 200 ("http -1" means no answer at all), a body that is not JSON,
  // and an "error" field sent by the service. A service error keeps its text unchanged, so tests
  // can compare it exactly.
  Result<Json> Call(const std::string& service, const std::string& method, const Json& args) {
    httplib::Client c("127.0.0.1", bridge_->Port());
    c.set_read_timeout(60, 0);
    auto r = c.Post(("/__bridge/call/" + service + "/" + method).c_str(), {{"X-Varnel-Token", bridge_->Token()}},
                    args.dump(), "application/json");
    if (!r || r->status != 200) return Fail("http " + std::to_string(r ? r->status : -1));
    auto j = ParseJson(r->body);
    if (!j) return Fail(j.error());
    if (j->contains("error")) return Fail((*j)["error"].get<std::string>());
    return (*j)["result"];
  }
  // The outer array lists dialog answers and its one entry is itself a list of paths, so
  // Answer({bid}) writes {"files":[["…/bid.docx"]]}. It has to be called before the dialog is
  // opened.
  void Answer(const std::vector<std::string>& paths) {
    ASSERT_TRUE(fileio::WriteFileAtomic(answers_, Json{{"files", Json::array({paths})}}.dump()));
  }

  // Members are initialised from top to bottom: the folder must exist before the environment
  // variable and the answer file take paths in it, and the context points at the dialogs and hub
  // declared above it. The variable is therefore already set when SetUp builds the app.
  fileio::TempDir dir_;
  env::ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  fs::path answers_ = dir_.Path() / "answers.json";
  shell::ScriptedDialogs dialogs_{answers_};
  shell::EventHub hub_;
  shell::Context ctx_{.dialogs = &dialogs_, .events = &hub_};
  shell::AssetServer assets_{std::span<const shell::EmbeddedFile>{}};
  shell::Dispatcher table_;
  std::unique_ptr<App> app_;
  std::unique_ptr<shell::Bridge> bridge_;
};

TEST_F(AppBridgeTest, EachServiceAnswers) {
  auto project = Call("ProjectService", "CreateProject", Json::array({" 道路标 "}));
  ASSERT_TRUE(project) << project.error().Text();
  const std::string pid = (*project)["id"];
  // The name was sent with a space on either side; the service stores it trimmed.
  EXPECT_EQ((*project)["name"], "道路标");

  const std::string bid = (dir_.Path() / "bid.docx").string();
  fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / "bid_road_original.docx", bid);
  // Import accepts just the paths a dialog has returned, so the answer is written and the dialog
  // opened before ImportDocuments is called.
  Answer({bid});
  auto picked = Call("DocumentService", "OpenFileDialog", Json::array());
  ASSERT_TRUE(picked) << picked.error().Text();
  EXPECT_EQ(*picked, Json::array({bid}));
  auto imported = Call("DocumentService", "ImportDocuments", Json::array({pid, Json::array({bid})}));
  ASSERT_TRUE(imported) << imported.error().Text();
  const std::string did = (*imported)[0]["id"];
  auto info = Call("DocumentService", "GetDocumentPreviewInfo", Json::array({did}));
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ((*info)["fileSize"], static_cast<int64_t>(fs::file_size(bid)));
  // Asks for four bytes from offset 0. A docx is a zip archive and opens with 50 4B 03 04: the
  // first three bytes encode to "UEsD" and the last one to "BA==".
  auto range = Call("DocumentService", "ReadDocumentPreviewRange", Json::array({did, 0, 4}));
  ASSERT_TRUE(range) << range.error().Text();
  EXPECT_EQ((*range)["dataBase64"], "UEsDBA==");  // "PK\3\4"

  std::string body;
  // Three paragraphs, numbered 0 to 2, which is where the paragraphCount of 3 below comes from.
  for (int i = 0; i < 3; ++i) body += "<w:p><w:r><w:t>投标文件格式模板第" + std::to_string(i) + "段内容说明文字。</w:t></w:r></w:p>";
  const std::string tpl = (dir_.Path() / "tpl.docx").string();
  ASSERT_TRUE(zip::testing::MakeDocx(tpl, {{"word/document.xml", zip::testing::DocumentXml(body)}}));
  Answer({tpl});
  ASSERT_TRUE(Call("ReferenceService", "OpenImportDialog", Json::array()));
  auto ref = Call("ReferenceService", "ImportReferenceDocuments", Json::array({Json::array({tpl})}));
  ASSERT_TRUE(ref) << ref.error().Text();
  EXPECT_EQ((*ref)[0]["status"], "indexed");
  EXPECT_EQ((*ref)[0]["paragraphCount"], 3);

  // The document dialog's allowlist is its own.
  auto foreign = Call("DocumentService", "ImportDocuments", Json::array({pid, Json::array({tpl})}));
  // The template was picked through the reference dialog a moment ago, and the document service
  // still refuses it: a pick in one service gives no rights in the other.
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().Text(), "[ERR_INVALID_ARG] 只能导入文件对话框选择的文件");

  // A parse that commits after the delete would write its document back, so
  // the delete waits for it.
  for (int i = 0; i < 600; ++i) {
    // Import returns before the parse is done, so the status is polled, up to 600 times with 100
    // ms between, about a minute. Either final status will do, as both mean the parse has finished
    // writing.
    auto d = Call("DocumentService", "GetDocument", Json::array({did}));
    ASSERT_TRUE(d) << d.error().Text();
    if ((*d)["status"] == "parsed" || (*d)["status"] == "failed") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(Call("ProjectService", "DeleteProject", Json::array({pid})));
  auto listed = Call("DocumentService", "ListDocuments", Json::array({pid}));
  ASSERT_TRUE(listed);
  // Listing a project that has been deleted gives an empty array and not an error.
  EXPECT_EQ(*listed, Json::array());
}

// What the page reads of a stored error: the text after its last code (what
// comes before, the wrappers a Part gives included, stays for the tooltip).
std::string AfterLastCode(const std::string& text) {
  // Starts at 0, so a text without a code is returned whole. "[ERR_A] x: [ERR_B] y" moves it past
  // the first bracket, then past the second, and gives " y"; a code whose bracket is not closed
  // leaves it where it was.
  size_t at = 0;
  for (size_t p = text.find("[ERR_"); p != std::string::npos; p = text.find("[ERR_", p + 1)) {
    const size_t end = text.find(']', p);
    if (end != std::string::npos) at = end + 1;
  }
  return text.substr(at);
}

// Every cause the page is shown, over damaged files and calls naming a job that
// does not exist, is in the user's words: no English beyond the format names,
// codes and file names.
TEST_F(AppBridgeTest, CausesThePageShowsAreInTheUsersWords) {
  auto project = Call("ProjectService", "CreateProject", Json::array({"损坏文件"}));
  ASSERT_TRUE(project) << project.error().Text();
  const std::string pid = (*project)["id"];
  // Takes the first n bytes, or the whole file if it is shorter. A file that cannot be read gives
  // an empty string.
  auto headOf = [](const fs::path& from, size_t n) {
    std::string bytes = fileio::ReadFile(from).value_or("");
    return bytes.substr(0, std::min(n, bytes.size()));
  };
  const fs::path docs(TEST_DOCUMENTS_DIR);
  // Two files for each format: one with the right extension but none of the structure, and one
  // real document cut off partway, so that the parser gets past the start before it fails.
  const struct {
    const char* name;
    std::string bytes;
  } damaged[] = {
      {"not-a.pdf", "this is plain text, not a PDF"},
      {"cut.pdf", headOf(docs / "pdf-zh-report.pdf", 1500)},
      {"not-a.doc", "plain text"},
      {"cut.doc", headOf(docs / "doc_plain_chinese.doc", 3000)},
      {"not-a.docx", "PK plain text"},
      {"cut.docx", headOf(docs / "bid_road_original.docx", 2000)},
  };
  std::vector<std::string> paths;
  for (const auto& d : damaged) {
    paths.push_back((dir_.Path() / d.name).string());
    ASSERT_TRUE(fileio::WriteFileAtomic(paths.back(), d.bytes));
  }
  Answer(paths);
  ASSERT_TRUE(Call("DocumentService", "OpenFileDialog", Json::array()));
  auto imported = Call("DocumentService", "ImportDocuments", Json::array({pid, paths}));
  ASSERT_TRUE(imported) << imported.error().Text();
  // Importing damaged files succeeds and gives a row for each; the damage shows later, in the
  // status of the document.
  ASSERT_EQ(imported->size(), paths.size());
  for (const auto& row : *imported) {
    const std::string id = row["id"];
    // Declared outside the loop so that the checks below see the last polled state. Up to 600
    // polls with 50 ms between allow about 30 seconds for a file.
    Json d;
    for (int i = 0; i < 600; ++i) {
      auto got = Call("DocumentService", "GetDocument", Json::array({id}));
      ASSERT_TRUE(got) << got.error().Text();
      d = *got;
      if (d["status"] == "parsed" || d["status"] == "failed") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    SCOPED_TRACE(d.value("fileName", ""));
    ASSERT_EQ(d["status"], "failed");
    const std::string err = d.value("errorMsg", "");
    // An empty text would pass the check for English words, so it is ruled out first.
    EXPECT_FALSE(AfterLastCode(err).empty()) << err;
    EXPECT_FALSE(HasEnglishWord(AfterLastCode(err))) << err;
  }

  const struct {
    const char* method;
    Json args;
  } stale[] = {
      {"GetJobStatus", Json::array({"no-such-job"})},
      {"CancelJob", Json::array({"no-such-job"})},
      {"GetResultByJob", Json::array({"no-such-job"})},
      {"ExportExcelReport", Json::array({pid, "no-such-job"})},
  };
  for (const auto& c : stale) {
    SCOPED_TRACE(c.method);
    auto r = Call("CompareService", c.method, c.args);
    ASSERT_FALSE(r);
    EXPECT_FALSE(HasEnglishWord(r.error().Text())) << r.error().Text();
    // rfind with position 0 matches at the start alone, so the error must begin with its code and
    // not with a wrapper. The check above runs on the full text here, which means the code itself
    // must not count as an English word.
    EXPECT_EQ(r.error().Text().rfind("[ERR_", 0), 0u) << r.error().Text();
  }
}

}  // namespace
}  // namespace tendra::app
