#include "services/service_projects.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include <fmt/core.h>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "services/service_paths.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

constexpr std::string_view kGraphSuffix = ".workflow.json";
constexpr std::string_view kPackageContract = "vorn.run/graph-ostrel-project.v1";

std::string walk_error(const fs::path& path, const std::error_code& error) {
  if (path.empty()) return platform::os_error_text(error);
  return fmt::format("IO error for operation on {}: {}", path.string(),
                     platform::os_error_text(error));
}

// Where the object `member` of the object `request` is, or `absent` when it has none (a required
// member has no `absent`). A project's graph can be most of a large request: it is used where it
// is, never copied.
template <class Value>
Result<Value*> object_member(Value& request, std::string_view member,
                             std::type_identity_t<Value>* absent) {
  auto found = request.find(member);
  if (found == request.end() && absent) return absent;
  if (found == request.end() || !found->is_object()) {
    return fail(fmt::format("{} must be an object", member));
  }
  return &*found;
}

std::string modified_at(const fs::path& path) {
  std::error_code error;
  auto time = fs::last_write_time(path, error);
  if (error) return platform::rfc3339_now();
  auto system = std::chrono::file_clock::to_sys(time);
  return platform::format_rfc3339(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
}

// A file's JSON value; none when it is not a regular file or does not parse. A file nested too
// deeply, or holding an integer the editor would change, is refused rather than replaced by the
// default or changed, either of which the next save would write over it.
Result<std::optional<Json>> read_optional_json(const fs::path& path, std::string_view label) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::optional<Json>();
  auto bytes = platform::read_file_bytes(path);
  if (!bytes) return fail(bytes.error());
  auto value = parse_json_value(*bytes);
  if (!value) {
    if (value.error().too_deep) {
      return fail(fmt::format("invalid {} JSON: {}", label, value.error().message));
    }
    return std::optional<Json>();
  }
  if (auto kept = integers_kept_by_editor(*value, label); !kept) return fail(kept.error());
  return std::optional<Json>(std::move(*value));
}

}  // namespace

Result<bool> stays_within(const fs::path& root, const fs::path& path) {
  std::error_code error;
  fs::path canonical_root = fs::canonical(root, error);
  if (error) return fail(platform::os_error_text(error));
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return fail(platform::os_error_text(error));
  return platform::path_within(resolved, canonical_root);
}

Result<ProjectFiles> resolve_project_path(const fs::path& root, std::string_view path) {
  if (auto valid = validate_relative_path(path, "project"); !valid) return fail(valid.error());
  // Empty and "." parts carry no meaning; the last remaining part is the stem.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t cut = path.find('/', start);
    if (cut == std::string_view::npos) cut = path.size();
    std::string_view part = path.substr(start, cut - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = cut + 1;
  }
  if (parts.empty()) return fail(fmt::format("invalid project path: {}", echo(path)));
  ProjectFiles files;
  files.folder = root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) files.folder /= std::string(parts[i]);
  std::string stem(parts.back());
  files.graph = files.folder / (stem + ".workflow.json");
  files.inputs = files.folder / (stem + ".inputs.json");
  files.sidecar = files.folder / (stem + ".ostrel.json");
  files.program = files.folder / (stem + ".program.json");
  for (const fs::path* target : {&files.folder, &files.graph, &files.inputs, &files.sidecar,
                                 &files.program}) {
    auto inside = stays_within(root, *target);
    if (!inside) return fail(inside.error());
    if (!*inside) return fail(fmt::format("invalid project path: {}", echo(path)));
  }
  return files;
}

Result<Json> list_projects_in(const fs::path& root) {
  const std::string root_text = root.native();
  const fs::path state = root / kAppDirName;
  std::vector<Json> projects;
  std::error_code error;
  fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
  if (error) return fail(walk_error(root, error));
  for (const fs::recursive_directory_iterator end; walk != end;) {
    const fs::directory_entry& entry = *walk;
    const std::string& full = entry.path().native();
    std::string_view name(full);
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.ends_with(kGraphSuffix)) {
      auto status = entry.symlink_status(error);
      if (error) return fail(walk_error(entry.path(), error));
      if (fs::is_regular_file(status) && !platform::path_within(entry.path(), state)) {
        if (!platform::path_within(entry.path(), root)) {
          return fail("workflow project escaped its workspace");
        }
        std::string relative = full.substr(root_text.size());
        while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
        relative.erase(relative.size() - std::min(relative.size(), kGraphSuffix.size()));
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::string stem(name.substr(0, name.size() - kGraphSuffix.size()));
        projects.push_back(Json{{"path", lossy_utf8(relative)},
                                {"name", lossy_utf8(stem)},
                                {"modified_at", modified_at(entry.path())}});
        if (projects.size() >= kProjectListLimit) break;
      }
    }
    fs::path current = entry.path();
    walk.increment(error);
    if (error) return fail(walk_error(current, error));
  }
  std::stable_sort(projects.begin(), projects.end(), [](const Json& a, const Json& b) {
    return a["path"].get_ref<const std::string&>() < b["path"].get_ref<const std::string&>();
  });
  return Json{{"projects", std::move(projects)}};
}

