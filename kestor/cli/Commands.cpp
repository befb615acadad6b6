#include "kestor/cli/Commands.h"

#include <cstdarg>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/archive/Volume.h"
#include "kestor/backup/BackupEngine.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/RestoreEngine.h"
#include "kestor/cli/Arguments.h"
#include "kestor/cli/ConsoleDesktop.h"
#include "kestor/cli/Places.h"
#include "kestor/compressing/Compressing.h"
#include "kestor/cli/Verify.h"
#include "kestor/data/Context.h"
#include "kestor/data/SetUp.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/archive/Codec.h"
#include "kestor/restore/Source.h"
#include "kestor/shell/Main.h"
#include "kestor/shell/Program.h"
#include "platform/Errors.h"

namespace kestor::cli {

namespace {

namespace err = platform::err;

// Field lengths the placed paths must fit.
constexpr std::size_t kDataDirMax = 124;  // GLO:DATADIR less the drive
constexpr std::size_t kPathMax = 60;      // GLO:PATH
constexpr std::size_t kOverrideMax = 78;  // GLO:OVERRIDEPATH less the drive
constexpr std::size_t kAnyMax = 240;      // a directory only this program reads

// One run of a command: its arguments, its streams, the places, the console
// and the context of the engines.
struct Run {
  Run(const Arguments& args, std::istream& in, std::ostream& out, std::ostream& errStream,
      const Environment& env)
      : args(args), out(out), err(errStream), env(env), places(env.drives),
        desktop(in, errStream,
                ConsoleOptions{args.yes, args.quiet, env.terminal, !env.inputTerminal,
                               common::UnattendedPolicy{args.older}}) {}

  const Arguments& args;
  std::ostream& out;
  std::ostream& err;
  const Environment& env;
  Places places;
  ConsoleDesktop desktop;
  DriveDir data, from, to;
  std::unique_ptr<data::Context> ctx;

  int fail(const std::string& text) {
    desktop.clearProgress();
    err << "kestor-cli: " << printable(text) << "\n";
    return exitcode::Failed;
  }

  // The exit code of a run that did not get to its end.
  int notDone(const std::string& what) {
    desktop.clearProgress();
    err << "kestor-cli: " << printable(what) << "\n";
    if (int stopped = desktop.unattendedStop()) return stopped;
    return desktop.declined() ? exitcode::Cancelled : exitcode::Failed;
  }

  // Done; with warnings when a message told of something gone wrong on the way.
  int done() const { return desktop.warningsShown() > 0 ? exitcode::Warnings : exitcode::Done; }

