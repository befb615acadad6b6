/*
 * Turns program arguments into parameters and reads the /PATH switch from them. The path runs from
 * joinArguments through splitParameters to parsePathSwitch, each taking the result of the one
 * before. The functions share no state.
 */
#include "kestor/shell/CommandLine.h"

#include "common/FixedText.h"

namespace kestor::shell {

std::vector<std::string> splitParameters(std::string_view line) {
  std::vector<std::string> params;
  std::string current;
  bool inQuotes = false;
  bool started = false;  // the current parameter has begun (even if "" so far)
  auto finish = [&] {
    // Testing `started`, not the length, keeps "" as an empty parameter while a run of blanks adds
    // none.
    if (started) params.push_back(current);
    current.clear();
    started = false;
  };
  for (char c : line) {
    if (c == '"') {
      inQuotes = !inQuotes;
      started = true;
      continue;
    }
    if (!inQuotes && (c == ' ' || c == ',' || c == '\t')) {
      finish();
      continue;
    }
    // So A/B gives "A" and "/B", while a slash inside quotes splits nothing.
    if (!inQuotes && c == '/' && started && !current.empty()) finish();
    current.push_back(c);
    started = true;
  }
  finish();
  return params;
}

std::string joinArguments(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line.push_back(' ');
    bool quote = a.find_first_of(" ,\t") != std::string::npos;
    if (quote) line.push_back('"');
    line += a;
    if (quote) line.push_back('"');
  }
  return line;
}

PathSwitch parsePathSwitch(const std::vector<std::string>& params) {
  PathSwitch s;
  for (const auto& p : params) {
    if (common::upper(p.substr(0, 5)) == "/PATH") s.present = true;
  }
  if (!s.present || params.empty()) return s;
  const std::string& first = params.front();
  if (first.size() >= 7) s.drive = first.substr(6, 1);
  if (first.size() >= 9) {
    s.path = common::cut(first.substr(8, 90), 60);
    // Cut, it would name another directory: the run is refused instead.
    s.tooLong = common::rtrim(first.substr(8)).size() > 60;
  }
  return s;
}

}  // namespace kestor::shell
