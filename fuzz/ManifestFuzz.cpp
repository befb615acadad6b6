// The manifest's reader and the check of a set against a manifest. Byte 0
// chooses:
//   even: the rest is manifest text. It is read as it is and again with a
//         CHECK line made right for it (so that the lines themselves are
//         explored); whatever reads must write back to text that reads to
//         the same manifest.
//   odd:  the rest is a set laid out as for the set reader's target (a byte
//         for the volume count, then the volumes with their lengths). It is
//         checked against a manifest of its own number and stamp that lists
//         its volumes as they are and its files by name: the check must end,
//         judge every volume once in order and count what it judged damaged.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/FixedText.h"
#include "fuzz/FuzzSupport.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/SetCheck.h"

namespace {

using namespace kestor::archive;

void roundTrip(const std::string& text) {
  auto m = parseManifest(text);
  if (!m) {
    if (m.code() != err::BadManifest) std::abort();
    return;
  }
  auto again = parseManifest(manifestText(*m));
  if (!again || !(again.value() == m.value())) std::abort();
}

struct Names : SetVisitor {
  std::vector<Manifest::File> files;
  Status file(const FHEAD& h) override {
    files.push_back({storedName(h.FNAME), h.FSIZE, std::string(64, '0'), {}});
    return Status::ok();
  }
};

void checkAgainstOwnManifest(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::vector<std::string> volumes = fuzzsupport::volumesOf(data, size);

  auto open = [&](int n) -> Result<std::unique_ptr<platform::File>> {
    if (n < 1 || n > static_cast<int>(volumes.size())) return platform::error(platform::err::FileNotFound);
    return std::unique_ptr<platform::File>(std::make_unique<fuzzsupport::MemoryFile>(volumes[n - 1]));
  };

  Manifest m;
  if (volumes[0].size() >= kHeadSize) {
    const FHEAD first = decode(volumes[0].data());
    m.setNumber = first.SYSID;
    m.stamp = runStamp(first);
  }
  for (std::size_t v = 0; v < volumes.size(); ++v)
    m.volumes.push_back({static_cast<int>(v + 1), static_cast<int64_t>(volumes[v].size()),
                         Sha256::of(volumes[v]).value()});
  Names names;
  SetReader reader([&](int n) -> Result<VolumeReader> {
    auto f = open(n);
    if (!f) return f.status();
    return VolumeReader(std::move(f.value()));
  });
  (void)reader.read(names);
  m.files = names.files;

  SetCheckOptions options;
  options.threads = 1;
  const SetCheckReport r = checkSet(open, m, options);
  if (r.stale) {
    if (!r.volumes.empty() || !r.files.empty()) std::abort();
    return;
  }
  int damagedVolumes = 0, damagedFiles = 0, last = 0;
  for (const VolumeCheck& v : r.volumes) {
    if (v.number <= last) std::abort();
    last = v.number;
    if (v.kind != VolumeCheck::Ok) ++damagedVolumes;
    if (v.kind == VolumeCheck::Ok && v.size != m.volumes[static_cast<std::size_t>(v.number - 1)].size) std::abort();
  }
  for (const FileCheck& f : r.files)
    if (f.kind != FileCheck::Ok) ++damagedFiles;
  if (damagedVolumes != r.damagedVolumes || damagedFiles != r.damagedFiles) std::abort();
  if (r.whole() && !r.set.isOk()) std::abort();

  // The same volumes by their structure alone: the reading ends alike, no
  // volume is judged, and a file damaged without the manifest is damaged with it.
  const SetCheckReport s = checkSet(open, nullptr, options);
  if (s.stale || !s.volumes.empty() || s.damagedVolumes != 0 || s.set.code() != r.set.code()) std::abort();
  for (std::size_t i = 0; i < s.files.size(); ++i)
    if (s.files[i].kind != FileCheck::Ok && (i >= r.files.size() || r.files[i].kind == FileCheck::Ok)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 1) {
    checkAgainstOwnManifest(data + 1, size - 1);
    return 0;
  }
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  roundTrip(text);
  // The same lines with a CHECK line that fits them.
  const std::size_t check = text.find("CHECK ");
  std::string body = text.substr(0, check);
  if (!body.empty() && body.back() != '\n') body += '\n';
  std::string canonical;
  for (std::size_t i = 0; i < body.size(); ++i)
    if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) canonical += body[i];
  roundTrip(body + "CHECK " + Sha256::of(canonical).value() + "\n");
  return 0;
}
