#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/random.hpp"

namespace ostrel::platform {

Result<std::string> read_file_bytes(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(last_os_error_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(last_os_error_text());
  // One buffer sized from fstat, one byte more so the end is seen without growing: large files
  // (a run's events) are read whole on every inspection.
  std::string bytes;
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  std::optional<std::string> error;
  bool complete = false;
  while (!complete && !error) {
    const std::size_t start = bytes.size();
    bytes.resize_and_overwrite(start + capacity, [&](char* data, std::size_t size) {
      std::size_t filled = start;
      while (filled < size) {
        auto got = read_some(fd.get(), std::span(data + filled, size - filled));
        if (!got) {
          error = got.error();
          break;
        }
        if (*got == 0) {
          complete = true;
          break;
        }
        filled += *got;
      }
      return filled;
    });
    capacity = std::max<std::size_t>(capacity, 65536);  // the file grew while it was read
  }
  if (error) return fail(*error);
  return bytes;
}

Result<std::string> read_file_tail(const fs::path& path, std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(last_os_error_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(last_os_error_text());
  const auto limit = static_cast<off_t>(max_bytes);
  const off_t start = info.st_size > limit ? info.st_size - limit : 0;
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return fail(last_os_error_text());
  std::string bytes;
  char buffer[16384];
  for (;;) {
    auto got = read_some(fd.get(), buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return bytes;
    bytes.append(buffer, *got);
  }
}

Status write_file(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return fail(last_os_error_text());
  return write_all(fd.get(), bytes);
}

TempFile::TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), kept_(other.kept_) {
  other.kept_ = true;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    fd_ = std::move(other.fd_);
    kept_ = std::exchange(other.kept_, true);
  }
  return *this;
}

std::expected<TempFile, TempFile::CreateError> TempFile::create(const fs::path& folder,
                                                                unsigned mode) {
  for (int attempt = 0; attempt < 65536; ++attempt) {
    fs::path path = folder / (".tmp" + random_alphanumeric(6));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile(std::move(path), fd);
    if (errno != EEXIST) return std::unexpected(CreateError{last_os_error_text(), std::move(path)});
  }
  return std::unexpected(CreateError{std::string(), folder});
}

Status TempFile::write(std::string_view bytes) { return write_all(fd_.get(), bytes); }

Status TempFile::copy_from(const fs::path& source) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from) return fail(last_os_error_text());
  char buffer[65536];
  for (;;) {
    auto got = read_some(from.get(), buffer);
    if (!got) return fail(got.error());
    if (*got == 0) return {};
    if (auto wrote = write_all(fd_.get(), std::string_view(buffer, *got)); !wrote) return wrote;
  }
}

Status TempFile::flush() {
  if (::fsync(fd_.get()) != 0) return fail(last_os_error_text());
  if (::close(fd_.release()) != 0) return fail(last_os_error_text());
  return {};
}

Status TempFile::rename_to(const fs::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    std::string error = last_os_error_text();
    discard();
    return fail(std::move(error));
  }
  kept_ = true;
  return {};
}

void TempFile::discard() {
  fd_.reset();
  if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  kept_ = true;
}

bool is_temp_file_name(std::string_view name) {
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

void remove_stale_temp_files(const fs::path& folder, std::chrono::seconds age) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  const auto cutoff = fs::file_time_type::clock::now() - age;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return;
    const fs::directory_entry& entry = *entries;
    if (!is_temp_file_name(entry.path().filename().native())) continue;
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
    const auto changed = entry.last_write_time(ignored);
    if (ignored || changed > cutoff) continue;
    fs::remove(entry.path(), ignored);
  }
}

void sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

Status read_file_into(const fs::path& path, std::string& bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(last_os_error_text());
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return fail(last_os_error_text());
  // One byte more than the size asks whether the file grew; a regular file's short read is its
  // end, which saves the read that would return nothing.
  const bool regular = S_ISREG(info.st_mode);
  std::size_t size = 0;
  bytes.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096);
  for (;;) {
    if (size == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (regular && size < bytes.size()) break;
  }
  bytes.resize(size);
  return {};
}

void advise_huge_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin + kHuge) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::optional<fs::path> find_on_path(std::string_view name) {
  auto path = env_var("PATH");
  if (!path || name.empty()) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    auto colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    fs::path candidate = fs::path(entry.empty() ? "." : std::string(entry)) / std::string(name);
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

bool path_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    // A trailing separator of the root adds an empty last component.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *p != *r) return false;
    ++p;
  }
  return true;
}

bool has_render_node(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!entry->path().filename().native().starts_with("renderD")) continue;
    if (UniqueFd(::open(entry->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY))) return true;
  }
  return false;
}

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<fs::path> app_config_dir() {
  if (auto xdg = env_var("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / OSTREL_APP_IDENTIFIER;
  }
  auto home = env_var("HOME");
  if (!home || home->empty()) return fail("HOME is unavailable");
  return fs::path(*home) / ".config" / OSTREL_APP_IDENTIFIER;
}

}  // namespace ostrel::platform
