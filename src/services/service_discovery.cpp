#include "services/service_discovery.hpp"

#include <cerrno>
#include <charconv>
#include <limits>

#include <fmt/core.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "services/service_paths.hpp"
#include "services/service_runtime.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

constexpr std::string_view kManifest = R"json({
  "schema_version": 1,
  "kind": "vorn.run/graph-compatibility",
  "contracts": {
    "workflow_graph_schema_versions": [1],
    "workflow_program_schema_versions": [1],
    "workflow_module_schema_versions": [1],
    "workflow_editor_sidecar_schema_versions": [1],
    "job_bundle": "vorn.run/job-bundle.v1",
    "graph_run": "vorn.run/graph-run.v1",
    "plugin_provider": "vorn.run/plugin-graph-provider.v1",
    "plugin_invocation": "vorn.run/plugin-graph-invocation.v1",
    "plugin_preflight": "vorn.run/plugin-graph-preflight.v1",
    "plugin_event": "vorn.run/plugin-graph-event.v1"
  },
  "components": [
    { "id": "vorn.run", "minimum_version": "0.24.0" },
    { "id": "vorn-workflow-tools", "minimum_version": "0.3.0" },
    { "id": "vorn-run-graph-ostrel", "minimum_version": "0.3.5" },
    { "id": "vorn.run-node", "minimum_version": "0.1.9" }
  ],
  "canonical_fixture": {
    "id": "parallel-image-video-v1",
    "graph": "parallel-image-video.workflow.json",
    "inputs": "parallel-image-video.inputs.json",
    "assets": "parallel-image-video.assets.json",
    "graph_fingerprint": "5d0f5b3c8a2e4f7190c6b1d2e3a4f5061728394a5b6c7d8e9f00112233445566",
    "input_fingerprint": "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90",
    "execution_order": ["image-a", "image-b", "video"]
  },
  "material_fixture": {
    "id": "creative-materials-v1",
    "graph": "creative-materials.workflow.json",
    "inputs": "creative-materials.inputs.json",
    "assets": "creative-materials.assets.json",
    "graph_fingerprint": "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0",
    "input_fingerprint": "9e8d7c6b5a4938271605f4e3d2c1b0a99e8d7c6b5a4938271605f4e3d2c1b0a9",
    "execution_order": ["subject", "style", "parts", "format", "prompt", "seed"]
  }
}
)json";

bool white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The runtime's graph catalog must speak the workflow-graph contract.
std::optional<std::string> catalog_contract_error(const fs::path& path, const ChildLimits& limits) {
  auto catalog = run_program_in(path, {"graph", "catalog", "--json"}, std::nullopt, limits,
                                CommandKind::probe);
  if (!catalog) return catalog.error();
  auto document = parse_json_value(catalog->stdout_text);
  if (!document) {
    if (document.error().too_deep) return "invalid graph catalog JSON: " + document.error().message;
    return "Runtime did not return a JSON graph catalog";
  }
  const Json& value = *document;
  bool supported = catalog->exit_code == 0 && value.is_object() &&
                   value.contains("graph_schema_version") &&
                   value["graph_schema_version"].is_number_integer() &&
                   value["graph_schema_version"] == 1 && value.contains("graph_kind") &&
                   value["graph_kind"] == "vorn.run/workflow-graph";
  if (!supported) return "Runtime does not support the Ostrel graph contract";
  return std::nullopt;
}

std::optional<std::string> version_error(const std::string& out) {
  auto manifest = parse_json(kManifest);
  if (!manifest) return manifest.error();
  std::optional<std::string> minimum;
  if (manifest->contains("components") && (*manifest)["components"].is_array()) {
    for (const auto& component : (*manifest)["components"]) {
      if (component.is_object() && component.value("id", Json()) == "vorn.run") {
        if (component.contains("minimum_version") && component["minimum_version"].is_string()) {
          minimum = component["minimum_version"].get<std::string>();
        }
        break;
      }
    }
  }
  if (!minimum) return "missing runtime compatibility version";
  auto found = parse_version_triple(out);
  auto required = parse_version_triple(*minimum);
  if (!found || !required || *found < *required) {
    return fmt::format("Graph Ostrel requires vorn.run {} or newer", *minimum);
  }
  return std::nullopt;
}

const char* build_platform() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

const char* build_architecture() {
#if defined(__aarch64__)
  return "aarch64";
#elif defined(__x86_64__)
  return "x86_64";
#else
  return "unknown";
#endif
}

}  // namespace

std::string_view compatibility_manifest_text() { return kManifest; }

std::optional<VersionTriple> parse_version_triple(std::string_view text) {
  // First match of (?:^|\s)(\d+)\.(\d+)\.(\d+)(?:$|\s).
  for (std::size_t start = 0; start < text.size(); ++start) {
    if (start > 0 && !white_space(text[start - 1])) continue;
    std::size_t i = start;
    std::array<std::string_view, 3> runs;
    bool matched = true;
    for (int part = 0; part < 3 && matched; ++part) {
      std::size_t begin = i;
      while (i < text.size() && is_digit(text[i])) ++i;
      if (i == begin) matched = false;
      runs[part] = text.substr(begin, i - begin);
      if (part < 2) {
        if (matched && i < text.size() && text[i] == '.') {
          ++i;
        } else {
          matched = false;
        }
      }
    }
    if (!matched || (i < text.size() && !white_space(text[i]))) continue;
    VersionTriple version;
    for (int part = 0; part < 3; ++part) {
      auto [end, error] = std::from_chars(runs[part].data(), runs[part].data() + runs[part].size(),
                                          version[part]);
      if (error != std::errc()) return std::nullopt;  // a run too large makes it unreadable
    }
    return version;
  }
  return std::nullopt;
}

