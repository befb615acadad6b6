/*
 * Wraps another file system so that tests can make chosen calls fail and work out what a power cut
 * would leave on disk. Operations that can be made to fail ask shouldFail first and, unless a
 * fault is due, go on to the inner file system. Alongside, the model keeps two maps from host name
 * to node: names as they stand now, and names as they are durable. Syncing a file records its
 * bytes in its node, and syncing a directory makes its current names durable. powerCut joins the
 * durable names to the recorded bytes, and applyPowerCut writes that state to the host.
 */
#include "tests/support/FaultyFileSystem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Errors.h"

namespace testsupport {

namespace {

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
// 127 would be where char is signed.
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

char upperLetter(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Reads the host file directly, past the fault rules, so the model's own reads are neither counted
// nor failed. An empty file gives an empty string; nullopt means it could not be opened.
std::optional<std::string> readHost(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string parentOf(const std::string& host) {
  return std::filesystem::path(host).parent_path().string();
}

// A file handed out by the double: reads, appends, syncs and closes are
// counted and can be made to fail; size() passes straight through. Appends
// are buffered here, so a close that fails loses them.
class FaultyFile : public platform::File {
 public:
  // Appends gather until 65536 bytes are pending: after 65535 bytes nothing has reached the inner
  // file, and one more byte sends them all.
  static constexpr std::size_t kBuffer = 64 * 1024;

  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<platform::File> inner, std::string path, int node,
             std::string host, bool unnamed = false)
      : fs_(fs), inner_(std::move(inner)), path_(std::move(path)), node_(node), host_(std::move(host)),
        unnamed_(unnamed) {}
  // Dropping the file without close still writes what is buffered, with the result ignored. After
  // close the buffer is empty, so the inner file is not touched again.
  ~FaultyFile() override { (void)flush(); }

  platform::Result<std::size_t> readAt(int64_t pos, char* buf, std::size_t n) override {
    int code = 0;
    if (fs_.shouldFail(Op::Read, path_, &code)) return platform::error(code);
    // Buffered appends go out before the read, otherwise a reader would miss bytes it has just
    // appended through this same file.
    if (platform::Status st = flush(); !st) return st;
    return inner_->readAt(pos, buf, n);
  }

  platform::Status append(const char* data, std::size_t n) override {
    int code = 0;
    if (fs_.shouldFail(Op::Append, path_, &code)) return platform::error(code);
    // Success here only means the bytes were buffered. An error from the inner file shows up at
    // whichever later call flushes them.
    pending_.append(data, n);
    if (pending_.size() >= kBuffer) return flush();
    return platform::Status::ok();
  }

  platform::Result<int64_t> size() override {
    // The length has to include buffered appends, so they are written first, and a failure to
    // write them is returned in place of a size.
    if (platform::Status st = flush(); !st) return st;
    return inner_->size();
  }

  platform::Status sync() override {
    int code = 0;
    // An injected failure returns before the flush: the bytes stay pending and the model records
    // nothing as durable.
    if (fs_.shouldFail(Op::Sync, path_, &code)) return platform::error(code);
    platform::Status st = flush();
    if (st) st = inner_->sync();
    // Bytes count as durable only after both the flush and the inner sync succeeded. An unnamed
    // file cannot be read back by host name, so its bytes are read through the open file and
    // passed along.
    if (st && node_ >= 0) fs_.fileSynced(node_, host_, unnamed_ ? std::optional<std::string>(content()) : std::nullopt);
    return st;
  }

  platform::Status giveName() override {
    int code = 0;
    if (fs_.shouldFail(Op::Link, path_, &code)) return platform::error(code);
    platform::Status st = flush();
    if (st) st = inner_->giveName();
    if (st && node_ >= 0) {
      // From here on sync can read the bytes back at the host name. The name itself is current but
      // not durable until its directory is synced.
      unnamed_ = false;
      fs_.fileNamed(node_, host_);
    }
    return st;
  }

  // A failed close still lets go of the file, as a real one does, and what
  // was still buffered is lost with it.
  platform::Status close() override {
    int code = 0;
    if (fs_.shouldFail(Op::Close, path_, &code)) {
      pending_.clear();
      (void)inner_->close();
      return platform::error(code);
    }
    // Closing writes the buffer out but tells the model nothing, so bytes closed without a sync do
    // not survive a power cut.
    platform::Status st = flush();
    platform::Status closed = inner_->close();
    // The inner file is closed even when the flush failed, and the flush error wins because it
    // came first.
    return st ? closed : st;
  }

  platform::Result<platform::FileId> identity() override { return inner_->identity(); }

 private:
  // The file's bytes, read through it (it may have no name to read them at).
  std::string content() {
    std::string out;
    std::vector<char> buf(kBuffer);
    for (;;) {
      // Positions start at 1: the first read asks for position 1 and, after a full buffer of 65536
      // bytes, the next asks for 65537.
      auto got = inner_->readAt(static_cast<int64_t>(out.size()) + 1, buf.data(), buf.size());
      if (!got || *got == 0) break;
      out.append(buf.data(), *got);
    }
    return out;
  }

  platform::Status flush() {
    if (pending_.empty()) return platform::Status::ok();
    platform::Status st = inner_->append(pending_.data(), pending_.size());
    // Cleared whether or not the append worked, so a failed write is reported once and its bytes
    // are not tried again by a later flush or the destructor.
    pending_.clear();
    return st;
  }

  FaultyFileSystem& fs_;
  std::unique_ptr<platform::File> inner_;
  std::string path_;
  int node_;          // power-cut node, -1 for a file opened only for reading
  std::string host_;
  bool unnamed_;      // made without a name and not given it yet
  std::string pending_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(platform::FileSystem& inner) : inner_(inner) {}
FaultyFileSystem::~FaultyFileSystem() = default;

// Queues the answers freeBytes gives for a drive. An empty list removes the entry and brings back
// the real figure, which also keeps freeBytes from ever meeting an empty queue.
void FaultyFileSystem::setFreeBytes(char letter, std::vector<int64_t> values) {
  if (values.empty()) {
    free_.erase(upperLetter(letter));
  } else {
    free_[upperLetter(letter)] = std::move(values);
  }
}

void FaultyFileSystem::setDriveType(char letter, platform::DriveType type) {
  types_[upperLetter(letter)] = type;
}

// Arms the counted fault, replacing an earlier one. Counting restarts here, and only operations in
// `ops` count, or all of them when it is empty. With n = 3 and ops {Append}, the third append from
// now fails; the fourth succeeds unless `persistent` is set. An n of 0 or less disarms it.
void FaultyFileSystem::failAt(long n, bool persistent, int code, std::vector<Op> ops) {
  failAt_ = n;
  persistent_ = persistent;
  code_ = code;
  ops_ = std::move(ops);
  armedCalls_ = 0;
}

// Adds to the rules already set. The part is stored in upper case and compared with the path in
// upper case, so letter case does not matter.
void FaultyFileSystem::failPath(Op op, std::string pathPart, int code) {
  pathFaults_.push_back(PathFault{op, upper(pathPart), code});
}

bool FaultyFileSystem::shouldFail(Op op, std::string_view path, int* code) {
  ++calls_;
  // The hook runs before the rules are looked at, so a fault it arms can already hit this very
  // call.
  if (callHook_) callHook_(op, std::string(path));
  const std::string upPath = upper(path);
  // Path rules come first, and a call they fail does not advance the count of the armed fault
  // below.
  for (const auto& f : pathFaults_) {
    if (f.op == op && upPath.find(f.part) != std::string::npos) {
      ++injected_;
      *code = f.code;
      return true;
    }
  }
  if (failAt_ <= 0) return false;
  if (!ops_.empty() && std::find(ops_.begin(), ops_.end(), op) == ops_.end()) return false;
  ++armedCalls_;
  if (armedCalls_ == failAt_ || (persistent_ && armedCalls_ > failAt_)) {
    ++injected_;
    *code = code_;
    return true;
  }
  return false;
}

platform::Result<std::unique_ptr<platform::File>> FaultyFileSystem::create(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::Create, path, &code)) return platform::error(code);
  const std::string h = host(path);
  // Must come before the inner create: it saves the bytes of a file already there, which would be
  // gone afterwards.
  track(h);
  auto f = inner_.create(path);
  if (!f) return f.status();
  // A fresh node without durable bytes. Only the current name points to it, so a power cut before
  // the directory is synced still shows what the name held before.
  const int node = newNode(std::nullopt);
  names_[h] = node;
  return std::unique_ptr<platform::File>(new FaultyFile(*this, std::move(*f), std::string(path), node, h));
}

platform::Result<std::unique_ptr<platform::File>> FaultyFileSystem::open(std::string_view path,
                                                                         platform::OpenMode mode) {
  int code = 0;
  if (shouldFail(Op::Open, path, &code)) return platform::error(code);
  int node = -1;
  std::string h;
  // Only this mode is followed by the model. Files opened in another mode keep node -1, and their
  // syncs record nothing.
  if (mode == platform::OpenMode::ReadWriteDenyWrite) {
    h = host(path);
    track(h);
  }
  auto f = inner_.open(path, mode);
  if (!f) return f.status();
  if (!h.empty()) {
    auto it = names_.find(h);
    // The name can be missing from the current names although it was tracked, for instance when it
    // was first seen absent and the file was then made outside this double.
    if (it == names_.end()) it = names_.emplace(h, newNode(std::nullopt)).first;
    node = it->second;
  }
  return std::unique_ptr<platform::File>(new FaultyFile(*this, std::move(*f), std::string(path), node, h));
}

platform::Status FaultyFileSystem::copy(std::string_view from, std::string_view to) {
  int code = 0;
  // Both paths are joined with a bar, so a path rule matches on the source as well as on the
  // target.
  if (shouldFail(Op::Copy, std::string(from) + "|" + std::string(to), &code)) return platform::error(code);
  const std::string ht = host(to);
  track(ht);
  platform::Status st = inner_.copy(from, to);
  if (st) {
    // The platform's copy syncs the new file and its directory.
    const int node = newNode(readHost(ht));
    names_[ht] = node;
    durableNames_[ht] = node;
  }
  return st;
}

// A move in the inner file system: the moved file keeps its node under its
// new name (the power-cut model follows it).
platform::Status FaultyFileSystem::moved(std::string_view from, std::string_view to,
                                         const std::function<platform::Status()>& move) {
  const std::string hf = host(from), ht = host(to);
  // Both names are recorded before the move, while the source and a target about to be overwritten
  // still have their old contents.
  track(hf);
  track(ht);
  platform::Status st = move();
  // With equal names the erase below would drop the entry just written, so such a move leaves the
  // model alone. The durable names are untouched either way: until the directory is synced, a
  // power cut undoes the move.
  if (st && hf != ht) {
    auto it = names_.find(hf);
    if (it != names_.end()) {
      names_[ht] = it->second;
      names_.erase(hf);
    }
  }
  return st;
}

platform::Status FaultyFileSystem::rename(std::string_view from, std::string_view to) {
  int code = 0;
  if (shouldFail(Op::Rename, std::string(from) + "|" + std::string(to), &code)) return platform::error(code);
  return moved(from, to, [&] { return inner_.rename(from, to); });
}

platform::Status FaultyFileSystem::replace(std::string_view from, std::string_view to) {
  int code = 0;
  if (shouldFail(Op::Replace, std::string(from) + "|" + std::string(to), &code)) return platform::error(code);
  return moved(from, to, [&] { return inner_.replace(from, to); });
}

platform::Result<std::unique_ptr<platform::File>> FaultyFileSystem::createNew(std::string_view path,
                                                                              std::string_view base) {
  int code = 0;
  if (shouldFail(Op::Create, path, &code)) return platform::error(code);
  const std::string h = host(path);
  track(h);
  auto f = inner_.createNew(path, base);
  if (!f) return f.status();
  const int node = newNode(std::nullopt);
  names_[h] = node;
  return std::unique_ptr<platform::File>(new FaultyFile(*this, std::move(*f), std::string(path), node, h));
}

platform::Result<std::unique_ptr<platform::File>> FaultyFileSystem::createUnnamed(std::string_view path,
                                                                                  std::string_view base) {
  // Tested before shouldFail, so a refused call is not counted and does not use up an armed fault;
  // the caller can fall back to a named file.
  if (!unnamedFiles_) return platform::error(platform::err::NotSupported);
  int code = 0;
  if (shouldFail(Op::Create, path, &code)) return platform::error(code);
  const std::string h = host(path);
  track(h);
  auto f = inner_.createUnnamed(path, base);
  if (!f) return f.status();
  // A leftover at the name is gone; the new file has no name yet.
  names_.erase(h);
  const int node = newNode(std::nullopt);
  return std::unique_ptr<platform::File>(new FaultyFile(*this, std::move(*f), std::string(path), node, h, true));
}

platform::Status FaultyFileSystem::moveOver(std::string_view from, std::string_view to, std::string_view base) {
  int code = 0;
  // Counts as a Rename, as do rename and moveOwnOver, so a fault armed for that operation covers
  // all three.
  if (shouldFail(Op::Rename, std::string(from) + "|" + std::string(to), &code)) return platform::error(code);
  return moved(from, to, [&] { return inner_.moveOver(from, to, base); });
}

platform::Status FaultyFileSystem::moveOwnOver(std::string_view from, std::string_view to, std::string_view base,
                                              const platform::FileId& id) {
  int code = 0;
  if (shouldFail(Op::Rename, std::string(from) + "|" + std::string(to), &code)) return platform::error(code);
  return moved(from, to, [&] { return inner_.moveOwnOver(from, to, base, id); });
}

platform::Status FaultyFileSystem::setModified(std::string_view path, int32_t date, int32_t time) {
  return inner_.setModified(path, date, time);
}

platform::Status FaultyFileSystem::remove(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::Remove, path, &code)) return platform::error(code);
  const std::string h = host(path);
  track(h);
  platform::Status st = inner_.remove(path);
  // Only the current name goes. The durable one stays until the directory is synced, so a power
  // cut before that brings the file back.
  if (st) names_.erase(h);
  return st;
}

