// The pair workspace side of the compare service: everything the workspace page
// reads of one stored pair (the workspace itself, the pair's detail, a match's
// texts, the format and image views) and the paragraph paging of the reading
// panes, served from a small cache of paragraph contexts.
//
// Ownership: shares its collaborators (compare and document stores, projects,
// metadata store, importer, the document previews) and the preparation with
// the rest of the service; owns its paragraph-context cache.
//
// Thread safety: every method may run on any thread at once. The only state is
// the cache, guarded by its own lock (ParagraphContextCache); no store, cache or
// normalisation call runs under it. Store and cache calls run under a token
// nothing cancels: a page that goes away never leaves a half-built context.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "backend/app/compare/compare_deps.h"
#include "backend/app/compare/compare_preparation.h"
#include "backend/app/wire/workspace_dto.h"
#include "backend/app/workspace/format_compare.h"
#include "backend/app/workspace/image_compare.h"
#include "backend/app/workspace/match_texts.h"
#include "backend/app/workspace/workspace_assembly.h"
#include "backend/app/workspace/workspace_manifest.h"

namespace tendra::app {

// The paragraph context of one opened pair, and what it is built from (workspace_context.h).
struct PairParagraphContext;
struct PairWorkspaceRead;

// The paragraph contexts of at most two pairs (a third displaces one); a
// stored context never changes. Its own shared lock guards the map alone.
class ParagraphContextCache {
 public:
  // None for "" or a pair not held.
  std::shared_ptr<const PairParagraphContext> Get(const std::string& pairId) const;
  // Ignores "" and a null context.
  void Put(const std::string& pairId, std::shared_ptr<const PairParagraphContext> ctx);
  void Clear(const std::string& pairId);

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<const PairParagraphContext>> byPair_;
};

class CompareWorkspace {
 public:
  CompareWorkspace(const CompareServiceDeps& deps, const ComparePreparation& prep);
  CompareWorkspace(const CompareWorkspace&) = delete;
  CompareWorkspace& operator=(const CompareWorkspace&) = delete;

  // ---- the pair workspace (bound) -------------------------------------------------
  // Everything the pair workspace page shows of one pair. Light skips parsing
  // both files and any image extraction: the format comparison then holds only
  // the stored score and the image comparison is the stored one. A stale job,
  // or matches whose paragraph ids the documents no longer carry, refuse with
  // "[ERR_WORKSPACE_STALE] ..."; a success leaves the pair's paragraph context
  // cached, a failure leaves none.
  Result<PairWorkspaceDTO> GetPairWorkspace(const std::string& pairId, bool light);
  // The workspace as the page gets it, or, withMatchTexts, with the matches'
  // texts and sentence hits kept (the exports print them).
  Result<PairWorkspaceDTO> buildPairWorkspace(const std::string& pairId, bool light, bool withMatchTexts);
  // Every stored segment of the pair, of every kind, highest score first.
  Result<PairDetailDTO> GetPairDetail(const std::string& pairId);
  // The full and the clean texts of one stored segment; a sentence row's id
  // ("<segment>#sent<n>") answers for its segment.
  Result<MatchTextsDTO> GetMatchTexts(const std::string& pairId, const std::string& matchId);
  // Retired: always an error naming the trimmed id.
  Result<SegmentDiffDTO> GetSegmentDiff(const std::string& segmentId);

  // ---- format and image views (bound) ------------------------------------------------
  Result<FormatCompareDTO> GetPairFormatCompare(const std::string& pairId);
  // Without thumbnails the matches are tied to both documents' paragraphs, read
  // with the default options and no tender document.
  Result<ImageCompareDTO> GetPairImageCompare(const std::string& pairId, bool withThumbs);

  // ---- paragraph paging (bound) -------------------------------------------------------
  // Errors of the pair, job and document reads, of the stale check and of the
  // normalized loads pass unchanged.

  // Paragraphs [start, end) of side "a"/"A" or "b"/"B": at most 150 as asked,
  // widened to whole table rows up to 300; empty from the side's count on.
  Result<std::vector<ParagraphManifestDTO>> GetWorkspaceParagraphRange(const std::string& pairId,
                                                                       const std::string& side, int start, int end);
  // Every paragraph of one side.
  Result<std::vector<ParagraphManifestDTO>> GetWorkspaceParagraphsFull(const std::string& pairId,
                                                                       const std::string& side);
  // Drops the pair's context (a rerun or a fresh workspace build calls it).
  void ClearPairParagraphContext(const std::string& pairId);
  // The cached context, or one built from the store and cached.
  Result<std::shared_ptr<const PairParagraphContext>> loadWorkspaceParagraphContext(CancelToken ctx,
                                                                                    const std::string& pairId);

  // ---- for the other parts --------------------------------------------------------------
  // doc read as the job read it (its excluded paragraphs, the job's tender
  // exclusion), as an own copy with the document's printed pages applied.
  Result<normalize::NormalizedDocumentPtr> loadPagedForResultRead(CancelToken ctx, const document::Document& doc,
                                                                  const compare::Job& job,
                                                                  const resultReadExclusion& exclusion) const;

  // The cache itself, for tests that look into it or fill it.
  ParagraphContextCache& ParagraphContextsForTests() { return contexts_; }

 private:
  // Steps shared by the workspace and the paragraph context: the stale check
  // first, then the reads, the normalized documents and the display matches.
  Result<PairWorkspaceRead> readPairForWorkspace(CancelToken ctx, const std::string& pairId);
  Result<MatchTexts> resolveMatchTextsForSegment(const compare::SegmentRecord* segment);
  // The steps of buildPairWorkspace that read the store.
  std::optional<std::vector<std::string>> workspaceFocusKeywords(const PairWorkspaceRead& r);
  void attachSideRecords(PairWorkspaceDTO& w, const PairWorkspaceRead& r, bool light);
  void attachTenderExclusion(PairWorkspaceDTO& w, const PairWorkspaceRead& r);
  void attachDocumentsAndClues(PairWorkspaceDTO& w, const PairWorkspaceRead& r);
  Result<std::vector<ParagraphManifestDTO>> workspaceParagraphSlice(const std::string& pairId,
                                                                    const std::string& side, int start, int end,
                                                                    bool capped);

  const ComparePreparation& prep_;
  std::shared_ptr<compare::Repository> repo_;
  std::shared_ptr<document::Repository> docs_;
  std::shared_ptr<project::Manager> projects_;
  std::shared_ptr<metadata::Repository> metaRepo_;
  std::shared_ptr<document::Importer> importer_;
  DocumentService* docPreview_ = nullptr;

  ParagraphContextCache contexts_;
};

}  // namespace tendra::app
