#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::shell {

// Whether the web view goes without compositing. Without a GPU driver (no render node in
// `device_folder` that opens) WebKit composites with software GL, and every frame that changes
// a pixel then costs tens of milliseconds of processor; painting into one shared image costs a
// fraction of that. A WEBKIT_DISABLE_COMPOSITING_MODE the user set (`user_setting`, any value)
// is left to WebKit.
bool compositing_off(const std::optional<std::string>& user_setting,
                     const std::filesystem::path& device_folder);

}  // namespace ostrel::shell
