/*
 * Drives DocumentService over files on disk and a test store to pin down which paths it imports,
 * how documents are listed and removed, and how previews are limited. A path becomes importable by
 * coming back from a scripted dialog or from a finished upload, and a list holding one other path
 * is refused as a whole. The preview tests skip importing and store a document row directly over a
 * path, so that path can be a sparse file, a device or a pipe. Error texts are mostly compared in
 * full. Tests that import wait for the importer to go idle before they end.
 */
#include "backend/app/services/document_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "backend/app/services/document_structure.h"
#include "backend/app/testing/store_fixture.h"
#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"
#include "backend/domain/settings/settings.h"
#include "backend/base/uuid.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Gives a test one project, a service and a dialog script fed from answers.json. The context is
// prepared but not handed to the service, so a test chooses when SetContext runs and can check the
// state before it.
class DocumentServiceTest : public StoreFixture {
 protected:
  // The base set-up comes first because the importer and the project are built on its members. The
  // service takes the importer and the same normalized cache, so both work on one set of stored
  // results.
  void SetUp() override {
    StoreFixture::SetUp();
    registry_ = RealRegistry();
    importer_ = std::make_shared<document::Importer>(docs_, parseCache_, normCache_, registry_, nullptr);
    auto norm = normalize::NewService();
    ASSERT_TRUE(norm) << norm.error().Text();
    svc_ = std::make_unique<DocumentService>(importer_, docs_, *norm, normCache_);
    dialogs_ = std::make_unique<shell::ScriptedDialogs>(dir_.Path() / "answers.json");
    ctx_.dialogs = dialogs_.get();
    auto p = manager_->Create({}, "P");
    ASSERT_TRUE(p);
    projectId_ = p->ID;
  }
  // Releases in reverse order of building: the service was made from the importer, and both were
  // made from members of the base fixture, so they go before the base tears down.
  void TearDown() override {
    svc_.reset();
    importer_.reset();
    StoreFixture::TearDown();
  }
  // The next file dialog answers with these paths.
  void Answer(const std::vector<std::string>& paths) {
    // The outer array is the list of answers and its single element is the list of paths for one
    // dialog; an empty inner list plays a cancelled dialog. The temporary stream closes at the end
    // of the statement, so the file is complete before a dialog reads it.
    std::ofstream(dir_.Path() / "answers.json") << Json{{"files", Json::array({paths})}}.dump();
  }
  // Copies a fixture into the temporary folder under a chosen name, so a test may delete or rename
  // the copy without touching the shared documents.
  std::string Fixture(const std::string& fixture, const std::string& name) {
    const fs::path to = dir_.Path() / name;
    fs::copy_file(fs::path(TEST_DOCUMENTS_DIR) / fixture, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  int64_t DocRows() { return Count("SELECT COUNT(*) FROM documents"); }
  // A stored document over path, of the given format.
  std::string StoredDoc(const std::string& path, const std::string& format) {
    return StoreDocument(projectId_, path, format);
  }

  std::shared_ptr<parse::Registry> registry_;
  std::shared_ptr<document::Importer> importer_;
  std::unique_ptr<DocumentService> svc_;
  std::unique_ptr<shell::ScriptedDialogs> dialogs_;
  shell::Context ctx_;
  std::string projectId_;
};

TEST_F(DocumentServiceTest, OnlyFilesPickedInTheLastDialogAreImported) {
  const std::string a = Fixture("bid_road_original.docx", "a.docx");
  const std::string b = Fixture("bid_road_edited.docx", "b.docx");
  const std::string c = Fixture("bid_hospital_other.docx", "c.docx");
  const std::string dots = Fixture("docx_word_toc.docx", "投标书..v2.docx");
  const std::string pdf = Fixture("bid_road_edited.pdf", "scan.pdf");
  const std::string other = Fixture("docx_sections_toc.docx", "other.docx");
  const std::string gone = Fixture("docx_tables_merged_nested.docx", "gone.docx");

  // Before the window started no dialog opens.
  auto early = svc_->OpenFileDialog();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().Text(), "[ERR_INTERNAL] 应用未就绪");
  svc_->SetContext(&ctx_);

  // The last six bytes, "a.docx", give way to six others, so only the letter case of the file name
  // differs from the picked path.
  std::string upper = a;
  upper.replace(upper.size() - 6, 6, "A.DOCX");
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> picked;  // nullopt: no dialog
    bool scanDialog;
    std::vector<std::string> imported;
    bool accepted;
  };
  // The rows share one service and their order matters: the first must run while nothing has been
  // picked, and a row's dialog answer replaces the picks left by the row before.
  const Case cases[] = {
      {"before any dialog", std::nullopt, false, {a}, false},
      {"after a cancelled dialog", std::vector<std::string>{}, false, {a}, false},
      {"blanks around a picked path", std::vector<std::string>{a}, false, {"  " + a + "\t"}, true},
      {"another letter case", std::vector<std::string>{a}, false, {upper}, false},
      {"a file deleted after picking", std::vector<std::string>{gone}, false, {gone}, false},
      {"three picked paths and one other", std::vector<std::string>{a, b, c}, false, {a, b, c, other}, false},
      {"a scan pick imported as a document", std::vector<std::string>{pdf}, true, {pdf}, true},
      {"two dots inside a name", std::vector<std::string>{dots}, false, {dots}, true},
      {"a dot-dot element resolving to a picked file", std::vector<std::string>{a}, false,
       {(dir_.Path() / "sub" / ".." / "a.docx").string()}, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    if (tc.picked) {
      Answer(*tc.picked);
      auto got = tc.scanDialog ? svc_->OpenScanFileDialog() : svc_->OpenFileDialog();
      ASSERT_TRUE(got) << got.error().Text();
      EXPECT_EQ(*got, *tc.picked);
    }
    // The removal has to fall between the dialog and the import: the path was picked, yet it no
    // longer leads to a file when it is checked.
    if (std::string(tc.name) == "a file deleted after picking") fs::remove(gone);
    // Counting the rows first shows that refusal is all or nothing. With a, b and c picked and one
    // other path in the list, not even the three picked files leave a new row.
    const int64_t before = DocRows();
    auto res = svc_->ImportDocuments(projectId_, tc.imported);
    if (tc.accepted) {
      ASSERT_TRUE(res) << res.error().Text();
      EXPECT_EQ(res->size(), tc.imported.size());
    } else {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().Text(), kErrOnlyPicked);
      EXPECT_EQ(DocRows(), before);
    }
  }
  // The same picked file again gives the same document.
  auto again = svc_->ImportDocuments(projectId_, {a});
  // The last row of the table picked a.docx, so a is still importable here without another dialog.
  ASSERT_TRUE(again);
  auto empty = svc_->ImportDocuments(projectId_, {});
  // An empty list gets its own message rather than the one for unpicked paths, and the scan import
  // words it differently from the document import.
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), kErrPickOneFile);
  auto emptyScan = svc_->ImportScanDocuments(projectId_, {});
  ASSERT_FALSE(emptyScan);
  EXPECT_EQ(emptyScan.error().Text(), kErrPickOneScan);
  // Parsing may still be running after an import has returned; waiting here keeps it from using
  // the store while the fixture is torn down.
  importer_->WaitIdle();
}

