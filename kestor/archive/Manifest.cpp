/*
 * Turns a backup set's manifest into text and back, and judges the text strictly when reading.
 * manifestText() ends with a CHECK line, the SHA-256 of the lines above it; ManifestParser hashes
 * the same lines one at a time, and a manifest counts as good only once its finish() succeeds.
 * parseManifest() and readManifest() gather all files in memory, while ManifestReader reads the
 * text twice, first to judge it and then to hand out one file at a time. ManifestBuilder collects
 * the digests of volumes and files while a set is written.
 */
#include "kestor/archive/Manifest.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "common/FixedText.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::archive {

namespace {

constexpr std::string_view kFirstWords = "KESTOR SET MANIFEST ";
constexpr std::string_view kFirstLine1 = "KESTOR SET MANIFEST 1";
constexpr std::string_view kFirstLine2 = "KESTOR SET MANIFEST 2";  // with SPELLED lines
// DISKNO is 16 bits: no set has more volumes.
constexpr int kMaxVolumes = 32767;
// Far beyond any real manifest (a set of a million files is about 120 MB of
// text); a larger file is not read into memory.
constexpr int64_t kMaxManifestBytes = 256LL * 1024 * 1024;

const char kHex[] = "0123456789ABCDEF";

// Escaping '%' itself keeps unescaping unambiguous. unescapeName() refuses these same bytes when
// they stand raw, so writer and reader must share this test.
bool mustEscape(unsigned char c) { return c < 0x20 || c >= 0x7F || c == '%'; }

// Gives printable ASCII with %XX for the rest: "50% " becomes "50%25%20". A blank is escaped only
// as the first or last character; inner blanks can stay, since the name is the last item on its
// line.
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

// Undoes escapeName(), taking hex digits in either case. On failure `out` holds whatever was
// decoded before the fault and is not a name to use.
bool unescapeName(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Two characters must follow the sign: for "%4" i + 2 equals the size and the text is
      // refused, while "%41" just passes.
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

// The whole text must be one number that fits T. from_chars skips no leading blank, accepts no
// plus sign and reports a value out of range, and p must reach the end, so "12x" fails. A minus
// sign passes for signed types, which is why the sizes are also tested against zero.
template <class T>
bool number(std::string_view text, T& value) {
  if (text.empty() || text.size() > 20) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end;
}

// The next blank-separated word of `rest`, taken off its front.
std::string_view word(std::string_view& rest) {
  // Takes off exactly one blank, so two in a row leave an empty word or a leading blank behind,
  // which number() then refuses. Without any blank the word is all of `rest`, and `rest` becomes
  // empty.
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

// Brings a blank-padded field and a bare name to one form: the first 80 characters without
// trailing blanks. ManifestBuilder uses the result as its key, so both forms reach the same entry.
std::string storedName(std::string_view fname) {
  return std::string(common::rtrim(fname.substr(0, fhead::FNAME_LEN)));
}

namespace {

// Whether `spelling` is the name `name` as it was on disk: the same but for
// letter case (a name on disk longer than a set stores has none).
bool spellingFits(std::string_view spelling, std::string_view name) {
  // For the name "REPORT.TXT", "Report.txt" fits, while "REPORT.TXT" does not, as it would add
  // nothing. "Report.txt " with a blank at its end passes the comparison, since storedName()
  // strips it, and is turned away by the length test.
  return !spelling.empty() && spelling != name && storedName(common::upper(spelling)) == name &&
         common::upper(spelling).size() == name.size();
}

}  // namespace

std::string manifestText(const Manifest& m) {
  // Version 2 is used only when at least one file has a spelling to write. The same test decides
  // on each SPELLED line below, so none can end up in a version 1 text, where the parser would
  // refuse it.
  const bool spelled = std::any_of(m.files.begin(), m.files.end(),
                                   [](const Manifest::File& f) { return spellingFits(f.spelling, f.name); });
  std::string body;
  body += spelled ? kFirstLine2 : kFirstLine1;
  body += '\n';
  body += "SET " + std::to_string(m.setNumber) + "\n";
  body += "STAMP " + std::to_string(m.stamp.CDATE) + " " + std::to_string(m.stamp.CTIME) + "\n";
  for (const Manifest::Volume& v : m.volumes)
    body += "VOLUME " + std::to_string(v.number) + " " + std::to_string(v.size) + " " + lowerHex(v.sha256) + "\n";
  for (const Manifest::File& f : m.files) {
    body += "FILE " + std::to_string(f.size) + " " + lowerHex(f.sha256) + " " + escapeName(f.name) + "\n";
    if (spellingFits(f.spelling, f.name)) body += "SPELLED " + escapeName(f.spelling) + "\n";
  }
  // Covers each line so far with its LF, but not the CHECK line itself. The parser feeds its own
  // hash the same bytes, so a change here needs the same change there.
  auto check = Sha256::of(body);
  // Without a digest the CHECK line stays empty and the manifest reads as
  // damaged: never a manifest that vouches for nothing.
  body += "CHECK " + (check ? check.value() : std::string()) + "\n";
  return body;
}

// ---- reading ----

namespace {

// A manifest's text judged a line at a time. The head (set, stamp, volumes)
// is kept; each file is handed out in `ready` once its lines are all read
// (its FILE line and, in version 2, the SPELLED line after it).
class ManifestParser {
 public:
  // The next line, its LF removed (a CR before it is removed here).
  Status line(std::string_view line) {
    ++lineNo_;
    // The CR is gone before the line is hashed too, so a manifest whose line ends became CR LF
    // still matches its checksum.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxManifestLine) return bad(lineNo_, "is longer than any line of a manifest");
    if (checked_) {
      // One empty line may end the text.
      if (line.empty() && !blankAfterCheck_) {
        blankAfterCheck_ = true;
        return Status::ok();
      }
      return bad(lineNo_, blankAfterCheck_ ? "follows the end of the manifest" : "follows the CHECK line");
    }
    std::string_view rest = line;
    const std::string_view key = word(rest);
    // The two known first lines are compared whole, before the words they share are tested; a
    // manifest of another version thus gets a message of its own.
    if (lineNo_ == 1) {
      if (line == kFirstLine1) {
        version = 1;
      } else if (line == kFirstLine2) {
        version = 2;
      } else if (line.substr(0, kFirstWords.size()) == kFirstWords) {
        return bad(lineNo_, "names a manifest version this program does not read");
      } else {
        return Status::error(err::BadManifest, "The file is not a backup set manifest");
      }
    } else if (key == "SET") {
      if (haveSet_ || lineNo_ != 2) return bad(lineNo_, "gives the set number out of place");
      if (!number(rest, head.setNumber)) return bad(lineNo_, "does not give a set number");
      haveSet_ = true;
    } else if (key == "STAMP") {
      if (haveStamp_ || lineNo_ != 3) return bad(lineNo_, "gives the stamp out of place");
      const std::string_view date = word(rest);
      if (!number(date, head.stamp.CDATE) || !number(rest, head.stamp.CTIME))
        return bad(lineNo_, "does not give a date number and a time number");
      haveStamp_ = true;
    } else if (key == "VOLUME") {
      if (!haveStamp_) return bad(lineNo_, "lists a volume before the set's stamp");
      if (files > 0) return bad(lineNo_, "lists a volume after the files");
      Manifest::Volume v;
      const std::string_view num = word(rest);
      const std::string_view size = word(rest);
      if (!number(num, v.number) || !number(size, v.size) || v.size < 0 || !isSha256Hex(rest))
        return bad(lineNo_, "does not give a volume's number, size and SHA-256");
      // After two volumes the next must be number 3, so a gap, a repeat or a swapped pair is
      // refused here.
      if (v.number != static_cast<int>(head.volumes.size()) + 1)
        return bad(lineNo_, "lists volume " + std::to_string(v.number) + " where volume " +
                                std::to_string(head.volumes.size() + 1) + " belongs");
      if (v.number > kMaxVolumes) return bad(lineNo_, "lists more volumes than a set can have");
      v.sha256 = lowerHex(rest);
      head.volumes.push_back(std::move(v));
    } else if (key == "FILE") {
      if (!haveStamp_) return bad(lineNo_, "lists a file before the set's stamp");
      Manifest::File f;
      const std::string_view size = word(rest);
      const std::string_view sha = word(rest);
      if (!number(size, f.size) || f.size < 0 || !isSha256Hex(sha))
        return bad(lineNo_, "does not give a file's size and SHA-256");
      if (rest.empty() || !unescapeName(rest, f.name)) return bad(lineNo_, "does not give a readable file name");
      f.sha256 = lowerHex(sha);
      // The file before this one is released only now: up to this line a SPELLED line could still
      // have belonged to it.
      flush();
      pending_ = std::move(f);
      ++files;
    } else if (key == "SPELLED" && version >= 2) {
      // A SPELLED line before the first file finds nothing pending, and a second one for the same
      // file finds the spelling already filled.
      if (!pending_ || !pending_->spelling.empty()) return bad(lineNo_, "spells no file's name");
      std::string spelling;
      if (rest.empty() || !unescapeName(rest, spelling)) return bad(lineNo_, "does not give a readable file name");
      if (!spellingFits(spelling, pending_->name))
        return bad(lineNo_, "spells a name other than the file's");
      pending_->spelling = std::move(spelling);
    } else if (key == "CHECK") {
      if (!haveStamp_) return bad(lineNo_, "ends the manifest before the set's stamp");
      if (!isSha256Hex(rest)) return bad(lineNo_, "does not give the manifest's own SHA-256");
      auto mine = check_.hex();
      if (!mine) return mine.status();
      if (lowerHex(rest) != mine.value())
        return Status::error(err::BadManifest, "The manifest is damaged: its text does not match its own checksum");
      checked_ = true;
      // The last file is released only after the checksum has matched. Those before it were handed
      // out earlier, so whoever receives files one by one must wait for this verdict before
      // relying on them.
      flush();
      return Status::ok();
    } else {
      return bad(lineNo_, line.empty() ? std::string("is empty") : "is not a line of a manifest");
    }
    check_.update(line);
    check_.update("\n", 1);
    return Status::ok();
  }

  // After the last line.
  Status finish() {
    if (lineNo_ == 0) return Status::error(err::BadManifest, "The manifest is empty");
    if (!checked_) return Status::error(err::BadManifest, "The manifest is damaged: it ends before its CHECK line");
    if (head.volumes.empty()) return Status::error(err::BadManifest, "The manifest is damaged: it lists no volume");
    return Status::ok();
  }

  bool checked() const { return checked_; }

  Manifest head;  // the set's number and stamp, the volumes; no files
  int version = 0;
  int64_t files = 0;  // FILE lines read
  std::optional<Manifest::File> ready;  // a file whose lines are all read

 private:
  // The file of the last FILE line is whole.
  void flush() {
    // `ready` has room for one file. A caller has to empty it after each line, or the next file
    // would overwrite it.
    if (pending_) ready = std::move(pending_);
    pending_.reset();
  }

  std::optional<Manifest::File> pending_;
  Sha256 check_;
  std::size_t lineNo_ = 0;
  bool haveSet_ = false, haveStamp_ = false, checked_ = false, blankAfterCheck_ = false;
};

// A text held in memory, read as a file.
class TextFile : public platform::File {
 public:
  explicit TextFile(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> readAt(int64_t pos, char* buf, std::size_t n) override {
    // Positions count from 1: in a text of 10 bytes, position 10 gives one byte and position 11 is
    // the end of the file. An empty text reports the end at once.
    if (pos < 1 || pos > static_cast<int64_t>(text_.size())) return platform::error(platform::err::HandleEof);
    const std::size_t from = static_cast<std::size_t>(pos - 1);
    const std::size_t take = std::min(n, text_.size() - from);
    std::memcpy(buf, text_.data() + from, take);
    return take;
  }
  Status append(const char*, std::size_t) override { return platform::error(platform::err::AccessDenied); }
  Result<int64_t> size() override { return static_cast<int64_t>(text_.size()); }
  Status sync() override { return Status::ok(); }
  Status close() override { return Status::ok(); }

 private:
  std::string text_;
};

// The lines of a file, read from its start a buffer at a time. A line longer
// than any a manifest holds is cut after kMaxManifestLine + 1 bytes (the
// parser refuses it), so memory stays one buffer and one line.
class LineSource {
 public:
  // Only a reference is kept, so the file must outlive this object.
  explicit LineSource(platform::File& file) : file_(file), buf_(64 * 1024) {}

  // The next line without its LF; false after the last.
  Result<bool> next(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (at_ == have_) {
        // `any` tells a last line without an LF from the true end: "A\nB" gives A, then B, then
        // false. A text that ends in an LF gives no extra empty line.
        if (eof_) return any;
        auto got = file_.readAt(pos_, buf_.data(), buf_.size());
        // The end of the file may come as an error code or as a read of zero bytes, and both are
        // treated alike; other errors go to the caller.
        if (!got && got.code() != platform::err::HandleEof) return got.status();
        if (!got || *got == 0) {
          eof_ = true;
          continue;
        }
        pos_ += static_cast<int64_t>(*got);
        at_ = 0;
        have_ = *got;
      }
      any = true;
      const char* start = buf_.data() + at_;
      const void* nl = std::memchr(start, '\n', have_ - at_);
      const std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : have_ - at_;
      // The rest of an overlong line is read past without being stored, so the next call still
      // starts at the beginning of a line.
      if (line.size() <= kMaxManifestLine) line.append(start, std::min(n, kMaxManifestLine + 1 - line.size()));
      at_ += n;
      if (nl) {
        ++at_;
        return true;
      }
    }
  }

 private:
  platform::File& file_;
  std::vector<char> buf_;
  int64_t pos_ = 1;  // of the next byte to read
  std::size_t at_ = 0, have_ = 0;
  bool eof_ = false;
};

// Reads every line of `lines` through `parser`, to the end: each file line it
// completes is handed to `keep` (when there is one) and then let go. Fails
// with the first line that is wrong; the parser's finish() is the caller's.
Status parseAll(LineSource& lines, ManifestParser& parser, const std::function<void(Manifest::File&&)>& keep) {
  std::string line;
  for (;;) {
    auto more = lines.next(line);
    if (!more) return more.status();
    if (!*more) return Status::ok();
    Status st = parser.line(line);
    if (!st) return st;
    if (parser.ready && keep) keep(std::move(*parser.ready));
    // Moving the file out leaves the optional holding an emptied value; without the reset it would
    // be handed on again after the next line.
    parser.ready.reset();
  }
}

}  // namespace

Result<Manifest> parseManifest(std::string_view text) {
  ManifestParser parser;
  std::vector<Manifest::File> files;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    // A last line without an LF runs to the end of the text, and `at` then lands one past the
    // size, which ends the loop.
    if (nl == std::string_view::npos) nl = text.size();
    Status st = parser.line(text.substr(at, nl - at));
    if (!st) return st;
    at = nl + 1;
    if (parser.ready) files.push_back(std::move(*parser.ready));
    parser.ready.reset();
  }
  Status st = parser.finish();
  if (!st) return st;
  Manifest m = std::move(parser.head);
  m.files = std::move(files);
  return m;
}

Status writeManifest(platform::FileSystem& fs, std::string_view path, const Manifest& manifest,
                     std::string_view base) {
  const std::string text = manifestText(manifest);
  auto created = base.empty() ? fs.create(path) : fs.createNew(path, base);
  if (!created) return created.status();
  platform::File& file = **created;
  // Each step runs only if those before it succeeded, but the file is closed either way, and the
  // first failure is the one returned.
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
  // Tested before the first line is read, since the entry of each file is going to be held in
  // memory.
  if (*size > kMaxManifestBytes)
    return Status::error(err::BadManifest, "The manifest is damaged: it is " + std::to_string(*size) +
                                               " bytes long, far more than any manifest");
  LineSource lines(file);
  ManifestParser parser;
  std::vector<Manifest::File> files;
  Status st = parseAll(lines, parser, [&](Manifest::File&& f) { files.push_back(std::move(f)); });
  if (!st) return st;
  (void)file.close();
  st = parser.finish();
  if (!st) return st;
  Manifest m = std::move(parser.head);
  m.files = std::move(files);
  return m;
}

// ---- ManifestReader ----

struct ManifestReader::Impl {
  // Stands before `lines`, which refers to this file, so that it is destroyed after it.
  std::unique_ptr<platform::File> file;
  Manifest head;
  int version = 0;
  int64_t files = 0;
  // The second reading, FILE line after FILE line.
  std::optional<LineSource> lines;
  ManifestParser parser;
  std::string line;
  int64_t taken = 0;
  bool done = false;
};

ManifestReader::ManifestReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ManifestReader::~ManifestReader() = default;

// Reads the text once from end to end to judge it and count its files, then sets up a second
// reading for next(). A manifest found faulty therefore fails here, before a single file is handed
// out.
Result<std::unique_ptr<ManifestReader>> ManifestReader::open(platform::FileSystem& fs, std::string_view path,
                                                             Keep keep) {
  auto opened = fs.open(path, platform::OpenMode::ReadShared);
  if (!opened) return opened.status();
  auto impl = std::make_unique<Impl>();
  impl->file = std::move(opened.value());
  if (keep == Keep::InMemory) {
    auto size = impl->file->size();
    if (!size) return size.status();
    if (*size > kMaxInMemory)
      return Status::error(err::BadManifest, "The manifest is damaged: it is " + std::to_string(*size) +
                                                 " bytes long, more than a removable disk holds");
    std::string text(static_cast<std::size_t>(*size), '\0');
    std::size_t have = 0;
    // A short read is not taken for the end: the loop goes on until all bytes are there or the
    // file has no more, and the text is then cut to what came.
    while (have < text.size()) {
      auto got = impl->file->readAt(static_cast<int64_t>(have) + 1, text.data() + have, text.size() - have);
      if (!got && got.code() != platform::err::HandleEof) return got.status();
      if (!got || *got == 0) break;
      have += *got;
    }
    text.resize(have);
    (void)impl->file->close();
    // From here on the copy takes the place of the closed file, so both readings see the same
    // bytes and neither goes back to the disk.
    impl->file = std::make_unique<TextFile>(std::move(text));
  }
  // The first reading judges the whole text and keeps its head.
  {
    LineSource lines(*impl->file);
    ManifestParser parser;
    Status st = parseAll(lines, parser, nullptr);
    if (!st) return st;
    st = parser.finish();
    if (!st) return st;
    impl->head = std::move(parser.head);
    impl->version = parser.version;
    impl->files = parser.files;
  }
  // The new source starts at position 1 again, and impl->parser has seen no line yet, so the
  // second reading repeats the tests of the first, checksum included.
  impl->lines.emplace(*impl->file);
  return std::unique_ptr<ManifestReader>(new ManifestReader(std::move(impl)));
}

int ManifestReader::version() const { return impl_->version; }
const Manifest& ManifestReader::head() const { return impl_->head; }
int64_t ManifestReader::fileCount() const { return impl_->files; }
int64_t ManifestReader::taken() const { return impl_->taken; }

Result<std::optional<Manifest::File>> ManifestReader::next() {
  Impl& m = *impl_;
  // Used when the second reading fails on text that open() had accepted. It also sets `done`,
  // after which further calls return an empty result as they do after the last file, so a caller
  // must heed the error when it comes.
  const auto changed = [&m](const Status& why) {
    m.done = true;
    return Status::error(err::BadManifest, "The manifest no longer reads as it did (" + why.text() + ")");
  };
  while (!m.done) {
    // Tested before checked(), because the CHECK line itself makes the last file ready; in the
    // other order that file would be lost.
    if (m.parser.ready) {
      std::optional<Manifest::File> f = std::move(m.parser.ready);
      m.parser.ready.reset();
      ++m.taken;
      return f;
    }
    if (m.parser.checked()) break;
    auto more = m.lines->next(m.line);
    if (!more) return changed(more.status());
    // The text can only run out here when no CHECK line was met, since the loop stops at that
    // line, and finish() then gives the reason.
    if (!*more) {
      Status st = m.parser.finish();
      if (!st) return changed(st);
      break;
    }
    Status st = m.parser.line(m.line);
    if (!st) return changed(st);
  }
  m.done = true;
  return std::optional<Manifest::File>();
}

// ---- ManifestBuilder ----

ManifestBuilder::ManifestBuilder(platform::FileSystem& fs, int32_t setNumber) : fs_(fs) {
  manifest_.setNumber = setNumber;
}

Status ManifestBuilder::volumeDone(int number, std::string_view path) {
  const int count = static_cast<int>(manifest_.volumes.size());
  // volumeWritten() makes the same test, but here it turns away a number out of place before the
  // volume is digested.
  if (number < 1 || number > count + 1)
    return Status::error(platform::err::InvalidParameter,
                         "Volume " + std::to_string(number) + " reported after volume " + std::to_string(count));
  auto digest = digestFile(fs_, path);
  if (!digest) return digest.status();
  return volumeWritten(number, std::move(digest.value()));
}

Status ManifestBuilder::volumeWritten(int number, FileDigest digest) {
  const int count = static_cast<int>(manifest_.volumes.size());
  // With 3 volumes listed, numbers 1 to 3 replace an entry, 4 adds one and 5 is refused. Entry i
  // thus keeps the number i + 1, the order the parser insists on.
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
  // The first piece of a name creates its hash, and later pieces continue it. Keyed by name, the
  // contents of several files may arrive interleaved; the pieces of any one file must come in
  // order.
  open_[storedName(name)].update(data, n);
}

// Drops what was hashed so far, so that the content can be fed again from its first byte. A name
// with no entry is no error.
void ManifestBuilder::fileRestart(std::string_view name) { open_.erase(storedName(name)); }

Status ManifestBuilder::fileDone(std::string_view fname, int64_t size, std::string_view spelling) {
  const std::string name = storedName(fname);
  // A file of zero bytes may have had no fileContent() call at all; this fresh hash then stands
  // for it, with a count of 0 and the digest of empty input.
  Sha256 hash;
  if (auto it = open_.find(name); it != open_.end()) {
    hash = std::move(it->second);
    open_.erase(it);
  }
  // The entry is already gone at this point, so after a mismatch the content has to be fed anew
  // before fileDone() can succeed for a file that is not empty.
  if (hash.bytes() != size)
    return Status::error(platform::err::InvalidData, "The content of " + name + " was " +
                                                         std::to_string(hash.bytes()) + " bytes, not " +
                                                         std::to_string(size));
  auto hex = hash.hex();
  if (!hex) return hex.status();
  Manifest::File f{name, size, std::move(hex.value()), {}};
  // A spelling that does not fit is left out without an error, and the file is listed under its
  // stored name alone.
  if (spellingFits(spelling, name)) f.spelling = std::string(spelling);
  manifest_.files.push_back(std::move(f));
  return Status::ok();
}

}  // namespace kestor::archive
