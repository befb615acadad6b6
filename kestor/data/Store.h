#pragma once
// What an engine works on: the file system, the settings and the tables. No
// globals, no person and no window: an engine takes its inputs from its job,
// asks its questions through its host and returns what it did in its report.
// The windows' Context (Context.h) is a Store with the globals above it.

#include <string>

#include "kestor/data/Settings.h"
#include "kestor/data/Tables.h"
#include "platform/FileSystem.h"

namespace kestor::data {

struct Store {
  Store(platform::FileSystem& fs, std::string backupIdentity)
      : fs(fs), settings(fs), cfg(fs), log(fs), sels(fs), backupIdentity(std::move(backupIdentity)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  platform::FileSystem& fs;
  Settings settings;           // "kestor.ini"
  CfgTable cfg;                // table CFG
  LogTables log;               // DMROGM + DMROGI, open while the frame runs
  SelsTable sels;              // DMRSels
  std::string backupIdentity;  // the build setting (up to 40 characters)
};

}  // namespace kestor::data
