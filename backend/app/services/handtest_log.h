// The hand-test log: batches of NDJSON lines that the front end's diagnostics
// logger flushes while someone tests the reading view by hand. The text is
// written as it comes (never parsed) to "l3-handtest.ndjson" in the settings
// folder, and nowhere else (never beside the program). A file over 8 MiB is
// moved to ".bak" before the next append.
//
// Thread safety: one process-wide lock serialises all appends, from the first
// file to the last.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"

namespace tendra::app {

inline constexpr size_t kHandtestMaxBatchBytes = 524288;
inline constexpr int64_t kHandtestFileCapBytes = 8388608;

// Appends the batch (trailing blanks, tabs and carriage returns dropped, a final
// newline added, cut to 512 KiB by bytes) and returns the first file written.
// A batch of blanks only writes nothing and returns "". Fails only when no file
// could be written, with the first file's error.
Result<std::string> AppendL3HandtestLog(std::string_view text);
Result<std::string> appendL3HandtestLine(const std::vector<std::filesystem::path>& paths, std::string_view text);
std::vector<std::filesystem::path> l3HandtestLogPaths();

}  // namespace tendra::app