platform::Status FaultyFileSystem::removeBelow(std::string_view path, std::string_view base) {
  int code = 0;
  if (shouldFail(Op::Remove, path, &code)) return platform::error(code);
  const std::string h = host(path);
  track(h);
  platform::Status st = inner_.removeBelow(path, base);
  if (st) names_.erase(h);
  return st;
}

platform::Status FaultyFileSystem::makeDir(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::MakeDir, path, &code)) return platform::error(code);
  return inner_.makeDir(path);
}

platform::Status FaultyFileSystem::removeDir(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::RemoveDir, path, &code)) return platform::error(code);
  return inner_.removeDir(path);
}

platform::Status FaultyFileSystem::syncDir(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::Sync, path, &code)) return platform::error(code);
  platform::Status st = inner_.syncDir(path);
  if (!st) return st;
  const std::string dir = host(path);
  // Names enter the current map only after track has given them a durable entry, so walking the
  // durable map also reaches new files. Only direct children of the directory are updated; a name
  // no longer current becomes durably absent.
  for (auto& [name, node] : durableNames_) {
    if (parentOf(name) != dir) continue;
    auto it = names_.find(name);
    node = it == names_.end() ? std::nullopt : std::optional<int>(it->second);
  }
  syncPoint();
  return st;
}

platform::Status FaultyFileSystem::dropCache(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::DropCache, path, &code)) return platform::error(code);
  return inner_.dropCache(path);
}

