#include "kestor/cli/Commands.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "common/FixedText.h"
#include "common/IniFile.h"
#include "common/Pictures.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/SetLock.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Volume.h"
#include "kestor/backup/BackupEngine.h"
#include "kestor/backup/JobSettings.h"
#include "kestor/backup/Generations.h"
#include "kestor/backup/LogRecovery.h"
#include "kestor/backup/NextDisk.h"
#include "kestor/backup/Scan.h"
#include "kestor/restore/NextVolume.h"
#include "kestor/restore/RestoreEngine.h"
#include "kestor/restore/Selections.h"
#include "kestor/restore/VolumeInfo.h"
#include "kestor/cli/Arguments.h"
#include "kestor/cli/ConsoleDesktop.h"
#include "kestor/cli/Json.h"
#include "kestor/cli/JsonShapes.h"
#include "kestor/cli/Places.h"
#include "kestor/cli/Progress.h"
#include "kestor/compressing/CodecMessages.h"
#include "kestor/data/Records.h"
#include "kestor/data/Store.h"
#include "kestor/data/Drive.h"
#include "kestor/data/SetUp.h"
#include "kestor/offsite/Offsite.h"
#include "kestor/archive/Codec.h"
#include "kestor/restore/Source.h"
#include "kestor/restore/VerifyEngine.h"
#include "kestor/report/Alerts.h"
#include "kestor/report/RunReport.h"
#include "platform/Child.h"
#include "platform/Errors.h"
#include "platform/Signals.h"
#include "platform/Paths.h"

namespace kestor::cli {

namespace {

namespace err = platform::err;

// The lengths the placed paths must fit, on their drives: the data
// directory, a backup's target, a restore's source and the other location it
// restores into, and a directory only this program reads.
constexpr std::size_t kDataDirMax = data::kDataDirectoryMax;
constexpr std::size_t kTargetMax = backup::kTargetPathMax;
constexpr std::size_t kSourceMax = restore::RestoreJob::kPathMax;
constexpr std::size_t kOtherLocationMax = restore::RestoreJob::kOtherLocationMax - 2;  // its drive ("C:") apart
constexpr std::size_t kAnyMax = 240;

// One run of a command: its arguments, its streams, the places, the console
// and the store of the engines.
struct Run {
  Run(const Arguments& args, std::istream& in, std::ostream& out, std::ostream& errStream,
      const Environment& env)
      : args(args), out(out), err(errStream), env(env), places(env.drives),
        desktop(in, errStream,
                ConsoleOptions{args.yes, args.quiet, env.terminal, !env.inputTerminal,
                               common::UnattendedPolicy{args.older}}) {
    if (args.json) json = std::make_unique<JsonDocument>(out, commandName(args.command));
  }

  const Arguments& args;
  std::ostream& out;
  std::ostream& err;
  const Environment& env;
  Places places;
  ConsoleDesktop desktop;
  DriveDir data, from, to;
  std::unique_ptr<data::Store> ctx;  // the tables and settings of the data directory
  std::optional<data::CFGRecord> cfg;  // CFG's row, once the tables are open for a backup or restore
  std::unique_ptr<JsonDocument> json;  // --json: the document on `out`, instead of text
  std::optional<backup::BackupReport> backup;  // the backup's report, once it ran
  std::optional<restore::RestoreReport> restored;  // the restore's report, once it ran
  std::optional<backup::ScanResult> scan;  // the backup's scan, once it ran
  bool refused = false;      // the scan refused the backup
  int32_t backupFiles = 0;   // the files and bytes of the backup's list
  int64_t backupTotal = 0;
  std::string failure;  // what the run said last of why it failed

  // A directory as the console names it: with its host path beside it.
  std::string named(const DriveDir& d) { return places.named(d.full()); }
  // "key" and "key_host" of the JSON document.
  void jsonPlace(const std::string& key, const DriveDir& d) {
    Json o;
    putPlace(o, key, d.full(), places.hostOf(d.full()));
    for (const auto& [k, v] : o.items()) json->field(k, v);
  }

  int fail(const std::string& text) {
    desktop.clearProgress();
    failure = text;
    err << "kestor-cli: " << printable(text) << "\n";
    if (json) json->error(text);
    return exitcode::Failed;
  }

  // The exit code of a run that did not get to its end.
  int notDone(const std::string& what) {
    desktop.clearProgress();
    failure = what;
    err << "kestor-cli: " << printable(what) << "\n";
    if (json) json->error(what);
    if (int stopped = desktop.unattendedStop()) return stopped;
    return desktop.declined() ? exitcode::Cancelled : exitcode::Failed;
  }

  // Done; with warnings when a message told of something gone wrong on the way.
  int done() const { return desktop.warningsShown() > 0 ? exitcode::Warnings : exitcode::Done; }

