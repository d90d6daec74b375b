// fake-vorn-dataset-tools: a small but real stand-in for the workflow tools, for tests. It lists,
// exports and publishes templates, reads and converts Comfy documents and compiles workflow
// programs into graphs; FAKE_VORN_TOOLS_* variables pick failure scenarios (see README.md).
#include "fake_common.hpp"

#include <map>
#include <regex>
#include <set>

namespace {

using namespace fake;

constexpr const char* kPrefix = "FAKE_VORN_TOOLS_";
constexpr const char* kGraphKind = "vorn.run/workflow-graph";
constexpr const char* kVersion = "vorn-dataset-tools 0.3.2";

std::string json_line(const Json& value) { return dump(value) + "\n"; }

Json graph_ref(const std::string& text) { return Json::object({{"$ref", text}}); }

Json graph_document(const std::string& name, Json inputs, Json nodes, Json outputs) {
  return {{"schema_version", 1}, {"kind", kGraphKind}, {"name", name}, {"inputs", std::move(inputs)},
          {"execution", {{"max_parallel_nodes", 1}}}, {"nodes", std::move(nodes)}, {"outputs", std::move(outputs)}};
}

// ---------------------------------------------------------------------------------------------
// Templates.

struct Template {
  std::string id, title, description;
  std::vector<std::string> tags;
  Json graph;
};

Json greeting_graph(const std::string& name) {
  return graph_document(
      name, {{"name", {{"type", "string"}, {"required", true}, {"default", "Ostrel"}, {"description", "Who to greet."}}}},
      Json::array({{{"id", "greeting"}, {"kind", "text.template"},
                    {"arguments", {{"template", "Hello, {name}!"}, {"values", {{"name", graph_ref("inputs.name")}}}}}}}),
      {{"greeting", graph_ref("nodes.greeting.outputs.text")}});
}

std::vector<Template> templates() {
  if (auto listed = env("FAKE_VORN_TOOLS_TEMPLATE_IDS")) {
    std::vector<Template> custom;
    for (const auto& id : split(*listed, ',')) {
      custom.push_back({id, "Template " + id, fmt::format("The {} template.", id), {"fake"}, greeting_graph("Template " + id)});
    }
    return custom;
  }
  Json portrait = graph_document(
      "Portrait batch",
      {{"prompt", {{"type", "string"}, {"required", true}, {"multiline", true}, {"default", "a studio portrait, soft light"}}},
       {"seed", {{"type", "integer"}, {"default", 1}, {"minimum", 0}}},
       {"size", {{"type", "integer"}, {"default", 64}, {"minimum", 32}, {"maximum", 256}, {"step", 32}}}},
      Json::array({{{"id", "portrait"}, {"kind", "image.generate"},
                    {"arguments", {{"prompt", graph_ref("inputs.prompt")}, {"model", "image-krea2-turbo"}, {"seed", graph_ref("inputs.seed")},
                                   {"width", graph_ref("inputs.size")}, {"height", graph_ref("inputs.size")}}}}}),
      {{"portrait", graph_ref("nodes.portrait.outputs.image")}});
  Json tone = graph_document(
      "Tone demo", {{"frequency", {{"type", "number"}, {"default", 440}, {"minimum", 20}, {"maximum", 2000}}}},
      Json::array({{{"id", "tone"}, {"kind", "audio.tone"}, {"arguments", {{"frequency", graph_ref("inputs.frequency")}, {"duration_seconds", 0.5}}}}}),
      {{"tone", graph_ref("nodes.tone.outputs.audio")}});
  return {
      {"portrait-batch", "Portrait batch", "Generates portraits from a prompt.", {"image", "portrait", "batch"}, portrait},
      {"text-greeting", "Text greeting", "Greets someone by name.", {"text", "starter"}, greeting_graph("Text greeting")},
      {"tone-demo", "Tone demo", "Renders a short sine tone.", {"audio", "starter"}, tone},
  };
}

int cmd_templates_list(const Scenario& scenario, const Args& args) {
  args.expect_positional(0, "graph templates list --json");
  Json entries = Json::array();
  for (const auto& entry : templates()) {
    entries.push_back({{"id", entry.id}, {"title", entry.title}, {"description", entry.description}, {"tags", entry.tags},
                       {"source", "catalog"}, {"node_count", entry.graph["nodes"].size()}});
  }
  if (scenario.flag("PLAIN_OUTPUT")) scenario.finish("portrait-batch  text-greeting  tone-demo\n", 0);
  scenario.finish(json_line({{"contract_version", "vorn.run/graph-template-catalog.v1"}, {"templates", entries}}), 0);
}

int cmd_templates_export(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "graph templates export <id> --output <file> --json");
  const std::string& id = args.positional[0];
  fs::path output = args.required("--output");
  for (const auto& entry : templates()) {
    if (entry.id != id) continue;
    if (!scenario.flag("NO_OUTPUT")) write_json_atomic(output, entry.graph);
    if (scenario.flag("PLAIN_OUTPUT")) scenario.finish(fmt::format("exported {}\n", id), 0);
    scenario.finish(json_line({{"status", "exported"}, {"template_id", id}, {"output", output.string()}}), 0);
  }
  throw Failure("error: unknown template: " + id, 1);
}

