// Points in time as the shop's files and replies carry them: an instant plus the zone offset
// it was written with. Local time follows the process time zone (TZ).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brovi {

struct Time {
  static constexpr int64_t satTimes(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
  }
  static constexpr int64_t kZeroSec = -62135596800;  // 0001-01-01T00:00:00Z

  int64_t sec = kZeroSec;  // seconds since the Unix epoch
  int32_t nsec = 0;        // 0..999,999,999
  int32_t off = 0;         // zone offset in seconds east of UTC

  bool isZero() const { return sec == kZeroSec && nsec == 0; }

  // Compare instants; the zone offset does not count.
  friend bool operator==(const Time& a, const Time& b) { return a.sec == b.sec && a.nsec == b.nsec; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec <=> b.sec; c != 0) return c;
    return a.nsec <=> b.nsec;
  }

  static Time fromUnix(int64_t sec, int32_t nsec = 0);  // in local time
  static Time fromUnixMilli(int64_t ms);                // in local time
  int64_t unixMilli() const { return sec * 1000 + nsec / 1000000; }

  // Same instant shown in the local zone (the zero time stays as it is).
  Time local() const;
  Time addNanos(int64_t ns) const;
  // Amounts from stored settings can be absurd: the shift stops at the int64 range of
  // nanoseconds (about 292 years) instead of overflowing.
  Time addSeconds(int64_t s) const { return addNanos(satTimes(s, 1000000000LL)); }
  Time addMinutes(int64_t m) const { return addSeconds(satTimes(m, 60)); }
  Time addHours(int64_t h) const { return addSeconds(satTimes(h, 3600)); }
  // b - a in nanoseconds, saturated to the int64 range.
  static int64_t nanosBetween(const Time& a, const Time& b);
  double secondsSince(const Time& earlier) const { return double(nanosBetween(earlier, *this)) / 1e9; }

  // RFC 3339 with the fraction's trailing zeros trimmed and "Z" for offset 0.
  std::string rfc3339() const;
  void appendRFC3339(std::string& out) const;
  // Strict RFC 3339 ("T", optional fraction, "Z" or ±hh:mm); none when invalid.
  static std::optional<Time> parse(std::string_view s);
};

// A calendar date and clock time in the local zone.
struct LocalParts {
  int year, month, day, hour, minute, second;
  int weekday;  // 0 = Sunday
  int offset;   // seconds east of UTC
};
LocalParts localParts(const Time& t);
// The instant of a local wall-clock time (normalised like mktime: day 32 rolls over).
Time fromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Civil-date arithmetic.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);
bool validDate(int y, int m, int d);
// Strict "YYYY-MM-DD" with a real calendar date.
bool parseDate(std::string_view s, int& y, int& m, int& d);

// Local texts.
std::string localDate(const Time& t);        // 2026-12-15
std::string localMonth(const Time& t);       // 2026-12
std::string localLogStamp(const Time& t);    // 2026/12/15 19:21:35
std::string localFileStamp(const Time& t);   // 20261215-192135

}  // namespace brovi
