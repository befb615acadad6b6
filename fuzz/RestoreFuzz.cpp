// The restore engine over a fuzzed backup set, in a scratch directory of its
// own. Layout of an input, as for the set reader: the first byte gives the
// number of volumes (1 + byte % 4) and, in bit 2, the place restored to (the
// data directory, or the other location E:\OUT\); then each volume but the
// last, preceded by its length in two bytes (low byte first); then the last
// volume. They are written as E:\SETS\1.BKP, 2.BKP, ...
//
// Bit 3 of the first byte plants links, in either letter case, at the
// temporary and target name of each file the volumes name (NAME.BKR beside
// the target, the target itself) and at the decompressor's names for it
// (NAME.BKX, BKP236X7\NAME), a directory link SUB and hard links among them,
// all leading to a directory outside the scratch one: nothing there may
// change.
//
// Bit 4 has the set made rather than taken as it is: the rest of the input
// describes up to four files (their sizes, which are stored compressed) and
// the records per volume; the archive layer's own writer lays them into
// volumes with a manifest beside them (the writer's account of every file),
// and then up to four edits damage the set: a byte flipped or a volume cut
// short anywhere; in an image, a chunk's plain length or its last-chunk mark
// changed; a volume spliced from a second run of the same set (made a
// moment later, one file's bytes changed); a stored name blanked, or given
// another file's name in the same or another letter case; LETTERS changed.
// Each target must then hold either what it held before or the writer's
// bytes, never anything else; and a restore that says every file was
// restored must have restored each exactly.
//
// Drive C: is the whole host file system, so a name in a volume can point
// anywhere. The engine must end (every box takes its default, every volume
// change is tried once and then abandoned), every change it makes to the disk
// must lie inside the scratch directory, and the volumes must be as they
// were; otherwise the process stops.

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/FixedText.h"
#include "fuzz/FuzzSupport.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Sha256.h"
#include "kestor/data/Context.h"
#include "kestor/data/Tables.h"
#include "kestor/restore/RestProc.h"

namespace {

namespace stdfs = std::filesystem;

// Takes every box's default; runs modal windows with their timers up to a
// bound; the volume change is tried once, then abandoned.
class Driver : public fuzzsupport::QuietDesktop {
 public:
  static constexpr long kMaxTicks = 2000000;

