/*
 * Tests invoice numbering through nextInvoiceNo, both with the counter set directly on a test
 * app's database and after the load repairs have read a written data file. It also tests the clock
 * helpers: minute parsing, slot prices, stay texts, the locale clock and 12/24-hour formatting.
 * Each table-driven test runs its cases under SCOPED_TRACE, so a failure names its case. Within a
 * numbering case the steps call nextInvoiceNo one after another on the same app, so each step sees
 * the counter and period that the step before left.
 */
#include <gtest/gtest.h>

#include "sales/invoice_no.h"
#include "tests/testkit.h"

namespace brovi {
namespace {

// Dereferences the parse result without a check, so every literal passed here must be a valid RFC
// 3339 time.
Time at(const char* rfc3339) { return *Time::parse(rfc3339); }

TEST(InvoiceNumbers, SequencesResetsAndBusinessDays) {
  // One call of nextInvoiceNo at a given moment and the exact number it must return.
  struct Step {
    const char* at;
    const char* want;
  };
  // seq and key are the stored counter and its period before the first step. Example for the month
  // case: the counter is 57 in "2026-02"; 2026-03-01 02:30 falls before the 4-hour cut-off, so its
  // business day is Feb 28 and the result is 58. At 09:00 the period is 2026-03, so the count
  // restarts at the start number 1.
  const struct {
    const char* name;
    const char* prefix;
    int64_t digits;
    const char* reset;
    int64_t start, cutoff, seq;
    const char* key;
    std::vector<Step> steps;
  } cases[] = {
      {"defaults", "HD", 6, "none", 1, 0, 0, "",
       {{"2026-03-07T10:00:00+07:00", "HD000001"}, {"2026-03-08T10:00:00+07:00", "HD000002"}}},
      {"a number wider than the width is written whole", "HD", 6, "none", 1, 0, 999999, "all",
       {{"2026-03-07T10:00:00+07:00", "HD1000000"}}},
      {"month reset after a cut-off of 4 hours", "HD{YY}{MM}-", 4, "month", 1, 4, 57, "2026-02",
       {{"2026-03-01T02:30:00+07:00", "HD2602-0058"}, {"2026-03-01T09:00:00+07:00", "HD2603-0001"}}},
      {"day reset: 23:50 and 03:59 share a day, 04:00 starts the next", "HD{DD}-", 6, "day", 1, 4, 0, "",
       {{"2026-03-07T23:50:00+07:00", "HD07-000001"},
        {"2026-03-08T03:59:00+07:00", "HD07-000002"},
        {"2026-03-08T04:00:00+07:00", "HD08-000001"}}},
      {"every year starts at the start number", "{YYYY}-", 4, "year", 1000, 0, 0, "",
       {{"2026-12-31T20:00:00+07:00", "2026-1000"},
        {"2026-12-31T21:00:00+07:00", "2026-1001"},
        {"2027-01-01T12:00:00+07:00", "2027-1000"}}},
      {"one sequence for ever is never lowered by a start number", "HD", 6, "none", 100, 0, 250, "all",
       {{"2026-03-07T10:00:00+07:00", "HD000251"}}},
      {"the start number raises the first sequence", "HD", 6, "none", 500, 0, 0, "",
       {{"2026-03-07T10:00:00+07:00", "HD000500"}}},
      {"a width of 0 is six digits", "HD", 0, "none", 1, 0, 0, "", {{"2026-03-07T10:00:00+07:00", "HD000001"}}},
      {"a width of 11 is six digits", "HD", 11, "none", 1, 0, 0, "", {{"2026-03-07T10:00:00+07:00", "HD000001"}}},
      {"texts that are not tokens are copied", "QUAN-{X}{yy}{YY", 3, "none", 1, 0, 0, "",
       {{"2026-03-07T10:00:00+07:00", "QUAN-{X}{yy}{YY001"}}},
      {"the prefix's date is the business day's", "{YYYY}/", 6, "none", 1, 2, 0, "",
       {{"2027-01-01T01:00:00+07:00", "2026/000001"}}},
      {"switching the rule starts a new sequence", "HD", 6, "day", 1, 0, 57, "2026-03",
       {{"2026-03-07T10:00:00+07:00", "HD000001"}}},
      {"an unknown rule keeps one period but restarts on entering it", "HD", 6, "week", 1, 0, 40, "2026-03",
       {{"2026-03-07T10:00:00+07:00", "HD000001"}, {"2026-03-17T10:00:00+07:00", "HD000002"}}},
  };
  // Every case gets a fresh TestApp, so no counter or setting carries over from one case to the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestApp t;
    DB& db = t.app->db;
    Settings& s = db.settings;
    s.invoicePrefix = c.prefix;
    s.invoiceDigits = c.digits;
    s.invoiceReset = c.reset;
    s.invoiceStart = c.start;
    s.dayCutoff = c.cutoff;
    // Sets the counter and its period key directly, as a loaded file would, before any number is
    // asked for.
    db.invoiceSeq = c.seq;
    db.invoiceSeqKey = c.key;
    // The streamed moment names the failing step inside the case.
    for (const auto& st : c.steps) EXPECT_EQ(nextInvoiceNo(*t.app, at(st.at)), st.want) << st.at;
  }
}

// A file whose counter fell behind its invoices never makes a number be given twice: the load
// takes the highest number of the current period that the invoices and the numbers reserved on
// open bills carry.
TEST(InvoiceNumbers, TheLoadBringsTheSequencePastNumbersGiven) {
  // file is the JSON written as the data file before the load; want is the first number given
  // after the load repairs have run.
  const struct {
    const char* name;
    const char* file;
    const char* want;
  } cases[] = {
      {"a counter set back to 0", R"({"invoiceSeq":0,"invoices":[
         {"id":1,"no":"HD000056","paidAt":"2026-03-07T09:00:00+07:00"},
         {"id":2,"no":"HD000057","paidAt":"2026-03-07T09:30:00+07:00"}]})",
       "HD000058"},
      {"a number reserved on an open bill", R"({"invoiceSeq":3,"invoiceSeqKey":"all",
         "tables":[{"id":2}],"orders":[{"tableId":2,"invNo":"HD000009"}]})",
       "HD000010"},
      {"this month's numbers under a monthly reset with a stale period", R"({"invoiceSeq":0,"invoiceSeqKey":"2026-02",
         "settings":{"invoicePrefix":"HD{YY}{MM}-","invoiceDigits":4,"invoiceReset":"month","invoiceStart":1},
         "invoices":[{"id":1,"no":"HD2602-0090","paidAt":"2026-02-27T09:00:00+07:00"},
                     {"id":2,"no":"HD2603-0004","paidAt":"2026-03-02T09:00:00+07:00"}]})",
       "HD2603-0005"},
      {"last month's numbers do not hold this month back", R"({"invoiceSeq":90,"invoiceSeqKey":"2026-02",
         "settings":{"invoicePrefix":"HD{YY}{MM}-","invoiceDigits":4,"invoiceReset":"month","invoiceStart":1},
         "invoices":[{"id":1,"no":"HD2602-0090","paidAt":"2026-02-27T09:00:00+07:00"}]})",
       "HD2603-0001"},
      {"a counter ahead of the invoices stays", R"({"invoiceSeq":200,"invoiceSeqKey":"all","invoices":[
         {"id":1,"no":"HD000057","paidAt":"2026-03-07T09:30:00+07:00"}]})",
       "HD000201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TestApp t;
    const Time now = at("2026-03-07T10:00:00+07:00");
    // The clock is pinned to the same moment nextInvoiceNo is given. The repair then judges the
    // current period (for example 2026-03 under a monthly reset) exactly as the numbering does.
    t.app->clock = [now] { return now; };
    testkit::writeFile(t.app->dataFile, c.file);
    t.loadServer();
    // nextInvoiceNo requires the caller to hold the data lock, and the loaded server is running.
    std::lock_guard<std::mutex> g(t.app->mu);
    EXPECT_EQ(nextInvoiceNo(*t.app, now), c.want);
  }
}

