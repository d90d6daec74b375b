#include "services/service_workflow_tools.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <system_error>

#include <fmt/core.h>

#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "services/service_paths.hpp"
#include "services/service_projects.hpp"
#include "services/service_runtime.hpp"
#include "services/service_support.hpp"
#include "json/text.hpp"

namespace ostrel {

namespace {

constexpr std::string_view kTemplatePackageContract = "vorn.run/graph-template-package.v1";
constexpr std::string_view kTemplateCatalogContract = "vorn.run/graph-template-catalog.v1";
constexpr std::string_view kPackageSuffix = ".template.json";

const std::string* string_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

bool is_bare_file_name(const std::string& text) { return fs::path(text).filename() == text; }

// A regular file (links followed) that stays inside the templates folder.
bool regular_file_within(const fs::path& file, const fs::path& folder) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  auto inside = stays_within(folder, file);
  return inside && *inside;
}

// The tools' own words when they said anything, else the fixed text.
std::string tools_failure(const CommandOutcome& outcome, std::string fallback) {
  return trim_white_space(outcome.stderr_text).empty() ? std::move(fallback) : outcome.stderr_text;
}

// A file the tools are asked to write, with the label of its JSON in messages, and whether it
// becomes (part of) the editor's document.
struct ToolsFile {
  const fs::path& path;
  std::string_view label;
  bool document = true;
};

// What the tools wrote, parsed in the order asked, and the command document of their run.
struct ToolsProduct {
  std::vector<Json> files;
  Json document;
};

// Runs the tools and takes what they wrote: they must exit 0 and leave every file as a regular
// file inside its folder, else the run fails with their words or `failure`. Writing files is the
// tools' longer work (export, publish, import, compile).
Result<ToolsProduct> run_tools_for_files(const DesktopService& service,
                                         const std::vector<std::string>& args,
                                         std::initializer_list<ToolsFile> files,
                                         std::string failure) {
  auto outcome = run_workflow_tools(service, args, CommandKind::tools_work);
  if (!outcome) return fail(outcome.error());
  bool produced = outcome->exit_code == 0;
  for (const ToolsFile& file : files) {
    produced = produced && regular_file_within(file.path, file.path.parent_path());
  }
  if (!produced) return fail(tools_failure(*outcome, std::move(failure)));
  ToolsProduct product;
  for (const ToolsFile& file : files) {
    auto parsed = file.document ? parse_document_file(file.path, file.label)
                                : parse_json_text(file.path, file.label);
    if (!parsed) return fail(parsed.error());
    product.files.push_back(std::move(*parsed));
  }
  auto document = command_outcome_json(*outcome);
  if (!document) return fail(document.error());
  product.document = std::move(*document);
  return product;
}

// A template id names a file in our own templates folder and an argument of the tools.
Status validate_template_id(std::string_view id, bool single_name) {
  bool valid = validate_relative_path(id, "template").has_value();
  if (single_name && id.find_first_of("/\\") != std::string_view::npos) valid = false;
  if (!valid) return fail(fmt::format("invalid template id: {}", echo(id)));
  return {};
}

Result<fs::path> new_request_dir(const DesktopService& service) {
  return create_request_dir(workspace_root(service));
}

// The request's `workflow` written into the request folder for the tools to read.
Result<fs::path> write_comfy_workflow(const fs::path& request_dir, const Json& request) {
  auto workflow = request.find("workflow");
  if (workflow == request.end()) return fail("workflow is required");
  fs::path comfy_file = request_dir / "comfy-workflow.json";
  if (auto written = write_json_atomic(comfy_file, *workflow); !written) {
    return fail(written.error());
  }
  return comfy_file;
}

}  // namespace

Result<CommandOutcome> run_workflow_tools(const DesktopService& service,
                                          const std::vector<std::string>& args, CommandKind kind) {
  auto tools = workflow_tools_path(service);
  if (!tools) return fail("workflow tools are unavailable");
  return run_program_captured(service, *tools, args, kind);
}

fs::path templates_dir(const fs::path& workspace) { return workspace / kAppDirName / "templates"; }

Result<std::vector<Json>> list_local_templates(const fs::path& folder) {
  std::vector<Json> packages;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return fail(platform::os_error_text(error));
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return fail(platform::os_error_text(error));
    const fs::path& path = entries->path();
    if (!path.filename().native().ends_with(kPackageSuffix)) continue;
    if (!regular_file_within(path, folder)) continue;
    auto bytes = platform::read_file_bytes(path);
    if (!bytes) return fail(bytes.error());
    auto package = parse_json(*bytes);
    if (!package || !package->is_object()) continue;
    const std::string* contract = string_member(*package, "contract_version");
    const std::string* graph = string_member(*package, "graph");
    const std::string* inputs = string_member(*package, "inputs");
    if (!contract || *contract != kTemplatePackageContract || !graph || !inputs) continue;
    if (!is_bare_file_name(*graph) || !is_bare_file_name(*inputs)) continue;
    if (!regular_file_within(folder / *graph, folder) ||
        !regular_file_within(folder / *inputs, folder)) {
      continue;
    }
    packages.push_back(std::move(*package));
  }
  if (error) return fail(platform::os_error_text(error));
  std::stable_sort(packages.begin(), packages.end(), [](const Json& a, const Json& b) {
    const std::string* left = string_member(a, "id");
    const std::string* right = string_member(b, "id");
    if (!right) return false;
    if (!left) return true;
    return *left < *right;
  });
  return packages;
}

