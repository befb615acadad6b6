#pragma once
// The utility's tables in a test's data directory, as a first start would
// leave them: an empty log and CFG with its one row.

#include <gtest/gtest.h>

#include <string>

#include "kestor/data/Tables.h"
#include "platform/FileSystem.h"

namespace testsupport {

// Creates an empty backup log in the current directory of `fs`.
inline void makeLog(platform::FileSystem& fs) {
  kestor::data::LogTables log(fs);
  ASSERT_TRUE(log.create().isOk());
}

// Creates CFG in the current directory of `fs` with its row: set number
// `setNumber`, drive `drive`.
inline void makeCfg(platform::FileSystem& fs, int32_t setNumber, const std::string& drive) {
  kestor::data::CfgTable cfg(fs);
  ASSERT_TRUE(cfg.create().isOk());
  ASSERT_TRUE(cfg.open().isOk());
  kestor::data::CFGRecord row;
  row.SYSID = 1;
  row.SPARE11 = setNumber;
  row.DRIVE = drive;
  ASSERT_TRUE(cfg.add(row).isOk());
}

// Both, as a data directory that has been started once.
inline void makeTables(platform::FileSystem& fs, int32_t setNumber, const std::string& drive) {
  makeLog(fs);
  makeCfg(fs, setNumber, drive);
}

}  // namespace testsupport
