/*
 * Turns the settings into a copy job, hands it to the rclone-backed sender and words the outcome.
 * The job is built first and the copy fills a report, from which the remaining functions derive
 * the exit code, the report line and the box text. A failure travels as text in the report, and
 * they take an empty error as success.
 */
#include "kestor/backup/OffsiteCopy.h"

#include <algorithm>

#include "common/ExitCodes.h"
#include "common/FixedText.h"
#include "kestor/backup/BackupEngine.h"

namespace kestor::backup {

OffsiteJob offsiteJob(data::Settings& settings, const std::string& remote, std::optional<int> keep, int localKeep) {
  OffsiteJob job;
  job.remote = !remote.empty() ? remote : std::string(common::trimmed(settings.get("offsite")));
  const int iniKeep = data::Settings::parseNumber(settings.get("offsite_keep"));
  job.keep = std::clamp(keep ? *keep : iniKeep > 0 ? iniKeep : localKeep > 0 ? localKeep : offsite::kDefaultKeep, 1,
                        BackupEngine::kMaxKeep);
  return job;
}

OffsiteReport copyOffsite(platform::FileSystem& fs, const OffsiteJob& job, const std::string& target, bool kept,
                          bool removable, const std::string& recordFile, const OffsiteProgress& progress) {
  OffsiteReport out;
  out.remote = job.remote;
  out.keep = job.keep;
  if (removable) {
    out.error = kFloppyOffsite;
    return out;
  }
  if (job.remote.empty() || job.remote[0] == '-') {
    out.error = "kestor.ini's \"offsite\" names no remote (REMOTE:PATH)";
    return out;
  }
  offsite::SendJob send;
  send.remote = job.remote;
  // The empty test must come first, since back() on an empty string is undefined.
  send.target = target.empty() || target.back() != '\\' ? target + '\\' : target;
  send.kept = kept;
  send.keep = job.keep;
  send.recordFile = recordFile;
  send.progress = progress;
  offsite::Rclone rclone;
  offsite::SendReport sent = offsite::sendSets(rclone, fs, send);
  // Taken over before the status is looked at, so a failed run still reports the sets it had
  // copied and the generations it had removed.
  out.sent = std::move(sent.sent);
  out.removed = std::move(sent.removed);
  out.pending = sent.pending;
  if (!sent.status) {
    out.error = sent.status.text();
    out.damaged = sent.damaged;
  }
  return out;
}

int withOffsite(int code, const OffsiteReport& report) {
  if (!report.failed()) return code;
  // The larger code wins, so a backup that already ended worse keeps its own code.
  return std::max(code, report.damaged ? common::exitcode::Failed : common::exitcode::Warnings);
}

std::string offsiteLine(const OffsiteReport& report) {
  if (report.failed()) return "off-site copy to " + report.remote + " failed: " + report.error;
  return "off-site: " + std::to_string(report.sent.size()) + (report.sent.size() == 1 ? " set" : " sets") +
         " copied to " + report.remote + " and checked";
}

std::string offsiteBoxText(const OffsiteReport& report) {
  // A box takes "|" for a line break.
  const auto shown = [](std::string text) {
    std::replace(text.begin(), text.end(), '|', '!');
    return text;
  };
  if (report.failed()) {
    return "The off-site copy to " + shown(report.remote) + " FAILED: " + shown(report.error) +
           (report.damaged ? "|The copy there is damaged." : "") +
           "|The set here is complete. The next backup copies every set not yet off-site.";
  }
  if (report.sent.empty()) return "Off-site copy: every set here was already at " + shown(report.remote) + ".";
  std::string sets;
  for (std::size_t i = 0; i < report.sent.size(); ++i) {
    // The last number is joined by "and", the earlier ones by commas: "3, 4 and 5", or "3 and 4"
    // for two.
    if (i > 0) sets += i + 1 == report.sent.size() ? " and " : ", ";
    sets += std::to_string(report.sent[i].set);
  }
  return "Off-site copy: " + std::string(report.sent.size() == 1 ? "set " : "sets ") + sets +
         (report.sent.size() == 1 ? " was" : " were") + " copied to " + shown(report.remote) + " and checked there.";
}

}  // namespace kestor::backup
