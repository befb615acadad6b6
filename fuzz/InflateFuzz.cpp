// The image inflater's decoder (libdeflate) against zlib's uncompress(), the
// reader that defines a valid chunk, over a fuzzed chunk stream: both must
// accept it or both refuse it, and what they accept must inflate to the same
// bytes, into the decompressor's 62035-byte output area. Then the same bytes
// as plain data: the compressor's stream of them, at the level the first byte
// picks, must come back whole through uncompress().

#include <libdeflate.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kestor/archive/Codec.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Inflater.h"

namespace {

// Neither library is built for coverage, so the fuzzer would see one path
// through this target whatever the input; these counters (libFuzzer's extra
// counters) tell it the outcomes apart: the two verdicts, and how much input
// zlib read and how much output it gave, in powers of two.
__attribute__((used, section("__libfuzzer_extra_counters"))) volatile uint8_t outcomes[2 * 32 * 24];

int verdict(int zlibRc, kestor::archive::InflateResult ours) {
  const int z = zlibRc == Z_OK ? 0 : zlibRc == Z_DATA_ERROR ? 1 : zlibRc == Z_BUF_ERROR ? 2 : 3;
  return z * 8 + static_cast<int>(ours);
}

void note(int zlibRc, kestor::archive::InflateResult ours, std::size_t read, std::size_t given) {
  const int v = verdict(zlibRc, ours);
  outcomes[v * 24 + std::bit_width(read)] = 1;
  outcomes[32 * 24 + v * 24 + std::bit_width(given)] = 1;
}

[[noreturn]] void differ(const char* what, int zlibRc, int ours) {
  std::fprintf(stderr, "inflate fuzz: %s (zlib %d, libdeflate result %d)\n", what, zlibRc, ours);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestor::archive;
  static ChunkInflater inflater;
  static std::vector<Bytef> byZlib(kInflateAreaSize);
  static std::vector<char> byOurs(kInflateAreaSize);

  uLongf zlibLength = byZlib.size();
  uLong zlibRead = size;
  const int rc = ::uncompress2(byZlib.data(), &zlibLength, data, &zlibRead);
  std::size_t ourLength = 0;
  const InflateResult result =
      inflater.inflate(reinterpret_cast<const char*>(data), size, byOurs.data(), byOurs.size(), ourLength);
  note(rc, result, zlibRead, zlibLength);
  if ((rc == Z_OK) != (result == InflateResult::Ok)) differ("one accepts what the other refuses", rc, static_cast<int>(result));
  if (rc == Z_OK && (zlibLength != ourLength || std::memcmp(byZlib.data(), byOurs.data(), ourLength) != 0))
    differ("different bytes", rc, static_cast<int>(result));

  // The compressor's side, on inputs up to a chunk's size.
  if (size == 0 || size > kChunkPlainSize) return 0;
  const Level levels[] = {Level::Fast, Level::Normal, Level::Best};
  static libdeflate_compressor* compressors[3] = {};
  const int pick = data[0] % 3;
  if (!compressors[pick]) compressors[pick] = libdeflate_alloc_compressor(encoderLevel(levels[pick]));
  static std::vector<char> stream(kChunkCompressedMax);
  const std::size_t n = libdeflate_zlib_compress(compressors[pick], data, size, stream.data(), stream.size());
  if (n == 0) differ("the compressor gave nothing", 0, 0);
  zlibLength = byZlib.size();
  const int back = ::uncompress(byZlib.data(), &zlibLength, reinterpret_cast<const Bytef*>(stream.data()), n);
  if (back != Z_OK || zlibLength != size || std::memcmp(byZlib.data(), data, size) != 0)
    differ("zlib does not read the compressor's stream back", back, 0);
  return 0;
}
