/*
 * Names the directories that hold kept backup sets, reads those names back, and finds or removes
 * the sets on a target. The name is the only record used for ordering: listGenerations parses it
 * out of each directory entry, and olderGeneration sorts by what it says, not by file times.
 * Choosing and deleting are separate steps, so generationsToRemove only returns a list and
 * removeGeneration takes one entry of such a list at a time. Nothing is cached between calls; each
 * lookup lists the target again.
 */
#include "kestor/backup/Generations.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/DateTime.h"
#include "common/FixedText.h"
#include "kestor/archive/Manifest.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::backup {

namespace {

// `n` decimal digits of `text` at `at` as a number; -1 when they are not digits.
int digits(std::string_view text, std::size_t at, std::size_t n) {
  // Reads without a bounds check, so the caller must have made sure that `text` reaches `at` +
  // `n`.
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// An empty `dir` stays empty, because a lone backslash would turn it into a root directory.
std::string withBackslash(std::string_view dir) {
  std::string d(dir);
  if (!d.empty() && d.back() != '\\' && d.back() != '/') d += '\\';
  return d;
}

}  // namespace

// A date of 0 or less is written as eight zeros, which parseGenerationName reads back as date 0.
// Undated set 12 at 09:05:07 becomes 00000000-090507-SET12.
std::string generationName(int32_t date, int32_t time, int32_t set) {
  common::CalendarDate d{0, 0, 0};
  if (date > 0) d = common::calendarDate(date);
  const common::ClockTime t = common::clockTime(time);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-SET%d", d.year, d.month, d.day, t.hour, t.minute,
                t.second, static_cast<int>(set));
  return buf;
}

// Accepts just the form generationName writes, apart from the case of SET. The length test has to
// come first, since the fixed positions after it are read unchecked.
std::optional<Generation> parseGenerationName(std::string_view name) {
  // YYYYMMDD-HHMMSS-SET then the number: at least 20 characters.
  if (name.size() < 20 || name[8] != '-' || name[15] != '-' || !common::sameTextNoCase(name.substr(16, 3), "SET"))
    return std::nullopt;
  const int year = digits(name, 0, 4), month = digits(name, 4, 2), day = digits(name, 6, 2);
  const int hour = digits(name, 9, 2), minute = digits(name, 11, 2), second = digits(name, 13, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

  Generation g;
  g.name = std::string(name);
  if (year == 0 && month == 0 && day == 0) {
    g.date = 0;
  } else {
    g.date = common::dateNumber({year, month, day});
    // Converting back rejects days the calendar lacks: 20230230 cannot come back as 30 February,
    // whatever number dateNumber gives for it.
    const common::CalendarDate back = common::calendarDate(g.date);
    if (g.date <= 0 || back.year != year || back.month != month || back.day != day) return std::nullopt;
  }
  g.time = common::timeNumber({hour, minute, second, 0});

  const std::string_view number = name.substr(19);
  if (number.empty() || number.front() == '+') return std::nullopt;
  // SET7 and SET0 pass, while SET07 and SET-0 do not, so one set number cannot appear under two
  // spellings.
  if (number.size() > 1 && (number[number.front() == '-' ? 1 : 0] == '0')) return std::nullopt;  // one spelling
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), g.set);
  // Also turns away trailing text such as SET7a, and a number too large for the field.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return g;
}

// Set numbers compare as numbers, so SET9 comes before SET10, which plain text order would
// reverse.
bool olderGeneration(const Generation& a, const Generation& b) {
  if (a.date != b.date) return a.date < b.date;
  if (a.time != b.time) return a.time < b.time;
  if (a.set != b.set) return a.set < b.set;
  return common::upper(a.name) < common::upper(b.name);
}

common::Result<std::vector<Generation>> listGenerations(platform::FileSystem& fs, std::string_view target) {
  auto entries = fs.list(withBackslash(target) + "*.*", platform::ListKind::FilesAndDirectories);
  // A listing failure is passed on, so callers can tell an unreadable target from one with no
  // sets.
  if (!entries) return entries.status();
  std::vector<Generation> out;
  for (const platform::DirEntry& e : *entries) {
    // A directory itself: a link with a generation's name is no generation.
    if (e.kind != platform::EntryKind::Directory) continue;
    if (auto g = parseGenerationName(e.LNAME)) out.push_back(std::move(*g));
  }
  std::sort(out.begin(), out.end(), olderGeneration);
  return out;
}

