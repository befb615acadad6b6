// Writes the seed corpora of the fuzz targets from real files: backup sets
// written by the backup engine (three volumes over floppies, compressed; one
// volume on a fixed drive, stored as they are), compressed images made by
// zcomp at every level (each of whose chunks must inflate through zlib's own
// uncompress() to the bytes compressed, or no seeds are made), the chunk
// streams of those images and of zlib itself, the settings and
// window-position files as the program writes them, and command lines with
// the /PATH switch.
//
//   kestor-fuzz-seeds <directory>
//
// makes <directory>/restore, set_reader, manifest, zucomp, inflate, ini_file
// and command_line.

#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/WindowPositions.h"
#include "fuzz/FuzzSupport.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Manifest.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/compressing/Compressing.h"
#include "kestor/data/Context.h"

namespace {

namespace stdfs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "kestor-fuzz-seeds: %s\n", what.c_str());
  std::exit(1);
}

std::string readHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeHost(const std::string& path, const std::string& bytes) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Repeatable bytes that look like table rows.
std::string shopBytes(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < n) {
    out += "ITEM " + std::to_string(rng() % 100000) + "  DRESS SILK  PRICE " + std::to_string(rng() % 1000) +
           "            ";
    out += static_cast<char>(rng() & 0xFF);
  }
  out.resize(n);
  return out;
}

// Drive A: with a little free space per disk, so a set spans several.
class Floppies : public fuzzsupport::FencedFileSystem {
 public:
  using FencedFileSystem::FencedFileSystem;
  std::vector<int64_t> free;
  int64_t freeBytes(char letter) override {
    if (letter != 'A' || free.empty()) return FencedFileSystem::freeBytes(letter);
    const int64_t v = free.front();
    if (free.size() > 1) free.erase(free.begin());
    return v;
  }
};

// Continues the backup's windows; a new disk is the old one's content moved away.
class Operator : public fuzzsupport::QuietDesktop {
 public:
  explicit Operator(std::string root) : root_(std::move(root)) {}
  void runModal(common::Window& w) override {
    w.opened();
    if (w.isClosed()) return;
    if (w.procedureName() == "GetNext") {
      const std::string to = root_ + "/disks/" + std::to_string(++disks_);
      stdfs::create_directories(to);
      for (const auto& e : stdfs::directory_iterator(root_ + "/a"))
        stdfs::rename(e.path(), to + "/" + e.path().filename().string());
    }
    w.accepted("OKBUTTON");
    if (!w.isClosed()) fail("window " + w.procedureName() + " stayed open");
  }

 private:
  std::string root_;
  int disks_ = 0;
};

// A seed in the volumes layout of the set reader and restore targets: byte 0,
// then each volume but the last preceded by its length (two bytes, low
// first), then the last volume.
std::string volumesSeed(uint8_t first, const std::vector<std::string>& volumes) {
  std::string out(1, static_cast<char>(first));
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    if (i + 1 < volumes.size()) {
      if (volumes[i].size() > 0xFFFF) fail("volume too large for a seed");
      out += static_cast<char>(volumes[i].size() & 0xFF);
      out += static_cast<char>(volumes[i].size() >> 8);
    }
    out += volumes[i];
  }
  return out;
}

struct Set {
  std::vector<std::string> volumes;
};

