/*
 * Finds complete sets on the medium whose number lies above the highest in the log and writes
 * their rows. Candidate directories come from each target and its kept generations; the number is
 * taken from the manifest, and the sets are handled in rising order of it. logRowsFromSet reads a
 * candidate's volumes and checks them against the manifest before it builds rows, and addLoggedSet
 * writes those rows in one transaction. A place or set that cannot be read is passed over without
 * a note.
 */
#include "kestor/backup/LogRecovery.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "common/FixedText.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/SetReader.h"
#include "kestor/archive/Volume.h"
#include "kestor/backup/Generations.h"
#include "platform/Errors.h"

namespace kestor::backup {

namespace {

// The header records of a set, each with the volume it begins on.
class HeaderCollector : public archive::SetVisitor {
 public:
  // The number is kept for the headers that follow, so the reader has to announce a volume before
  // the files that begin on it.
  common::Status volume(int number, const archive::FHEAD& first) override {
    volume_ = number;
    if (number == 1) first_ = first;
    return common::Status::ok();
  }
  common::Status file(const archive::FHEAD& header) override {
    headers.push_back({header, volume_});
    return common::Status::ok();
  }
  struct Header {
    archive::FHEAD head;
    int volume = 0;
  };
  std::vector<Header> headers;
  const archive::FHEAD& first() const { return first_; }

 private:
  int volume_ = 0;
  archive::FHEAD first_;
};

common::Status notThisSet(const std::string& directory, const std::string& why) {
  return common::Status::error(platform::err::InvalidData, "the set in " + directory + " " + why);
}

// The highest set number the log holds; 0 when it holds none.
common::Result<int32_t> highestLogged(data::LogTables& log) {
  auto count = log.setCount();
  if (!count) return count.status();
  if (count.value() == 0) return 0;
  // Set numbers rise in this order, so the last row holds the highest: with 12 rows, the one at
  // offset 11 is asked for.
  auto last = log.sets(data::LogTables::SetOrder::BySetId, count.value() - 1, 1);
  if (!last) return last.status();
  return last.value().empty() ? 0 : last.value().back().SETID;
}

}  // namespace

std::string targetOfDestination(const std::string& destination) {
  std::string dir = destination;
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  const std::size_t cut = dir.find_last_of("\\:");
  if (cut != std::string::npos && parseGenerationName(dir.substr(cut + 1))) dir.resize(cut);
  return dir + "\\";
}

common::Result<LoggedSet> logRowsFromSet(platform::FileSystem& fs, const std::string& directory,
                                         const std::string& version) {
  auto manifest = archive::readManifest(fs, archive::manifestPath(directory));
  if (!manifest) return manifest.status();
  HeaderCollector headers;
  archive::SetReader reader([&](int number) { return archive::VolumeReader::open(fs, archive::volumeName(directory, number)); });
  auto summary = reader.read(headers);
  if (!summary) return summary.status();
  const archive::Manifest& m = manifest.value();
  // Compares SYSID and the run stamp of volume 1's first record, which tells another run's volumes
  // beside this manifest apart.
  if (!m.isFor(summary.value().SYSID, archive::runStamp(headers.first())))
    return notThisSet(directory, "is not the one its manifest names");
  // The loop below pairs manifest entries and headers by position, so unequal counts must stop
  // here, or the index could run past the headers.
  if (m.files.size() != headers.headers.size() || static_cast<int>(m.volumes.size()) != summary.value().volumes)
    return notThisSet(directory, "does not hold what its manifest lists");
  LoggedSet rows;
  data::DMROGMRecord& set = rows.set;
  set.SETID = m.setNumber;
  set.DATE = m.stamp.CDATE;
  set.TIME = m.stamp.CTIME;
  set.VERSION = version;
  set.TOTALFILES = static_cast<int32_t>(m.files.size());
  set.TOTALDISKS = static_cast<int16_t>(summary.value().volumes);
  set.DESTINATION = common::cut(common::upper(directory), data::len::DMR1_DESTINATION);
  int64_t total = 0;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    const HeaderCollector::Header& h = headers.headers[i];
    data::DMROGIRecord item;
    item.SETID = m.setNumber;
    item.DATE = h.head.FDATE;
    item.TIME = h.head.FTIME;
    item.FILENAME = common::cut(common::rtrim(h.head.FNAME), data::len::DMR2_FILENAME);
    // The size of the file itself, as the manifest has it (a compressed
    // file's header gives its image's size).
    item.FILESIZE = static_cast<int32_t>(std::min<int64_t>(m.files[i].size, INT32_MAX));
    item.SHORTNAME = common::cut(common::rtrim(h.head.PATH), data::len::DMR2_SHORTNAME);
    item.DISKNO = static_cast<int16_t>(h.volume);
    // Adds the size as the item row holds it, but in 64 bits: two files of 2,000,000,000 bytes
    // make 4,000,000,000, too much for a signed 32-bit total.
    total += item.FILESIZE;
    rows.items.push_back(std::move(item));
  }
  set.TOTALBYTES = total;
  return rows;
}

