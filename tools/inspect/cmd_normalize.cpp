#include <memory>
#include <string>

#include "backend/base/cancel.h"
#include "backend/base/fileio.h"
#include "backend/base/json.h"
#include "backend/base/text.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/normalize/version_key.h"
#include "backend/domain/parse/model.h"
#include "tools/inspect/command.h"
#include "tools/inspect/registry_setup.h"

namespace tendra::inspect {
namespace {

// Both inputs are outside input; larger files are refused before they are read.
constexpr uint64_t kMaxDocumentJsonBytes = 512ull << 20;
constexpr uint64_t kMaxOptionsBytes = 16ull << 20;

constexpr const char* kUsage = "usage: normalize FILE [--options o.json]";

bool EndsWithJson(const std::string& path) {
  return path.size() >= 5 && text::AsciiLower(std::string_view(path).substr(path.size() - 5)) == ".json";
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A parsed-document JSON (".json") is read back as a cached document would be;
// any other file goes through the parser registry.
Result<parse::ParsedDocumentPtr> LoadDocument(const std::string& path) {
  if (EndsWithJson(path)) {
    auto raw = fileio::ReadFile(path, kMaxDocumentJsonBytes);
    if (!raw) return WrapFail("read parsed document", raw.error());
    auto doc = parse::DecodeParsedDocument(*raw);
    if (!doc) return WrapFail("decode parsed document", doc.error());
    (*doc)->HydrateFromTreeCache();
    return std::move(*doc);
  }
  return BuildRegistry()->Parse(std::stop_token{}, path);
}

Result<normalize::Options> LoadOptions(const std::string& path) {
  auto raw = fileio::ReadFile(path, kMaxOptionsBytes);
  if (!raw) return WrapFail("read options", raw.error());
  auto j = ParseJson(*raw);
  if (!j) return WrapFail("decode options", j.error());
  auto options = normalize::OptionsFromJson(*j);
  if (!options) return WrapFail("decode options", options.error());
  return std::move(*options);
}

Result<Json> RunNormalize(const Args& args) {
  auto parsed = ParseArgs(args, {}, {"options"});
  if (!parsed) return Fail(parsed.error());
  if (parsed->positional.size() != 1) return Fail(kUsage);
  const std::string path = parsed->positional[0];

  normalize::Options options;
  if (parsed->Has("options")) {
    auto loaded = LoadOptions(parsed->Value("options"));
    if (!loaded) return Fail(loaded.error());
    options = std::move(*loaded);
  }
  options.DocLabel = BaseName(path);

  auto doc = LoadDocument(path);
  if (!doc) return Fail(doc.error());
  auto service = normalize::NewService();
  if (!service) return Fail(service.error());
  auto normalized = normalize::Normalize(**service, std::stop_token{}, BaseName(path), doc->get(), options);
  if (!normalized) return Fail(normalized.error());

  Json out = Json::object();
  out["document"] = normalize::ToJson(**normalized);
  out["versionKey"] = normalize::VersionKey(options);
  return out;
}

const Registrar kNormalize({"normalize",
                            "FILE [--options o.json]: the normalized document of a document of any registered "
                            "format or of a parsed-document JSON, as {\"document\": ..., \"versionKey\": ...}",
                            RunNormalize});

}  // namespace
}  // namespace tendra::inspect
