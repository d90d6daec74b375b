#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/core.h>

namespace ostrel::platform {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message pointer, which may not be the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace ostrel::platform
