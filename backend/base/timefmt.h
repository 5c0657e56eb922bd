// Times: RFC 3339 text, Unix seconds and milliseconds, and fixed-offset parsing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tendra::timefmt {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::nanoseconds>;

TimePoint Now();
int64_t UnixMillis(TimePoint t);
int64_t UnixSeconds(TimePoint t);
TimePoint FromUnixMillis(int64_t ms);
TimePoint FromUnixSeconds(int64_t s);

// "2006-01-02T15:04:05Z07:00": in UTC ("Z") or in the machine's local zone with
// its offset ("+08:00"). Whole seconds.
std::string FormatRfc3339(TimePoint t, bool local = false);
// As FormatRfc3339 with a fixed offset east of UTC, in seconds (0 gives "Z").
std::string FormatRfc3339WithOffset(TimePoint t, int offsetSeconds);
// With nanoseconds, trailing zeros trimmed ("2006-01-02T15:04:05.999999999Z07:00").
std::string FormatRfc3339Nano(TimePoint t, bool local = false);

struct Parsed {
  TimePoint time;     // the instant
  int offsetSeconds;  // the offset the text gave
};
// Parses "YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)"; a lower-case t or z is accepted.
std::optional<Parsed> ParseRfc3339(std::string_view text);

// Days since 1970-01-01 of a proleptic Gregorian civil date (no validation).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
bool ValidDate(int y, int m, int d);

}  // namespace tendra::timefmt
