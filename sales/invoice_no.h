// Invoice numbers: a prefix that can carry the date, then one running sequence padded with
// zeros, restarted every day, month or year of the business day, or never. And the small time
// texts of bills and time billing: clock texts, stay lengths, time-of-day slot prices and the
// shop's clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/model_time.h"

namespace brovi {

struct App;
struct DB;

// The period a number belongs to under a reset rule: "day" 2026-03-01, "month" 2026-03, "year"
// 2026, anything else "all". `t` is already shifted to its business day.
std::string periodKey(std::string_view reset, const Time& t);
// The prefix with "{YYYY}", "{YY}", "{MM}" and "{DD}" replaced by the date of `t`, in one pass.
std::string expandPrefix(std::string_view prefix, const Time& t);

// Gives the next invoice number for a payment at `now` and advances the sequence in the
// database (the caller saves). The caller holds the data lock.
std::string nextInvoiceNo(App& app, const Time& now);

// Brings the sequence past the numbers of the current period that the newest invoices and the
// numbers reserved on open bills already carry, so a file whose counter fell behind never makes
// a number be given twice. Run by the repairs at load; reads at most the newest thousand
// invoices of the period, since numbers only grow within a period.
void repairInvoiceSeq(DB& db, const Time& now);

// Minutes after midnight of a clock text: "18:30" 1110, "8" 480; what cannot be read counts as
// 0, values out of range stay (25:99 gives 1599; each number stops growing at 9,999,999).
int hm(std::string_view clock);
// The hourly price of the first slot that holds `minute` of the day and has a price above 0; a
// slot whose end is before its start runs across midnight. `def` when none does.
int64_t slotPrice(int64_t def, const List<PriceSlot>& slots, int minute);
// A stay as text: 45p, 2g, 1g05p.
std::string fmtDur(int64_t minutes);

// The shop's clock, "12" or "24": the setting `timeFormat` when it is exactly one of them,
// else the computer's own clock.
std::string clock24(std::string_view timeFormat, std::string_view hostClock);
// The same for the app's settings and this computer. Reads the settings; the caller holds the
// data lock.
std::string clock24(const App& app);
// The clock this computer's user shows (the time format of the user's locale), asked once and
// kept for the life of the process.
std::string detectOSClock();
// The clock of a locale's time format (nl_langinfo's T_FMT): "12" when it shows the hour of a
// 12-hour clock or the AM/PM mark, else "24".
std::string clockOfTimeFormat(std::string_view timeFormat);

// The local time of day of `t`: "3:04 PM" in the 12-hour clock, "15:04" in the 24-hour clock.
std::string fmtClock(const Time& t, std::string_view clock);
// The same in the shop's clock. Reads the settings; the caller holds the data lock.
std::string fmtClock(const App& app, const Time& t);

}  // namespace brovi