bool valid_template_id(const std::string& id) {
  static const std::regex pattern("^[a-z0-9][a-z0-9._-]{0,127}$");
  return std::regex_match(id, pattern);
}

int cmd_templates_publish(const Scenario& scenario, const Args& args) {
  args.expect_positional(0, "graph templates publish --graph <file> --inputs-json <file> --output-dir <folder> --template-id <id> "
                            "--title <title> --description <text> [--tag <tag>]... --json");
  std::string id = args.required("--template-id");
  std::string title = args.required("--title");
  std::string description = args.required("--description");
  if (!valid_template_id(id)) throw Failure(fmt::format("error: invalid template id: {}", id), 1);
  if (title.empty()) throw Failure("error: the title must not be empty", 1);
  Json graph = read_json_file(args.required("--graph"), 1);
  Json inputs = read_json_file(args.required("--inputs-json"), 1);
  if (!graph.is_object() || text_member(graph, "kind") != kGraphKind || !graph.contains("nodes") || !graph["nodes"].is_array()) {
    throw Failure("error: the graph is not a vorn.run workflow graph", 1);
  }
  if (!inputs.is_object()) throw Failure("error: the inputs must be a JSON object", 1);
  std::vector<std::string> tags = args.all("--tag");
  for (const auto& tag : tags) {
    if (tag.empty()) throw Failure("error: tags must not be empty", 1);
  }
  fs::path folder = args.required("--output-dir");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw Failure(fmt::format("error: cannot create {}: {}", folder.string(), ec.message()), 1);
  Json package = {{"contract_version", "vorn.run/graph-template-package.v1"},
                  {"id", id},
                  {"title", title},
                  {"description", description},
                  {"tags", tags},
                  {"graph", id + ".workflow.json"},
                  {"inputs", id + ".inputs.json"},
                  {"graph_fingerprint", fingerprint(graph)},
                  {"published_at", now_rfc3339()},
                  {"publisher", kVersion}};
  if (!scenario.flag("NO_OUTPUT")) {
    write_json_atomic(folder / (id + ".workflow.json"), graph);
    write_json_atomic(folder / (id + ".inputs.json"), inputs);
    write_json_atomic(folder / (id + ".template.json"), package);
  }
  if (scenario.flag("PLAIN_OUTPUT")) scenario.finish(fmt::format("published {}\n", id), 0);
  scenario.finish(json_line({{"status", "published"}, {"template", package}}), 0);
}

// ---------------------------------------------------------------------------------------------
// Comfy documents.

struct ComfyNode {
  std::string id;
  std::string class_type;
  Json inputs = Json::object();
  Json widgets = Json::array();
};

struct ComfyDocument {
  std::string format;
  std::vector<ComfyNode> nodes;
};

