// The preparation part of the compare service: its construction, the
// settings an analysis works with and the reference template filter.
#include <map>

#include "backend/app/compare/compare_preparation.h"
#include "backend/app/services/global_settings_merge.h"
#include "backend/base/text.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/domain/settings/settings.h"

namespace tendra::app {

namespace {

// A shared handle that does not own what it points to (the caller keeps it alive).
template <typename T>
std::shared_ptr<T> borrowed(T* p) {
  // The aliasing constructor with an empty owner gives a handle without a control block, so
  // destroying it or a copy leaves p alone. A null p gives a handle that tests false, which the
  // null checks on refRepo_, refParser_ and normCache_ rely on.
  return std::shared_ptr<T>(std::shared_ptr<void>(), p);
}

}  // namespace

ComparePreparation::ComparePreparation(const CompareServiceDeps& deps)
    : refRepo_(deps.refRepo),
      refParser_(deps.refParser),
      importer_(deps.importer),
      normalizer_(deps.normalizer),
      normCache_(deps.normCache) {}

// The three raw pointers are borrowed and must outlive this object, while the normalizer is
// shared. importer_ keeps its default here.
ComparePreparation::ComparePreparation(reference::Repository* references, const parse::Registry* referenceParsers,
                                       normalize::ServicePtr normalizer, normalize::Cache* normalizedCache)
    : refRepo_(borrowed(references)),
      refParser_(borrowed(referenceParsers)),
      normalizer_(std::move(normalizer)),
      normCache_(borrowed(normalizedCache)) {}

// User settings that cannot be loaded are no error: the project's own settings then apply
// unchanged.
project::ProjectSettings ComparePreparation::effectiveProjectSettings(const project::ProjectSettings& p) const {
  auto user = settings::LoadUserSettings();
  if (!user) return p;
  return mergeSettingsForAnalysis(p, *user);
}

// Gives one spec per document, whole documents first, both groups in id order. For example, (D,
// sections, 2), (D, whole), (E, sections, 1), (E, sections, 3) become D whole and E with sections
// {1, 3}.
std::vector<referenceTemplateSpec> collectReferenceTemplateSpecs(const project::ProjectSettings& s) {
  std::map<std::string, bool> whole;
  std::map<std::string, std::set<std::string>> sections;
  for (const auto& r : s.ExclusionRefs) {
    if (r.Source != "reference" || (r.TemplateMode != "whole" && r.TemplateMode != "sections")) continue;
    std::string doc(text::TrimSpace(r.DocID));
    if (doc.empty()) continue;
    if (r.TemplateMode == "whole") {
      whole[doc] = true;
      continue;
    }
    // Catches just a whole entry seen earlier in the list. Sections collected before their
    // document's whole entry turns up are dropped when the output is built.
    if (whole.contains(doc)) continue;
    auto sec = text::TrimSpace(r.SectionID);
    if (sec.empty()) continue;
    sections[doc].emplace(sec);
  }
  std::vector<referenceTemplateSpec> out;
  for (const auto& [doc, _] : whole) out.push_back({doc, "whole", {}});
  for (auto& [doc, ids] : sections)
    if (!whole.contains(doc)) out.push_back({doc, "sections", std::move(ids)});
  return out;
}

std::vector<std::string> referenceParagraphTexts(const std::vector<reference::Paragraph>& paragraphs,
                                                 const referenceTemplateSpec& spec,
                                                 const std::set<std::string>& expanded) {
  std::vector<std::string> out;
  const bool whole = spec.mode == "whole";
  // In sections mode an empty id set selects nothing, not the whole document.
  if (!whole && (spec.mode != "sections" || expanded.empty())) return out;
  for (const auto& p : paragraphs) {
    if (!whole && !expanded.contains(std::string(text::TrimSpace(p.SectionID)))) continue;
    auto t = text::TrimSpace(p.Text);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// When the sections cannot be loaded, the ids pass through unexpanded, so the filter still covers
// paragraphs that carry exactly those ids.
std::set<std::string> expandedTemplateSectionIDs(CancelToken ctx, const ComparePreparation& prep,
                                                 const referenceTemplateSpec& spec) {
  if (spec.mode != "sections" || spec.sectionIDs.empty()) return spec.sectionIDs;
  auto sections = prep.loadReferenceSections(ctx, spec.docID);
  if (!sections || sections->empty()) return spec.sectionIDs;
  return normalize::ExpandSectionIDs(*sections, spec.sectionIDs);
}

Result<ReferenceTemplateFilter> ComparePreparation::buildReferenceTemplateFilter(CancelToken ctx,
                                                                            const project::ProjectSettings& s) const {
  ReferenceTemplateFilter out;
  if (!refRepo_) return out;
  for (const auto& spec : collectReferenceTemplateSpecs(s)) {
    auto paragraphs = refRepo_->ListParagraphsByDoc(ctx, spec.docID);
    // Unlike a failure to load sections, unreadable paragraphs fail the whole build, with the
    // document id in the error.
    if (!paragraphs) return WrapFail("reference template " + spec.docID, paragraphs.error());
    auto texts = referenceParagraphTexts(*paragraphs, spec, expandedTemplateSectionIDs(ctx, *this, spec));
    if (texts.empty()) continue;
    auto filter = normalize::BuildTenderFilterFromParagraphTexts(texts);
    if (!filter) continue;
    out.filter = normalize::MergeTenderFilters(out.filter, filter);
    // Counted after the filter check, so paragraphs whose texts gave no filter are left out of the
    // count.
    out.paragraphCount += static_cast<int>(texts.size());
  }
  return out;
}

Result<std::vector<normalize::Section>> ComparePreparation::loadReferenceSections(CancelToken ctx,
                                                                             const std::string& docId) const {
  // A missing collaborator, like a document that is not indexed, gives an empty list and no error,
  // which the section expansion takes as nothing to expand.
  if (!refRepo_ || !refParser_ || !normalizer_) return std::vector<normalize::Section>{};
  auto doc = refRepo_->GetDocument(ctx, docId);
  if (!doc) return Fail(doc.error());
  if (doc->Status != reference::kStatusIndexed) return std::vector<normalize::Section>{};
  // The same default options drive the normalization and the cache key. If they differed, a cached
  // entry could hold sections made under other options.
  const normalize::Options opts = compare::DefaultConfig().NormalizeOptions;
  const std::string version = normalize::VersionKey(opts);
  if (normCache_) {
    auto cached = normCache_->Get(ctx, docId, version);
    // An entry without sections counts as a miss, so the document is parsed and normalized again.
    if (cached && *cached && !(*cached)->Sections.empty()) return (*cached)->Sections;
  }
  auto parsed = refParser_->Parse(ctx, doc->FilePath);
  if (!parsed) return Fail(parsed.error());
  auto normalized = normalize::Normalize(*normalizer_, ctx, docId, parsed->get(), opts);
  if (!normalized) return Fail(normalized.error());
  // A failed cache write is ignored because the result is already in hand.
  if (normCache_) (void)normCache_->Put(ctx, docId, version, normalized->get());
  return (*normalized)->Sections;
}

}  // namespace tendra::app
