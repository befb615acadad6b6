#pragma once
// One table of exit codes for every run that ends with one: KESTOR /PATH and
// kestor-cli.

namespace common::exitcode {

constexpr int Done = 0;       // done
constexpr int Warnings = 1;   // done, with warnings (a file left out, a file that differs)
constexpr int Failed = 2;     // failed, or the set is damaged
constexpr int Cancelled = 3;  // cancelled, or a person was needed (a disk, a decision)
constexpr int Usage = 64;     // the command line is wrong

// The table as the help texts and the README print it.
constexpr const char* kTable =
    "  0   done\n"
    "  1   done with warnings (a file left out or differing, a message gone past)\n"
    "  2   failed, or the set is damaged\n"
    "  3   cancelled, or a person was needed (a disk to insert, a decision to make)\n"
    "  64  the command line is wrong\n";

}  // namespace common::exitcode
