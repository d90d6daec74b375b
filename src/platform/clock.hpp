#pragma once

#include <chrono>
#include <string>

namespace ostrel::platform {

// RFC 3339 in UTC: seconds always, a fraction only when non-zero (3, 6 or 9 digits, the
// shortest that is exact), and the offset "+00:00", never "Z".
std::string format_rfc3339(std::chrono::system_clock::time_point time);
std::string rfc3339_now();

}  // namespace ostrel::platform
