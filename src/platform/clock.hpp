#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

// RFC 3339 in UTC: seconds always, a fraction only when non-zero (3, 6 or 9 digits, the
// shortest that is exact), and the offset "+00:00", never "Z".
std::string format_rfc3339(std::chrono::system_clock::time_point time);
std::string rfc3339_now();
// The time an RFC 3339 text names ("2024-05-01T10:00:00.25+00:00", "…Z", any offset); none when
// the text is not one.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace ostrel::platform
