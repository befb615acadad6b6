#include "kestor/archive/Manifest.h"

#include <charconv>
#include <limits>
#include <vector>

#include "common/FixedText.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::archive {

namespace {

constexpr std::string_view kFirstLine = "KESTOR SET MANIFEST 1";
// Far beyond any real manifest (a set of a million files is about 120 MB of
// text); a larger file is not read into memory.
constexpr int64_t kMaxManifestBytes = 256LL * 1024 * 1024;

const char kHex[] = "0123456789ABCDEF";

bool mustEscape(unsigned char c) { return c < 0x20 || c >= 0x7F || c == '%'; }

std::string escapeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == name.size());
    if (mustEscape(c) || edgeBlank) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescapeName(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (mustEscape(c)) {
      return false;  // a raw control character or high byte: not written by us
    } else {
      out += static_cast<char>(c);
    }
  }
  return true;
}

template <class T>
bool number(std::string_view text, T& value) {
  if (text.empty() || text.size() > 20) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

// The next blank-separated word of `rest`, taken off its front.
std::string_view word(std::string_view& rest) {
  const std::size_t blank = rest.find(' ');
  std::string_view w = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return w;
}

std::string lowerHex(std::string_view hex) { return common::lower(hex); }

Status bad(std::size_t line, const std::string& what) {
  return Status::error(err::BadManifest,
                       "The manifest is damaged: line " + std::to_string(line) + " " + what);
}

}  // namespace

std::string manifestPath(std::string_view directory) {
  if (directory.empty()) return std::string(kManifestName);
  return platform::joinPath(directory, kManifestName);
}

RunStamp runStamp(const FHEAD& first) { return RunStamp{first.CDATE, first.CTIME}; }

bool Manifest::isFor(int32_t set, const RunStamp& s) const { return setNumber == set && stamp == s; }

std::string storedName(std::string_view fname) {
  return std::string(common::rtrim(fname.substr(0, fhead::FNAME_LEN)));
}

std::string manifestText(const Manifest& m) {
  std::string body;
  body += kFirstLine;
  body += '\n';
  body += "SET " + std::to_string(m.setNumber) + "\n";
  body += "STAMP " + std::to_string(m.stamp.CDATE) + " " + std::to_string(m.stamp.CTIME) + "\n";
  for (const Manifest::Volume& v : m.volumes)
    body += "VOLUME " + std::to_string(v.number) + " " + std::to_string(v.size) + " " + lowerHex(v.sha256) + "\n";
  for (const Manifest::File& f : m.files)
    body += "FILE " + std::to_string(f.size) + " " + lowerHex(f.sha256) + " " + escapeName(f.name) + "\n";
  auto check = Sha256::of(body);
  // Without a digest the CHECK line stays empty and the manifest reads as
  // damaged: never a manifest that vouches for nothing.
  body += "CHECK " + (check ? check.value() : std::string()) + "\n";
  return body;
}

Result<Manifest> parseManifest(std::string_view text) {
  Manifest m;
  Sha256 check;
  std::size_t lineNo = 0;
  bool haveSet = false, haveStamp = false, checked = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    at = nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (checked) {
      if (line.empty() && at >= text.size()) break;
      return bad(lineNo, "follows the CHECK line");
    }

    std::string_view rest = line;
    const std::string_view key = word(rest);
    if (lineNo == 1) {
      if (line != kFirstLine) {
        if (line.substr(0, kFirstLine.size() - 1) == kFirstLine.substr(0, kFirstLine.size() - 1))
          return bad(lineNo, "names a manifest version this program does not read");
        return Status::error(err::BadManifest, "The file is not a backup set manifest");
      }
    } else if (key == "SET") {
      if (haveSet || lineNo != 2) return bad(lineNo, "gives the set number out of place");
      if (!number(rest, m.setNumber)) return bad(lineNo, "does not give a set number");
      haveSet = true;
    } else if (key == "STAMP") {
      if (haveStamp || lineNo != 3) return bad(lineNo, "gives the stamp out of place");
      const std::string_view date = word(rest);
      if (!number(date, m.stamp.CDATE) || !number(rest, m.stamp.CTIME))
        return bad(lineNo, "does not give a date number and a time number");
      haveStamp = true;
    } else if (key == "VOLUME") {
      if (!haveStamp) return bad(lineNo, "lists a volume before the set's stamp");
      if (!m.files.empty()) return bad(lineNo, "lists a volume after the files");
      Manifest::Volume v;
      const std::string_view num = word(rest);
      const std::string_view size = word(rest);
      if (!number(num, v.number) || !number(size, v.size) || v.size < 0 || !isSha256Hex(rest))
        return bad(lineNo, "does not give a volume's number, size and SHA-256");
      if (v.number != static_cast<int>(m.volumes.size()) + 1)
        return bad(lineNo, "lists volume " + std::to_string(v.number) + " where volume " +
                               std::to_string(m.volumes.size() + 1) + " belongs");
      v.sha256 = lowerHex(rest);
      m.volumes.push_back(std::move(v));
    } else if (key == "FILE") {
      if (!haveStamp) return bad(lineNo, "lists a file before the set's stamp");
      Manifest::File f;
      const std::string_view size = word(rest);
      const std::string_view sha = word(rest);
      if (!number(size, f.size) || f.size < 0 || !isSha256Hex(sha))
        return bad(lineNo, "does not give a file's size and SHA-256");
      if (rest.empty() || !unescapeName(rest, f.name)) return bad(lineNo, "does not give a readable file name");
      f.sha256 = lowerHex(sha);
      m.files.push_back(std::move(f));
    } else if (key == "CHECK") {
      if (!haveStamp) return bad(lineNo, "ends the manifest before the set's stamp");
      if (!isSha256Hex(rest)) return bad(lineNo, "does not give the manifest's own SHA-256");
      auto mine = check.hex();
      if (!mine) return mine.status();
      if (lowerHex(rest) != mine.value())
        return Status::error(err::BadManifest,
                             "The manifest is damaged: its text does not match its own checksum");
      checked = true;
      continue;
    } else {
      return bad(lineNo, line.empty() ? std::string("is empty") : "is not a line of a manifest");
    }
    check.update(line);
    check.update("\n", 1);
  }
  if (lineNo == 0) return Status::error(err::BadManifest, "The manifest is empty");
  if (!checked) return Status::error(err::BadManifest, "The manifest is damaged: it ends before its CHECK line");
  if (m.volumes.empty()) return Status::error(err::BadManifest, "The manifest is damaged: it lists no volume");
  return m;
}

