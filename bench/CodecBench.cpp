// The codec side by side: plain single-threaded zlib level 6 (the encoder of
// earlier versions) and plain single-threaded libdeflate at the codec's level
// over the same 55000-byte pieces (file in, compress, file out), zcomp /
// zucomp one chunk at a time, zcomp / zucomp on every core, and a plain copy
// of the file. Prints throughput, ratios and the image's size against zlib 6.
//
//   codec_bench [megabytes=32] [repeats=3] [fast|normal|best]

#include <libdeflate.h>
#include <zlib.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ShopData.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/Image.h"
#include "kestor/compressing/Compressing.h"
#include "kestor/data/Globals.h"
#include "platform/FileSystem.h"

namespace {

// Stands in for the user while zcomp and zucomp run: every box gets its default answer at once, so
// no timed run waits for a person.
class NoDesktop : public common::Desktop {
 public:
  // The text goes to standard error, which keeps the results on standard output free of it.
  int message(const common::MessageBox& b) override {
    std::fprintf(stderr, "box: %s\n", b.text.c_str());
    return common::defaultAnswer(b);
  }
  void runModal(common::Window& w) override { w.opened(); }
  void openModeless(std::shared_ptr<common::Window>) override {}
  std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return {}; }
  void busy(bool) override {}
  void beep() override {}
  void play(const std::string&) override {}
  void refresh(common::Window&) override {}
};

// RUSAGE_SELF adds up all threads of the process, so across a run on many cores the difference
// between two readings can exceed the wall time. User and system time are summed, whole seconds
// and microseconds apart: 2 s and 500000 us give 2.5.
double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The best wall-clock time of `repeats` runs; with KESTOR_BENCH_CPU set, also
// prints the CPU seconds (all threads) of each run to standard error.
double best(int repeats, const std::function<void()>& run) {
  // Larger than any real run, so the first run always replaces it. With `repeats` at zero or below
  // nothing runs and this value is returned.
  double t = 1e30;
  for (int i = 0; i < repeats; ++i) {
    // Read before the wall clock starts, so that the call itself is not timed.
    const double c = cpuSeconds();
    auto a = std::chrono::steady_clock::now();
    run();
    auto b = std::chrono::steady_clock::now();
    t = std::min(t, std::chrono::duration<double>(b - a).count());
    // Both clock readings are already taken here, so printing does not lengthen the wall time
    // reported.
    if (std::getenv("KESTOR_BENCH_CPU"))
      std::fprintf(stderr, "  wall %.3f s, cpu %.3f s\n", std::chrono::duration<double>(b - a).count(),
                   cpuSeconds() - c);
  }
  return t;
}

// Plain zlib or libdeflate: the same pieces and calls, no chunk headers, no
// layers. `level` 0 is zlib's default level; otherwise libdeflate's.
std::size_t plainCompress(const std::string& in, const std::string& out, int level = 0) {
  std::ifstream src(in, std::ios::binary);
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  // A piece that does not compress grows slightly in zlib's format (compressBound gives 55029 for
  // 55000 bytes), so 62000 leaves room.
  std::vector<char> buf(55000), z(62000);
  // A null `c` is what selects zlib in the loop below.
  libdeflate_compressor* c = level ? libdeflate_alloc_compressor(level) : nullptr;
  std::size_t total = 0;
  // A short read ends the stream but still leaves its bytes in gcount: 120000 bytes come as 55000,
  // 55000 and 10000. When the size is an exact multiple of 55000, one more read returns nothing
  // and the break ends the loop.
  while (src) {
    src.read(buf.data(), 55000);
    std::streamsize n = src.gcount();
    if (n <= 0) break;
    // A full 55000 bytes are compressed each time, so a short last piece must not carry bytes of
    // the piece before it: after 10000 bytes read, the other 45000 are zeroed.
    std::fill(buf.begin() + n, buf.end(), 0);
    // compress takes the room available in `len` and leaves the stream's size there, so it has to
    // be set again for each piece.
    uLongf len = z.size();
    if (c)
      len = libdeflate_zlib_compress(c, buf.data(), 55000, z.data(), z.size());
    else
      ::compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<Bytef*>(buf.data()), 55000);
    // Counts 35 bytes a piece on top of the stream to compare with an image, although the file
    // written here spends only 8: a stream of 20000 bytes counts as 20035 and takes 20008.
    total += 35 + len;
    // The stream's size comes first, then the bytes that belong to the file without the padding.
    // plainInflate reads the pair back in this order and in the machine's own byte order.
    uint32_t sizes[2] = {static_cast<uint32_t>(len), static_cast<uint32_t>(n)};
    dst.write(reinterpret_cast<char*>(sizes), sizeof sizes);
    dst.write(z.data(), static_cast<std::streamsize>(len));
  }
  libdeflate_free_compressor(c);
  return total;  // as an image's bytes
}

