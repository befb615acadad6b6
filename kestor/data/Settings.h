#pragma once
// The settings file "kestor.ini" of the data directory, section "setup":
// "valid", "path", "floppy", "Last Date", "Last Time" (the last two as 14
// decimal digits with leading zeros). Missing file or key gives the default.

#include <cstdint>
#include <string>

#include "common/IniFile.h"
#include "platform/FileSystem.h"

namespace kestor::data {

class Settings {
 public:
  static constexpr const char* kFileName = "kestor.ini";
  static constexpr const char* kSection = "setup";

  // The file is the short form of `fs`'s current directory, "\" and "kestor.ini",
  // resolved each call (the data directory may be the current one only at times).
  explicit Settings(platform::FileSystem& fs) : fs_(fs) {}

  // The value of `key` in section "setup"; `def` when the file or key is
  // missing or the file cannot be reached.
  std::string get(const std::string& key, const std::string& def = "");
  common::Status put(const std::string& key, const std::string& value);

  // "Last Date" / "Last Time" read as numbers (empty, not a number or out of
  // range gives 0; blanks round the digits are ignored).
  int32_t lastDate();
  int32_t lastTime();
  // Writes both as 14 digits with leading zeros.
  common::Status putLast(int32_t dateNumber, int32_t timeNumber);

  // 14 decimal digits with leading zeros ("00000000072687"); a negative value
  // gives "-" and 13 digits.
  static std::string fourteenDigits(int32_t value);
  // A settings number as text: 0 unless it is an optional sign and decimal
  // digits (blanks round them allowed) within the range of a LONG.
  static int32_t parseNumber(const std::string& text);

  // The host path of the file as things stand now.
  common::Result<std::string> hostPath();

 private:
  platform::FileSystem& fs_;
};

}  // namespace kestor::data