// An upload counts as picked once it is whole: every file of a batch of
// uploads imports under the user's own name, from the data folder; a path the
// page names itself is still refused.
TEST_F(DocumentServiceTest, UploadsImportAsPickedFiles) {
  // No dialog is opened in this test, so a finished upload is the only thing that can make a path
  // count as picked.
  svc_->SetContext(&ctx_);
  std::vector<std::string> paths;
  for (const char* fixture : {"bid_road_original.docx", "bid_road_edited.docx"}) {
    auto bytes = fileio::ReadFile(fs::path(TEST_DOCUMENTS_DIR) / fixture);
    ASSERT_TRUE(bytes);
    auto up = svc_->OpenUpload(std::string("投标 ") + fixture);
    ASSERT_TRUE(up) << up.error().Text();
    ASSERT_TRUE((*up)->Write(*bytes));
    // Finish answers with a record whose "path" is the stored file. That path, not the name given
    // to OpenUpload, is what the import call needs.
    auto done = (*up)->Finish();
    ASSERT_TRUE(done) << done.error().Text();
    paths.push_back((*done)["path"].get<std::string>());
  }
  auto data = settings::DefaultDataDir();
  ASSERT_TRUE(data);
  EXPECT_EQ(fs::path(paths[0]).parent_path().parent_path(), *data / "uploads");
  auto res = svc_->ImportDocuments(projectId_, paths);
  ASSERT_TRUE(res) << res.error().Text();
  ASSERT_EQ(res->size(), 2u);
  EXPECT_EQ((*res)[0]["fileName"], "投标 bid_road_original.docx");
  EXPECT_EQ((*res)[1]["fileName"], "投标 bid_road_edited.docx");
  // This file exists and has a supported format; it is refused only because it came from neither a
  // dialog nor an upload.
  auto own = svc_->ImportDocuments(projectId_, {Fixture("bid_hospital_other.docx", "c.docx")});
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().Text(), kErrOnlyPicked);
  // The format is checked from the name when the upload is opened, so an unsupported file is
  // turned away before a byte is written.
  auto txt = svc_->OpenUpload("notes.txt");
  ASSERT_FALSE(txt);
  EXPECT_EQ(txt.error().Text(), "[ERR_UNSUPPORTED_FORMAT] 不支持的格式: .txt");
  importer_->WaitIdle();
}

