/*
 * Converts between Unix seconds, civil dates and RFC 3339 text. parse and appendRFC3339 work from
 * the offset each Time carries and use the pure calendar arithmetic of daysFromCivil and
 * civilFromDays. localOffset, localParts, fromLocal and the local* formatters instead ask the C
 * library about the process zone. A Time built by fromUnix, fromUnixMilli or addNanos (short of
 * the zero time) takes the local offset of its own instant, so summer and winter instants get
 * different offsets, while parse keeps the offset the text wrote.
 */
#include "core/time.h"

#include <ctime>
#include <cstdio>

namespace brovi {

// Howard Hinnant's days-from-civil algorithms (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls last and the month formula needs no leap
  // case. era is a 400-year cycle of 146097 days, floored for negative years, and 719468 moves day
  // 0 from 0000-03-01 to 1970-01-01. Example 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 4 × 146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Inverse of daysFromCivil. Example z = 0: doe 135080, yoe 369, doy 306, mp 10, so d = 1, m = 1
  // and y = 369 + 1600 + 1 = 1970. mp counts months from March, hence the shift back to 1..12 and
  // the year bump for January and February.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Years 1 to 9999 only; February gets 29 days in Gregorian leap years (2000 yes, 1900 no).
bool validDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int dim[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = dim[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) max = 29;
  return d <= max;
}

// Reads exactly n ASCII digits at pos; a sign, space or short text fails and leaves out untouched.
static bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool parseDate(std::string_view s, int& y, int& m, int& d) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return false;
  return validDate(y, m, d);
}

