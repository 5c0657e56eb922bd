// What both workbook exports share: the time stamp and the cleaning of file
// names, the risk-level label, rune cuts, and the writing of a finished
// workbook over the destination the user chose.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "backend/base/error.h"
#include "backend/base/timefmt.h"
#include "backend/platform/xlsx/xlsx.h"

namespace tendra::report {

namespace fs = std::filesystem;

// The local time as "20060102-150405".
std::string ExportTimeStamp(timefmt::TimePoint t);

// A document name made fit for a file name: trimmed, without its extension
// (the part from the last dot after the last slash or backslash), with
// \ / : * ? " < > | replaced by "_", trimmed again.
std::string sanitizeExportFilePart(std::string_view name);

// The first n runes of text (all of it when shorter); no mark is added.
std::string truncateRunes(std::string_view text, size_t n);

// The text when n <= 0 or it has at most n runes, else its first n runes and "…".
std::string trimRunes(std::string_view text, int n);

// "high" 紧急核查, "medium" 建议核查, "low" 低关注, "" —, anything else unchanged.
std::string riskLevelLabelCN(std::string_view level);

// Whether path ends in ".xlsx" in any letter case.
bool HasXlsxExtension(std::string_view path);
// The path with ".xlsx" appended unless HasXlsxExtension.
std::string WithXlsxExtension(std::string_view path);

// Replaces dest by a copy of source so that dest is never seen half written:
// the copy goes into a new file beside dest, created exclusively under a random
// name with mode 0644, which is then renamed over dest. On any failure dest
// keeps its old content and the new file is removed.
Status InstallFileCopy(const fs::path& source, const fs::path& dest);

// Builds a workbook with fill, saves it into a fresh temporary file of the
// system's temporary folder ("varnel-xlsx-*.xlsx", created exclusively under a
// random name) and installs it over dest with InstallFileCopy. The temporary
// file is removed on every way out. Errors: the temporary file's creation, the
// save and the copy, as the file system gives them.
Status SaveWorkbookOver(const fs::path& dest, const std::function<void(xlsx::Workbook&)>& fill);

}  // namespace tendra::report
