/*
 * Converts between time points, Unix counts, calendar dates and RFC 3339 text. Formatting splits
 * an instant into whole seconds and nanoseconds, shifts the seconds by the zone offset and turns
 * them into a civil date and time. Parsing goes the other way: it checks the fixed layout and the
 * date, counts days with DaysFromCivil and takes the offset off again. Both directions use the
 * same March-based calendar arithmetic.
 */
#include "backend/base/timefmt.h"

#include <ctime>

#include <fmt/format.h>

namespace tendra::timefmt {

TimePoint Now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(Clock::now()); }
int64_t UnixMillis(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
int64_t UnixSeconds(TimePoint t) {
  // Rounds down rather than towards zero, so half a second before 1970 is -1 and Format is left
  // with a positive 500000000 ns.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}
TimePoint FromUnixMillis(int64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); }
TimePoint FromUnixSeconds(int64_t s) { return TimePoint(std::chrono::seconds(s)); }

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The y - 399 makes the division round down for negative
  // years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For March the unsigned sum wraps round to 0, and the 153/5 factor follows
  // the 31 and 30 day months.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01: era 4 and doe 135080 give
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool ValidDate(int y, int m, int d) {
  // The month is checked before it indexes kDays.
  if (m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = kDays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
  return d <= max;
}

namespace {
struct Civil {
  int64_t y;
  unsigned m, d, hh, mm, ss;
};

Civil CivilFromSeconds(int64_t secs) {
  // Rounds down so that rem stays within 0..86399: second -1 is day -1 with rem 86399, which is
  // 1969-12-31 23:59:59.
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rem = secs - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. The last term keeps the era's final day,
  // 146096, in year 399: 145999 / 365.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February go back to the calendar year that follows their March-based one.
  return {y + (m <= 2), m, d, static_cast<unsigned>(rem / 3600), static_cast<unsigned>(rem % 3600 / 60),
          static_cast<unsigned>(rem % 60)};
}

int LocalOffset(int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The offset in force at that instant, so daylight saving is taken into account.
  return static_cast<int>(tm.tm_gmtoff);
}

std::string Format(TimePoint t, int offset, bool nanos) {
  int64_t secs = UnixSeconds(t);
  int64_t ns = (t.time_since_epoch() - std::chrono::seconds(secs)).count();
  Civil c = CivilFromSeconds(secs + offset);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.y, c.m, c.d, c.hh, c.mm, c.ss);
  if (nanos && ns > 0) {
    // The padding keeps leading zeros: 5000000 ns is "005000000", trimmed to "005".
    std::string frac = fmt::format("{:09d}", ns);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  if (offset == 0) {
    out += "Z";
  } else {
    // The sign is written apart from the digits: -19800 gives a = 19800 and "-05:30".
    int a = offset < 0 ? -offset : offset;
    out += fmt::format("{}{:02d}:{:02d}", offset < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
  }
  return out;
}
}  // namespace

std::string FormatRfc3339(TimePoint t, bool local) {
  return Format(t, local ? LocalOffset(UnixSeconds(t)) : 0, false);
}
std::string FormatRfc3339WithOffset(TimePoint t, int offsetSeconds) { return Format(t, offsetSeconds, false); }
std::string FormatRfc3339Nano(TimePoint t, bool local) {
  return Format(t, local ? LocalOffset(UnixSeconds(t)) : 0, true);
}

std::optional<Parsed> ParseRfc3339(std::string_view s) {
  auto num = [&](size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  // Twenty characters are the least possible, 19 for date and time plus "Z". The length test comes
  // before the fixed positions are read.
  if (!num(0, 4, y) || s.size() < 20 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) || s[16] != ':' ||
      !num(17, 2, se))
    return std::nullopt;
  if (!ValidDate(y, mo, d) || h > 23 || mi > 59 || se > 59) return std::nullopt;
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    // The first digit is worth 100000000 ns, so ".5" is 500000000. After nine digits scale is 0
    // and further ones are skipped.
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (scale > 0) {
        nanos += (s[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!num(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !num(pos + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // The text gives local time, so an eastern offset is subtracted: 08:00+08:00 is midnight UTC.
  int64_t secs = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - offset;
  return Parsed{TimePoint(std::chrono::seconds(secs)) + std::chrono::nanoseconds(nanos), offset};
}

}  // namespace tendra::timefmt
