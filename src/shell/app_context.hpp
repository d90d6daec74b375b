#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace ostrel::shell {

// The page is served from its own scheme, IPC from a second one; the asset scheme is named by
// the policy for images and media only.
inline constexpr std::string_view page_scheme = "ostrel";
inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view asset_scheme = "asset";
inline constexpr std::string_view page_origin = "ostrel://localhost";
inline constexpr std::string_view page_url = "ostrel://localhost/index.html";
inline constexpr std::string_view ipc_base = "ipc://localhost/";

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 1440;
  int height = 900;
  int min_width = 900;
  int min_height = 650;
  bool resizable = true;
  bool file_drop = true;
};

// Fixed when the program is built; nothing of it is read from disk.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  WindowConfig window;
  std::string content_security_policy;
  std::string window_state_file = ".window-state.json";
};

// The page's policy with the page's script hash added to its script sources.
std::string content_security_policy(std::string_view script_hash);

// Builds the configuration and checks the embedded page is there and readable.
[[nodiscard]] Result<AppContext> build_app_context();

}  // namespace ostrel::shell