std::optional<ComfyDocument> read_comfy(const Json& document) {
  if (!document.is_object()) return std::nullopt;
  ComfyDocument comfy;
  if (document.contains("nodes") && document["nodes"].is_array()) {
    comfy.format = "ui";
    for (const auto& node : document["nodes"]) {
      if (!node.is_object() || !node.contains("type") || !node["type"].is_string()) continue;
      ComfyNode entry;
      entry.id = node.contains("id") ? (node["id"].is_string() ? node["id"].get<std::string>() : dump(node["id"])) : "";
      entry.class_type = node["type"].get<std::string>();
      if (node.contains("widgets_values") && node["widgets_values"].is_array()) entry.widgets = node["widgets_values"];
      comfy.nodes.push_back(entry);
    }
  } else {
    comfy.format = "api";
    for (const auto& [id, node] : document.items()) {
      if (!node.is_object() || !node.contains("class_type") || !node["class_type"].is_string()) continue;
      ComfyNode entry;
      entry.id = id;
      entry.class_type = node["class_type"].get<std::string>();
      if (node.contains("inputs") && node["inputs"].is_object()) entry.inputs = node["inputs"];
      comfy.nodes.push_back(entry);
    }
  }
  if (comfy.nodes.empty()) return std::nullopt;
  return comfy;
}

// A node's setting: the named input of the API form, else the widget at that position.
Json setting(const ComfyNode& node, const std::string& name, size_t widget) {
  if (node.inputs.contains(name) && !node.inputs[name].is_array()) return node.inputs[name];
  if (widget < node.widgets.size()) return node.widgets[widget];
  return Json();
}

const std::map<std::string, std::string>& comfy_mapping() {
  static const std::map<std::string, std::string> mapping = {
      {"CheckpointLoaderSimple", "model"}, {"CLIPTextEncode", "text prompt"},   {"KSampler", "image.generate"},
      {"EmptyLatentImage", "image size"},  {"VAEDecode", "image.generate"},     {"SaveImage", "graph output"},
      {"PreviewImage", "graph output"},    {"LoadImage", "asset input"},        {"ImageScale", "image.upscale"},
      {"ImageScaleBy", "image.upscale"},   {"LatentUpscale", "image.upscale"},
  };
  return mapping;
}

struct ComfyReading {
  Json report;
  std::optional<std::string> prompt, negative, image;
  Json seed, width, height;
  bool upscale = false;
};

ComfyReading read_workflow(const ComfyDocument& comfy) {
  ComfyReading reading;
  Json nodes = Json::array(), models = Json::array(), diagnostics = Json::array();
  bool supported = true;
  for (const auto& node : comfy.nodes) {
    auto mapped = comfy_mapping().find(node.class_type);
    bool known = mapped != comfy_mapping().end();
    supported = supported && known;
    nodes.push_back({{"id", node.id}, {"class_type", node.class_type}, {"supported", known}, {"maps_to", known ? Json(mapped->second) : Json()}});
    if (!known) {
      diagnostics.push_back({{"severity", "warning"}, {"title", "Unsupported Comfy node"},
                             {"message", fmt::format("{} ({}) has no vorn.run equivalent and is left out.", node.class_type, node.id)}});
      continue;
    }
    if (node.class_type == "CheckpointLoaderSimple") {
      Json name = setting(node, "ckpt_name", 0);
      if (name.is_string()) models.push_back(name);
    } else if (node.class_type == "CLIPTextEncode") {
      Json text = setting(node, "text", 0);
      if (text.is_string()) {
        if (!reading.prompt) reading.prompt = text.get<std::string>();
        else if (!reading.negative) reading.negative = text.get<std::string>();
      }
    } else if (node.class_type == "KSampler") {
      Json seed = setting(node, "seed", 0);
      if (seed.is_number_integer()) reading.seed = seed;
    } else if (node.class_type == "EmptyLatentImage") {
      reading.width = setting(node, "width", 0);
      reading.height = setting(node, "height", 1);
    } else if (node.class_type == "LoadImage") {
      Json image = setting(node, "image", 0);
      if (image.is_string()) reading.image = image.get<std::string>();
    } else if (mapped->second == "image.upscale") {
      reading.upscale = true;
    }
  }
  if (reading.negative) {
    diagnostics.push_back({{"severity", "info"}, {"title", "Negative prompt dropped"},
                           {"message", "The negative prompt has no counterpart in image.generate and is left out."}});
  }
  if (!models.empty()) {
    diagnostics.push_back({{"severity", "info"}, {"title", "Checkpoint replaced"},
                           {"message", fmt::format("The checkpoint {} is replaced by a managed model.", models[0].get<std::string>())}});
  }
  reading.report = {{"status", supported ? "ok" : "unsupported"}, {"format", comfy.format}, {"node_count", comfy.nodes.size()},
                    {"nodes", nodes}, {"models", models}, {"diagnostics", diagnostics}};
  return reading;
}