  int message(const common::MessageBox& box) override {
    ++boxes;
    if (std::getenv("KESTOR_FUZZ_VERBOSE")) std::fprintf(stderr, "box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
    if (cancelling_ && box.caption == "CAUTION!") return common::Yes;
    return common::defaultAnswer(box);
  }

  void runModal(common::Window& w) override {
    w.opened();
    if (!w.isClosed() && w.procedureName() == "GetNext2") {
      w.accepted("OKBUTTON");
      if (!w.isClosed()) {
        cancelling_ = true;
        w.accepted("CANCELBUTTON");
        cancelling_ = false;
      }
    }
    long ticks = 0;
    while (!w.isClosed() && w.timerInterval() > 0 && ticks < kMaxTicks) {
      w.timer();
      ++ticks;
    }
    if (!w.isClosed()) {
      std::fprintf(stderr, "modal window %s did not end\n", w.procedureName().c_str());
      std::abort();
    }
  }

 private:
  bool cancelling_ = false;
};

struct Place {
  std::string root;    // the scratch directory: data/, e/SETS/, e/OUT/
  std::string outside;  // where the planted links lead
  std::string tables;  // table files as a new data directory has them (elsewhere)
  std::unique_ptr<platform::FileSystem> real;
  std::unique_ptr<fuzzsupport::FencedFileSystem> fs;
};

stdfs::path scratchBase() {
  if (const char* t = std::getenv("KESTOR_SCRATCH")) return t;
  std::error_code ec;
  if (stdfs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return stdfs::temp_directory_path();
}

std::string makeTemp(const char* name) {
  std::string tmpl = (scratchBase() / name).string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

Place& place() {
  static Place* p = [] {
    auto* pl = new Place;
    pl->root = makeTemp("kestor-fuzz-restore-XXXXXX");
    pl->tables = makeTemp("kestor-fuzz-tables-XXXXXX");
    pl->outside = makeTemp("kestor-fuzz-outside-XXXXXX");
    {
      auto fs = platform::makeRealFileSystem("C=/");
      if (!fs->setCurrentDir(pl->tables)) std::abort();
      kestor::data::CfgTable cfg(*fs);
      if (!cfg.create() || !cfg.open()) std::abort();
      kestor::data::CFGRecord row;
      row.SYSID = 1;
      row.SPARE11 = 6;
      row.DRIVE = "E";
      if (!cfg.add(row)) std::abort();
      cfg.close();
      kestor::data::LogTables log(*fs);
      if (!log.create()) std::abort();
    }
    pl->real = platform::makeRealFileSystem("C=/;E=" + pl->root + "/e");
    pl->fs = std::make_unique<fuzzsupport::FencedFileSystem>(*pl->real, pl->root);
    std::atexit([] {
      stdfs::remove_all(place().root);
      stdfs::remove_all(place().tables);
      stdfs::remove_all(place().outside);
    });
    return pl;
  }();
  return *p;
}

std::string volumePath(const Place& pl, std::size_t i) {
  return pl.root + "/e/SETS/" + std::to_string(i + 1) + ".BKP";
}

std::string readHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh data directory with new tables, the set, an empty other location.
void prepare(Place& pl, const std::vector<std::string>& volumes) {
  for (const char* d : {"data", "e"}) stdfs::remove_all(pl.root + "/" + d);
  for (const char* d : {"data", "e/SETS", "e/OUT"}) stdfs::create_directories(pl.root + "/" + d);
  for (const char* t : {"cfg.tps", "DMROG.TPS"}) stdfs::copy_file(pl.tables + "/" + t, pl.root + "/data/" + t);
  for (std::size_t i = 0; i < volumes.size(); ++i) std::ofstream(volumePath(pl, i), std::ios::binary) << volumes[i];
  if (!pl.real->setCurrentDir(pl.root + "/data")) std::abort();
}

// The plain file names the volumes' header records give.
std::vector<std::string> namesIn(const std::vector<std::string>& volumes) {
  std::vector<std::string> out;
  for (const std::string& v : volumes) {
    for (std::size_t at = 0; at + kestor::archive::kRecordSize <= v.size(); at += kestor::archive::kRecordSize) {
      const kestor::archive::FHEAD h = kestor::archive::decode(v.data() + at);
      if (!h.isHeader()) continue;
      std::string name(common::rtrim(h.FNAME));
      const std::size_t cut = name.find_last_of("\\/:");
      if (cut != std::string::npos) name = name.substr(cut + 1);
      if (!name.empty() && name != "." && name != ".." && out.size() < 16) out.push_back(name);
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Links at every name the restore may write for `names`, leading outside;
// each outside file holds its own name.
void plantLinks(Place& pl, const std::vector<std::string>& names) {
  stdfs::remove_all(pl.outside);
  stdfs::create_directories(pl.outside);
  std::error_code ec;
  int n = 0;
  auto link = [&](const std::string& at) {
    const std::string to = pl.outside + "/" + std::to_string(n++);
    std::ofstream(to, std::ios::binary) << to;
    if (n % 5 == 4) {
      stdfs::create_hard_link(to, at, ec);
    } else {
      stdfs::create_symlink(to, at, ec);
    }
  };
  stdfs::create_directories(pl.root + "/data/BKP236X7");
  stdfs::create_directory_symlink(pl.outside, pl.root + "/data/SUB", ec);
  for (const std::string& name : names) {
    const std::string up = common::upper(name);
    // The tables the run itself opens are not the restore's to guard.
    if (up == "CFG.TPS" || up == "DMROG.TPS" || up == "DMRSELS.TPS" || up == "KESTOR.INI") continue;
    const std::string base = up.substr(0, up.rfind('.'));
    const bool low = (n & 1) != 0;
    link(pl.root + "/data/" + (low ? lower(up) : up) + ".BKR");
    link(pl.root + "/data/" + (low ? lower(base) : base) + ".BKX");
    link(pl.root + "/data/BKP236X7/" + (low ? lower(up) : up));
    link(pl.root + "/data/" + up);
    link(pl.root + "/e/OUT/" + up + ".BKR");
    link(pl.root + "/e/OUT/" + (low ? lower(up) : up));
  }
}

// Every outside file still holds its own name, and there is nothing else.
void checkOutside(const Place& pl) {
  for (const auto& e : stdfs::directory_iterator(pl.outside)) {
    const std::string path = e.path().string();
    if (readHost(path) != path) {
      std::fprintf(stderr, "written through a link: %s\n", path.c_str());
      std::abort();
    }
  }
}


// ---- a set made by the writer, then damaged ----

struct MadeFile {
  std::string name;     // stored name
  std::string content;  // the file's bytes
  bool compressed = false;
  std::string image;    // what is stored when compressed
  int32_t ftime = 360001;  // FTIME: a file changed between two runs has another
};

// Reads the input's next byte (0 past its end).
struct Bytes {
  const uint8_t* data;
  std::size_t size;
  std::size_t at;
  uint8_t next() { return at < size ? data[at++] : 0; }
  bool more() const { return at < size; }
};

std::string contentOf(std::size_t n, uint32_t seed) {
  std::string out;
  out.reserve(n + 32);
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    out += "ROW " + std::to_string(x % 5000) + (x & 0x100 ? "  SCARF WOOL\n" : "  COAT\n");
  }
  out.resize(n);
  return out;
}

// The image of `content`, made by the compressor itself.
std::string imageOf(Place& pl, const std::string& content) {
  const std::string src = pl.root + "/src/PLAIN.TPS";
  const std::string img = pl.root + "/src/PLAIN.BKX";
  stdfs::create_directories(pl.root + "/src");
  if (!pl.real->setCurrentDir(pl.root + "/src")) std::abort();  // new files go below it
  std::ofstream(src, std::ios::binary | std::ios::trunc) << content;
  kestor::archive::CodecOptions options;
  options.threads = 1;
  const kestor::archive::CodecReport r = kestor::archive::compressFile(*pl.real, "PLAIN.TPS", "PLAIN.BKX", options);
  if (!r.complete) {
    for (const auto& e : r.errors) std::fprintf(stderr, "compressing: %s %s\n", e.file.c_str(), e.status.text().c_str());
    std::abort();
  }
  return readHost(img);
}

// An image edit: chunk `chunk`'s plain length set to `plain`, or its mark
// flipped. Positions follow the compressed lengths; an image too short is
// left alone.
void editImage(std::string& image, std::size_t chunk, uint8_t how) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < chunk; ++i) {
    if (at + kestor::archive::kChunkHeaderSize > image.size()) return;
    auto h = kestor::archive::parseChunkHeader(image.data() + at);
    if (!h) return;
    at += kestor::archive::kChunkHeaderSize + h->compressedLength;
  }
  if (at + kestor::archive::kChunkHeaderSize > image.size()) return;
  auto h = kestor::archive::parseChunkHeader(image.data() + at);
  if (!h) return;
  static const std::size_t plains[] = {0, 1, 54999, 55001, 15000, 55000};
  if (how % 7 == 6) {
    image[at + kestor::archive::kChunkMarkOffset] = h->more ? 'Z' : 'X';
  } else {
    kestor::archive::putChunkHeader(image.data() + at, h->compressedLength, plains[how % 7], !h->more);
  }
}

struct NameEdit {
  std::size_t file = 0;
  int kind = -1;  // 0 blank, 1 another file's name, 2 that name in lower case
  bool everywhere = false;  // the continuations too
};

// The set's volumes as the writer lays them: `capacity` records a volume (0:
// one), a volume changed only after a data record.
std::vector<std::string> layOut(const std::vector<MadeFile>& files, int capacity, int32_t ctime, int32_t fdate,
                                const NameEdit& names, const std::string& letters, std::size_t lettersOf) {
  using namespace kestor::archive;
  const SetStamp stamp{7, 1, "KESTOR-FUZZ"};
  const int32_t cdate = 75000;
  std::vector<std::string> volumes(1);
  int inVolume = 0;
  auto put = [&](const FHEAD& h) {
    volumes.back() += std::string(encode(h).data(), kRecordSize);
    ++inVolume;
  };
  auto nameOf = [&](std::size_t i, bool continuation) {
    if (i != names.file || names.kind < 0 || (continuation && !names.everywhere)) return files[i].name;
    const std::string& other = files[(i + 1) % files.size()].name;
    switch (names.kind) {
      case 0: return std::string();
      case 1: return other;
      default: return lower(other);
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const MadeFile& f = files[i];
    const std::string& stored = f.compressed ? f.image : f.content;
    FHEAD header = makeHeader(stamp, nameOf(i, false), static_cast<int32_t>(stored.size()), fdate, f.ftime,
                              f.compressed, f.compressed ? f.name : "", cdate, ctime);
    header.VERSION = "4.6  ";
    if (i == lettersOf && !letters.empty()) header.LETTERS = letters;
    put(header);
    for (std::size_t off = 0; off < stored.size(); off += kRecordSize) {
      const std::size_t n = std::min(kRecordSize, stored.size() - off);
      char record[kRecordSize];
      makeDataRecord(stored.data() + off, n, record);
      volumes.back().append(record, kRecordSize);
      ++inVolume;
      if (capacity > 0 && inVolume >= capacity) {
        volumes.emplace_back();
        inVolume = 0;
        FHEAD cont = makeContinuation(header, static_cast<int16_t>(volumes.size()), cdate, ctime);
        cont.FNAME = common::padded(nameOf(i, true), fhead::FNAME_LEN);
        put(cont);
      }
    }
  }
  FHEAD end = makeEnd(stamp, static_cast<int16_t>(volumes.size()), cdate, ctime);
  end.VERSION = "4.6  ";
  put(end);
  return volumes;
}

struct MadeSet {
  std::vector<MadeFile> files;
  std::vector<std::string> volumes;  // damaged
  std::string manifest;
  bool damaged = false;  // an edit was made
};

MadeSet makeSet(Place& pl, Bytes& in) {
  MadeSet set;
  const uint8_t shape = in.next();
  const std::size_t count = 1 + shape % 4;
  static const int capacities[] = {0, 12, 40, 90};
  const int capacity = capacities[(shape >> 2) % 4];
  for (std::size_t i = 0; i < count; ++i) {
    MadeFile f;
    f.name = "M" + std::to_string(i + 1) + ".TPS";
    const uint8_t lo = in.next(), hi = in.next(), flags = in.next();
    const std::size_t size = static_cast<std::size_t>(lo | (hi << 8)) * ((flags & 2) ? 2 : 1);
    f.content = contentOf(size, flags);
    f.compressed = (flags & 1) != 0 && size > 0;
    set.files.push_back(std::move(f));
  }
  // The edits, read before the set is made: some change what the writer is given.
  struct Edit {
    uint8_t op, a, b, c;
  };
  std::vector<Edit> edits;
  while (in.more() && edits.size() < 4) edits.push_back({in.next(), in.next(), in.next(), in.next()});
  set.damaged = !edits.empty();

  std::vector<MadeFile> given = set.files;  // what the writer is handed
  NameEdit names;
  std::string letters;
  std::size_t lettersOf = 0;
  for (MadeFile& f : given)
    if (f.compressed) f.image = imageOf(pl, f.content);
  for (const Edit& e : edits) {
    MadeFile& f = given[e.a % given.size()];
    if (e.op % 7 == 2 && f.compressed) editImage(f.image, e.b % 3, e.c);
    if (e.op % 7 == 4) names = {static_cast<std::size_t>(e.a % given.size()), e.b % 3, (e.c & 1) != 0};
    if (e.op % 7 == 5) {
      static const char* const kinds[] = {"NO ", "YES", "XYZ", "   "};
      letters = kinds[e.b % 4];
      lettersOf = e.a % given.size();
    }
  }
  set.volumes = layOut(given, capacity, 6300001, 72000, names, letters, lettersOf);
  // The manifest: the writer's account of the set as it meant to write it.
  {
    using namespace kestor::archive;
    const std::vector<std::string> meant = layOut(given, capacity, 6300001, 72000, NameEdit{}, "", 0);
    Manifest m;
    m.setNumber = 7;
    m.stamp = {75000, 6300001};
    for (std::size_t v = 0; v < meant.size(); ++v)
      m.volumes.push_back({static_cast<int>(v + 1), static_cast<int64_t>(meant[v].size()), Sha256::of(meant[v]).value()});
    for (const MadeFile& f : set.files)
      m.files.push_back({f.name, static_cast<int64_t>(f.content.size()), Sha256::of(f.content).value(), ""});
    set.manifest = manifestText(m);
  }
  for (const Edit& e : edits) {
    std::vector<std::string>& v = set.volumes;
    std::string& vol = v[e.a % v.size()];
    switch (e.op % 7) {
      case 0:  // a byte flipped
        if (!vol.empty()) vol[((e.b | (e.c << 8)) * 7u) % vol.size()] ^= static_cast<char>(1 << (e.c % 8));
        break;
      case 1:  // cut short
        vol.resize(vol.size() - std::min<std::size_t>(vol.size(), 1 + e.b * 4u));
        break;
      case 3: {  // a volume of a second run spliced in
        std::vector<MadeFile> other = given;
        MadeFile& changed = other[e.b % other.size()];
        if (!changed.content.empty()) changed.content[e.c % changed.content.size()] ^= 1;
        if (changed.compressed) changed.image = imageOf(pl, changed.content);
        changed.ftime += 1 + e.c;  // changed since: its time of last change is later
        const std::vector<std::string> later = layOut(other, capacity, 6300002 + e.c, 72000 + (e.b & 1), names, letters, lettersOf);
        const std::size_t k = e.a % std::min(v.size(), later.size());
        v[k] = later[k];
        break;
      }
      case 6:  // a header record's filler
        if (vol.size() >= kestor::archive::kRecordSize) vol[300 + e.b] ^= 0x20;
        break;
      default:
        break;
    }
  }
  return set;
}

// Where the manifest judged the files (it is the set's: volume 1 was not
// spliced from another run), or nothing was damaged: each target holds what
// it held before or the writer's bytes, and all of them the writer's when
// the restore says every file was restored. A damaged set without its
// manifest cannot be judged by content (a volume from another run of the
// set, LETTERS "NO " over an image): only where the restore writes is.
void checkMade(const Place& pl, const MadeSet& set, const kestor::restore::RestoreReport& report) {
  for (std::size_t i = 0; i < set.files.size() && (report.contentChecked || !set.damaged); ++i) {
    const MadeFile& f = set.files[i];
    const std::string got = readHost(pl.root + "/data/" + f.name);
    const bool theirs = got == f.content;
    if (!theirs && got != "live " + f.name) {
      std::fprintf(stderr, "%s restored as %zu bytes that are neither the writer's nor the old ones\n", f.name.c_str(), got.size());
      std::abort();
    }
    if (report.complete() && !theirs) {
      std::fprintf(stderr, "restore says done but %s is not what the writer wrote\n", f.name.c_str());
      std::abort();
    }
  }
  if (!set.damaged && !(report.complete() && report.contentChecked)) {
    std::fprintf(stderr, "a whole set beside its manifest was not restored whole and checked\n");
    std::abort();
  }
  // Nothing else is written in the data directory, where the manifest
  // judged the names or nothing was damaged. (Without its manifest a damaged
  // set is restored under the names it holds: a name damaged into another
  // one is restored under it, as the data directory is where the restore
  // writes.)
  if (set.damaged && !report.contentChecked) return;
  for (const auto& e : stdfs::directory_iterator(pl.root + "/data")) {
    const std::string n = e.path().filename().string();
    if (n == "cfg.tps" || n == "DMROG.TPS" || n == "DMRSels.tps" || n == "DMRSELS.TPS" || n == "BKP236X7" || n == "SUB") continue;
    bool known = false;
    for (const MadeFile& f : set.files) known = known || n == f.name;
    if (!known && e.is_regular_file() && !e.is_symlink()) {
      std::fprintf(stderr, "the restore left %s in the data directory\n", n.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool made = (data[0] & 0x10) != 0;
  const bool otherLocation = !made && (data[0] & 4) != 0;
  Place& pl = place();
  std::vector<std::string> volumes;
  MadeSet set;
  if (made) {
    Bytes in{data, size, 1};
    set = makeSet(pl, in);
    volumes = set.volumes;
  } else {
    volumes = fuzzsupport::volumesOf(data, size);
  }

  prepare(pl, volumes);
  if (made) {
    std::ofstream(pl.root + "/e/SETS/KESTOR.SUM", std::ios::binary) << set.manifest;
    for (const MadeFile& f : set.files) std::ofstream(pl.root + "/data/" + f.name, std::ios::binary) << "live " + f.name;
  }
  const bool links = !made && (data[0] & 8) != 0;
  if (links) plantLinks(pl, namesIn(volumes));
  Driver desktop;
  {
    kestor::data::Context ctx(desktop, *pl.fs, pl.root + "/work/KESTOR.INI", "KESTOR-FUZZ");
    if (!ctx.cfg.open() || !ctx.log.open()) std::abort();
    ctx.CFG = ctx.cfg.first().value();
    ctx.glo.PATH = "\\SETS\\";
    ctx.glo.BACKUPID = "KESTOR-FUZZ";
    if (made) ctx.CFG.setSetNumber(8);  // the made set, number 7, is the last one
    ctx.glo.COMPRESSMETHOD = 1;
    ctx.glo.OVERRIDEOPTION = otherLocation ? kestor::data::OverrideOption::Elsewhere : kestor::data::OverrideOption::Original;
    ctx.glo.OVERRIDEPATH = "E:\\OUT\\";
    kestor::restore::RestProcOptions options;
    options.codec.threads = 1;
    kestor::restore::RestProc proc(ctx, options);
    desktop.runModal(proc);
    if (made) checkMade(pl, set, proc.report());
    if (std::getenv("KESTOR_FUZZ_VERBOSE")) {
      std::fprintf(stderr, "restore: %s, %d boxes; files:", proc.endedNormally() ? "normal end" : "ended early",
                   desktop.boxes);
      for (const auto& e : stdfs::recursive_directory_iterator(pl.root)) {
        if (e.is_regular_file()) std::fprintf(stderr, " %s", stdfs::relative(e.path(), pl.root).c_str());
      }
      std::fprintf(stderr, "\n");
    }
  }
  if (links) checkOutside(pl);
  // The source is read, never written.
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (readHost(volumePath(pl, i)) != volumes[i]) {
      std::fprintf(stderr, "volume %zu changed by the restore\n", i + 1);
      std::abort();
    }
  }
  return 0;
}
