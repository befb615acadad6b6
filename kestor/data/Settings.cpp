/*
 * Works out the file's path from the current directory on every call and keeps neither path nor
 * open file, so the data directory must be current when a setting is read or written.
 */
#include "kestor/data/Settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/FixedText.h"
#include "platform/Paths.h"

namespace kestor::data {

common::Result<std::string> Settings::hostPath() {
  // Named after the current directory each time: it follows a change of it.
  return fs_.hostPath(platform::joinPath(fs_.shortPath(fs_.currentDir()), kFileName));
}

std::string Settings::get(const std::string& key, const std::string& def) {
  auto path = hostPath();
  if (!path) return def;
  return common::IniFile(*path).get(kSection, key, def);
}

common::Status Settings::put(const std::string& key, const std::string& value) {
  auto path = hostPath();
  if (!path) return path.status();
  return common::IniFile(*path).put(kSection, key, value);
}

int32_t Settings::parseNumber(const std::string& text) {
  std::string_view t = common::rtrim(common::ltrim(text));
  bool negative = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return 0;
  int64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Stops before a long run of digits can overflow value. One above INT32_MAX still passes,
    // because "-2147483648" needs it; the check after the sign then turns down "2147483648".
    if (value > int64_t{INT32_MAX} + 1) return 0;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

int32_t Settings::lastDate() { return parseNumber(get("Last Date")); }
int32_t Settings::lastTime() { return parseNumber(get("Last Time")); }

common::Status Settings::putLast(int32_t dateNumber, int32_t timeNumber) {
  common::Status st = put("Last Date", fourteenDigits(dateNumber));
  if (!st) return st;
  return put("Last Time", fourteenDigits(timeNumber));
}

std::string Settings::fourteenDigits(int32_t value) {
  char buf[24];
  // The sign takes one of the 14 places: -5 gives "-0000000000005". The value is widened before it
  // is negated, because the negative of INT32_MIN does not fit an int32_t.
  if (value < 0)
    std::snprintf(buf, sizeof buf, "-%013lld", -static_cast<long long>(value));
  else
    std::snprintf(buf, sizeof buf, "%014lld", static_cast<long long>(value));
  return buf;
}

}  // namespace kestor::data