// Reads what plainCompress wrote; `libdeflate` picks the decoder only, since both encoders produce
// zlib streams in the same layout.
void plainInflate(const std::string& in, const std::string& out, bool libdeflate = false) {
  std::ifstream src(in, std::ios::binary);
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  std::vector<char> z(62000), buf(62035);
  uint32_t sizes[2];
  libdeflate_decompressor* d = libdeflate ? libdeflate_alloc_decompressor() : nullptr;
  // Ends when no complete pair of sizes is left, which is the normal end of the file.
  while (src.read(reinterpret_cast<char*>(sizes), sizeof sizes)) {
    src.read(z.data(), sizes[0]);
    uLongf len = buf.size();
    if (d)
      libdeflate_zlib_decompress(d, z.data(), sizes[0], buf.data(), buf.size(), nullptr);
    else
      ::uncompress(reinterpret_cast<Bytef*>(buf.data()), &len, reinterpret_cast<Bytef*>(z.data()), sizes[0]);
    // Writes only the file's own bytes, which drops the zeros added to the last piece: 10000 of
    // 55000 in the example above.
    dst.write(buf.data(), sizes[1]);
  }
  libdeflate_free_decompressor(d);
}

void plainCopy(const std::string& in, const std::string& out) {
  std::ifstream src(in, std::ios::binary);
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  // The last, short read fails but still has bytes in gcount, so the loop tests both; the read
  // after it yields zero bytes and stops the loop.
  std::vector<char> buf(55000);
  while (src.read(buf.data(), 55000) || src.gcount() > 0) dst.write(buf.data(), src.gcount());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const auto level = kestor::archive::parseLevel(argc > 3 ? argv[3] : "normal");
  if (!level) return 2;
  // The plain libdeflate runs use the level the codec maps to, so the gap between the two is the
  // codec's own work, not a different encoder setting.
  const int encoder = kestor::archive::encoderLevel(*level);

  // mkdtemp overwrites the X's in place, so it needs this writable string; `dir` is taken from it
  // only afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestor-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const std::string dir = tmpl;
  // The file rebuilt by zucomp is read from this directory at the end.
  std::filesystem::create_directory(dir + "/BKP236X7");
  const std::string data = bench::shopTable(mb * 1024 * 1024);
  // The temporary stream is closed at the end of this statement, so the whole table is written
  // before anything reads it.
  std::ofstream(dir + "/STOCK.TPS", std::ios::binary) << data;

  auto fs = platform::makeRealFileSystem();
  // zcomp and zucomp get the bare name STOCK.TPS, so the directory has to be current; the plain
  // functions use full paths.
  if (!fs->setCurrentDir(dir)) return 1;
  NoDesktop desk;
  kestor::data::Globals glo;
  using kestor::archive::CodecOptions;
  // hardware_concurrency may return 0 when the count is unknown. The number is only printed; the
  // codec is asked for all cores with 0 in CodecOptions.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  std::size_t zlibImage = 0;
  // The order matters from here on: each inflate reads the file left by the compress before it.
  const double tPlainC = best(repeats, [&] { zlibImage = plainCompress(dir + "/STOCK.TPS", dir + "/PLAIN.Z"); });
  const double tPlainU = best(repeats, [&] { plainInflate(dir + "/PLAIN.Z", dir + "/PLAIN.OUT"); });
  const double tLibC = best(repeats, [&] { plainCompress(dir + "/STOCK.TPS", dir + "/LIB.Z", encoder); });
  const double tLibU = best(repeats, [&] { plainInflate(dir + "/LIB.Z", dir + "/LIB.OUT", true); });
  const double tCopy = best(repeats, [&] { plainCopy(dir + "/STOCK.TPS", dir + "/COPY.OUT"); });
  // best ignores what a run returns, so failures are gathered here. `&=` still makes each call
  // after an earlier failure, where `&&` would skip it and time nothing.
  bool ok = true;
  const double tOneC =
      best(repeats, [&] { ok &= kestor::archive::zcomp(desk, *fs, glo, "STOCK.TPS", CodecOptions{1, *level}); });
  const double tOneU = best(repeats, [&] { ok &= kestor::archive::zucomp(desk, *fs, glo, "STOCK.TPS", CodecOptions{1}); });
  // Taken now, because the all-cores run below leaves its image under the same name.
  const auto oneImage = std::filesystem::file_size(dir + "/STOCK.BKX");
  const double tAllC =
      best(repeats, [&] { ok &= kestor::archive::zcomp(desk, *fs, glo, "STOCK.TPS", CodecOptions{0, *level}); });
  const double tAllU = best(repeats, [&] { ok &= kestor::archive::zucomp(desk, *fs, glo, "STOCK.TPS", CodecOptions{0}); });
  const auto allImage = std::filesystem::file_size(dir + "/STOCK.BKX");

  std::ifstream back(dir + "/BKP236X7/STOCK.TPS", std::ios::binary);
  const std::string rebuilt((std::istreambuf_iterator<char>(back)), {});
  // The file from the last zucomp must match the table in memory byte for byte, and the two images
  // must be equal in size.
  ok &= rebuilt == data && oneImage == allImage;

  const double mbs = static_cast<double>(data.size()) / (1024.0 * 1024.0);
  std::printf("codec (%s, libdeflate %d) on %zu MB of shop tables, best of %d, %u cores, image %.1f%% of the file, "
              "%.3f of zlib 6's\n",
              kestor::archive::levelName(*level), encoder, mb, repeats, cores,
              100.0 * static_cast<double>(allImage) / static_cast<double>(data.size()),
              static_cast<double>(allImage) / static_cast<double>(zlibImage));
  std::printf("%-36s %10s %10s\n", "", "compress", "inflate");
  std::printf("%-36s %7.1f MB/s %7.1f MB/s\n", "plain zlib 6, one thread", mbs / tPlainC, mbs / tPlainU);
  std::printf("%-36s %7.1f MB/s %7.1f MB/s\n", "plain libdeflate, one thread", mbs / tLibC, mbs / tLibU);
  std::printf("%-36s %7.1f MB/s %7.1f MB/s\n", "zcomp/zucomp, one chunk at a time", mbs / tOneC, mbs / tOneU);
  std::printf("%-36s %7.1f MB/s %7.1f MB/s\n", "zcomp/zucomp, all cores", mbs / tAllC, mbs / tAllU);
  std::printf("%-36s %7.1f MB/s\n", "plain copy of the file", mbs / tCopy);
  // Plain time over codec time, so above 1 the codec is faster: 0.8 s against 0.4 s prints 2.00x.
  std::printf("ratio one-at-a-time / plain zlib 6:   %5.2fx %9.2fx\n", tPlainC / tOneC, tPlainU / tOneU);
  std::printf("ratio all cores / plain zlib 6:       %5.2fx %9.2fx\n", tPlainC / tAllC, tPlainU / tAllU);
  std::printf("ratio all cores / one-at-a-time:      %5.2fx %9.2fx\n", tOneC / tAllC, tOneU / tAllU);
  std::printf("round trip and identical images: %s\n", ok ? "yes" : "NO");

  // The file system works inside `dir`, so it is released before the directory is deleted.
  fs.reset();
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
