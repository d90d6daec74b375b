#include "service_run_detail.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "service_run_store.hpp"
#include "service_support.hpp"

namespace ostrel {

namespace {

// Whole file, read into one buffer sized from fstat (one byte more, so the end of the file is
// seen without growing): a large "events.jsonl" is read on every inspection.
Result<std::string> read_whole_file(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(platform::last_os_error_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(platform::last_os_error_text());
  std::string bytes;
  std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  std::optional<std::string> error;
  bool complete = false;
  while (!complete && !error) {
    const std::size_t start = bytes.size();
    bytes.resize_and_overwrite(start + capacity, [&](char* data, std::size_t size) {
      std::size_t filled = start;
      while (filled < size) {
        const ssize_t got = ::read(fd.get(), data + filled, size - filled);
        if (got < 0) {
          if (errno == EINTR) continue;
          error = platform::last_os_error_text();
          break;
        }
        if (got == 0) {
          complete = true;
          break;
        }
        filled += static_cast<std::size_t>(got);
      }
      return filled;
    });
    capacity = std::max<std::size_t>(capacity, 65536);  // the file grew while it was read
  }
  if (error) return fail(*error);
  return bytes;
}

bool regular_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// A JSON file of the run folder: none when absent or not JSON; a read failure is an error.
Result<std::optional<Json>> read_json_file(const fs::path& path) {
  if (!regular_file(path)) return std::optional<Json>{};
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  Json value = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::optional<Json>{};
  return std::optional<Json>(std::move(value));
}

// UTF-8 check with an ASCII fast path; the events file is read whole on every inspection.
bool valid_utf8_fast(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII, 32 bytes at a time.
    while (i + 32 <= size) {
      std::uint64_t words[4];
      std::memcpy(words, bytes + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0) break;
      i += 32;
    }
    if (i >= size) break;
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > size) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = bytes[i + k];
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;
    }
    i += length;
  }
  return true;
}

bool is_blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

Result<Json> read_events(const fs::path& path) {
  if (!regular_file(path)) return Json::array();
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  if (!valid_utf8_fast(*bytes)) return fail("stream did not contain valid UTF-8");
  return parse_event_window(*bytes);
}

Result<Json> node_details(const fs::path& run_dir, const Json& manifest) {
  Json details = Json::array();
  if (!manifest.is_object()) return details;
  const auto nodes = manifest.find("nodes");
  if (nodes == manifest.end() || !nodes->is_array()) return details;

  // (name as text, path) of each node folder, in listing order.
  std::vector<std::pair<std::string, fs::path>> folders;
  const fs::path nodes_dir = run_dir / "nodes";
  std::error_code ec;
  if (fs::is_directory(nodes_dir, ec)) {
    fs::directory_iterator it(nodes_dir, ec);
    if (ec) return fail(platform::os_error_text(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail(platform::os_error_text(ec));
      std::error_code type_error;
      if (!it->is_directory(type_error) || type_error) continue;
      folders.emplace_back(platform::lossy_utf8(it->path().filename().native()), it->path());
    }
    if (ec) return fail(platform::os_error_text(ec));
  }

  for (const Json& node : *nodes) {
    if (!node.is_object()) continue;
    const auto id = node.find("id");
    if (id == node.end() || !id->is_string()) continue;
    const std::string suffix = "-" + id->get<std::string>();
    const auto folder = std::find_if(folders.begin(), folders.end(), [&](const auto& entry) {
      return entry.first.ends_with(suffix);
    });
    Json detail = Json::object();
    detail["id"] = *id;
    if (folder != folders.end()) {
      std::string directory = "nodes/" + folder->first;
      std::replace(directory.begin(), directory.end(), '\\', '/');
      auto preflight = read_json_file(folder->second / "preflight.json");
      if (!preflight) return fail(preflight.error());
      auto out = read_text_tail(folder->second / "stdout.txt");
      if (!out) return fail(out.error());
      auto err = read_text_tail(folder->second / "stderr.txt");
      if (!err) return fail(err.error());
      detail["directory"] = std::move(directory);
      detail["preflight"] = preflight->has_value() ? std::move(**preflight) : Json(nullptr);
      detail["stdout"] = std::move(*out);
      detail["stderr"] = std::move(*err);
    }
    details.push_back(std::move(detail));
  }
  return details;
}

// A path of plain names: no "..", no leading ".", not absolute; inner "." parts, repeated "/"
// and a trailing "/" are ignored.
bool plain_relative_path(std::string_view text) {
  if (text.empty() || text.front() == '/') return false;
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (part == "..") return false;
    if (first && part == ".") return false;
    if (!part.empty()) first = false;
    start = end + 1;
  }
  return true;
}

}  // namespace

