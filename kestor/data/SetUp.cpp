/*
 * Brings a data directory's tables into being in two ways. setUpTables asks nothing: it takes CFG,
 * the log and the selection list in turn, stops at the first failure and leaves them closed.
 * openTablesForRun is the start of a run: it puts its questions and errors through a callback and,
 * on success, returns with the log and CFG open. In both, a sharing violation on CFG means that
 * the table is in use, not that it is missing, so no new one is made in its place.
 */
#include "kestor/data/SetUp.h"

#include "common/FixedText.h"
#include "kestor/data/Drive.h"
#include "platform/Errors.h"

namespace kestor::data {

namespace err = platform::err;

namespace {

// The single row of a new CFG. openOrCreateCfg below fills in the same values itself, so a change
// here belongs there too.
CFGRecord firstCfgRow() {
  CFGRecord row;
  row.SYSID = 1;
  row.SPARE11 = 1;
  row.DRIVE = Drive::ofLetter('A').choice();
  return row;
}

// Three cases: a table with a row is kept, a table without one gets its row, and a file that is
// missing or does not open is replaced by a new table.
Status setUpCfg(CfgTable& cfg, TableSetUp& t) {
  Status st = cfg.open();
  if (st.isOk()) {
    auto row = cfg.first();
    if (row.isOk()) {
      t.outcome = TableSetUp::Outcome::Kept;
      t.nextSet = row.value().SPARE11;
    } else if (row.code() == err::HandleEof) {
      // The table is sound but empty, as when an earlier run ended between create and add.
      st = cfg.add(firstCfgRow());
      t.outcome = TableSetUp::Outcome::RowAdded;
      t.nextSet = 1;
    } else {
      st = row.status();
    }
    cfg.close();
    return st;
  }
  // A table held elsewhere is only in use; create would move it aside together with its set
  // number.
  if (st.code() == err::SharingViolation) return st;
  // create renames whatever is at the name and leaves the new table closed, so it has to be opened
  // before the row can be added.
  st = cfg.create(&t.movedAside);
  t.keptAside = !t.movedAside.empty();
  if (st.isOk()) st = cfg.open();
  if (st.isOk()) st = cfg.add(firstCfgRow());
  cfg.close();
  // Set on failure too, but setUpTables then drops this entry and reports only the status and the
  // file.
  t.outcome = TableSetUp::Outcome::Created;
  t.nextSet = 1;
  return st;
}

Status setUpLog(LogTables& log, TableSetUp& t) {
  Status st = log.createMovingAside(&t.movedAside);
  t.keptAside = !t.movedAside.empty();
  if (st.isOk()) {
    t.outcome = TableSetUp::Outcome::Created;
    return st;
  }
  // createMovingAside gives this code only when the file there is one of our logs, so here it is a
  // success.
  if (st.code() == err::FileExists) {
    t.outcome = TableSetUp::Outcome::Kept;
    return Status::ok();
  }
  return st;
}

Status setUpSels(SelsTable& sels, TableSetUp& t) {
  Status st = sels.open();
  if (st.isOk()) {
    sels.close();
    t.outcome = TableSetUp::Outcome::Kept;
    return st;
  }
  if (st.code() == err::SharingViolation) return st;
  // A scratch table the picker refills: a damaged or foreign one is set aside.
  t.keptAside = st.code() == err::InvalidData;
  // Does nothing when there is no file, renames a foreign one and deletes one of ours. The new
  // name is not handed back, so movedAside stays empty even when keptAside is set.
  st = sels.removeFile();
  if (st.isOk()) st = sels.create();
  t.outcome = TableSetUp::Outcome::Created;
  return st;
}

}  // namespace

SetUpResult setUpTables(Store& ctx) {
  SetUpResult result;
  struct Step {
    const char* file;
    std::function<Status(TableSetUp&)> run;
  };
  const Step steps[] = {
      {CfgTable::kFileName, [&](TableSetUp& t) { return setUpCfg(ctx.cfg, t); }},
      {LogTables::kFileName, [&](TableSetUp& t) { return setUpLog(ctx.log, t); }},
      {SelsTable::kFileName, [&](TableSetUp& t) { return setUpSels(ctx.sels, t); }},
  };
  for (const Step& step : steps) {
    TableSetUp t;
    t.file = step.file;
    Status st = step.run(t);
    // Tables finished before the failure stay in the result; the failed one appears only as
    // failedFile.
    if (!st.isOk()) {
      result.status = st;
      result.failedFile = step.file;
      return result;
    }
    result.tables.push_back(t);
  }
  return result;
}

std::string offeredDrive(platform::FileSystem& fs, std::string_view cfgDrive) {
  const std::string drive(common::rtrim(cfgDrive));
  const Drive chosen = Drive::ofChoice(drive);
  // 0 stands for a choice that is not a floppy; such a choice is returned without asking whether
  // the drive is there.
  const char floppy = chosen.removable() ? chosen.letter() : 0;
  if (floppy == 0) return common::isBlank(drive) ? std::string("C") : drive;
  // The choice goes back as it came: "1" stays "1", not "A". With A: not ready and D: the first
  // drive mapped from C: on, "1" gives "D".
  if (fs.driveType(floppy) != platform::DriveType::NotReady) return drive;
  for (char l = 'C'; l <= 'Z'; ++l)
    if (fs.driveType(l) != platform::DriveType::NotReady) return std::string(1, l);
  return "C";
}

bool isNewDataDirectory(platform::FileSystem& fs) {
  return !fs.exists(CfgTable::kFileName) && !fs.exists(LogTables::kFileName);
}

}  // namespace kestor::data

