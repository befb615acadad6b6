#include "tests/support/FaultyFileSystem.h"

#include <algorithm>
#include <cctype>

#include "platform/Errors.h"

namespace testsupport {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

char upperLetter(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A file handed out by the double: reads, appends and closes are counted and
// can be made to fail; size() passes straight through.
class FaultyFile : public platform::File {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<platform::File> inner, std::string path)
      : fs_(fs), inner_(std::move(inner)), path_(std::move(path)) {}

  platform::Result<std::size_t> readAt(int64_t pos, char* buf, std::size_t n) override {
    int code = 0;
    if (fs_.shouldFail(Op::Read, path_, &code)) return platform::error(code);
    return inner_->readAt(pos, buf, n);
  }

  platform::Status append(const char* data, std::size_t n) override {
    int code = 0;
    if (fs_.shouldFail(Op::Append, path_, &code)) return platform::error(code);
    return inner_->append(data, n);
  }

  platform::Result<int64_t> size() override { return inner_->size(); }

  // A failed close still lets go of the file, as a real one does.
  platform::Status close() override {
    int code = 0;
    const bool fail = fs_.shouldFail(Op::Close, path_, &code);
    platform::Status st = inner_->close();
    if (fail) return platform::error(code);
    return st;
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<platform::File> inner_;
  std::string path_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(platform::FileSystem& inner) : inner_(inner) {}
FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::setFreeBytes(char letter, std::vector<int32_t> values) {
  if (values.empty()) {
    free_.erase(upperLetter(letter));
  } else {
    free_[upperLetter(letter)] = std::move(values);
  }
}

void FaultyFileSystem::setDriveType(char letter, platform::DriveType type) {
  types_[upperLetter(letter)] = type;
}

void FaultyFileSystem::failAt(long n, bool persistent, int code, std::vector<Op> ops) {
  failAt_ = n;
  persistent_ = persistent;
  code_ = code;
  ops_ = std::move(ops);
  armedCalls_ = 0;
}

void FaultyFileSystem::failPath(Op op, std::string pathPart, int code) {
  pathFaults_.push_back(PathFault{op, upper(pathPart), code});
}

bool FaultyFileSystem::shouldFail(Op op, std::string_view path, int* code) {
  ++calls_;
  const std::string upPath = upper(path);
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
  auto f = inner_.create(path);
  if (!f) return f.status();
  return std::unique_ptr<platform::File>(new FaultyFile(*this, std::move(*f), std::string(path)));
}

platform::Result<std::unique_ptr<platform::File>> FaultyFileSystem::open(std::string_view path,
                                                                         platform::OpenMode mode) {
  int code = 0;
  if (shouldFail(Op::Open, path, &code)) return platform::error(code);
  auto f = inner_.open(path, mode);
  if (!f) return f.status();
  return std::unique_ptr<platform::File>(new FaultyFile(*this, std::move(*f), std::string(path)));
}

platform::Status FaultyFileSystem::copy(std::string_view from, std::string_view to) {
  int code = 0;
  if (shouldFail(Op::Copy, std::string(from) + "|" + std::string(to), &code)) return platform::error(code);
  return inner_.copy(from, to);
}

platform::Status FaultyFileSystem::rename(std::string_view from, std::string_view to) {
  int code = 0;
  if (shouldFail(Op::Rename, std::string(from) + "|" + std::string(to), &code)) return platform::error(code);
  return inner_.rename(from, to);
}

platform::Result<std::unique_ptr<platform::File>> FaultyFileSystem::createNew(std::string_view path,
                                                                              std::string_view base) {
  int code = 0;
  if (shouldFail(Op::Create, path, &code)) return platform::error(code);
  auto f = inner_.createNew(path, base);
  if (!f) return f.status();
  return std::unique_ptr<platform::File>(new FaultyFile(*this, std::move(*f), std::string(path)));
}

platform::Status FaultyFileSystem::moveOver(std::string_view from, std::string_view to, std::string_view base) {
  int code = 0;
  if (shouldFail(Op::Rename, std::string(from) + "|" + std::string(to), &code)) return platform::error(code);
  return inner_.moveOver(from, to, base);
}

platform::Status FaultyFileSystem::setModified(std::string_view path, int32_t date, int32_t time) {
  return inner_.setModified(path, date, time);
}

platform::Status FaultyFileSystem::remove(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::Remove, path, &code)) return platform::error(code);
  return inner_.remove(path);
}

platform::Status FaultyFileSystem::makeDir(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::MakeDir, path, &code)) return platform::error(code);
  return inner_.makeDir(path);
}

platform::Result<std::vector<platform::DirEntry>> FaultyFileSystem::list(std::string_view mask,
                                                                         platform::ListKind kind) {
  int code = 0;
  if (shouldFail(Op::List, mask, &code)) return platform::error(code);
  return inner_.list(mask, kind);
}

bool FaultyFileSystem::exists(std::string_view path) { return inner_.exists(path); }
bool FaultyFileSystem::isDirectory(std::string_view path) { return inner_.isDirectory(path); }
std::string FaultyFileSystem::currentDir() { return inner_.currentDir(); }

platform::Status FaultyFileSystem::setCurrentDir(std::string_view path) {
  int code = 0;
  if (shouldFail(Op::SetCurrentDir, path, &code)) return platform::error(code);
  return inner_.setCurrentDir(path);
}

std::string FaultyFileSystem::shortPath(std::string_view path) { return inner_.shortPath(path); }

// A failed free-space query answers 0, as for a drive that is not ready; it
// does not use up a queued value.
int32_t FaultyFileSystem::freeBytes(char letter) {
  const char up = upperLetter(letter);
  int code = 0;
  if (shouldFail(Op::FreeSpace, std::string(1, up) + ":", &code)) return 0;
  auto it = free_.find(up);
  if (it == free_.end()) return inner_.freeBytes(letter);
  auto& queue = it->second;
  const int32_t value = queue.front();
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

}  // namespace testsupport
