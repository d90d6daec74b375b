#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "model.hpp"
#include "result.hpp"

namespace ostrel {

using VersionTriple = std::array<std::uint32_t, 3>;

std::string_view compatibility_manifest_text();
std::optional<VersionTriple> parse_version_triple(std::string_view text);
DesktopCommandStatus probe_runtime(const std::optional<fs::path>& path, bool runtime_checks,
                                   const ChildLimits& limits = {});
std::vector<fs::path> discovery_candidates(std::string_view name);
std::optional<fs::path> discover_tool(std::string_view name, const ChildLimits& limits = {});
DesktopStatus desktop_status(const DesktopService& service);
// The status when building it starts no child process and waits for no lock (neither command
// is configured and the configuration is not being replaced); none otherwise.
std::optional<DesktopStatus> desktop_status_at_once(const DesktopService& service);
DesktopStatus discover_tools(const DesktopService& service);
[[nodiscard]] Result<Json> open_runtime_downloads();

}  // namespace ostrel