  // CFG DRIVE for a drive letter.
  static std::string cfgDrive(char letter) { return data::Drive::ofLetter(letter).choice(); }
};

std::string trimmedD2(int32_t date) { return common::trimmed(common::formatD2(date)); }
std::string trimmedT3(int32_t time) { return common::trimmed(common::formatT3(time)); }

std::string columns(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string columns(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// ---------------------------------------------------------------------------
// init

int initCommand(Run& r) {
  using Outcome = data::TableSetUp::Outcome;
  const data::SetUpResult result = data::setUpTables(*r.ctx);
  for (const data::TableSetUp& t : result.tables) {
    const std::string file = t.file;
    r.out << file << ": ";
    if (file == data::CfgTable::kFileName) {
      if (t.outcome == Outcome::Kept) {
        r.out << "kept (the next set is number " << t.nextSet << ")";
      } else if (t.outcome == Outcome::RowAdded) {
        r.out << "its row was missing; added with set number 1";
      } else {
        r.out << "created with set number 1";
        if (t.keptAside) r.out << " (the file that was there, not a configuration table, is kept as " << t.movedAside << ")";
      }
    } else if (file == data::LogTables::kFileName) {
      r.out << (t.outcome == Outcome::Kept ? "kept" : "created");
      if (t.keptAside) r.out << " (the file that was there, not a backup log, is kept as " << t.movedAside << ")";
    } else {
      r.out << (t.outcome == Outcome::Kept ? "kept" : "created");
      if (t.keptAside) r.out << " (the file that was there, not a selection table, is kept under another name)";
    }
    r.out << "\n";
  }
  if (!result.status) {
    std::string what = std::string(result.failedFile) + ": " + result.status.text();
    if (result.failedFile == std::string(data::CfgTable::kFileName) &&
        result.status.code() == err::SharingViolation) {
      what += " (KESTOR is running in this directory)";
    }
    return r.fail(what);
  }
  return exitcode::Done;
}

// ---------------------------------------------------------------------------
// list

// Rows of the log are read a page at a time, so that a long log or a set of
// many files is listed in little memory.
constexpr int64_t kPage = 256;

int list(Run& r) {
  data::Store& ctx = *r.ctx;
  const std::string log = data::LogTables::kFileName;
  // A set a backup installed but could not log is logged first, where the
  // log can be written now (not while KESTOR holds it): it is looked for
  // wherever the log's sets went and at the target of the settings.
  if (ctx.log.open().isOk()) {
    const std::string alsoAt = r.to.letter ? r.to.full() : std::string();
    for (const std::string& note :
         backup::logUnloggedSetsAtKnownTargets(ctx.fs, ctx.log, backup::BackupEngine::kVersion, alsoAt))
      r.err << "kestor-cli: " << printable(note) << "\n";
    ctx.log.close();
  }
  common::Status st = ctx.log.openForReading();
  if (!st) return r.fail(log + ": " + st.text());
  if (!r.args.set) {
    // Most sets of a log went to a few places: each is looked up once.
    std::map<std::string, std::optional<std::string>> hosts;
    auto hostOf = [&](const std::string& destination) -> const std::optional<std::string>& {
      auto it = hosts.find(destination);
      if (it == hosts.end()) it = hosts.emplace(destination, r.places.hostOf(destination)).first;
      return it->second;
    };
    if (r.json) r.json->beginArray("sets");
    else r.out << "   SET        DATE     TIME  FILES         BYTES  DISKS  DESTINATION\n";
    std::optional<data::DMROGMRecord> after;
    for (;;) {
      auto sets = ctx.log.setsBetween(data::LogTables::SetOrder::BySetId, after ? &*after : nullptr, nullptr, 0, kPage);
      if (!sets) return r.fail(log + ": " + sets.status().text());
      for (const data::DMROGMRecord& s : sets.value()) {
        const std::string destination(common::rtrim(s.DESTINATION));
        const std::optional<std::string>& host = hostOf(destination);
        if (r.json) {
          r.json->element(setJson(s, host));
          continue;
        }
        r.out << columns("%6d  %10s  %7s  %5d  %12lld  %5d  ", s.SETID, trimmedD2(s.DATE).c_str(),
                         trimmedT3(s.TIME).c_str(), s.TOTALFILES, static_cast<long long>(s.TOTALBYTES), s.TOTALDISKS)
              << printable(host ? destination + " (" + *host + ")" : destination) << "\n";
      }
      if (sets.value().size() < static_cast<std::size_t>(kPage)) break;
      after = sets.value().back();
    }
    return exitcode::Done;
  }
  const int32_t setId = *r.args.set;
  auto found = ctx.log.findSet(setId);
  if (!found) return r.fail(log + ": " + found.status().text());
  if (!found.value()) return r.fail("set " + std::to_string(setId) + " is not in the backup log");
  if (r.json) {
    r.json->field("set", setJson(*found.value(), r.places.hostOf(std::string(common::rtrim(found.value()->DESTINATION)))));
    r.json->beginArray("files");
  } else {
    r.out << "FILE                                            DATE     TIME         BYTES\n";
  }
  std::optional<data::DMROGIRecord> after;
  for (;;) {
    auto items = ctx.log.itemsBetween(setId, after ? &*after : nullptr, nullptr, 0, kPage);
    if (!items) return r.fail(log + ": " + items.status().text());
    for (const data::DMROGIRecord& i : items.value()) {
      if (r.json) {
        r.json->element(itemJson(i));
        continue;
      }
      r.out << columns("%-40s  %10s  %7s  %12d", printable(common::rtrim(i.FILENAME)).c_str(),
                       trimmedD2(i.DATE).c_str(), trimmedT3(i.TIME).c_str(), i.FILESIZE)
            << "\n";
    }
    if (items.value().size() < static_cast<std::size_t>(kPage)) break;
    after = items.value().back();
  }
  return exitcode::Done;
}

// ---------------------------------------------------------------------------
// info

// What the first record of a volume says, a line for each field with its
// label, as the "Disk Information" window shows it.
std::vector<std::string> firstRecordLines(const archive::FHEAD& head) {
  using T = restore::FirstRecordTexts;
  const T t = restore::firstRecordTexts(head);
  const std::pair<const char*, const std::string*> fields[] = {
      {T::kVersionLabel, &t.version}, {T::kDateLabel, &t.date}, {T::kTimeLabel, &t.time},
      {T::kSetLabel, &t.set},         {T::kDiskLabel, &t.disk}, {T::kFirstFileLabel, &t.firstFile}};
  std::vector<std::string> lines;
  for (const auto& [label, value] : fields) {
    std::string line = label;
    if (!common::isBlank(*value)) line += " " + printable(common::trimmed(*value));
    lines.push_back(line);
  }
  return lines;
}

int info(Run& r) {
  const restore::FirstRecord first = restore::readFirstRecord(r.ctx->fs, Run::cfgDrive(r.from.letter), r.from.path);
  if (!first.opened) {
    r.desktop.message(restore::noBackupFoundBox(first));
    return r.notDone("no volume could be read at " + r.named(r.from));
  }
  r.desktop.clearProgress();
  if (!first.startsVolume())
    return r.fail(r.places.named(first.volume) + " is not a volume of a backup set: its first record is not a file "
                                                 "header, a continuation or an end record");
  if (r.json) {
    Json volume;
    putPlace(volume, "volume", first.volume, r.places.hostOf(first.volume));
    volume.update(volumeJson(first.head));
    for (const auto& [key, value] : volume.items()) r.json->field(key, value);
  } else {
    r.out << "Volume: " << printable(r.places.named(first.volume)) << "\n";
    for (const std::string& line : firstRecordLines(first.head)) r.out << line << "\n";
  }
  return exitcode::Done;
}

// ---------------------------------------------------------------------------
// verify

// The console's part in a verify: the next disk asked for, each verdict printed.
class VerifyConsole : public restore::VerifyHost {
 public:
  VerifyConsole(Run& r, std::function<void(const std::string&, int64_t)> progress)
      : r_(r), progress_(std::move(progress)) {}

  bool insertDisk(int number, const std::string& name, const common::Status& why) override {
    common::MessageBox box = common::MessageBox::of(
        common::BoxId::InsertDisk,
        "Please insert disk " + std::to_string(number) + " of the set (" + name + ": " + why.text() + ")",
        "Insert Disk " + std::to_string(number), common::Icon::Question, common::OK | common::Cancel, common::Cancel);
    return r_.desktop.message(box) == common::OK;
  }
  void file(const restore::FileVerdict& v) override {
    if (r_.json) {
      r_.desktop.clearProgress();
      r_.json->element(verdictJson(v));
      return;
    }
    line(restore::verdictLine(v));
  }
  void volume(const archive::VolumeCheck& v) override {
    if (r_.json) {
      damagedVolumes.push_back(damagedVolumeJson(v));
      return;
    }
    line(restore::volumeLine(v));
  }
  void progress(const std::string& file, int64_t read) override {
    if (progress_) progress_(file, read);
  }

  Json damagedVolumes = Json::array();  // --json: the volumes found damaged or missing

 private:
  void line(const std::string& text) {
    r_.desktop.clearProgress();
    r_.out << printable(text) << "\n";
    r_.out.flush();
  }
  Run& r_;
  std::function<void(const std::string&, int64_t)> progress_;
};

// What the manifest beside the set came to, in one line.
std::string manifestLine(const restore::VerifyReport& report) {
  using M = restore::VerifyReport::Manifest;
  const std::string plainOnly = "files stored as they are (not compressed) were checked for their structure only";
  switch (report.manifest) {
    case M::Checked:
      return "every volume and file was checked against the set's manifest (" +
             std::string(archive::kManifestName) + ")";
    case M::Stale:
      return "the manifest beside the set belongs to another set and was ignored: " + plainOnly;
    case M::Damaged: return "the manifest beside the set was not used (" + report.manifestWhy + "): " + plainOnly;
    case M::None: break;
  }
  std::string line = "no manifest beside the set: " + plainOnly;
  if (report.removable) line += " (a set on several disks has its manifest on its last disk: put that disk in first)";
  return line;
}

// The manifest's outcome in one word, for --json.
const char* manifestWord(restore::VerifyReport::Manifest m) {
  using M = restore::VerifyReport::Manifest;
  switch (m) {
    case M::Checked: return "checked";
    case M::Stale: return "stale";
    case M::Damaged: return "damaged";
    case M::None: break;
  }
  return "none";
}

// The volumes a set at `dir` had, by the backup log's row for the set number
// in its first volume; 0 when either is not to be read.
int loggedDisks(data::Store& ctx, const std::string& dir) {
  if (!ctx.log.isOpen() && !ctx.log.openForReading()) return 0;
  auto volume = archive::VolumeReader::open(ctx.fs, archive::volumeName(dir, 1));
  if (!volume) return 0;
  archive::Record first{};
  if (!volume.value().read(1, first.data())) return 0;
  auto set = ctx.log.findSet(archive::decode(first.data()).SYSID);
  return set && set.value() ? set.value()->TOTALDISKS : 0;
}

int verify(Run& r) {
  data::Store& ctx = *r.ctx;
  platform::FileSystem& fs = ctx.fs;
  const bool removable = fs.driveType(r.from.letter) == platform::DriveType::Removable;
  restore::VerifyJob job;
  job.source = r.from.full();
  job.compare = r.args.compare;
  job.backupIdentity = r.env.backupIdentity;
  ProgressMeter meter("Verifying");
  std::function<void(const std::string&, int64_t)> progress;
  if (r.desktop.showsProgress()) {
    const int64_t toDo = setBytes(fs, r.from.full(), removable ? loggedDisks(ctx, r.from.full()) : 0);
    progress = [&, toDo](const std::string& file, int64_t read) {
      r.desktop.showProgress(meter.line(read, toDo, file), true);
    };
  }
  if (r.json) {
    r.jsonPlace("source", r.from);
    r.json->beginArray("files");
  }
  VerifyConsole console(r, progress);
  restore::VerifyEngine engine(fs, console);
  const restore::VerifyReport report = engine.run(job);
  r.desktop.clearProgress();
  if (r.json) {
    r.json->endArray();
    r.json->field("set", report.volumes > 0 ? Json(report.SYSID) : Json(nullptr));
    r.json->field("volumes", report.volumes);
    r.json->field("ok", report.ok);
    r.json->field("differ", report.differs);
    r.json->field("damaged", report.damaged);
    r.json->field("damaged_volumes", console.damagedVolumes);
    r.json->field("manifest", manifestWord(report.manifest));
  }
  const int files = report.ok + report.differs + report.damaged;
  std::string counts = std::to_string(files) + (files == 1 ? " file" : " files") + ": " +
                       std::to_string(report.ok) + " ok, " + std::to_string(report.differs) + " differ, " +
                       std::to_string(report.damaged) + " damaged";
  if (report.damagedVolumes > 0)
    counts += ", " + std::to_string(report.damagedVolumes) + (report.damagedVolumes == 1 ? " volume" : " volumes") +
              " damaged";
  if (!report.set) {
    const std::string where = report.volumes > 0 ? "set " + std::to_string(report.SYSID) : r.named(r.from);
    if (report.volumes == 0) {
      r.err << "kestor-cli: "
            << printable(r.places.named(archive::volumeName(r.from.full(), 1)) + ": " + report.set.text()) << "\n";
    }
    if (r.json) r.json->error(where + ": " + report.set.text());
    else
      r.out << (report.cancelled ? "cancelled  " : "damaged  ") << printable(where + ": " + report.set.text())
            << " (" << counts << ")\n";
  } else if (!r.json) {
    r.out << "set " << report.SYSID << ": " << report.volumes << (report.volumes == 1 ? " volume, " : " volumes, ")
          << counts << "\n";
  }
  if (report.volumes > 0 && !r.json) r.out << printable(manifestLine(report)) << "\n";
  return restore::exitCodeOf(report);
}

// ---------------------------------------------------------------------------
// backup and restore open the tables as the program's start opens them.

std::optional<int> openTables(Run& r) {
  std::optional<data::CFGRecord> row =
      data::openTablesForRun(*r.ctx, [&r](const common::MessageBox& box) { return r.desktop.message(box); });
  if (!row) return r.notDone("the tables of " + r.named(r.data) + " could not be opened");
  r.cfg = row;
  return std::nullopt;
}

// The tables opened for the run, closed when it ends.
struct TablesOfRun {
  explicit TablesOfRun(data::Store& store) : store(store) {}
  ~TablesOfRun() {
    store.log.close();
    store.cfg.close();
  }
  data::Store& store;
};

// The backup engine's host on the console: questions through the console's
// answers, the next disk through the volume-change window, progress on the
// terminal line.
class ConsoleBackupHost : public backup::BackupHost {
 public:
  explicit ConsoleBackupHost(Run& r) : r_(r) {}
  int ask(const common::MessageBox& box) override { return r_.desktop.message(box); }
  // The next disk on A: or B:, asked for on the console.
  int32_t nextVolume(int number, archive::VolumeWriter& out,
                     const std::vector<backup::WrittenVolume>& written) override {
    const std::string drive = Run::cfgDrive(r_.to.letter);
    bool full = false;  // a disk was refused for want of room
    int pressed = 0;
    for (;;) {
      std::vector<std::string> lines;
      if (full) lines.push_back(backup::kDiskFullText);
      lines.push_back(backup::insertDiskText(number));
      lines.push_back(backup::kSweepNoteText);
      const auto chosen = r_.desktop.waitFor(
          {common::kNextDiskWait, backup::kNextDiskTitle, lines, {"&OK", "&Cancel"}, std::nullopt}, pressed);
      if (!chosen) return 0;
      if (*chosen == 1) {
        r_.desktop.decline();
        return 0;
      }
      const backup::DiskOffered offered = backup::offerDisk(
          r_.ctx->fs, drive, r_.to.path, number, out, written,
          [this](const common::MessageBox& box) { return r_.desktop.message(box); });
      switch (offered.outcome) {
        case backup::DiskOffered::Outcome::Taken: return offered.free;
        case backup::DiskOffered::Outcome::AlreadyUsed: r_.desktop.message(backup::alreadyUsedBox(offered.heldDisk)); break;
        case backup::DiskOffered::Outcome::Full: full = true; break;
        case backup::DiskOffered::Outcome::Failed: return 0;
      }
    }
  }
  bool compress(const std::string& shortName, const archive::CodecOptions& options) override {
    // Each failure is said as the compressor's window says it; the line
    // follows the compressor through the file, chunk by chunk.
    struct Chunks : archive::CodecProgress {
      Chunks(ConsoleBackupHost& host, const std::string& name) : host(host), name(name) {}
      void failed(const archive::CodecError& e) override {
        if (auto box = archive::codecMessage(e, name, archive::CodecRun::Compress)) host.ask(*box);
      }
      void chunkDone(int) override {
        if (!host.r_.desktop.showsProgress()) return;
        const int64_t inFile =
            std::min(++chunks * static_cast<int64_t>(archive::kChunkPlainSize), host.last_.fileSize);
        host.draw(host.last_.done + inFile);
      }
      ConsoleBackupHost& host;
      const std::string& name;
      int64_t chunks = 0;
    } chunks(*this, shortName);
    r_.desktop.busy(true);
    const bool ok =
        archive::compressFile(r_.ctx->fs, shortName, archive::imageNameOf(shortName), options, &chunks).complete;
    r_.desktop.busy(false);
    return ok;
  }
  void progress(const backup::BackupProgress& p) override {
    r_.desktop.dataMoved();
    if (!p.offsite.empty()) {
      if (r_.desktop.showsProgress()) r_.desktop.showProgress(offsiteMeter_.line(p.sent, p.toSend, p.offsite), true);
      return;
    }
    if (!p.writing || p.file.empty() || !r_.desktop.showsProgress()) return;
    last_ = p;
    draw(p.done);
  }
  void busy(bool on) override { r_.desktop.busy(on); }

 private:
  void draw(int64_t done) {
    r_.desktop.showProgress(meter_.line(done, last_.toDo, last_.file, last_.compressing ? "compressing" : ""), true);
  }

  Run& r_;
  ProgressMeter meter_{"Backing up"};
  ProgressMeter offsiteMeter_{"Sending off-site"};
  backup::BackupProgress last_;
};

int backupCommand(Run& r) {
  data::Store& store = *r.ctx;
  if (auto end = openTables(r)) return *end;
  TablesOfRun tables(store);
  // A copy without a backup identity is told so as it starts, and its backup
  // is refused.
  const std::string backupId = backup::backupIdOf(store.backupIdentity);
  if (common::isBlank(backupId)) r.desktop.message(backup::noBackupIdBox(common::BoxId::NoBackupIdNote));
  if (r.json) r.jsonPlace("target", r.to);

  // The scan: kestor.ini's "compress=0" or --no-compress stores every file
  // as it is.
  backup::ScanJob scanJob;
  scanJob.useCompression = !r.args.noCompress && common::trimmed(store.settings.get("compress")) != "0";
  backup::ScanResult scan = backup::scanDataDirectory(store.fs, scanJob);
  r.scan = scan;
  std::optional<backup::BackupReport> report;
  bool refused = false;
  if (!scan.listed) {
    r.desktop.message(backup::readErrorBox(store.fs.currentDir(), scan.listed));
  } else if (std::optional<common::MessageBox> refusal = backup::refusalBox(scan)) {
    r.desktop.message(*refusal);
    refused = true;
  } else if (common::isBlank(backupId)) {
    r.desktop.message(backup::noBackupIdBox(common::BoxId::NoBackupIdStop));
  } else {
    backup::BackupJob job;
    job.drive = Run::cfgDrive(r.to.letter);
    job.path = r.to.path;
    job.unattended = true;
    backup::setFiles(job, scan.files, backup::kCompressPercent);
    job.leftOutEmpty = scan.empty;
    job.compressMethod = 1;  // zlib images, never the older method
    applyChoices(job, store.settings,
                 {r.args.level, r.args.readBack, r.args.keep, r.args.offsite, r.args.offsiteKeep});
    ConsoleBackupHost host(r);
    backup::BackupEngine engine(store, host);
    report = engine.run(job);
    r.backupFiles = static_cast<int32_t>(job.files.size());
    r.backupTotal = job.logTotal;
    if (r.json) {
      // The files of the list in the order they were stored: the first
      // report->files of them went into the set whole.
      r.json->field("set", report->setNumber);
      r.json->beginArray("files");
      for (std::size_t i = 0; i < job.files.size(); ++i)
        r.json->element(backedUpJson(job.files[i], static_cast<int64_t>(i) < report->files));
      r.json->endArray();
    }
    // The files left out are named once more at the end: the set is not the
    // whole data directory.
    if (report->completed() && !scan.leftOut.empty()) r.desktop.message(backup::leftOutBox(scan.leftOut));
  }
  r.refused = refused;
  r.desktop.clearProgress();
  if (r.json) {
    r.json->beginArray("left_out");
    for (const std::string& name : scan.leftOut) r.json->element(textValue(name));
    for (const std::string& name : scan.empty) r.json->element(textValue(name));
    r.json->endArray();
    if (report) {
      r.json->field("stored", report->files);
      r.json->field("bytes", report->sourceBytes);
      r.json->field("volume_bytes", report->bytes);
      r.json->field("volumes", report->volumes);
      r.json->beginArray("changed");  // stored while they changed
      for (const std::string& name : report->changed) r.json->element(textValue(name));
      r.json->endArray();
      r.json->beginArray("notes");
      for (const std::string& note : report->notes) r.json->element(textValue(note));
      r.json->endArray();
    }
  }
  r.backup = report;
  if (refused) return r.fail("the backup to " + r.named(r.to) + " was refused; nothing was written");
  if (!report || !report->completed()) {
    const std::string what = "the backup to " + r.named(r.to) + " did not complete";
    if (report && report->outcome == backup::BackupReport::Outcome::Cancelled && !r.desktop.unattendedStop()) {
      const std::string stopped =
          common::processStop().requested() ? what + " (" + platform::stopCause(common::processStop()) + ")" : what;
      r.err << "kestor-cli: " << printable(stopped) << "\n";
      if (r.json) r.json->error(stopped);
      return backup::exitCodeOf(*report);
    }
    return r.notDone(what);
  }
  if (!r.json) {
    r.out << "backup: set " << report->setNumber << " written to " << printable(r.named(r.to)) << ": "
          << report->files << (report->files == 1 ? " file, " : " files, ") << report->sourceBytes << " bytes ("
          << report->bytes << " written on " << report->volumes
          << (report->volumes == 1 ? " volume)" : " volumes)") << "\n";
    for (const std::string& note : report->notes) r.out << "backup: " << note << "\n";
    if (!scan.empty.empty()) r.out << "backup: left out: " << printable(common::nameList(scan.empty)) << "\n";
  }
  if (!report->logged) {
    r.err << "kestor-cli: set " << report->setNumber << " is on the medium but not in the log\n";
    return exitcode::Warnings;
  }
  if (!report->changed.empty()) r.err << "kestor-cli: " << printable(backup::changedText(report->changed)) << "\n";
  if (!scan.leftOut.empty() || !report->changed.empty()) return exitcode::Warnings;
  return r.done();
}

// The run line's summary of a backup that ended with `code`.
report::RunSummary backupRunSummary(Run& r, int code) {
  report::BackupRunFacts facts;
  if (auto data = r.places.hostOf(r.data.full())) facts.dataDir = *data;
  if (r.to.letter) {
    facts.target = std::string(1, r.to.letter) + ":" + r.to.path;
    if (facts.target.back() != '\\') facts.target += '\\';
    if (auto host = r.places.hostOf(facts.target)) facts.targetHost = *host;
  }
  if (r.backup) {
    facts.set = r.backup->setNumber;
    if (r.backup->completed()) {
      facts.files = r.backupFiles;
      facts.bytes = r.backupTotal;
      facts.volumes = r.backup->volumes;
    }
    facts.changed = r.backup->changed;
    facts.notes = r.backup->notes;
    if (r.backup->offsite) {
      facts.offsite = backup::offsiteLine(*r.backup->offsite);
      facts.offsiteFailed = r.backup->offsite->failed();
    }
  }
  facts.stopReason = r.desktop.unattendedStopReason();
  facts.refused = r.refused;
  if (r.scan) {
    facts.leftOut = r.scan->leftOut;
    facts.leftOut.insert(facts.leftOut.end(), r.scan->empty.begin(), r.scan->empty.end());
  }
  facts.mail = report::mailSettings(r.ctx->settings);
  return report::backupRunSummary(facts, "kestor-cli", code);
}

// ---------------------------------------------------------------------------
// off-site copies (kestor/offsite/Offsite.h)

// Sets on A: and B: are not copied off-site: their volumes leave the drive
// disk by disk.
bool onFloppies(const DriveDir& d) { return d.letter == 'A' || d.letter == 'B'; }

// After the backup: what the engine's off-site copy of the complete sets
// did (backup/OffsiteCopy.h), on the console and in the JSON document. A
// copy that failed makes the run's exit code at least 1 (2 when the remote's
// bytes were found damaged).
int offsiteCopy(Run& r, int code) {
  if (!r.backup || !r.backup->offsite) return code;
  const backup::OffsiteReport& sent = *r.backup->offsite;
  const std::string& remote = sent.remote;
  Json o;
  o["remote"] = remote;
  o["sent"] = Json::array();
  for (const offsite::SentSet& s : sent.sent) {
    o["sent"].push_back({{"set", s.set}, {"generation", s.generation}, {"volumes", s.volumes}, {"bytes", s.bytes},
                         {"verified", true}});
    if (!r.json)
      r.out << "offsite: set " << s.set << " copied to " << printable(offsite::Rclone::join(remote, s.generation))
            << " and checked there (" << s.volumes << (s.volumes == 1 ? " volume, " : " volumes, ") << s.bytes
            << " bytes)\n";
  }
  o["removed"] = Json::array();
  for (const std::string& g : sent.removed) {
    o["removed"].push_back(g);
    if (!r.json)
      r.out << "offsite: " << g << " removed from " << printable(remote) << " (the newest " << sent.keep
            << " are kept)\n";
  }
  o["keep"] = sent.keep;
  o["pending"] = sent.pending;
  if (sent.failed()) {
    r.err << "kestor-cli: the off-site copy to " << printable(remote) << " failed: " << printable(sent.error)
          << "; the local set is complete and the next run copies it\n";
    o["error"] = textValue(sent.error);
  } else {
    o["error"] = nullptr;
  }
  o["damaged"] = sent.damaged;
  if (r.json) r.json->field("offsite", o);
  return backup::withOffsite(code, sent);
}

// Owns the private directory a set is fetched into, removed with everything
// in it at the end of the run.
struct FetchedDir {
  std::string host;
  ~FetchedDir() {
    if (!host.empty()) (void)platform::removeTree(host);
  }
};

// restore and verify --offsite: the set (--set N, else the newest) fetched
// from the remote into a private temporary directory, which then stands in
// for --from. Returns the generation fetched.
common::Result<offsite::Fetched> fetchOffsite(Run& r, FetchedDir& dir) {
  auto made = platform::makePrivateTempDir("kestor-offsite-");
  if (!made) return common::Status::error(made.code(), "a temporary directory cannot be made: " + made.status().text());
  dir.host = made.value();
  offsite::Rclone rclone;
  return offsite::fetchSet(rclone, r.args.offsite, r.args.set, dir.host);
}

// list --offsite: the generations on the remote, each with its set number,
// its volumes (from its manifest there) and when it was checked, by this
// data directory's record of copies.
int listOffsite(Run& r) {
  platform::FileSystem& fs = r.ctx->fs;
  const std::string& remote = r.args.offsite;
  offsite::Rclone rclone;
  auto generations = offsite::remoteGenerations(rclone, remote);
  if (!generations) return r.fail(remote + ": " + generations.status().text());
  const std::vector<offsite::CopyRecord> records =
      offsite::readRecords(fs, platform::joinPath(fs.currentDir(), offsite::kRecordFile));
  if (r.json) {
    r.json->field("remote", textValue(remote));
    r.json->beginArray("sets");
  } else {
    r.out << "   SET  GENERATION                 VOLUMES  VERIFIED\n";
  }
  bool damaged = false;
  for (const backup::Generation& g : generations.value()) {
    auto m = offsite::readRemoteManifest(rclone, offsite::Rclone::join(remote, g.name));
    if (!m && m.code() != offsite::err::Damaged) return r.fail(remote + ": " + m.status().text());
    damaged = damaged || !m;
    std::optional<std::string> when;
    for (const offsite::CopyRecord& rec : records)
      if (rec.remote == remote && rec.generation == g.name && rec.verified) when = rec.when;
    if (r.json) {
      Json e;
      e["set"] = g.set;
      e["generation"] = g.name;
      e["volumes"] = m ? Json(m.value().manifest.volumes.size()) : Json(nullptr);
      e["verified"] = when ? Json(*when) : Json(nullptr);
      if (!m) e["damaged"] = textValue(m.status().text());
      r.json->element(e);
      continue;
    }
    r.out << columns("%6d  %-25s  %7s  %s", g.set, g.name.c_str(),
                     m ? std::to_string(m.value().manifest.volumes.size()).c_str() : "-",
                     when ? when->c_str() : "not recorded here")
          << (m ? "" : "  damaged: " + printable(m.status().text())) << "\n";
  }
  return damaged ? exitcode::Failed : exitcode::Done;
}

// The restore engine's host on the console.
class ConsoleRestoreHost : public restore::RestoreHost {
 public:
  // `toDo`: the bytes of the volumes to read (for the progress line).
  ConsoleRestoreHost(Run& r, const restore::RestoreJob& job, int64_t toDo) : r_(r), job_(job), toDo_(toDo) {}
  int ask(const common::MessageBox& box) override { return r_.desktop.message(box); }
  // The next volume, asked for on the console; one that lies beside the
  // others is tried at once.
  bool nextVolume(int32_t disk, const restore::VolumeTrial& tryIt) override {
    enum { kContinue, kDiskInfo, kCancel };
    platform::FileSystem& fs = r_.ctx->fs;
    const std::string name = restore::volumeName(job_.drive, job_.path, disk);
    bool beside = fs.exists(name);
    int pressed = 0;
    int givenUp = 0;
    for (;;) {
      std::optional<std::size_t> chosen = kContinue;
      bool byTable = false;
      if (!beside) {
        chosen = r_.desktop.waitFor({common::kNextVolumeWait,
                                     restore::kNextVolumeTitle,
                                     {restore::kNoDiskText, restore::insertDiskText(disk)},
                                     {"C&ontinue", "&Disk Info", "&Cancel"},
                                     kContinue},
                                    pressed, &byTable);
      }
      beside = false;
      if (!chosen) {
        // Given up: asked whether to abandon the restore, which ends it when
        // the answer table gave up or when it was closed a second time.
        if (byTable) {
          (void)r_.desktop.message(restore::cancelRestoreBox());
          return false;
        }
        if (givenUp++ == 0 && r_.desktop.message(restore::cancelRestoreBox()) == common::No) continue;
        return false;
      }
      if (*chosen == kCancel) {
        if (r_.desktop.message(restore::cancelRestoreBox()) == common::No) continue;
        r_.desktop.decline();
        return false;
      }
      if (*chosen == kDiskInfo) {
        diskInfo();
        continue;
      }
      const restore::VolumeTry got =
          tryIt([this](const common::MessageBox& box) { return r_.desktop.message(box); });
      if (got.verdict == restore::VolumeTry::Verdict::Refused) {
        r_.desktop.message(restore::incorrectDiskBox(got.code, disk));
        continue;
      }
      if (got.verdict == restore::VolumeTry::Verdict::Declined) continue;
      // The volume was read: a question about the next one is a new question.
      r_.desktop.dataMoved();
      return true;
    }
  }
  void syncHelp() override {
    int pressed = 0;
    (void)r_.desktop.waitFor(
        {"", restore::kSyncHelpTitle, {restore::kSyncHelpText1, restore::kSyncHelpText2}, {"&OK"}, std::nullopt},
        pressed);
  }
  void progress(const restore::RestoreProgress& p, restore::RestoreProgress::Event what) override {
    r_.desktop.dataMoved();
    if (what == restore::RestoreProgress::Event::Restored) {
      if (r_.json) r_.json->element(restoredJson(p.file));
      return;
    }
    if (!r_.desktop.showsProgress()) return;
    r_.desktop.showProgress(meter_.line(p.read, toDo_, p.file, ""), true);
  }
  void busy(bool on) override { r_.desktop.busy(on); }

 private:
  // What the first volume at the source says, as the "Disk Information"
  // window shows it.
  void diskInfo() {
    const restore::FirstRecord first = restore::readFirstRecord(r_.ctx->fs, job_.drive, job_.path);
    if (!first.opened) {
      r_.desktop.message(restore::noBackupFoundBox(first));
      return;
    }
    int pressed = 0;
    (void)r_.desktop.waitFor({"", restore::kDiskInfoTitle, firstRecordLines(first.head), {"C&ontinue"}, std::nullopt}, pressed);
  }

  Run& r_;
  const restore::RestoreJob& job_;
  int64_t toDo_;
  ProgressMeter meter_{"Restoring"};
};

int restoreCommand(Run& r) {
  data::Store& ctx = *r.ctx;
  if (auto end = openTables(r)) return *end;
  TablesOfRun tables(ctx);
  // A copy without a backup identity is told so as it starts.
  if (common::isBlank(backup::backupIdOf(ctx.backupIdentity)))
    r.desktop.message(backup::noBackupIdBox(common::BoxId::NoBackupIdNote));

  if (r.json) {
    r.jsonPlace("source", r.from);
    if (!r.args.to.empty()) r.jsonPlace("into", r.to);
    else r.json->field("into", nullptr);
  }
  restore::RestoreJob job;
  job.drive = Run::cfgDrive(r.from.letter);
  job.path = restore::sourcePath(r.from.path);
  if (!r.args.to.empty()) job.otherLocation = restore::withBackslash(r.to.full());
  // A set the person named, or one going into another directory, overwrites
  // no newer data unasked: it is restored without --older, and the set
  // numbers stay as they are.
  const bool elsewhere = !r.args.to.empty() && r.places.hostOf(r.to.full()) != r.places.hostOf(r.data.full());
  if (!r.args.older && (r.args.set || elsewhere)) {
    const char* why = r.args.set ? "the set named with --set" : "restored into another directory";
    r.desktop.answerBoxes(common::BoxId::OlderSet, common::OK, why);
    r.desktop.answerBoxes(common::BoxId::BringSetNumbersIntoSync, common::No, why);
  }
  job.selective = !r.args.only.empty();
  job.compressMethod = 1;  // zlib images, never the older method
  job.backupId = backup::backupIdOf(ctx.backupIdentity);
  // The system's next set number as the tables were opened with it: a set
  // older than the one before it is warned of.
  job.setNumber = r.cfg->setNumber();
  job.goOnAfterDamage = true;  // nobody to answer: a damaged file is named at the end

  // The files asked for: tagged in the selection table, every other untagged.
  if (job.selective) {
    std::vector<bool> found(r.args.only.size(), false);
    const restore::SelectionFill fill = restore::fillSelections(ctx, job.drive, job.path, [&](const std::string& name) {
      bool tag = false;
      for (std::size_t i = 0; i < r.args.only.size(); ++i) {
        if (common::sameTextNoCase(name, r.args.only[i])) found[i] = tag = true;
      }
      return tag;
    });
    ctx.sels.close();
    using Failure = restore::SelectionFill::Failure;
    if (fill.failure == Failure::NoVolume || fill.failure == Failure::NoLogEntry) {
      return r.fail("the files of the set at " + r.named(r.from) +
                    " cannot be chosen (no volume or no backup log entry for its set); nothing was restored");
    }
    if (fill.failure != Failure::None) {
      return r.fail(std::string(data::SelsTable::kFileName) + ": " + fill.status.text() + "; nothing was restored");
    }
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (!found[i]) missing.push_back(r.args.only[i]);
    }
    if (!missing.empty()) {
      return r.fail("not in the set at " + r.named(r.from) + ": " + common::nameList(missing) +
                    "; nothing was restored");
    }
  }

  // What there is to read, for the progress line: the volumes at the source
  // and, on a floppy drive, as many disks as the log says the set has.
  int64_t toDo = 0;
  if (r.desktop.showsProgress()) {
    const bool removable = ctx.fs.driveType(r.from.letter) == platform::DriveType::Removable;
    toDo = setBytes(ctx.fs, r.from.full(), removable ? loggedDisks(ctx, r.from.full()) : 0);
  }
  ConsoleRestoreHost host(r, job, toDo);
  restore::RestoreEngine engine(ctx, host);
  if (r.json) r.json->beginArray("files");  // each file as it is restored
  const restore::RestoreReport report = engine.run(job);
  r.restored = report;
  r.desktop.clearProgress();
  if (r.json) {
    r.json->endArray();
    r.json->beginArray("not_restored");
    for (const auto& n : report.notRestored) r.json->element(notRestoredJson(n.name, n.why));
    r.json->endArray();
    r.json->field("set", report.setNumber > 0 ? Json(report.setNumber) : Json(nullptr));
    r.json->field("restored", report.files);
    r.json->field("volumes", report.volumes);
    r.json->field("bytes", report.bytes);
    r.json->field("content_checked", report.contentChecked);
    Json unchecked = Json::array();
    for (const std::string& name : report.unchecked) unchecked.push_back(textValue(name));
    r.json->field("restored_unchecked", unchecked);
  }
  std::vector<std::string> notRestored;
  for (const auto& n : report.notRestored) notRestored.push_back(n.name + " (" + n.why + ")");
  if (report.cancelled) {
    // Stopped between records: what was restored is in place, the rest as it was.
    const std::string what = "the restore from " + r.named(r.from) + " was " +
                             platform::stopCause(common::processStop()) + " after " +
                             std::to_string(report.files) + (report.files == 1 ? " file" : " files") +
                             ": every other file is as it was";
    r.desktop.clearProgress();
    r.err << "kestor-cli: " << printable(what) << "\n";
    if (r.json) r.json->error(what);
    r.failure = what;
    return exitcode::Cancelled;
  }
  if (!report.normalEnd) {
    if (!notRestored.empty()) r.err << "kestor-cli: not restored: " << common::nameList(notRestored) << "\n";
    return r.notDone("the restore from " + r.named(r.from) + " did not complete");
  }
  // Every file of the set, or the restore says which were not and fails.
  if (!notRestored.empty()) return r.fail("not restored: " + common::nameList(notRestored));
  if (!r.json)
    r.out << "restore: set " << report.setNumber << " at " << printable(r.named(r.from)) << ": " << report.files
          << (report.files == 1 ? " file" : " files") << " restored "
          << (r.args.to.empty() ? std::string("to where they came from") : "into " + printable(r.named(r.to)))
          << (report.contentChecked ? "" : "; content not checked (no manifest of this set beside it)") << "\n";
  if (!r.json && !report.unchecked.empty())
    r.out << "restored unchecked (before the manifest on the set's last disk was read): "
          << printable(common::nameList(report.unchecked)) << "\n";
  return r.done();
}

// --set N: the set kept in a subdirectory of --from takes its place (placed
// anew: its path may need a drive of its own).
common::Status useKeptSet(Run& r, platform::FileSystem& fs, std::size_t maxPath) {
  data::LogTables log(fs);
  const bool haveLog = log.openForReading().isOk();
  auto found = backup::findKeptSet(fs, haveLog ? &log : nullptr, r.from.full(), *r.args.set);
  log.close();
  if (!found) return found.status();
  auto host = fs.hostPath(found->directory);
  if (!host) return host.status();
  auto placed = r.places.place(host.value(), Need::Existing, maxPath);
  if (!placed) return placed.status();
  r.from = placed.value();
  if (r.json) {
    r.jsonPlace("kept_set", r.from);
    return common::Status::ok();
  }
  r.out << "set " << *r.args.set << ": " << printable(found->directory)
        << (found->throughLog ? " (from the backup log)" : " (by its directory's name)") << "\n";
  return common::Status::ok();
}

// restore and verify --offsite: fetches the set and places its directory as
// --from; for a restore its volumes are checked against its manifest first.
// Returns 0, or the exit code of a run that ends here.
int placeFetched(Run& r, FetchedDir& fetched, std::size_t maxPath) {
  auto got = fetchOffsite(r, fetched);
  if (!got) return r.fail("--offsite " + got.status().text());
  auto from = r.places.place(fetched.host, Need::Existing, maxPath);
  if (!from) return r.fail("--offsite: the temporary directory " + from.status().text());
  r.from = from.value();
  const std::string what = "set " + std::to_string(got->manifest.setNumber) + " (" + got->generation + ") from " +
                           r.args.offsite;
  if (r.args.command == Command::Restore) {
    if (common::Status st = offsite::checkLocalSet(r.places.fs(), r.from.full(), got->manifest); !st)
      return r.fail(what + ": " + st.text() + "; nothing was restored");
  }
  if (r.json) {
    Json o;
    o["remote"] = r.args.offsite;
    o["generation"] = got->generation;
    o["set"] = got->manifest.setNumber;
    r.json->field("offsite", o);
  } else {
    r.out << "offsite: " << printable(what) << " fetched" << (r.args.command == Command::Restore ? " and checked" : "")
          << "\n";
  }
  return 0;
}

// Places the command line's paths, enters the data directory and runs the
// command.
// Whether the data directory has had a complete set lately: a line on
// standard output, and when it has not, a line in the system's log, a
// notification and a mail, and exit 1.
int checkAgeCommand(Run& r) {
  data::Store& ctx = *r.ctx;
  if (common::Status st = ctx.log.openForReading(); !st)
    return r.fail("the backup log of " + r.named(r.data) + " could not be opened: " + st.text());
  auto last = report::lastCompleteSet(ctx.log);
  ctx.log.close();
  if (!last) return r.fail("the backup log of " + r.named(r.data) + " could not be read: " + last.status().text());
  const int days = report::staleDays(ctx.settings);
  const report::AgeCheck check = report::checkAge(last.value(), days, std::time(nullptr));
  r.out << "check-age: " << printable(check.message) << "\n";
  if (!check.stale) return exitcode::Done;
  auto host = r.places.hostOf(r.data.full());
  report::staleAlert("kestor-cli", host ? *host : r.data.full(), report::mailSettings(ctx.settings), days, check,
                    last.value());
  return exitcode::Warnings;
}

// The run line's summary of a restore that ended with `code`.
report::RunSummary restoreRunSummary(Run& r, int code) {
  report::RunSummary run;
  run.program = "kestor-cli";
  run.kind = "restore";
  run.exitCode = code;
  if (auto data = r.places.hostOf(r.data.full())) run.dataDir = *data;
  if (r.from.letter) {
    run.target = r.from.full();
    if (auto host = r.places.hostOf(run.target)) run.targetHost = *host;
  }
  if (r.restored) {
    run.set = r.restored->setNumber;
    run.files = r.restored->files;
    run.bytes = r.restored->bytes;
    run.volumes = r.restored->volumes;
  }
  run.interrupted = code == exitcode::Cancelled && common::processStop().requested();
  if (code != exitcode::Done) run.reason = r.failure;
  return run;
}

// The target kestor.ini names (the nightly run's, set in the "Nightly
// Backup" window); "" when it names none.
std::string settingsTarget(Run& r) {
  auto host = r.places.hostOf(r.data.full());
  if (!host) return "";
  return std::string(common::trimmed(common::IniFile(*host + "/kestor.ini").get("setup", "target")));
}

int runCommand(Run& r, FetchedDir& fetched) {
  const Arguments& args = r.args;
  const Environment& env = r.env;
  // Where things are: all paths first, since a path may need a drive of its own.
  const bool init = args.command == Command::Init;
  auto data = r.places.place(args.data.empty() ? std::string(".") : args.data,
                             init ? Need::LastLevelMissing : Need::Existing, kDataDirMax);
  if (!data) return r.fail("--data " + data.status().text());
  r.data = data.value();
  switch (args.command) {
    case Command::Backup: {
      // Without --to, the target the data directory's settings name (the
      // nightly run's, set in the "Nightly Backup" window).
      std::string target = args.to.empty() ? settingsTarget(r) : args.to;
      if (target.empty()) return r.fail("no target: give --to PATH, or set target= in kestor.ini");
      auto to = r.places.place(target, Need::LastLevelMissing, kTargetMax);
      if (!to) return r.fail((args.to.empty() ? "kestor.ini's target " : "--to ") + to.status().text());
      r.to = to.value();
      if (!args.offsite.empty() && onFloppies(r.to)) return r.fail(std::string("--offsite: ") + backup::kFloppyOffsite);
      break;
    }
    case Command::Restore: {
      if (!args.offsite.empty()) {
        if (int code = placeFetched(r, fetched, kSourceMax)) return code;
      } else {
      // With --set the set lies below --from, placed again once found.
      auto from = r.places.place(args.from, Need::Existing, args.set ? kAnyMax : kSourceMax);
      if (!from) return r.fail("--from " + from.status().text());
      r.from = from.value();
      }
      if (!args.to.empty()) {
        auto to = r.places.place(args.to, Need::LastLevelMissing, kOtherLocationMax);
        if (!to) return r.fail("--to " + to.status().text());
        r.to = to.value();
      }
      break;
    }
    case Command::List: {
      // Sets a backup installed but could not log are looked for there too.
      const std::string target = args.offsite.empty() ? settingsTarget(r) : std::string();
      if (!target.empty())
        if (auto to = r.places.place(target, Need::Existing, kTargetMax)) r.to = to.value();
      break;
    }
    case Command::Verify:
      if (!args.offsite.empty()) {
        if (int code = placeFetched(r, fetched, kAnyMax)) return code;
        break;
      }
      [[fallthrough]];
    case Command::Info: {
      auto from = r.places.place(args.from, Need::Existing, args.command == Command::Info ? kSourceMax : kAnyMax);
      if (!from) return r.fail("--from " + from.status().text());
      r.from = from.value();
      break;
    }
    default:
      break;
  }
  platform::FileSystem* fs = &r.places.fs();
  if (init && !fs->isDirectory(r.data.full())) {
    common::Status made = fs->makeDir(r.data.full());
    if (!made) return r.fail(r.named(r.data) + ": " + made.text());
  }
  // A restore into another directory makes its last level, as a backup does.
  if (args.command == Command::Restore && !args.to.empty() && !fs->isDirectory(r.to.full())) {
    common::Status made = fs->makeDir(r.to.full());
    if (!made) return r.fail("--to " + r.named(r.to) + ": " + made.text());
  }
  if (common::Status st = fs->setCurrentDir(r.data.full()); !st)
    return r.fail(r.named(r.data) + ": " + st.text());
  if ((args.command == Command::Restore || args.command == Command::Verify) && args.set && args.offsite.empty()) {
    if (common::Status st = useKeptSet(r, *fs, args.command == Command::Restore ? kSourceMax : kAnyMax); !st)
      return r.fail("--set " + st.text());
    fs = &r.places.fs();  // with the drive the set's directory may have needed
    if (common::Status st = fs->setCurrentDir(r.data.full()); !st)
      return r.fail(r.named(r.data) + ": " + st.text());
  }

  r.ctx = std::make_unique<data::Store>(*fs, env.backupIdentity);
  switch (args.command) {
    case Command::Init: return initCommand(r);
    case Command::List: return args.offsite.empty() ? list(r) : listOffsite(r);
    case Command::Info: return info(r);
    case Command::Verify: return verify(r);
    case Command::Backup: {
      // Every backup leaves one line in the system's log (and a failed one,
      // or one whose off-site copy failed, a notification on the desktop).
      // The engine made the off-site copy before it let go of the target.
      const int code = offsiteCopy(r, backupCommand(r));
      report::reportUnattendedRun(backupRunSummary(r, code));
      return code;
    }
    case Command::Restore: {
      // A restore leaves its line in the system's log too (and one that did
      // not complete a notification).
      const int code = restoreCommand(r);
      report::reportUnattendedRun(restoreRunSummary(r, code));
      return code;
    }
    case Command::CheckAge: return checkAgeCommand(r);
    case Command::Help: break;
  }
  return exitcode::Done;
}

}  // namespace

int runCli(const std::vector<std::string>& argv, std::istream& in, std::ostream& out, std::ostream& errStream,
           const Environment& env) {
  Parsed parsed = parseArguments(argv);
  if (!parsed.error.empty()) {
    errStream << "kestor-cli: " << parsed.error << "\nTry \"kestor-cli --help\".\n";
    // A script that asked for JSON gets it even for a line it got wrong.
    if (std::find(argv.begin(), argv.end(), "--json") != argv.end()) {
      JsonDocument json(out, nullptr);
      json.error(parsed.error);
      json.finish(exitcode::Usage);
    }
    return exitcode::Usage;
  }
  const Arguments& args = parsed.args;
  if (args.version) {
    out << versionText() << "\n";
    return exitcode::Done;
  }
  if (args.command == Command::Help) {
    out << helpText(args.helpFor);
    return exitcode::Done;
  }
  // Only a backup and a restore stop at their next record and clean up; the
  // other commands write nothing to clean up and end at once.
  platform::endAtOnceOnStopSignal(args.command != Command::Backup && args.command != Command::Restore);
  FetchedDir fetched;  // removed after the run, whatever its end
  Run r(args, in, out, errStream, env);
  const int code = runCommand(r, fetched);
  // Whatever the command wrote, the document ends with the run's outcome.
  if (r.json) r.json->finish(code);
  return code;
}

}  // namespace kestor::cli
