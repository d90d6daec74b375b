#pragma once

#include <filesystem>
#include <optional>

#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// The paths of the configuration in force, each copied under the configuration's read lock.

fs::path workspace_root(const DesktopService& service);
// "vorn.run is not configured; open Desktop Settings to locate it" when none is set.
[[nodiscard]] Result<fs::path> runtime_path(const DesktopService& service);
std::optional<fs::path> workflow_tools_path(const DesktopService& service);

}  // namespace ostrel
