#pragma once
// The --json output of kestor-cli: one JSON object on standard output per
// run, written as the run goes. Each element of a long list (the files of a
// set) is serialised on its own and written at once, so memory stays flat
// however many there are; only the framing (braces, brackets, commas) is
// written here. Whatever happens, the object is closed with the run's
// outcome and exit code.
//
//   {
//     "command": "list",
//     "sets": [
//       {"set":1,"written":"2024-05-01T23:30:12",...},
//       ...
//     ],
//     "outcome": "done",
//     "exit_code": 0
//   }
//
// Texts that come from a volume or the log are not always valid UTF-8 (the
// shop's names may be in a single-byte code page). Such a text is given with
// each byte that is not part of a valid UTF-8 character as U+FFFD, and the
// exact bytes beside it in hexadecimal under the same key with "_hex" added.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestor::cli {

using Json = nlohmann::ordered_json;

// Sets `key` of `object` to `text` (see above for text that is not UTF-8).
void putText(Json& object, const std::string& key, std::string_view text);
// `text` as a JSON string (invalid UTF-8 as U+FFFD).
Json textValue(std::string_view text);
// Whether `text` is valid UTF-8.
bool isUtf8(std::string_view text);

// A date number and time number as ISO 8601 local time
// ("2024-05-01T23:30:12"); null when the date is no date (0).
Json dateTime(int32_t date, int32_t time);

// The outcome word of an exit code: "done", "warnings", "failed",
// "cancelled", "usage".
const char* outcomeOf(int exitCode);

class JsonDocument {
 public:
  // `command`: the command's name, or null when the command line named none.
  JsonDocument(std::ostream& out, Json command);

  // A member of the object.
  void field(std::string_view key, const Json& value);
  // A member whose value is an array written element by element; an array
  // still open is closed first.
  void beginArray(std::string_view key);
  void element(const Json& value);
  void endArray();
  // Why the run failed, given as "error" at the end (the last one given).
  void error(std::string_view text);
  // Closes the object with "error" (if any), "outcome" and "exit_code".
  // Nothing more is written after it.
  void finish(int exitCode);
  bool finished() const { return finished_; }

 private:
  void begin();
  void member(std::string_view key);

  std::ostream& out_;
  Json command_;
  bool begun_ = false;
  bool inArray_ = false;
  bool arrayEmpty_ = true;
  bool finished_ = false;
  std::optional<std::string> error_;
};

}  // namespace kestor::cli
