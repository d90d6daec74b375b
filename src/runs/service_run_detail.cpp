#include "runs/service_run_detail.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "runs/service_run_store.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

bool regular_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// A JSON file of the run folder: none when absent or not JSON; a read failure is an error.
Result<std::optional<Json>> read_json_file(const fs::path& path) {
  if (!regular_file(path)) return std::optional<Json>{};
  auto bytes = platform::read_file_bytes(path);
  if (!bytes) return fail(bytes.error());
  auto value = parse_json(*bytes);
  if (!value) return std::optional<Json>{};
  return std::optional<Json>(std::move(*value));
}

Result<Json> read_events(const fs::path& path) {
  if (!regular_file(path)) return Json::array();
  auto bytes = platform::read_file_bytes(path);
  if (!bytes) return fail(bytes.error());
  if (!valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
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
      folders.emplace_back(lossy_utf8(it->path().filename().native()), it->path());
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
    if (trim_white_space(line).empty()) continue;
    auto event = parse_json(line);
    if (!event) continue;
    events.push_back(std::move(*event));
  }
  return events;
}

Result<std::string> read_text_tail(const fs::path& path) {
  if (!regular_file(path)) return std::string();
  auto bytes = platform::read_file_tail(path, kTextTailBytes);
  if (!bytes) return fail(bytes.error());
  return lossy_utf8(*bytes);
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

Result<Json> read_run_manifest(const fs::path& run_dir) {
  auto manifest = read_json_file(run_dir / "run.json");
  if (!manifest) return fail(manifest.error());
  return manifest->has_value() ? std::move(**manifest) : Json(nullptr);
}

Result<Json> run_detail_json(const RunRecord& record, bool include_run_folder) {
  Json run = ostrel_run_json(record);
  if (!include_run_folder) return run;
  const fs::path dir = record.run_directory;

  auto manifest = read_run_manifest(dir);
  if (!manifest) return fail(manifest.error());
  Json manifest_value = std::move(*manifest);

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
  if (auto inside = check_run_folder(service, record->run_directory); !inside) {
    return fail(inside.error());
  }

  const fs::path run_directory = record->run_directory;
  auto manifest = read_run_manifest(run_directory);
  if (!manifest) return fail(manifest.error());
  const std::vector<Json> artifacts = collect_run_artifacts(*manifest);
  const bool declared = std::any_of(artifacts.begin(), artifacts.end(), [&](const Json& artifact) {
    return artifact["path"].get_ref<const std::string&>() == artifact_path;
  });
  if (!declared) return fail("artifact is not declared by this run");

  std::error_code ec;
  const fs::path folder = fs::canonical(run_directory, ec);
  if (ec) return fail(platform::os_error_text(ec));
  const fs::path file = fs::canonical(run_directory / fs::path(artifact_path), ec);
  if (ec) return fail(platform::os_error_text(ec));
  if (!platform::path_within(file, folder) || !regular_file(file)) {
    return fail("artifact is unavailable");
  }
  return file;
}

}  // namespace ostrel
