#include "kestor/backup/Scan.h"

#include <climits>

#include "common/FixedText.h"
#include "kestor/archive/FileName.h"
#include "platform/Paths.h"

namespace kestor::backup {

namespace {

// The utility's own tables and programs and the other files never backed
// up, in two lists. Each name removes at most one row, so a table whose name
// appears in both lists is removed twice over when two spellings of it were
// listed.
const char* const kFirstRemovals[] = {"cfg.tps", "dmrog.tps", "zlib.dll", "dmrsels.tps",
                                      "dssw2.tps"};
const char* const kLastRemovals[] = {"BKK.EXE",      "KESTOR.EXE",   "KESTABC.EXE",
                                     "RUNBKX.PIF",   "RUNBKX.BAT",   "LSPACK.DLL",
                                     "LSUNPACK.DLL", "LSPACK32.DLL", "LSUNPA32.DLL",
                                     "ZLIB.DLL",     "DMROG.TPS",    "DMRSELS.TPS",
                                     "CFG.TPS"};

// A name as a message shows it: control characters in caret notation ("^I"
// for a tab) and "|", which a message box takes as a line break, as "!".
std::string shownName(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) {
      out += '^';
      out += static_cast<char>('@' + u);
    } else if (u == 0x7F) {
      out += "^?";
    } else if (c == '|') {
      out += '!';
    } else {
      out += c;
    }
  }
  return out;
}

// At most this many names are listed in one box.
constexpr std::size_t kNamesShown = 20;

std::string nameLines(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) out += "|" + names[i];
  if (names.size() > kNamesShown) out += "|... and " + std::to_string(names.size() - kNamesShown) + " more";
  return out;
}

// Groups of listed files whose names differ only in case, each as
// "Sales.tps, SALES.TPS".
std::vector<std::string> caseClashes(const data::FileList& list) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < list.size()) {
    std::size_t j = i + 1;
    while (j < list.size() && list[j].FNAME == list[i].FNAME) ++j;
    if (j - i > 1) {
      std::string group;
      for (std::size_t k = i; k < j; ++k) {
        if (k > i) group += ", ";
        group += shownName(list[k].LNAME.empty() ? list[k].FNAME : list[k].LNAME);
      }
      out.push_back(group);
    }
    i = j;
  }
  return out;
}

std::string withBackslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

void remove(ScanResult& scan, const char* name) {
  const long at = scan.files.find(common::upper(name));
  if (at < 0) return;
  scan.total -= scan.files[static_cast<std::size_t>(at)].FSIZE;
  scan.files.erase(static_cast<std::size_t>(at));
}

}  // namespace

ScanResult scanDataDirectory(platform::FileSystem& fs, const ScanJob& job) {
  ScanResult scan;
  const std::string mask = common::upper(job.mask);
  const platform::PathParts parts = platform::splitPath(mask);
  auto listed = fs.list(mask, platform::ListKind::NormalFiles);
  if (!listed) {
    scan.listed = listed.status();
    return scan;
  }
  scan.listing = std::move(*listed);

  const std::string workDir = common::upper(withBackslash(fs.shortPath(fs.currentDir())));
  const std::string maskDir = parts.drive + parts.directory;
  const std::string entryDir =
      common::upper(withBackslash(maskDir.empty() ? fs.shortPath(fs.currentDir()) : fs.shortPath(maskDir)));
  for (const platform::DirEntry& e : scan.listing) {
    if (e.LATTRIB & (platform::ATTR_DIRECTORY | platform::ATTR_HIDDEN | platform::ATTR_SYSTEM)) continue;
    data::FileListEntry row;
    row.FNAME = entryDir != workDir ? common::upper(maskDir + e.LNAME) : common::upper(e.LNAME);
    row.LNAME = entryDir != workDir ? maskDir + e.LNAME : e.LNAME;
    row.FSIZE = e.LSIZE;
    row.FDATE = e.LDATE;
    row.FTIME = e.LTIME;
    // A set stores a file's size in 31 bits: a larger table refuses the
    // backup before the target is touched.
    if (e.bytes > INT32_MAX) {
      scan.tooLarge.push_back(shownName(e.LNAME) + " (" + std::to_string(e.bytes) + " bytes)");
      continue;
    }
    if (row.FSIZE <= 0) {
      // Nothing to keep; the report names it all the same.
      scan.empty.push_back(shownName(e.LNAME) + " (empty)");
      continue;
    }
    // A name the set cannot carry and give back is left out, with a warning
    // naming it; the rest is backed up.
    if (const archive::NameFault fault = archive::nameFault(e.LNAME); fault != archive::NameFault::None) {
      scan.leftOut.push_back(shownName(e.LNAME) + " (" + archive::nameFaultText(fault) + ")");
      continue;
    }
    row.COMPRESS = (job.useCompression && row.FSIZE > job.compressMin) ? 1 : 0;
    scan.total += row.FSIZE;
    scan.files.insert(std::move(row));
  }
  for (const char* name : kFirstRemovals) remove(scan, name);
  for (const char* name : kLastRemovals) remove(scan, name);
  scan.clashes = caseClashes(scan.files);
  return scan;
}

common::MessageBox readErrorBox(const std::string& directory, const common::Status& listed) {
  // A directory that could not be read is no empty data directory: backing
  // up "nothing" and reporting success would hide the failure.
  common::MessageBox b = common::MessageBox::of(
      common::BoxId::ReadDirectoryError, "Cannot Read Directory: " + directory + ".  Nothing has been backed up.",
      "Error Reading Directory! " + listed.text(), common::Icon::None, common::Cancel);
  return b;
}

std::optional<common::MessageBox> refusalBox(const ScanResult& scan) {
  std::string text;
  // Files whose names differ only in case cannot be told apart in a set (nor
  // on the shop's machines): the backup is refused before anything is
  // swept, rather than quietly storing one of them. So is a file larger than
  // a set can store.
  if (!scan.clashes.empty()) {
    text = "The data directory holds files whose names differ only in letter case:" + nameLines(scan.clashes) +
           "||A backup set cannot hold them apart. Rename or remove all but one of each. Nothing has "
           "been backed up.";
  } else if (!scan.tooLarge.empty()) {
    text = "The data directory holds files larger than a backup set can hold (2,147,483,647 bytes):" +
           nameLines(scan.tooLarge) + "||Nothing has been backed up; the last set is as it was.";
  } else {
    return std::nullopt;
  }
  common::MessageBox b = common::MessageBox::of(common::BoxId::BackupRefused, std::move(text), "Backup Refused!",
                                                common::Icon::Stop, common::OK, common::OK);
  return b;
}

common::MessageBox leftOutBox(const std::vector<std::string>& leftOut) {
  common::MessageBox b =
      common::MessageBox::of(common::BoxId::FilesLeftOut,
                             "These files were left out of the backup: their names cannot be stored in a backup set "
                             "and restored." +
                                 nameLines(leftOut) + "||Rename them to back them up.",
                             "Files Not Backed Up!", common::Icon::Exclamation, common::OK, common::OK);
  return b;
}

}  // namespace kestor::backup
