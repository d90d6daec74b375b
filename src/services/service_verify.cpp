#include "services/service_verify.hpp"

#include <thread>

#include "platform/files.hpp"
#include "services/service_checks.hpp"
#include "runs/service_run_detail.hpp"
#include "runs/service_run_store.hpp"
#include "runs/service_runs.hpp"

namespace ostrel {

namespace {

// The first object of the array whose `name` is "message".
const Json* find_message_output(const Json& outputs) {
  if (!outputs.is_array()) return nullptr;
  for (const Json& output : outputs) {
    if (!output.is_object()) continue;
    const auto name = output.find("name");
    if (name != output.end() && name->is_string() && *name == "message") return &output;
  }
  return nullptr;
}

bool preflight_ok(const Json& document) {
  const auto exit_code = document.find("exit_code");
  if (exit_code == document.end() || !exit_code->is_number_integer() || *exit_code != 0) {
    return false;
  }
  const auto result = document.find("result");
  if (result == document.end() || !result->is_object()) return false;
  const auto status = result->find("status");
  return status != result->end() && status->is_string() && *status == "ok";
}

}  // namespace

Json verification_graph() {
  Json nodes = Json::array();
  nodes.push_back(
      Json{{"id", "subject"}, {"kind", "text.value"}, {"arguments", {{"value", "Graph Ostrel"}}}});
  nodes.push_back(
      Json{{"id", "action"}, {"kind", "text.value"}, {"arguments", {{"value", "runs locally."}}}});
  nodes.push_back(Json{{"id", "message"},
                       {"kind", "text.join"},
                       {"arguments",
                        {{"parts", Json::array({Json{{"$ref", "nodes.subject.outputs.text"}},
                                                Json{{"$ref", "nodes.action.outputs.text"}}})},
                         {"separator", " "}}}});
  return Json{{"schema_version", 1},
              {"kind", "vorn.run/workflow-graph"},
              {"name", "Local verification"},
              {"inputs", Json::object()},
              {"nodes", std::move(nodes)},
              {"outputs", {{"message", {{"$ref", "nodes.message.outputs.text"}}}}}};
}

Result<Json> verify_local(const ServicePtr& service) {
  return verify_local(service, VerifyPolling{});
}

Result<Json> verify_local(const ServicePtr& service, const VerifyPolling& polling) {
  const Json graph = verification_graph();
  const Json check_request = {
      {"mode", "preflight"}, {"executor", "local"}, {"graph", graph}, {"inputs", Json::object()}};
  auto document = check_graph(*service, check_request);
  if (!document) return fail(document.error());
  if (!preflight_ok(*document)) {
    return fail("Local verification preflight failed: " + compact_json(*document));
  }

  const Json run_request = {{"executor", "local"}, {"graph", graph}, {"inputs", Json::object()}};
  auto created = create_run(service, run_request);
  if (!created) return fail(created.error());
  const Json reply = ostrel_run_json(*created);
  std::string run_id;
  if (const auto run = reply.find("run");
      run != reply.end() && run->is_object() && run->contains("id") && (*run)["id"].is_string()) {
    run_id = (*run)["id"].get<std::string>();
  } else if (const auto id = reply.find("id"); id != reply.end() && id->is_string()) {
    run_id = id->get<std::string>();
  } else {
    return fail("Verification run has no ID");
  }

  // Each look holds the run table's lock only for its copy; nothing is held while sleeping.
  std::optional<RunRecord> finished;
  for (int poll = 0; poll < polling.polls; ++poll) {
    auto record = get_run_record(*service, run_id);
    if (!record) return fail(record.error());
    if (record->state == RunState::finished) {
      finished = std::move(*record);
      break;
    }
    if (run_final(record->state)) {
      return fail("Local verification failed: " + record->stderr_text);
    }
    std::this_thread::sleep_for(polling.interval);
  }
  if (!finished) return fail("Local verification is still running. Inspect its run in Ostrel.");

  auto inspection = inspect_run(*service, run_id);
  if (!inspection) return fail(inspection.error());
  const Json* output = nullptr;
  if (const auto manifest = inspection->find("manifest");
      manifest != inspection->end() && manifest->is_object()) {
    if (const auto outputs = manifest->find("outputs"); outputs != manifest->end()) {
      output = find_message_output(*outputs);
    }
  }
  if (output == nullptr) return fail("Local verification did not declare its message output");
  const auto path = output->find("path");
  if (path == output->end() || !path->is_string()) {
    return fail("Local verification output has no path");
  }
  auto file = resolve_run_artifact(*service, run_id, path->get<std::string>());
  if (!file) return fail(file.error());
  auto bytes = platform::read_file_bytes(*file);
  if (!bytes) return fail(bytes.error());
  auto value = parse_json(*bytes);
  if (!value) return fail(value.error());
  if (!value->is_string() || *value != kVerificationMessage) {
    return fail("Local verification output did not match");
  }
  return Json{{"inspection", std::move(*inspection)},
              {"message", kVerificationMessage},
              {"run_directory", finished->run_directory},
              {"run_id", run_id},
              {"verified", true}};
}

}  // namespace ostrel
