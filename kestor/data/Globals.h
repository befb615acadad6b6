#pragma once
// The GLO: globals and USECOMPRESS: live for the whole process, shared by
// every window. Texts are held cut to their field length.

#include <cstdint>
#include <string>

namespace kestor::data {

struct Globals {
  std::string DATEPICTURE;        // STRING(20) "@D2"
  std::string TIMEPICTURE;        // STRING(20) "@T3"
  std::string BACKUPID;           // STRING(40) the build's backup identity
  uint8_t STAMPID = 0;            // 1 writes BACKUPID into archive headers
  std::string PATH;               // STRING(60) optional path below the drive root
  int32_t DMRFLOPPYSIZE = 1;      // 1 = 1.4 MB diskette, 2 = 120 MB LS120
  uint8_t USECOMPRESS = 0;        // 1 = compress files larger than COMPRESSMIN
  int32_t COMPRESSMIN = 0;        // 5000
  uint8_t COMPRESSPCT = 0;        // 50
  uint8_t COMPRESSMETHOD = 0;     // 1 = zlib, 2 = the older method
  int32_t FSIZES = 0;             // sum of FileList FSIZE
  uint8_t AUTOMODE = 0;           // 1 in unattended /PATH mode
  std::string AUTODRIVE;          // STRING(1)
  std::string DATADIR;            // STRING(126) short form of the data directory
  uint8_t RESTOREOFF = 0;         // 1 disables the frame's restore commands
  int32_t LOGTHREAD = 0;          // non-zero while the log browser is open
  std::string SCANMASK;           // CSTRING(80)
  std::string OUTFILENAME;        // STRING(80)
  std::string INFILENAME;         // STRING(80)
  std::string CODECIN;            // STRING(90)
  std::string CODECOUT;           // STRING(90)
  uint8_t SELECTIVERESTORE = 0;   // 1 = restore only the chosen files
  uint8_t OVERRIDEOPTION = 1;     // OverrideOption: where the restored files go
  std::string OVERRIDEPATH;       // STRING(80)
  int32_t PURGESTART = 0;
  int32_t PURGEEND = 0;
};

// The values of GLO:OVERRIDEOPTION.
struct OverrideOption {
  static constexpr uint8_t Original = 1;   // each file back where it came from
  static constexpr uint8_t Elsewhere = 2;  // every file into GLO:OVERRIDEPATH
};

namespace glolen {
constexpr std::size_t PICTURE = 20, BACKUPID = 40, PATH = 60, AUTODRIVE = 1, DATADIR = 126,
                      SCANMASK = 80, OUTFILENAME = 80, INFILENAME = 80, CODECIN = 90,
                      CODECOUT = 90, OVERRIDEPATH = 80;
}  // namespace glolen

}  // namespace kestor::data
