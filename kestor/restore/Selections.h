#pragma once
// The selection table (DMRSels) of a restore of chosen files, filled from
// the backup log's files of the set at the source: the picker
// (PickRestoreFiles) and kestor-cli's restore --only fill it alike. The
// restore engine then skips the stored files whose row is untagged.

#include <cstdint>
#include <functional>
#include <string>

#include "common/Status.h"
#include "kestor/data/Store.h"

namespace kestor::restore {

// How filling the selection table went.
struct SelectionFill {
  enum class Failure { None, NoVolume, RemoveFailed, CreateFailed, NoLogEntry, FillFailed };
  Failure failure = Failure::None;
  common::Status status;  // the failing call's status
  int32_t setId = 0;      // the set number read from the volume
  std::string volume;     // the volume read (or tried)
};

// Finds a volume of the set at `cfgDrive` and `path` (the fill names the one
// read), takes the set number from its first record, and fills
// DMRSels afresh, in one transaction, with every file the log lists for that
// set; a file is tagged when `tag(name)` says so. DMRSels is left open when
// it succeeds, closed when it does not (except after RemoveFailed).
SelectionFill fillSelections(data::Store& store, const std::string& cfgDrive, const std::string& path,
                             const std::function<bool(const std::string&)>& tag);

}  // namespace kestor::restore
