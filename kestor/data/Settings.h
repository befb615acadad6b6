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

  std::string get(const std::string& key, const std::string& def = "");
  common::Status put(const std::string& key, const std::string& value);

  // "Last Date" / "Last Time" read as numbers (empty or not a number gives 0).
  int32_t lastDate();
  int32_t lastTime();
  // Writes both as 14 digits with leading zeros.
  common::Status putLast(int32_t dateNumber, int32_t timeNumber);

  // 14 decimal digits with leading zeros ("00000000072687").
  static std::string fourteenDigits(int32_t value);

 private:
  common::IniFile file();
  platform::FileSystem& fs_;
};

}  // namespace kestor::data
