/*
 * Scores two texts for shared anchors and prints the intermediate results that lead to the paint
 * mode. Both arguments are first reduced to their clean forms, which feed the anchor scorer and
 * the exact-run search, while the overlap and the paint mode take the arguments as given. The two
 * number parsers reject malformed option values, which end the command with an error rather than a
 * default.
 */
#include <charconv>
#include <string>

#include "backend/domain/similarity/anchor_evidence.h"
#include "backend/domain/similarity/compare_text.h"
#include "backend/domain/similarity/exact_runs.h"
#include "backend/domain/similarity/match_overlap.h"
#include "backend/domain/similarity/sentence_blocks.h"
#include "tools/inspect/command.h"

namespace tendra::inspect {
namespace {

constexpr const char* kUsage = "usage: evidence TEXT_A TEXT_B [--min-overlap N] [--score S] [--table]";

// Accepts a whole decimal number from 0 to 10000. Comparing the end pointer with the end of the
// string rejects trailing characters: "12x" parses as 12 but stops one character early and fails.
// Empty and overflowing input fail through the error code.
Result<int> ParseMinOverlap(const std::string& s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0 || v > 10000) return Fail("bad --min-overlap: " + s);
  return v;
}

// std::stod throws on text without a number and on values out of range, and both end in the same
// error below. The count of used characters rejects "0.5x", and NaN fails the two range
// comparisons.
Result<double> ParseScore(const std::string& s) {
  try {
    size_t used = 0;
    const double v = std::stod(s, &used);
    if (used == s.size() && v >= 0 && v <= 1) return v;
  } catch (const std::exception&) {
  }
  return Fail("bad --score (0 to 1): " + s);
}

// The anchor evidence of two texts, as the workspace recomputes it, with the
// stored forms, the exact runs, the overlap and the near-exact paint mode. The
// paint mode's score is the anchor coverage unless --score gives one.
Result<Json> RunEvidence(const Args& args) {
  auto parsed = ParseArgs(args, {"table"}, {"min-overlap", "score"});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 2) return Fail(kUsage);
  int minOverlap = 0;
  if (parsed->Has("min-overlap")) {
    auto v = ParseMinOverlap(parsed->Value("min-overlap"));
    if (!v) return Fail(v.error());
    minOverlap = *v;
  }
  const std::string& a = parsed->positional[0];
  const std::string& b = parsed->positional[1];
  const bool table = parsed->Has("table");
  const std::string cleanA = similarity::CompareClean(a);
  const std::string cleanB = similarity::CompareClean(b);
  // The result may be null when there is no evidence, so each use below tests it and falls back to
  // an empty or zero value.
  const auto ev = similarity::ScorePairAnchorsForDiag(minOverlap, cleanA, cleanB, table, table);

  // An explicit --score replaces the coverage just for the paint mode; the "coverage" field still
  // shows what the scorer found.
  double score = ev ? ev->Coverage : 0;
  if (parsed->Has("score")) {
    auto v = ParseScore(parsed->Value("score"));
    if (!v) return Fail(v.error());
    score = *v;
  }

  Json out = Json::object();
  out["cleanA"] = cleanA;
  out["cleanB"] = cleanB;
  out["hasEvidence"] = ev != nullptr;
  out["tier"] = ev ? ev->Tier : "";
  out["reason"] = ev ? ev->Reason : "";
  out["coverage"] = ev ? ev->Coverage : 0.0;
  out["maxAnchor"] = ev ? ev->MaxAnchor : 0;
  out["anchorTotal"] = ev ? ev->AnchorTotal : 0;
  out["sentenceScoped"] = ev ? ev->SentenceScoped : false;
  out["sentenceBlocksJson"] = ev ? similarity::MarshalSentenceBlocksJSON(ev.get()) : "";
  out["diffStructJson"] = ev ? similarity::MarshalDiffStructJSON(ev->DiffStruct()) : "";
  Json runs = Json::array();
  // The runs are found in the clean forms, so their offsets index cleanA and cleanB, not the
  // arguments, and the text has to be cut from cleanA.
  for (const similarity::ExactRun& r : similarity::FindExactRuns(cleanA, cleanB, similarity::kExactRunMinRunes)) {
    Json j = Json::object();
    j["startA"] = r.StartA;
    j["endA"] = r.EndA;
    j["startB"] = r.StartB;
    j["endB"] = r.EndB;
    j["text"] = r.Text(cleanA);
    runs.push_back(std::move(j));
  }
  out["exactRuns"] = std::move(runs);
  const similarity::OverlapResult o = similarity::ExtractMatchOverlap(a, b);
  out["overlap"] = Json{{"preview", o.Preview}, {"runes", o.Runes}, {"shared", o.Shared}};
  out["paintScore"] = score;
  out["paintMode"] = similarity::NearExactPaintMode(a, b, score);
  return out;
}

const Registrar kEvidence({"evidence",
                           "\"<A>\" \"<B>\" [--min-overlap N] [--score S] [--table]: anchor tier, reason, "
                           "coverage, stored sentence-block and difference JSON, exact runs, overlap, paint mode",
                           RunEvidence});

}  // namespace
}  // namespace tendra::inspect
