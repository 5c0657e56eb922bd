// The preparation an analysis or a result read needs, part of the compare
// service: the settings an analysis works with, the tender filter built from
// the reference templates those settings exclude, and the normalized documents
// rebuilt exactly as a job built them. Also the pure helpers of result reads.
//
// Ownership: shares its collaborators (reference store and parsers, importer,
// normaliser, normalized cache) with the rest of the program and owns nothing
// else. Any of them may be null; the operations then do less, as each states.
//
// Thread safety: no state of its own and no lock; every method may run on any
// thread at once, as safely as its collaborators allow.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/app/compare/compare_deps.h"
#include "backend/app/wire/compare_dto.h"
#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/metadata/record.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/normalize/tender_filter.h"
#include "backend/domain/project/project.h"
#include "backend/domain/reference/reference.h"

namespace tendra::app {

inline constexpr std::string_view kErrStaleNoJob = "[ERR_WORKSPACE_STALE] 缺少分析任务，请重新分析";
inline constexpr std::string_view kErrStructureNoParse = "[ERR_STRUCTURE_REBUILD] 无法加载 ParseNode 树以补全结构";

// One reference document to exclude, whole or by sections.
struct referenceTemplateSpec {
  std::string docID;
  std::string mode;  // "whole" or "sections"
  std::set<std::string> sectionIDs;
};

struct ReferenceTemplateFilter {
  normalize::TenderFilterPtr filter;  // null when no template gave one
  int paragraphCount = 0;             // texts the filter was built from
};

// What a result read needs of a job to reproduce its tender exclusion.
struct resultReadExclusion {
  normalize::Options options;    // the job's stored normalisation options
  std::string tenderDocID;       // empty when the job had no tender document
  normalize::TenderFilterPtr tenderFilter;  // the options' own, else rebuilt from their tender paragraphs
};

class ComparePreparation {
 public:
  explicit ComparePreparation(const CompareServiceDeps& deps);
  // Only the reference side and the normaliser: no importer, so no document
  // of a project is read.
  ComparePreparation(reference::Repository* references, const parse::Registry* referenceParsers,
                     normalize::ServicePtr normalizer, normalize::Cache* normalizedCache);

  // ---- analysis settings ----------------------------------------------------------

  // The project's settings merged with the global defaults; the project's own
  // settings when the settings file cannot be read.
  project::ProjectSettings effectiveProjectSettings(const project::ProjectSettings& p) const;

  // One filter from the texts of the reference paragraphs the settings' template
  // exclusions choose. Without a reference store: none. A paragraph listing that
  // fails ends the build with "reference template <doc id>: <cause>".
  Result<ReferenceTemplateFilter> buildReferenceTemplateFilter(CancelToken ctx,
                                                               const project::ProjectSettings& s) const;

  // The sections of an indexed reference document: from the normalized cache, or
  // by parsing and normalising its stored copy (then cached). None without the
  // store, parsers or normaliser, or for a document not "indexed". Errors of the
  // document lookup, the parse and the normalisation are passed on.
  Result<std::vector<normalize::Section>> loadReferenceSections(CancelToken ctx, const std::string& docId) const;

  // ---- normalized documents ---------------------------------------------------------
  // Options are taken by value; the returned document is the cache's or the
  // normaliser's object, which callers may change in memory.

  // The document under options: a cache hit (an entry with leftover Word markup
  // is evicted and rebuilt; missing sections or table/TOC structure are repaired
  // and stored again), else parsed and normalised now and stored. Cache lookup,
  // parse and normalisation errors pass unchanged; store errors are ignored.
  Result<normalize::NormalizedDocumentPtr> loadNormalized(CancelToken ctx, const std::string& docID,
                                                          normalize::Options options) const;
  // The tender document's filter, read without any tender settings; none when
  // there is no tender document or it cannot be loaded (never an error).
  normalize::TenderFilterPtr loadTenderFilter(CancelToken ctx, const std::string& tenderDocID,
                                              normalize::Options options) const;
  // docID read as an analysis reads it: with filter (or the tender document's
  // own) unless docID is the tender document; a non-empty excluded list
  // replaces the options' excluded paragraph indexes.
  Result<normalize::NormalizedDocumentPtr> loadNormalizedForCompare(CancelToken ctx, const std::string& docID,
                                                                    const std::string& tenderDocID,
                                                                    normalize::TenderFilterPtr filter,
                                                                    normalize::Options options,
                                                                    const std::vector<int>& excluded) const;
  // docID read as the job of exclusion built it; the tender document itself is
  // read with its tender id but without a filter.
  Result<normalize::NormalizedDocumentPtr> loadNormalizedForResultRead(CancelToken ctx, const std::string& docID,
                                                                       const std::vector<int>& excluded,
                                                                       const resultReadExclusion& exclusion) const;

 private:
  std::shared_ptr<reference::Repository> refRepo_;
  std::shared_ptr<const parse::Registry> refParser_;
  std::shared_ptr<document::Importer> importer_;
  normalize::ServicePtr normalizer_;
  std::shared_ptr<normalize::Cache> normCache_;
};

// Whole-document specs, then section specs; "whole" wins over "sections" for one
// document; blank document and section ids are skipped.
std::vector<referenceTemplateSpec> collectReferenceTemplateSpecs(const project::ProjectSettings& s);
// The trimmed, non-empty texts the spec chooses (for "sections": those of the
// expanded section set).
std::vector<std::string> referenceParagraphTexts(const std::vector<reference::Paragraph>& paragraphs,
                                                 const referenceTemplateSpec& spec,
                                                 const std::set<std::string>& expanded);
// The chosen sections with their descendants, or as chosen when the document's
// sections cannot be had.
std::set<std::string> expandedTemplateSectionIDs(CancelToken ctx, const ComparePreparation& prep,
                                                 const referenceTemplateSpec& spec);

// ---- result-read helpers ---------------------------------------------------------

// Whether a paragraph text, or else the full text, still holds Word markup.
bool normalizedHasLegacyMarkup(const normalize::NormalizedDocument* doc);
// Empty when the job's stored normalisation fingerprint matches the current
// normalisation, else "[ERR_WORKSPACE_STALE] <reason>" (also without a job).
Status validateResultNormalization(const compare::Job* job);
resultReadExclusion resolveResultReadExclusion(const compare::Job* job);
// The flag codes of a pair's stored JSON list; none for "" or a text that is
// not a list of strings.
std::optional<std::vector<std::string>> parseMetadataFlags(std::string_view text);
// Sorted by key (byte order; equal keys in no defined order).
std::vector<MetadataRecordDTO> toMetadataDTOs(const std::vector<metadata::Record>& records);

}  // namespace tendra::app
