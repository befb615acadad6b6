// zucomp over a fuzzed image, in a directory of its own. The first byte picks
// one thread or several; the rest is NAME.BKX. zucomp must end, write nothing
// outside its directory, and write no more than 62035 bytes per chunk header
// the image could hold.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "kestor/archive/Image.h"
#include "kestor/compressing/Compressing.h"
#include "kestor/data/Globals.h"

namespace {

struct Place {
  std::string root;
  std::unique_ptr<platform::FileSystem> real;
  std::unique_ptr<fuzzsupport::FencedFileSystem> fs;
};

Place& place() {
  static Place* p = [] {
    auto* pl = new Place;
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestor-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    pl->root = tmpl;
    std::filesystem::create_directory(pl->root + "/BKP236X7");
    pl->real = platform::makeRealFileSystem();
    if (!pl->real->setCurrentDir(pl->root)) std::abort();
    pl->fs = std::make_unique<fuzzsupport::FencedFileSystem>(*pl->real, pl->root);
    std::atexit([] { std::filesystem::remove_all(place().root); });
    return pl;
  }();
  return *p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Place& pl = place();
  {
    auto image = pl.fs->create("FUZZ.BKX");
    if (!image) std::abort();
    if (size > 1 && !(*image)->append(reinterpret_cast<const char*>(data + 1), size - 1)) std::abort();
    if (!(*image)->close()) std::abort();
  }
  fuzzsupport::QuietDesktop desktop;
  kestor::data::Globals glo;
  kestor::archive::CodecOptions options{data[0] % 2 ? 1u : 3u};
  const bool ok = kestor::archive::zucomp(desktop, *pl.fs, glo, "FUZZ.TPS", options);
  if (ok && desktop.boxes != 0) std::abort();

  std::error_code ec;
  const auto written = std::filesystem::file_size(pl.root + "/BKP236X7/FUZZ.TPS", ec);
  if (ec) std::abort();
  if (written > ((size - 1) / kestor::archive::kChunkHeaderSize + 1) * kestor::archive::kInflateAreaSize)
    std::abort();
  return 0;
}
