/*
 * Turns a pair id into a format comparison: both documents are loaded, parsed through the
 * importer, reduced to profiles and compared by the format engine. Errors of the pair and document
 * reads go to the caller, but a parse failure becomes a successful result that carries just the
 * score stored with the pair.
 */
#include "backend/app/workspace/format_compare.h"

#include "backend/app/workspace/pair_documents.h"
#include "backend/domain/format/profile.h"

namespace tendra::app {

namespace {

const CancelToken kBackground{};

}  // namespace

FormatCompareDTO toFormatCompareDTO(const format::PairDetail& d) { return {d.OverallScore, true, d}; }

FormatCompareDTO formatCompareForDocuments(document::Importer& importer, const document::Document& docA,
                                           const document::Document& docB, double storedScore) {
  // The false marks a record without detail; toFormatCompareDTO sets true there.
  const FormatCompareDTO fallback{storedScore, false, {}};
  auto parsedA = importer.EnsureParsed(kBackground, docA.ID);
  // Covers both a failed parse and a successful result that holds a null pointer.
  if (!parsedA || !*parsedA) return fallback;
  auto parsedB = importer.EnsureParsed(kBackground, docB.ID);
  if (!parsedB || !*parsedB) return fallback;
  const format::Profile a = format::ExtractFromParsed(docA.ID, parsedA->get());
  const format::Profile b = format::ExtractFromParsed(docB.ID, parsedB->get());
  return toFormatCompareDTO(format::ComparePairDetail(&a, &b));
}

Result<FormatCompareDTO> pairFormatCompare(compare::Repository& pairs, document::Repository& docs,
                                           document::Importer& importer, const std::string& pairId) {
  auto loaded = loadPairDocuments(pairs, docs, pairId);
  if (!loaded) return Fail(loaded.error());
  return formatCompareForDocuments(importer, loaded->a, loaded->b, loaded->pair.FormatScore);
}

}  // namespace tendra::app
