// What the machine allows the codec on the files of a backup, for
// compare.sh: the encoder alone compressing and inflating their 55000-byte
// chunks on all cores (data in memory, no files, no records), and the size
// of the set they would make, at the codec's level and with zlib's level 6
// as reference (the encoder of earlier versions; kept here, in the
// benchmark, and nowhere else).
//
//   codec_limits [--level fast|normal|best] [--threads N] FILE...
//
// Prints one line of name=value pairs:
//   deflate_s, inflate_s     wall seconds of the encoder at the level, all cores
//   zlib6_deflate_s          the same for zlib level 6
//   volume_bytes             the set's size with the level's images
//   zlib6_volume_bytes       the set's size with zlib-6 images
//   check_s, check_cpu_s     wall and CPU seconds (user + system) of what a
//                            verify must compute, alone on all cores: every
//                            file's image inflated chunk by chunk, the bytes
//                            it gives and the bytes stored SHA-256 hashed in
//                            order, the files shared out among the cores
//                            (the largest first)
// A set is one volume of 1024-byte records: per file a header and its
// content (the image when the file is over 5000 bytes) in whole records,
// then the end record.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <numeric>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "kestor/archive/Codec.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Sha256.h"

namespace {

using kestor::archive::kChunkCompressedMax;
using kestor::archive::kChunkHeaderSize;
using kestor::archive::kChunkPlainSize;
using kestor::archive::kInflateAreaSize;

constexpr int64_t kRecord = 1024;
constexpr int64_t kCompressMin = 5000;

struct Chunk {
  const char* plain;  // kChunkPlainSize bytes, zero past the file's end
  std::string stream;
};

// Runs `work(i)` for i in [0, n) on `threads` threads; wall seconds.
template <class F>
double onAllCores(unsigned threads, std::size_t n, F work) {
  std::atomic<std::size_t> next{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (std::size_t i; (i = next++) < n;) work(i, t);
    });
  for (auto& th : pool) th.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t records(int64_t bytes) { return (bytes + kRecord - 1) / kRecord; }

}  // namespace

