/*
 * Fixes the exact text of dates, times and numbers. Each test walks a table of cases, calling a
 * formatter directly or through formatPicture, which chooses by the picture string. A date or time
 * of 0 means none and gives empty text.
 */
#include "common/Pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/DateTime.h"

namespace common {
namespace {

TEST(Pictures, DatesAndTimes) {
  const int32_t march1 = dateNumber({2024, 3, 1});
  const int32_t oct31 = dateNumber({2005, 10, 31});
  const int32_t oct1 = dateNumber({2005, 10, 1});
  // D2 and T3 put a blank before a one-digit month or hour to keep their width, while the short
  // date and the hour-minute form do not. Seconds are cut, not rounded: 11:59:59 stays 11:59AM.
  struct Case {
    std::string got, want;
  } cases[] = {
      {formatD2(march1), " 3/01/2024"},
      {formatD2(oct31), "10/31/2005"},
      {formatD2(dateNumber({1801, 1, 1})), " 1/01/1801"},
      {formatD2(0), ""},
      {formatT3(timeNumber({16, 5, 0, 0})), " 4:05PM"},
      {formatT3(timeNumber({12, 0, 0, 0})), "12:00PM"},
      {formatT3(timeNumber({0, 5, 0, 0})), "12:05AM"},
      {formatT3(timeNumber({0, 0, 0, 1})), "12:00AM"},
      {formatT3(timeNumber({11, 59, 59, 99})), "11:59AM"},
      {formatT3(timeNumber({23, 59, 0, 0})), "11:59PM"},
      {formatT3(0), ""},
      {formatLongDate(oct31), "October 31, 2005"},
      {formatLongDate(dateNumber({2000, 2, 29})), "February 29, 2000"},
      {formatLongDate(0), ""},
      {formatShortDate(oct31), "31 Oct 2005"},
      {formatShortDate(oct1), "1 Oct 2005"},
      {formatShortDate(0), ""},
      {formatHourMinute(timeNumber({17, 30, 0, 0})), "5:30PM"},
      {formatHourMinute(timeNumber({10, 7, 0, 0})), "10:07AM"},
      {formatHourMinute(0), ""},
      {formatPicture("@D2", march1), " 3/01/2024"},
      {formatPicture("@T3", timeNumber({16, 5, 0, 0})), " 4:05PM"},
      {formatPicture("@d2       ", march1), " 3/01/2024"},  // as held in a fixed-length field
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Pictures, Numbers) {
  // Negating this value to get its digits would overflow, as int64_t has no positive counterpart
  // for it. Its text fills the 26 places of @n-26 exactly.
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  // The number in the picture is the whole width, counting sign and commas; a value that needs
  // more gives only # signs. With @n-9, -123456 becomes -123,456, which is 8 characters, and gets
  // one blank in front.
  struct Case {
    const char* picture;
    int64_t value;
    const char* want;
  } cases[] = {
      {"@n-12", 1234567, "   1,234,567"},
      {"@n-12", -1234567, "  -1,234,567"},
      {"@n-9", 0, "        0"},
      {"@n-9", 999, "      999"},
      {"@n-9", 1000, "    1,000"},
      {"@n-9", 123456789, "#########"},  // "123,456,789" needs 11
      {"@n-9", -1234567, "#########"},  // "-1,234,567" needs 10
      {"@n-9", -123456, " -123,456"},
      {"@n-3", 999, "999"},
      {"@n-3", 1000, "###"},
      {"@n-3", -99, "-99"},
      {"@n-3", -100, "###"},
      {"@n_14", 42, "            42"},
      {"@n_14", -42, "            42"},  // no '-': the sign is dropped
      {"@n_14", 12345678901, "12,345,678,901"},
      {"@N-8", 2147483647, "########"},
      {"@n-8", 5000, "   5,000"},
      {"@n06", 1234, "001234"},        // zero fill does not group
      {"@n-06", -1234, "-01234"},
      {"@n04", 12345, "####"},
      {"@n5", 7, "    7"},
      {"@n-26", kMin, "-9,223,372,036,854,775,808"},
      {"@x9", -17, "-17"},  // unknown pictures: the plain value
      {"@n-", 17, "17"},
      {"@n-9.2", 17, "17"},
      {"", 17, "17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture << " " << c.value);
    EXPECT_EQ(formatPicture(c.picture, c.value), c.want);
  }
}

}  // namespace
}  // namespace common