  // CFG DRIVE for a drive letter: "1" for A:, "2" for B:, else the letter.
  static std::string cfgDrive(char letter) {
    if (letter == 'A') return "1";
    if (letter == 'B') return "2";
    return std::string(1, letter);
  }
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

int list(Run& r) {
  data::Context& ctx = *r.ctx;
  common::Status st = ctx.log.openForReading();
  if (!st) return r.fail(std::string(data::LogTables::kFileName) + ": " + st.text());
  if (!r.args.set) {
    auto sets = ctx.log.sets(data::LogTables::SetOrder::BySetId, 0, -1);
    if (!sets) return r.fail(std::string(data::LogTables::kFileName) + ": " + sets.status().text());
    r.out << "   SET        DATE     TIME  FILES         BYTES  DISKS  DESTINATION\n";
    for (const data::DMROGMRecord& s : sets.value()) {
      r.out << columns("%6d  %10s  %7s  %5d  %12d  %5d  ", s.SETID, trimmedD2(s.DATE).c_str(),
                       trimmedT3(s.TIME).c_str(), s.TOTALFILES, s.TOTALBYTES, s.TOTALDISKS)
            << printable(common::rtrim(s.DESTINATION)) << "\n";
    }
    return exitcode::Done;
  }
  const int32_t setId = *r.args.set;
  auto found = ctx.log.findSet(setId);
  if (!found) return r.fail(std::string(data::LogTables::kFileName) + ": " + found.status().text());
  if (!found.value()) return r.fail("set " + std::to_string(setId) + " is not in the backup log");
  auto items = ctx.log.items(setId, 0, -1);
  if (!items) return r.fail(std::string(data::LogTables::kFileName) + ": " + items.status().text());
  r.out << "FILE                                            DATE     TIME         BYTES\n";
  for (const data::DMROGIRecord& i : items.value()) {
    r.out << columns("%-40s  %10s  %7s  %12d", printable(common::rtrim(i.FILENAME)).c_str(),
                     trimmedD2(i.DATE).c_str(), trimmedT3(i.TIME).c_str(), i.FILESIZE)
          << "\n";
  }
  return exitcode::Done;
}

// ---------------------------------------------------------------------------
// info

int info(Run& r) {
  data::Context& ctx = *r.ctx;
  ctx.CFG.DRIVE = Run::cfgDrive(r.from.letter);
  ctx.glo.PATH = r.from.path;
  bool shown = false;
  std::string notVolume;  // the file read when it is not a volume
  r.desktop.onWindow(restore::DiskInfo::kProcedure, [&](common::Window& w) {
    shown = true;
    auto* window = dynamic_cast<restore::DiskInfo*>(&w);
    r.desktop.clearProgress();
    if (window && !archive::canStartVolume(window->head())) {
      notVolume = window->volume();
    } else {
      if (window) r.out << "Volume: " << printable(window->volume()) << "\n";
      for (const std::string& line : windowTexts(w)) r.out << line << "\n";
    }
    w.accepted(restore::DiskInfo::kOk);
  });
  restore::diskInfo(ctx);
  if (!shown) return r.notDone("no volume could be read at " + r.from.full());
  if (!notVolume.empty())
    return r.fail(notVolume + " is not a volume of a backup set: its first record is not a file header, a "
                              "continuation or an end record");
  return exitcode::Done;
}

// ---------------------------------------------------------------------------
// verify

int verify(Run& r) {
  data::Context& ctx = *r.ctx;
  platform::FileSystem& fs = ctx.fs;
  const bool removable = fs.driveType(r.from.letter) == platform::DriveType::Removable;
  bool cancelled = false;
  auto open = [&](int n) -> common::Result<archive::VolumeReader> {
    const std::string name = archive::volumeName(r.from.full(), n);
    for (;;) {
      auto opened = archive::VolumeReader::open(fs, name);
      if (opened || n == 1 || !removable) return opened;
      const int code = opened.code();
      if (code != err::FileNotFound && code != err::PathNotFound && code != err::NotReady) return opened;
      common::MessageBox box;
      box.id = common::BoxId::InsertDisk;
      box.caption = "Insert Disk " + std::to_string(n);
      box.text = "Please insert disk " + std::to_string(n) + " of the set (" + name + ": " +
                 opened.status().text() + ")";
      box.icon = common::Icon::Question;
      box.buttons = common::OK | common::Cancel;
      box.defaultButton = common::Cancel;
      if (r.desktop.message(box) != common::OK) {
        cancelled = true;
        return common::Status::error(opened.code(), "disk " + std::to_string(n) + " did not come");
      }
    }
  };
  VerifyOptions options;
  options.compare = r.args.compare;
  options.backupIdentity = r.env.backupIdentity;
  VerifyReport report = verifySet(fs, open, options, [&](const FileVerdict& v) {
    r.desktop.clearProgress();
    r.out << printable(verdictLine(v)) << "\n";
    r.out.flush();
  });
  r.desktop.clearProgress();
  const int files = report.ok + report.differs + report.damaged;
  std::string counts = std::to_string(files) + (files == 1 ? " file" : " files") + ": " +
                       std::to_string(report.ok) + " ok, " + std::to_string(report.differs) + " differ, " +
                       std::to_string(report.damaged) + " damaged";
  if (!report.set) {
    const std::string where = report.volumes > 0 ? "set " + std::to_string(report.SYSID) : r.from.full();
    if (report.volumes == 0) {
      r.err << "kestor-cli: " << printable(archive::volumeName(r.from.full(), 1) + ": " + report.set.text())
            << "\n";
    }
    r.out << (cancelled ? "cancelled  " : "damaged  ") << printable(where + ": " + report.set.text()) << " ("
          << counts << ")\n";
    return cancelled ? exitcode::Cancelled : exitcode::Failed;
  }
  r.out << "set " << report.SYSID << ": " << report.summary.volumes
        << (report.summary.volumes == 1 ? " volume, " : " volumes, ") << counts << "\n";
  if (report.damaged > 0) return exitcode::Failed;
  if (report.differs > 0) return exitcode::Warnings;
  return exitcode::Done;
}

// ---------------------------------------------------------------------------
// backup and restore start as the frame starts.

std::optional<int> startFrame(Run& r, shell::Main& frame) {
  shell::programDefaults(r.ctx->glo);
  if (!frame.start()) return r.notDone("the tables of " + r.data.full() + " could not be opened");
  return std::nullopt;
}

// The backup engine's host on the console: questions through the console's
// answers, the next disk through the volume-change window, progress on the
// terminal line.
class ConsoleBackupHost : public backup::BackupHost {
 public:
  explicit ConsoleBackupHost(Run& r) : r_(r) {}
  int ask(const common::MessageBox& box) override { return r_.desktop.message(box); }
  int32_t nextVolume(int number, archive::VolumeWriter& out,
                     const std::vector<backup::WrittenVolume>& written) override {
    return backup::GetNext::run(*r_.ctx, number, out, written);
  }
  bool compress(const std::string& shortName, const archive::CodecOptions& options) override {
    return archive::zcomp(*r_.ctx, shortName, options);
  }
  void progress(const backup::BackupProgress& p) override {
    r_.desktop.showProgress(ConsoleDesktop::backupLine(p.file, std::to_string(p.total), p.compressing));
  }
  void busy(bool on) override { r_.desktop.busy(on); }

