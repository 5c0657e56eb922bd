/*
 * Turns the settings JSON sent by the front end into an AppSettingsDTO. Single strings are read
 * first, then string lists, then exclusion references, and the first bad member ends the read with
 * an error, so no partly filled record is returned. Missing and null members keep their defaults,
 * and unknown keys are ignored.
 */
#include "backend/app/wire/settings_dto.h"

#include <utility>

#include "backend/domain/project/project.h"

namespace tendra::app {

namespace {

Error BadArg(const std::string& key, const char* want) {
  return Error("[ERR_INVALID_ARG] " + key + " must be " + want);
}

// Leaves out untouched when the member is missing or null. With {"workDir": 5} it fails with
// "[ERR_INVALID_ARG] workDir must be a string".
Status ReadString(const Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return Ok();
  if (!it->is_string()) return Fail(BadArg(key, "a string"));
  out = it->get<std::string>();
  return Ok();
}

// Appends without clearing, so out must start empty; on failure it may already hold the elements
// before the bad one.
Status ReadStrings(const Json& j, const char* key, std::vector<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return Ok();
  if (!it->is_array()) return Fail(BadArg(key, "a list of strings"));
  for (const Json& e : *it) {
    if (!e.is_string()) return Fail(BadArg(key, "a list of strings"));
    out.push_back(e.get<std::string>());
  }
  return Ok();
}

}  // namespace

Result<AppSettingsDTO> AppSettingsFromJson(const Json& j) {
  AppSettingsDTO d;
  if (j.is_null()) return d;
  if (!j.is_object()) return Fail("[ERR_INVALID_ARG] settings must be an object");
  // Only the first entry names std::pair: it fixes the element type that the braced entries
  // convert to.
  for (auto [key, out] : {std::pair{"workDir", &d.workDir}, {"dataDir", &d.dataDir},
                          {"configuredDataDir", &d.configuredDataDir}, {"appVersion", &d.appVersion}}) {
    if (auto st = ReadString(j, key, *out); !st) return Fail(st.error());
  }
  for (auto [key, out] : {std::pair{"defaultFocusKeywords", &d.defaultFocusKeywords},
                          {"defaultExclusionKeywords", &d.defaultExclusionKeywords},
                          {"defaultExclusionTexts", &d.defaultExclusionTexts}}) {
    if (auto st = ReadStrings(j, key, *out); !st) return Fail(st.error());
  }
  auto it = j.find("defaultExclusionRefs");
  if (it != j.end() && !it->is_null()) {
    if (!it->is_array()) return Fail(BadArg("defaultExclusionRefs", "a list"));
    for (const Json& e : *it) {
      auto ref = project::ExclusionRefFromJson(e);
      if (!ref) return Fail("[ERR_INVALID_ARG] defaultExclusionRefs: " + ref.error().Text());
      d.defaultExclusionRefs.push_back(std::move(*ref));
    }
  }
  return d;
}

}  // namespace tendra::app
