#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace ostrel::platform {

namespace fs = std::filesystem;

// Whole file as bytes; failure is the system's error text.
Result<std::string> read_file_bytes(const fs::path& path);
// The same into `bytes`, whose storage is reused: for reading many small files in a row.
Status read_file_into(const fs::path& path, std::string& bytes);
// Asks for huge pages behind [data, data + size) when it spans several of them: a large buffer
// about to be written front to back then costs one page fault per 2 MiB instead of one per
// 4 KiB, and on virtual machines a fault can cost more than writing its page. Only a hint.
void advise_huge_pages(void* data, std::size_t size);
// The first executable named `name` in a directory of PATH.
std::optional<fs::path> find_on_path(std::string_view name);
// `path` lies inside `root` (or is it), compared component by component.
bool path_within(const fs::path& path, const fs::path& root);
// The value of an environment variable, none when unset.
std::optional<std::string> env_var(const char* name);
// $XDG_CONFIG_HOME/<identifier>, else $HOME/.config/<identifier>.
Result<fs::path> app_config_dir();

}  // namespace ostrel::platform
