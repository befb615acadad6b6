#pragma once
// Off-site copies of complete backup sets, through rclone (Rclone.h).
//
// A remote ("shop:kestor", a crypt remote over it, ...) holds one directory
// per set, named as kept generations are named (backup/Generations.h:
// 20261215-132738-SET41), whether or not the local target keeps more than
// one set. A copy is uploaded into ".kestor-upload-<generation>" beside
// them, checked there (every volume and the manifest streamed back and
// compared with the set's manifest: size and SHA-256), and only then moved
// to its generation's name: a directory with a generation's name on the
// remote is a copy that was checked whole. Each checked copy is recorded in
// the data directory's record file (kRecordFile).
//
// Only directories whose names are generation names are ever removed from a
// remote (the oldest beyond the number kept), never an upload under way, and
// never before the new copies are checked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Status.h"
#include "kestor/archive/Manifest.h"
#include "kestor/backup/Generations.h"
#include "kestor/offsite/Rclone.h"
#include "platform/FileSystem.h"

namespace kestor::offsite {

// The sets kept off-site when neither the command line nor kestor.ini says
// and no local number is kept.
constexpr int kDefaultKeep = 7;
// The prefix of an upload under way on the remote.
constexpr const char* kUploadPrefix = ".kestor-upload-";
// The record of the copies made, in the data directory: one line a copy,
// "SET<TAB>GENERATION<TAB>REMOTE<TAB>WHEN<TAB>VERIFIED" (WHEN as
// YYYY-MM-DDTHH:MM:SSZ, VERIFIED 1 when it was checked whole).
constexpr const char* kRecordFile = "kestor-offsite.tsv";

// The remote's directory name of the set a manifest describes.
std::string generationOf(const archive::Manifest& manifest);

// A complete set at the local target.
struct LocalSet {
  std::string directory;  // its directory, with its trailing backslash
  std::string generation;
  archive::Manifest manifest;
};

// The complete sets at `target` (a directory with its trailing backslash),
// oldest first: with kept generations (`kept`) each generation whose
// manifest reads whole, else the set in the target itself when its manifest
// does. A directory that cannot be listed gives none.
std::vector<LocalSet> localSets(platform::FileSystem& fs, const std::string& target, bool kept);

// The generations on `remote`, oldest first (none when its directory does
// not exist yet). Fails when the remote cannot be listed.
Result<std::vector<backup::Generation>> remoteGenerations(Rclone& rclone, const std::string& remote);

// Streams every volume of `manifest` and the manifest itself back from
// `remoteDir` and compares them with the manifest. Fails with err::Damaged
// naming the volume whose size or SHA-256 differs, or that is missing, or
// whose bytes fail a crypt remote's check; with the call's error when the
// remote cannot be read.
Status checkRemoteSet(Rclone& rclone, const std::string& remoteDir, const archive::Manifest& manifest,
                      const std::string& manifestText);

// One copy made and checked.
struct SentSet {
  int32_t set = 0;
  std::string generation;
  int volumes = 0;
  int64_t bytes = 0;
};

struct SendJob {
  std::string remote;      // REMOTE:PATH
  std::string target;      // the local target, with its trailing backslash
  bool kept = false;       // the target keeps its sets in generations
  int keep = kDefaultKeep;  // the off-site generations kept (at least 1)
  std::string recordFile;  // where copies are recorded ("" = not recorded)
  // How far an upload has come: the generation, bytes sent of bytes to send.
  std::function<void(const std::string&, int64_t, int64_t)> progress;
};

struct SendReport {
  Status status;  // ok, or why a copy is not off-site (the first failure)
  bool damaged = false;  // a copy's check found its bytes wrong on the remote
  std::vector<SentSet> sent;          // copies made this run, oldest first
  std::vector<std::string> removed;   // generations removed from the remote
  int pending = 0;                    // complete sets still not off-site
};

// Copies to the remote every complete local set that is not there yet (the
// newest `keep` of them, oldest first), each checked before it takes its
// generation's name, then removes the remote's oldest generations beyond
// `keep`. Stops at the first copy that fails; nothing is removed then.
SendReport sendSets(Rclone& rclone, platform::FileSystem& fs, const SendJob& job);

// A set fetched from a remote into a local directory.
struct Fetched {
  std::string generation;
  archive::Manifest manifest;
};

// Fetches the set `set` (the newest generation with that number; nothing:
// the newest generation) from `remote` into the local directory `localHost`
// (a host path): its volumes and manifest. Fails with err::NotThere when the
// remote holds no such set, err::Damaged when its manifest is missing or
// damaged or its bytes fail a crypt remote's check, or the call's error.
Result<Fetched> fetchSet(Rclone& rclone, const std::string& remote, std::optional<int32_t> set,
                         const std::string& localHost);

// Checks the volumes at `localDir` (with its trailing backslash) against
// `manifest`: size and SHA-256. Fails with err::Damaged naming the first
// volume that is missing or differs.
Status checkLocalSet(platform::FileSystem& fs, const std::string& localDir, const archive::Manifest& manifest);

// A line of the record file.
struct CopyRecord {
  int32_t set = 0;
  std::string generation;
  std::string remote;
  std::string when;  // YYYY-MM-DDTHH:MM:SSZ
  bool verified = false;
};
// The records of `path`; none when it is missing or unreadable.
std::vector<CopyRecord> readRecords(platform::FileSystem& fs, const std::string& path);
// Adds `record` (replacing one of the same remote and generation), written
// anew and synced.
Status addRecord(platform::FileSystem& fs, const std::string& path, const CopyRecord& record);

// The remote's manifest of a generation, as text and read.
struct RemoteManifest {
  std::string text;
  archive::Manifest manifest;
};
Result<RemoteManifest> readRemoteManifest(Rclone& rclone, const std::string& remoteDir);

}  // namespace kestor::offsite
