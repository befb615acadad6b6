/*
 * Turns date, time and number values into display text. formatPicture() normalises the picture
 * text, tries the two fixed pictures, then hands the rest to formatNumber(), whose bool says
 * whether it understood the picture; if not, the plain decimal value is the result. The date and
 * time functions answer 0 with an empty text before any conversion and share printf2() for the
 * layout.
 */
#include "common/Pictures.h"

#include <cstdio>

#include "common/DateTime.h"
#include "common/FixedText.h"

namespace common {

namespace {

const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

std::string printf2(const char* format, int a, int b, int c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

// Hour on the 12-hour clock (12 for the noon and midnight hours) and the AM/PM mark.
int hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }
const char* amPm(int hour) { return hour < 12 ? "AM" : "PM"; }

// The format decides only the padding of the hour: 16:05 gives " 4:05PM" with "%2d:%02d" and
// "4:05PM" with "%d:%02d".
std::string timeWithWidth(int32_t timeNumber, const char* format) {
  if (timeNumber == 0) return "";
  const ClockTime t = clockTime(timeNumber);
  return printf2(format, hour12(t.hour), t.minute, 0) + amPm(t.hour);
}

// Digits of |value| with commas between groups of three when `group`.
std::string digitsOf(uint64_t magnitude, bool group) {
  std::string s = std::to_string(magnitude);
  if (!group) return s;
  std::string out;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes where the number of digits left is a multiple of three: 1234567 gets one before
    // the 2 and one before the 5. The test of i keeps 123456 from starting with a comma.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += s[i];
  }
  return out;
}

// Number picture "@n" ['-'] ['_' | '0'] width. False when `p` is not one.
bool formatNumber(std::string_view p, int64_t value, std::string& out) {
  if (p.size() < 3 || p[0] != '@' || (p[1] != 'n' && p[1] != 'N')) return false;
  std::size_t i = 2;
  bool minus = false;
  bool zeroFill = false;
  if (i < p.size() && p[i] == '-') {
    minus = true;
    ++i;
  }
  if (i < p.size() && (p[i] == '_' || p[i] == '0')) {
    zeroFill = p[i] == '0';
    ++i;
  }
  // A 0 in the fill position is taken as fill, not width, so "@n0" ends here without a width and
  // is refused.
  if (i == p.size()) return false;
  std::size_t width = 0;
  for (; i < p.size(); ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    width = width * 10 + static_cast<std::size_t>(p[i] - '0');
    // Checked at each digit, so a long run of digits cannot overflow the width.
    if (width > 255) return false;
  }
  if (width == 0) return false;

  const bool negative = value < 0;
  // Negating as unsigned also covers the smallest int64_t, whose positive counterpart does not fit
  // the signed type.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string sign = (negative && minus) ? "-" : "";
  const std::string digits = digitsOf(magnitude, !zeroFill);
  const std::size_t needed = sign.size() + digits.size();
  // Sign and commas count too: under "@n-9", 1234567 just fits, while -1234567 needs ten
  // characters and gives nine '#'.
  if (needed > width) {
    out.assign(width, '#');
  } else if (zeroFill) {
    // The sign goes before the zeros: -5 under "@n-04" gives "-005".
    out = sign + std::string(width - needed, '0') + digits;
  } else {
    out = std::string(width - needed, ' ') + sign + digits;
  }
  return true;
}

}  // namespace

std::string formatD2(int32_t dateNumber) {
  if (dateNumber == 0) return "";
  const CalendarDate d = calendarDate(dateNumber);
  return printf2("%2d/%02d/%04d", d.month, d.day, d.year);
}

std::string formatT3(int32_t timeNumber) { return timeWithWidth(timeNumber, "%2d:%02d"); }

std::string formatLongDate(int32_t dateNumber) {
  if (dateNumber == 0) return "";
  const CalendarDate d = calendarDate(dateNumber);
  return std::string(kMonths[d.month - 1]) + printf2(" %d, %d", d.day, d.year, 0);
}

std::string formatShortDate(int32_t dateNumber) {
  if (dateNumber == 0) return "";
  const CalendarDate d = calendarDate(dateNumber);
  return printf2("%d ", d.day, 0, 0) + std::string(kMonths[d.month - 1], 3) + printf2(" %d", d.year, 0, 0);
}

std::string formatHourMinute(int32_t timeNumber) { return timeWithWidth(timeNumber, "%d:%02d"); }

std::string formatPicture(std::string_view picture, int64_t value) {
  // Pictures are often held in fixed-length fields: trailing blanks do not count.
  const std::string p = upper(rtrim(picture));
  if (p == "@D2") return formatD2(static_cast<int32_t>(value));
  if (p == "@T3") return formatT3(static_cast<int32_t>(value));
  std::string out;
  if (formatNumber(p, value, out)) return out;
  return std::to_string(value);
}

}  // namespace common