// "7:5x" reads hour 7 and minute 5 and ignores the rest: 7*60+5 = 425. "07:" has no minute and
// gives 420.
TEST(ClockTexts, MinutesOfADay) {
  const struct {
    const char* text;
    int want;
  } cases[] = {{"18:30", 1110}, {"8", 480},      {"", 0},      {"giờ", 0},
               {"25:99", 1599}, {"7:5x", 425},   {"07:", 420}, {"99999999999:00", 9999999 * 60}};
  for (const auto& c : cases) EXPECT_EQ(hm(c.text), c.want) << c.text;
}

TEST(ClockTexts, SlotPriceAcrossMidnight) {
  // Order matters, because the first slot that holds the minute with a price above 0 wins. Equal
  // start and end hold no minute, and the 06:00–12:00 slot is skipped for its price of 0.
  List<PriceSlot> slots(std::vector<PriceSlot>{
      {"12:00", "12:00", 50000},   // holds nothing
      {"06:00", "12:00", 0},       // no price: the next slot or the default
      {"18:00", "23:00", 80000},
      {"23:00", "06:00", 100000},
  });
  const struct {
    const char* at;
    int64_t want;
  } cases[] = {{"17:59", 60000}, {"18:00", 80000}, {"23:00", 100000}, {"05:59", 100000},
               {"06:00", 60000}, {"07:00", 60000}, {"12:00", 60000}};
  // A slot includes its start and excludes its end. At 23:00 the 18:00–23:00 slot has ended and
  // the night slot begins, giving 100000. At 06:00 the night slot has ended and the next slot has
  // no price, so the default 60000 applies.
  for (const auto& c : cases) EXPECT_EQ(slotPrice(60000, slots, hm(c.at)), c.want) << c.at;
}

