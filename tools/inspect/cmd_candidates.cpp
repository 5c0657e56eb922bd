/*
 * Builds the paragraph index over two documents and lists, for each comparable paragraph of A, the
 * paragraphs of B it proposes. Both inputs become normalized documents first, either from source
 * files or from saved JSON, and follow one path from there. The first failure in reading, indexing
 * or lookup ends the command without partial output.
 */
#include <string>
#include <vector>

#include "backend/base/json.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/paragraph_index.h"
#include "backend/pkg/handtestdiag/handtestdiag.h"
#include "tools/inspect/command.h"
#include "tools/inspect/document_input.h"

namespace tendra::inspect {
namespace {

constexpr const char* kUsage = "usage: candidates A B [--min-overlap N] | candidates --normalized A.json B.json";
constexpr int kPreviewRunes = 40;

Result<Json> RunCandidates(const Args& args) {
  auto parsed = ParseArgs(args, {"normalized"}, {"min-overlap"});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 2) return Fail(kUsage);
  auto minOverlapFlag = MinOverlapFlag(*parsed);
  if (!minOverlapFlag) return Fail(minOverlapFlag.error());
  const int minOverlap = *minOverlapFlag;
  const bool normalized = parsed->Has("normalized");
  normalize::NormalizedDocumentPtr docs[2];
  for (int i = 0; i < 2; ++i) {
    const std::string& path = parsed->positional[static_cast<size_t>(i)];
    // One switch covers both inputs, so a source file cannot be paired with saved JSON.
    auto doc = normalized ? ReadNormalized(path) : NormalizeFile(path, "");
    if (!doc) return Fail(doc.error());
    docs[i] = std::move(*doc);
  }
  // The index is built on the filtered lists, and the output loops over the same list a, so A
  // paragraphs dropped here are not listed in the result.
  const std::vector<normalize::Paragraph> a = normalize::ComparableParagraphs(docs[0]->Paragraphs);
  const std::vector<normalize::Paragraph> b = normalize::ComparableParagraphs(docs[1]->Paragraphs);
  similarity::IndexOptions opts;
  opts.MinOverlapRunes = minOverlap;
  auto ix = similarity::BuildInvertedIndexContext(std::stop_token{}, a, b, opts);
  if (!ix) return Fail(ix.error());

  Json paragraphs = Json::array();
  for (const normalize::Paragraph& p : a) {
    Json j = Json::object();
    j["index"] = p.Index;
    j["text"] = handtestdiag::Preview(p.Text, kPreviewRunes);
    // A comparable paragraph without an index entry is still listed, with indexed false, and its
    // candidates are looked up all the same.
    const bool indexed = (*ix)->ParaA(p.Index) != nullptr;
    j["indexed"] = indexed;
    auto cands = (*ix)->CandidatesForA(std::stop_token{}, p.Index);
    if (!cands) return Fail(cands.error());
    j["candidates"] = *cands;
    paragraphs.push_back(std::move(j));
  }
  Json out = Json::object();
  out["docA"] = docs[0]->DocID;
  out["docB"] = docs[1]->DocID;
  // The effective minimum is printed, which may differ from the one asked for.
  out["minOverlap"] = similarity::EffectiveMinOverlap(minOverlap);
  out["paragraphs"] = std::move(paragraphs);
  out["stats"] = similarity::ToJson((*ix)->Stats);
  return out;
}

const Registrar kCandidates({"candidates",
                             "A B [--min-overlap N] | --normalized A.json B.json: the paragraph index of two "
                             "documents (normalized as `normalize` does, or normalized-document JSON): each "
                             "comparable A paragraph with its B candidates, and the index statistics",
                             RunCandidates});

}  // namespace
}  // namespace tendra::inspect