Json invalid_comfy_report() {
  return {{"status", "invalid"},
          {"node_count", 0},
          {"nodes", Json::array()},
          {"diagnostics", {{{"severity", "error"}, {"title", "Not a Comfy workflow"},
                            {"message", "The document holds no Comfy nodes (neither the API nor the UI form)."}}}}};
}

int cmd_comfy_inspect(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "graph comfy inspect <file> --json");
  Json document = read_json_file(args.positional[0], 1);
  auto comfy = read_comfy(document);
  if (!comfy) {
    err("error: not a Comfy workflow document\n");
    scenario.finish(json_line(invalid_comfy_report()), 1);
  }
  if (scenario.flag("PLAIN_OUTPUT")) scenario.finish(fmt::format("{} Comfy nodes\n", comfy->nodes.size()), 0);
  scenario.finish(json_line(read_workflow(*comfy).report), 0);
}

Json integer_or(const Json& value, long long fallback) { return value.is_number_integer() ? value : Json(fallback); }

int cmd_comfy_import(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "graph comfy import <file> --model <model> --output <graph> --inputs-output <inputs> [--asset-root <folder>] --json");
  std::string model = args.required("--model");
  fs::path graph_path = args.required("--output");
  fs::path inputs_path = args.required("--inputs-output");
  Json document = read_json_file(args.positional[0], 1);
  auto comfy = read_comfy(document);
  if (!comfy) throw Failure("error: not a Comfy workflow document", 1);
  ComfyReading reading = read_workflow(*comfy);
  Json inputs_definition = Json::object(), values = Json::object(), nodes = Json::array(), outputs = Json::object();
  std::string last;
  if (reading.prompt) {
    inputs_definition["prompt"] = {{"type", "string"}, {"required", true}, {"multiline", true}, {"default", *reading.prompt}};
    inputs_definition["seed"] = {{"type", "integer"}, {"default", integer_or(reading.seed, 0)}, {"minimum", 0}};
    inputs_definition["width"] = {{"type", "integer"}, {"default", integer_or(reading.width, 64)}, {"minimum", 8}, {"maximum", 512}};
    inputs_definition["height"] = {{"type", "integer"}, {"default", integer_or(reading.height, 64)}, {"minimum", 8}, {"maximum", 512}};
    values = {{"prompt", *reading.prompt}, {"seed", integer_or(reading.seed, 0)}, {"width", integer_or(reading.width, 64)},
              {"height", integer_or(reading.height, 64)}};
    nodes.push_back({{"id", "image"}, {"kind", "image.generate"},
                     {"arguments", {{"prompt", graph_ref("inputs.prompt")}, {"model", model}, {"seed", graph_ref("inputs.seed")},
                                    {"width", graph_ref("inputs.width")}, {"height", graph_ref("inputs.height")}}}});
    last = "nodes.image.outputs.image";
  } else if (reading.image) {
    std::string path = *reading.image;
    if (auto root = args.value("--asset-root")) path = (fs::path(*root) / *reading.image).string();
    inputs_definition["image"] = {{"type", "asset"}, {"required", true}, {"description", "The image the Comfy workflow loaded."}};
    values["image"] = path;
    last = "inputs.image";
  } else {
    throw Failure("error: the Comfy workflow has neither a text prompt nor a loaded image to import", 1);
  }
  if (reading.upscale || last == "inputs.image") {
    nodes.push_back({{"id", "upscale"}, {"kind", "image.upscale"}, {"arguments", {{"image", graph_ref(last)}, {"factor", 2}}}});
    last = "nodes.upscale.outputs.image";
  }
  outputs["image"] = graph_ref(last);
  Json graph = graph_document("Imported " + fs::path(args.positional[0]).stem().string(), inputs_definition, nodes, outputs);
  graph["metadata"] = {{"source", "comfy"}, {"comfy_format", comfy->format}, {"model", model}};
  if (!scenario.flag("NO_OUTPUT")) {
    write_json_atomic(graph_path, graph);
    if (!scenario.flag("PARTIAL_OUTPUT")) write_json_atomic(inputs_path, values);
  }
  Json report = reading.report;
  report["status"] = "imported";
  report["graph"] = graph_path.string();
  report["inputs"] = inputs_path.string();
  report["model"] = model;
  if (scenario.flag("PLAIN_OUTPUT")) scenario.finish("imported\n", 0);
  scenario.finish(json_line(report), 0);
}