Json parse_event_window(std::string_view text) {
  // Lines as a reader of text lines sees them: a final line end does not open another line.
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  std::vector<std::string_view> lines;
  if (!text.empty()) {
    std::size_t cursor = end;
    while (lines.size() < kRunEventWindow) {
      const std::size_t newline =
          cursor == 0 ? std::string_view::npos : text.rfind('\n', cursor - 1);
      if (newline == std::string_view::npos) {
        lines.push_back(text.substr(0, cursor));
        break;
      }
      lines.push_back(text.substr(newline + 1, cursor - newline - 1));
      cursor = newline;
    }
  }
  Json events = Json::array();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view line = *it;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank(line)) continue;
    Json event = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (event.is_discarded()) continue;
    events.push_back(std::move(event));
  }
  return events;
}

Result<std::string> read_text_tail(const fs::path& path) {
  if (!regular_file(path)) return std::string();
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(platform::last_os_error_text());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(platform::last_os_error_text());
  const off_t start = info.st_size > static_cast<off_t>(kTextTailBytes)
                          ? info.st_size - static_cast<off_t>(kTextTailBytes)
                          : 0;
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return fail(platform::last_os_error_text());
  std::string bytes;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(platform::last_os_error_text());
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return platform::lossy_utf8(bytes);
}

std::vector<Json> collect_run_artifacts(const Json& manifest) {
  std::vector<Json> artifacts;
  if (!manifest.is_object()) return artifacts;
  std::vector<const Json*> candidates;
  const auto add_all = [&candidates](const Json& holder, const char* member) {
    const auto list = holder.find(member);
    if (list == holder.end() || !list->is_array()) return;
    for (const Json& element : *list) candidates.push_back(&element);
  };
  add_all(manifest, "outputs");
  if (const auto nodes = manifest.find("nodes"); nodes != manifest.end() && nodes->is_array()) {
    for (const Json& node : *nodes) {
      if (!node.is_object()) continue;
      add_all(node, "artifacts");
      add_all(node, "outputs");
    }
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const Json* candidate : candidates) {
    if (!candidate->is_object()) continue;
    const auto name = candidate->find("name");
    const auto path = candidate->find("path");
    if (name == candidate->end() || !name->is_string()) continue;
    if (path == candidate->end() || !path->is_string()) continue;
    if (!seen.emplace(name->get<std::string>(), path->get<std::string>()).second) continue;
    artifacts.push_back(*candidate);
  }
  return artifacts;
}

Result<Json> run_detail_json(const RunRecord& record, bool include_run_folder) {
  Json run = ostrel_run_json(record);
  if (!include_run_folder) return run;
  const fs::path& dir = record.run_directory;

  auto manifest = read_json_file(dir / "run.json");
  if (!manifest) return fail(manifest.error());
  Json manifest_value = manifest->has_value() ? std::move(**manifest) : Json(nullptr);

  auto events = read_events(dir / "events.jsonl");
  if (!events) return fail(events.error());

  auto actions = read_json_file(dir / "actions.json");
  if (!actions) return fail(actions.error());

  Json artifacts = Json::array();
  for (Json& artifact : collect_run_artifacts(manifest_value))
    artifacts.push_back(std::move(artifact));

  auto nodes = node_details(dir, manifest_value);
  if (!nodes) return fail(nodes.error());

  run["manifest"] = std::move(manifest_value);
  run["events"] = std::move(*events);
  run["actions"] = actions->has_value() ? std::move(**actions) : Json::array();
  run["artifacts"] = std::move(artifacts);
  run["node_details"] = std::move(*nodes);
  return run;
}

Result<fs::path> resolve_run_artifact(const DesktopService& service, std::string_view run_id,
                                      std::string_view artifact_path) {
  auto record = get_run_record(service, run_id);
  if (!record) return fail(record.error());
  if (!plain_relative_path(artifact_path)) return fail("invalid artifact path");

  auto manifest = read_json_file(record->run_directory / "run.json");
  if (!manifest) return fail(manifest.error());
  const std::vector<Json> artifacts =
      collect_run_artifacts(manifest->has_value() ? **manifest : Json(nullptr));
  const bool declared = std::any_of(artifacts.begin(), artifacts.end(), [&](const Json& artifact) {
    return artifact["path"].get_ref<const std::string&>() == artifact_path;
  });
  if (!declared) return fail("artifact is not declared by this run");

  std::error_code ec;
  const fs::path folder = fs::canonical(record->run_directory, ec);
  if (ec) return fail(platform::os_error_text(ec));
  const fs::path file = fs::canonical(record->run_directory / fs::path(artifact_path), ec);
  if (ec) return fail(platform::os_error_text(ec));
  if (!platform::path_within(file, folder) || !regular_file(file)) {
    return fail("artifact is unavailable");
  }
  return file;
}

}  // namespace ostrel
