// The compare service's preparation of an analysis: the settings an analysis or
// a result read works with, and the tender filter built from the reference
// templates those settings exclude. The service does not own what it holds;
// each of it may be null (the operations then do less, as stated). Its methods
// keep no state and may run on any thread at once.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/error.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/normalize/tender_filter.h"
#include "backend/domain/parse/registry.h"
#include "backend/domain/project/project.h"
#include "backend/domain/reference/reference.h"

namespace tendra::app {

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

class CompareService {
 public:
  CompareService(reference::Repository* references, const parse::Registry* referenceParsers,
                 normalize::ServicePtr normalizer, normalize::Cache* normalizedCache)
      : references_(references),
        referenceParsers_(referenceParsers),
        normalizer_(std::move(normalizer)),
        normalizedCache_(normalizedCache) {}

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

 private:
  reference::Repository* references_;
  const parse::Registry* referenceParsers_;
  normalize::ServicePtr normalizer_;
  normalize::Cache* normalizedCache_;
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
std::set<std::string> expandedTemplateSectionIDs(CancelToken ctx, const CompareService& svc,
                                                 const referenceTemplateSpec& spec);

}  // namespace tendra::app
