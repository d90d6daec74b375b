#include "shell/ui_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include <fmt/core.h>

namespace ostrel::ui {

namespace generated {
// Defined by the generated source of the UI build, sorted by path.
extern const EmbeddedFile files[];
extern const std::size_t file_count;
extern const char index_script_hash[];
}  // namespace generated

std::span<const EmbeddedFile> embedded_files() {
  return {generated::files, generated::file_count};
}

const EmbeddedFile* find_embedded_file(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  auto files = embedded_files();
  auto found = std::lower_bound(files.begin(), files.end(), path,
                                [](const EmbeddedFile& file, std::string_view key) {
                                  return file.path < key;
                                });
  if (found == files.end() || found->path != path) return nullptr;
  return &*found;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(file.brotli.size(),
                                        reinterpret_cast<const uint8_t*>(file.brotli.data()),
                                        &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
    return std::unexpected(fmt::format("embedded file {} is damaged", file.path));
  }
  return out;
}

std::string_view index_script_hash() { return generated::index_script_hash; }

}  // namespace ostrel::ui
