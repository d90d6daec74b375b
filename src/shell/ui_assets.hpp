#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"

// The UI's built files, compiled into the program Brotli-compressed.
namespace ostrel::ui {

struct EmbeddedFile {
  std::string_view path;          // "/index.html", "/assets/index-….js", …
  std::string_view content_type;  // with "; charset=utf-8" for text
  std::string_view brotli;        // the compressed bytes
  std::size_t size;               // bytes once decompressed
};

std::span<const EmbeddedFile> embedded_files();

// The file served at `path` (query and fragment already removed); "/" is "/index.html".
const EmbeddedFile* find_embedded_file(std::string_view path);

[[nodiscard]] Result<std::string> decompress(const EmbeddedFile& file);

// The CSP source ('sha256-…') of the page's module script, computed when the UI was built.
std::string_view index_script_hash();

}  // namespace ostrel::ui