common::Status addLoggedSet(data::LogTables& log, const LoggedSet& rows) {
  return log.transaction([&]() -> common::Status {
    common::Status st = log.addSet(rows.set);
    // The first row that fails ends the loop, and its status becomes the transaction's result.
    for (std::size_t i = 0; st.isOk() && i < rows.items.size(); ++i) st = log.addItem(rows.items[i]);
    return st;
  });
}

namespace {

std::vector<std::string> logUnloggedSetsIn(platform::FileSystem& fs, data::LogTables& log,
                                           const std::vector<std::string>& targets, const std::string& version) {
  std::vector<std::string> notes;
  // Read once, before any row is added, as the limit for every candidate. Without it new sets
  // cannot be told from purged ones, so a failed read ends the search.
  auto highest = highestLogged(log);
  if (!highest) return notes;
  // Where sets lie: each target itself and its kept generations.
  std::vector<std::string> dirs;
  for (const std::string& target : targets) {
    if (fs.exists(archive::manifestPath(target))) dirs.push_back(target);
    auto generations = listGenerations(fs, target);
    if (!generations) continue;
    for (const Generation& g : *generations)
      if (g.set > highest.value()) dirs.push_back(target + g.name + "\\");
  }
  // Lowest number first, so that the log comes out in the order the sets were made.
  std::map<int32_t, std::string> found;
  for (const std::string& dir : dirs) {
    auto m = archive::readManifest(fs, archive::manifestPath(dir));
    // The manifest's number counts, not the directory's: with 12 the highest logged, a directory
    // ending in SET13 whose manifest says 12 is skipped.
    if (!m || m.value().setNumber <= highest.value()) continue;
    found.emplace(m.value().setNumber, dir);
  }
  for (const auto& [number, dir] : found) {
    auto there = log.findSet(number);
    // A lookup that fails is passed over like a number already logged, so that a set is not given
    // a second row.
    if (!there || there.value()) continue;
    auto rows = logRowsFromSet(fs, dir, version);
    if (!rows) continue;  // not a whole set: nothing to log
    const common::Status st = addLoggedSet(log, rows.value());
    notes.push_back(st.isOk() ? "set " + std::to_string(number) + " was on the medium (" + dir +
                                    ") but not in the log: logged from its manifest"
                              : "set " + std::to_string(number) + " is on the medium (" + dir +
                                    ") but not in the log, and could not be logged: " + st.text());
  }
  return notes;
}

}  // namespace

std::vector<std::string> logUnloggedSets(platform::FileSystem& fs, data::LogTables& log, const std::string& target,
                                         const std::string& version) {
  return logUnloggedSetsIn(fs, log, {target}, version);
}

std::vector<std::string> logUnloggedSetsAtKnownTargets(platform::FileSystem& fs, data::LogTables& log,
                                                       const std::string& version, const std::string& alsoAt) {
  std::set<std::string> targets;  // upper case: one place however it was spelt
  std::vector<std::string> ordered;
  auto add = [&](const std::string& target) {
    if (target.size() < 2 || target[1] != ':') return;
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(target[0])));
    if (drive == 'A' || drive == 'B') return;  // the disk in the drive may be any
    if (targets.insert(common::upper(target)).second) ordered.push_back(target);
  };
  // Given the trailing backslash that targetOfDestination also returns, so that the same place
  // named by the settings and by the log compares equal.
  if (!alsoAt.empty()) add(alsoAt.back() == '\\' ? alsoAt : alsoAt + "\\");
  auto count = log.setCount();
  constexpr int64_t kPage = 256;
  // With 600 rows the pages start at 0, 256 and 512. When the count or a page cannot be read, the
  // places gathered so far are still searched.
  for (int64_t at = 0; count && at < count.value(); at += kPage) {
    auto page = log.sets(data::LogTables::SetOrder::BySetId, at, kPage);
    if (!page) break;
    for (const data::DMROGMRecord& row : page.value()) {
      const std::string destination(common::rtrim(row.DESTINATION));
      if (!destination.empty()) add(targetOfDestination(destination));
    }
  }
  // One search over all places, since lowest number first has to hold across targets and not just
  // within each.
  return logUnloggedSetsIn(fs, log, ordered, version);
}

}  // namespace kestor::backup
