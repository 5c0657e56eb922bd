// A real store in a temporary folder for the tests of every room: the configuration
// folder redirected, the migrations applied, the repositories and caches built
// over the one connection.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backend/base/env.h"
#include "backend/base/fileio.h"
#include "backend/base/paths.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/domain/document/importer.h"
#include "backend/domain/ocr/ocr.h"
#include "backend/domain/parse/doc/doc_parser.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/domain/parse/pdf/pdf_parser.h"
#include "backend/domain/parse/registry.h"
#include "backend/domain/project/project.h"
#include "backend/domain/settings/settings.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/repositories.h"
#include "backend/platform/zip/testing/zip_writer.h"

namespace tendra::app {

// The parsers the program registers.
inline std::shared_ptr<parse::Registry> RealRegistry() {
  // A fresh registry with each call, so tests do not share one. Only the PDF parser is given a
  // scan reader.
  auto r = parse::NewRegistry();
  r->Register(std::make_shared<parse::docx::Parser>());
  r->Register(std::make_shared<parse::doc::Parser>());
  r->Register(std::make_shared<parse::pdf::Parser>(ocr::SelectedScanReader()));
  return r;
}

// Each test gets its own instance, and so its own folder and database. Members are built in
// declaration order before SetUp runs and destroyed in reverse after TearDown; several of them
// depend on that order.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    // Settings and the program folder are process-wide, so they are set before the store opens and
    // put back in TearDown; otherwise one test's state would reach the next.
    settings::ResetForTests();
    paths::SetProgramDirOverride(dir_.Path() / "prog");
    auto db = storage::Open(dir_.Path() / "tendra.db");
    // A failed assertion returns from SetUp at once, so db_ is not dereferenced when opening
    // failed.
    ASSERT_TRUE(db) << db.error().Text();
    db_ = *db;
    projects_ = std::make_shared<storage::SQLiteProjectRepo>(db_);
    docs_ = std::make_shared<storage::SQLiteDocumentRepo>(db_);
    refs_ = std::make_shared<storage::ReferenceRepo>(db_);
    normCache_ = std::make_shared<cache::SQLiteNormalizedCache>(db_);
    parseCache_ = std::make_shared<cache::SQLiteParseCache>(db_);
    // The manager gets a raw pointer and does not share ownership, so projects_ must not be
    // replaced or reset while manager_ is in use.
    manager_ = std::make_shared<project::Manager>(projects_.get());
  }
  void TearDown() override {
    paths::SetProgramDirOverride(std::nullopt);
    settings::ResetForTests();
  }
  std::filesystem::path Config() const { return dir_.Path() / "config"; }
  void Exec(const std::string& sql) {
    auto c = db_->Acquire();
    ASSERT_TRUE(c.Exec(sql)) << sql;
  }
  // Gives the first column of the first row. A failed prepare or step, or a result without rows,
  // gives -1, so a broken query cannot pass for a count of 0.
  int64_t Count(const std::string& sql) {
    auto c = db_->Acquire();
    auto st = c.Prepare(sql);
    if (!st || !st->Step().value_or(false)) return -1;
    return st->Int64(0);
  }

  // A stored "parsed" document over path; its id doubles as its content hash.
  std::string StoreDocument(const std::string& projectId, const std::string& path, const std::string& format) {
    document::Document d;
    d.ID = NewUuid();
    d.ProjectID = projectId;
    d.FilePath = path;
    d.FileName = std::filesystem::path(path).filename().string();
    // A new id each time gives every stored document a different hash, even when two share a path.
    d.FileHash = d.ID;
    d.Format = format;
    d.Status = "parsed";
    d.CreatedAt = d.UpdatedAt = timefmt::Now();
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The id comes back
    // even if the save failed, with the test already marked as failed.
    EXPECT_TRUE(docs_->Save({}, d));
    return d.ID;
  }

  // Generated bids, one DOCX per name with one paragraph per text, imported
  // into the project; returns once they are parsed.
  std::shared_ptr<document::Importer> ImportBids(
      const std::string& projectId, const std::vector<std::pair<std::string, std::vector<std::string>>>& bids) {
    // Shares the fixture's repository and caches, so a test can look at the results through docs_,
    // parseCache_ and normCache_.
    auto importer = std::make_shared<document::Importer>(docs_, parseCache_, normCache_, RealRegistry(), nullptr);
    std::vector<std::string> paths;
    for (const auto& [name, texts] : bids) {
      std::string body;
      // Texts go into the XML unescaped: a caller must write "&amp;" for an ampersand, or the
      // document is malformed. An empty list of texts gives an empty body.
      for (const auto& t : texts) body += "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>";
      // The name is used as the file name, so names within one test must differ or the later bid
      // overwrites the earlier.
      const auto path = dir_.Path() / name;
      EXPECT_TRUE(zip::testing::MakeDocx(path.string(), {{"word/document.xml", zip::testing::DocumentXml(body)}}));
      paths.push_back(path.string());
    }
    EXPECT_TRUE(importer->Import({}, projectId, paths));
    // Without this wait a test could read the store before parsing has ended.
    importer->WaitIdle();
    return importer;
  }

  // Must stay above xdg_, whose initializer calls dir_.Path().
  fileio::TempDir dir_;
  // Takes effect during construction, so the configuration folder is already redirected when SetUp
  // resets the settings.
  env::ScopedEnv xdg_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  std::shared_ptr<storage::Database> db_;
  std::shared_ptr<storage::SQLiteProjectRepo> projects_;
  std::shared_ptr<storage::SQLiteDocumentRepo> docs_;
  std::shared_ptr<storage::ReferenceRepo> refs_;
  std::shared_ptr<cache::SQLiteNormalizedCache> normCache_;
  std::shared_ptr<cache::SQLiteParseCache> parseCache_;
  // Declared after projects_, so it is destroyed first and its raw pointer does not outlive the
  // repository.
  std::shared_ptr<project::Manager> manager_;
};

}  // namespace tendra::app
