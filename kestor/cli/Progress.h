#pragma once
// The progress line of a backup, a restore and a verification on a terminal:
// how much of the bytes to do is done, the rate so far, the time left at that
// rate and the file in hand, as in
//
//   Backing up  42%  12.3 MB/s  0:41 left  STOCK.TPS (compressing)
//
// The figures come first, so that a long name is what gets cut.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileSystem.h"

namespace kestor::cli {

struct ProgressFigures {
  std::string action;    // "Backing up", "Restoring", "Verifying"
  int64_t done = 0;      // bytes done
  int64_t total = 0;     // bytes to do; 0 when not known (no percentage, no time left)
  double seconds = 0;    // since the work began
  std::string file;      // the file in hand ("" none)
  std::string note;      // shown after the file in brackets ("compressing"), "" none
};

// The line for `f`, at most `width` characters (the file's name shortened
// from its start when it does not fit). Before a second has passed, or before
// anything is done, rate and time left are not known yet ("--").
std::string progressLine(const ProgressFigures& f, std::size_t width = 79);

// "512 B/s", "850 kB/s", "12.3 MB/s", "1.2 GB/s" (powers of 1000).
std::string rateText(double bytesPerSecond);
// "0:41", "12:05", "1:02:03".
std::string durationText(double seconds);

// The clock of one piece of work: the time starts at the first figures given.
// Lines are made at most ten times a second, so that the work can report
// every record without paying for a line each time.
class ProgressMeter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgressMeter(std::string action, Clock clock = &std::chrono::steady_clock::now);

  // The line for these figures, or "" when the last line is less than a
  // tenth of a second old (unless `force`).
  std::string line(int64_t done, int64_t total, const std::string& file, const std::string& note = "",
                   bool force = false);

 private:
  std::string action_;
  Clock clock_;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point last_{};
};

// The bytes a restore or a verification of the set at `dir` ("E:\SET\")
// reads: its volumes lying there (1.BKP, 2.BKP, ... up to the first one
// missing) and, for a set known to have `disks` volumes of which fewer lie
// there (the disks of a floppy set), each missing one at the size of the
// largest found.
int64_t setBytes(platform::FileSystem& fs, const std::string& dir, int disks = 0);

}  // namespace kestor::cli
