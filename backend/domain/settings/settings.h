// Where the program keeps its data, and the global settings file.
//
// The settings file is always "settings.json" in the folder varnel of the user
// configuration folder. The data folder (database "tendra.db", log, reference
// copies, caches) is, in order: the folder the settings file names (fixed once
// at start-up by InitDataDirFromSettings), the portable folder "data" beside the
// program, or varnel/data under the user configuration folder.
//
// Thread safety: LoadUserSettings and SaveUserSettings may run on any thread;
// the in-memory copy of the file is guarded by a reader/writer lock. The data
// folder override is written during start-up only. The folder operations hold no
// lock and run on the caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"
#include "backend/base/json_fields.h"
#include "backend/domain/project/project.h"

namespace tendra::settings {

namespace fs = std::filesystem;

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kDatabaseFileName = "tendra.db";
inline constexpr std::string_view kPortableFlag = "portable.flag";
inline constexpr std::string_view kPortableDataDirName = "data";

inline constexpr std::string_view kErrSameDir = "源目录与目标目录相同";
inline constexpr std::string_view kErrTargetInsideSource = "目标目录不能位于当前数据目录内";
inline constexpr std::string_view kErrTargetNotEmpty = "目标目录非空，请选择空目录";
inline constexpr std::string_view kErrTargetNotDir = "目标路径不是目录";

// A default exclusion reference: the fields and keys of a project's.
using UserExclusionRef = project::ExclusionRef;

// The content of "settings.json"; every key is left out when its value is empty.
struct UserSettings {
  std::string WorkDir;
  std::string DataDir;
  std::string LastKnownRemoteVersion;
  std::vector<std::string> DefaultFocusKeywords;
  std::vector<std::string> DefaultExclusionKeywords;
  std::vector<std::string> DefaultExclusionTexts;
  std::vector<UserExclusionRef> DefaultExclusionRefs;

  friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

using json::ToJson;

TENDRA_JSON_RECORD(UserSettings, "settings",
                   json::Field("workDir", &R::WorkDir).OmitEmpty(),
                   json::Field("dataDir", &R::DataDir).OmitEmpty(),
                   json::Field("lastKnownRemoteVersion", &R::LastKnownRemoteVersion).OmitEmpty(),
                   json::Field("defaultFocusKeywords", &R::DefaultFocusKeywords).OmitEmpty(),
                   json::Field("defaultExclusionKeywords", &R::DefaultExclusionKeywords).OmitEmpty(),
                   json::Field("defaultExclusionTexts", &R::DefaultExclusionTexts).OmitEmpty(),
                   json::Field("defaultExclusionRefs", &R::DefaultExclusionRefs).OmitEmpty())

// "<config>/varnel/settings.json", or "resolve config dir: ...".
Result<fs::path> SettingsFilePath();

// The settings: from the in-memory copy once one is loaded, else from the file
// (then kept as the copy). A missing file gives the defaults (WorkDir the home
// folder, DataDir varnel/data under the configuration folder) and writes
// nothing. Broken JSON gives "parse settings: ..." on every call until the file
// is repaired, since a failed load keeps nothing. Of two first loads running
// together the first stored copy stays, so a load can never put an older file's
// content over a save.
Result<UserSettings> LoadUserSettings();

// Writes all fields to the settings file (folder created 0755, two-space
// indent, mode 0644) through a temporary file renamed into place, then replaces
// the in-memory copy. On failure the copy and the file stay as they were.
Status SaveUserSettings(const UserSettings& s);

// Loads the settings and, when they name a data folder, makes it (as stored)
// the data folder of the process. A settings error is returned unchanged.
Status InitDataDirFromSettings();

// The data folder (not created here), or "resolve config dir: ...".
Result<fs::path> DefaultDataDir();
// "tendra.db" in DefaultDataDir.
Result<fs::path> DefaultDBPath();
// "data" beside the program when "portable.flag" lies there or that folder exists.
std::optional<fs::path> PortableDataDir();

// Tests only: forget the in-memory copy and the data folder override.
void ResetForTests();
// Tests only: called by LoadUserSettings after it read the file and before it
// keeps what it read (nullptr removes the hook).
void SetAfterSettingsReadHookForTests(std::function<void()> hook);

// ---- data folder statistics, inspection and copy ------------------------------------

// A path with separators, "." and ".." elements cleaned lexically and no
// trailing separator ("." for an empty path).
fs::path CleanPath(const fs::path& p);

struct DirStatsResult {
  fs::path Dir;  // the cleaned folder
  int64_t Files = 0;
  int64_t Bytes = 0;
};
// Counts every entry below dir that is not a folder and sums its size. A path
// that is no folder gives "not a directory: <path>"; an unreadable entry ends
// the walk with its error.
Result<DirStatsResult> DirStats(const fs::path& dir);

struct TargetInfo {
  bool Exists = false;
  bool Empty = false;
  bool HasDatabase = false;  // an entry named "tendra.db"
  bool HasEntries = false;
};
// A missing folder gives all flags false and no error; a file gives
// "目标路径不是目录".
Result<TargetInfo> InspectTargetDir(const fs::path& dir);

// Takes a consistent copy of the open database; the store implements it.
class DatabaseBackup {
 public:
  virtual ~DatabaseBackup() = default;
  // Writes a complete copy of the database to file (created or replaced).
  virtual Status BackupTo(const fs::path& file) = 0;
};

// Flushes the database's write-ahead log into the main file.
class WALCheckpointer {
 public:
  virtual ~WALCheckpointer() = default;
  virtual Status CheckpointFull() = 0;
};

// Whether target lies inside source (or is source), following symbolic links of
// the parts that exist: a copy there would walk its own output.
bool TargetInsideSource(const fs::path& source, const fs::path& target);

struct CopyResult {
  fs::path Source;  // cleaned
  fs::path Target;  // cleaned
  int64_t Files = 0;
  int64_t Bytes = 0;
};
// Copies the data folder source into the empty or missing folder target,
// keeping the tree (folders 0755, files 0644). Refused: a target equal to the
// source ("源目录与目标目录相同"), inside it ("目标目录不能位于当前数据目录内")
// or holding entries ("目标目录非空，请选择空目录"). With db given, the top-level
// "tendra.db" is copied through it and the database's journal files are left
// out, so a copy taken while the program writes is never torn. A failed read,
// write or close ends the copy with "copy <relative path>: ..."; what was copied
// before stays.
Result<CopyResult> CopyDataDirectory(const fs::path& source, const fs::path& target,
                                     DatabaseBackup* db = nullptr);

}  // namespace tendra::settings
