// The codec on plain files: what each failure reports (fault, file, reason,
// chunk), the order in which a follower hears of it, and what a reader finds
// on disk afterwards. The messages that the procedures zcomp and zucomp make
// of these reports are tested in tests/compressing/.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kestor/archive/Codec.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/ImageStream.h"
#include "kestor/archive/Sha256.h"
#include "platform/Errors.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

using namespace kestor::archive;
using archivetest::shopBytes;
using testsupport::Op;

// Everything a follower hears, in order: "chunk 2", "AppendFailed 2 X.BKX".
struct Heard : CodecProgress {
  std::vector<std::string> events;
  void failed(const CodecError& e) override { events.push_back(faultName(e.fault) + " " + std::to_string(e.chunk)); }
  void chunkDone(int number) override { events.push_back("chunk " + std::to_string(number)); }
  static std::string faultName(CodecFault f) {
    switch (f) {
      case CodecFault::CannotOpenInput: return "CannotOpenInput";
      case CodecFault::CannotCreateOutput: return "CannotCreateOutput";
      case CodecFault::CannotOpenOutput: return "CannotOpenOutput";
      case CodecFault::NoMemory: return "NoMemory";
      case CodecFault::OutputAreaFull: return "OutputAreaFull";
      case CodecFault::AppendFailed: return "AppendFailed";
      case CodecFault::InputCorrupted: return "InputCorrupted";
      case CodecFault::OutputCloseFailed: return "OutputCloseFailed";
      case CodecFault::InputCloseFailed: return "InputCloseFailed";
      case CodecFault::ReadFailed: return "ReadFailed";
      case CodecFault::EmptyInput: return "EmptyInput";
    }
    return "?";
  }
};

// One error as a case expects it.
struct Want {
  CodecFault fault;
  std::string file;
  int code;  // the file system's error code; 0 where it gives none
  int chunk;
};

class CodecFiles : public archivetest::ArchiveDir {
 protected:
  platform::FileSystem& fsys() { return faulty ? *faulty : *fs; }
  testsupport::FaultyFileSystem& faults() {
    if (!faulty) faulty = std::make_unique<testsupport::FaultyFileSystem>(*fs);
    return *faulty;
  }
  // A good image of `data` at X.BKX, and the offset of its second chunk.
  std::size_t goodImage(const std::string& data) {
    writeHost("X.TPS", data);
    EXPECT_TRUE(compressFile(*fs, "X.TPS", "X.BKX").complete);
    const std::string image = readHost("X.BKX");
    return 35 + std::stoul(image.substr(0, 15));
  }
  static void expectErrors(const CodecReport& r, const std::vector<Want>& want, const std::string& what) {
    ASSERT_EQ(r.errors.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const CodecError& e = r.errors[i];
      EXPECT_EQ(Heard::faultName(e.fault), Heard::faultName(want[i].fault)) << what << ", error " << i;
      EXPECT_EQ(e.file, want[i].file) << what << ", error " << i;
      EXPECT_EQ(e.status.code(), want[i].code) << what << ", error " << i;
      EXPECT_EQ(e.chunk, want[i].chunk) << what << ", error " << i;
    }
  }

  std::unique_ptr<testsupport::FaultyFileSystem> faulty;
};

TEST_F(CodecFiles, RoundTripReportsEveryChunkAndNoError) {
  const std::string data = shopBytes(3 * 55000 + 7, 3);
  writeHost("X.TPS", data);
  for (unsigned threads : {1u, 3u}) {
    Heard c, r;
    const CodecReport packed = compressFile(*fs, "X.TPS", "X.BKX", {threads, Level::Fast}, &c);
    EXPECT_TRUE(packed.complete);
    EXPECT_EQ(packed.chunks, 4);
    EXPECT_TRUE(packed.errors.empty());
    const CodecReport back = rebuildFile(*fs, "X.BKX", "BACK.TPS", {threads}, &r);
    EXPECT_TRUE(back.complete);
    EXPECT_EQ(back.chunks, 4);
    EXPECT_TRUE(readHost("BACK.TPS") == data);
    const std::vector<std::string> chunks{"chunk 1", "chunk 2", "chunk 3", "chunk 4"};
    EXPECT_EQ(c.events, chunks);
    EXPECT_EQ(r.events, chunks);
  }
}

