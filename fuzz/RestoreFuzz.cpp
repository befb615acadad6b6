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
#include "kestor/archive/Record.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t count = 1 + data[0] % 4;
  const bool otherLocation = (data[0] & 4) != 0;
  std::size_t at = 1;
  std::vector<std::string> volumes;
  for (std::size_t v = 0; v + 1 < count; ++v) {
    std::size_t len = 0;
    if (at + 2 <= size) len = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
    at = std::min(at + 2, size);
    len = std::min(len, size - at);
    volumes.emplace_back(reinterpret_cast<const char*>(data + at), len);
    at += len;
  }
  volumes.emplace_back(reinterpret_cast<const char*>(data + at), size - at);

  Place& pl = place();
  prepare(pl, volumes);
  const bool links = (data[0] & 8) != 0;
  if (links) plantLinks(pl, namesIn(volumes));
  Driver desktop;
  {
    kestor::data::Context ctx(desktop, *pl.fs, pl.root + "/work/KESTOR.INI", "KESTOR-FUZZ");
    if (!ctx.cfg.open() || !ctx.log.open()) std::abort();
    ctx.CFG = ctx.cfg.first().value();
    ctx.glo.PATH = "\\SETS\\";
    ctx.glo.BACKUPID = "KESTOR-FUZZ";
    ctx.glo.COMPRESSMETHOD = 1;
    ctx.glo.OVERRIDEOPTION = otherLocation ? 2 : 1;
    ctx.glo.OVERRIDEPATH = "E:\\OUT\\";
    kestor::restore::RestProcOptions options;
    options.codec.threads = 1;
    kestor::restore::RestProc proc(ctx, options);
    desktop.runModal(proc);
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
