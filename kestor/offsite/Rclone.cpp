/*
 * Turns each remote operation into an rclone argument list for call(), which adds time limits,
 * retry counts and JSON logging, runs the child and sorts its end into ok or one of the err codes.
 * What rclone prints goes to a sink as it arrives: list() gathers it to parse as JSON, cat()
 * passes it on to its caller. What rclone logs gives both an upload's progress and the text and
 * kind of a failure. The object keeps only its options between calls.
 */
#include "kestor/offsite/Rclone.h"

#include <nlohmann/json.hpp>

#include "platform/Child.h"
#include "platform/System.h"

namespace kestor::offsite {

namespace {

std::string seconds(std::chrono::seconds s) { return std::to_string(s.count()) + "s"; }

// What rclone said went wrong: the message of its last error line (its log
// is JSON, one object a line), else its last line.
std::string lastError(const std::string& err) {
  std::string last, lastError;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Parsing without exceptions gives a discarded value for a line that is not JSON; that is no
    // object, so the line falls to the plain-text branch.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("msg") && j["msg"].is_string()) {
      const std::string level = j.value("level", "");
      std::string msg = j["msg"].get<std::string>();
      if (j.contains("object") && j["object"].is_string()) msg = j["object"].get<std::string>() + ": " + msg;
      // An error outranks whatever follows it, so a closing notice does not hide the reason; last
      // is used only when no line had one of these levels.
      if (level == "error" || level == "critical" || level == "fatal") lastError = msg;
      last = msg;
    } else {
      // A line rclone wrote before its JSON log was set up starts with the
      // date and time ("2026/12/18 07:25:07 "), which says nothing here.
      const bool dated = line.size() > 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' &&
                         line[13] == ':' && line[16] == ':' && line[19] == ' ';
      last = dated ? line.substr(20) : line;
    }
  }
  std::string out = !lastError.empty() ? lastError : last;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

bool contains(const std::string& text, std::string_view what) { return text.find(what) != std::string::npos; }

}  // namespace

Rclone::Rclone(RcloneOptions options) : options_(std::move(options)) {
  if (options_.program.empty()) options_.program = platform::environmentVariable("KESTOR_RCLONE");
  if (options_.program.empty()) options_.program = "rclone";
}

// An empty dir gives name alone, and a slash already there is not doubled: "shop:kestor" and
// "shop:kestor/" with "x" both give "shop:kestor/x".
std::string Rclone::join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == ':' || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// args starts with the rclone command, which the time-out message quotes, so it must not be empty.
// out and progress may be empty.
Status Rclone::call(std::vector<std::string> args, int64_t bytes, const std::function<bool(std::string_view)>& out,
                    const std::function<void(int64_t)>& progress) {
  platform::ChildRun run;
  run.argv = {options_.program};
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  for (const std::string& flag :
       {std::string("--contimeout=") + seconds(options_.connectTimeout),
        std::string("--timeout=") + seconds(options_.idleTimeout),
        "--retries=" + std::to_string(options_.retries), std::string("--retries-sleep=1s"),
        "--low-level-retries=" + std::to_string(options_.lowLevelRetries), std::string("--ask-password=false"),
        std::string("--use-json-log"), std::string("--log-level=NOTICE")})
    run.argv.push_back(flag);
  // The stats are logged at the level the log is limited to; at rclone's own lower default they
  // would be filtered out and give no progress.
  if (progress) {
    run.argv.push_back("--stats=1s");
    run.argv.push_back("--stats-log-level=NOTICE");
    run.errLine = [&progress](std::string_view line) {
      const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      if (j.is_object() && j.contains("stats") && j["stats"].is_object()) {
        const nlohmann::json& s = j["stats"];
        if (s.contains("bytes") && s["bytes"].is_number()) progress(s["bytes"].get<int64_t>());
      }
    };
  }
  run.environment = options_.environment;
  // Whole seconds are added, and a negative size counts as 0. With the default options list()'s 1
  // MiB gives 90 + 1048576 / 32768 = 122 s, and a move, passed 0 bytes, gets 90 s.
  run.limit = options_.baseLimit + std::chrono::seconds(std::max<int64_t>(bytes, 0) / options_.bytesPerSecond);
  run.out = out;
  auto ended = platform::runChild(run);
  if (!ended)
    return Status::error(err::NoRclone, options_.program + " cannot be started (" + ended.status().text() +
                                            "): install rclone or set KESTOR_RCLONE");
  const platform::ChildEnd& end = ended.value();
  if (end.timedOut)
    return Status::error(err::TimedOut, "rclone " + args.front() + " did not end within " +
                                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(run.limit).count()) +
                                            " s and was stopped");
  // A sink that has had enough ends the child early, so stopped counts as success whatever the
  // exit code; the caller has to know that it cut the output short.
  if (end.stopped || end.exitCode == 0) return Status::ok();
  const std::string why = lastError(end.err);
  const std::string said = why.empty() ? "exit code " + std::to_string(end.exitCode) : why;
  // A crypt remote whose bytes fail their authentication holds damaged
  // data, not an unreachable one.
  if (contains(end.err, "failed to authenticate decrypted block") || contains(end.err, "bad password") ||
      contains(end.err, "not an encrypted file") || contains(end.err, "file is too short to be encrypted"))
    return Status::error(err::Damaged, said);
  // Tested after the damage texts, so bytes that fail authentication stay err::Damaged even with
  // exit code 3 or 4, rclone's codes for a missing directory or file. The texts catch the same
  // cases under another exit code.
  if (end.exitCode == 3 || end.exitCode == 4 || contains(end.err, "directory not found") ||
      contains(end.err, "object not found"))
    return Status::error(err::NotThere, said);
  return Status::error(err::Unreachable, said);
}

