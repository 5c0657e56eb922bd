// The highlight diagnostics log: an opt-in NDJSON trace of how matched PDF text
// is highlighted. Off unless VARNEL_PDF_HL_DIAG, VARNEL_HANDTEST or the marker
// file "pdf-hl-diag.on" turns it on (decided once per run); at most 800 events
// per run; lines capped at 24,576 bytes; files over 8 MiB are rotated to
// "<name>.bak". Nothing here reports an error to the caller of Emit.
//
// Thread safety: any thread may call Enabled and Emit. The switch is decided
// under a once-guard, the event counter is atomic, and one process-wide lock is
// held while an event is appended to all of its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/base/error.h"
#include "backend/base/json.h"

namespace tendra::handtestdiag {

inline constexpr int kMaxEvents = 800;
inline constexpr size_t kMaxLineBytes = 24576;
inline constexpr int64_t kFileCapBytes = 8388608;

// Whether the log is on; after the first call, one load of a stored flag.
bool Enabled();

// Appends one event line to every log path; fields is a JSON object whose
// entries join the envelope ("t" and "event" cannot be replaced, "diag" can).
// A non-object fields adds nothing.
void Emit(std::string_view event, const Json& fields);

// The trimmed text, cut to limit runes (<= 0 means 48) with "…" appended.
std::string Preview(std::string_view text, int limit);

// Whether the trimmed text (at most 80 runes) starts like a list item.
bool LooksListish(std::string_view text);

std::vector<std::filesystem::path> markerPaths();
std::vector<std::filesystem::path> logPaths();

// Appends bytes to path in one write, first moving a file larger than cap aside
// to path + ".bak". Creates folders 0755 and the file 0644.
Status appendCapped(const std::filesystem::path& path, std::string_view bytes, int64_t cap);

// Tests only: forget the decided switch and reset the event counter.
void ResetForTest();

}  // namespace tendra::handtestdiag
