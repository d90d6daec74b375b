#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace ostrel::platform {

Result<std::string> read_file_bytes(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(last_os_error_text());
  return read_to_end(fd.get());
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