 private:
  Run& r_;
};

int backupCommand(Run& r) {
  data::Context& ctx = *r.ctx;
  // The switch KESTOR is started with for an unattended backup.
  shell::Main frame(ctx, {"/PATH=" + std::string(1, r.to.letter) + ":" + r.to.path}, {});
  if (auto end = startFrame(r, frame)) return *end;
  if (r.args.noCompress) ctx.glo.USECOMPRESS = 0;
  ctx.compressionLevel = r.args.level;
  std::optional<backup::BackupReport> report;
  backup::ReadFileInfo::run(ctx, [&] {
    std::optional<backup::BackupJob> job = backup::BackupProcess::prepare(ctx);
    if (!job) return;
    ConsoleBackupHost host(r);
    backup::BackupEngine engine(ctx, host);
    report = engine.run(*job);
    ctx.lastBackupCompleted = report->completed();
  });
  frame.finish();
  r.desktop.clearProgress();
  if (ctx.lastBackupRefused) return r.fail("the backup to " + r.to.full() + " was refused; nothing was written");
  if (!report || !report->completed()) {
    const std::string what = "the backup to " + r.to.full() + " did not complete";
    if (report && report->outcome == backup::BackupReport::Outcome::Cancelled && !r.desktop.unattendedStop()) {
      r.err << "kestor-cli: " << printable(what) << "\n";
      return backup::exitCodeOf(*report);
    }
    return r.notDone(what);
  }
  r.out << "backup: set " << report->setNumber << " written to " << r.to.full() << ": " << report->files
        << (report->files == 1 ? " file, " : " files, ") << report->sourceBytes << " bytes (" << report->bytes
        << " written on " << report->volumes << (report->volumes == 1 ? " volume)" : " volumes)") << "\n";
  for (const std::string& note : report->notes) r.out << "backup: " << note << "\n";
  if (!ctx.lastBackupLeftOut.empty()) return exitcode::Warnings;
  return r.done();
}

// The restore engine's host on the console.
class ConsoleRestoreHost : public restore::RestoreHost {
 public:
  ConsoleRestoreHost(Run& r, const restore::RestoreJob& job) : r_(r), job_(job) {}
  int ask(const common::MessageBox& box) override { return r_.desktop.message(box); }
  int32_t nextVolume(restore::InFile& in, int32_t disk, int32_t expectedSet, int32_t firstVolumeSet,
                     const std::string& lastHeaderName) override {
    // A volume that lies beside the others is taken at once.
    const bool beside = r_.ctx->fs.exists(restore::volumeName(job_.drive, job_.path, disk));
    r_.desktop.onWindow(restore::GetNext2::kProcedure, [beside](common::Window& w) {
      if (beside) w.accepted(restore::GetNext2::kOk);
    });
    return restore::getNext2(*r_.ctx, in, disk, expectedSet, firstVolumeSet, lastHeaderName);
  }
  void syncHelp() override { restore::syncHelp(*r_.ctx); }
  void progress(const restore::RestoreProgress& p, restore::RestoreProgress::Event) override {
    r_.desktop.showProgress(ConsoleDesktop::restoreLine("Restoring " + p.file, std::to_string(p.total)));
  }
  void busy(bool on) override { r_.desktop.busy(on); }

