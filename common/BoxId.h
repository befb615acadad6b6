#pragma once
// Which box a MessageBox is: one name for every message box of both programs,
// so that the answer table (common/Answers.h) can say, box by box, what its
// default is, what Esc and the close box mean and what a run with nobody at
// the screen answers.

namespace common {

enum class BoxId {
  None,  // a box of no table row: the rule for its buttons alone applies

  // KESTOR start-up and frame
  SecondCopy,          // "... Do not run more than one copy!"
  CfgMissing,          // "Cannot Find CFG.TPS!" Yes/No
  CfgMovedAside,       // "Cannot Find CFG.TPS!" (the foreign file was kept)
  CfgCreateError,      // "Error creating CFG.TPS!"
  FileAccessError,     // "File Access Error" (the log could not be opened)
  DataDirectoryMissing,  // "Data Directory Not Found!" (KESTOR_DATA names none)
  NoBackupIdNote,      // "No Backup ID has been set!" at start
  RestoreWarning,      // "USER WARNING MESSAGE" &Quit/&Continue
  FormatResult,        // what formatting a floppy came to

  // Backup
  InvalidPath,         // "Invalid Path!"
  ReadDirectoryError,  // "Error Reading Directory! ..."
  BackupRefused,       // "Backup Refused!" (names differing only in case, a table too large, an unsafe target)
  TargetBusy,          // "Backup Target In Use!" (another backup holds the target's lock)
  FilesLeftOut,        // "Files Not Backed Up!" (names that cannot be stored)
  DiskAlreadyUsed,     // "Disk Already Used!" (a disk of this run put in again)
  NoBackupIdStop,      // "No Backup ID has been set!" (the backup refuses)
  DriveNotReady,       // "Error reading Drive A:" Retry/Cancel
  DriveNotMapped,      // "Drive Not Mapped!" (KESTOR_DRIVES has no such letter)
  DiskFull,            // "Disk Full" OK/Cancel
  DiskFullOrNoDisk,    // "Disk Full or No Disk Inserted!" OK/Cancel
  DirectoryNotFound,   // "Directory Not Found!" Yes/No
  CreateDirectoryError,  // "Error creating directory!"
  VolumeCreateError,   // "Error Creating File!" (volume 1)
  VolumeOpenError,     // "Cannot Open File: " (a later volume)
  VolumeWriteError,    // "Error Writing File! ..."
  SourceReadError,     // "Error Reading File! ..."
  SourceOpenError,     // "Error Opening File! ..."
  CompressionFailed,   // "Unable to carry out compression!"
  EndRecordError,      // "error adding EOF - incomplete backup"
  CfgSaveError,        // "Error saving CFG.TPS - BACKOK"
  LogAddError,         // "Error adding to log file!"
  BackupCompleted,     // "Backup Completed"
  ReadBackFailed,      // "Backup Not Readable!" (the new set does not read back as written)

  // Codec
  CodecOpenError,      // "Error Opening File! ..." of the compressor or decompressor
  CodecError,          // the codec's plain messages ("Input Data Corrupted", ...)

  // Restore
  NoDriveSelected,     // "No Drive selected!"
  OverridePathMissing, // "Override Path not specified!"
  RestoreOpenError,    // "Error Opening File!  ..." (volume 1)
  DiskOutOfSequence,   // "Disk out of Sequence!" OK/Cancel
  SecurityIdMismatch,  // "Security IDs Do Not Match!"
  OlderSet,            // "Disk Set older than current Data!   WARNING!" OK/Cancel
  BringSetNumbersIntoSync,  // Yes/No/Abort/Help
  IncorrectVersion,    // "Incorrect Version!"
  IncompatibleCompression,  // "Incompatible Compression Format!"
  UnsafeFileName,      // "Unsafe File Name!"
  RestoreAborting,     // "Restore Aborting!"
  RestoreCreateError,  // "Error Creating File!" (a restored file)
  DamagedSet,          // "Damaged Backup Set!"
  RestoreIncomplete,   // "Restore Incomplete!" (the files not restored)
  RestoreCompleted,    // "Restore Completed" (every file restored)
  FloppyReadError,     // "Error reading from floppy ..."
  OutputWriteError,    // "add(outfile) ..."
  UncompressError,     // "Error Uncompressing Files!"
  CopyError,           // "Error Copying File! ..."
  CopyErrorDetail,     // "An error has occurred copying a file!"
  CfgReopenError,      // "error reopening CFG in RestProc"
  IncorrectDisk,       // "Error: N: Incorrect disk - please insert disk N"
  IncorrectSet,        // "Incorrect Set?" OK/Abort
  CancelRestore,       // "CAUTION!" Yes/No
  NoBackupFound,       // the disk information found no volume
  SelectionTableError, // "Error: ... on DMRSELS"
  NothingSelected,     // "Restore Canceled"
  NoLogEntry,          // "No Log File Entry Found!" Yes/No: restore every file?

  // Log
  LogReadError,        // "File Access Error" while reading the log
  RecordDeleteError,   // "Record Delete Error" Yes/No

  // kestor-cli
  InsertDisk,          // "Insert Disk N" (verify of a floppy set)

  // qvrepts
  ReportNotStarted,    // "Report Not Started" (the print engine could not be started)
  ReportQuestion,      // "Report Question" and "Report Decision Question?"
};

}  // namespace common
