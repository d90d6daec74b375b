#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// ostrel_catalog: the CommandDocument of "graph catalog --json", unchanged.
[[nodiscard]] Result<Json> node_catalog(const DesktopService& service);

// The largest input asset ostrel_input_asset answers with: 32 MiB.
inline constexpr std::uintmax_t kInputAssetMaxBytes = 32U * 1024U * 1024U;

// ostrel_input_asset: the canonical path of a regular file inside the canonical workspace, of
// at most kInputAssetMaxBytes.
[[nodiscard]] Result<fs::path> resolve_input_asset(const DesktopService& service,
                                                   std::string_view path);

}  // namespace ostrel
