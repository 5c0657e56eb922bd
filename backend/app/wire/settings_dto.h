// The settings page's records: the global settings as the page edits them, the
// data-folder move's preview and result, and the update check and its progress.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/base/json_fields.h"
#include "backend/domain/settings/settings.h"

namespace tendra::app {

using json::ToJson;

// Travels both ways: the record below writes it and AppSettingsFromJson reads it back. The key
// names are spelled separately in the two places, so a key renamed or added in one has to change
// in the other; the reader ignores keys it does not know, and a mismatch would lose the value
// silently.
struct AppSettingsDTO {
  std::string workDir;
  std::string dataDir;
  std::string configuredDataDir;
  std::string appVersion;
  std::vector<std::string> defaultFocusKeywords;
  std::vector<std::string> defaultExclusionKeywords;
  std::vector<std::string> defaultExclusionTexts;
  // Domain records, not plain strings: on the way in each element goes through
  // project::ExclusionRefFromJson, and one bad element fails the whole read.
  std::vector<settings::UserExclusionRef> defaultExclusionRefs;
};
// Leaving out empty lists loses nothing on the way back, since the reader treats a missing key as
// an empty list.
TENDRA_JSON_RECORD(AppSettingsDTO, "appSettings",
                   json::Field("workDir", &R::workDir),
                   json::Field("dataDir", &R::dataDir),
                   json::Field("configuredDataDir", &R::configuredDataDir).OmitEmpty(),
                   json::Field("appVersion", &R::appVersion),
                   json::Field("defaultFocusKeywords", &R::defaultFocusKeywords).OmitEmpty(),
                   json::Field("defaultExclusionKeywords", &R::defaultExclusionKeywords).OmitEmpty(),
                   json::Field("defaultExclusionTexts", &R::defaultExclusionTexts).OmitEmpty(),
                   json::Field("defaultExclusionRefs", &R::defaultExclusionRefs).OmitEmpty())
// A record from the front end, read by hand so that a member of the wrong type
// is the bridge's argument error, "[ERR_INVALID_ARG] <key> must be …".
Result<AppSettingsDTO> AppSettingsFromJson(const Json& j);

// Each flag starts false, so a preview that is only partly filled in does not offer the move.
struct DataDirPreviewDTO {
  std::string currentDir;
  int64_t currentFiles = 0;
  // 64 bits because a folder's size can pass the 2,147,483,647 bytes a 32-bit int holds.
  int64_t currentBytes = 0;
  std::string targetDir;
  bool targetExists = false;
  bool targetEmpty = false;
  bool targetHasDb = false;
  bool canMigrate = false;
  std::string blockedReason;
};
// The flags are written even when false, so the page can read them without testing for the key;
// only blockedReason disappears when empty.
TENDRA_JSON_RECORD(DataDirPreviewDTO, "dataDirPreview",
                   json::Field("currentDir", &R::currentDir),
                   json::Field("currentFiles", &R::currentFiles),
                   json::Field("currentBytes", &R::currentBytes),
                   json::Field("targetDir", &R::targetDir),
                   json::Field("targetExists", &R::targetExists),
                   json::Field("targetEmpty", &R::targetEmpty),
                   json::Field("targetHasDb", &R::targetHasDb),
                   json::Field("canMigrate", &R::canMigrate),
                   json::Field("blockedReason", &R::blockedReason).OmitEmpty())

struct DataMigrationResultDTO {
  std::string fromDir;
  std::string toDir;
  int64_t filesCopied = 0;
  int64_t bytesCopied = 0;
  // Starts true, unlike the other flags in these records: code that builds a result has to clear
  // it on purpose if no restart is needed.
  bool needsRestart = true;
  std::string message;
};
// No field has an omit rule, so an empty message arrives as "" and zero counts as 0.
TENDRA_JSON_RECORD(DataMigrationResultDTO, "dataMigrationResult",
                   json::Field("fromDir", &R::fromDir),
                   json::Field("toDir", &R::toDir),
                   json::Field("filesCopied", &R::filesCopied),
                   json::Field("bytesCopied", &R::bytesCopied),
                   json::Field("needsRestart", &R::needsRestart),
                   json::Field("message", &R::message))

struct UpdateCheckDTO {
  std::string currentVersion;
  std::string latestVersion;
  bool updateAvailable = false;
  std::string downloadUrl;
  std::string sha256;
  std::string releaseNotes;
  int64_t fileSizeBytes = 0;
  std::string message;
};
// The two versions and updateAvailable are always present, so "no update" is an explicit false.
// The download details and message appear only when set; a reader must not expect a downloadUrl or
// a fileSizeBytes.
TENDRA_JSON_RECORD(UpdateCheckDTO, "updateCheck",
                   json::Field("currentVersion", &R::currentVersion),
                   json::Field("latestVersion", &R::latestVersion),
                   json::Field("updateAvailable", &R::updateAvailable),
                   json::Field("downloadUrl", &R::downloadUrl).OmitEmpty(),
                   json::Field("sha256", &R::sha256).OmitEmpty(),
                   json::Field("releaseNotes", &R::releaseNotes).OmitEmpty(),
                   json::Field("fileSizeBytes", &R::fileSizeBytes).OmitEmpty(),
                   json::Field("message", &R::message).OmitEmpty())

struct UpdateProgressEventDTO {
  std::string phase;
  int64_t bytesReceived = 0;
  // A total of 0 is left out while bytesReceived is always written, so a reader must check for
  // bytesTotal before dividing by it.
  int64_t bytesTotal = 0;
  double percent = 0;
  std::string message;
  std::string version;
};
// percent is also left out at 0, so an event without it reads as 0 percent.
TENDRA_JSON_RECORD(UpdateProgressEventDTO, "updateProgressEvent",
                   json::Field("phase", &R::phase),
                   json::Field("bytesReceived", &R::bytesReceived),
                   json::Field("bytesTotal", &R::bytesTotal).OmitEmpty(),
                   json::Field("percent", &R::percent).OmitEmpty().Plain(),
                   json::Field("message", &R::message).OmitEmpty(),
                   json::Field("version", &R::version).OmitEmpty())

}  // namespace tendra::app
