#pragma once
// KESTOR's program entry: settings manager and tables set up, pictures and
// compression settings, window dragging, the frame, and shutdown.

#include <string>
#include <vector>

#include "kestor/data/Context.h"
#include "kestor/shell/Main.h"

namespace kestor::shell {

// Sets the display pictures and the compression settings of program entry.
void programDefaults(data::Globals& glo);

// The start of the packaged launcher (the `kestor` command and the menu
// entry): a new data directory, one with neither cfg.tps nor DMROG.TPS, gets
// the utility's empty tables, so that the frame opens on it. Returns whether
// the tables were made. A directory that has either file is left as it is:
// the start then asks for CFG.TPS or ends on the missing log as usual.
bool setUpNewDataDirectory(data::Context& ctx);

// The packaged launcher was pointed (KESTOR_DATA) at a data directory that is
// not there: says so in a box ("Data Directory Not Found!"), which a run with
// nobody at the screen answers with its line on standard error. Returns the
// exit code the program ends with (2).
int dataDirectoryMissing(common::Desktop& desktop, const std::string& dir);

// Runs the program: program entry steps, the frame until it closes, and the
// final steps. Returns the process exit code (common/ExitCodes.h): 0 normally;
// in /PATH mode 0 only when the backup completed (`backupCompleted` says so),
// 1 when it completed with warnings or its off-site copy failed (2 when that
// copy was found damaged on the remote); when it did not, or the frame did
// not open, 2, or the code the answer table gives where a run with nobody at
// the screen needed a person (3). A
// program ended by SIGINT, SIGTERM or SIGHUP (common::processStop requested)
// returns 3, unless its /PATH backup had completed. A /PATH run ends with its
// report (kestor/shell/RunReport.h).
int runKestor(data::Context& ctx, const std::vector<std::string>& args, FrameCommands commands,
              const std::function<bool()>& backupCompleted = {});

}  // namespace kestor::shell
