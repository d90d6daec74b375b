#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "result.hpp"

namespace ostrel::shell {

// What is remembered of one window between runs, in logical pixels.
struct WindowState {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = true;
  bool decorated = true;
};

// The state kept for `label`, none when the file is missing, unreadable or holds nothing
// usable for it (a damaged file never stops the start).
std::optional<WindowState> read_window_state(const std::filesystem::path& file,
                                             std::string_view label);

// Replaces the entry for `label`, keeping the other windows' entries.
[[nodiscard]] Status write_window_state(const std::filesystem::path& file, std::string_view label,
                                        const WindowState& state);

}  // namespace ostrel::shell