// Whoever compresses a chunk hands its plain bytes on, so the follower of the
// plain bytes (a backup's digest of the file) must still get them whole, in
// the file's order and one call at a time, however many threads work.
TEST_F(CodecFiles, ThePlainBytesComeInTheFilesOrderOneCallAtATime) {
  const std::string data = shopBytes(40 * 55000 + 123, 9);
  writeHost("X.TPS", data);
  for (unsigned threads : {1u, 2u, 4u}) {
    std::string seen;
    std::atomic<int> inside{0};
    bool overlapped = false;
    CodecOptions options{threads, Level::Fast};
    options.plainRead = [&](const char* bytes, std::size_t n) {
      if (inside.fetch_add(1) != 0) overlapped = true;
      seen.append(bytes, n);
      std::this_thread::yield();  // gives a later chunk its chance to cut in
      inside.fetch_sub(1);
    };
    ASSERT_TRUE(compressFile(*fs, "X.TPS", "X.BKX", options).complete) << threads;
    EXPECT_FALSE(overlapped) << threads;
    EXPECT_TRUE(seen == data) << threads << " threads: " << seen.size() << " bytes seen";
    ASSERT_TRUE(fs->remove("X.BKX").isOk());
  }
}

TEST_F(CodecFiles, EachFailureIsReportedWithItsFileReasonAndChunk) {
  using F = CodecFault;
  namespace err = platform::err;
  const std::string data = shopBytes(60000, 2);  // two chunks: 55000 and 5000 bytes
  struct Case {
    const char* what;
    std::function<void()> setUp;
    std::function<CodecReport(Heard&)> run;
    bool complete;
    std::vector<Want> errors;
    std::vector<std::string> heard;
    std::function<void()> afterwards;  // what a reader finds
  } cases[] = {
      {"file to compress missing", [] {},
       [&](Heard& h) { return compressFile(fsys(), "NOPE.TPS", "NOPE.BKX", {}, &h); }, false,
       {{F::CannotOpenInput, "NOPE.TPS", err::FileNotFound, 0}}, {"CannotOpenInput 0"},
       [&] { EXPECT_FALSE(hostExists("NOPE.BKX")); }},
      {"image missing", [] {}, [&](Heard& h) { return rebuildFile(fsys(), "GONE.BKX", "BACK.TPS", {}, &h); },
       false, {{F::CannotOpenInput, "GONE.BKX", err::FileNotFound, 0}}, {"CannotOpenInput 0"},
       [&] { EXPECT_FALSE(hostExists("BACK.TPS")); }},
      {"image cannot be created, no file there",
       [&] {
         writeHost("X.TPS", data);
         faults().failPath(Op::Create, "X.BKX", err::AccessDenied);
       },
       [&](Heard& h) { return compressFile(fsys(), "X.TPS", "X.BKX", {}, &h); }, false,
       {{F::CannotCreateOutput, "X.BKX", err::AccessDenied, 0}, {F::CannotOpenOutput, "X.BKX", err::FileNotFound, 0}},
       {"CannotCreateOutput 0", "CannotOpenOutput 0"}, [&] { EXPECT_FALSE(hostExists("X.BKX")); }},
      {"output cannot be created, an old file there",
       [&] {
         goodImage(data);
         writeHost("BACK.TPS", "old bytes");
         faults().failPath(Op::Create, "BACK.TPS", err::AccessDenied);
       },
       [&](Heard& h) { return rebuildFile(fsys(), "X.BKX", "BACK.TPS", {}, &h); }, false,
       {{F::CannotCreateOutput, "BACK.TPS", err::AccessDenied, 0}}, {"CannotCreateOutput 0"},
       [&] { EXPECT_EQ(readHost("BACK.TPS"), "old bytes"); }},
      {"stream of chunk 1 damaged",
       [&] {
         goodImage(data);
         std::string image = readHost("X.BKX");
         image[35 + 200] ^= 0x5A;
         writeHost("X.BKX", image);
       },
       [&](Heard& h) { return rebuildFile(fsys(), "X.BKX", "BACK.TPS", {}, &h); }, false,
       {{F::InputCorrupted, "X.BKX", 0, 1}}, {"InputCorrupted 1", "chunk 1", "chunk 2"},
       [&] { EXPECT_TRUE(readHost("BACK.TPS") == data.substr(55000)); }},
      {"image cut after its first chunk",
       [&] {
         const std::size_t second = goodImage(data);
         writeHost("X.BKX", readHost("X.BKX").substr(0, second));
       },
       [&](Heard& h) { return rebuildFile(fsys(), "X.BKX", "BACK.TPS", {}, &h); }, false,
       {{F::InputCorrupted, "X.BKX", 0, 0}}, {"chunk 1", "InputCorrupted 0"},
       [&] { EXPECT_TRUE(readHost("BACK.TPS") == data.substr(0, 55000)); }},
      {"rebuilt file cannot be added to",
       [&] {
         goodImage(data);
         faults().failPath(Op::Append, "BACK.TPS", err::DiskFull);
       },
       [&](Heard& h) { return rebuildFile(fsys(), "X.BKX", "BACK.TPS", {}, &h); }, false,
       {{F::AppendFailed, "BACK.TPS", err::DiskFull, 1}, {F::AppendFailed, "BACK.TPS", err::DiskFull, 2}},
       {"AppendFailed 1", "chunk 1", "AppendFailed 2", "chunk 2"}, [] {}},
      {"image fails to close",
       [&] {
         writeHost("X.TPS", data);
         faults().failPath(Op::Close, "X.BKX", err::DiskFull);
       },
       [&](Heard& h) { return compressFile(fsys(), "X.TPS", "X.BKX", {}, &h); }, false,
       {{F::OutputCloseFailed, "X.BKX", err::DiskFull, 0}}, {"chunk 1", "chunk 2", "OutputCloseFailed 0"}, [] {}},
      // The input failing to close costs nothing of the output.
      {"image read fails to close",
       [&] {
         goodImage(data);
         faults().failPath(Op::Close, "X.BKX", err::WriteFault);
       },
       [&](Heard& h) { return rebuildFile(fsys(), "X.BKX", "BACK.TPS", {}, &h); }, true,
       {{F::InputCloseFailed, "X.BKX", err::WriteFault, 0}}, {"chunk 1", "chunk 2", "InputCloseFailed 0"},
       [&] { EXPECT_TRUE(readHost("BACK.TPS") == data); }},
      {"file to compress shrinks while read",
       [&] {
         writeHost("X.TPS", data);
         faults().onCall([this, reads = 0](Op op, const std::string& path) mutable {
           if (op == Op::Read && ++reads == 2) std::filesystem::resize_file(host("X.TPS"), 55000);
         });
       },
       [&](Heard& h) { return compressFile(fsys(), "X.TPS", "X.BKX", {1}, &h); }, false,
       {{F::ReadFailed, "X.TPS", err::HandleEof, 0}}, {"chunk 1", "ReadFailed 0"},
       [&] {
         // The image holds the first chunk and says another follows.
         const CodecReport back = rebuildFile(*fs, "X.BKX", "BACK.TPS");
         EXPECT_FALSE(back.complete);
         ASSERT_EQ(back.errors.size(), 1u);
         EXPECT_EQ(back.errors[0].fault, CodecFault::InputCorrupted);
         EXPECT_TRUE(readHost("BACK.TPS") == data.substr(0, 55000));
       }},
      {"empty file", [&] { writeHost("E.TPS", ""); },
       [&](Heard& h) { return compressFile(fsys(), "E.TPS", "E.BKX", {}, &h); }, false,
       {{F::EmptyInput, "E.TPS", 0, 0}}, {"EmptyInput 0"}, [&] { EXPECT_EQ(readHost("E.BKX"), ""); }},
      {"empty image", [&] { writeHost("E.BKX", ""); },
       [&](Heard& h) { return rebuildFile(fsys(), "E.BKX", "BACK.TPS", {}, &h); }, false,
       {{F::EmptyInput, "E.BKX", 0, 0}}, {"EmptyInput 0"}, [&] { EXPECT_EQ(readHost("BACK.TPS"), ""); }},
  };
  for (const Case& c : cases) {
    faulty.reset();
    c.setUp();
    Heard heard;
    const CodecReport report = c.run(heard);
    EXPECT_EQ(report.complete, c.complete) << c.what;
    expectErrors(report, c.errors, c.what);
    EXPECT_EQ(heard.events, c.heard) << c.what;
    c.afterwards();
  }
}

}  // namespace

