// Checks that the fake programs really do what the backend suites rely on: the local
// verification graph runs and leaves its message output, fingerprints equal the editor's,
// cancel.request stops a run, a resume keeps finished nodes, remote runs advance and fetch,
// and the workflow tools compile a program that runs.
// Usage: fakes-check <fake-vorn-run> <fake-vorn-dataset-tools>
#include <nlohmann/json.hpp>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

int failures = 0;

void check(bool condition, const std::string& what) {
  if (!condition) {
    ++failures;
    fmt::print(stderr, "FAILED: {}\n", what);
  }
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Json read_json(const fs::path& path) {
  try {
    return Json::parse(read(path));
  } catch (...) {
    return Json();
  }
}

std::string text_of(const Json& value, const std::string& key) {
  return value.is_object() && value.contains(key) && value[key].is_string() ? value[key].get<std::string>() : "";
}

struct Outcome {
  int exit_code = -1;
  std::string out, err;
  Json json() const {
    try {
      return Json::parse(out);
    } catch (...) {
      return Json();
    }
  }
};

using Env = std::map<std::string, std::string>;

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const Env& env, const fs::path& cwd, const fs::path& capture) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    int out = ::open((capture.string() + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open((capture.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

Outcome finish(pid_t pid, const fs::path& capture) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = read(capture.string() + ".out");
  outcome.err = read(capture.string() + ".err");
  return outcome;
}

int capture_count = 0;

Outcome run(const fs::path& work, const std::string& program, const std::vector<std::string>& args, const Env& env = {}) {
  fs::path capture = work / fmt::format(".capture-{}", ++capture_count);
  return finish(spawn(program, args, env, work, capture), capture);
}

const char* kVerificationGraph = R"({"schema_version":1,"kind":"vorn.run/workflow-graph","name":"Local verification","inputs":{},
 "nodes":[{"id":"subject","kind":"text.value","arguments":{"value":"Graph Ostrel"}},
          {"id":"action","kind":"text.value","arguments":{"value":"runs locally."}},
          {"id":"message","kind":"text.join","arguments":{"parts":[{"$ref":"nodes.subject.outputs.text"},{"$ref":"nodes.action.outputs.text"}],"separator":" "}}],
 "outputs":{"message":{"$ref":"nodes.message.outputs.text"}}})";

// SHA-256 of the canonical JSON texts, as the editor computes them.
const char* kGraphFingerprint = "a5fb748e1c45ee4205603b481d59f35941e73e3cec45f30cace7dc39a596fe75";
const char* kEmptyInputsFingerprint = "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";

std::string message_of(const fs::path& run_dir) {
  Json manifest = read_json(run_dir / "run.json");
  if (!manifest.is_object() || !manifest["outputs"].is_array()) return "<no outputs>";
  for (const auto& output : manifest["outputs"]) {
    if (output.is_object() && text_of(output, "name") == "message" && output.contains("path") && output["path"].is_string()) {
      Json value = read_json(run_dir / output["path"].get<std::string>());
      return value.is_string() ? value.get<std::string>() : "<not a JSON text>";
    }
  }
  return "<no message output>";
}

std::vector<Json> events_of(const fs::path& run_dir) {
  std::vector<Json> events;
  std::istringstream lines(read(run_dir / "events.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    try {
      events.push_back(Json::parse(line));
    } catch (...) {
      events.push_back(Json());
    }
  }
  return events;
}

bool has_event(const std::vector<Json>& events, const std::string& type) {
  for (const auto& event : events) {
    if (event.is_object() && event.value("type", "") == type) return true;
  }
  return false;
}

void check_local_run(const fs::path& work, const std::string& runtime) {
  Outcome preflight = run(work, runtime, {"graph", "preflight", "workflow.json", "--inputs-json", "inputs.json", "--executor", "local", "--json"});
  check(preflight.exit_code == 0 && text_of(preflight.json(), "status") == "ok", "preflight of the verification graph is ok");

  fs::path run_dir = work / "runs" / "local-verification-0123abcd-456";
  Outcome outcome = run(work, runtime, {"graph", "run", "workflow.json", "--inputs-json", "inputs.json", "--run-dir", run_dir.string(), "--json"});
  check(outcome.exit_code == 0, "verification run exits 0: " + outcome.err);
  check(text_of(outcome.json(), "state") == "finished", "verification run reports finished");
  check(message_of(run_dir) == "Graph Ostrel runs locally.", "verification run writes its message output");
  Json manifest = read_json(run_dir / "run.json");
  check(text_of(manifest, "source_graph_fingerprint") == kGraphFingerprint, "graph fingerprint equals the editor's");
  check(text_of(manifest, "source_input_fingerprint") == kEmptyInputsFingerprint, "inputs fingerprint equals the editor's");
  check(read_json(run_dir / "actions.json").is_array(), "actions.json is an array");
  for (const char* folder : {"01-subject", "02-action", "03-message"}) {
    for (const char* file : {"preflight.json", "stdout.txt", "stderr.txt"}) {
      check(fs::is_regular_file(run_dir / "nodes" / folder / file), fmt::format("node file {}/{}", folder, file));
    }
  }
  auto events = events_of(run_dir);
  long long last = 0;
  bool ordered = !events.empty();
  for (const auto& event : events) {
    ordered = ordered && event.is_object() && event.value("sequence", 0LL) == last + 1;
    last = event.is_object() ? event.value("sequence", 0LL) : last;
  }
  check(ordered, "events are JSON lines numbered from 1");
  check(has_event(events, "node_progress") && has_event(events, "run_finished"), "progress and finish events are logged");
}

void check_cancel_and_resume(const fs::path& work, const std::string& runtime) {
  fs::path run_dir = work / "runs" / "cancelled";
  fs::path capture = work / ".capture-cancel";
  pid_t pid = spawn(runtime, {"graph", "run", "workflow.json", "--inputs-json", "inputs.json", "--run-dir", run_dir.string(), "--json"},
                    {{"FAKE_VORN_RUN_DELAY_MS", "60000"}}, work, capture);
  for (int i = 0; i < 500 && !fs::exists(run_dir / "events.jsonl"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ofstream(run_dir / "cancel.request") << "2026-01-01T00:00:00+00:00";
  Outcome cancelled = finish(pid, capture);
  check(cancelled.exit_code == 130, "a run stops with status 130 once cancel.request appears");
  check(text_of(read_json(run_dir / "run.json"), "state") == "cancelled", "a cancelled run's manifest says cancelled");

  fs::path resumed = work / "runs" / "resumed";
  Env once = {{"FAKE_VORN_FAIL_NODE", "action"}, {"FAKE_VORN_FAIL_NODE_ONCE", "1"}};
  std::vector<std::string> args = {"graph", "run", "workflow.json", "--inputs-json", "inputs.json", "--run-dir", resumed.string(), "--json"};
  Outcome failed = run(work, runtime, args, once);
  check(failed.exit_code == 1 && failed.err.find("node action failed") != std::string::npos, "a failing node fails the run");
  args.insert(args.end() - 1, "--resume");
  Outcome again = run(work, runtime, args, once);
  check(again.exit_code == 0 && message_of(resumed) == "Graph Ostrel runs locally.", "a resumed run finishes");
  check(has_event(events_of(resumed), "node_cached"), "a resumed run keeps its finished nodes");
}

void check_remote(const fs::path& work, const std::string& runtime) {
  Env env = {{"FAKE_VORN_STATE_DIR", (work / "state").string()}};
  fs::path run_dir = work / "runs" / "remote";
  Outcome submitted = run(work, runtime, {"graph", "submit", "workflow.json", "--executor", "ssh:gpu-box", "--inputs-json", "inputs.json",
                                          "--run-dir", run_dir.string(), "--json"}, env);
  Json reply = submitted.json();
  std::string reference = reply.is_object() ? text_of(reply["remote"], "reference") : "";
  check(submitted.exit_code == 0 && reference.rfind("ssh://", 0) == 0, "a submission answers an ssh:// reference");
  std::vector<std::string> states;
  for (int i = 0; i < 5; ++i) states.push_back(text_of(run(work, runtime, {"run", "inspect", reference, "--json"}, env).json(), "state"));
  check(states == std::vector<std::string>{"queued", "assigned", "running", "finished", "finished"}, "remote state advances per inspection");
  Outcome fetched = run(work, runtime, {"run", "fetch", reference, "--into", run_dir.string(), "--json"}, env);
  check(fetched.exit_code == 0 && message_of(run_dir) == "Graph Ostrel runs locally.", "fetch brings the outputs into the run folder");
  check(run(work, runtime, {"run", "inspect", "ssh://gpu-box/runs/000000000000", "--json"}, env).exit_code == 1, "unknown references fail");
}

void check_probes_and_pulls(const fs::path& work, const std::string& runtime) {
  Env env = {{"FAKE_VORN_STATE_DIR", (work / "state").string()}};
  Json catalog = run(work, runtime, {"graph", "catalog", "--json"}, env).json();
  check(catalog.is_object() && catalog["graph_schema_version"].is_number_integer() && catalog["graph_schema_version"] == 1 &&
            text_of(catalog, "graph_kind") == "vorn.run/workflow-graph" && catalog["nodes"].is_array(),
        "the catalog speaks the graph contract");
  Json fractional = run(work, runtime, {"graph", "catalog", "--json"}, {{"FAKE_VORN_CATALOG", "schema-float"}}).json();
  check(fractional.is_object() && fractional["graph_schema_version"].is_number_float(), "the schema-float catalog writes 1.0");
  check(run(work, runtime, {"graph", "catalog", "--json"}, {{"FAKE_VORN_CATALOG", "text"}}).json().is_null(), "the text catalog is not JSON");
  Outcome noisy = run(work, runtime, {"--version"}, {{"FAKE_VORN_STDERR_BYTES", "70000"}});
  check(noisy.err.size() == 70000 && noisy.err.substr(noisy.err.size() - 3) == "\xe2\x82\xac", "70,000 bytes of standard error end on a whole character");
  Outcome pull = run(work, runtime, {"model", "pull", "video-lite-v1"}, env);
  check(pull.exit_code == 0 && pull.err.find("\rDownloading") != std::string::npos && !pull.out.empty(), "a model pull redraws its progress");
  check(run(work, runtime, {"model", "pull", "image-xl-licensed"}, env).exit_code == 3, "a licensed model needs acceptance");
}

void check_tools(const fs::path& work, const std::string& runtime, const std::string& tools) {
  Json graph = Json::parse(kVerificationGraph);
  Json program = {{"schema_version", 1},
                  {"kind", "vorn.run/workflow-program"},
                  {"name", "Local verification"},
                  {"inputs", Json::object()},
                  {"modules", {{"workflow", {{"parameters", Json::array()}, {"nodes", graph["nodes"]}, {"outputs", graph["outputs"]}}}}},
                  {"steps", {{{"id", "workflow"}, {"module", "workflow"}, {"arguments", Json::object()}}}},
                  {"outputs", {{"message", {{"$ref", "steps.workflow.outputs.message"}}}}}};
  std::ofstream(work / "program.json") << program.dump();
  Outcome compiled = run(work, tools, {"graph", "compile", (work / "program.json").string(), "--output", (work / "compiled.json").string(),
                                       "--report-output", (work / "report.json").string(), "--json"});
  check(compiled.exit_code == 0 && read_json(work / "report.json").is_object(), "a program compiles: " + compiled.err);
  fs::path run_dir = work / "runs" / "compiled";
  run(work, runtime, {"graph", "run", "compiled.json", "--inputs-json", "inputs.json", "--run-dir", run_dir.string(), "--json"});
  check(message_of(run_dir) == "Graph Ostrel runs locally.", "the compiled graph runs like the original");
  Outcome missing = run(work, tools, {"graph", "templates", "export", "portrait-batch", "--output", (work / "t.json").string(), "--json"},
                        {{"FAKE_VORN_TOOLS_NO_OUTPUT", "1"}});
  check(missing.exit_code == 0 && !fs::exists(work / "t.json"), "the no-output scenario writes nothing");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: fakes-check <fake-vorn-run> <fake-vorn-dataset-tools>\n");
    return 2;
  }
  std::string runtime = fs::absolute(argv[1]).string();
  std::string tools = fs::absolute(argv[2]).string();
  fs::path work = fs::temp_directory_path() / fmt::format("fakes-check-{}", ::getpid());
  fs::create_directories(work);
  std::ofstream(work / "workflow.json") << kVerificationGraph;
  std::ofstream(work / "inputs.json") << "{}";
  check_local_run(work, runtime);
  check_cancel_and_resume(work, runtime);
  check_remote(work, runtime);
  check_probes_and_pulls(work, runtime);
  check_tools(work, runtime, tools);
  std::error_code ec;
  if (failures == 0) fs::remove_all(work, ec);
  else fmt::print(stderr, "work folder kept: {}\n", work.string());
  return failures == 0 ? 0 : 1;
}
