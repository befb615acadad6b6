#pragma once
// Display pictures of dates, times and numbers.

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// "@D2": mm/dd/yyyy, ten characters, a leading zero of the month shown as a
// blank (" 3/01/2024"). Date number 0 (no date) gives "".
std::string formatD2(int32_t dateNumber);
// "@T3": h:mmAM / h:mmPM, seven characters, a leading zero of the hour shown as
// a blank (" 4:05PM"). Time number 0 gives "" (no time).
std::string formatT3(int32_t timeNumber);
// Long date: "October 31, 2005". 0 gives "".
std::string formatLongDate(int32_t dateNumber);
// Short date: "31 Oct 2005". 0 gives "".
std::string formatShortDate(int32_t dateNumber);
// Hours and minutes: "5:30PM" (no leading blank). 0 gives "".
std::string formatHourMinute(int32_t timeNumber);

// Formats by picture text: "@D2", "@T3", or a number picture
// "@n" ['-'] ['_' | '0'] width, e.g. "@n-9", "@n_14", "@n-3".
//   '-'   a negative value shows a leading minus sign (without it the sign is dropped)
//   '_'   blank fill (the default); '0' zero fill
//   width total characters; the value is right-aligned in them
// Thousands are grouped with commas ("@n-12" shows 1234567 as "   1,234,567");
// zero fill does not group. A value that does not fit gives `width` '#'.
// An unknown picture gives the plain decimal value.
std::string formatPicture(std::string_view picture, int64_t value);

// The picture of a file's size: wide enough, with its commas, for the
// largest the program accepts (2,147,483,647: 13 characters), so that no
// size shows as '#'.
constexpr const char* kBytesPicture = "@n-13";
// The picture of a set's total: a set holds any number of files, each up to
// the size above; 17 characters show every total up to 9,999,999,999,999.
constexpr const char* kTotalBytesPicture = "@n-17";

}  // namespace common
