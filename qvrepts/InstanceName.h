#pragma once
// The name under which copies of the launcher find each other: the full path
// of the running program file, in upper case. Copies started from different
// paths have different names and do not see each other.

#include <string>
#include <string_view>

namespace qvrepts {

// `programPath` (the full path of the running program) in upper case.
std::string singleInstanceName(std::string_view programPath);

// A key for the local channel derived from `instanceName`: "qvrepts-" and 16
// hexadecimal digits, safe as a socket or pipe name of any length limit.
// Equal names give equal keys.
std::string channelKey(std::string_view instanceName);

// The only command a second copy sends to the first.
inline constexpr std::string_view kInFront = "INFRONT";

}  // namespace qvrepts