namespace kestor::data {

namespace {

using common::Icon;
using common::MessageBox;

const char* kCfgMissingText =
    "The Configuration File (which stores the last used set number) cannot be found.||"
    "If you answer Yes a new file will be created. It will have a set number of 1.||"
    "Do you want to create CFG.TPS?";

const char* kCfgCreateErrorText =
    "An error occurred creating CFG.TPS!  Please contact your software supplier or helpline.";

MessageBox secondCopy(const common::Status& st) {
  return MessageBox::plain(common::BoxId::SecondCopy,
                           "error: " + std::string(common::rtrim(st.text())) + " Do not run more than one copy!");
}

// CFG opened, or created on request; false when the run must end.
bool openOrCreateCfg(Store& store, const std::function<int(const MessageBox&)>& ask) {
  common::Status st = store.cfg.open();
  if (st.isOk()) return true;
  if (st.code() == platform::err::SharingViolation) {
    // Held by a running copy: creating a new table here would throw away the
    // set number, so this start ends as a second copy does.
    ask(secondCopy(st));
    return false;
  }
  MessageBox question = MessageBox::of(common::BoxId::CfgMissing, kCfgMissingText, "Cannot Find CFG.TPS!",
                                       Icon::Question, common::Yes | common::No);
  // Any answer but Yes ends the start with nothing created.
  if (ask(question) != common::Yes) return false;
  std::string movedAside;
  st = store.cfg.create(&movedAside);
  if (st.isOk()) {
    if (!movedAside.empty()) {
      MessageBox kept =
          MessageBox::of(common::BoxId::CfgMovedAside,
                         "The file CFG.TPS could not be read as a configuration file. It has been kept as " +
                             movedAside + " and a new CFG.TPS has been created.",
                         "Cannot Find CFG.TPS!", Icon::Information, common::OK);
      ask(kept);
    }
    st = store.cfg.open();
  }
  // One chain of steps: a failure in create, open or add skips the rest and ends in the same error
  // box.
  if (st.isOk()) {
    CFGRecord row;
    row.SYSID = 1;
    row.SPARE11 = 1;
    row.DRIVE = Drive::ofLetter('A').choice();
    st = store.cfg.add(row);
  }
  if (!st.isOk()) {
    MessageBox err = MessageBox::of(common::BoxId::CfgCreateError, kCfgCreateErrorText, "Error creating CFG.TPS!",
                                    Icon::Stop, common::Cancel);
    ask(err);
    // The table is open here when only add failed.
    store.cfg.close();
    return false;
  }
  return true;
}

}  // namespace

std::optional<CFGRecord> openTablesForRun(Store& store, const std::function<int(const MessageBox&)>& ask) {
  if (!openOrCreateCfg(store, ask)) return std::nullopt;
  // The first open only made sure CFG exists; it is held again once the log
  // is open.
  store.cfg.close();
  // The backup log for the run's lifetime.
  common::Status st = store.log.open();
  // CFG was closed above, so nothing is left open on this way out.
  if (!st.isOk()) {
    MessageBox err =
        MessageBox::of(common::BoxId::FileAccessError,
                       std::string("File ") + LogTables::kFileName + " could not be opened.  Error: " + st.text() + ".",
                       "File Access Error", Icon::Stop, common::OK);
    ask(err);
    return std::nullopt;
  }
  // CFG held from here on (no second copy starts); its row read.
  std::optional<CFGRecord> row;
  st = store.cfg.open();
  if (st.isOk()) {
    auto first = store.cfg.first();
    if (first.isOk()) row = first.value();
    else st = first.status();
  }
  // Past this check row holds a value, since first fails on a table without one.
  if (!st.isOk()) {
    ask(secondCopy(st));
    store.log.close();
    store.cfg.close();
    return std::nullopt;
  }
  // A settings file of a first start is marked valid, with no path yet.
  if (store.settings.get("valid").empty()) {
    store.settings.put("valid", "valid");
    store.settings.put("path", "");
  }
  return row;
}

}  // namespace kestor::data
