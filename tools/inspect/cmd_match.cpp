/*
 * Matches two documents the way an analysis would match one pair, then prints the score, segments,
 * hints, table pairs and index data. Each input is loaded, given an id and fingerprinted; the
 * matcher works on maps keyed by those ids and decides itself which document is side A. From its
 * result the stored records are rebuilt and capped, and the risk flag is derived from these capped
 * records. Side names in the output follow the matcher's order, not the order of the arguments.
 */
#include <stop_token>
#include <string>

#include "backend/base/json.h"
#include "backend/base/uuid.h"
#include "backend/domain/compare/config.h"
#include "backend/domain/compare/policy.h"
#include "backend/domain/compare/records.h"
#include "backend/domain/compare/verdict.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/similarity/match_pair.h"
#include "backend/domain/similarity/screen_match.h"
#include "tools/inspect/command.h"
#include "tools/inspect/segment_json.h"
#include "tools/inspect/document_input.h"

namespace tendra::inspect {
namespace {

constexpr const char* kUsage = "usage: match A B | match --normalized A.json B.json";

// The options an analysis runs with by default, with the threads it gives a
// pair matched alone.
similarity::MatchOptions DefaultAnalysisOptions() {
  similarity::MatchOptions o;
  o.PairThreads = similarity::LonePairThreadShare();
  o.MinOverlapRunes = 8;
  o.NgramThreshold = 0.50;
  o.SegmentMatchThreshold = 0.25;
  o.EnableExactRunsPass = true;
  o.EnableTableRowMatch = true;
  return o;
}

Result<Json> RunMatch(const Args& args) {
  auto parsed = ParseArgs(args, {"normalized"}, {});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 2) return Fail(kUsage);
  const bool normalized = parsed->Has("normalized");
  normalize::Options options;
  // Applies just to files normalized here; with --normalized the input is used as it was saved and
  // these options have no effect.
  options.IgnoreFooters = true;
  normalize::NormalizedDocumentPtr docs[2];
  for (int i = 0; i < 2; ++i) {
    const std::string& path = parsed->positional[static_cast<size_t>(i)];
    auto doc = normalized ? ReadNormalized(path) : NormalizeDocument(path, options);
    if (!doc) return Fail(doc.error());
    docs[i] = std::move(*doc);
  }
  // Ids order the pair as the analysis orders document ids; two files of the
  // same name are told apart by their paths.
  std::string ids[2] = {docs[0]->DocID, docs[1]->DocID};
  // Example: "x/bid.docx" and "y/bid.docx" may both carry the id "bid.docx"; the ids then become
  // the two paths, which differ. Both ids are replaced together, so they stay comparable with each
  // other.
  if (ids[0] == ids[1]) {
    ids[0] = parsed->positional[0];
    ids[1] = parsed->positional[1];
  }
  // Still equal means the same path was given twice. The maps below are keyed by id, so equal ids
  // would leave one entry for two documents.
  if (ids[0] == ids[1]) return Fail("match: the two documents are the same file");
  similarity::DocumentMap documents;
  fingerprint::FingerprintMap fingerprints;
  auto fpService = fingerprint::NewService(fingerprint::kApplicationMinHashSize);
  for (int i = 0; i < 2; ++i) {
    documents[ids[i]] = docs[i];
    auto fp = fpService->Compute(std::stop_token{}, docs[i].get());
    // A failed fingerprint does not end the command; its id is simply left out of the map and the
    // matcher runs with what is there.
    if (fp) fingerprints[ids[i]] = std::move(*fp);
  }
  similarity::Service service;
  auto match = similarity::matchOnePair(service, std::stop_token{}, ids[0], ids[1], documents, &fingerprints, 0,
                                        DefaultAnalysisOptions());
  if (!match) return Fail("match: the pair gave no result");
  const similarity::PairResult& r = match->Result;
  // The matcher may return the pair in the other order. With ids "b" and "a" and a result whose
  // DocAID is "a", this is true, and fileA below is then taken from the second argument.
  const bool swapped = r.Score.DocAID != ids[0];

  // The records a job would store for this pair (no tender filter here), capped
  // as the default analysis caps them.
  const compare::Config config = compare::DefaultConfig();
  // A cap of zero or less in the configuration counts as unset and gives way to the built-in
  // default.
  const int cap = config.MaxDiffSegments > 0 ? config.MaxDiffSegments : compare::kDefaultSegmentCap;
  // These are borrowed pointers: the documents map owns a share of each document and stays alive
  // until the function returns. They are looked up by the result's ids so that A and B agree with
  // the segments.
  const normalize::NormalizedDocument* docA = documents.at(r.Score.DocAID).get();
  const normalize::NormalizedDocument* docB = documents.at(r.Score.DocBID).get();
  const std::vector<compare::SegmentRecord> records = compare::capSegmentsByPair(
      compare::pairSegmentRecords(NewUuid(), r.Segments, {}, r.FingerprintHints, docA, docB), cap);
  // The flag an analysis would give the pair on its text alone (no metadata,
  // format or pictures here).
  compare::PairRecord pair;
  // The pair record gets just its two ids, so the gates judge it from the records and the two
  // documents.
  pair.DocAID = r.Score.DocAID;
  pair.DocBID = r.Score.DocBID;
  const compare::RiskGates gates = compare::PairRiskGates(pair, records, docA, docB, {}, false);

  Json score = Json::object();
  score["overall"] = r.Score.OverallScore;
  score["minHash"] = r.Score.MinHashJaccard;
  score["flag"] = compare::FlagForLevel(gates.Overall);
  Json segments = Json::array();
  Json hints = Json::array();
  // Splits the records by kind after the cap has been applied; both lists keep the order the
  // capped records had.
  for (const compare::SegmentRecord& rec : records) {
    (rec.MatchKind == compare::kKindFingerprint ? hints : segments).push_back(SegmentJson(rec));
  }
  Json out = Json::object();
  out["fileA"] = BaseName(parsed->positional[swapped ? 1 : 0]);
  out["fileB"] = BaseName(parsed->positional[swapped ? 0 : 1]);
  out["score"] = std::move(score);
  out["segments"] = std::move(segments);
  out["hints"] = std::move(hints);
  Json tables = Json::array();
  for (const similarity::TablePairEvidence& t : r.TablePairs) {
    Json j = Json::object();
    j["tableA"] = t.TableOrdA;
    j["tableB"] = t.TableOrdB;
    j["matchedRows"] = t.MatchedRows;
    j["rowsA"] = t.RowsA;
    j["rowsB"] = t.RowsB;
    j["coverage"] = t.Coverage;
    j["tier"] = t.Tier;
    j["sampleA"] = t.SampleSegA;
    j["sampleB"] = t.SampleSegB;
    tables.push_back(std::move(j));
  }
  out["tablePairs"] = std::move(tables);
  out["ledger"] = similarity::ToJson(match->Ledger);
  // Statistics are optional in the result; the key is still written, as null, when there are none.
  out["indexStats"] = r.IndexStats ? similarity::ToJson(*r.IndexStats) : Json(nullptr);
  return out;
}

const Registrar kMatch({"match",
                        "A B | --normalized A.json B.json: match two documents (normalized with footers "
                        "ignored, or normalized-document JSON) with the default analysis options: the pair's "
                        "score (its flag from the copied evidence, as an analysis decides it), its segments (table rows included) and fingerprint hints as the capped records a job stores, "
                        "each side with its local rune span, the table pairs, the hint ledger and the index statistics",
                        RunMatch});

}  // namespace
}  // namespace tendra::inspect
