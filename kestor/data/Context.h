#pragma once
// Everything a window or engine of KESTOR works with: the person at the
// screen, the file system, the globals and queues, the frame thread's CFG
// record buffer and the tables, the window-position file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Desktop.h"
#include "common/WindowPositions.h"
#include "kestor/data/Globals.h"
#include "kestor/data/Queues.h"
#include "kestor/data/Records.h"
#include "kestor/data/Settings.h"
#include "kestor/data/Tables.h"
#include "platform/FileSystem.h"

namespace kestor::data {

// What the last backup run wrote, for its report: the set it began (0 when
// it began none), the files and bytes of the scan that set holds, and the
// volumes of the set once it is complete (0 otherwise).
struct BackupFigures {
  int32_t set = 0;
  int32_t files = 0;
  int64_t bytes = 0;
  int volumes = 0;
};

struct Context {
  Context(common::Desktop& desktop, platform::FileSystem& fs, std::string positionsIniHostPath,
          std::string backupIdentity)
      : desktop(desktop),
        fs(fs),
        settings(fs),
        cfg(fs),
        log(fs),
        sels(fs),
        positions(std::move(positionsIniHostPath)),
        backupIdentity(std::move(backupIdentity)) {}

  common::Desktop& desktop;
  platform::FileSystem& fs;
  Globals glo;
  FileList fileList;
  DirList dirList;
  ShortDirList shortDirList;
  Settings settings;        // "kestor.ini"
  CfgTable cfg;             // table CFG
  CFGRecord CFG;            // the frame thread's CFG record buffer
  LogTables log;            // DMROGM + DMROGI, open while the frame runs
  SelsTable sels;           // DMRSels
  common::WindowPositions positions;  // "KESTOR.INI"
  std::string backupIdentity;         // the build setting (up to 40 characters)
  bool lastBackupCompleted = false;   // the last backup run of this process completed
  // The compression level asked for on the command line ("fast", "normal",
  // "best"); empty: kestor.ini's "level" decides, or else the medium.
  std::string compressionLevel;
  // The last backup run was refused before anything was written or swept
  // (names differing only in case): unattended, exit code 2.
  bool lastBackupRefused = false;
  // Files the last backup left out, each "NAME (reason)": the run ends with a
  // warning (unattended, exit code 1 even when it completed).
  std::vector<std::string> lastBackupLeftOut;
  // What the last backup did that its report should say, without changing its
  // outcome ("the last set was swept before writing: no room for both").
  std::vector<std::string> lastBackupNotes;
  BackupFigures lastBackupFigures;
};

}  // namespace kestor::data
