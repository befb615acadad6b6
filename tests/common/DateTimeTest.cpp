/*
 * Checks the conversions between calendar dates, clock times and the integers that stand for them:
 * days counted from 28 December 1800, and hundredths of a second since midnight plus one. Known
 * values fix the day count, then a walk over consecutive days ties both directions together. Zero
 * doubles as "none" on both scales, which is why it gets checks of its own. The local stamp is
 * tested in a pinned time zone, which is put back before the clock test relies on the real one.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace common {
namespace {

bool operator==(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The cases sit around leap days: 1900 goes from 28 February (36221) straight to 1 March (36222),
// while 2000 has 72746 for the 29th in between.
TEST(DateNumber, KnownDates) {
  struct Case {
    CalendarDate date;
    int32_t number;
  } cases[] = {
      {{1800, 12, 28}, 0},        {{1801, 1, 1}, 4},          {{2000, 1, 1}, 72687},
      {{2000, 2, 29}, 72746},     {{2000, 3, 1}, 72747},      {{1900, 2, 28}, 36221},
      {{1900, 3, 1}, 36222},      {{1970, 1, 1}, 61730},      {{2005, 10, 31}, 74817},
      {{2024, 3, 1}, 81513},      {{9999, 12, 31}, 2994626},  {{1800, 12, 27}, -1},
      {{1600, 3, 1}, -73350},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.year << "-" << c.date.month << "-" << c.date.day);
    EXPECT_EQ(dateNumber(c.date), c.number);
    // Day 0 converts one way only, as calendarDate(0) gives 0-0-0 and not 28 December 1800.
    // Negative numbers do round-trip.
    if (c.number != 0) {
      EXPECT_TRUE(calendarDate(c.number) == c.date);
    }
  }
  EXPECT_TRUE(calendarDate(0) == (CalendarDate{0, 0, 0}));  // 0 is "no date"
}

// Walks every day up to 31 Dec 9999 and checks each is the day after the
// previous one, by the Gregorian rules written out independently.
TEST(DateNumber, EveryDayFollowsTheLastAndRoundTrips) {
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  auto daysIn = [&](int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
  };
  CalendarDate expected{1800, 12, 29};
  for (int32_t n = 1; n <= 2994626; ++n) {
    const CalendarDate got = calendarDate(n);
    // FAIL leaves the test at the first wrong day; otherwise one slip could be reported for
    // millions of days.
    if (!(got == expected) || dateNumber(got) != n) {
      FAIL() << "date number " << n << " gives " << got.year << "-" << got.month << "-" << got.day
             << ", expected " << expected.year << "-" << expected.month << "-" << expected.day;
    }
    // After number 3, 31 December 1800, the day becomes 32 and the month 13, so both wrap and
    // number 4 is expected to be 1 January 1801.
    if (++expected.day > daysIn(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

TEST(DateNumber, OutOfRangeMonthsAndDaysCarryOver) {
  EXPECT_EQ(dateNumber({2005, 13, 1}), dateNumber({2006, 1, 1}));
  EXPECT_EQ(dateNumber({2005, 0, 1}), dateNumber({2004, 12, 1}));
  EXPECT_EQ(dateNumber({2000, 3, 0}), dateNumber({2000, 2, 29}));
}

// One hour is 360000 hundredths, hence 360001. Midnight would be 1 by that rule but is 0, and the
// next hundredth is 2.
TEST(TimeNumber, HundredthsPlusOneAndMidnightIsZero) {
  EXPECT_EQ(timeNumber({0, 0, 0, 0}), 0);  // same as "no time"
  EXPECT_EQ(timeNumber({0, 0, 0, 1}), 2);
  EXPECT_EQ(timeNumber({1, 0, 0, 0}), 360001);
  EXPECT_EQ(timeNumber({23, 59, 59, 99}), 8640000);
  const ClockTime t = clockTime(timeNumber({17, 30, 45, 12}));
  EXPECT_EQ(t.hour, 17);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.second, 45);
  EXPECT_EQ(t.hundredths, 12);
  const ClockTime m = clockTime(0);
  EXPECT_EQ(m.hour + m.minute + m.second + m.hundredths, 0);
}

TEST(LocalStamp, LocalTimeWithoutHundredths) {
  // Pin the zone so the expected stamp is known.
  const char* oldTz = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  int32_t d = -1, t = -1;
  localStamp(946684800 + 16 * 3600 + 5 * 60 + 7, d, t);  // 2000-01-01 16:05:07 UTC
  EXPECT_EQ(d, 72687);
  EXPECT_EQ(t, timeNumber({16, 5, 7, 0}));
  localStamp(946684800, d, t);  // exact midnight
  EXPECT_EQ(t, 0);
  // A zone that was unset is removed again, not set to an empty string. The checks above are
  // EXPECTs, so a failing one still reaches this line.
  if (oldTz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(Clock, TodayAndNowAgreeWithTheLocalStamp) {
  int32_t d = 0, t = 0;
  localStamp(std::time(nullptr), d, t);
  EXPECT_NEAR(today(), d, 1);  // 1: the test may straddle midnight
  EXPECT_GT(d, dateNumber({2020, 1, 1}));
  EXPECT_GE(now(), 0);
  EXPECT_LE(now(), 8640000);
}

}  // namespace
}  // namespace common