TEST(ImportPathNormalisation, CleansButKeepsNames) {
  fileio::TempDir dir;
  ASSERT_TRUE(fileio::WriteFileAtomic(dir.Path() / "a..b.docx", "x"));
  fs::create_directories(dir.Path() / "folder");
  const std::string base = dir.Path().string();
  // Outer blanks go and "//./" shrinks to one slash, while the two dots inside "a..b.docx" stay:
  // dots count as a step up only when they form a whole path element.
  EXPECT_EQ(normalizeImportPath(" " + base + "//./a..b.docx "), base + "/a..b.docx");
  EXPECT_EQ(normalizeImportPath(base + "/folder/../a..b.docx"), base + "/a..b.docx");
  // A folder gives no path even though it exists, just as a missing file or a blank string does;
  // callers must test the optional before using it.
  EXPECT_EQ(normalizeImportPath(base + "/folder"), std::nullopt);
  EXPECT_EQ(normalizeImportPath(base + "/missing.docx"), std::nullopt);
  EXPECT_EQ(normalizeImportPath("   "), std::nullopt);
}

TEST_F(DocumentServiceTest, ListGetRemoveAndCancel) {
  auto empty = svc_->ListDocuments(projectId_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Json::array());
  // A blank project id is answered with an empty list, not with an error.
  EXPECT_EQ(*svc_->ListDocuments(""), Json::array());

  const std::string id = StoredDoc("/nowhere/a.docx", "docx");
  auto got = svc_->GetDocument(id);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["projectId"], projectId_);
  EXPECT_FALSE(got->contains("errorMsg"));
  auto missing = svc_->GetDocument("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), kErrDocNotFound);

  // A document asked for under the wrong project gets the same answer as an unknown one, and its
  // row stays.
  auto wrong = svc_->RemoveDocument("another-project", id);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), kErrDocNotFound);
  EXPECT_EQ(DocRows(), 1);
  ASSERT_TRUE(svc_->RemoveDocument(projectId_, id));
  EXPECT_EQ(DocRows(), 0);

  auto blank = svc_->CancelParse("  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "[ERR_INVALID_ARG] 文档 ID 不能为空");
  // Cancelling is harmless to repeat: an id with no running parse succeeds, and only a blank id is
  // an error.
  EXPECT_TRUE(svc_->CancelParse("no-parse-running"));
}

// A sparse file of the given size.
void Sparse(const fs::path& p, int64_t size) {
  // The file must exist before it can be resized. Growing it writes no data, so a file of many
  // megabytes is made quickly and reads back as zeros.
  std::ofstream(p).close();
  fs::resize_file(p, static_cast<uintmax_t>(size));
}