Result<Json> list_templates(const DesktopService& service) {
  auto local = list_local_templates(templates_dir(workspace_root(service)));
  if (!local) return fail(local.error());
  if (!workflow_tools_path(service)) {
    bool available = !local->empty();
    Json catalog{{"contract_version", kTemplateCatalogContract}, {"templates", std::move(*local)}};
    return Json{{"available", available}, {"document", command_value_document(std::move(catalog))}};
  }
  auto outcome =
      run_workflow_tools(service, {"graph", "templates", "list", "--json"}, CommandKind::question);
  if (!outcome) return fail(outcome.error());
  auto made = command_outcome_json(*outcome);
  if (!made) return fail(made.error());
  Json document = std::move(*made);
  Json& result = document["result"];
  if (result.is_object() && result.contains("templates") && result["templates"].is_array()) {
    std::set<std::string> local_ids;
    for (const Json& package : *local) {
      if (const std::string* id = string_member(package, "id")) local_ids.insert(*id);
    }
    Json merged = Json::array();
    for (const Json& package : *local) merged.push_back(package);
    for (Json& entry : result["templates"]) {
      const std::string* id = string_member(entry, "id");
      if (id && local_ids.contains(*id)) continue;
      merged.push_back(std::move(entry));
    }
    result["templates"] = std::move(merged);
  }
  bool available = !local->empty() || outcome->exit_code == 0;
  return Json{{"available", available}, {"document", std::move(document)}};
}

Result<Json> load_template(const DesktopService& service, std::string_view id) {
  fs::path root = workspace_root(service);
  fs::path folder = templates_dir(root);
  auto local = list_local_templates(folder);
  if (!local) return fail(local.error());
  for (const Json& package : *local) {
    const std::string* package_id = string_member(package, "id");
    if (!package_id || *package_id != id) continue;
    const std::string* graph_name = string_member(package, "graph");
    if (!graph_name) return fail("local template graph is invalid");
    const std::string* inputs_name = string_member(package, "inputs");
    if (!inputs_name) return fail("local template inputs are invalid");
    auto graph = parse_document_file(folder / *graph_name, "local workflow template");
    if (!graph) return fail(graph.error());
    auto inputs = parse_document_file(folder / *inputs_name, "local workflow inputs");
    if (!inputs) return fail(inputs.error());
    Json status{{"source", "local"}, {"status", "loaded"}, {"template_id", std::string(id)}};
    return Json{{"graph", std::move(*graph)},
                {"inputs", std::move(*inputs)},
                {"sidecar", default_editor_sidecar()},
                {"document", command_value_document(std::move(status))}};
  }

  if (auto valid = validate_template_id(id, false); !valid) return fail(valid.error());
  auto request_dir = create_request_dir(root);
  if (!request_dir) return fail(request_dir.error());
  fs::path output = *request_dir / "template.workflow.json";
  auto product = run_tools_for_files(
      service, {"graph", "templates", "export", std::string(id), "--output", output.string(), "--json"},
      {{output, "workflow template"}}, fmt::format("template export failed: {}", echo(id)));
  if (!product) return fail(product.error());
  auto inputs = default_inputs(product->files[0]);
  if (!inputs) return fail(inputs.error());
  return Json{{"graph", std::move(product->files[0])},
              {"inputs", std::move(*inputs)},
              {"sidecar", default_editor_sidecar()},
              {"document", std::move(product->document)}};
}