// Picks the oldest beyond `keep`, passing over `newest` without counting it. With five sets and
// `keep` 3, two go; if a clock set back makes `newest` sort first, the second and third go
// instead.
std::vector<Generation> generationsToRemove(std::vector<Generation> generations, int keep, std::string_view newest) {
  keep = std::max(keep, 1);
  std::sort(generations.begin(), generations.end(), olderGeneration);
  std::vector<Generation> out;
  // Must precede the subtraction, which is unsigned and would wrap to a huge excess.
  if (generations.size() <= static_cast<std::size_t>(keep)) return out;
  std::size_t excess = generations.size() - static_cast<std::size_t>(keep);
  for (const Generation& g : generations) {
    if (excess == 0) break;
    if (!newest.empty() && common::sameTextNoCase(g.name, newest)) continue;
    out.push_back(g);
    --excess;
  }
  return out;
}

std::optional<Generation> findGeneration(const std::vector<Generation>& generations, int32_t set) {
  std::optional<Generation> found;
  for (const Generation& g : generations) {
    // Where a set number occurs twice, the later generation wins.
    if (g.set == set && (!found || olderGeneration(*found, g))) found = g;
  }
  return found;
}

common::Result<std::optional<std::string>> findSetDirectory(platform::FileSystem& fs, std::string_view target,
                                                            int32_t set) {
  auto generations = listGenerations(fs, target);
  if (!generations) return generations.status();
  auto g = findGeneration(*generations, set);
  // An empty optional means no such set, as distinct from the error status of a failed listing.
  if (!g) return std::optional<std::string>();
  return std::optional<std::string>(withBackslash(target) + g->name + "\\");
}

// Tries the directory named in the log first, then searches the target by set number; the flag in
// the result is true only for the log's answer. A null `log`, a failed read or a missing row falls
// through to the search.
common::Result<KeptSet> findKeptSet(platform::FileSystem& fs, data::LogTables* log, std::string_view target,
                                    int32_t set) {
  const std::string dir = withBackslash(target);
  if (log) {
    auto row = log->findSet(set);
    if (row && row.value()) {
      std::string destination(common::rtrim(row.value()->DESTINATION));
      while (!destination.empty() && destination.back() == '\\') destination.pop_back();
      // Only the last part of the logged path is used, so a set logged under D:\BK is still found
      // when the target is now E:\BK. Without a separator, npos + 1 is 0 and the whole text is
      // taken.
      const std::string last = destination.substr(destination.find_last_of("\\:") + 1);
      const auto g = parseGenerationName(last);
      if (g && g->set == set && fs.isDirectory(dir + last)) return KeptSet{dir + last + "\\", true};
    }
  }
  auto found = findSetDirectory(fs, target, set);
  if (!found) return found.status();
  if (!found.value())
    return common::Status::error(platform::err::PathNotFound,
                                 "set " + std::to_string(set) + " is not kept in " + dir +
                                     " (no subdirectory of it has that set's name)");
  return KeptSet{*found.value(), false};
}

// Deletes the volumes and manifest, then the directory. The first file that fails ends the work,
// leaving the remaining files and the directory in place.
common::Status removeGeneration(platform::FileSystem& fs, std::string_view target, const Generation& generation) {
  const std::string dir = withBackslash(target) + generation.name + "\\";
  auto files = fs.list(dir + "*.*", platform::ListKind::NormalFiles);
  if (!files) return files.status();
  for (const platform::DirEntry& e : *files) {
    if (!platform::matchesMask(e.LNAME, "*.BKP") && !common::sameTextNoCase(e.LNAME, archive::kManifestName))
      continue;
    if (e.kind != platform::EntryKind::Regular) continue;  // a link stays, and so does the directory
    // From the target down: the directory is not followed if a link took
    // its place since it was listed.
    if (common::Status s = fs.removeBelow(dir + e.LNAME, target); !s) return s;
  }
  // Relies on removeDir refusing a directory that still has entries, which is how foreign files
  // and links skipped above survive.
  common::Status s = fs.removeDir(withBackslash(target) + generation.name);
  if (!s && s.code() == platform::err::DirNotEmpty)
    s = common::Status::error(platform::err::DirNotEmpty,
                              "The set's directory " + dir + " holds other files and was left in place");
  (void)fs.syncDir(target);
  // The result is that of removing the directory; a failed sync does not change it.
  return s;
}

}  // namespace kestor::backup
