// The command line's parameter splitting and the /PATH switch over fuzzed
// command lines. The splitter must keep every character outside the
// separators and quotes, joining the parameters again must read back as the
// same words (a word with a slash after its first character excepted: a
// slash there starts a new parameter, as on the command line itself), and
// the switch's drive and path keep their field lengths.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/FixedText.h"
#include "kestor/shell/CommandLine.h"

using kestor::shell::joinArguments;
using kestor::shell::parsePathSwitch;
using kestor::shell::splitParameters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> params = splitParameters(line);

  // Nothing but separators and quotes is lost.
  std::size_t kept = 0, inParams = 0;
  for (char c : line) kept += (c != '"' && c != ' ' && c != ',' && c != '\t') ? 1 : 0;
  for (const auto& p : params) {
    for (char c : p) inParams += (c != ' ' && c != ',' && c != '\t') ? 1 : 0;
    if (p.find('"') != std::string::npos) std::abort();
  }
  if (inParams != kept) std::abort();

  // Joined and split again: the same words.
  bool plain = true;
  for (const auto& p : params) plain = plain && !p.empty() && p.find('/', 1) == std::string::npos;
  if (plain && splitParameters(joinArguments(params)) != params) std::abort();

  const auto sw = parsePathSwitch(params);
  if (sw.drive.size() > 1 || sw.path.size() > 60) std::abort();
  bool present = false;
  for (const auto& p : params) present = present || common::upper(p.substr(0, 5)) == "/PATH";
  if (sw.present != present) std::abort();
  if (!present && (!sw.drive.empty() || !sw.path.empty())) std::abort();
  return 0;
}
