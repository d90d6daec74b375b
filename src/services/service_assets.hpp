#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "json/json_text.hpp"
#include "model.hpp"
#include "result.hpp"

namespace ostrel {

// The stored name of an imported file: only ASCII letters, digits, "-", "." and "_" (each other
// character becomes "-"), no "." or "-" at either end, at most 120 characters, "asset" when
// nothing is left. It never holds a folder separator.
std::string asset_file_name(std::string_view source_name);

// The media type of a stored name's extension; "application/octet-stream" when unknown.
std::string_view content_type_for_path(std::string_view stored_name);

// ostrel_import_assets: {"assets": [ImportedAsset...]}, one new batch folder per call.
[[nodiscard]] Result<Json> import_assets(const DesktopService& service, const Json& request);
inline constexpr std::size_t kAssetDropLimit = 64;

// ostrel_import_run_artifact: {"asset": ImportedAsset}.
[[nodiscard]] Result<Json> import_run_artifact(const DesktopService& service, const Json& request);

}  // namespace ostrel
