// profile A B: the format profiles of two documents compared, dimension by
// dimension.
#include <string>

#include "backend/base/json.h"
#include "backend/domain/format/detail.h"
#include "backend/domain/format/profile.h"
#include "tools/inspect/command.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

// Writes a list of objects rather than one object keyed by name, so the order of the items is kept
// and a repeated name would not overwrite an earlier count.
Json CountsJson(const std::vector<format::CountItem>& items) {
  Json a = Json::array();
  for (const auto& i : items) a.push_back({{"name", i.Name}, {"count", i.Count}});
  return a;
}

Json SummaryJson(const format::DocumentSummary& s) {
  return {{"fonts", CountsJson(s.Fonts)},     {"sizes", CountsJson(s.Sizes)},
          {"headers", s.Headers},             {"footers", s.Footers},
          {"tableCount", s.TableCount},       {"headingLevels", s.HeadingLevels},
          {"styledParagraphs", s.StyledParagraphs}};
}

// Copies the comparison as it stands: the overall score is taken from the result and not worked
// out again from the scores and weights printed beside it.
Json DetailJson(const format::PairDetail& d) {
  Json dims = Json::array();
  for (const auto& x : d.Dimensions)
    dims.push_back({{"key", x.Key}, {"label", x.Label}, {"score", x.Score}, {"weight", x.Weight}, {"detail", x.Detail}});
  Json out = Json::object();
  out["overallScore"] = d.OverallScore;
  out["dimensions"] = std::move(dims);
  out["docA"] = SummaryJson(d.DocA);
  out["docB"] = SummaryJson(d.DocB);
  out["sharedFonts"] = d.SharedFonts;
  out["sharedSizes"] = d.SharedSizes;
  out["limitationNote"] = d.LimitationNote;
  out["sourceFormatA"] = d.SourceFormatA;
  out["sourceFormatB"] = d.SourceFormatB;
  return out;
}

// Both arguments are taken as paths, with no flag parsing. They go straight to the registry,
// without the branch for stored JSON documents that LoadDocument has. The second file is parsed
// only after the first succeeds.
Result<Json> RunProfile(const Args& args) {
  if (args.size() != 2) return Fail("usage: profile A B");
  auto registry = BuildRegistry();
  auto a = registry->Parse({}, args[0]);
  if (!a) return Fail(a.error());
  auto b = registry->Parse({}, args[1]);
  if (!b) return Fail(b.error());
  // The profiles are built from raw pointers, so a and b, which hold the documents, have to stay
  // in scope here.
  const format::Profile pa = format::ExtractFromParsed(args[0], a->get());
  const format::Profile pb = format::ExtractFromParsed(args[1], b->get());
  return DetailJson(format::ComparePairDetail(&pa, &pb));
}

const Registrar kProfile({"profile", "A B: the format comparison of two documents, dimension by dimension", RunProfile});

}  // namespace
}  // namespace tendra::inspect
