/*
 * Builds invoice numbers and formats shop clock times and durations. `nextInvoiceNo` shifts the
 * time back by the day cutoff to get the business date. It finds the reset period with
 * `periodKey`, restarts or raises the stored sequence when the period changes, then pads the
 * number and puts the expanded prefix in front. `repairInvoiceSeq` raises the stored sequence
 * above any number with the current prefix already on open orders or on recent invoices of the
 * same period. The remaining helpers parse "HH:MM" clocks, pick slot prices, and choose between a
 * 12- and 24-hour display from the settings or the host locale.
 */
#include "sales/invoice_no.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>

#include "core/app.h"
#include "core/db.h"

namespace brovi {

namespace {

// Reads an optionally signed whole number at s[i]; false when there is none. The magnitude
// stops growing at 9,999,999, far beyond any clock.
bool readInt(std::string_view s, size_t& i, int64_t& out) {
  // `i` moves past the number only on success; a lone sign or a non-digit leaves it unchanged.
  size_t j = i;
  bool neg = false;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
  size_t digits = j;
  int64_t v = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
    // The cap keeps the value from overflowing on a long run of digits.
    v = std::min<int64_t>(v * 10 + (s[j] - '0'), 9999999);
    j++;
  }
  if (j == digits) return false;
  out = neg ? -v : v;
  i = j;
  return true;
}

std::string twoDigits(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

// A "day" rule gives a key like year-month-day, "month" and "year" give shorter keys, and any
// other rule gives "all", so the sequence never resets.
std::string periodKey(std::string_view reset, const Time& t) {
  auto p = localParts(t);
  char b[32];
  if (reset == "day") std::snprintf(b, sizeof b, "%04d-%02d-%02d", p.year, p.month, p.day);
  else if (reset == "month") std::snprintf(b, sizeof b, "%04d-%02d", p.year, p.month);
  else if (reset == "year") std::snprintf(b, sizeof b, "%04d", p.year);
  else return "all";
  return b;
}

// Each `{YYYY}`, `{YY}`, `{MM}` or `{DD}` is replaced by the padded date part. Any other brace is
// copied as it stands, so "HD-{X}" keeps "{X}".
std::string expandPrefix(std::string_view prefix, const Time& t) {
  auto p = localParts(t);
  char year[16];
  std::snprintf(year, sizeof year, "%04d", p.year);
  const std::string y4 = year;
  const std::pair<std::string_view, std::string> tokens[] = {
      {"{YYYY}", y4}, {"{YY}", y4.substr(y4.size() - 2)}, {"{MM}", twoDigits(p.month)}, {"{DD}", twoDigits(p.day)}};
  std::string out;
  for (size_t i = 0; i < prefix.size();) {
    bool replaced = false;
    if (prefix[i] == '{') {
      for (const auto& [tok, val] : tokens)
        if (prefix.substr(i, tok.size()) == tok) {
          out += val;
          i += tok.size();
          replaced = true;
          break;
        }
    }
    if (!replaced) out.push_back(prefix[i++]);
  }
  return out;
}

std::string nextInvoiceNo(App& app, const Time& now) {
  DB& db = app.db;
  const Settings& s = db.settings;
  // Subtracting the cutoff counts sales made after midnight but before the cutoff toward the
  // previous business day.
  const Time t = now.addHours(-s.dayCutoff);  // the business day's date
  std::string key = periodKey(s.invoiceReset, t);
  if (key != db.invoiceSeqKey) {
    db.invoiceSeqKey = key;
    // With a start of 100 on a resetting rule, the sequence is set to 99 and the increment below
    // issues 100.
    int64_t start = s.invoiceStart > 0 ? s.invoiceStart - 1 : 0;
    // One sequence for ever is only ever raised; a resetting rule starts again.
    if (s.invoiceReset.empty() || s.invoiceReset == "none") {
      if (db.invoiceSeq < start) db.invoiceSeq = start;
    } else {
      db.invoiceSeq = start;
    }
  }
  db.invoiceSeq++;
  // A digit count outside 1–10 falls back to 6, so sequence 100 becomes "000100"; longer numbers
  // are never cut.
  size_t width = s.invoiceDigits >= 1 && s.invoiceDigits <= 10 ? static_cast<size_t>(s.invoiceDigits) : 6;
  std::string num = std::to_string(db.invoiceSeq);
  if (num.size() < width) num.insert(0, width - num.size(), '0');
  return expandPrefix(s.invoicePrefix, t) + num;
}

namespace {

// The upper limit `seqOf` clamps each parsed sequence number to, so a long digit run cannot
// overflow.
constexpr int64_t kMaxSeq = 999999999999;  // as the repairs bound the stored sequence

// The sequence number of `no` when it carries `prefix`, else -1.
int64_t seqOf(const std::string& no, const std::string& prefix) {
  // With prefix "HD", "HD000123" gives 123. Both "HD" alone and "HD12a" give −1.
  if (no.size() <= prefix.size() || no.compare(0, prefix.size(), prefix) != 0) return -1;
  int64_t n = 0;
  for (size_t i = prefix.size(); i < no.size(); i++) {
    if (no[i] < '0' || no[i] > '9') return -1;
    n = std::min<int64_t>(n * 10 + (no[i] - '0'), kMaxSeq);
  }
  return n;
}

}  // namespace

// Only open orders and up to the last 1000 invoices of the current period are inspected.
void repairInvoiceSeq(DB& db, const Time& now) {
  constexpr size_t kLook = 1000;
  const Settings& s = db.settings;
  const Time t = now.addHours(-s.dayCutoff);
  const std::string key = periodKey(s.invoiceReset, t), prefix = expandPrefix(s.invoicePrefix, t);
  int64_t top = -1;
  for (const auto& o : db.orders) top = std::max(top, seqOf(o.invNo, prefix));
  size_t looked = 0;
  for (size_t i = db.invoices.size(); i-- > 0 && looked < kLook; looked++) {
    const auto& inv = db.invoices[i];
    // The invoices are walked from newest to oldest, and the walk stops at the first one from
    // another period.
    if (periodKey(s.invoiceReset, inv.key().paidAt.addHours(-s.dayCutoff)) != key) break;
    bool wasRead = inv.isRead();
    top = std::max(top, seqOf(inv->no, prefix));
    // An invoice that was not loaded before this walk is forgotten again, so the walk does not
    // keep it.
    if (!wasRead) inv.forget();
  }
  // When no number with this prefix is found, the stored sequence is left as it is.
  if (top < 0) return;
  // The period changes here with the same rule `nextInvoiceNo` applies, so the sequence is not
  // reset again after `top` is applied.
  if (db.invoiceSeqKey != key) {
    // The next payment would start the period again; numbers of it are already out.
    int64_t start = s.invoiceStart > 0 ? s.invoiceStart - 1 : 0;
    bool running = s.invoiceReset.empty() || s.invoiceReset == "none";
    db.invoiceSeq = running ? std::max(db.invoiceSeq, start) : start;
    db.invoiceSeqKey = key;
  }
  // Raising the sequence to `top` makes the next number come after every number already issued.
  db.invoiceSeq = std::max(db.invoiceSeq, top);
}

// "09:30" gives 570 and "9" gives 540. Text that does not start with a number gives 0.
int hm(std::string_view clock) {
  size_t i = 0;
  int64_t h = 0, m = 0;
  if (readInt(clock, i, h) && i < clock.size() && clock[i] == ':') {
    i++;
    readInt(clock, i, m);
  }
  return static_cast<int>(h * 60 + m);
}

// The first slot that covers the minute and has a positive price wins. A slot that wraps midnight,
// such as 22:00–02:00 (1320 to 120), covers minutes of 1320 and above or below 120. A slot whose
// start equals its end never covers any minute.
int64_t slotPrice(int64_t def, const List<PriceSlot>& slots, int minute) {
  for (const auto& sl : slots) {
    int f = hm(sl.from), t = hm(sl.to);
    bool holds = (f < t && f <= minute && minute < t) || (f > t && (minute >= f || minute < t));
    if (holds && sl.price > 0) return sl.price;
  }
  return def;
}

// 45 gives "45p", 120 gives "2g" and 125 gives "2g05p".
std::string fmtDur(int64_t m) {
  if (m < 60) return std::to_string(m) + "p";
  if (m % 60 == 0) return std::to_string(m / 60) + "g";
  return std::to_string(m / 60) + "g" + twoDigits(static_cast<int>(m % 60)) + "p";
}

// A setting of "12" or "24" overrides the host clock; any other value follows the host.
std::string clock24(std::string_view timeFormat, std::string_view host) {
  if (timeFormat == "12" || timeFormat == "24") return std::string(timeFormat);
  return std::string(host);
}

std::string clock24(const App& app) { return clock24(app.db.settings.timeFormat, detectOSClock()); }

// Any 12-hour conversion in the locale's time format means a 12-hour clock.
std::string clockOfTimeFormat(std::string_view f) {
  for (std::string_view tok : {"%I", "%l", "%p", "%P", "%r"})
    if (f.find(tok) != std::string_view::npos) return "12";
  return "24";
}

std::string detectOSClock() {
  // The locale is read once and cached for the rest of the process. When the locale cannot be
  // opened, the clock is 24-hour.
  static const std::string answer = [] {
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return std::string("24");
    std::string f = nl_langinfo_l(T_FMT, loc);
    freelocale(loc);
    return clockOfTimeFormat(f);
  }();
  return answer;
}

std::string fmtClock(const Time& t, std::string_view clock) {
  auto p = localParts(t);
  char b[32];
  if (clock == "12") {
    // Hour 0 shows as "12:05 AM" and hour 13 as "1:05 PM".
    int h = p.hour % 12 == 0 ? 12 : p.hour % 12;
    std::snprintf(b, sizeof b, "%d:%02d %s", h, p.minute, p.hour < 12 ? "AM" : "PM");
  } else {
    std::snprintf(b, sizeof b, "%02d:%02d", p.hour, p.minute);
  }
  return b;
}

std::string fmtClock(const App& app, const Time& t) { return fmtClock(t, clock24(app)); }

}  // namespace brovi
