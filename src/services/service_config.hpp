#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// Loads "config.json" from `folder` (defaults when it is not a regular file), lays out the
// workspace and reads the persisted run records. Never writes "config.json".
[[nodiscard]] Result<ServicePtr> load_desktop_service(const fs::path& folder);
[[nodiscard]] Result<DesktopStatus> configure_desktop(DesktopService& service,
                                                      const ConfigureRequest& request);
[[nodiscard]] Status ensure_workspace_layout(const DesktopService& service);
[[nodiscard]] Result<fs::path> expand_home(std::string_view text);
// The workspace of a settings change, home expanded; refused unless it is an absolute path.
[[nodiscard]] Result<fs::path> workspace_path(std::string_view text);
[[nodiscard]] Result<fs::path> resolve_executable(std::string_view text, std::string_view label);
[[nodiscard]] Result<Json> write_app_config(const AppConfig& config);
// "config.json" text; errors carry " at line L column C".
[[nodiscard]] Result<AppConfig> decode_app_config(std::string_view text);
// The `request` of ostrel_configure; errors are the reader's messages without a position.
[[nodiscard]] Result<ConfigureRequest> decode_configure_request(const Json& request);
// "duplicate field `<key>`" when the `request` member of ostrel_configure's argument text gives
// a key of ConfigureRequest twice; the parsed tree keeps only the last of them.
[[nodiscard]] Status check_configure_request_keys(std::string_view arguments_text);

}  // namespace ostrel