// ---------------------------------------------------------------------------------------------
// Program compilation.

struct Compiler {
  const Json& program;
  std::map<std::string, std::map<std::string, std::string>> step_outputs;  // step -> output -> node ref

  static std::string step_ref_error(const std::string& text) { return "error: unknown step output " + text; }

  std::string resolve_step_ref(const std::string& text) const {
    static const std::regex pattern("^steps\\.([^.]+)\\.outputs\\.(.+)$");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) throw Failure(step_ref_error(text), 1);
    auto step = step_outputs.find(match[1]);
    if (step == step_outputs.end() || !step->second.count(match[2])) throw Failure(step_ref_error(text), 1);
    return step->second.at(match[2]);
  }

  // Replaces module parameters and renames node references of one module instance.
  Json instantiate(const Json& value, const std::string& prefix, const Json& arguments) const {
    if (value.is_object() && value.size() == 1 && value.contains("$param") && value["$param"].is_string()) {
      std::string name = value["$param"].get<std::string>();
      return bind(arguments.contains(name) ? arguments[name] : Json());
    }
    if (value.is_object() && value.size() == 1 && value.contains("$ref") && value["$ref"].is_string()) {
      std::string text = value["$ref"].get<std::string>();
      if (text.rfind("nodes.", 0) == 0) return Json::object({{"$ref", "nodes." + prefix + text.substr(6)}});
      return value;
    }
    if (value.is_object()) {
      Json copy = Json::object();
      for (const auto& [key, member] : value.items()) copy[key] = instantiate(member, prefix, arguments);
      return copy;
    }
    if (value.is_array()) {
      Json copy = Json::array();
      for (const auto& element : value) copy.push_back(instantiate(element, prefix, arguments));
      return copy;
    }
    return value;
  }

  // A step argument: references to other steps' outputs become node references.
  Json bind(const Json& value) const {
    if (value.is_object() && value.size() == 1 && value.contains("$ref") && value["$ref"].is_string() &&
        value["$ref"].get<std::string>().rfind("steps.", 0) == 0) {
      return Json::object({{"$ref", resolve_step_ref(value["$ref"].get<std::string>())}});
    }
    if (value.is_object()) {
      Json copy = Json::object();
      for (const auto& [key, member] : value.items()) copy[key] = bind(member);
      return copy;
    }
    if (value.is_array()) {
      Json copy = Json::array();
      for (const auto& element : value) copy.push_back(bind(element));
      return copy;
    }
    return value;
  }

  std::pair<Json, Json> compile() {
    if (!program.is_object() || text_member(program, "kind") != "vorn.run/workflow-program" || program.value("schema_version", Json()) != Json(1)) {
      throw Failure("error: the document is not a vorn.run workflow program", 1);
    }
    const Json modules = program.value("modules", Json());
    const Json steps = program.value("steps", Json());
    if (!modules.is_object() || !steps.is_array()) throw Failure("error: a workflow program needs modules and steps", 1);
    Json nodes = Json::array(), step_reports = Json::array();
    bool single = steps.size() == 1 && !steps[0].contains("map");
    for (const auto& step : steps) {
      std::string step_id = text_member(step, "id");
      std::string module_id = text_member(step, "module");
      if (step_id.empty()) throw Failure("error: every step needs an id", 1);
      if (!modules.contains(module_id) || !modules[module_id].is_object()) {
        throw Failure(fmt::format("error: step {} uses the unknown module {}", step_id, module_id), 1);
      }
      const Json& module = modules[module_id];
      if (step.contains("when") && (step["when"].is_null() || step["when"] == Json(false))) {
        step_reports.push_back({{"id", step_id}, {"module", module_id}, {"skipped", true}, {"node_ids", Json::array()}});
        continue;
      }
      Json arguments = step.value("arguments", Json::object());
      std::vector<std::pair<std::string, Json>> instances;  // prefix, arguments
      if (step.contains("map")) {
        const Json& map = step["map"];
        Json values = map.value("values", Json());
        if (is_input_ref(values)) values = input_default(values["$ref"].get<std::string>().substr(7));
        if (!values.is_array() || !map.contains("item") || !map["item"].is_string()) {
          throw Failure(fmt::format("error: the map of step {} needs an item name and a list of values", step_id), 1);
        }
        for (size_t n = 0; n < values.size(); ++n) {
          Json bound = arguments;
          bound[map["item"].get<std::string>()] = values[n];
          instances.emplace_back(fmt::format("{}-{}-", step_id, n + 1), bound);
        }
      } else {
        instances.emplace_back(single ? "" : step_id + "-", arguments);
      }
      Json node_ids = Json::array();
      for (const auto& [prefix, bound] : instances) {
        for (const auto& node : module.value("nodes", Json::array())) {
          Json copy = node;
          copy["id"] = prefix + text_member(node, "id");
          copy["arguments"] = instantiate(node.value("arguments", Json::object()), prefix, bound);
          if (node.contains("depends_on") && node["depends_on"].is_array()) {
            Json renamed = Json::array();
            for (const auto& dependency : node["depends_on"]) renamed.push_back(prefix + dependency.get<std::string>());
            copy["depends_on"] = renamed;
          }
          node_ids.push_back(copy["id"]);
          nodes.push_back(copy);
        }
      }
      // Outputs of a mapped step name its first instance.
      const Json module_outputs = module.value("outputs", Json::object());
      for (const auto& [name, output] : module_outputs.items()) {
        if (!output.is_object() || !output.contains("$ref")) continue;
        std::string text = output["$ref"].get<std::string>();
        if (text.rfind("nodes.", 0) == 0) step_outputs[step_id][name] = "nodes." + instances.front().first + text.substr(6);
      }
      step_reports.push_back({{"id", step_id}, {"module", module_id}, {"node_ids", node_ids}});
    }
    Json outputs = Json::object();
    const Json program_outputs = program.value("outputs", Json::object());
    for (const auto& [name, output] : program_outputs.items()) {
      if (!output.is_object() || !output.contains("$ref") || !output["$ref"].is_string()) {
        throw Failure(fmt::format("error: program output {} is not a reference", name), 1);
      }
      outputs[name] = Json::object({{"$ref", resolve_step_ref(output["$ref"].get<std::string>())}});
    }
    Json graph = {{"schema_version", 1},
                  {"kind", kGraphKind},
                  {"name", text_member(program, "name", "Compiled workflow")},
                  {"inputs", program.value("inputs", Json::object())},
                  {"execution", program.value("execution", Json{{"max_parallel_nodes", 1}})},
                  {"nodes", nodes},
                  {"outputs", outputs},
                  {"metadata", {{"compiled_from", text_member(program, "name")}, {"compiler", kVersion}}}};
    Json report = {{"status", "compiled"},
                   {"program", text_member(program, "name")},
                   {"steps", step_reports},
                   {"node_count", nodes.size()},
                   {"program_fingerprint", fingerprint(program)},
                   {"diagnostics", Json::array()}};
    return {graph, report};
  }

  static bool is_input_ref(const Json& value) {
    return value.is_object() && value.contains("$ref") && value["$ref"].is_string() && value["$ref"].get<std::string>().rfind("inputs.", 0) == 0;
  }

  Json input_default(const std::string& name) const {
    const Json inputs = program.value("inputs", Json::object());
    if (inputs.contains(name) && inputs[name].is_object()) return inputs[name].value("default", Json());
    return Json();
  }
};