// An image fed to ImageRebuilder as its records come, in any cut and on any
// number of threads, gives the bytes, the report and the events rebuildFile
// gives for the same image as a file.
TEST_F(CodecFiles, AnImageFedAsItComesRebuildsAsTheImageFileDoes) {
  const std::string data = shopBytes(3 * 55000 + 900, 4);
  const std::size_t second = goodImage(data);
  const std::string good = readHost("X.BKX");
  auto spoiled = [&](std::size_t at, const std::string& with) {
    std::string image = good;
    image.replace(at, with.size(), with);
    return image;
  };
  auto plainLength = [](std::size_t n) {
    std::string field = std::to_string(n);
    return field + std::string(15 - field.size(), ' ');
  };
  // A chunk that inflates but breaks the image's rules is damage as much as
  // one that does not inflate: the file rebuilt would not be the one stored.
  const struct {
    const char* what;
    std::string image;
    bool complete = false;
    bool writesFail = false;
  } cases[] = {
      {"a good image", good, true},
      {"the stream of chunk 2 damaged", spoiled(second + 35 + 100, std::string(40, 'Q'))},
      {"the header of chunk 2 unreadable", spoiled(second, "NOT A NUMBER")},
      {"cut after its first chunk", good.substr(0, second)},
      {"cut inside its second chunk", good.substr(0, second + 500)},
      {"bytes after its last chunk", good + std::string(700, 'x')},
      {"chunk 2, not the last, stands for 54999 bytes", spoiled(second + 15, plainLength(54999))},
      {"chunk 2, not the last, stands for 1 byte", spoiled(second + 15, plainLength(1))},
      {"chunk 1 stands for 0 bytes", spoiled(15, plainLength(0))},
      {"the last chunk's mark on chunk 1", spoiled(kChunkMarkOffset, "Z")},
      {"empty", ""},
      {"the output cannot be written to", good, false, true},
  };
  for (const auto& c : cases) {
    writeHost("X.BKX", c.image);
    faulty.reset();
    if (c.writesFail) faults().failPath(Op::Append, "BACK.TPS", platform::err::DiskFull);
    Heard fromFile;
    const CodecReport want = rebuildFile(fsys(), "X.BKX", "BACK.TPS", {1}, &fromFile);
    EXPECT_EQ(want.complete, c.complete) << c.what;
    const std::string wantBytes = readHost("BACK.TPS");
    for (unsigned threads : {1u, 3u}) {
      for (std::size_t cut : {std::size_t{1}, std::size_t{1024}, std::size_t{70000}}) {
        const std::string what = std::string(c.what) + ", " + std::to_string(threads) + " threads, cut " +
                                 std::to_string(cut);
        Heard heard;
        std::string bytes;
        ImageRebuilder rebuild(
            "X.BKX", "BACK.TPS",
            [&](const char* d, std::size_t n) {
              if (c.writesFail) return platform::error(platform::err::DiskFull);
              bytes.append(d, n);
              return common::Status::ok();
            },
            {threads}, &heard);
        for (std::size_t at = 0; at < c.image.size(); at += cut)
          rebuild.feed(c.image.data() + at, std::min(cut, c.image.size() - at));
        const CodecReport& got = rebuild.finish();
        EXPECT_EQ(got.complete, want.complete) << what;
        EXPECT_EQ(got.chunks, want.chunks) << what;
        std::vector<Want> errors;
        for (const CodecError& e : want.errors) errors.push_back({e.fault, e.file, e.status.code(), e.chunk});
        expectErrors(got, errors, what);
        EXPECT_EQ(heard.events, fromFile.events) << what;
        EXPECT_TRUE(bytes == wantBytes) << what;
      }
    }
  }
}

