// The INI profile file over fuzzed file contents, in a directory of its own.
// The first byte picks which key is written; the rest is the file. Reading
// must end; a write must leave the key reading back as written and every
// other section's and key's value as it was, or, when it fails, the file
// byte for byte as it was.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/FixedText.h"
#include "common/IniFile.h"

namespace {

namespace stdfs = std::filesystem;

struct Key {
  const char* section;
  const char* key;
  const char* value;
};

// What KESTOR writes: the settings file and the window-position file.
const Key kWrites[] = {
    {"setup", "Last Date", "00000000072687"},
    {"setup", "valid", "valid"},
    {"Main", "XPos", "120"},
    {"GetNext2", "Maximize", "0"},
};

std::string& file() {
  static std::string* path = [] {
    stdfs::path base = stdfs::temp_directory_path();
    std::error_code ec;
    if (stdfs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    std::string tmpl = (base / "kestor-fuzz-ini-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    static std::string dir = tmpl;
    std::atexit([] { stdfs::remove_all(dir); });
    return new std::string(tmpl + "/kestor.ini");
  }();
  return *path;
}

std::string readHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Section and key names the content seems to hold ("[name]" lines and
// "name=" lines), and the fixed ones.
std::vector<std::pair<std::string, std::string>> probes(const std::string& content) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Key& k : kWrites) out.emplace_back(k.section, k.key);
  std::string section;
  std::size_t start = 0;
  while (start < content.size() && out.size() < 24) {
    std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    const std::size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos) continue;
    line = line.substr(a);
    if (line[0] == '[') {
      const std::size_t b = line.find(']');
      if (b != std::string::npos) section = std::string(common::trimmed(line.substr(1, b - 1)));
    } else if (const std::size_t eq = line.find('='); eq != std::string::npos && eq > 0) {
      const std::string key(common::trimmed(line.substr(0, eq)));
      // (Names are C strings to the profile functions: one holding a NUL
      // byte is a shorter name.)
      if (!key.empty() && !section.empty() && key.find('\0') == std::string::npos &&
          section.find('\0') == std::string::npos)
        out.emplace_back(section, key);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Key& w = kWrites[data[0] % (sizeof kWrites / sizeof kWrites[0])];
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  { std::ofstream(file(), std::ios::binary | std::ios::trunc) << content; }
  common::IniFile ini(file());

  const auto names = probes(content);
  std::vector<std::string> before;
  for (const auto& [s, k] : names) before.push_back(ini.get(s, k, "\x01missing"));

  const common::Status st = ini.put(w.section, w.key, w.value);
  if (!st.isOk()) {
    if (readHost(file()) != content) std::abort();
    return 0;
  }
  if (ini.get(w.section, w.key) != w.value) std::abort();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& [s, k] = names[i];
    if (common::sameTextNoCase(s, w.section) && common::sameTextNoCase(k, w.key)) continue;
    if (ini.get(s, k, "\x01missing") != before[i]) {
      std::fprintf(stderr, "[%s] %s changed by writing [%s] %s\n", s.c_str(), k.c_str(), w.section, w.key);
      std::abort();
    }
  }
  return 0;
}
