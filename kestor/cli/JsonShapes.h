#pragma once
// The objects kestor-cli --json writes for what its commands report: a set
// of the backup log, a file of a set, a file's verdict, a volume's first
// record, a file backed up or restored. The README describes each.

#include <optional>
#include <string>

#include "kestor/archive/Record.h"
#include "kestor/cli/Json.h"
#include "kestor/restore/VerifyEngine.h"
#include "kestor/data/Queues.h"
#include "kestor/data/Records.h"

namespace kestor::cli {

// "key": the drive-letter path, "key_host": its host path or null.
void putPlace(Json& object, const std::string& key, const std::string& drivePath,
              const std::optional<std::string>& host);

// A set row of the log (DMROGM).
Json setJson(const data::DMROGMRecord& set, const std::optional<std::string>& destinationHost);
// A file row of a set (DMROGI).
Json itemJson(const data::DMROGIRecord& item);
// What verify found of a stored file.
Json verdictJson(const restore::FileVerdict& verdict);
// A volume that does not match the set's manifest, or is missing.
Json damagedVolumeJson(const archive::VolumeCheck& volume);
// The first record of a volume, as Disk Info shows it.
Json volumeJson(const archive::FHEAD& head);
// A file of a backup's list; `stored`: it went into the set whole.
Json backedUpJson(const data::FileListEntry& entry, bool stored);
// A file a restore put in place, or one it did not restore (`why`).
Json restoredJson(const std::string& name);
Json notRestoredJson(const std::string& name, const std::string& why);

}  // namespace kestor::cli
