#pragma once
// Everything a window of KESTOR works with: the Store an engine runs on
// (Store.h), the globals and queues, the frame thread's CFG record buffer,
// the person at the screen and the window-position file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Desktop.h"
#include "common/WindowPositions.h"
#include "kestor/data/Globals.h"
#include "kestor/data/Queues.h"
#include "kestor/data/Records.h"
#include "kestor/data/Store.h"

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

// The off-site copy the last backup run ended with, for its report: the
// remote ("" when none was asked for), what the report says of it ("off-site:
// 1 set copied to shop:kestor and checked", "off-site copy to shop:kestor
// failed: ..."), whether it failed (the local set is complete all the same)
// and whether the remote's bytes were found damaged.
struct OffsiteOutcome {
  std::string remote;
  std::string text;
  bool failed = false;
  bool damaged = false;
};

// What the windows work with: the engines' store, and above it the globals
// and queues, the frame thread's CFG record buffer, the person at the screen
// and the window positions. An engine is handed the Store part alone, so
// nothing an engine does can reach a global: the window procedures translate
// between the globals and an engine's job and report.
struct Context : Store {
  Context(common::Desktop& desktop, platform::FileSystem& fs, std::string positionsIniHostPath,
          std::string backupIdentity)
      : Store(fs, std::move(backupIdentity)), desktop(desktop), positions(std::move(positionsIniHostPath)) {}

  Globals glo;
  FileList fileList;
  DirList dirList;
  ShortDirList shortDirList;
  CFGRecord CFG;            // the frame thread's CFG record buffer

  common::Desktop& desktop;
  common::WindowPositions positions;  // "KESTOR.INI"
  bool lastBackupCompleted = false;   // the last backup run of this process completed
  // The compression level asked for on the command line ("fast", "normal",
  // "best"); empty: kestor.ini's "level" decides, or else the medium.
  std::string compressionLevel;
  // Asked on the command line: the new set is read back from the medium and
  // checked against its manifest (otherwise kestor.ini's "verify" decides).
  bool readBack = false;
  // Asked on the command line: the sets to keep in subdirectories of the
  // target, 0 none (nothing: kestor.ini's "keep" decides).
  std::optional<int> keep;
  // Asked on the command line: the remote every complete set is copied to
  // once the backup is done ("": kestor.ini's "offsite" decides), and the
  // sets kept there (nothing: kestor.ini's "offsite_keep", else the sets kept
  // here, else 7).
  std::string offsite;
  std::optional<int> offsiteKeep;
  // The last backup run was refused before anything was written or swept
  // (names differing only in case): unattended, exit code 2.
  bool lastBackupRefused = false;
  // Files the last backup left out, each "NAME (reason)": the run ends with a
  // warning (unattended, exit code 1 even when it completed).
  std::vector<std::string> lastBackupLeftOut;
  // Empty tables the last backup left out, each "NAME (empty)": named in its
  // report, without a warning (there is nothing in them to lose).
  std::vector<std::string> lastBackupEmpty;
  // The last backup completed but its set could not be logged ("set N is on
  // the medium but not in the log"): unattended, exit code 1.
  bool lastBackupNotLogged = false;
  // What the last backup did that its report should say, without changing its
  // outcome ("the last set was swept before writing: no room for both").
  std::vector<std::string> lastBackupNotes;
  // Files the last backup stored while they changed (not one state of the
  // file): a completed run with any ends with a warning (exit code 1).
  std::vector<std::string> lastBackupChanged;
  BackupFigures lastBackupFigures;
  OffsiteOutcome lastOffsite;
};

}  // namespace kestor::data
