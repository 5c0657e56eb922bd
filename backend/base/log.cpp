/*
 * Turns a level, a message and attributes into one record and hands it to the installed sink, or
 * formats it as a text line for standard error when there is none. The minimum level is an atomic,
 * so a dropped message costs no lock. The sink and the output share one mutex, which keeps lines
 * from different threads whole.
 */
#include "backend/base/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "backend/base/timefmt.h"

namespace tendra::log {

namespace {
std::mutex gMu;
Sink gSink;
std::atomic<int> gMin{static_cast<int>(Level::kInfo)};

const char* LevelName(Level l) {
  switch (l) {
    case Level::kDebug: return "DEBUG";
    case Level::kInfo: return "INFO";
    case Level::kWarn: return "WARN";
    case Level::kError: return "ERROR";
  }
  return "INFO";
}

// An empty value is quoted as well, so that key="" stays visible.
bool NeedsQuote(std::string_view s) {
  if (s.empty()) return true;
  for (char c : s) {
    if (c == ' ' || c == '"' || c == '=' || static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

void AppendValue(std::string& out, std::string_view s) {
  // The replace handler turns invalid UTF-8 into replacement characters; the default one would
  // throw from inside a log call.
  if (NeedsQuote(s)) out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
  else out += s;
}
}  // namespace

std::string FormatLine(const Record& rec, std::string_view time) {
  std::string out = "time=";
  out += time;
  out += " level=";
  out += LevelName(rec.level);
  out += " msg=";
  AppendValue(out, rec.message);
  for (const Attr& a : rec.attrs) {
    out += ' ';
    out += a.key;
    out += '=';
    if (a.value.is_string()) AppendValue(out, a.value.get_ref<const std::string&>());
    else out += DumpJson(a.value);
  }
  return out;
}

void SetMinLevel(Level level) { gMin.store(static_cast<int>(level)); }

Sink SetSink(Sink sink) {
  std::lock_guard lock(gMu);
  Sink prev = std::move(gSink);
  gSink = std::move(sink);
  return prev;
}

void Write(Level level, std::string_view message, Attrs attrs) {
  if (static_cast<int>(level) < gMin.load()) return;
  Record rec{level, std::string(message), {}};
  rec.attrs.reserve(attrs.size());
  for (const auto& [k, v] : attrs) rec.attrs.push_back({std::string(k), v});
  std::lock_guard lock(gMu);
  if (gSink) {
    // Runs with gMu held, and the mutex is not recursive: a sink must not call Write or SetSink
    // itself.
    gSink(rec);
    return;
  }
  std::string line = FormatLine(rec, timefmt::FormatRfc3339(timefmt::Now(), /*local=*/true));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tendra::log
