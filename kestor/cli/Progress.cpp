/*
 * Turns byte counts, elapsed time and a file name into one terminal line, and estimates how many
 * bytes a backup set holds. A meter reads its clock on each call, drops calls that come too soon
 * after the last line, and passes the rest as a set of figures to the formatter. The formatter
 * derives percent, rate and time left, then gives the file name whatever width remains. The
 * meter's start time and last redraw time are the state kept between calls.
 */
#include "kestor/cli/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kestor/archive/Volume.h"
#include "kestor/cli/ConsoleDesktop.h"

namespace kestor::cli {

namespace {

// Rates and times left are guesses until the work has run this long.
constexpr double kSettleSeconds = 1.0;
constexpr auto kRedraw = std::chrono::milliseconds(100);

std::string formatted(const char* format, double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// The last `keep` bytes of `name` behind "...", starting on a character.
std::string shortenedFromStart(const std::string& name, std::size_t keep) {
  // With keep 10, "C:\DATA\STOCK.TPS" (17 bytes) keeps its last 7 bytes and becomes "...OCK.TPS".
  // With keep 3 or less there is room for dots alone.
  if (name.size() <= keep) return name;
  if (keep <= 3) return std::string(keep, '.');
  std::size_t from = name.size() - (keep - 3);
  while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
  return "..." + name.substr(from);
}

}  // namespace

std::string rateText(double bytesPerSecond) {
  // The negated comparison also catches NaN, which a plain "< 0" test would let through.
  if (!(bytesPerSecond >= 0) || std::isinf(bytesPerSecond)) return "-- B/s";
  static const char* const kUnits[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
  std::size_t unit = 0;
  double value = bytesPerSecond;
  // Rounded as shown: 999.96 kB/s is "1.0 MB/s", not "1000 kB/s".
  while (unit + 1 < std::size(kUnits) && std::round(value) >= 1000) {
    value /= 1000;
    ++unit;
  }
  // Plain bytes are rounded down: 512.9 gives "512 B/s".
  if (unit == 0) return formatted("%.0f", std::floor(value)) + " " + kUnits[0];
  // From 99.95 up, "%.1f" would print "100.0", so the decimal is dropped there.
  const std::string number = value < 99.95 ? formatted("%.1f", value) : formatted("%.0f", value);
  return number + " " + kUnits[unit];
}

std::string durationText(double seconds) {
  // Rounded up, so 40.2 seconds reads "0:41" and "0:00" does not appear while time remains. Zero,
  // negative and NaN input all give 0.
  const int64_t s = seconds > 0 ? static_cast<int64_t>(std::ceil(seconds)) : 0;
  char buf[40];
  if (s < 3600)
    std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02d:%02d", static_cast<long long>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return buf;
}

std::string progressLine(const ProgressFigures& f, std::size_t width) {
  // Requiring done > 0 also keeps the rate above zero, which the division for the time left
  // depends on.
  const bool settled = f.seconds >= kSettleSeconds && f.done > 0;
  const double rate = settled ? static_cast<double>(f.done) / f.seconds : 0;
  std::string line = f.action;
  if (f.total > 0) {
    const int64_t done = std::clamp<int64_t>(f.done, 0, f.total);
    // Whole percents, rounded down: 100% only once all is done.
    const int percent = static_cast<int>(done * 100 / f.total);
    line += formatted(" %3.0f%%", percent);
  }
  line += "  " + (settled ? rateText(rate) : std::string("-- B/s"));
  if (f.total > 0) {
    const int64_t left = std::max<int64_t>(f.total - f.done, 0);
    line += "  " + (settled ? durationText(static_cast<double>(left) / rate) : std::string("--:--")) + " left";
  }
  std::string what = printable(f.file);
  const std::string note = f.note.empty() ? "" : " (" + f.note + ")";
  if (!what.empty() || !note.empty()) {
    // The test comes before the subtraction because these sizes are unsigned and would wrap round.
    // With width 79, 40 bytes of figures and a 14-byte note, the name gets 79 - 40 - 2 - 14 = 23.
    const std::size_t room = width > line.size() + 2 + note.size() ? width - line.size() - 2 - note.size() : 0;
    line += "  " + shortenedFromStart(what, room) + note;
  }
  if (line.size() > width) line.resize(width);
  return line;
}

ProgressMeter::ProgressMeter(std::string action, Clock clock) : action_(std::move(action)), clock_(std::move(clock)) {}

std::string ProgressMeter::line(int64_t done, int64_t total, const std::string& file, const std::string& note,
                                bool force) {
  const auto now = clock_();
  if (!started_) {
    started_ = true;
    start_ = now;
  } else if (!force && now - last_ < kRedraw) {
    return "";
  }
  // Moved on when a line is made, not when a call is dropped; otherwise frequent calls would hold
  // back the next line for ever.
  last_ = now;
  ProgressFigures f;
  f.action = action_;
  f.done = done;
  f.total = total;
  f.seconds = std::chrono::duration<double>(now - start_).count();
  f.file = file;
  f.note = note;
  return progressLine(f);
}

int64_t setBytes(platform::FileSystem& fs, const std::string& dir, int disks) {
  int64_t total = 0;
  int64_t largest = 0;
  int found = 0;
  for (int n = 1; n <= 9999; ++n) {
    auto volume = archive::VolumeReader::open(fs, archive::volumeName(dir, n));
    if (!volume) break;
    auto size = volume.value().size();
    if (!size) break;
    total += *size;
    largest = std::max(largest, *size);
    found = n;
  }
  // With disks = 3 and volumes of 1,440,000 and 1,000,000 bytes found, the missing one counts as
  // 1,440,000, for a total of 3,880,000.
  if (found > 0 && disks > found) total += largest * (disks - found);
  return total;
}

}  // namespace kestor::cli
