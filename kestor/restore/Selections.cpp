/*
 * Rebuilds the selection table for one backup set. The set number comes from the first record of a
 * volume, the file list from the backup log, and the tag of each row from the caller's function.
 * The volume is read before the table is touched, so a failure there leaves the earlier rows in
 * place.
 */
#include "kestor/restore/Selections.h"

#include "common/FixedText.h"
#include "kestor/archive/Record.h"
#include "kestor/data/Queues.h"
#include "kestor/restore/VolumeInfo.h"
#include "kestor/restore/Source.h"

namespace kestor::restore {

using common::Status;

SelectionFill fillSelections(data::Store& store, const std::string& drive, const std::string& path,
                             const std::function<bool(const std::string&)>& tag) {
  SelectionFill fill;
  using Failure = SelectionFill::Failure;
  (void)store.sels.open();
  // The set number is all that is taken from the volume.
  const FirstRecord first = readFirstRecord(store.fs, drive, path, 90);
  const std::string& name = first.volume;
  fill.volume = name;
  if (!first.opened) {
    store.sels.close();
    return {Failure::NoVolume, first.opened, 0, name};
  }
  fill.setId = first.head.SYSID;

  // From here on the earlier selection is lost: a set missing from the log is noticed only after
  // the table has been recreated, and leaves it empty.
  Status st = store.sels.removeFile();
  if (!st) return {Failure::RemoveFailed, st, fill.setId, name};
  st = store.sels.create();
  if (st) st = store.sels.open();
  if (!st) {
    store.sels.close();
    return {Failure::CreateFailed, st, fill.setId, name};
  }
  auto set = store.log.findSet(fill.setId);
  if (!set || !set.value()) {
    store.sels.close();
    // A failed lookup passes on its own status, but a set that is simply not in the log gives an
    // ok status. Callers must therefore test `failure`, not `status`.
    return {Failure::NoLogEntry, set ? Status::ok() : set.status(), fill.setId, name};
  }
  // One transaction: the table holds every file of the set, or none.
  st = store.sels.transaction([&]() -> Status {
    auto items = store.log.items(fill.setId, 0, -1);
    if (!items) return items.status();
    for (const data::DMROGIRecord& item : items.value()) {
      data::DMRSelsRecord row;
      row.FILENAME = item.FILENAME;
      row.FILEDATE = item.DATE;
      row.TIME = item.TIME;
      row.FILESIZE = item.FILESIZE;
      row.TAGFIELD = tag(std::string(common::rtrim(item.FILENAME))) ? "1" : "0";
      Status added = store.sels.add(row);
      if (!added) return added;
    }
    return Status::ok();
  });
  if (!st) {
    store.sels.close();
    return {Failure::FillFailed, st, fill.setId, name};
  }
  return fill;
}

}  // namespace kestor::restore