int cmd_compile(const Scenario& scenario, const Args& args) {
  args.expect_positional(1, "graph compile <program> --output <graph> --report-output <report> --json");
  fs::path graph_path = args.required("--output");
  fs::path report_path = args.required("--report-output");
  Json program = read_json_file(args.positional[0], 1);
  Compiler compiler{program, {}};
  auto [graph, report] = compiler.compile();
  if (!scenario.flag("NO_OUTPUT")) {
    write_json_atomic(graph_path, graph);
    if (!scenario.flag("PARTIAL_OUTPUT")) write_json_atomic(report_path, report);
  }
  if (scenario.flag("PLAIN_OUTPUT")) scenario.finish("compiled\n", 0);
  scenario.finish(json_line({{"status", "compiled"}, {"graph", graph_path.string()}, {"report", report_path.string()}, {"node_count", graph["nodes"].size()}}), 0);
}

std::string command_key(const std::vector<std::string>& words) {
  if (!words.empty() && words[0] == "--version") return "VERSION";
  if (words.size() >= 3 && words[0] == "graph" && (words[1] == "templates" || words[1] == "comfy")) {
    std::string key = (words[1] == "templates" ? "TEMPLATES_" : "COMFY_") + words[2];
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
  }
  if (words.size() >= 2 && words[0] == "graph" && words[1] == "compile") return "COMPILE";
  return "";
}