// The bytes of an image hashed on the workers that inflate them are the bytes
// a reader of the stream gets, in its order, whichever worker inflated which
// chunk: with many chunks in flight (more than the workers' buffers, which
// are then used again), a chunk that does not inflate in the middle (hashed
// as it is given: not at all), and a stream given up in a chunk.
TEST_F(CodecFiles, AnImageHashedOnItsWorkersHashesTheBytesItGives) {
  const std::string data = shopBytes(40 * 55000 + 321, 7);
  goodImage(data);
  const std::string good = readHost("X.BKX");
  std::vector<std::size_t> starts;  // where each chunk begins
  for (std::size_t at = 0; at < good.size(); at += 35 + std::stoul(good.substr(at, 15))) starts.push_back(at);
  ASSERT_EQ(starts.size(), 41u);
  std::string damaged = good;
  damaged.replace(starts[19] + 35 + 50, 30, std::string(30, 'Q'));
  const struct {
    const char* what;
    std::string image;
    bool giveUp;
    std::size_t plainBytes;
  } cases[] = {
      {"a good image", good, false, data.size()},
      {"chunk 20 damaged", damaged, false, data.size() - 55000},
      {"given up inside chunk 30", good.substr(0, starts[29] + 99), true, 29 * 55000},
  };
  for (const auto& c : cases) {
    for (unsigned threads : {1u, 2u, 4u}) {
      const std::string what = std::string(c.what) + ", " + std::to_string(threads) + " threads";
      std::string bytes;
      Sha256 hash;
      {
        ImageStream stream(threads, [&](const char* d, std::size_t n) { bytes.append(d, n); }, {}, &hash);
        for (std::size_t at = 0; at < c.image.size(); at += 1024)
          stream.feed(c.image.data() + at, std::min<std::size_t>(1024, c.image.size() - at));
        if (c.giveUp) {
          stream.abandon();
        } else {
          stream.finish();
        }
      }
      EXPECT_EQ(bytes.size(), c.plainBytes) << what;
      EXPECT_EQ(hash.bytes(), static_cast<int64_t>(bytes.size())) << what;
      EXPECT_EQ(hash.hex().value(), Sha256::of(bytes).value()) << what;
    }
  }
}