// One backup of the data set, through the scan and the engine.
Set backup(const std::string& scratch, bool floppies, bool compress) {
  const std::string root = scratch + (floppies ? "/floppies" : "/fixed");
  for (const char* d : {"data", "a", "e/BACKUP"}) stdfs::create_directories(root + "/" + d);
  writeHost(root + "/data/SMALL.TPS", shopBytes(3000, 1));
  writeHost(root + "/data/ONE.TPS", shopBytes(1024, 2));
  writeHost(root + "/data/STOCK.TPS", shopBytes(8000, 3));
  writeHost(root + "/data/SALES.TPS", shopBytes(60000, 4));
  auto real = platform::makeRealFileSystem("A=" + root + "/a;C=/;E=" + root + "/e");
  Floppies fs(*real, root);
  if (floppies) fs.free = {3000 + 5 * 1024, 5000 + 6 * 1024, 1000000};
  if (!fs.setCurrentDir(root + "/data")) fail("no data directory");
  Operator person(root);
  {
    kestor::data::CfgTable cfg(fs);
    kestor::data::CFGRecord row;
    row.SYSID = 1;
    row.SPARE11 = 5;
    row.DRIVE = floppies ? "1" : "E";
    if (!cfg.create() || !cfg.open() || !cfg.add(row)) fail("cannot make CFG");
  }
  kestor::data::Context ctx(person, fs, root + "/KESTOR.INI", "KESTOR-FUZZ");
  if (!ctx.log.create() || !ctx.log.open() || !ctx.cfg.open()) fail("cannot open the tables");
  ctx.CFG = ctx.cfg.first().value();
  ctx.glo.PATH = floppies ? "\\BKUP\\" : "\\BACKUP\\";
  ctx.glo.COMPRESSMIN = 5000;
  ctx.glo.COMPRESSPCT = 50;
  ctx.glo.COMPRESSMETHOD = 1;
  ctx.glo.DMRFLOPPYSIZE = 1;
  ctx.glo.USECOMPRESS = compress ? 1 : 0;
  ctx.glo.STAMPID = 1;
  kestor::backup::ReadFileInfo::run(ctx);
  if (!ctx.lastBackupCompleted) fail("the backup did not complete");

  Set set;
  for (int n = 1;; ++n) {
    const std::string v = std::to_string(n) + ".BKP";
    std::string path = floppies ? root + "/disks/" + std::to_string(n) + "/BKUP/" + v : root + "/e/BACKUP/" + v;
    if (floppies && !stdfs::exists(path)) path = root + "/a/BKUP/" + v;
    if (!stdfs::exists(path)) break;
    set.volumes.push_back(readHost(path));
  }
  if (set.volumes.empty()) fail("no volume written");
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: kestor-fuzz-seeds <directory>");
  const std::string out = argv[1];
  std::string tmpl = (stdfs::temp_directory_path() / "kestor-seeds-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) fail("no scratch directory");
  const std::string scratch = tmpl;

  const Set floppies = backup(scratch, true, true);
  const Set fixed = backup(scratch, false, false);
  if (floppies.volumes.size() < 2) fail("the floppy set should span several disks");
  // Byte 0: volume count - 1 in bits 0-1; bit 2 chooses the other location.
  const uint8_t many = static_cast<uint8_t>(floppies.volumes.size() - 1);
  const std::vector<std::pair<std::string, std::string>> sets = {
      {"floppies-original", volumesSeed(many, floppies.volumes)},
      {"floppies-other", volumesSeed(many | 4, floppies.volumes)},
      {"fixed-original", volumesSeed(0, fixed.volumes)},
      {"fixed-other", volumesSeed(4, fixed.volumes)},
  };
  for (const auto& [name, bytes] : sets) {
    writeHost(out + "/restore/" + name, bytes);
    writeHost(out + "/set_reader/" + name, bytes);
  }
  // Sets the restore target makes itself (bit 4): a shape byte (files - 1,
  // records per volume), three bytes a file (size, low byte first; flags:
  // compressed, doubled), then edits of four bytes (kind, which, two more).
  const std::vector<std::pair<std::string, std::string>> made = {
      {"made-whole", std::string("\x10\x07\x10\x27\x00\x40\x1f\x01\x00\x05\x00\x90\xd4\x03", 14)},
      {"made-image-rule", std::string("\x10\x09\x50\xc3\x03\x10\x27\x00\x02\x00\x00\x01", 12)},
      {"made-splice", std::string("\x10\x06\x50\xc3\x03\x10\x27\x00\x20\x4e\x01\x03\x01\x00\x05", 15)},
      {"made-names", std::string("\x10\x02\x10\x27\x00\x10\x27\x01\x20\x4e\x00\x04\x00\x02\x01", 15)},
  };
  for (const auto& [name, bytes] : made) writeHost(out + "/restore/" + name, bytes);
  // The manifest target: the sets (odd first byte) and a manifest's text with
  // names that need escaping (even first byte).
  writeHost(out + "/manifest/floppies", std::string(1, '\1') + volumesSeed(many, floppies.volumes));
  writeHost(out + "/manifest/fixed", std::string(1, '\1') + volumesSeed(0, fixed.volumes));
  {
    kestor::archive::Manifest m;
    m.setNumber = 41;
    m.stamp = {82532, 4845900};
    const std::string digest(64, 'c');
    m.volumes = {{1, 1400832, digest}, {2, 5120, digest}};
    m.files = {{"ITEMS.TPS", 6000, digest, "Items.tps"}, {"C:\\MY SHOP\\100% \tNOTE.TPS ", 25, digest, ""}, {"EMPTY.TPS", 0, digest, ""}};
    writeHost(out + "/manifest/text", std::string(1, '\0') + kestor::archive::manifestText(m));
  }

  // Images of one and of two chunks, as zcomp writes them at every level;
  // their chunk streams, and zlib's own, for the inflater against zlib.
  {
    auto fs = platform::makeRealFileSystem("C=/");
    const std::string data = scratch + "/floppies/data";
    if (!fs->setCurrentDir(data)) fail("no data directory");
    fuzzsupport::QuietDesktop quiet;
    kestor::data::Globals glo;
    using kestor::archive::Level;
    for (Level level : {Level::Fast, Level::Normal, Level::Best}) {
      const std::string tag = kestor::archive::levelName(level);
      for (const char* name : {"STOCK", "SALES"}) {
        if (!kestor::archive::zcomp(quiet, *fs, glo, std::string(name) + ".TPS", {1, level})) fail("zcomp failed");
        const std::string plain = readHost(data + "/" + name + ".TPS");
        const std::string image = readHost(data + "/" + name + ".BKX");
        const std::string seed = std::string(name) + "-" + tag;
        writeHost(out + "/zucomp/" + seed + "-one-thread", std::string(1, '\1') + image);
        writeHost(out + "/zucomp/" + seed + "-threads", std::string(1, '\0') + image);
        std::size_t at = 0;
        for (int k = 0; at < image.size(); ++k) {
          auto header = kestor::archive::parseChunkHeader(image.data() + at);
          if (!header || at + 35 + header->compressedLength > image.size()) fail("zcomp wrote a broken image");
          const std::string stream = image.substr(at + 35, header->compressedLength);
          std::string piece = plain.substr(static_cast<std::size_t>(k) * 55000, header->plainLength);
          piece.resize(55000, '\0');
          std::string back(62035, '\0');
          uLongf length = back.size();
          if (::uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                           reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK ||
              back.substr(0, length) != piece)
            fail("zlib does not read chunk " + std::to_string(k + 1) + " of " + seed + " back");
          writeHost(out + "/inflate/" + seed + "-chunk" + std::to_string(k + 1), stream);
          at += 35 + header->compressedLength;
        }
      }
    }
    const std::string piece = shopBytes(20000, 7);
    for (int level : {0, 1, 6, 9}) {
      std::string stream(compressBound(piece.size()), '\0');
      uLongf length = stream.size();
      if (::compress2(reinterpret_cast<Bytef*>(stream.data()), &length,
                      reinterpret_cast<const Bytef*>(piece.data()), piece.size(), level) != Z_OK)
        fail("zlib's compress failed");
      writeHost(out + "/inflate/zlib-" + std::to_string(level), stream.substr(0, length));
    }
  }

  // The settings file after a backup, and a window-position file.
  {
    const std::string settings = readHost(scratch + "/floppies/data/kestor.ini");
    if (settings.empty()) fail("no settings file");
    common::WindowPositions positions(scratch + "/KESTOR.INI");
    for (const char* proc : {"Main", "BackForm", "GetNext2"}) {
      if (!positions.save(proc, {10, 20, 640, 480, false, false})) fail("cannot save a position");
    }
    const std::string windows = readHost(scratch + "/KESTOR.INI");
    std::string crlf;
    for (char c : windows) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    writeHost(out + "/ini_file/settings", std::string(1, '\0') + settings);
    writeHost(out + "/ini_file/positions", std::string(1, '\2') + windows);
    writeHost(out + "/ini_file/positions-crlf-signature", std::string(1, '\3') + "\xEF\xBB\xBF" + crlf);
  }

  const char* lines[] = {"/PATH=E:\\BACKUP\\", "/pathA:\\BKUP\\", "\"/PATH=E:\\MY BACKUP\\\" other",
                         "first /PATH=E:\\X\\", "/other/PATH=E:\\X\\", "a b,c\t\"d,e\""};
  int n = 0;
  for (const char* l : lines) writeHost(out + "/command_line/line" + std::to_string(++n), l);

  stdfs::remove_all(scratch);
  std::printf("seeds written to %s\n", out.c_str());
  return 0;
}