TEST_F(DocumentServiceTest, WholePreviewStopsAtSeventyMebibytes) {
  const fs::path exact = dir_.Path() / "exact.pdf", over = dir_.Path() / "over.pdf";
  // The two sizes sit on either side of the limit: exactly the limit is still served, one byte
  // more is refused.
  Sparse(exact, kMaxWholePreviewBytes);
  Sparse(over, kMaxWholePreviewBytes + 1);
  auto whole = svc_->GetDocumentPreview(StoredDoc(exact.string(), "PDF"));
  ASSERT_TRUE(whole) << whole.error().Text();
  EXPECT_EQ((*whole)["mimeType"], "application/pdf");
  // Base64 turns three bytes into four characters and a remainder into four more. For 70 MiB,
  // 73400320 bytes, that is 24466773 full groups and one byte over, so 97867096 characters. The
  // formula holds only while the limit is not a multiple of three.
  EXPECT_EQ((*whole)["dataBase64"].get_ref<const std::string&>().size(), size_t(kMaxWholePreviewBytes / 3 * 4 + 4));
  auto big = svc_->GetDocumentPreview(StoredDoc(over.string(), "pdf"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(), "[ERR_TOO_LARGE] 文件过大（超过 70MB），无法打开辅助浏览。请使用对照阅读查看");

  // A file whose size says nothing of what it yields is read no further than
  // one byte past the limit.
  auto endless = svc_->GetDocumentPreview(StoredDoc("/dev/zero", "pdf"));
  ASSERT_FALSE(endless);
  EXPECT_THAT(endless.error().Text(), HasSubstr("[ERR_TOO_LARGE]"));

  // A named pipe in the file's place, with no writer, answers at once.
  const fs::path fifo = dir_.Path() / "pipe.pdf";
  // Opening a pipe for reading normally blocks until a writer appears, so a plain open in the
  // service would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto piped = svc_->GetDocumentPreview(StoredDoc(fifo.string(), "pdf"));
  ASSERT_FALSE(piped);
  EXPECT_THAT(piped.error().Text(), HasSubstr("[ERR_INTERNAL] 读取文件失败: "));
}

TEST_F(DocumentServiceTest, PreviewInfoRangesAndMovedFiles) {
  const fs::path six = dir_.Path() / "six.docx";
  std::string data(6 << 20, '\0');
  // The bytes run 3, 10, 17 and so on, repeating after 256, so a range that starts a few bytes off
  // encodes differently.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  ASSERT_TRUE(fileio::WriteFileAtomic(six, data));
  const std::string id = StoredDoc(six.string(), "docx");

  auto info = svc_->GetDocumentPreviewInfo(id);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["fileSize"], 6291456);
  EXPECT_EQ((*info)["lazyLoad"], true);
  EXPECT_EQ((*info)["mimeType"], "application/vnd.openxmlformats-officedocument.wordprocessingml.document");

  struct Case {
    int64_t offset, length, wantLength;
  };
  // One read gives at most 4194304 bytes, and less near the end: from 4194304 the file has 6291456
  // - 4194304 = 2097152 left. Starting exactly at the end succeeds with length 0, and five bytes
  // asked for at the last byte give one.
  for (const Case c : {Case{0, 10'000'000, 4194304}, Case{4194304, 10'000'000, 2097152}, Case{6291456, 1, 0},
                       Case{6291455, 5, 1}}) {
    SCOPED_TRACE(c.offset);
    auto r = svc_->ReadDocumentPreviewRange(id, c.offset, c.length);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ((*r)["length"], c.wantLength);
    EXPECT_EQ((*r)["totalSize"], 6291456);
    EXPECT_EQ((*r)["dataBase64"], Base64Encode(std::string_view(data).substr(
                                      std::min<size_t>(c.offset, data.size()), c.wantLength)));
  }
  EXPECT_EQ(svc_->ReadDocumentPreviewRange(id, -1, 5).error().Text(), "[ERR_INVALID_ARG] offset 无效");
  EXPECT_EQ(svc_->ReadDocumentPreviewRange(id, 0, 0).error().Text(), "[ERR_INVALID_ARG] length 无效");

  const fs::path lazy = dir_.Path() / "five.bin";
  // A file of exactly the threshold size is not loaded lazily; the comparison is strictly greater.
  Sparse(lazy, kLazyLoadAboveBytes);
  auto five = svc_->GetDocumentPreviewInfo(StoredDoc(lazy.string(), "odt"));
  ASSERT_TRUE(five);
  EXPECT_EQ((*five)["lazyLoad"], false);
  EXPECT_EQ((*five)["mimeType"], "application/octet-stream");

  // The row still names the old path. The same id worked a moment ago, so these errors show that
  // the file is looked up again on each call.
  fs::rename(six, dir_.Path() / "moved.docx");
  EXPECT_EQ(svc_->GetDocumentPreviewInfo(id).error().Text(), kErrFileMissing);
  EXPECT_EQ(svc_->GetDocumentPreview(id).error().Text(), kErrFileMissing);
  EXPECT_EQ(svc_->ReadDocumentPreviewRange(id, 0, 10).error().Text(), kErrFileMissing);
}

TEST(Base64Encode, PadsAsTheStandardSays) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  // Bytes above 0x7f must be handled as unsigned. ff fe splits into the six-bit values 63, 63 and
  // 56, which are "/", "/" and "4", and one "=" fills the group.
  EXPECT_EQ(Base64Encode("\xff\xfe"), "//4=");
}

}  // namespace
}  // namespace tendra::app
