// SHA-256 against the standard's vectors, fed whole and in uneven pieces,
// and of files read through the FileSystem.

#include <gtest/gtest.h>

#include <string>

#include "kestor/archive/Sha256.h"
#include "platform/Errors.h"
#include "tests/archive/ArchiveFixture.h"

namespace {

using namespace kestor::archive;
using archivetest::ArchiveDir;

struct Vector {
  std::string input;
  const char* digest;
};

// The tests pick the first two by index, so their order is fixed. The 56-byte message leaves no
// room for the padding and length in its 64-byte block (56 + 1 + 8 = 65), so a second block is
// needed.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownVectorsWholeAndInUnevenPieces) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(Sha256::of(v.input).value(), v.digest) << v.input.size() << " bytes at once";
    // Pieces of 1, 2, 3, ... bytes, cutting across the 64-byte blocks.
    Sha256 h;
    std::size_t at = 0;
    for (std::size_t piece = 1; at < v.input.size(); ++piece) {
      // Sizes run from 1 to 996, then 0, then start again at 1, so the million-byte input also
      // gets empty updates, which must not change the digest. The minimum trims the last piece to
      // what is left.
      const std::size_t n = std::min(piece % 997, v.input.size() - at);
      h.update(v.input.data() + at, n);
      at += n;
    }
    // Has to be read before hex(), which resets the count.
    EXPECT_EQ(h.bytes(), static_cast<int64_t>(v.input.size()));
    EXPECT_EQ(h.hex().value(), v.digest) << v.input.size() << " bytes in pieces";
    // The hash starts afresh after a digest.
    EXPECT_EQ(h.bytes(), 0);
    h.update("abc");
    EXPECT_EQ(h.hex().value(), kVectors[1].digest);
  }
  EXPECT_TRUE(isSha256Hex(kVectors[0].digest));
  EXPECT_TRUE(isSha256Hex("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
  EXPECT_FALSE(isSha256Hex(std::string(kVectors[0].digest).substr(1)));
  EXPECT_FALSE(isSha256Hex(std::string(63, 'a') + "g"));
}

class Sha256File : public ArchiveDir {};

TEST_F(Sha256File, DigestOfAFileLargerThanItsReadBuffer) {
  // An odd size leaves a short last read for any buffer of even size.
  const std::string bytes = archivetest::shopBytes(700001, 4);
  writeHost("BIG.BKP", bytes);
  // The name differs in case from the file written, so the lookup has to ignore case.
  auto d = digestFile(*fs, "big.bkp");
  ASSERT_TRUE(d.isOk()) << d.status().text();
  EXPECT_EQ(d->size, 700001);
  EXPECT_EQ(d->sha256, Sha256::of(bytes).value());

  writeHost("EMPTY.BKP", "");
  EXPECT_EQ(digestFile(*fs, "EMPTY.BKP")->sha256, kVectors[0].digest);
  EXPECT_EQ(digestFile(*fs, "NONE.BKP").code(), platform::err::FileNotFound);
}

}  // namespace
