#pragma once
// Row layouts of the utility's tables. Text fields are held cut to their
// length (see common/FixedText.h); comparisons ignore trailing blanks.

#include <cstdint>
#include <string>

namespace kestor::data {

// Table CFG, file "cfg.tps": one row, the configuration.
struct CFGRecord {
  int32_t SYSID = 0;      // row key, always 1
  std::string DRIVE;      // STRING(1): "1" = A:, "2" = B:, else the drive letter
  int32_t LASTDATE = 0;   // date number of the last completed backup
  int32_t LASTTIME = 0;   // time number of the last completed backup
  std::string MSPATH;     // STRING(40), not used
  int32_t SPARE11 = 0;    // the system set number: the number the next set gets
  int32_t SPARE12 = 0;    // not used

  // The number the next backup set gets (SPARE11).
  int32_t setNumber() const { return SPARE11; }
  void setSetNumber(int32_t n) { SPARE11 = n; }
};

// Table DMROGM (file "DMROG.TPS"): one row per backup set.
struct DMROGMRecord {
  int32_t SETID = 0;
  int32_t DATE = 0;
  int32_t TIME = 0;
  std::string VERSION;      // STRING(5)
  std::string USERID;       // STRING(30)
  int32_t TOTALFILES = 0;
  int64_t TOTALBYTES = 0;  // a set over 2 GB is logged in full
  int16_t TOTALDISKS = 0;
  std::string USER1, USER2, USER3;  // STRING(30)
  std::string DESTINATION;  // STRING(70)
  int64_t rowId = 0;        // which row this is, filled when read; ignored by addSet
};

// Table DMROGI (file "DMROG.TPS"): one row per file of a set.
struct DMROGIRecord {
  int32_t SETID = 0;
  int32_t DATE = 0;
  int32_t TIME = 0;
  std::string FILENAME;   // STRING(90)
  int32_t FILESIZE = 0;
  std::string SHORTNAME;  // STRING(50)
  std::string TAGFIELD;   // STRING(1)
  int16_t DISKNO = 0;
  std::string USER1, USER2, USER3;  // STRING(30)
  int64_t rowId = 0;      // which row this is, filled when read; ignored by addItem
};

// Table DMRSels, file "DMRSels.tps": the restore selection list.
struct DMRSelsRecord {
  int32_t FILEDATE = 0;
  int32_t TIME = 0;
  std::string FILENAME;   // STRING(90)
  std::string TAGFIELD;   // STRING(1): "1" chosen, blank not
  int32_t FILESIZE = 0;
  int64_t rowId = 0;      // which row this is, filled when read; ignored by add
};

// Field lengths.
namespace len {
constexpr std::size_t CFG_DRIVE = 1, CFG_MSPATH = 40;
constexpr std::size_t DMR1_VERSION = 5, DMR1_USER = 30, DMR1_DESTINATION = 70;
constexpr std::size_t DMR2_FILENAME = 90, DMR2_SHORTNAME = 50, DMR2_TAGFIELD = 1, DMR2_USER = 30;
constexpr std::size_t DMRS_FILENAME = 90, DMRS_TAGFIELD = 1;
}  // namespace len

}  // namespace kestor::data
