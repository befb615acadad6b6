#pragma once
// A FileSystem double wrapped round a real one: free space and drive type can
// be set per drive, and the Nth counted call can be made to fail, once or
// from then on (SQLite-style fault injection).
//
// It is as harsh as a real file system where that hides faults:
//  * files it hands out buffer their appends (up to 64 KiB) themselves, and a
//    close that fails loses what was still buffered, as a real close does;
//  * a power-cut model follows every file it writes, renames, replaces or
//    removes: a cut leaves each file as it was at its last File::sync (empty
//    when it was never synced), under the names its directory held at its
//    last syncDir. Everything written since the last sync is gone. A file
//    made without a name (createUnnamed) is under no name until it is given
//    its own: a cut before then leaves nothing of it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace testsupport {

// The operations a fault can hit. Every call of these kinds is counted.
enum class Op {
  Open, Create, Read, Append, Close, Rename, Copy, Remove, MakeDir, FreeSpace, List, SetCurrentDir,
  Sync,      // File::sync and syncDir
  Replace,
  RemoveDir,
  DropCache,  // FileSystem::dropCache (a set about to be read back)
  Link,       // File::giveName (a file made without a name takes it)
};

class FaultyFileSystem : public platform::FileSystem {
 public:
  // Wraps `inner` (not owned; must outlive this object).
  explicit FaultyFileSystem(platform::FileSystem& inner);
  ~FaultyFileSystem() override;

  // Free bytes reported for `letter` (a queue: each call takes the next
  // value, the last one stays). Without a setting the inner answer is used.
  void setFreeBytes(char letter, std::vector<int64_t> values);
  void setDriveType(char letter, platform::DriveType type);

  // Makes the `n`th counted call (1-based, counted from now over the kinds in
  // `ops`, all kinds when empty) fail with `code`; with `persistent` every
  // later counted call fails too. n = 0 switches faults off.
  void failAt(long n, bool persistent = false, int code = 29 /* write fault */,
              std::vector<Op> ops = {});
  // Fails every call of kind `op` whose path contains `pathPart` (case-insensitive).
  void failPath(Op op, std::string pathPart, int code);
  void clearPathFaults() { pathFaults_.clear(); }
  // Whether createUnnamed makes files without a name through the inner file
  // system (the default) or answers err::NotSupported, uncounted, as a file
  // system without such files does.
  void setUnnamedFiles(bool on) { unnamedFiles_ = on; }

  long calls() const { return calls_; }           // counted calls so far
  long faultsInjected() const { return injected_; }

  // ---- Power-cut model ----
  // What a cut would leave of the files followed: host path -> bytes, or
  // nothing where no file would be. Files never touched through this double
  // (and directories) are not part of it and stay as they are.
  using DiskState = std::map<std::string, std::optional<std::string>>;
  DiskState powerCut() const;
  // Puts `state` (a powerCut() of this run) onto the disk: each file written
  // with its bytes or removed; files first touched after that cut go back to
  // what they were before the run touched them.
  void applyPowerCut(const DiskState& state) const;
  // Called after every sync point that succeeded (a File::sync or a syncDir),
  // with its 1-based number.
  void onSyncPoint(std::function<void(long)> hook) { syncHook_ = std::move(hook); }
  long syncPoints() const { return syncPoints_; }
  // Starts the model afresh: what is on the disk now counts as durable.
  void resetPowerCut();

  // Called before every counted call with its kind and path (a test may
  // change the disk under the code, such as a file shrinking while read).
  void onCall(std::function<void(Op, const std::string&)> hook) { callHook_ = std::move(hook); }

  // platform::FileSystem
  platform::Result<std::unique_ptr<platform::File>> create(std::string_view path) override;
  platform::Result<std::unique_ptr<platform::File>> open(std::string_view path,
                                                         platform::OpenMode mode) override;
  platform::Status copy(std::string_view from, std::string_view to) override;
  platform::Status rename(std::string_view from, std::string_view to) override;
  platform::Status replace(std::string_view from, std::string_view to) override;
  platform::Status remove(std::string_view path) override;
  platform::Status removeBelow(std::string_view path, std::string_view base) override;
  platform::Status setModified(std::string_view path, int32_t date, int32_t time) override;
  platform::Result<std::unique_ptr<platform::File>> createNew(std::string_view path, std::string_view base) override;
  platform::Result<std::unique_ptr<platform::File>> createUnnamed(std::string_view path,
                                                                  std::string_view base) override;
  platform::Status moveOver(std::string_view from, std::string_view to, std::string_view base) override;
  platform::Status moveOwnOver(std::string_view from, std::string_view to, std::string_view base,
                               const platform::FileId& id) override;
  platform::Status makeDir(std::string_view path) override;
  platform::Status removeDir(std::string_view path) override;
  platform::Status syncDir(std::string_view path) override;
  platform::Status dropCache(std::string_view path) override;
  platform::Result<std::vector<platform::DirEntry>> list(std::string_view mask,
                                                         platform::ListKind kind) override;
  bool exists(std::string_view path) override;
  bool isDirectory(std::string_view path) override;
  platform::EntryKind entryKind(std::string_view path) override;
  platform::Result<platform::FileState> state(std::string_view path) override { return inner_.state(path); }
  std::string currentDir() override;
  platform::Status setCurrentDir(std::string_view path) override;
  std::string shortPath(std::string_view path) override;
  int64_t freeBytes(char letter) override;
  platform::Status mounted(char letter) override;
  platform::DriveType driveType(char letter) override;
  platform::Result<std::string> hostPath(std::string_view path) override;
  platform::Result<std::unique_ptr<platform::FileHold>> hold(std::string_view path) override;
  platform::Result<std::unique_ptr<platform::FileHold>> lock(std::string_view path, platform::LockMode mode,
                                                             int waitMs) override;

  // Used by the file wrapper: true (and counts) when a call of `op` must fail.
  bool shouldFail(Op op, std::string_view path, int* code);
  // Used by the file wrapper: the file of `node` was synced; its bytes are
  // read at `host`, or are `bytes` when given (a file without a name).
  void fileSynced(int node, const std::string& host, std::optional<std::string> bytes = std::nullopt);
  // Used by the file wrapper: the file of `node` was given the name `host`.
  void fileNamed(int node, const std::string& host);

 private:
  std::string host(std::string_view path);
  void track(const std::string& host);
  platform::Status moved(std::string_view from, std::string_view to, const std::function<platform::Status()>& move);
  int newNode(std::optional<std::string> durable);
  void syncPoint();

  // Power-cut model: a node is a file's content; names map onto nodes.
  std::vector<std::optional<std::string>> nodes_;          // bytes at the last sync
  std::map<std::string, int> names_;                       // host path -> node, now
  std::map<std::string, std::optional<int>> durableNames_;  // host path -> node after a cut
  DiskState originals_;  // host path -> bytes before this double first touched it
  std::function<void(long)> syncHook_;
  std::function<void(Op, const std::string&)> callHook_;
  long syncPoints_ = 0;

  platform::FileSystem& inner_;
  std::map<char, std::vector<int64_t>> free_;
  std::map<char, platform::DriveType> types_;
  long calls_ = 0;
  long failAt_ = 0;
  long armedCalls_ = 0;  // calls of the armed kinds since failAt()
  bool persistent_ = false;
  int code_ = 29;
  std::vector<Op> ops_;
  long injected_ = 0;
  bool unnamedFiles_ = true;
  struct PathFault {
    Op op;
    std::string part;
    int code;
  };
  std::vector<PathFault> pathFaults_;
};

}  // namespace testsupport
