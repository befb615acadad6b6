#pragma once
// The scan of the data directory before every backup (Scan.h) inside the
// "Information" window: its "*.TPS" files, less the utility's own tables and
// a few named files, go into the file list with their date, time, size and
// compress flag (by GLO:USECOMPRESS and GLO:COMPRESSMIN); the byte total goes
// into GLO:FSIZES; then the backup engine runs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Window.h"
#include "kestor/backup/Scan.h"
#include "kestor/data/Context.h"

namespace kestor::backup {

class ReadFileInfo : public common::Window {
 public:
  static constexpr const char* kProcedure = "ReadFileInfo";
  static constexpr const char* kTitle = "Information";
  static constexpr const char* kMask = "*.TPS";
  // Controls.
  static constexpr const char* kPrompt = "PROMPT1";      // what the window is doing
  static constexpr const char* kBlankField = "STRING1";  // an empty text field beneath it

  // Empties the file list, reads the directory inside the "Information"
  // window, removes the names that are never backed up, empties ShortDirList
  // and runs BackupProcess; returns when the engine has finished. A directory
  // that cannot be listed shows "Cannot Read Directory: " + the directory +
  // ".  Nothing has been backed up." (caption "Error Reading Directory! " +
  // error text, Cancel) and ends there, nothing written or changed.
  //
  // Names are judged by archive::nameFault: a file whose name the set cannot
  // carry is left out (ctx.lastBackupLeftOut) and named again in "Files Not
  // Backed Up!" when the backup completed. Files whose names differ only in
  // case refuse the whole backup ("Backup Refused!", ctx.lastBackupRefused)
  // before the engine runs, so nothing is swept; so does a file over
  // 2,147,483,647 bytes, which no set can store. Empty tables are left out
  // too and named in the run's report (ctx.lastBackupEmpty), without a warning.
  // `backup`, when given, runs in place of BackupProcess (another face of the
  // engine); it sets ctx.lastBackupCompleted.
  static void run(data::Context& ctx, const std::function<void()>& backup = {});

  explicit ReadFileInfo(data::Context& ctx);
  void opened() override;
  void closeRequested() override {}  // takes no input while it reads

 private:
  void publishTotal();

  data::Context& ctx_;
  ScanResult scan_;
};

}  // namespace kestor::backup