Status Rclone::upload(const std::string& localDir, const std::vector<std::string>& names,
                      const std::string& remoteDir, int64_t bytes, const std::function<void(int64_t)>& progress) {
  std::vector<std::string> args = {"copy", localDir, remoteDir, "--max-depth=1", "--no-traverse"};
  // Exactly these files: each name as a rule of its own, matched from the
  // directory's top (a glob's characters escaped).
  for (const std::string& name : names) {
    std::string rule = "/";
    for (char c : name) {
      // Escaped, a name such as vol[1].dat becomes /vol\[1\].dat and matches that file itself;
      // unescaped, [1] would be a character class and match vol1.dat.
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\\') rule += '\\';
      rule += c;
    }
    args.push_back("--include=" + rule);
  }
  return call(args, bytes, {}, progress);
}

Status Rclone::download(const std::string& remoteDir, const std::string& localDir, int64_t bytes) {
  return call({"copy", remoteDir, localDir, "--max-depth=1"}, bytes, {}, {});
}

Status Rclone::moveDir(const std::string& from, const std::string& to) {
  return call({"moveto", from, to}, 0, {}, {});
}

Status Rclone::purge(const std::string& dir) {
  Status st = call({"purge", dir}, 0, {}, {});
  if (st.code() == err::NotThere) return Status::ok();
  return st;
}

Result<std::vector<RemoteEntry>> Rclone::list(const std::string& dir) {
  std::string text;
  Status st = call({"lsjson", dir}, 1 << 20, [&text](std::string_view piece) {
    text.append(piece);
    // Output that reaches 64 MiB stops the call, which then ends ok; JSON cut off there does not
    // parse, so the array test below gives an error instead of a short list.
    return text.size() < (64u << 20);
  }, {});
  if (!st) return st;
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return Status::error(err::Unreachable, "rclone lsjson " + dir + " gave no list");
  std::vector<RemoteEntry> out;
  for (const nlohmann::json& e : j) {
    if (!e.is_object() || !e.contains("Name") || !e["Name"].is_string()) continue;
    RemoteEntry entry;
    entry.name = e["Name"].get<std::string>();
    entry.directory = e.value("IsDir", false);
    if (e.contains("Size") && e["Size"].is_number()) entry.size = e["Size"].get<int64_t>();
    out.push_back(std::move(entry));
  }
  return out;
}

Status Rclone::cat(const std::string& path, int64_t bytes, const std::function<bool(std::string_view)>& sink) {
  return call({"cat", path}, bytes, sink, {});
}

}  // namespace kestor::offsite
