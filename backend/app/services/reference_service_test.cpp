/*
 * Drives the reference library service through whole imports, with documents built on the spot and
 * the fixture's repository behind it. File dialogs are scripted: Pick writes the answer file and
 * then opens the import dialog, which makes those paths importable, so it has to run before
 * ImportReferenceDocuments is expected to succeed. Results are checked from two sides, the JSON
 * the service returns and the private copies it leaves on disk.
 */
#include "backend/app/services/reference_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "backend/app/services/document_service.h"
#include "backend/app/testing/store_fixture.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

// A paragraph of n runes that ends a sentence.
std::string Runes(int n) {
  // Both characters take three bytes in UTF-8, so Runes(15) is 15 runes but 45 bytes; a limit
  // counted in bytes would fail these tests.
  std::string s;
  for (int i = 0; i < n - 1; ++i) s += "标";
  return s + "。";
}

// The service holds a plain pointer to ctx_, which in turn points at the dialogs, so the fixture
// owns all three for the whole test.
class ReferenceServiceTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    auto registry = RealRegistry();
    auto norm = normalize::NewService();
    ASSERT_TRUE(norm) << norm.error().Text();
    svc_ = std::make_unique<ReferenceService>(refs_, registry, *norm);
    dialogs_ = std::make_unique<shell::ScriptedDialogs>(dir_.Path() / "answers.json");
    ctx_.dialogs = dialogs_.get();
    svc_->SetContext(&ctx_);
  }
  std::string Docx(const std::string& name, const std::vector<std::string>& paragraphs) {
    std::string body;
    // The text goes in unescaped, which lets a test pass raw XML such as a CDATA section.
    for (const auto& p : paragraphs) body += "<w:p><w:r><w:t>" + p + "</w:t></w:r></w:p>";
    const std::string path = (dir_.Path() / name).string();
    auto ok = zip::testing::MakeDocx(path, {{"word/document.xml", zip::testing::DocumentXml(body)}});
    EXPECT_TRUE(ok) << ok.error().Text();
    return path;
  }
  // Picks the paths in the import dialog.
  void Pick(const std::vector<std::string>& paths) {
    // The temporary stream closes at the end of this statement, so the answer is complete on disk
    // before the dialog opens. The outer array holds one answer, itself a list of paths: {"files":
    // [["a.docx"]]}.
    std::ofstream(dir_.Path() / "answers.json") << Json{{"files", Json::array({paths})}}.dump();
    auto got = svc_->OpenImportDialog();
    ASSERT_TRUE(got) << got.error().Text();
  }
  fs::path CopyDir() const { return Config() / "varnel" / "data" / "reference"; }
  size_t Copies() const {
    // Iterating a folder that does not exist would throw; before the first copy is made the count
    // is simply 0.
    if (!fs::exists(CopyDir())) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(CopyDir()), fs::directory_iterator()));
  }

  std::unique_ptr<ReferenceService> svc_;
  std::unique_ptr<shell::ScriptedDialogs> dialogs_;
  shell::Context ctx_;
};

// The lengths sit on both sides of two limits: 14 and 15 around the shortest paragraph kept, 120
// and 121 around the longest preview shown whole. With the blank one also dropped, three of the
// five remain.
TEST_F(ReferenceServiceTest, IndexesParagraphsOfFifteenRunesOrMore) {
  const std::string path =
      Docx("模板.docx", {Runes(14), Runes(15), Runes(120), Runes(121), "<![CDATA[  ]]>"});
  Pick({path});
  const mode_t old = ::umask(0);  // the copy's own mode shows through
  auto res = svc_->ImportReferenceDocuments({path});
  ::umask(old);
  ASSERT_TRUE(res) << res.error().Text();
  const Json& doc = (*res)[0];
  EXPECT_EQ(doc["status"], "indexed");
  EXPECT_EQ(doc["format"], "docx");
  EXPECT_EQ(doc["category"], "template");
  EXPECT_EQ(doc["fileName"], "模板.docx");
  EXPECT_EQ(doc["paragraphCount"], 3);
  EXPECT_EQ(doc["pageCount"], 1);

  const fs::path copy = CopyDir() / (doc["id"].get<std::string>() + ".docx");
  ASSERT_TRUE(fs::exists(copy));
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // Under a umask of 022 a file created as 0666 would end up as 0644 too; with the mask at 0 this
  // value must come from the service.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  auto paras = svc_->ListReferenceParagraphs(doc["id"]);
  ASSERT_TRUE(paras) << paras.error().Text();
  ASSERT_EQ(paras->size(), 3u);
  EXPECT_EQ((*paras)[0]["text"], Runes(15));
  // Ordinals count kept paragraphs only: the dropped 14-rune paragraph before this one leaves no
  // gap.
  EXPECT_EQ((*paras)[0]["ordinal"], 0);
  EXPECT_EQ((*paras)[0]["docName"], "模板.docx");
  EXPECT_EQ((*paras)[1]["textPreview"], Runes(120));
  // The cut falls after 120 runes, which is 360 bytes here, and the ellipsis comes on top.
  EXPECT_EQ((*paras)[2]["textPreview"], std::string(Runes(121)).substr(0, 120 * 3) + "…");
  EXPECT_EQ(svc_->ListAllReferenceParagraphs()->size(), 3u);

  auto structure = svc_->GetReferenceDocumentStructure(doc["id"]);
  ASSERT_TRUE(structure) << structure.error().Text();
  EXPECT_EQ((*structure)["structureVersion"], "ds47");
  EXPECT_EQ((*structure)["fileName"], "模板.docx");
}

