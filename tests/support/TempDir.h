#pragma once
// A fresh temporary directory on the host, removed with the object, and the
// host-side helpers tests use to look at the files a test made there.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

class TempDir {
 public:
  // `prefix` names the directory below the system's temporary directory.
  explicit TempDir(const std::string& prefix = "kestor-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of `name` below the directory.
  std::string host(const std::string& name) const { return path_ + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(host(name)); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(host(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void makeDir(const std::string& name) const { std::filesystem::create_directories(host(name)); }

 private:
  std::string path_;
};

}  // namespace testsupport