static int localOffset(int64_t sec) {
  time_t tt = static_cast<time_t>(sec);
  struct tm tm {};
  // tm_gmtoff is the offset in force at that instant, daylight saving included; a failed
  // conversion gives 0.
  if (!localtime_r(&tt, &tm)) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

Time Time::fromUnix(int64_t sec, int32_t nsec) {
  Time t;
  t.sec = sec;
  t.nsec = nsec;
  t.off = localOffset(sec);
  return t;
}

Time Time::fromUnixMilli(int64_t ms) {
  // Floor division: −1 ms becomes second −1 plus 999 ms, keeping nsec within 0..999999999.
  int64_t s = ms / 1000, r = ms % 1000;
  if (r < 0) { r += 1000; s -= 1; }
  return fromUnix(s, static_cast<int32_t>(r * 1000000));
}

Time Time::local() const {
  if (isZero()) return *this;
  Time t = *this;
  t.off = localOffset(sec);
  return t;
}

Time Time::addNanos(int64_t ns) const {
  Time t = *this;
  // ns splits into whole seconds and a remainder within ±999999999, so the total lies between −1e9
  // and 2e9 and one correction either way suffices. Example: nsec 900000000 plus 200000000 ns
  // gives 1.1e9, so one second carries and nsec becomes 100000000.
  int64_t total = static_cast<int64_t>(nsec) + ns % 1000000000LL;
  t.sec = sec + ns / 1000000000LL;
  if (total < 0) { total += 1000000000LL; t.sec -= 1; }
  if (total >= 1000000000LL) { total -= 1000000000LL; t.sec += 1; }
  t.nsec = static_cast<int32_t>(total);
  return t.local();
}

int64_t Time::nanosBetween(const Time& a, const Time& b) {
  // The seconds span times 1e9 can pass int64 before saturating, so it is computed in 128 bits.
  __int128 d = (static_cast<__int128>(b.sec) - a.sec) * 1000000000 + (b.nsec - a.nsec);
  if (d > INT64_MAX) return INT64_MAX;
  if (d < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(d);
}

static inline void put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

void Time::appendRFC3339(std::string& out) const {
  // Wall-clock seconds in the Time's own offset, split with floor division so instants before 1970
  // still get a time of day in 0..86399.
  int64_t local = sec + off;
  int64_t days = local / 86400, rem = local % 86400;
  if (rem < 0) { rem += 86400; days -= 1; }
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[40];
  char* p = buf;
  int64_t yy = y < 0 ? 0 : (y > 9999 ? 9999 : y);
  p[0] = static_cast<char>('0' + yy / 1000);
  p[1] = static_cast<char>('0' + yy / 100 % 10);
  p[2] = static_cast<char>('0' + yy / 10 % 10);
  p[3] = static_cast<char>('0' + yy % 10);
  p[4] = '-';
  put2(p + 5, m);
  p[7] = '-';
  put2(p + 8, d);
  p[10] = 'T';
  put2(p + 11, static_cast<unsigned>(rem / 3600));
  p[13] = ':';
  put2(p + 14, static_cast<unsigned>(rem / 60 % 60));
  p[16] = ':';
  put2(p + 17, static_cast<unsigned>(rem % 60));
  p += 19;
  if (nsec != 0) {
    *p++ = '.';
    int32_t v = nsec;
    char f[9];
    // Nine zero-padded digits with trailing zeros dropped: nsec 500000000 writes ".5", nsec 1230
    // writes ".00000123".
    for (int i = 8; i >= 0; i--) { f[i] = static_cast<char>('0' + v % 10); v /= 10; }
    int n = 9;
    while (n > 0 && f[n - 1] == '0') n--;
    for (int i = 0; i < n; i++) *p++ = f[i];
  }
  if (off == 0) {
    *p++ = 'Z';
  } else {
    int o = off;
    *p++ = o < 0 ? '-' : '+';
    if (o < 0) o = -o;
    put2(p, static_cast<unsigned>(o / 3600));
    p[2] = ':';
    put2(p + 3, static_cast<unsigned>(o / 60 % 60));
    p += 5;
  }
  out.append(buf, static_cast<size_t>(p - buf));
}

std::string Time::rfc3339() const {
  std::string s;
  appendRFC3339(s);
  return s;
}

std::optional<Time> Time::parse(std::string_view s) {
  int y, mo, d, h, mi, se;
  // 20 characters is the shortest form, "YYYY-MM-DDTHH:MM:SSZ"; second 60 is refused below.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || !digits(s, 11, 2, h) ||
      !digits(s, 14, 2, mi) || !digits(s, 17, 2, se))
    return std::nullopt;
  if (!validDate(y, mo, d) || h > 23 || mi > 59 || se > 59) return std::nullopt;
  size_t i = 19;
  int32_t ns = 0;
  if (i < s.size() && s[i] == '.') {
    i++;
    size_t start = i;
    // Digits past the ninth are read but ignored, so the fraction is truncated: ".1234567899"
    // gives 123456789 ns.
    int scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (scale > 0) { ns += (s[i] - '0') * scale; scale /= 10; }
      i++;
    }
    if (i == start) return std::nullopt;
  }
  int off = 0;
  if (i < s.size() && s[i] == 'Z') {
    i++;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (i + 6 > s.size() || s[i + 3] != ':' || !digits(s, i + 1, 2, oh) || !digits(s, i + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    off = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  Time t;
  // The written wall time minus its offset is the instant: "1970-01-01T01:00:00+01:00" gives 3600
  // − 3600 = 0. The offset stays as written rather than the local one.
  t.sec = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
          mi * 60 + se - off;
  t.nsec = ns;
  t.off = off;
  return t;
}

LocalParts localParts(const Time& t) {
  time_t tt = static_cast<time_t>(t.sec);
  struct tm tm {};
  // Uses the process zone only; the Time's own offset and nanoseconds play no part.
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
          tm.tm_wday, static_cast<int>(tm.tm_gmtoff)};
}

Time fromLocal(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // −1 lets mktime decide whether daylight saving applies to that wall time.
  tm.tm_isdst = -1;
  time_t tt = mktime(&tm);
  return Time::fromUnix(static_cast<int64_t>(tt));
}

std::string localDate(const Time& t) {
  auto p = localParts(t);
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", p.year, p.month, p.day);
  return b;
}

std::string localMonth(const Time& t) {
  auto p = localParts(t);
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d", p.year, p.month);
  return b;
}

std::string localLogStamp(const Time& t) {
  auto p = localParts(t);
  char b[32];
  std::snprintf(b, sizeof b, "%04d/%02d/%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return b;
}

std::string localFileStamp(const Time& t) {
  auto p = localParts(t);
  char b[32];
  std::snprintf(b, sizeof b, "%04d%02d%02d-%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return b;
}

}  // namespace brovi
