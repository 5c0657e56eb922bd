// Reading a finished job's documents back exactly as the job normalised them.
#include <algorithm>

#include "backend/app/compare/compare_preparation.h"
#include "backend/base/text.h"
#include "backend/domain/compare/workspace_validation.h"
#include "backend/domain/normalize/sections.h"
#include "backend/domain/normalize/structured_rebuild.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/domain/parse/text_checks.h"

namespace tendra::app {

bool normalizedHasLegacyMarkup(const normalize::NormalizedDocument* doc) {
  if (doc == nullptr) return false;
  for (const auto& p : doc->Paragraphs)
    if (parse::ContainsLegacyMarkup(p.Text)) return true;
  // The full text is a separate copy of the content, so clean paragraphs alone do not settle the
  // question.
  return parse::ContainsLegacyMarkup(doc->FullText);
}

// A usable cache entry is repaired in place and returned; a miss or an evicted entry goes on to
// parsing and normalising. Only the second path needs the normaliser, but a hit with incomplete
// structure still needs the importer and fails without it.
Result<normalize::NormalizedDocumentPtr> ComparePreparation::loadNormalized(CancelToken ctx, const std::string& docID,
                                                                        normalize::Options options) const {
  // Taken before options is moved into Normalize, and reused for each store below, so a repaired
  // or new document lands under the key it was looked up with.
  const std::string key = normalize::VersionKey(options);
  normalize::NormalizedDocumentPtr hit;
  if (normCache_) {
    auto got = normCache_->Get(ctx, docID, key);
    if (!got) return Fail(got.error());
    hit = *got;
    if (hit && normalizedHasLegacyMarkup(hit.get())) {
      (void)normCache_->Delete(ctx, docID);
      // Dropping the pointer sends control past the repair block to the fresh build.
      hit.reset();
    }
  }
  if (hit) {
    if (normalize::EnsureDocumentSections(hit.get())) (void)normCache_->Put(ctx, docID, key, hit.get());
    if (normalize::NeedsStructuredRebuild(hit->Paragraphs)) {
      if (!importer_) return WrapFail(kErrStructureNoParse, Error("no document importer"));
      auto parsed = importer_->EnsureParsed(ctx, docID);
      if (!parsed) return WrapFail(kErrStructureNoParse, parsed.error());
      // The parse tree may be absent; the repair is then called with null and decides by itself
      // whether that is an error.
      auto changed =
          normalize::EnsureCachedStructuredReading(hit->Paragraphs, *parsed ? (*parsed)->Tree.get() : nullptr);
      if (!changed) return Fail(changed.error());
      // Written back only when something changed, so an ordinary hit costs no store.
      if (*changed) (void)normCache_->Put(ctx, docID, key, hit.get());
    }
    return hit;
  }
  if (!importer_ || !normalizer_) return Fail("[ERR_INTERNAL] 未配置文档解析");
  auto parsed = importer_->EnsureParsed(ctx, docID);
  if (!parsed) return Fail(parsed.error());
  if (!*parsed) return Fail("[ERR_INTERNAL] 缺少解析结果");
  auto doc = normalize::Normalize(*normalizer_, ctx, docID, parsed->get(), std::move(options));
  if (!doc) return Fail(doc.error());
  if (normCache_) (void)normCache_->Put(ctx, docID, key, doc->get());
  return *doc;
}

normalize::TenderFilterPtr ComparePreparation::loadTenderFilter(CancelToken ctx, const std::string& tenderDocID,
                                                            normalize::Options options) const {
  if (tenderDocID.empty()) return nullptr;
  // The tender document must not be filtered by tender content, its own included. Clearing these
  // fields also means that the lookup uses options without tender settings.
  options.TenderParagraphs.clear();
  options.TenderDocID.clear();
  options.TenderFilter.reset();
  auto doc = loadNormalized(ctx, tenderDocID, std::move(options));
  if (!doc || !*doc) return nullptr;
  return normalize::BuildTenderFilter(doc->get());
}

// A filter passed in saves loading the tender document again for each document read. If the filter
// has to be built here and cannot be, the options go on as they came and the read still succeeds.
Result<normalize::NormalizedDocumentPtr> ComparePreparation::loadNormalizedForCompare(
    CancelToken ctx, const std::string& docID, const std::string& tenderDocID, normalize::TenderFilterPtr filter,
    normalize::Options options, const std::vector<int>& excluded) const {
  if (filter && docID != tenderDocID) {
    options.TenderFilter = std::move(filter);
    options.TenderDocID = tenderDocID;
  } else if (!tenderDocID.empty() && docID != tenderDocID) {
    // Runs before the excluded indexes are applied below: they number docID's paragraphs and would
    // remove unrelated ones from the tender document.
    if (auto own = loadTenderFilter(ctx, tenderDocID, options)) {
      options.TenderFilter = std::move(own);
      options.TenderDocID = tenderDocID;
    }
  }
  if (!excluded.empty()) options.ExcludeParaIndexes = excluded;
  return loadNormalized(ctx, docID, std::move(options));
}

// A filter stored in the options wins over one rebuilt from the tender paragraphs. With neither,
// or without a job, the filter stays null.
resultReadExclusion resolveResultReadExclusion(const compare::Job* job) {
  resultReadExclusion out;
  if (job == nullptr) return out;
  out.options = job->Config.NormalizeOptions;
  out.tenderDocID = job->Config.TenderDocID;
  if (out.options.TenderFilter) out.tenderFilter = out.options.TenderFilter;
  else if (!out.options.TenderParagraphs.empty())
    out.tenderFilter = normalize::BuildTenderFilterFromParagraphTexts(out.options.TenderParagraphs);
  return out;
}

Result<normalize::NormalizedDocumentPtr> ComparePreparation::loadNormalizedForResultRead(
    CancelToken ctx, const std::string& docID, const std::vector<int>& excluded,
    const resultReadExclusion& exclusion) const {
  normalize::Options options = exclusion.options;
  options.TenderDocID = exclusion.tenderDocID;
  // Cleared first because the copied options may carry a filter, which would otherwise reach the
  // tender document itself.
  options.TenderFilter.reset();
  if (docID != exclusion.tenderDocID) {
    options.TenderFilter = exclusion.tenderFilter;
    // Covers an exclusion that arrives with tender paragraphs but no filter.
    if (!options.TenderFilter && !options.TenderParagraphs.empty())
      options.TenderFilter = normalize::BuildTenderFilterFromParagraphTexts(options.TenderParagraphs);
  }
  if (!excluded.empty()) options.ExcludeParaIndexes = excluded;
  return loadNormalized(ctx, docID, std::move(options));
}

Status validateResultNormalization(const compare::Job* job) {
  if (job == nullptr) return Fail(std::string(kErrStaleNoJob));
  // The report is passed empty, so the verdict rests on the stored hash and the config alone.
  const std::string reason =
      compare::WorkspaceStaleHardBlockReason(job->Config.NormConfigHash, job->Config, compare::WorkspaceNormIDReport{});
  if (!reason.empty()) return Fail("[ERR_WORKSPACE_STALE] " + reason);
  return Ok();
}

// A null entry becomes an empty string and keeps its position, so ["x", null] gives two entries,
// while ["x", 1] rejects the whole list. "[]" gives an empty list, which is not the same as none.
std::optional<std::vector<std::string>> parseMetadataFlags(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto j = ParseJson(text);
  if (!j || !j->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(j->size());
  for (const auto& e : *j) {
    if (e.is_null()) out.emplace_back();
    else if (e.is_string()) out.push_back(e.get<std::string>());
    else return std::nullopt;
  }
  return out;
}

std::vector<MetadataRecordDTO> toMetadataDTOs(const std::vector<metadata::Record>& records) {
  std::vector<MetadataRecordDTO> out;
  out.reserve(records.size());
  for (const auto& r : records)
    out.push_back({r.Key, r.Value, r.Source, metadata::IsProgramDefaultValue(r.Key, r.Value)});
  // Sorts the converted copies, so the caller's records keep their order.
  std::sort(out.begin(), out.end(), [](const MetadataRecordDTO& a, const MetadataRecordDTO& b) { return a.Key < b.Key; });
  return out;
}

}  // namespace tendra::app
