#include "services/service_checks.hpp"

#include <string>
#include <vector>

#include "services/service_paths.hpp"
#include "services/service_runtime.hpp"
#include "services/service_support.hpp"

namespace ostrel {

namespace {

Result<Json> run_runtime_document(const DesktopService& service, const fs::path& runtime,
                                  const std::vector<std::string>& args, CommandKind kind) {
  auto outcome = run_program_captured(service, runtime, args, kind);
  if (!outcome) return fail(outcome.error());
  return command_outcome_json(*outcome);
}

}  // namespace

Result<RequestFiles> write_request_files(const DesktopService& service, const Json& request) {
  auto folder = create_request_dir(workspace_root(service));
  if (!folder) return fail(folder.error());
  RequestFiles files{*folder / "workflow.json", *folder / "inputs.json"};

  const auto graph = request.find("graph");
  if (graph == request.end() || !graph->is_object()) return fail("graph must be an object");
  if (auto written = write_json_atomic(files.graph_path, *graph); !written) {
    return fail(written.error());
  }
  Json inputs = Json::object();
  if (const auto it = request.find("inputs"); it != request.end()) {
    if (!it->is_object()) return fail("inputs must be an object");
    inputs = *it;
  }
  if (auto written = write_json_atomic(files.inputs_path, inputs); !written) {
    return fail(written.error());
  }
  return files;
}

Result<Json> check_graph(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("check request must be an object");
  auto mode_text = require_non_empty_string(request, "mode");
  if (!mode_text) return fail(mode_text.error());
  const std::string mode = std::move(*mode_text);
  if (mode != "validate" && mode != "preflight") {
    return fail("check mode must be validate or preflight");
  }
  auto files = write_request_files(service, request);
  if (!files) return fail(files.error());

  std::vector<std::string> args = {"graph", mode, files->graph_path.string(), "--inputs-json",
                                   files->inputs_path.string()};
  if (mode == "preflight") {
    auto executor = request_executor(request);
    if (!executor) return fail(executor.error());
    args.emplace_back("--executor");
    args.push_back(std::move(*executor));
  }
  args.emplace_back("--json");

  auto runtime = runtime_path(service);
  if (!runtime) return fail(runtime.error());
  // A preflight is a short probe; a validation is a question about a graph of any size.
  return run_runtime_document(service, *runtime, args,
                              mode == "preflight" ? CommandKind::probe : CommandKind::question);
}

Result<Json> compare_preflight(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("preflight comparison must be an object");
  auto files = write_request_files(service, request);
  if (!files) return fail(files.error());

  const auto executors = request.find("executors");
  if (executors == request.end() || !executors->is_array() || executors->empty() ||
      executors->size() > kMaxComparedExecutors) {
    return fail("executors must contain between 1 and 16 executor references");
  }
  auto runtime = runtime_path(service);
  if (!runtime) return fail(runtime.error());

  Json comparisons = Json::array();
  for (const Json& executor : *executors) {
    if (!executor.is_string() || executor.get_ref<const std::string&>().empty()) {
      return fail("executor references must be non-empty strings");
    }
    if (auto word = validate_argument_word(executor.get_ref<const std::string&>(),
                                           "executor reference");
        !word) {
      return fail(word.error());
    }
    auto document = run_runtime_document(
        service, *runtime,
        {"graph", "preflight", files->graph_path.string(), "--inputs-json",
         files->inputs_path.string(), "--executor", executor.get<std::string>(), "--json"},
        CommandKind::probe);
    if (!document) return fail(document.error());
    comparisons.push_back(Json{{"executor", executor}, {"document", std::move(*document)}});
  }
  return Json{{"comparisons", std::move(comparisons)}};
}

}  // namespace ostrel
