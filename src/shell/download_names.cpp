#include "shell/download_names.hpp"

#include <fmt/core.h>

#include <array>

namespace ostrel::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> document_suffixes{".vorngraph.json", ".workflow.json",
                                                           ".inputs.json"};

std::size_t suffix_start(std::string_view name) {
  for (const auto suffix : document_suffixes) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) return name.size() - suffix.size();
  }
  // A leading dot names a hidden file, not an extension.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

std::string numbered_file_name(std::string_view name, int n) {
  const auto start = suffix_start(name);
  return fmt::format("{} ({}){}", name.substr(0, start), n, name.substr(start));
}

fs::path unused_destination(const fs::path& folder, const std::string& suggested) {
  std::string name = fs::path(suggested).filename().string();
  if (name.empty() || name == "." || name == "..") name = "download";
  fs::path candidate = folder / name;
  std::error_code error;
  for (int n = 1; fs::exists(candidate, error) && n < 10000; ++n) {
    candidate = folder / numbered_file_name(name, n);
  }
  return candidate;
}

}  // namespace ostrel::shell
