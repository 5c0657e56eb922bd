// The structured logger: a level, a lower-case English message and key-value
// attributes, written as one text line ("time=... level=INFO msg=... key=value").
// Thread-safe. Tests swap the sink to capture records.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/base/json.h"

namespace tendra::log {

enum class Level { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

struct Attr {
  std::string key;
  Json value;
};
using Attrs = std::initializer_list<std::pair<std::string_view, Json>>;

struct Record {
  Level level;
  std::string message;
  std::vector<Attr> attrs;
};

// Formats a record as one line without the trailing newline (for files and consoles).
std::string FormatLine(const Record& rec, std::string_view time);

using Sink = std::function<void(const Record&)>;

// The process-wide default logger writes Info and above to standard error.
void SetMinLevel(Level level);
// Replaces the sink; returns the previous one. A null sink restores standard error.
Sink SetSink(Sink sink);

void Write(Level level, std::string_view message, Attrs attrs = {});
inline void Debug(std::string_view m, Attrs a = {}) { Write(Level::kDebug, m, a); }
inline void Info(std::string_view m, Attrs a = {}) { Write(Level::kInfo, m, a); }
inline void Warn(std::string_view m, Attrs a = {}) { Write(Level::kWarn, m, a); }
inline void Error(std::string_view m, Attrs a = {}) { Write(Level::kError, m, a); }

}  // namespace tendra::log
