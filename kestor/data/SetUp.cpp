#include "kestor/data/SetUp.h"

#include "common/FixedText.h"
#include "kestor/data/Drive.h"
#include "platform/Errors.h"

namespace kestor::data {

namespace err = platform::err;

namespace {

CFGRecord firstCfgRow() {
  CFGRecord row;
  row.SYSID = 1;
  row.SPARE11 = 1;
  row.DRIVE = "1";
  return row;
}

Status setUpCfg(CfgTable& cfg, TableSetUp& t) {
  Status st = cfg.open();
  if (st.isOk()) {
    auto row = cfg.first();
    if (row.isOk()) {
      t.outcome = TableSetUp::Outcome::Kept;
      t.nextSet = row.value().SPARE11;
    } else if (row.code() == err::HandleEof) {
      st = cfg.add(firstCfgRow());
      t.outcome = TableSetUp::Outcome::RowAdded;
      t.nextSet = 1;
    } else {
      st = row.status();
    }
    cfg.close();
    return st;
  }
  if (st.code() == err::SharingViolation) return st;
  st = cfg.create(&t.movedAside);
  t.keptAside = !t.movedAside.empty();
  if (st.isOk()) st = cfg.open();
  if (st.isOk()) st = cfg.add(firstCfgRow());
  cfg.close();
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
  const char floppy = chosen.removable() ? chosen.letter() : 0;
  if (floppy == 0) return common::isBlank(drive) ? std::string("C") : drive;
  if (fs.driveType(floppy) != platform::DriveType::NotReady) return drive;
  for (char l = 'C'; l <= 'Z'; ++l)
    if (fs.driveType(l) != platform::DriveType::NotReady) return std::string(1, l);
  return "C";
}

bool isNewDataDirectory(platform::FileSystem& fs) {
  return !fs.exists(CfgTable::kFileName) && !fs.exists(LogTables::kFileName);
}

}  // namespace kestor::data