int dispatch(const std::vector<std::string>& words) {
  std::string key = command_key(words);
  Scenario scenario(kPrefix, key);
  std::string command_text = fmt::format("{}", fmt::join(words.begin(), words.begin() + std::min<size_t>(words.size(), 3), " "));
  scenario.before(command_text);
  if (key == "VERSION") {
    std::string text = env_or("FAKE_VORN_TOOLS_VERSION_TEXT", kVersion) + "\n";
    if (env_or("FAKE_VORN_TOOLS_VERSION_STREAM", "stdout") == "stderr") {
      err(text);
      scenario.finish("", 0);
    }
    scenario.finish(text, 0);
  }
  if (key.empty()) throw Failure("error: unknown command: " + command_text, 2);
  std::vector<std::string> rest(words.begin() + (key == "COMPILE" ? 2 : 3), words.end());
  auto parse = [&](std::vector<std::string> values) { return Args::parse(rest, values, {"--json"}); };
  if (key == "TEMPLATES_LIST") return cmd_templates_list(scenario, parse({}));
  if (key == "TEMPLATES_EXPORT") return cmd_templates_export(scenario, parse({"--output"}));
  if (key == "TEMPLATES_PUBLISH") {
    return cmd_templates_publish(scenario, parse({"--graph", "--inputs-json", "--output-dir", "--template-id", "--title", "--description", "--tag"}));
  }
  if (key == "COMFY_INSPECT") return cmd_comfy_inspect(scenario, parse({}));
  if (key == "COMFY_IMPORT") return cmd_comfy_import(scenario, parse({"--model", "--output", "--inputs-output", "--asset-root"}));
  if (key == "COMPILE") return cmd_compile(scenario, parse({"--output", "--report-output"}));
  throw Failure("error: unknown command: " + command_text, 2);
}

}  // namespace

int main(int argc, char** argv) {
  return fake::run_program(argc, argv, kPrefix, "FAKE_VORN_TOOLS_ARGS_LOG", dispatch, command_key);
}