int main(int argc, char** argv) {
  kestor::archive::Level level = kestor::archive::Level::Normal;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--level" && i + 1 < argc) {
      auto l = kestor::archive::parseLevel(argv[++i]);
      if (!l) return 2;
      level = *l;
    } else if (a == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      names.push_back(a);
    }
  }
  if (names.empty()) {
    std::fprintf(stderr, "usage: codec_limits [--level fast|normal|best] [--threads N] FILE...\n");
    return 2;
  }

  // Every file in memory as its 55000-byte pieces, the last padded with zeros.
  std::vector<int64_t> fileSizes;
  std::vector<std::string> padded(names.size());
  std::vector<Chunk> chunks;
  std::vector<std::size_t> firstChunk;
  for (std::size_t f = 0; f < names.size(); ++f) {
    std::ifstream in(names[f], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "codec_limits: cannot read %s\n", names[f].c_str());
      return 1;
    }
    padded[f].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fileSizes.push_back(static_cast<int64_t>(padded[f].size()));
    firstChunk.push_back(chunks.size());
    if (fileSizes[f] <= kCompressMin) continue;
    padded[f].resize((padded[f].size() + kChunkPlainSize - 1) / kChunkPlainSize * kChunkPlainSize, '\0');
    for (std::size_t at = 0; at < padded[f].size(); at += kChunkPlainSize) chunks.push_back({padded[f].data() + at, {}});
  }
  firstChunk.push_back(chunks.size());

  // Image sizes of every file for a set of chunk streams.
  auto volume = [&](const std::vector<std::size_t>& streamSizes) {
    int64_t bytes = kRecord;  // the end record
    for (std::size_t f = 0; f < fileSizes.size(); ++f) {
      int64_t stored = fileSizes[f];
      if (stored > kCompressMin) {
        stored = 0;
        for (std::size_t c = firstChunk[f]; c < firstChunk[f + 1]; ++c)
          stored += static_cast<int64_t>(kChunkHeaderSize + streamSizes[c]);
      }
      bytes += kRecord * (1 + records(stored));
    }
    return bytes;
  };

  std::vector<libdeflate_compressor*> compressors(threads);
  std::vector<libdeflate_decompressor*> decompressors(threads);
  for (unsigned t = 0; t < threads; ++t) {
    compressors[t] = libdeflate_alloc_compressor(kestor::archive::encoderLevel(level));
    decompressors[t] = libdeflate_alloc_decompressor();
  }
  std::vector<std::string> outs(threads, std::string(kInflateAreaSize, '\0'));
  bool ok = true;

  const double deflateS = onAllCores(threads, chunks.size(), [&](std::size_t i, unsigned t) {
    std::string s(kChunkCompressedMax, '\0');
    s.resize(libdeflate_zlib_compress(compressors[t], chunks[i].plain, kChunkPlainSize, s.data(), s.size()));
    chunks[i].stream = std::move(s);
  });
  std::vector<std::size_t> sizes;
  for (const Chunk& c : chunks) sizes.push_back(c.stream.size());
  const int64_t volumeBytes = volume(sizes);
  const double inflateS = onAllCores(threads, chunks.size(), [&](std::size_t i, unsigned t) {
    std::size_t got = 0;
    if (libdeflate_zlib_decompress(decompressors[t], chunks[i].stream.data(), chunks[i].stream.size(),
                                   outs[t].data(), outs[t].size(), &got) != LIBDEFLATE_SUCCESS ||
        got != kChunkPlainSize)
      ok = false;
  });
  const double zlibS = onAllCores(threads, chunks.size(), [&](std::size_t i, unsigned) {
    std::string s(kChunkCompressedMax, '\0');
    uLongf len = s.size();
    if (::compress2(reinterpret_cast<Bytef*>(s.data()), &len, reinterpret_cast<const Bytef*>(chunks[i].plain),
                    kChunkPlainSize, Z_DEFAULT_COMPRESSION) != Z_OK)
      ok = false;
    sizes[i] = len;
  });
  const int64_t zlibVolume = volume(sizes);

  std::vector<std::size_t> bySize(names.size());
  std::iota(bySize.begin(), bySize.end(), std::size_t{0});
  std::stable_sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) { return fileSizes[a] > fileSizes[b]; });
  const std::clock_t cpuBefore = std::clock();
  const double checkS = onAllCores(threads, bySize.size(), [&](std::size_t i, unsigned t) {
    const std::size_t f = bySize[i];
    kestor::archive::Sha256 plain, stored;
    if (fileSizes[f] <= kCompressMin) {
      plain.update(padded[f].data(), static_cast<std::size_t>(fileSizes[f]));
      stored.update(padded[f].data(), static_cast<std::size_t>(fileSizes[f]));
    }
    int64_t left = fileSizes[f];
    for (std::size_t c = firstChunk[f]; c < firstChunk[f + 1]; ++c) {
      stored.update(chunks[c].stream);
      std::size_t got = 0;
      if (libdeflate_zlib_decompress(decompressors[t], chunks[c].stream.data(), chunks[c].stream.size(),
                                     outs[t].data(), outs[t].size(), &got) != LIBDEFLATE_SUCCESS)
        ok = false;
      const std::size_t mine = static_cast<std::size_t>(std::min<int64_t>(left, kChunkPlainSize));
      plain.update(outs[t].data(), mine);
      left -= static_cast<int64_t>(mine);
    }
    if (!plain.hex() || !stored.hex()) ok = false;
  });
  const double checkCpuS = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;

  for (unsigned t = 0; t < threads; ++t) {
    libdeflate_free_compressor(compressors[t]);
    libdeflate_free_decompressor(decompressors[t]);
  }
  if (!ok) {
    std::fprintf(stderr, "codec_limits: a chunk did not compress or inflate\n");
    return 1;
  }
  std::printf(
      "deflate_s=%.3f inflate_s=%.3f zlib6_deflate_s=%.3f volume_bytes=%lld zlib6_volume_bytes=%lld check_s=%.3f "
      "check_cpu_s=%.3f\n",
      deflateS, inflateS, zlibS, static_cast<long long>(volumeBytes), static_cast<long long>(zlibVolume), checkS,
      checkCpuS);
  return 0;
}
