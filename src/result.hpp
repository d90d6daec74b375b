#pragma once

#include <expected>
#include <string>

namespace ostrel {

// Every service failure is one plain text that travels unchanged to the UI.
template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace ostrel
