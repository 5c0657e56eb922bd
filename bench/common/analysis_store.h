// The store the analysis benchmarks share: a data folder in a temporary
// directory with the real database, caches and DOCX importer, the analysis
// pipeline wired over them, and the one job a benchmark runs. Any failure ends
// the benchmark with its message.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backend/app/compare/compare_service.h"
#include "backend/base/fileio.h"
#include "backend/base/timefmt.h"
#include "backend/base/uuid.h"
#include "backend/domain/parse/docx/docx_parser.h"
#include "backend/infra/cache/normalized_cache.h"
#include "backend/infra/cache/parse_cache.h"
#include "backend/infra/storage/compare_repo.h"
#include "backend/infra/storage/migrate.h"
#include "backend/infra/storage/pipeline_wiring.h"
#include "backend/infra/storage/repositories.h"
#include "backend/platform/zip/testing/zip_writer.h"
#include "bench/common/timing.h"

namespace tendra::bench {

[[noreturn]] inline void Die(const char* bench, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", bench, why.c_str());
  std::exit(1);
}

struct AnalysisStore {
  explicit AnalysisStore(const char* benchName) : name(benchName), dir(benchName) {
    auto opened = storage::Open(dir.Path() / "tendra.db");
    if (!opened) Die(name, opened.error().Text());
    db = *opened;
    docs = std::make_shared<storage::SQLiteDocumentRepo>(db);
    normCache = std::make_shared<cache::SQLiteNormalizedCache>(db);
    repo = std::make_shared<storage::SQLiteCompareRepo>(db);
    metaRepo = std::make_shared<storage::SQLiteMetadataRepo>(db);
    auto registry = parse::NewRegistry();
    registry->Register(std::make_shared<parse::docx::Parser>());
    importer = std::make_shared<document::Importer>(docs, std::make_shared<cache::SQLiteParseCache>(db), normCache,
                                                    std::move(registry), nullptr);
    auto made = normalize::NewService();
    if (!made) Die(name, made.error().Text());
    normalizer = *made;
  }

  // A DOCX file of the body's WordprocessingML in the data folder.
  std::string WriteDocx(const std::string& fileName, const std::string& body) {
    const std::string path = (dir.Path() / fileName).string();
    namespace zt = zip::testing;
    if (!zt::MakeDocx(path, {{"word/document.xml", zt::DocumentXml(body)}})) Die(name, "cannot write " + path);
    return path;
  }

  // Imports and parses the files; waits for the parses.
  void Import(const std::vector<std::string>& paths) {
    auto imported = importer->Import({}, "bench", paths);
    if (!imported) Die(name, imported.error().Text());
    importer->WaitIdle();
  }

  compare::PipelineDeps PipelineDeps() const {
    return storage::StorePipelineDeps(db, repo, docs, importer, normalizer,
                                      normCache, metaRepo);
  }

  // One job with the default configuration over every document, run to its
  // end; the stored job comes back.
  compare::Job RunJob(compare::Pipeline& pipeline) {
    compare::Job job;
    job.ID = NewUuid();
    job.ProjectID = "bench";
    job.Status = "pending";
    job.Config = compare::DefaultConfig();
    job.CreatedAt = timefmt::Now();
    if (!repo->CreateJob({}, job)) Die(name, "cannot create the job");
    if (auto s = pipeline.Run({}, job); !s) Die(name, s.error().Text());
    auto stored = repo->GetJob({}, job.ID);
    if (!stored) Die(name, stored.error().Text());
    return *stored;
  }

  // The compare service over this store, as the program builds it.
  std::unique_ptr<app::CompareService> Service(std::shared_ptr<compare::Pipeline> pipeline) const {
    app::CompareServiceDeps sd;
    sd.pipeline = std::move(pipeline);
    sd.repo = repo;
    sd.docs = docs;
    sd.metaRepo = metaRepo;
    sd.importer = importer;
    sd.normalizer = normalizer;
    sd.normCache = normCache;
    return std::make_unique<app::CompareService>(std::move(sd));
  }

  const char* name;
  fileio::TempDir dir;
  std::shared_ptr<storage::Database> db;
  std::shared_ptr<storage::SQLiteDocumentRepo> docs;
  std::shared_ptr<cache::SQLiteNormalizedCache> normCache;
  std::shared_ptr<storage::SQLiteCompareRepo> repo;
  std::shared_ptr<storage::SQLiteMetadataRepo> metaRepo;
  std::shared_ptr<document::Importer> importer;
  normalize::ServicePtr normalizer;
};

}  // namespace tendra::bench
