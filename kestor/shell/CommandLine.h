#pragma once
// The program's command line: parameters separated by blanks or commas, a
// slash after other characters starting a new parameter, double quotes
// grouping characters (and removed). The only switch is /PATH.

#include <string>
#include <string_view>
#include <vector>

namespace kestor::shell {

// Splits `commandLine` into parameters by the rules above.
std::vector<std::string> splitParameters(std::string_view commandLine);

// Joins program arguments (as the host shell delivered them) into one command
// line that splitParameters() reads back as the same words: an argument that
// holds a blank or a comma is put in double quotes.
std::string joinArguments(const std::vector<std::string>& args);

struct PathSwitch {
  bool present = false;   // a parameter begins with "/PATH" (any case)
  std::string drive;      // 7th character of the first parameter ("" when shorter)
  std::string path;       // its characters 9 to 98, cut to 60
  bool tooLong = false;   // the path given is longer than the 60 GLO:PATH holds
};

// Looks for the /PATH switch among `params`; when present, the drive and path
// are taken from the FIRST parameter, whatever it is.
PathSwitch parsePathSwitch(const std::vector<std::string>& params);

}  // namespace kestor::shell