// Minutes after whole hours are padded to two digits (61 gives 1g01p). Whole hours drop the minute
// part (600 gives 10g).
TEST(ClockTexts, StayLengths) {
  const struct {
    int64_t m;
    const char* want;
  } cases[] = {{0, "0p"}, {45, "45p"}, {60, "1g"}, {61, "1g01p"}, {65, "1g05p"}, {150, "2g30p"}, {600, "10g"}};
  for (const auto& c : cases) EXPECT_EQ(fmtDur(c.m), c.want);
}

// Time formats as the C library's locales give them.
TEST(ClockTexts, ComputerClockFromTheLocaleTimeFormat) {
  // A %I, %l, %r, %p or %P anywhere in the format gives a 12-hour clock. %H, %T and an empty
  // format give 24.
  const struct {
    const char* format;
    const char* clock;
  } cases[] = {{"%H:%M:%S", "24"}, {"%T", "24"},         {"%H時%M分%S秒", "24"}, {"", "24"},
               {"%r", "12"},       {"%I:%M:%S %p", "12"}, {"%p %I시 %M분 %S초", "12"}, {"%l:%M %P", "12"}};
  for (const auto& c : cases) EXPECT_EQ(clockOfTimeFormat(c.format), c.clock) << c.format;
}

TEST(ClockTexts, TwelveAndTwentyFourHourClocks) {
  // The setting wins only when it is exactly "12" or "24"; "auto" and "" fall back to the host
  // clock.
  EXPECT_EQ(clock24("12", "24"), "12");
  EXPECT_EQ(clock24("24", "12"), "24");
  EXPECT_EQ(clock24("auto", "12"), "12");
  EXPECT_EQ(clock24("", "24"), "24");
  const struct {
    int h, m;
    const char* clock;
    const char* want;
  } cases[] = {{15, 4, "12", "3:04 PM"}, {0, 5, "12", "12:05 AM"}, {12, 0, "12", "12:00 PM"},
               {15, 4, "24", "15:04"},   {9, 5, "24", "09:05"}};
  // A 12-hour clock shows midnight as 12 AM and noon as 12 PM, with no leading zero on the hour. A
  // 24-hour clock pads the hour to two digits (9:05 gives 09:05).
  for (const auto& c : cases) EXPECT_EQ(fmtClock(fromLocal(2026, 3, 7, c.h, c.m), c.clock), c.want);
}

}  // namespace
}  // namespace brovi
