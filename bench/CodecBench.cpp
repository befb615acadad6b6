// The codec side by side: plain single-threaded zlib over the same 55000-byte
// pieces (file in, compress, file out), zcomp / zucomp one chunk at a time,
// and zcomp / zucomp on every core. Prints throughput and ratios.
//
//   codec_bench [megabytes=32] [repeats=3]

#include <zlib.h>
#include <stdlib.h>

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
#include "kestor/data/Globals.h"
#include "platform/FileSystem.h"

namespace {

class NoDesktop : public common::Desktop {
 public:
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

double best(int repeats, const std::function<void()>& run) {
  double t = 1e30;
  for (int i = 0; i < repeats; ++i) {
    auto a = std::chrono::steady_clock::now();
    run();
    auto b = std::chrono::steady_clock::now();
    t = std::min(t, std::chrono::duration<double>(b - a).count());
  }
  return t;
}

// Plain zlib: the same pieces and calls, no chunk headers, no layers.
void plainCompress(const std::string& in, const std::string& out) {
  std::ifstream src(in, std::ios::binary);
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  std::vector<char> buf(55000), z(62000);
  while (src) {
    src.read(buf.data(), 55000);
    std::streamsize n = src.gcount();
    if (n <= 0) break;
    std::fill(buf.begin() + n, buf.end(), 0);
    uLongf len = z.size();
    ::compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<Bytef*>(buf.data()), 55000);
    uint32_t sizes[2] = {static_cast<uint32_t>(len), static_cast<uint32_t>(n)};
    dst.write(reinterpret_cast<char*>(sizes), sizeof sizes);
    dst.write(z.data(), static_cast<std::streamsize>(len));
  }
}

void plainInflate(const std::string& in, const std::string& out) {
  std::ifstream src(in, std::ios::binary);
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  std::vector<char> z(62000), buf(62035);
  uint32_t sizes[2];
  while (src.read(reinterpret_cast<char*>(sizes), sizeof sizes)) {
    src.read(z.data(), sizes[0]);
    uLongf len = buf.size();
    ::uncompress(reinterpret_cast<Bytef*>(buf.data()), &len, reinterpret_cast<Bytef*>(z.data()), sizes[0]);
    dst.write(buf.data(), sizes[1]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;

  std::string tmpl = (std::filesystem::temp_directory_path() / "kestor-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const std::string dir = tmpl;
  std::filesystem::create_directory(dir + "/BKP236X7");
  const std::string data = bench::shopTable(mb * 1024 * 1024);
  std::ofstream(dir + "/STOCK.TPS", std::ios::binary) << data;

  auto fs = platform::makeRealFileSystem();
  if (!fs->setCurrentDir(dir)) return 1;
  NoDesktop desk;
  kestor::data::Globals glo;
  using kestor::archive::CodecOptions;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  const double tPlainC = best(repeats, [&] { plainCompress(dir + "/STOCK.TPS", dir + "/PLAIN.Z"); });
  const double tPlainU = best(repeats, [&] { plainInflate(dir + "/PLAIN.Z", dir + "/PLAIN.OUT"); });
  bool ok = true;
  const double tOneC = best(repeats, [&] { ok &= kestor::archive::zcomp(desk, *fs, glo, "STOCK.TPS", CodecOptions{1}); });
  const double tOneU = best(repeats, [&] { ok &= kestor::archive::zucomp(desk, *fs, glo, "STOCK.TPS", CodecOptions{1}); });
  const auto oneImage = std::filesystem::file_size(dir + "/STOCK.BKX");
  const double tAllC = best(repeats, [&] { ok &= kestor::archive::zcomp(desk, *fs, glo, "STOCK.TPS", CodecOptions{0}); });
  const double tAllU = best(repeats, [&] { ok &= kestor::archive::zucomp(desk, *fs, glo, "STOCK.TPS", CodecOptions{0}); });
  const auto allImage = std::filesystem::file_size(dir + "/STOCK.BKX");

  std::ifstream back(dir + "/BKP236X7/STOCK.TPS", std::ios::binary);
  const std::string rebuilt((std::istreambuf_iterator<char>(back)), {});
  ok &= rebuilt == data && oneImage == allImage;

  const double mbs = static_cast<double>(data.size()) / (1024.0 * 1024.0);
  std::printf("codec on %zu MB of shop tables, best of %d, %u cores, image %.1f%% of the file\n", mb, repeats,
              cores, 100.0 * static_cast<double>(allImage) / static_cast<double>(data.size()));
  std::printf("%-34s %10s %10s\n", "", "compress", "inflate");
  std::printf("%-34s %7.1f MB/s %7.1f MB/s\n", "plain zlib, one thread", mbs / tPlainC, mbs / tPlainU);
  std::printf("%-34s %7.1f MB/s %7.1f MB/s\n", "zcomp/zucomp, one chunk at a time", mbs / tOneC, mbs / tOneU);
  std::printf("%-34s %7.1f MB/s %7.1f MB/s\n", "zcomp/zucomp, all cores", mbs / tAllC, mbs / tAllU);
  std::printf("ratio one-at-a-time / plain zlib:   %5.2fx %9.2fx\n", tPlainC / tOneC, tPlainU / tOneU);
  std::printf("ratio all cores / plain zlib:       %5.2fx %9.2fx\n", tPlainC / tAllC, tPlainU / tAllU);
  std::printf("ratio all cores / one-at-a-time:    %5.2fx %9.2fx\n", tOneC / tAllC, tOneU / tAllU);
  std::printf("round trip and identical images: %s\n", ok ? "yes" : "NO");

  fs.reset();
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
