#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.hpp"
#include "result.hpp"

namespace ostrel::platform {

namespace fs = std::filesystem;

// Whole file as bytes; failure is the system's error text.
[[nodiscard]] Result<std::string> read_file_bytes(const fs::path& path);
// The file's last `max_bytes` bytes (all of a shorter file).
[[nodiscard]] Result<std::string> read_file_tail(const fs::path& path, std::size_t max_bytes);
// Creates or truncates `path` (0666 before the file-creation mask) and writes `bytes` into it.
[[nodiscard]] Status write_file(const fs::path& path, std::string_view bytes);

// A new file beside the target it will replace, named ".tmp" and 6 random letters or digits,
// created exclusively with `mode` (before the file-creation mask). It becomes the target only
// through `rename_to`; otherwise it is removed when its owner goes.
class TempFile {
 public:
  struct CreateError {
    std::string text;  // the system's error text; empty when every name tried was taken
    fs::path path;     // the temporary path that failed, or the folder when names ran out
  };
  [[nodiscard]] static std::expected<TempFile, CreateError> create(const fs::path& folder,
                                                                   unsigned mode = 0600);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { discard(); }

  const fs::path& path() const { return path_; }
  [[nodiscard]] Status write(std::string_view bytes);
  // The whole of another file's bytes.
  [[nodiscard]] Status copy_from(const fs::path& source);
  // Flushes the bytes to stable storage and closes the file.
  [[nodiscard]] Status flush();
  // Moves the file over `target`; after a failure the file is removed.
  [[nodiscard]] Status rename_to(const fs::path& target);
  // Closes and removes the file unless it was renamed.
  void discard();

 private:
  TempFile(fs::path path, int fd);
  fs::path path_;
  UniqueFd fd_;
  bool kept_ = false;
};

// A name TempFile gives: ".tmp" and exactly 6 letters or digits.
bool is_temp_file_name(std::string_view name);
// Removes the regular files directly in `folder` that carry a TempFile name and were last
// changed more than `age` ago: what a writer that ended between creating and renaming left.
// Nothing else is touched; failures are ignored (a leftover waits for the next sweep).
void remove_stale_temp_files(const fs::path& folder, std::chrono::seconds age);

// Asks the system to flush a folder's entries (a rename into it); failures are ignored.
void sync_folder(const fs::path& folder);
// Whole file as bytes into `bytes`, whose storage is reused: for reading many small files in a
// row.
[[nodiscard]] Status read_file_into(const fs::path& path, std::string& bytes);
// Asks for huge pages behind [data, data + size) when it spans several of them: a large buffer
// about to be written front to back then costs one page fault per 2 MiB instead of one per
// 4 KiB, and on virtual machines a fault can cost more than writing its page. Only a hint.
void advise_huge_pages(void* data, std::size_t size);
// The first executable named `name` in a directory of PATH.
std::optional<fs::path> find_on_path(std::string_view name);
// `path` lies inside `root` (or is it), compared component by component.
bool path_within(const fs::path& path, const fs::path& root);
// Whether `folder` (the system's is /dev/dri) holds a DRM render node, an entry named "renderD…",
// that this process can open for reading and writing: what a GPU driver offers for drawing.
bool has_render_node(const fs::path& folder);
// The value of an environment variable, none when unset.
std::optional<std::string> env_var(const char* name);
// $XDG_CONFIG_HOME/<identifier>, else $HOME/.config/<identifier>.
Result<fs::path> app_config_dir();

}  // namespace ostrel::platform
