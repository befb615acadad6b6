#pragma once
// Date numbers and time numbers.
// A date number counts days from 28 December 1800 (day 0): 1 January 1801 is 4,
// 1 January 2000 is 72687. 0 also stands for "no date".
// A time number counts hundredths of a second since midnight plus 1, so 0 means
// "no time"; exact midnight also yields 0 (see timeNumber). One hour is 360000.

#include <cstdint>
#include <ctime>

namespace common {

struct CalendarDate {
  int year = 0;   // e.g. 2005
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

struct ClockTime {
  int hour = 0;        // 0..23
  int minute = 0;      // 0..59
  int second = 0;      // 0..59
  int hundredths = 0;  // 0..99
};

// Date number of a calendar date (proleptic Gregorian). Dates before
// 28 December 1800 give values <= 0.
int32_t dateNumber(const CalendarDate& d);
// Calendar date of a date number; 0 gives {0,0,0}.
CalendarDate calendarDate(int32_t dateNumber);

// Time number of a clock time: hundredths since midnight + 1. Exact midnight
// (00:00:00.00) yields 0, the same as "no time".
int32_t timeNumber(const ClockTime& t);
// Clock time of a time number (0 gives midnight).
ClockTime clockTime(int32_t timeNumber);

// Today's date number and the current time number from the local clock.
int32_t today();
int32_t now();

// Date and time numbers of a POSIX time in local time, hundredths set to 0:
// the form directory listings return for a file's last write.
void localStamp(std::time_t t, int32_t& dateNumber, int32_t& timeNumber);
// The POSIX time of a date number and time number taken as local time
// (hundredths dropped); nothing for a date number that is no date (<= 0).
bool posixTime(int32_t dateNumber, int32_t timeNumber, std::time_t& t);

}  // namespace common