platform::Result<std::vector<platform::DirEntry>> FaultyFileSystem::list(std::string_view mask,
                                                                         platform::ListKind kind) {
  int code = 0;
  if (shouldFail(Op::List, mask, &code)) return platform::error(code);
  return inner_.list(mask, kind);
}

bool FaultyFileSystem::exists(std::string_view path) { return inner_.exists(path); }
bool FaultyFileSystem::isDirectory(std::string_view path) { return inner_.isDirectory(path); }
platform::EntryKind FaultyFileSystem::entryKind(std::string_view path) { return inner_.entryKind(path); }
std::string FaultyFileSystem::currentDir() { return inner_.currentDir(); }

platform::Status FaultyFileSystem::setCurrentDir(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::SetCurrentDir, path, &code)) return platform::error(code);
  return inner_.setCurrentDir(path);
}

std::string FaultyFileSystem::shortPath(std::string_view path) { return inner_.shortPath(path); }

// A failed free-space query answers 0, as for a drive that is not ready; it
// does not use up a queued value.
int64_t FaultyFileSystem::freeBytes(char letter) {
  const char up = upperLetter(letter);
  int code = 0;
  // The path offered to the rules is the upper-case letter and a colon, such as "C:".
  if (shouldFail(Op::FreeSpace, std::string(1, up) + ":", &code)) return 0;
  auto it = free_.find(up);
  if (it == free_.end()) return inner_.freeBytes(letter);
  auto& queue = it->second;
  const int64_t value = queue.front();
  // The last value stays for good: with 100 and 50 queued, the answers are 100, 50, 50 and so on.
  if (queue.size() > 1) queue.erase(queue.begin());
  return value;
}