TEST_F(ReferenceServiceTest, SameBytesTwiceAndUpperCaseExtensions) {
  const std::string first = Docx("a.docx", {Runes(20)});
  const std::string second = (dir_.Path() / "b.docx").string();
  fs::copy_file(first, second);
  const std::string pdf = (dir_.Path() / "REPORT.PDF").string();
  fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / "pdf-zh-report.pdf", pdf);
  Pick({first, second, pdf});
  auto res = svc_->ImportReferenceDocuments({first, second, pdf});
  ASSERT_TRUE(res) << res.error().Text();
  ASSERT_EQ(res->size(), 3u);
  // Each path gets its own entry in the answer, even a duplicate: three entries, but two copies
  // and two documents. The second entry is the first file's record, so the name b.docx appears
  // nowhere.
  EXPECT_EQ((*res)[0]["id"], (*res)[1]["id"]);
  EXPECT_EQ((*res)[1]["fileName"], "a.docx");
  EXPECT_EQ((*res)[2]["format"], "pdf");
  EXPECT_EQ((*res)[2]["status"], "indexed");
  EXPECT_TRUE(fs::exists(CopyDir() / ((*res)[2]["id"].get<std::string>() + ".pdf")));
  EXPECT_EQ(Copies(), 2u);
  EXPECT_EQ(svc_->ListReferenceDocuments()->size(), 2u);
}

TEST_F(ReferenceServiceTest, RefusalsFailuresAndDeletion) {
  // The null parser and normalizer do no harm, as the missing window context ends the call before
  // either is needed.
  auto early = ReferenceService(refs_, nullptr, nullptr).OpenImportDialog();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().Text(), "[ERR_INTERNAL] 应用未就绪");

  const std::string shortOnly = Docx("short.docx", {Runes(14), Runes(10)});
  const std::string notPicked = Docx("other.docx", {Runes(30)});
  EXPECT_EQ(svc_->ImportReferenceDocuments({shortOnly}).error().Text(), kErrOnlyPicked);
  Pick({shortOnly});
  EXPECT_EQ(svc_->ImportReferenceDocuments({}).error().Text(), kErrPickOneFile);
  // One path that was not picked refuses the whole call before the picked one is copied, hence no
  // copies below.
  EXPECT_EQ(svc_->ImportReferenceDocuments({shortOnly, notPicked}).error().Text(), kErrOnlyPicked);
  EXPECT_EQ(Copies(), 0u);

  // The call fails, yet the document stays in the library as a failed record that carries the
  // reason.
  auto failed = svc_->ImportReferenceDocuments({shortOnly});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "[ERR_PARSE_FAILED] short.docx: 未提取到有效段落（至少 15 字）");
  auto listed = svc_->ListReferenceDocuments();
  ASSERT_EQ(listed->size(), 1u);
  const Json doc = (*listed)[0];
  EXPECT_EQ(doc["status"], "failed");
  EXPECT_EQ(doc["errorMsg"], "未提取到有效段落（至少 15 字）");
  EXPECT_EQ(svc_->GetReferenceDocumentStructure(doc["id"]).error().Text(), "[ERR_INVALID_ARG] 参考文档尚未完成索引");
  // Importing it again returns the failed record.
  auto again = svc_->ImportReferenceDocuments({shortOnly});
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0]["id"], doc["id"]);

  // Deleting after the copy was removed by hand.
  fs::remove(CopyDir() / (doc["id"].get<std::string>() + ".docx"));
  // A copy that is already gone must not stop the record from being deleted.
  ASSERT_TRUE(svc_->DeleteReferenceDocument(doc["id"]));
  EXPECT_EQ(svc_->ListReferenceDocuments()->size(), 0u);
  EXPECT_EQ(svc_->DeleteReferenceDocument(doc["id"]).error().Text(), "[ERR_NOT_FOUND] 参考文档不存在");
  EXPECT_EQ(svc_->ListReferenceParagraphs("nope").error().Text(), "[ERR_NOT_FOUND] 参考文档不存在");

  const std::string txt = (dir_.Path() / "notes.txt").string();
  ASSERT_TRUE(fileio::WriteFileAtomic(txt, "x"));
  // importOne does not consult the list of picked files: neither path here was picked, and the
  // errors concern format and existence.
  EXPECT_EQ(svc_->importOne(txt).error().Text(), "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .txt");
  EXPECT_EQ(svc_->importOne((dir_.Path() / "gone.docx").string()).error().Text(),
            "[ERR_INVALID_ARG] 文件不存在: gone.docx");
}

}  // namespace
}  // namespace tendra::app
