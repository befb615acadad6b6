/*
 * Streams a run's results as one JSON object. Text is checked for UTF-8 before it becomes a value,
 * so what is written stays valid whatever bytes came in. JsonDocument keeps its position in a few
 * flags: the opening brace goes out with the first member, a new member closes an array still
 * open, and finish() adds the closing members, after which further writes do nothing.
 */
#include "kestor/cli/Json.h"

#include <cstdio>
#include <ostream>

#include "common/DateTime.h"
#include "common/ExitCodes.h"
#include "common/FixedText.h"

namespace kestor::cli {

namespace {

// An invalid byte advances the scan by one only, so decoding resumes at the very next byte and
// each bad byte gives its own U+FFFD.
std::string replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = common::utf8CharacterLength(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    }
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Taken as unsigned because a negative char would shift to a negative index; byte 0xE9 gives
    // "e9".
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Serialised without ever throwing: any invalid UTF-8 left is replaced.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = common::utf8CharacterLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

Json textValue(std::string_view text) { return isUtf8(text) ? Json(std::string(text)) : Json(replaced(text)); }

void putText(Json& object, const std::string& key, std::string_view text) {
  if (isUtf8(text)) {
    object[key] = std::string(text);
    return;
  }
  // The "_hex" key exists only when the text had to be altered: "caf" followed by byte 0xE9 also
  // gives "636166e9".
  object[key] = replaced(text);
  object[key + "_hex"] = hex(text);
}

Json dateTime(int32_t date, int32_t time) {
  if (date <= 0) return nullptr;
  const common::CalendarDate d = common::calendarDate(date);
  const common::ClockTime t = common::clockTime(time);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, t.hour, t.minute,
                t.second);
  return buf;
}

const char* outcomeOf(int exitCode) {
  namespace code = common::exitcode;
  switch (exitCode) {
    case code::Done: return "done";
    case code::Warnings: return "warnings";
    case code::Cancelled: return "cancelled";
    case code::Usage: return "usage";
    // Any exit code without a case of its own counts as a failure.
    default: return "failed";
  }
}

JsonDocument::JsonDocument(std::ostream& out, Json command) : out_(out), command_(std::move(command)) {}

void JsonDocument::begin() {
  if (begun_) return;
  begun_ = true;
  out_ << "{\n  \"command\": " << dumped(command_);
}

// The comma is written before each member, so "command" must already be out and an open array
// closed by then.
void JsonDocument::member(std::string_view key) {
  begin();
  if (inArray_) endArray();
  out_ << ",\n  " << dumped(textValue(key)) << ": ";
}

void JsonDocument::field(std::string_view key, const Json& value) {
  if (finished_) return;
  member(key);
  out_ << dumped(value);
}

void JsonDocument::beginArray(std::string_view key) {
  if (finished_) return;
  member(key);
  out_ << '[';
  inArray_ = true;
  arrayEmpty_ = true;
}

void JsonDocument::element(const Json& value) {
  if (finished_ || !inArray_) return;
  out_ << (arrayEmpty_ ? "\n    " : ",\n    ") << dumped(value);
  arrayEmpty_ = false;
}

void JsonDocument::endArray() {
  if (!inArray_) return;
  inArray_ = false;
  out_ << (arrayEmpty_ ? "]" : "\n  ]");
}

void JsonDocument::error(std::string_view text) { error_ = std::string(text); }

void JsonDocument::finish(int exitCode) {
  // finished_ is set last because field() writes nothing once it is set.
  if (finished_) return;
  if (error_) field("error", textValue(*error_));
  field("outcome", outcomeOf(exitCode));
  field("exit_code", exitCode);
  out_ << "\n}\n";
  out_.flush();
  finished_ = true;
}

}  // namespace kestor::cli