 private:
  Run& r_;
  const restore::RestoreJob& job_;
};

int restoreCommand(Run& r) {
  data::Context& ctx = *r.ctx;
  shell::Main frame(ctx, {}, {});
  if (auto end = startFrame(r, frame)) return *end;

  restore::RestoreJob job;
  job.drive = Run::cfgDrive(r.from.letter);
  job.path = restore::sourcePath(r.from.path);
  if (!r.args.to.empty()) job.otherLocation = restore::withBackslash(r.to.full());
  job.selective = !r.args.only.empty();
  job.compressMethod = ctx.glo.COMPRESSMETHOD;
  job.backupId = common::cut(ctx.backupIdentity, data::glolen::BACKUPID);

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
      frame.finish();
      return r.fail("the files of the set at " + r.from.full() +
                    " cannot be chosen (no volume or no backup log entry for its set); nothing was restored");
    }
    if (fill.failure != Failure::None) {
      frame.finish();
      return r.fail(std::string(data::SelsTable::kFileName) + ": " + fill.status.text() + "; nothing was restored");
    }
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (!found[i]) missing.push_back(r.args.only[i]);
    }
    if (!missing.empty()) {
      frame.finish();
      return r.fail("not in the set at " + r.from.full() + ": " + common::nameList(missing) +
                    "; nothing was restored");
    }
  }

  ConsoleRestoreHost host(r, job);
  restore::RestoreEngine engine(ctx, host);
  const restore::RestoreReport report = engine.run(job);
  frame.finish();
  r.desktop.clearProgress();
  std::vector<std::string> notRestored;
  for (const auto& n : report.notRestored) notRestored.push_back(n.name + " (" + n.why + ")");
  if (!report.normalEnd) {
    if (!notRestored.empty()) r.err << "kestor-cli: not restored: " << common::nameList(notRestored) << "\n";
    return r.notDone("the restore from " + r.from.full() + " did not complete");
  }
  // Every file of the set, or the restore says which were not and fails.
  if (!notRestored.empty()) return r.fail("not restored: " + common::nameList(notRestored));
  r.out << "restore: set " << report.setNumber << " at " << r.from.full() << ": " << report.files
        << (report.files == 1 ? " file" : " files") << " restored "
        << (r.args.to.empty() ? std::string("to where they came from") : "into " + r.to.full()) << "\n";
  return r.done();
}

}  // namespace

int runCli(const std::vector<std::string>& argv, std::istream& in, std::ostream& out, std::ostream& errStream,
           const Environment& env) {
  Parsed parsed = parseArguments(argv);
  if (!parsed.error.empty()) {
    errStream << "kestor-cli: " << parsed.error << "\nTry \"kestor-cli --help\".\n";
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
  Run r(args, in, out, errStream, env);

  // Where things are: all paths first, since a path may need a drive of its own.
  const bool init = args.command == Command::Init;
  auto data = r.places.place(args.data.empty() ? std::string(".") : args.data,
                             init ? Need::LastLevelMissing : Need::Existing, kDataDirMax);
  if (!data) return r.fail("--data " + data.status().text());
  r.data = data.value();
  switch (args.command) {
    case Command::Backup: {
      auto to = r.places.place(args.to, Need::LastLevelMissing, kPathMax);
      if (!to) return r.fail("--to " + to.status().text());
      r.to = to.value();
      break;
    }
    case Command::Restore: {
      auto from = r.places.place(args.from, Need::Existing, kPathMax);
      if (!from) return r.fail("--from " + from.status().text());
      r.from = from.value();
      if (!args.to.empty()) {
        auto to = r.places.place(args.to, Need::Existing, kOverrideMax);
        if (!to) return r.fail("--to " + to.status().text());
        r.to = to.value();
      }
      break;
    }
    case Command::Verify:
    case Command::Info: {
      auto from = r.places.place(args.from, Need::Existing, args.command == Command::Info ? kPathMax : kAnyMax);
      if (!from) return r.fail("--from " + from.status().text());
      r.from = from.value();
      break;
    }
    default:
      break;
  }
  platform::FileSystem& fs = r.places.fs();
  if (init && !fs.isDirectory(r.data.full())) {
    common::Status made = fs.makeDir(r.data.full());
    if (!made) return r.fail(r.data.full() + ": " + made.text());
  }
  if (common::Status st = fs.setCurrentDir(r.data.full()); !st)
    return r.fail(r.data.full() + ": " + st.text());

  r.ctx = std::make_unique<data::Context>(r.desktop, fs, env.positionsFile, env.backupIdentity);
  switch (args.command) {
    case Command::Init: return initCommand(r);
    case Command::List: return list(r);
    case Command::Info: return info(r);
    case Command::Verify: return verify(r);
    case Command::Backup: return backupCommand(r);
    case Command::Restore: return restoreCommand(r);
    case Command::Help: break;
  }
  return exitcode::Done;
}

}  // namespace kestor::cli
