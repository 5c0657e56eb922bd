/*
 * Computes the fingerprint of one document and prints it as JSON. The document comes either from a
 * file that is normalized here, with optional settings, or from JSON that is already normalized;
 * both routes fill the same result, so one error check and one computation serve them. The hash
 * size is the application's own constant, which keeps the MinHash length equal to what the program
 * uses.
 */
#include <memory>
#include <string>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/json.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/model.h"
#include "tools/inspect/command.h"
#include "tools/inspect/document_input.h"

namespace tendra::inspect {
namespace {

constexpr const char* kUsage = "usage: fingerprint FILE [--options o.json] | fingerprint --normalized FILE.json";

// Hash sets hold their values in ascending order.
Json SortedHashes(const fingerprint::HashSet& set) { return Json(set.values()); }

// Copies the fingerprint into JSON under its field names. The paragraph entries keep the
// fingerprint's order, and each carries its own index beside its hashes.
Json FingerprintJson(const fingerprint::Fingerprint& fp) {
  Json out = Json::object();
  out["DocID"] = fp.DocID;
  out["SimHash"] = fp.SimHash;
  out["MinHash"] = fp.MinHash;
  out["ShingleCount"] = fp.ShingleCount;
  out["Version"] = fp.Version;
  out["WinnowHashes"] = SortedHashes(fp.WinnowHashes);
  Json paras = Json::array();
  for (const auto& pw : fp.ParaWinnow) {
    Json p = Json::object();
    p["Index"] = pw.Index;
    p["Hashes"] = SortedHashes(pw.Hashes);
    paras.push_back(std::move(p));
  }
  out["ParaWinnow"] = std::move(paras);
  // Compute leaves the time zero; the compare pipeline sets it.
  out["UpdatedAt"] = nullptr;
  return out;
}

Result<Json> RunFingerprint(const Args& args) {
  auto parsed = ParseArgs(args, {}, {"options", "normalized"});
  if (!parsed) return Fail(parsed.error());
  Result<normalize::NormalizedDocumentPtr> doc;
  if (parsed->Has("normalized")) {
    // Settings act on normalization, which this route skips, so --options is refused here instead
    // of being silently ignored.
    if (!parsed->positional.empty() || parsed->Has("options")) return Fail(kUsage);
    doc = ReadNormalized(parsed->Value("normalized"));
  } else {
    if (parsed->positional.size() != 1) return Fail(kUsage);
    doc = NormalizeFile(parsed->positional[0], parsed->Has("options") ? parsed->Value("options") : std::string());
  }
  if (!doc) return Fail(doc.error());
  // A default stop token can never signal a stop, so the computation runs to its end or to an
  // error.
  auto fp = fingerprint::NewService(fingerprint::kApplicationMinHashSize)->Compute(std::stop_token{}, doc->get());
  if (!fp) return Fail(fp.error());
  return FingerprintJson(**fp);
}

const Registrar kFingerprint({"fingerprint",
                              "FILE [--options o.json] | --normalized FILE.json: the fingerprint (128 MinHash "
                              "values) of a document normalized as `normalize` does, or of a normalized-document JSON",
                              RunFingerprint});

}  // namespace
}  // namespace tendra::inspect
