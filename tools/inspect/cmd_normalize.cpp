/*
 * Normalizes one document and prints it with the version key of the settings used. Settings are
 * loaded first, so a bad settings file is reported before the document is touched; without
 * --options the defaults apply.
 */
#include <memory>
#include <string>

#include "backend/base/cancel.h"
#include "backend/base/json.h"
#include "backend/domain/normalize/model.h"
#include "backend/domain/normalize/pipeline.h"
#include "backend/domain/normalize/version_key.h"
#include "tools/inspect/command.h"
#include "tools/inspect/document_input.h"

namespace tendra::inspect {
namespace {

constexpr const char* kUsage = "usage: normalize FILE [--options o.json]";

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
  auto normalized = NormalizeDocument(path, options);
  if (!normalized) return Fail(normalized.error());

  Json out = Json::object();
  out["document"] = normalize::ToJson(**normalized);
  // The key must come from the same options object that was passed to NormalizeDocument, since
  // otherwise it would describe settings other than those behind the printed document.
  out["versionKey"] = normalize::VersionKey(options);
  return out;
}

const Registrar kNormalize({"normalize",
                            "FILE [--options o.json]: the normalized document of a document of any registered "
                            "format or of a parsed-document JSON, as {\"document\": ..., \"versionKey\": ...}",
                            RunNormalize});

}  // namespace
}  // namespace tendra::inspect
