#pragma once

#include <string>
#include <system_error>

namespace ostrel::platform {

// "No such file or directory (os error 2)": the system's message, then the code.
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& error);
// os_error_text(errno) at the point of the call.
std::string last_os_error_text();

}  // namespace ostrel::platform
