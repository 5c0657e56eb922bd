/*
 * Cleans two texts for comparison, computes their anchor fact and returns it as JSON. The texts
 * come straight from the command line and no document is read, so the effect of cleaning and of
 * the minimum overlap can be seen on small samples. Run excerpts are cut from the rune string the
 * fact carries, not from the raw input.
 */
#include <string>

#include "backend/base/json.h"
#include "backend/base/utf8.h"
#include "backend/domain/normalize/compare_segments.h"
#include "backend/domain/similarity/anchor_fact.h"
#include "tools/inspect/command.h"
#include "tools/inspect/document_input.h"

namespace tendra::inspect {
namespace {

constexpr const char* kUsage = "usage: anchors \"<A>\" \"<B>\" [--min-overlap N]";

Json RunJson(const similarity::AnchorRun& r, const std::u32string& runesA) {
  Json j = Json::object();
  j["startA"] = r.startA;
  j["endA"] = r.endA;
  j["startB"] = r.startB;
  j["endB"] = r.endB;
  // Offsets count runes, with the end exclusive: 2 to 5 gives three runes. An empty or
  // out-of-range run keeps its numbers but gets no textA, as the casts and substr need valid
  // bounds.
  if (r.startA >= 0 && r.startA < r.endA && static_cast<size_t>(r.endA) <= runesA.size()) {
    j["textA"] = utf8::FromRunes(std::u32string_view(runesA).substr(static_cast<size_t>(r.startA),
                                                                    static_cast<size_t>(r.endA - r.startA)));
  }
  return j;
}

Result<Json> RunAnchors(const Args& args) {
  auto parsed = ParseArgs(args, {}, {"min-overlap"});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 2) return Fail(kUsage);
  auto minOverlapFlag = MinOverlapFlag(*parsed);
  if (!minOverlapFlag) return Fail(minOverlapFlag.error());
  const int minOverlap = *minOverlapFlag;
  const std::string cleanA = normalize::CleanPlainTextForCompareWithMap(parsed->positional[0]).text;
  const std::string cleanB = normalize::CleanPlainTextForCompareWithMap(parsed->positional[1]).text;
  const std::optional<similarity::pairMainAnchorFact> fact =
      similarity::computePairMainAnchorFact(minOverlap, cleanA, cleanB, false, false);

  Json out = Json::object();
  out["minOverlap"] = similarity::EffectiveMinOverlap(minOverlap);
  out["cleanA"] = cleanA;
  out["cleanB"] = cleanB;
  out["fact"] = fact.has_value();
  Json runs = Json::array();
  Json kept = Json::array();
  // No fact is a normal result, not an error: both lists stay empty and the totals become zero.
  if (fact) {
    const std::u32string& ra = fact->a->cr;
    const std::u32string& rb = fact->b->cr;
    for (const auto& r : fact->runs) runs.push_back(RunJson(r, ra));
    for (size_t i = 0; i < fact->kept.size(); ++i) {
      Json k = RunJson(fact->kept[i], ra);
      // keptEff runs parallel to kept, so both use the same i.
      k["effective"] = fact->keptEff[i];
      k["boundaryOK"] = similarity::anchorBoundaryOK(ra, rb, fact->kept[i]);
      kept.push_back(std::move(k));
    }
  }
  out["runs"] = std::move(runs);
  out["kept"] = std::move(kept);
  out["maxEff"] = fact ? fact->maxEff : 0;
  out["sumEff"] = fact ? fact->sumEff : 0;
  out["exact"] = fact ? fact->exact : false;
  // Without a fact, the effective minimum that the request resolves to is shown.
  out["minN"] = fact ? fact->minN : similarity::EffectiveMinOverlap(minOverlap);
  return out;
}

const Registrar kAnchors({"anchors",
                          "\"<A>\" \"<B>\" [--min-overlap N]: the anchor fact of two texts after compare-cleaning: "
                          "merged runs, kept runs with their effective lengths, maxEff, sumEff and the exact flag",
                          RunAnchors});

}  // namespace
}  // namespace tendra::inspect
