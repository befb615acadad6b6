/*
 * Converts calendar dates and clock times to and from plain integers, using the C library for
 * local time. A date becomes a day count from 1 January 1970, which kEpoch shifts to the 1800
 * origin; a time is arithmetic on hundredths. The functions that read the clock or take a POSIX
 * time break it down in the local zone, then use the same two encoders.
 */
#include "common/DateTime.h"

#include <chrono>

namespace common {

namespace {

// Days from 1 January 1970 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years start in March here, so a leap day comes last and January and February count to the year
  // before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                  // [0, 399]
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // [0, 146096]
  // 719468 makes 1 January 1970 day 0: era 4 gives 584388 and doe 135080, which add up to it.
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days come out before the division: doe 1460, a 29 February, gives 1459 / 365 = 3, not 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

// 28 December 1800, day 0 of the date numbers.
const int64_t kEpoch = daysFromCivil(1800, 12, 28);

constexpr int32_t kHundredthsPerDay = 24 * 360000;

std::tm localTm(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

}  // namespace

int32_t dateNumber(const CalendarDate& d) {
  // Months outside 1..12 carry into the year, days outside the month into the
  // neighbouring months (13/1/2005 is 1/1/2006, 3/0/2005 is 2/28/2005).
  int64_t y = d.year;
  int64_t m = d.month - 1;
  // Division truncates toward zero, so the - 11 makes negative months round down: month 0 of 2005
  // has m = -1 and becomes December 2004.
  y += (m >= 0 ? m : m - 11) / 12;
  m = ((m % 12) + 12) % 12 + 1;
  return static_cast<int32_t>(daysFromCivil(y, m, 1) + (d.day - 1) - kEpoch);
}

CalendarDate calendarDate(int32_t n) {
  if (n == 0) return {};
  int64_t y, m, d;
  civilFromDays(kEpoch + n, y, m, d);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

int32_t timeNumber(const ClockTime& t) {
  const int32_t h = t.hour * 360000 + t.minute * 6000 + t.second * 100 + t.hundredths;
  return h == 0 ? 0 : h + 1;
}

ClockTime clockTime(int32_t n) {
  if (n <= 0) return {};
  // Numbers past one day wrap: 8640001 is midnight again.
  int32_t h = (n - 1) % kHundredthsPerDay;
  ClockTime t;
  t.hour = h / 360000;
  h %= 360000;
  t.minute = h / 6000;
  h %= 6000;
  t.second = h / 100;
  t.hundredths = h % 100;
  return t;
}

int32_t today() {
  const std::tm tm = localTm(std::time(nullptr));
  return dateNumber({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
}

int32_t now() {
  const auto clock = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(clock);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.time_since_epoch()).count();
  const std::tm tm = localTm(t);
  const int hundredths = static_cast<int>(((ms % 1000) + 1000) % 1000 / 10);
  // tm_sec can be 60 in a leap second; ClockTime ends at 59.
  return timeNumber({tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, hundredths});
}

bool posixTime(int32_t date, int32_t time, std::time_t& t) {
  if (date <= 0) return false;
  const CalendarDate d = calendarDate(date);
  const ClockTime c = clockTime(time);
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  // -1 lets mktime work out whether summer time applies on that date.
  tm.tm_isdst = -1;
  t = std::mktime(&tm);
  return t != static_cast<std::time_t>(-1);
}

void localStamp(std::time_t t, int32_t& date, int32_t& time) {
  const std::tm tm = localTm(t);
  date = dateNumber({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
  time = timeNumber({tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0});
}

}  // namespace common
