/*
 * Copies backup sets to an rclone remote, thins out old copies there, and fetches sets back.
 * sendSets finds the complete local sets, skips generations already on the remote and hands the
 * rest to sendOne, which uploads under a prefixed name, reads the copy back through checkRemoteSet
 * and then moves it to its final name. A directory under a plain generation name therefore stands
 * for a checked copy, and old generations are removed after all sends have succeeded. fetchSet
 * goes the other way, and checkLocalSet compares local volumes with a manifest.
 */
#include "kestor/offsite/Offsite.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>

#include "kestor/archive/Sha256.h"
#include "kestor/archive/Volume.h"
#include "platform/Paths.h"

namespace kestor::offsite {

namespace {

// The last component of a host path.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The whole of a small local file, read through `fs`.
Result<std::string> readWhole(platform::FileSystem& fs, const std::string& path, int64_t most) {
  // Opened shared, and the size is tested before the buffer is allocated, so an oversized file
  // costs no memory.
  auto file = fs.open(path, platform::OpenMode::ReadShared);
  if (!file) return file.status();
  auto size = file.value()->size();
  if (!size) return size.status();
  if (size.value() > most) return Status::error(archive::err::BadManifest, path + " is too large");
  std::string text(static_cast<std::size_t>(size.value()), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    // File positions count from 1, hence the + 1: with 100 bytes already read, the next read
    // starts at position 101.
    auto n = file.value()->readAt(static_cast<int64_t>(got) + 1, text.data() + got, text.size() - got);
    if (!n) return n.status();
    // The file ended before the size reported above; the resize below drops the unread tail of
    // zero bytes.
    if (n.value() == 0) break;
    got += n.value();
  }
  text.resize(got);
  (void)file.value()->close();
  return text;
}

// The result is 20 characters long, so the buffer has room for it and its terminator.
std::string utcNow() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Counts the volumes alone; sendOne adds the size of the manifest text for its progress total.
int64_t volumeBytes(const archive::Manifest& m) {
  int64_t total = 0;
  for (const auto& v : m.volumes) total += v.size;
  return total;
}

// checkRemoteSet looks for volume 3 as "3.BKP", so the files sendOne uploads must carry these
// names on the remote.
std::string volumeFile(int number) { return std::to_string(number) + ".BKP"; }

// One set: uploaded, checked under its upload name, moved to its name.
// `leftOver`: an upload of this set that did not end is on the remote.
Status sendOne(Rclone& rclone, platform::FileSystem& fs, const SendJob& job, const LocalSet& set, bool leftOver,
               bool& damaged) {
  // rclone works on host paths, so the directory and each file name are translated first. Trailing
  // slashes are then stripped, except from a path that is just "/".
  auto hostDir = fs.hostPath(set.directory);
  if (!hostDir) return hostDir.status();
  std::string dir = hostDir.value();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string manifestPath = archive::manifestPath(set.directory);
  // The text is kept as read, since checkRemoteSet compares it with the remote copy character by
  // character, not by parsed content.
  auto text = readWhole(fs, manifestPath, 64 << 20);
  if (!text) return Status::error(text.code(), manifestPath + ": " + text.status().text());
  std::vector<std::string> names;
  for (const auto& v : set.manifest.volumes) {
    auto host = fs.hostPath(archive::volumeName(set.directory, v.number));
    if (!host) return host.status();
    names.push_back(baseName(host.value()));
  }
  if (auto host = fs.hostPath(manifestPath)) names.push_back(baseName(host.value()));
  const int64_t bytes = volumeBytes(set.manifest) + static_cast<int64_t>(text.value().size());

  const std::string upload = Rclone::join(job.remote, kUploadPrefix + set.generation);
  const std::string final = Rclone::join(job.remote, set.generation);
  // Clears the remains of an interrupted run first, so no stale file mixes with the new upload.
  if (leftOver) {
    if (Status st = rclone.purge(upload); !st) return st;
  }
  // Stays empty when the job has no callback. The lambda refers to locals of this function, so it
  // must not be called after sendOne returns.
  std::function<void(int64_t)> progress;
  if (job.progress) progress = [&](int64_t done) { job.progress(set.generation, done, bytes); };
  Status st = rclone.upload(dir, names, upload, bytes, progress);
  if (st) st = checkRemoteSet(rclone, upload, set.manifest, text.value());
  if (!st) {
    // Tells a copy that arrived wrong from a failure to reach or read the remote; both end in the
    // same purge.
    damaged = st.code() == err::Damaged;
    (void)rclone.purge(upload);  // the next run uploads it anew
    return st;
  }
  // The last step on purpose: sendSets takes a directory with the final name as already sent and
  // would not look at its content again.
  return rclone.moveDir(upload, final);
}

}  // namespace

// Gives a set without a generation directory the name it gets on the remote, derived from its
// stamp and set number.
std::string generationOf(const archive::Manifest& manifest) {
  return backup::generationName(manifest.stamp.CDATE, manifest.stamp.CTIME, manifest.setNumber);
}

// With `kept`, each generation directory below the target is a candidate; otherwise the target
// itself is the one set. Candidates that are unreadable or incomplete are left out without an
// error, so the result may be empty.
std::vector<LocalSet> localSets(platform::FileSystem& fs, const std::string& target, bool kept) {
  std::vector<LocalSet> out;
  const auto add = [&](const std::string& dir, const std::string& generation) {
    auto m = archive::readManifest(fs, archive::manifestPath(dir));
    if (!m || m.value().volumes.empty()) return;
    // A set is complete when every volume the manifest names is there.
    for (const auto& v : m.value().volumes)
      if (!fs.exists(archive::volumeName(dir, v.number))) return;
    // Braced initializers are evaluated left to right, so generationOf reads the manifest before
    // it is moved from.
    out.push_back({dir, generation.empty() ? generationOf(m.value()) : generation, std::move(m.value())});
  };
  if (!kept) {
    add(target, "");
    return out;
  }
  auto generations = backup::listGenerations(fs, target);
  if (!generations) return out;
  // The directory is passed on with a closing backslash, ready for the archive functions that
  // build file names from it.
  for (const backup::Generation& g : generations.value()) add(platform::joinPath(target, g.name) + "\\", g.name);
  return out;
}

Result<std::vector<backup::Generation>> remoteGenerations(Rclone& rclone, const std::string& remote) {
  auto entries = rclone.list(remote);
  if (!entries) {
    // A remote directory that does not exist yet counts as holding no generations, which is the
    // state before the first send.
    if (entries.code() == err::NotThere) return std::vector<backup::Generation>{};
    return entries.status();
  }
  std::vector<backup::Generation> out;
  for (const RemoteEntry& e : entries.value()) {
    if (!e.directory) continue;
    // Directories whose names do not parse as generations are passed over, so they are neither
    // fetched nor offered for removal.
    if (auto g = backup::parseGenerationName(e.name)) out.push_back(*g);
  }
  // Oldest first; fetchSet relies on this order when it takes the last entry as the newest.
  std::sort(out.begin(), out.end(), backup::olderGeneration);
  return out;
}

Result<RemoteManifest> readRemoteManifest(Rclone& rclone, const std::string& remoteDir) {
  RemoteManifest out;
  const std::string path = Rclone::join(remoteDir, std::string(archive::kManifestName));
  // Collects the pieces as they arrive and asks for a stop above 64 MiB, the same limit sendOne
  // sets for the local manifest.
  Status st = rclone.cat(path, 1 << 20, [&out](std::string_view piece) {
    out.text.append(piece);
    return out.text.size() <= (64u << 20);
  });
  // A set directory without its manifest is reported as damage, which keeps NotThere for a set
  // that is absent altogether.
  if (st.code() == err::NotThere)
    return Status::error(err::Damaged, path + " is missing on the remote");
  if (!st) return st;
  auto m = archive::parseManifest(out.text);
  if (!m) return Status::error(err::Damaged, path + ": " + m.status().text());
  out.manifest = std::move(m.value());
  return out;
}

// Reads each volume back and hashes it piece by piece, so no volume is held in memory whole.
// Missing, short, long or differing content gives Damaged; other read errors keep their own code,
// so that sendOne does not report a lost connection as a damaged copy.
Status checkRemoteSet(Rclone& rclone, const std::string& remoteDir, const archive::Manifest& manifest,
                      const std::string& manifestText) {
  for (const auto& v : manifest.volumes) {
    const std::string name = volumeFile(v.number);
    const std::string path = Rclone::join(remoteDir, name);
    archive::Sha256 hash;
    Status st = rclone.cat(path, v.size, [&](std::string_view piece) {
      hash.update(piece);
      return hash.bytes() <= v.size;  // a longer file is wrong already
    });
    const std::string volume = "volume " + std::to_string(v.number) + " (" + path + ")";
    if (st.code() == err::NotThere) return Status::error(err::Damaged, volume + " is missing on the remote");
    if (st.code() == err::Damaged) return Status::error(err::Damaged, volume + ": " + st.text());
    if (!st) return Status::error(st.code(), volume + ": " + st.text());
    const int64_t size = hash.bytes();
    auto digest = hash.hex();
    if (!digest) return digest.status();
    // Compared before the digest to give a message with both sizes instead of a bare mismatch.
    if (size != v.size)
      return Status::error(err::Damaged, volume + " has " + std::to_string(size) + " bytes on the remote, not " +
                                             std::to_string(v.size));
    if (digest.value() != v.sha256)
      return Status::error(err::Damaged, volume + " differs from the set's manifest (SHA-256)");
  }
  auto there = readRemoteManifest(rclone, remoteDir);
  if (!there) return there.status();
  // The volumes were checked against the local manifest, so the remote one must be the identical
  // text to describe them equally well.
  if (there.value().text != manifestText)
    return Status::error(err::Damaged, Rclone::join(remoteDir, std::string(archive::kManifestName)) +
                                           " differs from the set's manifest");
  return Status::ok();
}

SendReport sendSets(Rclone& rclone, platform::FileSystem& fs, const SendJob& job) {
  SendReport report;
  // At least one generation is kept, even when the job says 0 or less.
  const int keep = std::max(job.keep, 1);
  std::vector<LocalSet> local = localSets(fs, job.target, job.kept);
  if (local.empty()) {
    report.status = Status::error(err::NotThere, "no complete set with its manifest at the target");
    return report;
  }
  // Drops entries from the front of the list: with 5 sets and a limit of 3, the first two are not
  // considered for sending.
  if (local.size() > static_cast<std::size_t>(keep))
    local.erase(local.begin(), local.end() - keep);
  auto there = rclone.list(job.remote);
  // A remote that is not there yet goes on with an empty name list; other errors end the run with
  // all chosen sets pending.
  if (!there && there.code() != err::NotThere) {
    report.status = there.status();
    report.pending = static_cast<int>(local.size());
    return report;
  }
  std::set<std::string> names;  // the directories on the remote
  if (there)
    for (const RemoteEntry& e : there.value())
      if (e.directory) names.insert(e.name);
  // Points into `local`, which must not grow or shrink from here on.
  std::vector<const LocalSet*> todo;
  for (const LocalSet& s : local)
    if (!names.count(s.generation)) todo.push_back(&s);
  for (std::size_t i = 0; i < todo.size(); ++i) {
    const LocalSet& s = *todo[i];
    Status st = sendOne(rclone, fs, job, s, names.count(kUploadPrefix + s.generation) > 0, report.damaged);
    if (!st) {
      report.status = Status::error(st.code(), "set " + std::to_string(s.manifest.setNumber) + " (" + s.generation +
                                                   "): " + st.text());
      // Counts the failed set too: with 3 to send and a failure on the second, 2 are pending.
      report.pending = static_cast<int>(todo.size() - i);
      return report;
    }
    report.sent.push_back({s.manifest.setNumber, s.generation, static_cast<int>(s.manifest.volumes.size()),
                           volumeBytes(s.manifest)});
    // Recorded after each set rather than at the end, so an error later in the run does not lose
    // the entries of sets already sent.
    if (!job.recordFile.empty()) {
      Status rec = addRecord(fs, job.recordFile, {s.manifest.setNumber, s.generation, job.remote, utcNow(), true});
      if (!rec) {
        report.status = Status::error(rec.code(), job.recordFile + ": " + rec.text());
        return report;
      }
    }
  }
  // Every copy is checked: the oldest generations beyond the number kept go.
  auto now = remoteGenerations(rclone, job.remote);
  if (!now) {
    report.status = now.status();
    return report;
  }
  // The remote was listed again after the sends, so the new copies count towards `keep`. An
  // earlier error returns before this point and removes nothing.
  for (const backup::Generation& g : backup::generationsToRemove(now.value(), keep, local.back().generation)) {
    if (Status st = rclone.purge(Rclone::join(job.remote, g.name)); !st) {
      report.status = Status::error(st.code(), "removing " + g.name + ": " + st.text());
      return report;
    }
    report.removed.push_back(g.name);
  }
  return report;
}

Result<Fetched> fetchSet(Rclone& rclone, const std::string& remote, std::optional<int32_t> set,
                         const std::string& localHost) {
  auto generations = remoteGenerations(rclone, remote);
  if (!generations) return generations.status();
  std::optional<backup::Generation> chosen;
  // A requested set number that is not found stays an error; the newest generation is chosen just
  // when no number was given.
  if (set) chosen = backup::findGeneration(generations.value(), *set);
  else if (!generations.value().empty()) chosen = generations.value().back();
  if (!chosen)
    return Status::error(err::NotThere, set ? "set " + std::to_string(*set) + " is not at " + remote
                                            : "no set is at " + remote);
  const std::string dir = Rclone::join(remote, chosen->name);
  // Read before the download, so a missing or unreadable manifest ends the fetch early; its volume
  // sizes also give the expected byte total.
  auto manifest = readRemoteManifest(rclone, dir);
  if (!manifest) return manifest.status();
  if (Status st = rclone.download(dir, localHost, volumeBytes(manifest.value().manifest)); !st)
    return Status::error(st.code(), dir + ": " + st.text());
  Fetched out{chosen->name, std::move(manifest.value().manifest)};
  return out;
}

// Takes the manifest from the caller, for example the one fetchSet returns, and stops at the first
// volume that is unreadable or differs in size or hash.
Status checkLocalSet(platform::FileSystem& fs, const std::string& localDir, const archive::Manifest& manifest) {
  for (const auto& v : manifest.volumes) {
    const std::string name = archive::volumeName(localDir, v.number);
    const std::string volume = "volume " + std::to_string(v.number) + " (" + volumeFile(v.number) + ")";
    auto digest = archive::digestFile(fs, name);
    if (!digest) return Status::error(err::Damaged, volume + ": " + digest.status().text());
    if (digest.value().size != v.size || digest.value().sha256 != v.sha256)
      return Status::error(err::Damaged, volume + " differs from the set's manifest");
  }
  return Status::ok();
}

// A missing or unreadable file gives an empty list, not an error.
std::vector<CopyRecord> readRecords(platform::FileSystem& fs, const std::string& path) {
  std::vector<CopyRecord> out;
  if (!fs.exists(path)) return out;
  auto text = readWhole(fs, path, 16 << 20);
  if (!text) return out;
  std::size_t start = 0;
  const std::string& t = text.value();
  while (start < t.size()) {
    std::size_t end = t.find('\n', start);
    if (end == std::string::npos) end = t.size();
    std::vector<std::string> f;
    std::size_t a = start;
    for (;;) {
      const std::size_t tab = t.find('\t', a);
      // A tab beyond `end` belongs to a later line, so the rest of this line is its last field.
      if (tab == std::string::npos || tab > end) {
        f.push_back(t.substr(a, end - a));
        break;
      }
      f.push_back(t.substr(a, tab - a));
      a = tab + 1;
    }
    // Steps over the newline; after a last line without one, this passes the end of the text and
    // stops the loop.
    start = end + 1;
    // A line of another shape is skipped by itself and the lines after it are still read.
    if (f.size() != 5 || f[0].empty() || f[0].find_first_not_of("-0123456789") != std::string::npos ||
        f[0].size() > 10)
      continue;
    out.push_back({static_cast<int32_t>(std::stol(f[0])), f[1], f[2], f[3], f[4] == "1"});
  }
  return out;
}

Status addRecord(platform::FileSystem& fs, const std::string& path, const CopyRecord& record) {
  std::vector<CopyRecord> records = readRecords(fs, path);
  // One entry per remote and generation: sending the same set there again replaces its old line,
  // while copies on other remotes stay listed.
  std::erase_if(records, [&](const CopyRecord& r) { return r.remote == record.remote && r.generation == record.generation; });
  records.push_back(record);
  std::string text;
  for (const CopyRecord& r : records)
    text += std::to_string(r.set) + "\t" + r.generation + "\t" + r.remote + "\t" + r.when + "\t" +
            (r.verified ? "1" : "0") + "\n";
  // The new list is written beside the old one and synced before it takes its place, so a failed
  // write leaves the existing records as they were.
  const std::string temp = path + ".new";
  auto file = fs.create(temp);
  if (!file) return file.status();
  Status st = file.value()->append(text.data(), text.size());
  if (st) st = file.value()->sync();
  // Closed whether or not the write succeeded, and the earlier error wins over one from closing.
  Status closed = file.value()->close();
  if (st) st = closed;
  if (st) st = fs.replace(temp, path);
  if (!st) (void)fs.remove(temp);
  return st;
}

}  // namespace kestor::offsite