Result<Json> publish_template(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("template must be an object");
  fs::path root = workspace_root(service);
  auto request_dir = create_request_dir(root);
  if (!request_dir) return fail(request_dir.error());
  auto graph = require_object_member(request, "graph", "graph");
  if (!graph) return fail(graph.error());
  fs::path graph_file = *request_dir / "template.workflow.json";
  if (auto written = write_json_atomic(graph_file, *graph); !written) return fail(written.error());
  auto inputs = optional_object_member(request, "inputs", Json::object(), "inputs");
  if (!inputs) return fail(inputs.error());
  fs::path inputs_file = *request_dir / "template.inputs.json";
  if (auto written = write_json_atomic(inputs_file, *inputs); !written) {
    return fail(written.error());
  }
  auto template_id = require_non_empty_string(request, "template_id");
  if (!template_id) return fail(template_id.error());
  if (auto valid = validate_template_id(*template_id, true); !valid) return fail(valid.error());
  auto title = require_non_empty_string(request, "title");
  if (!title) return fail(title.error());
  auto description = require_non_empty_string(request, "description");
  if (!description) return fail(description.error());
  for (const auto& [value, what] : {std::pair{&*title, "template title"},
                                    std::pair{&*description, "template description"}}) {
    if (auto word = validate_argument_word(*value, what); !word) return fail(word.error());
  }
  std::vector<std::string> tags;
  if (auto found = request.find("tags"); found != request.end() && found->is_array()) {
    for (const Json& tag : *found) {
      if (!tag.is_string() || tag.get_ref<const std::string&>().empty()) {
        return fail("template tags must be non-empty strings");
      }
      if (auto word = validate_argument_word(tag.get_ref<const std::string&>(), "template tag");
          !word) {
        return fail(word.error());
      }
      tags.push_back(tag.get<std::string>());
    }
  }

  fs::path folder = templates_dir(root);
  std::vector<std::string> args{"graph",         "templates",          "publish",
                                "--graph",       graph_file.string(),  "--inputs-json",
                                inputs_file.string(), "--output-dir", folder.string(),
                                "--template-id", *template_id,         "--title",
                                *title,          "--description",      *description};
  for (const std::string& tag : tags) {
    args.emplace_back("--tag");
    args.push_back(tag);
  }
  args.emplace_back("--json");
  fs::path package_file = folder / (*template_id + std::string(kPackageSuffix));
  auto product = run_tools_for_files(service, args, {{package_file, "published template"}},
                                     "template publishing failed");
  if (!product) return fail(product.error());
  return Json{{"template", std::move(product->files[0])}, {"document", std::move(product->document)}};
}

Result<Json> inspect_comfy(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("Comfy inspection request must be an object");
  auto request_dir = new_request_dir(service);
  if (!request_dir) return fail(request_dir.error());
  auto comfy_file = write_comfy_workflow(*request_dir, request);
  if (!comfy_file) return fail(comfy_file.error());
  auto outcome = run_workflow_tools(
      service, {"graph", "comfy", "inspect", comfy_file->string(), "--json"}, CommandKind::question);
  if (!outcome) return fail(outcome.error());
  return command_outcome_json(*outcome);
}

Result<Json> import_comfy(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("Comfy import request must be an object");
  auto model = require_non_empty_string(request, "model");
  if (!model) return fail(model.error());
  if (auto word = validate_argument_word(*model, "model name"); !word) return fail(word.error());
  fs::path root = workspace_root(service);
  auto request_dir = create_request_dir(root);
  if (!request_dir) return fail(request_dir.error());
  auto comfy_file = write_comfy_workflow(*request_dir, request);
  if (!comfy_file) return fail(comfy_file.error());
  fs::path graph_file = *request_dir / "imported.workflow.json";
  fs::path inputs_file = *request_dir / "imported.inputs.json";
  std::vector<std::string> args{"graph",          "comfy",          "import",
                                comfy_file->string(), "--model",    *model,
                                "--output",       graph_file.string(), "--inputs-output",
                                inputs_file.string()};
  if (const std::string* asset_root = string_member(request, "asset_root");
      asset_root && !asset_root->empty()) {
    auto folder = resolve_workspace_path(root, *asset_root);
    if (!folder) return fail(folder.error());
    auto inside = stays_within(root, *folder);
    if (!inside) return fail(inside.error());
    if (!*inside) return fail(fmt::format("invalid workspace path: {}", echo(*asset_root)));
    args.emplace_back("--asset-root");
    args.push_back(folder->string());
  }
  args.emplace_back("--json");
  auto product = run_tools_for_files(
      service, args,
      {{graph_file, "imported workflow graph"}, {inputs_file, "imported workflow inputs"}},
      "Comfy workflow import failed");
  if (!product) return fail(product.error());
  return Json{{"graph", std::move(product->files[0])},
              {"inputs", std::move(product->files[1])},
              {"sidecar", default_editor_sidecar()},
              {"document", std::move(product->document)}};
}

Result<Json> compile_program(const DesktopService& service, const Json& request) {
  if (!request.is_object()) return fail("compile request must be an object");
  auto program = require_object_member(request, "program", "workflow program");
  if (!program) return fail(program.error());
  auto request_dir = new_request_dir(service);
  if (!request_dir) return fail(request_dir.error());
  fs::path program_file = *request_dir / "workflow.program.json";
  if (auto written = write_json_atomic(program_file, *program); !written) {
    return fail(written.error());
  }
  fs::path graph_file = *request_dir / "compiled.workflow.json";
  fs::path report_file = *request_dir / "compile-report.json";
  auto product = run_tools_for_files(
      service,
      {"graph", "compile", program_file.string(), "--output", graph_file.string(),
       "--report-output", report_file.string(), "--json"},
      {{graph_file, "compiled workflow graph"}, {report_file, "workflow compile report", false}},
      "workflow program compilation failed");
  if (!product) return fail(product.error());
  return Json{{"graph", std::move(product->files[0])},
              {"report", std::move(product->files[1])},
              {"document", std::move(product->document)}};
}

}  // namespace ostrel
