/*
 * Builds the JSON objects for sets, files, volumes and verdicts, each from one record or result.
 * Json is an ordered object, so keys are printed in the order they are assigned here. Text goes
 * through putText() and may gain a "_hex" key; the text fields of records are trimmed on the right
 * first, which keeps trailing padding out of both forms.
 */
#include "kestor/cli/JsonShapes.h"

#include "common/FixedText.h"

namespace kestor::cli {

namespace {

std::string trimmed(const std::string& text) { return std::string(common::rtrim(text)); }

}  // namespace

// The host key is written even when there is no host, as null, so a reader can rely on it; "_hex"
// keys come and go with the text.
void putPlace(Json& object, const std::string& key, const std::string& drivePath,
              const std::optional<std::string>& host) {
  putText(object, key, drivePath);
  if (host) putText(object, key + "_host", *host);
  else object[key + "_host"] = nullptr;
}

Json setJson(const data::DMROGMRecord& set, const std::optional<std::string>& destinationHost) {
  Json o;
  o["set"] = set.SETID;
  o["written"] = dateTime(set.DATE, set.TIME);
  o["files"] = set.TOTALFILES;
  o["bytes"] = set.TOTALBYTES;
  o["disks"] = set.TOTALDISKS;
  putPlace(o, "destination", trimmed(set.DESTINATION), destinationHost);
  putText(o, "version", trimmed(set.VERSION));
  return o;
}

Json itemJson(const data::DMROGIRecord& item) {
  Json o;
  putText(o, "name", trimmed(item.FILENAME));
  o["modified"] = dateTime(item.DATE, item.TIME);
  o["bytes"] = item.FILESIZE;
  o["disk"] = item.DISKNO;
  return o;
}

Json verdictJson(const restore::FileVerdict& v) {
  using restore::FileVerdict;
  Json o;
  putText(o, "name", v.name);
  // Every kind but Ok and Differs comes out as "damaged", so a new kind needs a case here.
  o["verdict"] = v.kind == FileVerdict::Ok ? "ok" : v.kind == FileVerdict::Differs ? "differs" : "damaged";
  o["bytes"] = v.size;
  o["stored"] = v.stored;
  o["compressed"] = v.compressed;
  if (v.kind != FileVerdict::Ok) putText(o, "why", v.why);
  return o;
}

Json damagedVolumeJson(const archive::VolumeCheck& v) {
  Json o;
  o["volume"] = v.number;
  // Only Missing is told apart: a volume that passed its check would also be called "damaged", so
  // callers pass failed ones only.
  o["verdict"] = v.kind == archive::VolumeCheck::Missing ? "missing" : "damaged";
  putText(o, "why", v.why);
  return o;
}

Json volumeJson(const archive::FHEAD& head) {
  Json o;
  putText(o, "version", trimmed(head.VERSION));
  o["written"] = dateTime(head.CDATE, head.CTIME);
  o["set"] = head.SYSID;
  o["disk"] = head.DISKNO;
  putText(o, "first_file", trimmed(head.FNAME));
  return o;
}

Json backedUpJson(const data::FileListEntry& entry, bool stored) {
  Json o;
  putText(o, "name", trimmed(entry.FNAME));
  o["modified"] = dateTime(entry.FDATE, entry.FTIME);
  o["bytes"] = entry.FSIZE;
  o["compressed"] = entry.COMPRESS == 1;
  o["stored"] = stored;
  return o;
}

Json restoredJson(const std::string& name) {
  Json o;
  putText(o, "name", name);
  return o;
}

Json notRestoredJson(const std::string& name, const std::string& why) {
  Json o;
  putText(o, "name", name);
  putText(o, "why", why);
  return o;
}

}  // namespace kestor::cli
