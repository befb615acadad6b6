#pragma once
// The commands of kestor-cli, each on the engines the KESTOR program uses,
// with jobs built from the arguments and the data directory's settings and
// no window: backup as /PATH mode runs it (the tables opened as the program
// opens them, the scan, the engine unattended), restore with the selection
// table filled for --only and the engine, info from the first record of the
// volume; list reads the backup log, verify runs the verify engine
// (restore/VerifyEngine.h), init creates the tables. The next disk or volume
// is asked for on the console. Restore and verify with --set N take the set
// kept in a subdirectory of --from (backup/Generations.h).

#include <iosfwd>
#include <string>
#include <vector>

namespace kestor::cli {

// What the program takes from its surroundings.
struct Environment {
  std::string drives;          // KESTOR_DRIVES ("" = the default "C=/")
  std::string backupIdentity;  // the build's backup identity
  bool terminal = false;       // standard error is a terminal (for the progress line)
  bool inputTerminal = false;  // standard input is a terminal (answers typed there echo by themselves)
  std::string positionsFile;   // host path of the window-position file ("" = none; no window uses it)
};

// Runs the command line `argv` (without the program name): questions on
// `err`, answers from `in`, results on `out`. Returns the exit code
// (kestor/cli/Arguments.h, namespace exitcode).
int runCli(const std::vector<std::string>& argv, std::istream& in, std::ostream& out, std::ostream& err,
           const Environment& env);

}  // namespace kestor::cli
