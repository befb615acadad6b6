#pragma once
// The remote side of off-site copies: rclone run as a child process, one call
// per operation, with an argument vector (no shell). The remote is named as
// rclone names it ("shop:", "shop:kestor/till1", a crypt remote over either);
// rclone reads its own config file (RCLONE_CONFIG, or its default place):
// passwords live there, never in kestor.ini.
//
// Every call is bounded: rclone's connect and idle timeouts and its retries
// are set, and the call is killed at a wall-clock limit that grows with the
// bytes it moves, so a remote that is down or hangs ends the call with an
// error instead of holding up the run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Status.h"

namespace kestor::offsite {

using common::Result;
using common::Status;

namespace err {
constexpr int Unreachable = 9101;  // rclone failed: the remote could not be reached or refused the operation
constexpr int TimedOut = 9102;     // the call was killed at its wall-clock limit
constexpr int Damaged = 9103;      // the remote's bytes are not the set's (or fail their encryption's check)
constexpr int NotThere = 9104;     // the remote has no such file or directory
constexpr int NoRclone = 9105;     // the rclone program cannot be started
}  // namespace err

struct RcloneOptions {
  // The program: "" takes $KESTOR_RCLONE, else "rclone" on PATH.
  std::string program;
  // Variables set for rclone over this process's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  std::chrono::seconds connectTimeout{15};  // --contimeout
  std::chrono::seconds idleTimeout{20};     // --timeout: no byte moved for this long
  int retries = 1;                          // --retries (whole operation; the next run tries again)
  int lowLevelRetries = 3;                  // --low-level-retries
  // The wall-clock limit of a call: this, plus a second for every
  // `bytesPerSecond` it moves.
  std::chrono::seconds baseLimit{90};
  int64_t bytesPerSecond = 32 * 1024;
};

// An entry of a remote directory.
struct RemoteEntry {
  std::string name;
  bool directory = false;
  int64_t size = 0;
};

class Rclone {
 public:
  explicit Rclone(RcloneOptions options = {});

  // Copies the files `names` of the local directory `localDir` (a host path)
  // into `remoteDir`, which is made when missing. `bytes`: their total, for
  // the limit; `progress` (may be empty) gets the bytes sent so far.
  Status upload(const std::string& localDir, const std::vector<std::string>& names, const std::string& remoteDir,
                int64_t bytes, const std::function<void(int64_t)>& progress = {});
  // Copies every file of `remoteDir` into the local directory `localDir`.
  Status download(const std::string& remoteDir, const std::string& localDir, int64_t bytes);
  // Moves the directory `from` to `to` on the same remote.
  Status moveDir(const std::string& from, const std::string& to);
  // Removes `dir` and everything in it; a missing one is no error.
  Status purge(const std::string& dir);
  // The entries of `dir` (one level); a missing `dir` fails with
  // err::NotThere.
  Result<std::vector<RemoteEntry>> list(const std::string& dir);
  // Streams the bytes of the file `path` to `sink` as they come; `sink`
  // returning false stops the transfer (the result is then ok). `bytes`: the
  // size expected, for the limit.
  Status cat(const std::string& path, int64_t bytes, const std::function<bool(std::string_view)>& sink);

  // `dir` + "/" + `name`, for a remote ("shop:" + "x" is "shop:x").
  static std::string join(const std::string& dir, const std::string& name);

 private:
  Status call(std::vector<std::string> args, int64_t bytes, const std::function<bool(std::string_view)>& out,
              const std::function<void(int64_t)>& progress);
  RcloneOptions options_;
};

}  // namespace kestor::offsite
