#pragma once
// The off-site copy a backup ends with. Once the new set is complete
// (installed, synced, read back when asked, logged) and the old generations
// are pruned, every complete set at the target that is not yet on the remote
// is copied there and checked, and the remote's oldest generations beyond the
// number kept are removed (kestor/offsite/Offsite.h does the work through
// rclone). The engine makes the copy itself, while it still holds the
// target's lock and before its closing box, so that KESTOR's window, its
// unattended /PATH run and kestor-cli all copy the same way.
//
// A copy that fails never touches the local sets: the run is done with a
// warning (exit code 1), or failed (2) when the remote's bytes were found
// damaged, and the next backup copies every complete set still missing there.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestor/data/Settings.h"
#include "kestor/offsite/Offsite.h"
#include "platform/FileSystem.h"

namespace kestor::backup {

// Why no copy is made of a set on A: or B:.
constexpr const char* kFloppyOffsite =
    "off-site copies are made of sets written to a directory, not to floppies (their volumes leave the drive)";

// What the copy is to do.
struct OffsiteJob {
  std::string remote;  // REMOTE:PATH as rclone names it; "" no copy
  int keep = offsite::kDefaultKeep;  // the generations kept there (1 or more)
};

// The copy of kestor.ini's "offsite" (section "setup"), or of `remote` when
// the command line gave one, keeping kestor.ini's "offsite_keep", or `keep`
// when the command line gave it, else the sets kept here (`localKeep` above
// 0), else 7; at most the sets kept here can be (BackupEngine::kMaxKeep).
OffsiteJob offsiteJob(data::Settings& settings, const std::string& remote, std::optional<int> keep, int localKeep);

// How the copy went.
struct OffsiteReport {
  std::string remote;
  int keep = 0;
  std::vector<offsite::SentSet> sent;  // copies made and checked, oldest first
  std::vector<std::string> removed;    // generations removed from the remote
  int pending = 0;                     // complete sets still not off-site
  std::string error;                   // why the copy failed; "" it did not
  bool damaged = false;                // a copy's bytes were found wrong on the remote

  bool failed() const { return !error.empty(); }
};

// How far the copy has come: the generation sent, its bytes sent of those
// to send.
using OffsiteProgress = std::function<void(const std::string& generation, int64_t sent, int64_t toSend)>;

// Copies the complete sets at `target` (a directory; `kept`: its sets are
// kept generations) to `job.remote`, recording each checked copy in
// `recordFile`. A target on A: or B: (`removable`) and a remote that starts
// with "-" (rclone would take it for an option) fail before rclone runs.
OffsiteReport copyOffsite(platform::FileSystem& fs, const OffsiteJob& job, const std::string& target, bool kept,
                          bool removable, const std::string& recordFile, const OffsiteProgress& progress);

// The exit code of a run that ended with `code` and made `report`: at least
// 1 when the copy failed, at least 2 when it found damage.
int withOffsite(int code, const OffsiteReport& report);

// What a run's report says of the copy: "off-site: 1 set copied to
// shop:kestor and checked", or "off-site copy to shop:kestor failed: why".
std::string offsiteLine(const OffsiteReport& report);

// The paragraph the closing box adds for the copy.
std::string offsiteBoxText(const OffsiteReport& report);

}  // namespace kestor::backup
