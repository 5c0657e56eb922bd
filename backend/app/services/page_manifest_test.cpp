/*
 * Checks page manifests with real documents, an SQLite database, the parsers and the manifest file
 * cache, all set up in a temporary folder. The fixture wires the service over these parts; its
 * helpers make a DOCX with a chosen neighbour, parse it, and read the stored manifest through a
 * cache object of their own, so the checks see what is on disk. The sibling path and the page
 * rules are tested apart from this, on made-up values.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/app/services/page_manifest.h"
#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/ocr/ocr.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/repositories.h"

namespace tendra::app {
namespace {

namespace fs = std::filesystem;

const fs::path kDocs = TEST_DOCUMENTS_DIR;

class PageManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    auto db = storage::Open(dir_.Path() / "t.db");
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
    repo_ = std::make_shared<storage::SQLiteDocumentRepo>(db_);
    registry_ = parse::NewRegistry();
    registry_->Register(std::make_shared<parse::docx::Parser>());
    registry_->Register(std::make_shared<parse::doc::Parser>());
    registry_->Register(std::make_shared<parse::pdf::Parser>(ocr::SelectedScanReader()));
    importer_ = std::make_unique<document::Importer>(repo_, std::make_shared<cache::SQLiteParseCache>(db_), nullptr,
                                                     registry_, nullptr);
    // Built last because it takes the repository and a plain pointer to the importer. importer_ is
    // declared before svc_, so it outlives the fixture's reference to the service.
    svc_ = std::make_shared<DocumentSidecars>(repo_, importer_.get(), cache::PreviewSidecarCache(dir_.Path() / "data"));
  }

  // The road bid copied into its own folder as name.docx, with next to it what
  // the case wants under name.pdf.
  enum class Beside { Nothing, RenderedPDF, BrokenPDF, ScannedPDF, Folder };
  // Each document gets its own folder, since the neighbour is found by name alone:
  // "alone/alone.docx" looks for "alone/alone.pdf". The record is only returned; a test that goes
  // through the repository has to save it first.
  document::Document docxWith(const std::string& name, Beside beside) {
    const fs::path folder = dir_.Path() / name;
    EXPECT_TRUE(fileio::MkdirAll(folder));
    const fs::path docx = folder / (name + ".docx");
    fs::copy_file(kDocs / "bid_road_original.docx", docx);
    const fs::path pdf = folder / (name + ".pdf");
    switch (beside) {
      case Beside::Nothing: break;
      case Beside::RenderedPDF: fs::copy_file(kDocs / "bid_road_original_export.pdf", pdf); break;
      // Starts like a PDF but has no usable structure, so it passes the file check and fails in
      // the parser.
      case Beside::BrokenPDF: EXPECT_TRUE(fileio::WriteFileAtomic(pdf, "%PDF-1.7\nnot really a pdf")); break;
      case Beside::ScannedPDF: fs::copy_file(kDocs / "scan-zh-en.pdf", pdf); break;
      // The name fits but it is no regular file, so it must be skipped before any parsing.
      case Beside::Folder: EXPECT_TRUE(fileio::MkdirAll(pdf)); break;
    }
    document::Document d;
    d.ID = "doc-" + name;
    d.ProjectID = "project-1";
    d.FilePath = docx.string();
    d.FileName = name + ".docx";
    // The name is part of the hash, so each document has its own cache key.
    d.FileHash = "0123456789abcdef0123" + name;
    // Upper case on purpose: the build has to compare the format without regard to case.
    d.Format = "DOCX";
    d.Status = std::string(document::kStatusParsed);
    return d;
  }
  // Returns null after recording the failure, so callers assert on the result before they use it.
  parse::ParsedDocumentPtr parsed(const std::string& path) {
    auto p = registry_->Parse({}, path);
    EXPECT_TRUE(p) << p.error().Text();
    return p ? *p : nullptr;
  }
  // Opens the same folder as svc_ with a fresh cache object. An empty result means nothing is
  // stored; a file that cannot be read fails the test here.
  std::optional<preview::SidecarManifest> stored(const document::Document& d) {
    auto m = cache::PreviewSidecarCache(dir_.Path() / "data").Get({}, d.ID, d.FileHash);
    EXPECT_TRUE(m) << m.error().Text();
    return m ? *m : std::nullopt;
  }

  // Declared first and so destroyed last, after the members that use the database file inside it.
  fileio::TempDir dir_;
  std::shared_ptr<storage::Database> db_;
  std::shared_ptr<storage::SQLiteDocumentRepo> repo_;
  std::shared_ptr<parse::Registry> registry_;
  std::unique_ptr<document::Importer> importer_;
  std::shared_ptr<DocumentSidecars> svc_;
};

TEST_F(PageManifestTest, SourceKinds) {
  struct Case {
    const char* name;
    Beside beside;
    const char* kind;
  };
  for (const auto& c : std::vector<Case>{{"rendered", Beside::RenderedPDF, kSidecarExistingPDF},
                                         {"alone", Beside::Nothing, kSidecarDocxBreaks},
                                         {"broken", Beside::BrokenPDF, kSidecarDocxBreaks},
                                         {"scanned", Beside::ScannedPDF, kSidecarDocxBreaks},
                                         {"folder", Beside::Folder, kSidecarDocxBreaks}}) {
    auto d = docxWith(c.name, c.beside);
    // Parsed before recognition is switched on, so the variable can only affect how the build
    // treats the neighbouring PDF.
    auto p = parsed(d.FilePath);
    // Recognition switched on: a scanned PDF beside the file must still not be read.
    env::ScopedEnv ocrOn{"VARNEL_OCR_ENGINE", "tesseract"};
    ASSERT_TRUE(p);
    auto m = buildSidecarManifest({}, d, *p);
    ASSERT_TRUE(m) << c.name << ": " << m.error().Text();
    ASSERT_TRUE(*m) << c.name;
    EXPECT_EQ((*m)->ConvertedBy, c.kind) << c.name;
    EXPECT_EQ((*m)->SourceDocx, std::string(c.name) + ".docx") << c.name;
    // With a rendered PDF the blocks are matched against its text, so only some mapping is
    // demanded. Without one the blocks' own pages are used, which must cover all of them and start
    // at 1.
    if (c.beside == Beside::RenderedPDF) {
      EXPECT_EQ((*m)->SourcePDF, siblingPDFPath(d.FilePath));
      EXPECT_GT((*m)->MappedCount, 0);
    } else {
      EXPECT_TRUE((*m)->SourcePDF.empty()) << c.name;
      EXPECT_DOUBLE_EQ((*m)->CoveragePct, 100) << c.name;
      for (const auto& e : (*m)->Entries) EXPECT_GE(e.Page, 1) << c.name;
    }
  }

  // A PDF takes its own pages; a document whose blocks are all blank gets none.
  document::Document pdf;
  pdf.ID = "doc-pdf";
  // FileName stays unset, so the expected SourceDocx has to come from the last element of this
  // path.
  pdf.FilePath = (kDocs / "bid_road_edited.pdf").string();
  pdf.Format = "pdf";
  auto p = parsed(pdf.FilePath);
  ASSERT_TRUE(p);
  auto m = buildSidecarManifest({}, pdf, *p);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->ConvertedBy, kSidecarPDFNative);
  EXPECT_EQ((*m)->SourceDocx, "bid_road_edited.pdf");
  parse::ParsedDocument blank;
  // One block of blanks and one left empty: both count as blank. The format is still "pdf", which
  // shows that the blank check comes before the choice of a source.
  blank.Blocks.resize(2);
  blank.Blocks[0].Text = "  ";
  auto none = buildSidecarManifest({}, pdf, blank);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(PageManifest, SiblingPath) {
  EXPECT_EQ(siblingPDFPath("/a/b/bid.docx"), "/a/b/bid.pdf");
  EXPECT_EQ(siblingPDFPath("/a/b.v2/bid"), "/a/b.v2/bid.pdf");
  // Only the last dot starts the extension, and the dot in the folder "x.y" is ignored because
  // backslashes separate too.
  EXPECT_EQ(siblingPDFPath("C:\\x.y\\bid.final.docx"), "C:\\x.y\\bid.final.pdf");
  EXPECT_EQ(siblingPDFPath("bid"), "bid.pdf");
}

TEST(PageManifest, ApplyPages) {
  preview::SidecarManifest m;
  m.ConvertedBy = kSidecarExistingPDF;
  auto entry = [](std::string id, int64_t page, double score, bool low = false) {
    preview::SidecarEntry e;
    e.BlockID = std::move(id);
    e.Page = page;
    e.Score = score;
    e.LowConf = low;
    return e;
  };
  // b1 is uncertain by its score of 0.3, b3 by its flag despite 0.9. b2 has score 0 and b6 exactly
  // 0.45, and both stay certain. b4 has page 0 and is ignored; b5 appears twice and the later page
  // 7 wins.
  m.Entries = {entry("b1", 2, 0.3), entry("b2", 4, 0), entry("b3", 5, 0.9, true), entry("b4", 0, 1),
               entry("b5", 6, 1), entry("b5", 7, 0.9), entry("b6", 8, 0.45)};
  auto para = [](std::string id) {
    normalize::Paragraph p;
    p.BlockID = std::move(id);
    // A page no entry uses, so a paragraph still showing 99 was not touched.
    p.Page = 99;
    return p;
  };
  // The merged ids test the order of lookup: "b9+b2" has no entry for b9 and takes page 4 from b2,
  // while "b5+b1" stops at b5 with page 7. "x#1" matches nothing.
  std::vector<normalize::Paragraph> in = {para("b1"), para("b2"), para("b3"), para("b4"), para("b5"),
                                          para("b6"), para("b9+b2"), para("b5+b1"), para("x#1")};
  auto out = applySidecarManifest(m, in);
  struct Want {
    int page;
    bool uncertain;
  };
  std::vector<Want> want = {{2, true}, {4, false}, {5, true}, {99, false}, {7, false},
                            {8, false}, {4, false}, {7, false}, {99, false}};
  ASSERT_EQ(out.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(out[i].Page, want[i].page) << in[i].BlockID;
    EXPECT_EQ(out[i].PageUncertain, want[i].uncertain) << in[i].BlockID;
  }
  // A merged id known as a whole takes the whole id's page.
  m.Entries.push_back(entry("b5+b1", 11, 1));
  // Index 7 is "b5+b1"; its own entry now comes before those of its parts.
  EXPECT_EQ(applySidecarManifest(m, in)[7].Page, 11);

  m.ConvertedBy = "word-export";
  // An unknown kind leaves the page at 99, although b1 has an entry.
  EXPECT_EQ(applySidecarManifest(m, in)[0].Page, 99);
  m.ConvertedBy = preview::kConvertedByPageIndex;
  EXPECT_EQ(applySidecarManifest(m, in)[0].Page, 2);
}

TEST_F(PageManifestTest, EnsureStoresAndRepairs) {
  auto d = docxWith("kept", Beside::RenderedPDF);
  auto p = parsed(d.FilePath);
  ASSERT_TRUE(p);
  SidecarEnsurer hook(svc_);
  ASSERT_TRUE(hook.EnsureSidecar({}, d, *p));
  ASSERT_TRUE(stored(d));
  EXPECT_EQ(stored(d)->ConvertedBy, kSidecarExistingPDF);
  EXPECT_EQ(svc_->SidecarSourceForDoc({}, &d), kSidecarExistingPDF);

  // The manifest stays after the PDF is gone, until the file hash changes.
  fs::remove(siblingPDFPath(d.FilePath));
  ASSERT_TRUE(svc_->ensurePreviewSidecar({}, &d, p.get()));
  EXPECT_EQ(stored(d)->ConvertedBy, kSidecarExistingPDF);
  auto changed = d;
  // The same id under a new hash is a new cache key, so a build takes place. The PDF is gone by
  // now, hence the other kind.
  changed.FileHash = "fedcba9876543210";
  ASSERT_TRUE(svc_->ensurePreviewSidecar({}, &changed, p.get()));
  EXPECT_EQ(stored(changed)->ConvertedBy, kSidecarDocxBreaks);

  // A damaged file: the cache reports it, pages are not applied from it, and
  // the next ensure replaces it.
  auto path = cache::PreviewSidecarCache(dir_.Path() / "data").cachePath(d.ID, d.FileHash);
  ASSERT_TRUE(path);
  // Cut off in the middle, so it cannot be decoded.
  ASSERT_TRUE(fileio::WriteFileAtomic(*path, "{\"version\": 2, \"entries\": 7"));
  EXPECT_FALSE(cache::PreviewSidecarCache(dir_.Path() / "data").Get({}, d.ID, d.FileHash));
  std::vector<normalize::Paragraph> paras(1);
  // Taken from the other manifest, which was built from the same blocks, so the id is a real one.
  // Page 42 must survive because the manifest stored for d is unreadable.
  paras[0].BlockID = stored(changed)->Entries.at(0).BlockID;
  paras[0].Page = 42;
  EXPECT_EQ(svc_->ApplySidecarPages({}, &d, paras)[0].Page, 42);
  EXPECT_EQ(svc_->SidecarSourceForDoc({}, &d), "");
  ASSERT_TRUE(svc_->ensurePreviewSidecar({}, &d, p.get()));
  ASSERT_TRUE(stored(d));
  // The kind has changed from the neighbouring PDF to the document's own breaks, which proves a
  // real rebuild: the PDF no longer exists.
  EXPECT_EQ(stored(d)->ConvertedBy, kSidecarDocxBreaks);

  // Missing pieces do nothing.
  EXPECT_TRUE(svc_->ensurePreviewSidecar({}, nullptr, p.get()));
  // A hook without a service must succeed and do nothing.
  EXPECT_TRUE(SidecarEnsurer(nullptr).EnsureSidecar({}, d, *p));
}

TEST_F(PageManifestTest, FrontEndAnswers) {
  auto parsedDoc = docxWith("parsed", Beside::Nothing);
  auto failed = docxWith("failed", Beside::Nothing);
  // The DOCX itself is intact and could be parsed, so the status alone must keep the service from
  // building.
  failed.Status = std::string(document::kStatusFailed);
  auto pending = docxWith("pending", Beside::Nothing);
  pending.Status = std::string(document::kStatusPending);
  // GetDocumentSidecar finds documents by id in the repository, so all three have to be saved.
  for (const auto& d : {parsedDoc, failed, pending}) ASSERT_TRUE(repo_->Save({}, d));

  for (const auto* d : {&failed, &pending}) {
    auto dto = svc_->GetDocumentSidecar(d->ID);
    ASSERT_TRUE(dto) << dto.error().Text();
    EXPECT_FALSE(dto->Available);
    // The exact text shows that fields without a value are left out, not sent as empty ones.
    EXPECT_EQ(ToJson(*dto).dump(), "{\"docId\":\"" + d->ID + "\",\"available\":false}");
    EXPECT_FALSE(stored(*d));  // nothing parsed, nothing built
  }

  // No manifest was stored for this document, so the call itself has to parse, build and store
  // one.
  auto dto = svc_->GetDocumentSidecar(parsedDoc.ID);
  ASSERT_TRUE(dto) << dto.error().Text();
  EXPECT_TRUE(dto->Available);
  EXPECT_EQ(dto->ConvertedBy, kSidecarDocxBreaks);
  ASSERT_FALSE(dto->Entries.empty());
  auto j = ToJson(*dto);
  // Pages from the document's own breaks carry full score, and the low confidence mark is absent
  // when it is false.
  EXPECT_EQ(j["entries"][0]["score"], 1.0);
  EXPECT_FALSE(j["entries"][0].contains("lowConfidence"));

  // A damaged manifest of a parsed document is rebuilt, not served as an error.
  auto path = cache::PreviewSidecarCache(dir_.Path() / "data").cachePath(parsedDoc.ID, parsedDoc.FileHash);
  ASSERT_TRUE(path);
  ASSERT_TRUE(fileio::WriteFileAtomic(*path, "[broken"));
  auto again = svc_->GetDocumentSidecar(parsedDoc.ID);
  ASSERT_TRUE(again) << again.error().Text();
  // The same number of entries as before the damage, since the document has not changed.
  EXPECT_EQ(again->Entries.size(), dto->Entries.size());

  auto missing = svc_->GetDocumentSidecar("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), document::kErrDocumentNotFound);

  // The pair workspace's call builds a missing manifest of a parsed document.
  auto later = docxWith("later", Beside::RenderedPDF);
  // Saved first because the importer is handed only the document's id.
  ASSERT_TRUE(repo_->Save({}, later));
  // Returns nothing and drops errors, so success can only be seen in the stored manifest.
  svc_->EnsurePreviewSidecarForDoc({}, later);
  ASSERT_TRUE(stored(later));
  EXPECT_EQ(stored(later)->ConvertedBy, kSidecarExistingPDF);
}

}  // namespace
}  // namespace tendra::app
