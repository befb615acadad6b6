// Writes a shop-like data directory for the side-by-side benchmarks: about
// 40 table files (*.TPS) of fixed-length rows from 1 KB to 30 MB, most of the
// bytes in a handful of large files, as a shop's stock and sales tables are.
// The same sizes scaled down give the smaller variants, so every variant has
// the same number of files and the same shape.
//
//   shop_data DIR [megabytes=200] [repeated]
//
// "repeated" writes tables of a few rows repeated over and over: very
// compressible data, on which the encoder is fast and the rest of a run
// (reading, hashing, writing) shows.
// DIR is created when missing; files already there with the same names are
// replaced. Seeded, so every run writes the same bytes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ShopData.h"

namespace {

constexpr double kKB = 1024.0;
constexpr double kMB = 1024.0 * 1024.0;

// The sizes of the 200 MB set: eight large tables and 32 smaller ones spread
// evenly on a log scale from 1 KB to 10 MB.
std::vector<double> baseSizes() {
  std::vector<double> sizes = {30 * kMB, 28 * kMB, 25 * kMB, 22 * kMB, 20 * kMB, 18 * kMB, 15 * kMB, 12 * kMB};
  const int small = 32;
  for (int i = 0; i < small; ++i) {
    sizes.push_back(kKB * std::pow(10 * kMB / kKB, static_cast<double>(i) / (small - 1)));
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: shop_data DIR [megabytes=200] [repeated]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const double megabytes = argc > 2 ? std::strtod(argv[2], nullptr) : 200.0;
  const bool repeated = argc > 3 && std::string(argv[3]) == "repeated";
  if (megabytes <= 0) {
    std::fprintf(stderr, "shop_data: megabytes must be positive\n");
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "shop_data: %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }

  std::vector<double> sizes = baseSizes();
  double sum = 0;
  for (double s : sizes) sum += s;
  const double scale = megabytes * kMB / sum;

  uint64_t total = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto bytes = static_cast<std::size_t>(std::max(kKB, std::round(sizes[i] * scale)));
    // 8.3 names, as the shop's tables have: STOCK01.TPS ... STOCK40.TPS.
    char name[16];
    std::snprintf(name, sizeof name, "STOCK%02zu.TPS", i + 1);
    const std::string data = repeated ? bench::repeatedTable(bytes, static_cast<uint32_t>(i + 1))
                                      : bench::shopTable(bytes, static_cast<uint32_t>(i + 1));
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "shop_data: cannot write %s\n", (dir / name).c_str());
      return 1;
    }
    total += data.size();
  }
  std::printf("%zu files, %llu bytes in %s\n", sizes.size(), static_cast<unsigned long long>(total), dir.c_str());
  return 0;
}
