#include <memory>
#include <string>
#include <vector>

#include "backend/base/cancel.h"
#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/fingerprint/fingerprint.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/parse/model.h"
#include "tools/inspect/command.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

// Every input is outside input; larger files are refused before they are read.
constexpr uint64_t kMaxDocumentJsonBytes = 512ull << 20;
constexpr uint64_t kMaxOptionsBytes = 16ull << 20;

constexpr const char* kUsage = "usage: fingerprint FILE [--options o.json] | fingerprint --normalized FILE.json";

bool EndsWithJson(const std::string& path) {
  return path.size() >= 5 && text::AsciiLower(std::string_view(path).substr(path.size() - 5)) == ".json";
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<normalize::NormalizedDocumentPtr> NormalizeFile(const std::string& path, const std::string& optionsPath) {
  normalize::Options options;
  if (!optionsPath.empty()) {
    auto raw = fileio::ReadFile(optionsPath, kMaxOptionsBytes);
    if (!raw) return WrapFail("read options", raw.error());
    auto j = ParseJson(*raw);
    if (!j) return WrapFail("decode options", j.error());
    auto loaded = normalize::OptionsFromJson(*j);
    if (!loaded) return WrapFail("decode options", loaded.error());
    options = std::move(*loaded);
  }
  options.DocLabel = BaseName(path);

  parse::ParsedDocumentPtr doc;
  if (EndsWithJson(path)) {
    auto raw = fileio::ReadFile(path, kMaxDocumentJsonBytes);
    if (!raw) return WrapFail("read parsed document", raw.error());
    auto decoded = parse::DecodeParsedDocument(*raw);
    if (!decoded) return WrapFail("decode parsed document", decoded.error());
    doc = std::move(*decoded);
    doc->HydrateFromTreeCache();
  } else {
    auto parsed = BuildRegistry()->Parse(std::stop_token{}, path);
    if (!parsed) return Fail(parsed.error());
    doc = std::move(*parsed);
  }
  auto service = normalize::NewService();
  if (!service) return Fail(service.error());
  return normalize::Normalize(**service, std::stop_token{}, BaseName(path), doc.get(), options);
}

Result<normalize::NormalizedDocumentPtr> ReadNormalized(const std::string& path) {
  auto raw = fileio::ReadFile(path, kMaxDocumentJsonBytes);
  if (!raw) return WrapFail("read normalized document", raw.error());
  auto doc = normalize::UnmarshalNormalizedDocument(*raw);
  if (!doc) return WrapFail("decode normalized document", doc.error());
  return std::make_shared<normalize::NormalizedDocument>(std::move(*doc));
}

// Hash sets hold their values in ascending order.
Json SortedHashes(const fingerprint::HashSet& set) { return Json(set.values()); }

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
    if (!parsed->positional.empty() || parsed->Has("options")) return Fail(kUsage);
    doc = ReadNormalized(parsed->Value("normalized"));
  } else {
    if (parsed->positional.size() != 1) return Fail(kUsage);
    doc = NormalizeFile(parsed->positional[0], parsed->Has("options") ? parsed->Value("options") : std::string());
  }
  if (!doc) return Fail(doc.error());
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