platform::DriveType FaultyFileSystem::driveType(char letter) {
  auto it = types_.find(upperLetter(letter));
  if (it != types_.end()) return it->second;
  return inner_.driveType(letter);
}

platform::Result<std::string> FaultyFileSystem::hostPath(std::string_view path) {
  return inner_.hostPath(path);
}

platform::Result<std::unique_ptr<platform::FileHold>> FaultyFileSystem::hold(std::string_view path) {
  return inner_.hold(path);
}

platform::Status FaultyFileSystem::mounted(char letter) { return inner_.mounted(letter); }

platform::Result<std::unique_ptr<platform::FileHold>> FaultyFileSystem::lock(std::string_view path,
                                                                            platform::LockMode mode, int waitMs) {
  return inner_.lock(path, mode, waitMs);
}

// ---- Power-cut model ----

std::string FaultyFileSystem::host(std::string_view path) {
  auto h = inner_.hostPath(path);
  // A path without a host form is used as given. Trailing slashes are cut so that a directory
  // compares equal to parentOf of its files: "/tmp/d/" becomes "/tmp/d", while "/" stays.
  std::string out = h ? *h : std::string(path);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// A node stands for a file apart from its name and holds its last synced bytes, or nullopt if it
// was never synced. The index is its number, so nodes are only appended until a reset.
int FaultyFileSystem::newNode(std::optional<std::string> durable) {
  nodes_.push_back(std::move(durable));
  return static_cast<int>(nodes_.size()) - 1;
}

// From the first time a name is touched, what was there before is taken as
// durable: it was on the disk before this double saw it.
void FaultyFileSystem::track(const std::string& h) {
  // A name recorded as absent counts as known too. Looking again would take later, unsynced
  // changes for durable ones.
  if (durableNames_.count(h) != 0) return;
  std::error_code ec;
  if (std::filesystem::is_regular_file(h, ec)) {
    originals_[h] = readHost(h);
    const int node = newNode(originals_[h]);
    names_[h] = node;
    durableNames_[h] = node;
  } else {
    originals_[h] = std::nullopt;
    durableNames_[h] = std::nullopt;
  }
}

// Forgets names, nodes and originals, so the disk as it is when a name is next touched becomes its
// new durable state. Fault rules and call counts stay.
void FaultyFileSystem::resetPowerCut() {
  nodes_.clear();
  names_.clear();
  durableNames_.clear();
  originals_.clear();
  syncPoints_ = 0;
}

void FaultyFileSystem::fileSynced(int node, const std::string& h, std::optional<std::string> bytes) {
  // The bounds check matters after resetPowerCut, when a file still open may carry a number that
  // nodes_ no longer holds.
  if (node >= 0 && node < static_cast<int>(nodes_.size()))
    nodes_[static_cast<std::size_t>(node)] = bytes ? std::move(bytes) : readHost(h);
  syncPoint();
}

void FaultyFileSystem::fileNamed(int node, const std::string& h) {
  // The name may have been forgotten by a reset since the file was made; syncDir can only make it
  // durable if it has an entry.
  track(h);
  names_[h] = node;
}

void FaultyFileSystem::syncPoint() {
  ++syncPoints_;
  // Callers update the model before coming here, so a hook that calls powerCut sees the state with
  // this sync included.
  if (syncHook_) syncHook_(syncPoints_);
}

FaultyFileSystem::DiskState FaultyFileSystem::powerCut() const {
  DiskState out;
  for (const auto& [name, node] : durableNames_) {
    if (!node) {
      out[name] = std::nullopt;
    } else {
      const auto& bytes = nodes_[static_cast<std::size_t>(*node)];
      // The name was made durable but the bytes were not: create followed by syncDir, without a
      // sync of the file, leaves an empty file.
      out[name] = bytes ? *bytes : std::string();
    }
  }
  return out;
}

void FaultyFileSystem::applyPowerCut(const DiskState& cut) const {
  // Files first touched after the cut were, at the cut, as they were before.
  DiskState state = cut;
  // emplace keeps entries the cut already has, so originals only fill in names it does not know.
  for (const auto& [name, bytes] : originals_) state.emplace(name, bytes);
  for (const auto& [name, bytes] : state) {
    std::error_code ec;
    if (!bytes) {
      // No bytes means the file did not exist at the cut, so one made since is deleted. This works
      // on the host directly, so no fault rule applies.
      if (std::filesystem::is_regular_file(name, ec)) std::filesystem::remove(name, ec);
      continue;
    }
    if (!std::filesystem::is_directory(parentOf(name), ec)) continue;  // directories are not modelled
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  }
}

}  // namespace testsupport
