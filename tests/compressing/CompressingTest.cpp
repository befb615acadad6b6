// zcomp and zucomp: the image they write (read back by zlib's own
// uncompress() at every level), round trips, images of other encoders, the
// parallel path's bytes, and every message they show.

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "kestor/archive/Image.h"
#include "kestor/compressing/Compressing.h"
#include "kestor/data/Context.h"
#include "platform/Errors.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ScriptedDesktop.h"

namespace {

using namespace kestor::archive;
using archivetest::shopBytes;
using testsupport::Op;

// One chunk as it stands in an image: a 35-byte header, made of the compressed length and the
// plain length in 15 characters each, a blank and a 4-character mark, and then the compressed
// stream. The mark is XXXX when another chunk follows and XXXZ on the last one.
struct Chunk {
  std::size_t compressed, plain;
  std::string mark;
  std::string stream;
};

// Splits an image into its chunks (the test's own reading of the layout).
std::vector<Chunk> chunksOf(const std::string& image) {
  std::vector<Chunk> out;
  std::size_t pos = 0;
  // Fewer than 35 bytes cannot hold a header, so the loop leaves them to the check after it. That
  // check also catches a stream cut short: substr quietly returns less, but pos still moves on by
  // the full length and ends beyond the image.
  while (pos + 35 <= image.size()) {
    Chunk c;
    // stoul skips blanks in front and reads leading zeros as decimal, so the length may be padded
    // either way.
    c.compressed = std::stoul(image.substr(pos, 15));
    c.plain = std::stoul(image.substr(pos + 15, 15));
    EXPECT_EQ(image[pos + 30], ' ');
    c.mark = image.substr(pos + 31, 4);
    c.stream = image.substr(pos + 35, c.compressed);
    out.push_back(c);
    pos += 35 + c.compressed;
  }
  EXPECT_EQ(pos, image.size()) << "bytes after the last whole chunk";
  return out;
}

// Decompresses one stream with zlib itself, independently of the code under test. len goes in as
// the room in the buffer and comes back as the number of bytes written. The 62035 bytes are the
// most that the decompressor accepts from one chunk.
std::string inflated(const std::string& stream) {
  std::string out(62035, '\0');
  uLongf len = out.size();
  EXPECT_EQ(::uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                         reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  out.resize(len);
  return out;
}

// What expectBoxes compares for each recorded message. Icon and custom captions have no place here
// because the codec's boxes must have neither.
struct Box {
  std::string text;
  std::string caption;
  unsigned buttons;
};

// Fixture for round trips through both directions. comp writes the image into the current
// directory, with BKX as its extension; ucomp takes the name of the original, reads that image and
// writes the file under BKP236X7, so the original stays in place for comparison.
class Codec : public archivetest::ArchiveDir {
 protected:
  void SetUp() override {
    ArchiveDir::SetUp();
    makeHostDir("BKP236X7");
    // A box without a queued answer takes its default, so messages do not fail the run by
    // themselves. Each test looks at the recorded boxes afterwards.
    desk.setAnswerDefaults(true);
  }
  // A thread count of 1 keeps the work on one thread; the tests pass 0 where they want the run on
  // many.
  bool comp(const std::string& name, unsigned threads = 0, Level level = Level::Normal) {
    return zcomp(desk, fsys(), glo, name, CodecOptions{threads, level});
  }
  bool ucomp(const std::string& name, unsigned threads = 0) {
    return zucomp(desk, fsys(), glo, name, CodecOptions{threads});
  }
  platform::FileSystem& fsys() { return faulty ? *faulty : *fs; }
  // The wrapper is made on first use, and from then on fsys() hands it to the codec. Its faults
  // add up during a test until faulty.reset() drops them all and brings the plain file system
  // back.
  testsupport::FaultyFileSystem& faults() {
    if (!faulty) faulty = std::make_unique<testsupport::FaultyFileSystem>(*fs);
    return *faulty;
  }
  void expectBoxes(const std::vector<Box>& want) {
    // This has to be an ASSERT, since the loop below would index past the end of desk.boxes if
    // fewer boxes were shown than wanted. It leaves only this helper; the calling test goes on.
    ASSERT_EQ(desk.boxes.size(), want.size()) << ::testing::PrintToString(desk.texts());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(desk.boxes[i].text, want[i].text);
      EXPECT_EQ(desk.boxes[i].caption, want[i].caption) << want[i].text;
      EXPECT_EQ(desk.boxes[i].buttons, want[i].buttons) << want[i].text;
      EXPECT_EQ(desk.boxes[i].icon, common::Icon::None) << want[i].text;
      EXPECT_TRUE(desk.boxes[i].custom.empty());
    }
    // However a run ended, the desktop must not be left in its busy state.
    EXPECT_FALSE(desk.busyNow);
  }
  std::string rebuilt(const std::string& name) { return readHost("BKP236X7/" + name); }
  // The caption carries the system's text for the code, so comparing it also checks which error
  // the codec met.
  static Box opening(const std::string& name, int code) {
    return {"Cannot Open File: " + name, "Error Opening File! " + platform::errorText(code), common::Cancel};
  }
  static Box plainBox(const std::string& text) { return {text, "", common::OK}; }

  testsupport::ScriptedDesktop desk;
  kestor::data::Globals glo;
  std::unique_ptr<testsupport::FaultyFileSystem> faulty;
};

TEST_F(Codec, ImageIsChunkedAsTheFormatSays) {
  // The input is cut every 55000 bytes. An exact multiple gets no empty chunk at its end: 110000
  // bytes give two full chunks, the second marked as last, while 55001 bytes give a second chunk
  // with a plain length of 1.
  struct Case {
    std::size_t size;
    std::vector<std::pair<std::size_t, std::string>> chunks;  // plain length, mark
  } cases[] = {
      {1, {{1, "XXXZ"}}},
      {55000, {{55000, "XXXZ"}}},
      {55001, {{55000, "XXXX"}, {1, "XXXZ"}}},
      {110000, {{55000, "XXXX"}, {55000, "XXXZ"}}},
      {4 * 55000 + 3, {{55000, "XXXX"}, {55000, "XXXX"}, {55000, "XXXX"}, {55000, "XXXX"}, {3, "XXXZ"}}},
  };
  // On one thread every chunk goes through the same compressor; on many,
  // through several: each chunk must stand alone, and zlib must read it.
  for (Level level : {Level::Fast, Level::Normal, Level::Best}) {
    for (unsigned threads : {1u, 0u}) {
      for (const Case& c : cases) {
        const std::string data = shopBytes(c.size, 9);
        writeHost("STOCK.TPS", data);
        ASSERT_TRUE(comp("STOCK.TPS", threads, level)) << c.size;
        const std::vector<Chunk> chunks = chunksOf(readHost("STOCK.BKX"));
        ASSERT_EQ(chunks.size(), c.chunks.size()) << c.size;
        for (std::size_t k = 0; k < chunks.size(); ++k) {
          EXPECT_EQ(chunks[k].plain, c.chunks[k].first);
          EXPECT_EQ(chunks[k].mark, c.chunks[k].second);
          // The whole 55000-byte buffer was compressed; past the plain length
          // it is zero.
          std::string buffer = data.substr(k * 55000, chunks[k].plain);
          // For the file of 55001 bytes, the second chunk expects one byte of data followed by
          // 54999 zeros.
          buffer.resize(55000, '\0');
          // EXPECT_TRUE on the comparison, instead of EXPECT_EQ, keeps a mismatch from printing
          // two binary buffers of 55000 bytes.
          EXPECT_TRUE(inflated(chunks[k].stream) == buffer)
              << levelName(level) << " " << c.size << " chunk " << k;
        }
      }
    }
  }
  EXPECT_EQ(glo.CODECIN, "STOCK.TPS");
  EXPECT_EQ(glo.CODECOUT, "STOCK.BKX");
  // One window for each run: 3 levels, 2 thread settings and 5 sizes make 30.
  EXPECT_EQ(desk.windowsRun, std::vector<std::string>(3 * 2 * std::size(cases), "Compressing"));
  EXPECT_GE(desk.refreshes, 6);
  expectBoxes({});
}

TEST_F(Codec, ImageGoesNextToTheCurrentDirectoryUnderTheBaseName) {
  makeHostDir("DATA");
  writeHost("DATA/CUST.TPS", shopBytes(3000));
  // The folder in the name serves to find the input but is left out of the image's name, so the
  // image lands in the current directory.
  ASSERT_TRUE(comp("DATA\\CUST.TPS"));
  EXPECT_TRUE(hostExists("CUST.BKX"));
  EXPECT_FALSE(hostExists("DATA/CUST.BKX"));
}

TEST_F(Codec, RoundTripsOverOddSizesOnOneThreadAndOnMany) {
  // The sizes lie on and beside the chunk limit of 55000 and its double. The last one is 3145733
  // bytes, which makes 58 chunks and so gives several threads work to share.
  const std::size_t sizes[] = {1, 1023, 1024, 54999, 55000, 55001, 110000, 3 * 1024 * 1024 + 5};
  for (unsigned threads : {1u, 0u}) {
    for (std::size_t size : sizes) {
      const std::string data = shopBytes(size, static_cast<uint32_t>(size));
      writeHost("ITEMS.TPS", data);
      ASSERT_TRUE(comp("ITEMS.TPS", threads)) << size;
      ASSERT_TRUE(ucomp("ITEMS.TPS", threads)) << size;
      EXPECT_TRUE(rebuilt("ITEMS.TPS") == data) << size << " threads " << threads;
    }
  }
  // The globals hold the names of the last run. ucomp was asked for ITEMS.TPS but opened the
  // image, and its output name includes the folder.
  EXPECT_EQ(glo.CODECIN, "ITEMS.BKX");
  EXPECT_EQ(glo.CODECOUT, ".\\BKP236X7\\ITEMS.TPS");
  expectBoxes({});
}

TEST_F(Codec, EmptyFileGivesAnEmptyImageAndFalseWithoutAMessage) {
  writeHost("EMPTY.TPS", "");
  // No input bytes means no chunk, not even one marked as last. The false result stands for
  // nothing done, which is why no box goes with it, and the output file is still created in both
  // directions.
  EXPECT_FALSE(comp("EMPTY.TPS"));
  EXPECT_TRUE(hostExists("EMPTY.BKX"));
  EXPECT_EQ(readHost("EMPTY.BKX").size(), 0u);
  EXPECT_FALSE(ucomp("EMPTY.TPS"));
  EXPECT_TRUE(hostExists("BKP236X7/EMPTY.TPS"));
  expectBoxes({});
}

TEST_F(Codec, ParallelWorkWritesTheBytesOfOneChunkAtATime) {
  std::string data = shopBytes(2 * 1024 * 1024, 4);
  std::mt19937 rng(8);
  // The stretch touches chunks 12 to 16, counting from 0. Random bytes hardly shrink, so these
  // streams stay about as long as their input. Whichever chunk a thread finishes first, the image
  // has to hold them in order.
  for (std::size_t i = 700000; i < 900000; ++i) data[i] = static_cast<char>(rng());  // incompressible stretch
  writeHost("MIX.TPS", data);
  std::string serialImage;
  // Normal comes last on purpose of the part below: serialImage then holds the Normal image, and
  // that is the one to be damaged.
  for (Level level : {Level::Best, Level::Fast, Level::Normal}) {
    ASSERT_TRUE(comp("MIX.TPS", 1, level));
    serialImage = readHost("MIX.BKX");
    for (unsigned threads : {2u, 3u, 8u}) {
      ASSERT_TRUE(comp("MIX.TPS", threads, level));
      EXPECT_TRUE(readHost("MIX.BKX") == serialImage) << levelName(level) << ", " << threads << " threads";
      ASSERT_TRUE(ucomp("MIX.TPS", threads));
      EXPECT_TRUE(rebuilt("MIX.TPS") == data) << levelName(level) << ", " << threads << " threads";
    }
  }

  // A damaged image reads back to the same bytes and the same boxes too.
  std::string damaged = serialImage;
  // Offset 35 + 500 lies inside the first stream, past its header. The lengths stay right and only
  // the compressed data is bad.
  damaged[35 + 500] ^= 0x55;                      // chunk 1
  damaged[damaged.size() / 2] ^= 0x55;            // a middle chunk
  writeHost("MIX.BKX", damaged);
  EXPECT_FALSE(ucomp("MIX.TPS", 1));
  const std::string serialOut = rebuilt("MIX.TPS");
  const auto serialTexts = desk.texts();
  // The desktop keeps adding to its list of boxes, so the first run's are copied and cleared
  // before the second run is compared with them.
  desk.boxes.clear();
  EXPECT_FALSE(ucomp("MIX.TPS", 4));
  EXPECT_TRUE(rebuilt("MIX.TPS") == serialOut);
  EXPECT_EQ(desk.texts(), serialTexts);
  // Without this, two runs that showed no message at all would also count as equal.
  EXPECT_GE(serialTexts.size(), 1u);
}

TEST_F(Codec, ContextOverloadsUseItsDesktopFileSystemAndGlobals) {
  kestor::data::Context ctx(desk, *fs, host("KESTOR.INI"), "ID");
  writeHost("A.TPS", "abc");
  EXPECT_TRUE(zcomp(ctx, "A.TPS"));
  // The name must appear in the context's own globals, not in the fixture's glo, which these calls
  // never receive.
  EXPECT_EQ(ctx.glo.CODECOUT, "A.BKX");
  EXPECT_TRUE(zucomp(ctx, "A.TPS"));
  EXPECT_EQ(rebuilt("A.TPS"), "abc");
}

// The window names the file and counts its bytes chunk by chunk; its Cancel
// (there only when given a token) stops the run at the next chunk, without a
// message, as a token asked from elsewhere stops the rebuild.
TEST_F(Codec, TheWindowCountsTheBytesAndItsCancelStopsTheRunAtTheNextChunk) {
  writeHost("ITEMS.TPS", shopBytes(300000, 3));
  std::vector<std::string> seen;
  bool cancelShown = true;
  desk.onRefresh(CompressingWindow::kProcedure, [&](common::Window& w) {
    seen.push_back(w.control(CompressingWindow::kFile).text + ": " + w.control(CompressingWindow::kDone).text);
    cancelShown = cancelShown && w.control(CompressingWindow::kCancel).enabled;
  });
  ASSERT_TRUE(comp("ITEMS.TPS", 1));
  EXPECT_FALSE(cancelShown);  // no token: nothing to cancel
  ASSERT_EQ(seen.size(), 6u);  // after each of its six chunks
  EXPECT_EQ(seen[0], "ITEMS.TPS: 55,000 of 300,000 bytes");
  // Five full chunks make 275,000 bytes and the sixth adds the remaining 25,000. The count follows
  // the plain lengths, not the padded buffers, which would come to 330,000.
  EXPECT_EQ(seen[5], "ITEMS.TPS: 300,000 of 300,000 bytes");

  common::StopToken cancel;
  CodecOptions options{1};
  // The token goes in through the options and, for zcomp, also as the last argument. The zucomp
  // call at the end of this test passes it in the options alone, and that is enough to stop a run.
  options.stop = &cancel;
  int refreshes = 0;
  desk.onRefresh(CompressingWindow::kProcedure, [&](common::Window& w) {
    if (++refreshes == 1) {  // after the first chunk
      EXPECT_TRUE(w.control(CompressingWindow::kCancel).enabled);
      // Plays the user pressing Cancel. The button must be disabled right after it, since a second
      // press could add nothing.
      w.accepted(CompressingWindow::kCancel);
      EXPECT_FALSE(w.control(CompressingWindow::kCancel).enabled);
    }
  });
  EXPECT_FALSE(zcomp(desk, fsys(), glo, "ITEMS.TPS", options, &cancel));
  EXPECT_TRUE(cancel.requested());
  // The first chunk was written before the refresh that cancelled the run. It stays in the file as
  // a whole chunk, and nothing follows it.
  EXPECT_EQ(chunksOf(readHost("ITEMS.BKX")).size(), 1u);
  expectBoxes({});

  // This run has no token and gives zucomp a complete image to read, so the false result below
  // comes from the request and not from the shortened image above.
  ASSERT_TRUE(comp("ITEMS.TPS"));
  EXPECT_FALSE(zucomp(desk, fsys(), glo, "ITEMS.TPS", options));  // still requested
  expectBoxes({});
}

// ---- zcomp's messages ----

TEST_F(Codec, CompressorCannotOpenTheFile) {
  EXPECT_FALSE(comp("NOPE.TPS"));
  expectBoxes({opening("NOPE.TPS", platform::err::FileNotFound)});
  // A missing input must not leave an empty image behind.
  EXPECT_FALSE(hostExists("NOPE.BKX"));

  // Held by another with writes denied.
  writeHost("HELD.TPS", "x");
  // fs keeps the table open for writing while a second file system object plays the other program.
  // The Result has to stay alive until zcomp has run, because it owns the open file.
  auto held = fs->open("HELD.TPS", platform::OpenMode::ReadWriteDenyWrite);
  ASSERT_TRUE(held.isOk());
  desk.boxes.clear();
  auto other = platform::makeRealFileSystem();
  // HELD.TPS is a bare name, so the second object must look in the same directory as the first, or
  // the error would be a missing file.
  ASSERT_TRUE(other->setCurrentDir(dir).isOk());
  EXPECT_FALSE(zcomp(desk, *other, glo, "HELD.TPS"));
  expectBoxes({opening("HELD.TPS", platform::err::SharingViolation)});
}

// The compressor only reads its input: a read-only table compresses. Run as
// root the permission alone proves nothing, so the test also refuses every
// read-write open of the table, as the file system does for anyone else.
TEST_F(Codec, CompressorReadsAReadOnlyTable) {
  struct NoWriteOpen : testsupport::FaultyFileSystem {
    using FaultyFileSystem::FaultyFileSystem;
    platform::Result<std::unique_ptr<platform::File>> open(std::string_view p, platform::OpenMode m) override {
      if (m == platform::OpenMode::ReadWriteDenyWrite) return platform::error(platform::err::AccessDenied);
      return FaultyFileSystem::open(p, m);
    }
  } readOnly(*fs);
  const std::string bytes = shopBytes(60000);
  writeHost("RO.TPS", bytes);
  std::filesystem::permissions(host("RO.TPS"), std::filesystem::perms::owner_read);
  EXPECT_TRUE(zcomp(desk, readOnly, glo, "RO.TPS"));
  ASSERT_TRUE(ucomp("RO.TPS"));
  EXPECT_TRUE(rebuilt("RO.TPS") == bytes);
  expectBoxes({});
}

TEST_F(Codec, CompressorCannotCreateTheImage) {
  writeHost("X.TPS", shopBytes(60000));
  faults().failPath(Op::Create, "X.BKX", platform::err::AccessDenied);
  EXPECT_FALSE(comp("X.TPS"));
  // The second box names the table, but its error belongs to the image: X.TPS exists, while X.BKX
  // could not be created and so cannot be opened either. With an old image in place, as below,
  // that open finds a file and only the first box is left.
  expectBoxes({plainBox("Error creating ZlibOut: X.BKX"), opening("X.TPS", platform::err::FileNotFound)});

  // An old image that cannot be replaced is left as it is, never added to.
  writeHost("X.BKX", "old image");
  desk.boxes.clear();
  EXPECT_FALSE(comp("X.TPS"));
  expectBoxes({plainBox("Error creating ZlibOut: X.BKX")});
  EXPECT_EQ(readHost("X.BKX"), "old image");
}

TEST_F(Codec, CompressorAppendAndCloseFailures) {
  writeHost("X.TPS", shopBytes(110001));  // three chunks
  faults().failPath(Op::Append, "X.BKX", platform::err::WriteFault);
  for (unsigned threads : {1u, 4u}) {
    desk.boxes.clear();
    EXPECT_FALSE(comp("X.TPS", threads));
    // A failed append does not end the run: each of the three chunks is tried and shows its own
    // box, and four threads must show the same as one.
    expectBoxes({plainBox("Error adding to ZlibOut: X.BKX"), plainBox("Error adding to ZlibOut: X.BKX"),
                 plainBox("Error adding to ZlibOut: X.BKX")});
  }

  // Dropping the wrapper removes the append fault; left in place, it would add its three boxes to
  // those of the close failures.
  faulty.reset();
  faults().failPath(Op::Close, "X.BKX", platform::err::DiskFull);
  faults().failPath(Op::Close, "X.TPS", platform::err::WriteFault);
  desk.boxes.clear();
  EXPECT_FALSE(comp("X.TPS"));
  // The image is closed before the input, and the input is closed even when the first close
  // failed. The failed close of the image is what makes the result false.
  expectBoxes({plainBox("Error closing ZlibOut: X.BKX"), plainBox("Error closing Zlibin: X.TPS")});

  // The input failing to close costs nothing of the image.
  faulty.reset();
  faults().failPath(Op::Close, "X.TPS", platform::err::WriteFault);
  desk.boxes.clear();
  EXPECT_TRUE(comp("X.TPS"));
  expectBoxes({plainBox("Error closing Zlibin: X.TPS")});
}

// ---- zucomp's messages ----

TEST_F(Codec, DecompressorCannotOpenTheImageOrTheOutput) {
  EXPECT_FALSE(ucomp("GONE.TPS"));
  // The box shows the name that was asked for, although the file that ucomp tries to open is the
  // image.
  expectBoxes({opening("GONE.TPS", platform::err::FileNotFound)});

  writeHost("X.TPS", shopBytes(1000));
  ASSERT_TRUE(comp("X.TPS"));
  // The folder name alone is enough to pick out the output path, so the fault hits the rebuilt
  // file and not the image.
  faults().failPath(Op::Create, "BKP236X7", platform::err::AccessDenied);
  desk.boxes.clear();
  EXPECT_FALSE(ucomp("X.TPS"));
  expectBoxes({plainBox("Error creating ZlibOut: .\\BKP236X7\\X.TPS"), opening("X.TPS", platform::err::FileNotFound)});

  writeHost("BKP236X7/X.TPS", "old bytes");
  desk.boxes.clear();
  EXPECT_FALSE(ucomp("X.TPS"));
  // As with the compressor, an output that already exists leaves only the create message, and its
  // old bytes are neither replaced nor added to.
  expectBoxes({plainBox("Error creating ZlibOut: .\\BKP236X7\\X.TPS")});
  EXPECT_EQ(rebuilt("X.TPS"), "old bytes");
}

TEST_F(Codec, DecompressorAppendAndCloseFailures) {
  writeHost("X.TPS", shopBytes(60000));  // two chunks
  ASSERT_TRUE(comp("X.TPS"));
  const std::string out = ".\\BKP236X7\\X.TPS";
  faults().failPath(Op::Append, "BKP236X7", platform::err::DiskFull);
  EXPECT_FALSE(ucomp("X.TPS"));
  expectBoxes({plainBox("Error adding to ZlibBKXOut: " + out), plainBox("Error adding to ZlibBKXOut: " + out)});

  faulty.reset();
  faults().failPath(Op::Close, "BKP236X7", platform::err::DiskFull);
  faults().failPath(Op::Close, "X.BKX", platform::err::WriteFault);
  desk.boxes.clear();
  EXPECT_FALSE(ucomp("X.TPS"));
  // Here too the output is closed first and the image after it, with a box for each failure.
  expectBoxes({plainBox("Error closing ZlibBKXOut: " + out), plainBox("Error closing ZlibBKXIN: X.BKX")});

  faulty.reset();
  faults().failPath(Op::Close, "X.BKX", platform::err::WriteFault);
  desk.boxes.clear();
  // The rebuilt file has been written and closed without error, so a failure to close the image
  // costs a message but not the result.
  EXPECT_TRUE(ucomp("X.TPS"));
  expectBoxes({plainBox("Error closing ZlibBKXIN: X.BKX")});
}

TEST_F(Codec, DamagedImagesShowInputDataCorruptedAndFail) {
  const std::string data = shopBytes(60000, 2);  // chunks of 55000 and 5000
  writeHost("X.TPS", data);
  ASSERT_TRUE(comp("X.TPS"));
  const std::string good = readHost("X.BKX");
  // The first stream begins at 35 and runs for its compressed length, so second - 1 is its last
  // byte. That byte belongs to the check value with which a zlib stream ends.
  const std::size_t second = 35 + std::stoul(good.substr(0, 15));  // where chunk 2 starts

  auto flip = [](std::string s, std::size_t at) {
    s[at] ^= 0x5A;
    return s;
  };
  auto header = [&](std::size_t compressed, std::size_t plain, bool last) {
    return chunkHeader(compressed, plain, last);
  };
  // A bad stream costs only its own chunk, because its header still tells where the next one
  // starts: with chunk 1 damaged, the output is the data from 55000 on. A header that cannot be
  // read, claims too much or points past the end stops the rebuild there, so only the chunks
  // before it are written. Each case shows a single box.
  struct Case {
    const char* what;
    std::string image;
    std::string output;  // what is written: the good chunks only
  } cases[] = {
      {"stream of chunk 1 damaged", flip(good, 35 + 200), data.substr(55000)},
      {"stream of the last chunk damaged", flip(good, second + 35 + 100), data.substr(0, 55000)},
      {"check value of chunk 1 damaged", flip(good, second - 1), data.substr(55000)},
      {"image cut inside the last chunk", good.substr(0, good.size() - 10), data.substr(0, 55000)},
      {"image ends where a chunk should follow", good.substr(0, second), data.substr(0, 55000)},
      {"chunk 1 cut short by a byte", good.substr(0, second - 1), ""},
      {"header lies about the compressed length",
       header(99999, 55000, true) + good.substr(35), ""},
      {"stream cut short inside, header agreeing",
       header(second - 35 - 40, 55000, true) + good.substr(35, second - 35 - 40), ""},
      // No chunk stands for more than 55000 bytes: the header alone is damage.
      {"plain length beyond what the stream holds",
       header(second - 35, 60000, false) + good.substr(35), ""},
      {"no number where the length belongs",
       std::string("abc") + good.substr(3), ""},
      {"a stray byte", std::string("Z"), ""},
  };
  for (unsigned threads : {1u, 3u}) {
    for (const Case& c : cases) {
      writeHost("X.BKX", c.image);
      desk.boxes.clear();
      EXPECT_FALSE(ucomp("X.TPS", threads)) << c.what;
      expectBoxes({plainBox("Input Data Corrupted")});
      EXPECT_TRUE(rebuilt("X.TPS") == c.output) << c.what << ", " << rebuilt("X.TPS").size() << " bytes";
    }
  }
}

// Whatever zlib-format encoder made an image (zlib itself at any level, as
// earlier versions of this program did), the decompressor reads it; a stream
// too large for the output area is refused with its own message.
TEST_F(Codec, DecompressorReadsAnyEncodersImageAndRefusesOversizedChunks) {
  const std::string data = shopBytes(130000, 6);
  // Builds a chunk with zlib's compress2. The plain length is passed separately because the two
  // differ in a real image: the last chunk compresses all 55000 bytes of its padded buffer, while
  // its header gives only the bytes that count.
  auto zlibChunk = [](const std::string& plain, std::size_t plainLength, int level, bool last) {
    std::string buffer = plain;
    // compressBound is the most that compress2 can need for this input, so there is also room at
    // level 0, where the stream comes out longer than the plain bytes.
    std::string stream(compressBound(buffer.size()), '\0');
    uLongf len = stream.size();
    EXPECT_EQ(::compress2(reinterpret_cast<Bytef*>(stream.data()), &len,
                          reinterpret_cast<const Bytef*>(buffer.data()), buffer.size(), level),
              Z_OK);
    stream.resize(len);
    return chunkHeader(stream.size(), plainLength, last) + stream;
  };
  auto piece = [&](std::size_t k) {
    std::string p = data.substr(k * 55000, 55000);
    p.resize(55000, '\0');
    return p;
  };
  // At level 0 zlib stores the bytes without compressing them, so the decompressor must also
  // accept a compressed length above 55000.
  for (int level : {0, 1, 6, 9}) {
    writeHost("OLD.BKX", zlibChunk(piece(0), 55000, level, false) + zlibChunk(piece(1), 55000, level, false) +
                             zlibChunk(piece(2), 20000, level, true));
    desk.boxes.clear();
    EXPECT_TRUE(ucomp("OLD.TPS")) << "zlib level " << level;
    EXPECT_TRUE(rebuilt("OLD.TPS") == data) << "zlib level " << level;
    expectBoxes({});
  }

  // 62036 bytes where at most 62035 fit: that chunk is refused and writes nothing.
  writeHost("OLD.BKX", zlibChunk(piece(0), 55000, 6, false) +
                           zlibChunk(std::string(62036, 'x'), 55000, 6, false) +
                           zlibChunk(piece(2), 20000, 6, true));
  desk.boxes.clear();
  EXPECT_FALSE(ucomp("OLD.TPS", 1));
  expectBoxes({plainBox("Insufficient room in output buffer for decompression")});
  // The chunk after the refused one is still written, directly behind the first: bytes 0 to 54999
  // are followed by those from 110000 on, 75000 bytes in all.
  EXPECT_TRUE(rebuilt("OLD.TPS") == data.substr(0, 55000) + data.substr(110000));
}

TEST_F(Codec, RandomDamageNeverCrashesTheDecompressor) {
  writeHost("X.TPS", shopBytes(120000, 5));
  ASSERT_TRUE(comp("X.TPS"));
  const std::string good = readHost("X.BKX");
  // The fixed seed gives the same damage on every run, so the round number in a failure is enough
  // to repeat it.
  std::mt19937 rng(99);
  for (int round = 0; round < 60; ++round) {
    std::string img = good;
    // Makes one to three changes to each image. About a third of them cut it at a random length,
    // possibly to nothing, after which there is no byte left to change. The others overwrite one
    // byte, half of the time among the first 40, where the header of the first chunk lies.
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
      if (rng() % 3 == 0)
        img.resize(rng() % (img.size() + 1));
      else if (!img.empty())
        img[(rng() % 2 ? rng() % 40 : rng()) % img.size()] = static_cast<char>(rng());
    }
    writeHost("X.BKX", img);
    desk.boxes.clear();
    const bool ok = ucomp("X.TPS", round % 2 ? 1 : 3);
    // Success is allowed, since a new byte may equal the old one and a cut may fall at the full
    // length. It must then come without a message.
    if (ok) {
      EXPECT_TRUE(desk.boxes.empty()) << round;
    }
    // Every chunk costs at least its 35-byte header; none writes more than 62035.
    EXPECT_LE(rebuilt("X.TPS").size(), (img.size() / 35 + 1) * 62035) << round;
  }
}

}  // namespace