DesktopCommandStatus probe_runtime(const std::optional<fs::path>& path, bool runtime_checks,
                                   const ChildLimits& limits) {
  DesktopCommandStatus status;
  if (!path) {
    if (runtime_checks) status.error = "Command has not been configured.";
    return status;
  }
  status.path = path->string();
  auto probe = run_program_in(*path, {"--version"}, std::nullopt, limits, CommandKind::probe);
  if (!probe) {
    status.error = probe.error();
    return status;
  }
  if (probe->exit_code != 0) {
    status.error = tail_text(probe->stderr_text);
    return status;
  }
  std::string out(trim_white_space(probe->stdout_text));
  std::string err(trim_white_space(probe->stderr_text));
  if (!runtime_checks) {
    status.available = true;
    status.version = out.empty() ? err : out;
    return status;
  }
  status.version = out;
  std::optional<std::string> error = version_error(out);
  if (!error) error = catalog_contract_error(*path, limits);
  status.error = error;
  status.available = !error;
  return status;
}

std::vector<fs::path> discovery_candidates(std::string_view name) {
  std::vector<fs::path> candidates;
  std::string program(name);
  if (auto found = platform::find_on_path(name)) candidates.push_back(*found);
  auto home = platform::env_var("HOME");
  if (home) {
    candidates.push_back(fs::path(*home) / ".local/bin" / program);
    candidates.push_back(fs::path(*home) / "bin" / program);
  }
  candidates.push_back("/Applications/VornRun.app/Contents/Helpers/vorn.run");
  if (home) candidates.push_back(fs::path(*home) / "Applications/VornRun.app/Contents/Helpers/vorn.run");
  candidates.push_back(fs::path("/opt/homebrew/bin") / program);
  candidates.push_back(fs::path("/usr/local/bin") / program);
  return candidates;
}

std::optional<fs::path> discover_tool(std::string_view name, const ChildLimits& limits) {
  bool runtime = name == "vorn.run";
  for (const auto& candidate : discovery_candidates(name)) {
    if (!regular_file(candidate)) continue;
    if (!runtime || probe_runtime(candidate, true, limits).available) return candidate;
  }
  return std::nullopt;
}

namespace {

DesktopStatus status_of(const DesktopService& service, const AppConfig& config) {
  DesktopStatus status;
  status.app_version = kAppVersion;
  status.platform = build_platform();
  status.architecture = build_architecture();
  status.config_path = service.config_path.string();
  status.workspace = config.workspace.string();
  status.onboarding_complete = config.onboarding_complete;
  status.vorn_run = probe_runtime(config.vorn_run_command, true, service.limits);
  status.workflow_tools = probe_runtime(config.workflow_tools_command, false, service.limits);
  return status;
}

}  // namespace

DesktopStatus desktop_status(const DesktopService& service) {
  AppConfig config;
  {
    std::shared_lock lock(service.config_lock);
    config = service.config;
  }
  return status_of(service, config);
}

std::optional<DesktopStatus> desktop_status_at_once(const DesktopService& service) {
  AppConfig config;
  {
    std::shared_lock lock(service.config_lock, std::try_to_lock);
    if (!lock || service.config.vorn_run_command || service.config.workflow_tools_command) {
      return std::nullopt;
    }
    config = service.config;
  }
  return status_of(service, config);
}

DesktopStatus discover_tools(const DesktopService& service) {
  DesktopStatus status = desktop_status(service);
  if (!status.vorn_run.available) {
    if (auto found = discover_tool("vorn.run", service.limits)) {
      status.vorn_run = probe_runtime(*found, true, service.limits);
    }
  }
  if (!status.workflow_tools.available) {
    auto found = discover_tool("vorn-dataset-tools", service.limits);
    status.workflow_tools =
        found ? probe_runtime(*found, false, service.limits) : DesktopCommandStatus{};
  }
  return status;
}

Result<Json> open_runtime_downloads() {
  constexpr std::chrono::milliseconds kOpenerGrace{1000};
#if defined(__APPLE__)
  constexpr const char* kOpener = "open";
#else
  constexpr const char* kOpener = "xdg-open";
#endif
  std::string address = OSTREL_RUNTIME_DOWNLOADS_URL;
  auto opener = platform::find_on_path(kOpener);
  if (!opener) return fail(platform::os_error_text(ENOENT));
  platform::SpawnOptions options;
  options.program = *opener;
  options.args = {address};
  options.capture_stdout = false;
  options.capture_stderr = false;
  options.inherit_stdin = true;
  // Without a desktop environment the opener runs the browser in the foreground until the
  // browser closes, so one still running after a moment has started it: that is the whole job.
  // One that fails at once (no browser found) answers as a failed wait does. The browser is the
  // person's, not ours.
  auto started = platform::start_unwaited(std::move(options), kOpenerGrace);
  if (!started) return fail(started.error());
  if (*started && (*started)->status() != 0) {
    return fail(fmt::format("Open {} in your browser to install vorn.run", address));
  }
  return Json{{"opened", true}};
}

}  // namespace ostrel
