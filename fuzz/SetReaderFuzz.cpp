// The set reader over fuzzed volumes held in memory. The first byte gives the
// number of volumes (1 to 4); then each volume but the last, preceded by its
// length in two bytes (low byte first); then the last volume. Bits 2, 3 and 4
// of the first byte relax the reader's rules as the restore does (set numbers
// not judged, reading ending at the end record, a cut last data record taken).
// The reader must
// end, and never deliver more content than its accepted headers announce or
// than the volumes hold.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kestor/archive/SetReader.h"

namespace {

using namespace kestor::archive;

struct Counter : SetVisitor {
  int64_t announced = 0, delivered = 0, inFile = 0;
  Status file(const FHEAD& h) override {
    if (h.FSIZE < 0) std::abort();
    announced += h.FSIZE;
    inFile = 0;
    return Status::ok();
  }
  Status content(const char*, std::size_t n) override {
    if (n == 0 || n > kRecordSize) std::abort();
    delivered += static_cast<int64_t>(n);
    inFile += static_cast<int64_t>(n);
    return Status::ok();
  }
  Status fileEnd(const FHEAD& h) override {
    if (inFile != h.FSIZE) std::abort();
    return Status::ok();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<std::string> volumes = fuzzsupport::volumesOf(data, size);

  ReadRules rules;
  rules.sameSet = (data[0] & 4) == 0;
  rules.takeCutLastData = (data[0] & 16) != 0;
  SetReader reader(
      [&](int n) -> Result<VolumeReader> {
        if (n < 1 || n > static_cast<int>(volumes.size())) return platform::error(platform::err::FileNotFound);
        return VolumeReader(std::make_unique<fuzzsupport::MemoryFile>(volumes[n - 1]));
      },
      rules);
  Counter counter;
  auto sum = reader.read(counter);
  if (counter.delivered > counter.announced) std::abort();
  if (counter.delivered > static_cast<int64_t>(size)) std::abort();
  if (sum.isOk() && (sum->contentBytes != counter.delivered || !sum->end.isEnd())) std::abort();
  return 0;
}