std::vector<fs::path> project_folders(const fs::path& root) {
  std::set<fs::path> folders;
  std::error_code error;
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
  if (error) return {};
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) break;
    const fs::path& path = walk->path();
    const std::string name = path.filename().native();
    std::error_code ignored;
    if (walk.depth() == 0 && (name == "runs" || name == kAppDirName)) {
      walk.disable_recursion_pending();
      continue;
    }
    if (!walk->is_regular_file(ignored) || walk->is_symlink(ignored)) continue;
    for (std::string_view suffix : {".workflow.json", ".inputs.json", ".ostrel.json", ".program.json"}) {
      if (name.ends_with(suffix)) folders.insert(path.parent_path());
    }
  }
  return {folders.begin(), folders.end()};
}

Result<Json> list_projects(const DesktopService& service) {
  return list_projects_in(workspace_root(service));
}

Result<Json> load_project(const DesktopService& service, std::string_view path) {
  auto files = resolve_project_path(workspace_root(service), path);
  if (!files) return fail(files.error());
  std::error_code error;
  if (!fs::is_regular_file(files->graph, error)) {
    return fail(fmt::format("workflow project does not exist: {}", echo(path)));
  }
  auto graph = parse_document_file(files->graph, "workflow graph");
  if (!graph) return fail(graph.error());
  auto inputs = read_optional_json(files->inputs, "workflow inputs");
  if (!inputs) return fail(inputs.error());
  auto sidecar = read_optional_json(files->sidecar, "editor sidecar");
  if (!sidecar) return fail(sidecar.error());
  auto program = read_optional_json(files->program, "workflow program");
  if (!program) return fail(program.error());

  Json reply = Json::object();
  reply["path"] = std::string(path);
  reply["graph"] = std::move(*graph);
  reply["inputs"] = inputs->has_value() ? std::move(**inputs) : Json::object();
  reply["sidecar"] = sidecar->has_value() ? std::move(**sidecar) : default_editor_sidecar();
  if (program->has_value() && (*program)->is_object()) reply["program"] = std::move(**program);
  return reply;
}

Result<Json> save_project(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("project must be an object");
  auto path = require_non_empty_string(request, "path");
  if (!path) return fail(path.error());
  auto files = resolve_project_path(workspace_root(service), *path);
  if (!files) return fail(files.error());
  auto graph = object_member(request, "graph", nullptr);
  if (!graph) return fail(graph.error());
  const Json no_inputs = Json::object();
  auto inputs = object_member(request, "inputs", &no_inputs);
  if (!inputs) return fail(inputs.error());
  const Json editor_defaults = default_editor_sidecar();
  auto sidecar = object_member(request, "sidecar", &editor_defaults);
  if (!sidecar) return fail(sidecar.error());
  if (auto valid = validate_graph_and_sidecar(**graph, **sidecar); !valid) {
    return fail(valid.error());
  }

  std::error_code error;
  fs::create_directories(files->folder, error);
  if (error) return fail(platform::os_error_text(error));
  std::vector<std::pair<fs::path, const Json*>> written{
      {files->graph, *graph}, {files->inputs, *inputs}, {files->sidecar, *sidecar}};
  auto program = request.find("program");
  const bool has_program = program != request.end() && program->is_object();
  if (has_program) written.emplace_back(files->program, &*program);
  if (auto saved = write_json_files_atomic(written); !saved) return fail(saved.error());
  if (!has_program && fs::is_regular_file(files->program, error)) {
    fs::remove(files->program, error);
    if (error) return fail(platform::os_error_text(error));
  }
  return Json{{"path", *path}, {"status", "saved"}};
}

Result<Json> export_project(Json request) {
  if (!request.is_object()) return fail("project must be an object");
  auto graph = object_member(request, "graph", nullptr);
  if (!graph) return fail(graph.error());
  Json no_inputs = Json::object();
  auto inputs = object_member(request, "inputs", &no_inputs);
  if (!inputs) return fail(inputs.error());
  Json editor_defaults = default_editor_sidecar();
  auto sidecar = object_member(request, "sidecar", &editor_defaults);
  if (!sidecar) return fail(sidecar.error());
  if (auto valid = validate_graph_and_sidecar(**graph, **sidecar); !valid) return fail(valid.error());
  // Member by member: a nested initializer list would copy the graph.
  Json package = Json::object();
  package["contract_version"] = kPackageContract;
  package["graph"] = std::move(**graph);
  package["inputs"] = std::move(**inputs);
  package["sidecar"] = std::move(**sidecar);
  if (auto program = request.find("program"); program != request.end() && program->is_object()) {
    package["program"] = std::move(*program);
  }
  return package;
}

Result<Json> import_project(Json request) {
  if (!request.is_object()) return fail("project package must be an object");
  auto contract = request.find("contract_version");
  if (contract == request.end() || !contract->is_string() ||
      contract->get_ref<const std::string&>() != kPackageContract) {
    return fail(fmt::format("project package must use {}", kPackageContract));
  }
  auto package = export_project(std::move(request));
  if (!package) return fail(package.error());
  package->erase("contract_version");
  return package;
}

}  // namespace ostrel