Status writeManifest(platform::FileSystem& fs, std::string_view path, const Manifest& manifest,
                     std::string_view base) {
  const std::string text = manifestText(manifest);
  auto created = base.empty() ? fs.create(path) : fs.createNew(path, base);
  if (!created) return created.status();
  platform::File& file = **created;
  Status s = file.append(text.data(), text.size());
  if (s) s = file.sync();
  Status closed = file.close();
  if (s) s = closed;
  return s;
}

Result<Manifest> readManifest(platform::FileSystem& fs, std::string_view path) {
  auto opened = fs.open(path, platform::OpenMode::ReadShared);
  if (!opened) return opened.status();
  platform::File& file = **opened;
  auto size = file.size();
  if (!size) return size.status();
  if (*size > kMaxManifestBytes)
    return Status::error(err::BadManifest, "The manifest is damaged: it is " + std::to_string(*size) +
                                               " bytes long, far more than any manifest");
  std::string text(static_cast<std::size_t>(*size), '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    auto got = file.readAt(static_cast<int64_t>(have) + 1, text.data() + have, text.size() - have);
    if (!got) return got.status();
    if (*got == 0) break;
    have += *got;
  }
  text.resize(have);
  (void)file.close();
  return parseManifest(text);
}

// ---- ManifestBuilder ----

ManifestBuilder::ManifestBuilder(platform::FileSystem& fs, int32_t setNumber) : fs_(fs) {
  manifest_.setNumber = setNumber;
}

Status ManifestBuilder::volumeDone(int number, std::string_view path) {
  const int count = static_cast<int>(manifest_.volumes.size());
  if (number < 1 || number > count + 1)
    return Status::error(platform::err::InvalidParameter,
                         "Volume " + std::to_string(number) + " reported after volume " + std::to_string(count));
  auto digest = digestFile(fs_, path);
  if (!digest) return digest.status();
  return volumeWritten(number, std::move(digest.value()));
}

Status ManifestBuilder::volumeWritten(int number, FileDigest digest) {
  const int count = static_cast<int>(manifest_.volumes.size());
  if (number < 1 || number > count + 1)
    return Status::error(platform::err::InvalidParameter,
                         "Volume " + std::to_string(number) + " reported after volume " + std::to_string(count));
  Manifest::Volume v{number, digest.size, std::move(digest.sha256)};
  if (number <= count) {
    manifest_.volumes[static_cast<std::size_t>(number - 1)] = std::move(v);
  } else {
    manifest_.volumes.push_back(std::move(v));
  }
  return Status::ok();
}

void ManifestBuilder::fileContent(std::string_view name, const char* data, std::size_t n) {
  open_[storedName(name)].update(data, n);
}

void ManifestBuilder::fileRestart(std::string_view name) { open_.erase(storedName(name)); }

Status ManifestBuilder::fileDone(std::string_view fname, int64_t size) {
  const std::string name = storedName(fname);
  Sha256 hash;
  if (auto it = open_.find(name); it != open_.end()) {
    hash = std::move(it->second);
    open_.erase(it);
  }
  if (hash.bytes() != size)
    return Status::error(platform::err::InvalidData, "The content of " + name + " was " +
                                                         std::to_string(hash.bytes()) + " bytes, not " +
                                                         std::to_string(size));
  auto hex = hash.hex();
  if (!hex) return hex.status();
  manifest_.files.push_back(Manifest::File{name, size, std::move(hex.value())});
  return Status::ok();
}

}  // namespace kestor::archive
