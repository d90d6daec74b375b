// The backend against hostile input, a hostile runtime and crashes, through ostrel-harness: what
// used to end the process, leave it stuck or echo input whole.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/fd.hpp"
#include "support/blackbox.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using blackbox::Environment;
using blackbox::Harness;
using testing::fake_runtime;
using testing::fake_workflow_tools;
using testing::TempDir;
using testing::write_text;

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Not yet ended: no longer a child of ours, so a zombie counts as ended.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  const auto state = fields.rfind(") ");
  return state != std::string::npos && fields[state + 2] != 'Z';
}

// A connection to the harness that the test holds open, sending what it likes when it likes.
class HeldConnection {
 public:
  explicit HeldConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd_ || ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the harness");
    }
  }

  // False when the harness did not take them all (it closed the connection).
  bool send(std::string_view bytes) const {
    return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Whether the harness has sent anything or closed the connection.
  bool answered() const {
    pollfd polled{fd_.get(), POLLIN, 0};
    return ::poll(&polled, 1, 0) != 0;
  }
  // What the harness sent until it closed the connection; none when it is still open at
  // `deadline`.
  std::optional<std::string> until_closed(std::chrono::steady_clock::time_point deadline) const {
    std::string received;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd polled{fd_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) == 0) return std::nullopt;
      char buffer[4096];
      const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
      if (got <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  platform::UniqueFd fd_;
};

Json text_graph() {
  return Json::parse(R"({
    "schema_version": 1, "kind": "vorn.run/workflow-graph", "name": "Hardening", "inputs": {},
    "nodes": [{"id": "hello", "kind": "text.value", "arguments": {"value": "hi"}}],
    "outputs": {"message": {"$ref": "nodes.hello.outputs.text"}}
  })");
}

class Hardening : public ::testing::Test {
 protected:
  void SetUp() override {
    blackbox::write_config(app_data(), fake_runtime(), fake_workflow_tools());
  }

  fs::path app_data() const { return dir.path() / "app-data"; }
  fs::path workspace() const { return fs::canonical(app_data() / "workspace"); }

  fs::path args_log() const { return dir.path() / "args.jsonl"; }

  Harness start(Environment environment = {}, const std::vector<std::string>& args = {}) const {
    environment.emplace("FAKE_VORN_STATE_DIR", (dir.path() / "fake-state").string());
    environment.emplace("FAKE_VORN_ARGS_LOG", args_log().string());
    return Harness(app_data(), environment, args);
  }

  // Inspects the run until `done` holds for its state; the last reply.
  static Json wait_for_run(const Harness& harness, const std::string& id,
                           const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      Json run = harness.ok("ostrel_inspect_run", {{"value", id}});
      if (done(run["state"].get<std::string>())) return run;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "run " << id << " stayed " << run["state"];
        return run;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  TempDir dir;
};

// ---- JSON nested deeper than the limit ----

TEST_F(Hardening, DeepIpcBodiesAreRefusedAndTheHarnessGoesOn) {
  Harness harness = start();
  // Deep enough to overflow the stack when copied or written recursively.
  const std::string deep = nested_arrays(100000);
  const std::string graph_prefix =
      R"({"schema_version":1,"kind":"vorn.run/workflow-graph","nodes":)";
  for (const auto& [command, body] : {
           std::pair{"ostrel_save_project",
                     R"({"request":{"path":"deep","graph":)" + graph_prefix + deep + "}}}"},
           std::pair{"ostrel_start_run", R"({"request":{"graph":)" + graph_prefix + deep + "}}}"},
           std::pair{"ostrel_export_project",
                     R"({"request":{"graph":)" + graph_prefix + deep + "}}}"},
       }) {
    auto reply = harness.post_raw(std::string("/ipc/") + command, body, harness.token());
    EXPECT_EQ(reply.status, 400) << command;
    auto text = reply.json();
    ASSERT_TRUE(text && text->is_string()) << command << ": " << reply.body;
    EXPECT_THAT(text->get<std::string>(),
                StartsWith("invalid IPC arguments: nested deeper than 512 levels at line 1 column "))
        << command;
  }
  EXPECT_EQ(harness.ok("ostrel_projects")["projects"], Json::array());
  EXPECT_EQ(harness.ok("ostrel_list_runs")["runs"], Json::array());
}

// ---- bodies larger than the limit ----

TEST_F(Hardening, IpcBodiesOverTheLimitAreRefusedBeforeTheyAreDecoded) {
  constexpr std::size_t limit = std::size_t{64} << 20;
  const std::string too_large = "IPC arguments are too large: a body may hold at most 64 MiB";
  Harness harness = start();
  // ostrel_status takes no argument: only the body's size can make it fail.
  const auto padded = [](std::size_t size) {
    std::string body = "{}";
    body.resize(size, ' ');
    return body;
  };
  struct Sent {
    int status = 0;
    std::string body;
  };
  // With a declared length, or chunked as it is produced (no length known in advance).
  const auto send = [&](const std::string& body, bool chunked) {
    httplib::Client client(harness.url());
    client.set_read_timeout(120, 0);
    client.set_write_timeout(120, 0);
    const httplib::Headers headers{{"X-Ostrel-Token", harness.token()}};
    httplib::Result result =
        chunked ? client.Post("/ipc/ostrel_status", headers,
                              [&body](std::size_t offset, httplib::DataSink& sink) {
                                const std::size_t count = std::min<std::size_t>(1 << 20, body.size() - offset);
                                sink.write(body.data() + offset, count);
                                if (offset + count == body.size()) sink.done();
                                return true;
                              },
                              "application/json")
                : client.Post("/ipc/ostrel_status", headers, body, "application/json");
    if (!result) return Sent{0, httplib::to_string(result.error())};
    auto text = Json::parse(result->body, nullptr, false);
    if (text.is_string()) return Sent{result->status, text.get<std::string>()};
    return Sent{result->status, text.is_object() ? text.value("app_version", "") : result->body};
  };
  struct Case {
    std::size_t size;
    bool chunked;
    Sent expected;
  };
  for (const auto& [size, chunked, expected] : {
           Case{limit, false, {200, "0.3.5"}},
           Case{limit + 1, false, {400, too_large}},
           Case{100 << 20, false, {400, too_large}},
           Case{2, true, {200, "0.3.5"}},
           Case{limit + 1, true, {400, too_large}},
       }) {
    const Sent sent = send(padded(size), chunked);
    EXPECT_EQ(sent.status, expected.status) << size << (chunked ? " chunked" : "");
    EXPECT_EQ(sent.body, expected.body) << size << (chunked ? " chunked" : "");
  }

  // A form the server parses itself is no JSON body either.
  httplib::Client client(harness.url());
  auto form = client.Post("/ipc/ostrel_status", {{"X-Ostrel-Token", harness.token()}},
                          httplib::MultipartFormDataItems{{"request", "{}", "", ""}});
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 400);
  EXPECT_EQ(Json::parse(form->body, nullptr, false),
            Json("invalid IPC arguments: a multipart form is not one JSON document"));

  // Several at once, as the page could send them; the harness answers each and goes on.
  const std::string over = padded(100 << 20);
  std::vector<std::future<Sent>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [&, chunked = i % 2 == 1] { return send(over, chunked); }));
  }
  for (auto& call : calls) {
    const Sent sent = call.get();
    EXPECT_EQ(sent.status, 400);
    EXPECT_EQ(sent.body, too_large);
  }
  EXPECT_EQ(harness.ok("ostrel_projects")["projects"], Json::array());
}

TEST_F(Hardening, DeepRuntimeAndToolsOutputIsRefused) {
  const std::string deep = nested_arrays(600);
  const std::string refused = "nested deeper than 512 levels at line 1 column 513";
  Harness harness = start({{"FAKE_VORN_STDOUT_GRAPH_CATALOG", deep},
                           {"FAKE_VORN_STDOUT_GRAPH_RUN", deep},
                           {"FAKE_VORN_STDOUT_PLUGIN_LIST", deep},
                           {"FAKE_VORN_TOOLS_STDOUT_COMFY_INSPECT", deep}});
  EXPECT_EQ(harness.error("ostrel_catalog"), "invalid command output JSON: " + refused);
  EXPECT_EQ(harness.ok("ostrel_status")["vorn_run"]["error"],
            "invalid graph catalog JSON: " + refused);
  EXPECT_EQ(harness.error("ostrel_setup_plugin", {{"request", {{"id", "acme.denoise"}}}}), refused);
  EXPECT_EQ(harness.error("ostrel_inspect_comfy", {{"request", {{"workflow", nullptr}}}}),
            "invalid command output JSON: " + refused);

  Json run = harness.ok("ostrel_start_run", {{"request", {{"graph", text_graph()}}}});
  Json ended = wait_for_run(harness, run["id"], [](const std::string& state) {
    return state == "failed" || state == "finished";
  });
  EXPECT_EQ(ended["state"], "failed");
  EXPECT_EQ(ended["stderr"], "invalid run output JSON: " + refused);
}

TEST_F(Hardening, DeepWorkspaceFilesAreRefused) {
  const std::string deep = nested_arrays(600);
  write_text(workspace() / "flows/deep.workflow.json", compact_json(text_graph()));
  write_text(workspace() / "flows/deep.inputs.json", deep);
  Json record = {{"id", "deep-run"},     {"executor", "local"},  {"state", "finished"},
                 {"created_at", "x"},    {"updated_at", "x"},    {"graph_path", "/g"},
                 {"inputs_path", "/i"},  {"result", Json::array()},
                 {"run_directory", (workspace() / "runs/deep").string()}};
  std::string record_text = compact_json(record);
  record_text.replace(record_text.find("[]"), 2, deep);
  write_text(workspace() / ".vorn-graph-ostrel/run-records/deep-run.json", record_text);
  {
    Harness harness = start();
    EXPECT_EQ(harness.error("ostrel_load_project", {{"value", "flows/deep"}}),
              "invalid workflow inputs JSON: nested deeper than 512 levels at line 1 column 513");
    // A record file that cannot be read is skipped, as a damaged one is.
    EXPECT_EQ(harness.ok("ostrel_list_runs")["runs"], Json::array());
  }

  write_text(app_data() / "config.json", R"({"schema_version": 1, "extra": )" + deep + "}");
  auto started = blackbox::run_program(blackbox::harness_binary(), {"--app-data", app_data().string()});
  EXPECT_EQ(started.status, 1);
  EXPECT_EQ(started.stderr_text, "nested deeper than 512 levels at line 1 column 543\n");
}

// ---- children that hang or print without end ----

TEST_F(Hardening, HangingProbesAreStoppedAndLongWorkIsNot) {
  Harness harness = start({{"FAKE_VORN_DELAY_MS_VERSION", "60000"},
                           {"FAKE_VORN_DELAY_MS_MODEL_LIST", "60000"},
                           {"FAKE_VORN_DELAY_MS_EXECUTOR_PROBE", "60000"},
                           {"FAKE_VORN_DELAY_MS_GRAPH_RUN", "1500"}},
                          {"--probe-time-limit-ms", "500"});
  const auto began = std::chrono::steady_clock::now();
  Json status = harness.ok("ostrel_status");
  EXPECT_EQ(status["vorn_run"]["available"], false);
  EXPECT_EQ(status["vorn_run"]["error"],
            "`fake-vorn-run --version` did not answer within 500 ms and was stopped");
  EXPECT_EQ(harness.error("ostrel_models"),
            "`fake-vorn-run model list` did not answer within 500 ms and was stopped");
  EXPECT_EQ(harness.error("ostrel_executor_probe", {{"value", "ssh:gpu-box"}}),
            "`fake-vorn-run executor probe` did not answer within 500 ms and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));

  Json run = harness.ok("ostrel_start_run", {{"request", {{"graph", text_graph()}}}});
  Json ended = wait_for_run(harness, run["id"], [](const std::string& state) {
    return state == "failed" || state == "finished";
  });
  EXPECT_EQ(ended["state"], "finished") << ended["stderr"];
}

// The process group of the last call whose arguments begin with `words`, from a fake's log
// (the child leads its own group); none when there was no such call.
std::optional<pid_t> last_call_group(const fs::path& log, const std::vector<std::string>& words) {
  std::optional<pid_t> group;
  for (const std::string& line : testing::read_lines(log)) {
    if (line.empty()) continue;
    const Json call = Json::parse(line);
    const auto argv = call.at("argv").get<std::vector<std::string>>();
    if (argv.size() >= words.size() && std::equal(words.begin(), words.end(), argv.begin())) {
      group = call.at("pid").get<pid_t>();
    }
  }
  return group;
}

// Each command that asks the runtime or the workflow tools a question answers within its bound
// when the child never ends (nor a descendant holding its pipes), and the child's whole group
// is ended before the answer. Each bound is shortened to a length of its own, so the message
// shows which one applied; the probe's stays long enough for the plugin list that must answer.
TEST_F(Hardening, CommandsWhoseChildNeverAnswersAnswerWithinTheirBound) {
  const fs::path tools_log = dir.path() / "tools-args.jsonl";
  Environment environment = {{"FAKE_VORN_TOOLS_ARGS_LOG", tools_log.string()}};
  for (const char* key : {"GRAPH_VALIDATE", "GRAPH_PREFLIGHT", "RUN_INSPECT", "RUN_RETRY",
                          "RUN_CANCEL", "PLUGIN_INSTALL"}) {
    environment.emplace(std::string("FAKE_VORN_HANG_") + key, "1");
  }
  for (const char* key : {"TEMPLATES_LIST", "TEMPLATES_EXPORT", "TEMPLATES_PUBLISH",
                          "COMFY_INSPECT", "COMFY_IMPORT", "COMPILE"}) {
    environment.emplace(std::string("FAKE_VORN_TOOLS_HANG_") + key, "1");
  }
  Harness harness = start(environment, {"--probe-time-limit-ms", "3000",
                                        "--question-time-limit-ms", "700",
                                        "--remote-request-time-limit-ms", "800",
                                        "--tools-work-time-limit-ms", "900"});
  // Without the bounds a call never answers: count it unanswered long before the harness would.
  harness.set_read_timeout(std::chrono::seconds(60));

  // A remote run, waited for through the listing: an inspection would ask the hanging runtime.
  Json remote = harness.ok("ostrel_start_run",
                           {{"request", {{"graph", text_graph()}, {"executor", "ssh:gpu-box"}}}});
  const std::string id = remote["id"];
  auto listed_state = [&] {
    const Json listing = harness.ok("ostrel_list_runs");
    for (const Json& run : listing["runs"]) {
      if (run["id"] == id) return run["state"].get<std::string>();
    }
    return std::string();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (listed_state() != "queued" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(listed_state(), "queued");

  const Json graph = text_graph();
  const Json comfy = {{"6", {{"class_type", "CLIPTextEncode"}, {"inputs", {{"text", "a lighthouse"}}}}},
                      {"9", {{"class_type", "SaveImage"}, {"inputs", Json::object()}}}};
  const Json program = {{"schema_version", 1}, {"kind", "vorn.run/workflow-program"},
                        {"name", "P"}, {"modules", Json::object()}, {"steps", Json::array()}};
  const auto late = [](const std::string& command, const std::string& time) {
    return "`" + command + "` did not answer within " + time + " and was stopped";
  };
  struct Case {
    std::string command;
    Json args;
    bool tools;
    std::vector<std::string> words;  // how the call begins in the fake's log
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ostrel_check", {{"request", {{"mode", "validate"}, {"graph", graph}}}}, false,
       {"graph", "validate"}, late("fake-vorn-run graph validate", "700 ms")},
      {"ostrel_check", {{"request", {{"mode", "preflight"}, {"graph", graph}}}}, false,
       {"graph", "preflight"}, late("fake-vorn-run graph preflight", "3 s")},
      {"ostrel_inspect_run", {{"value", id}}, false, {"run", "inspect"},
       late("fake-vorn-run run inspect", "700 ms")},
      {"ostrel_retry_run", {{"value", id}}, false, {"run", "retry"},
       late("fake-vorn-run run retry", "800 ms")},
      {"ostrel_setup_plugin", {{"request", {{"id", "acme.denoise"}}}}, false,
       {"plugin", "install"}, late("fake-vorn-run plugin install", "700 ms")},
      {"ostrel_templates", Json::object(), true, {"graph", "templates", "list"},
       late("fake-vorn-dataset-tools graph templates list", "700 ms")},
      {"ostrel_load_template", {{"value", "portrait-batch"}}, true,
       {"graph", "templates", "export"},
       late("fake-vorn-dataset-tools graph templates export", "900 ms")},
      {"ostrel_publish_template",
       {{"request",
         {{"graph", graph}, {"template_id", "held"}, {"title", "Held"}, {"description", "d"}}}},
       true, {"graph", "templates", "publish"},
       late("fake-vorn-dataset-tools graph templates publish", "900 ms")},
      {"ostrel_inspect_comfy", {{"request", {{"workflow", comfy}}}}, true,
       {"graph", "comfy", "inspect"}, late("fake-vorn-dataset-tools graph comfy inspect", "700 ms")},
      {"ostrel_import_comfy", {{"request", {{"workflow", comfy}, {"model", "image-krea2-turbo"}}}},
       true, {"graph", "comfy", "import"},
       late("fake-vorn-dataset-tools graph comfy import", "900 ms")},
      {"ostrel_compile_program", {{"request", {{"program", program}}}}, true,
       {"graph", "compile"}, late("fake-vorn-dataset-tools graph compile", "900 ms")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.error);
    const blackbox::Answer answer = harness.call(c.command, c.args);
    ASSERT_NE(answer.status, 0) << "no answer: " << answer.body;
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_EQ(answer.json().value_or(Json()), Json(c.error));
    const auto group = last_call_group(c.tools ? tools_log : args_log(), c.words);
    ASSERT_TRUE(group) << "the command never started its child";
    EXPECT_FALSE(testing::group_outlives(*group)) << "the child's group outlived the answer";
  }

  // A remote cancel whose request gets no answer still cancels: its outcome never counted.
  const blackbox::Answer cancelled = harness.call("ostrel_cancel_run", {{"value", id}});
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  EXPECT_EQ(cancelled.json().value_or(Json())["state"], "cancelled");
  const auto group = last_call_group(args_log(), {"run", "cancel"});
  ASSERT_TRUE(group) << "the remote cancel was never asked";
  EXPECT_FALSE(testing::group_outlives(*group));
  Json run = harness.ok("ostrel_inspect_run", {{"value", id}});
  EXPECT_EQ(run["state"], "cancelled");
  EXPECT_EQ(run["history"].back()["kind"], "cancelled");
}

TEST_F(Hardening, OutputPastTheLimitIsNotStored) {
  Harness harness = start({{"FAKE_VORN_STDOUT_BYTES_GRAPH_CATALOG", "300000"},
                           {"FAKE_VORN_STDOUT_BYTES_GRAPH_RUN", "300000"}},
                          {"--output-limit-bytes", "100000"});
  EXPECT_EQ(harness.error("ostrel_catalog"),
            "`fake-vorn-run graph catalog` printed more than 100000 bytes on standard output and "
            "was stopped");
  Json run = harness.ok("ostrel_start_run", {{"request", {{"graph", text_graph()}}}});
  Json ended = wait_for_run(harness, run["id"], [](const std::string& state) {
    return state == "failed" || state == "finished";
  });
  EXPECT_EQ(ended["state"], "failed");
  EXPECT_EQ(ended["stderr"],
            "`fake-vorn-run graph run` printed more than 100000 bytes on standard output and was "
            "stopped");
  const fs::path record =
      workspace() / ".vorn-graph-ostrel/run-records" / (run["id"].get<std::string>() + ".json");
  EXPECT_LT(fs::file_size(record), 100000u);
}

// ---- values that would become options of the runtime ----

TEST_F(Hardening, OptionLikeValuesNeverReachACommandLine) {
  Harness harness = start();
  Json remote = harness.ok("ostrel_start_run",
                           {{"request", {{"graph", text_graph()}, {"executor", "ssh:gpu-box"}}}});
  wait_for_run(harness, remote["id"], [](const std::string& state) { return state == "queued"; });
  const Json graph = text_graph();
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ostrel_model_pull", {{"request", {{"target", "--help"}}}}, "invalid model id: --help"},
      {"ostrel_model_pull", {{"request", {{"target", "..."}}}}, "invalid model id: ..."},
      {"ostrel_model_preflight", {{"request", {{"target", "-x"}}}}, "invalid model id: -x"},
      {"ostrel_setup_plugin", {{"request", {{"id", "--help"}}}}, "invalid model id: --help"},
      {"ostrel_executor_probe", {{"value", "--help"}}, "invalid executor reference: --help"},
      {"ostrel_executor_probe", {{"value", ".."}}, "invalid executor reference: .."},
      {"ostrel_start_run", {{"request", {{"graph", graph}, {"executor", "--help"}}}},
       "invalid executor reference: --help"},
      {"ostrel_check",
       {{"request", {{"mode", "preflight"}, {"graph", graph}, {"executor", "--help"}}}},
       "invalid executor reference: --help"},
      {"ostrel_compare_preflight", {{"request", {{"graph", graph}, {"executors", {"local", "-v"}}}}},
       "invalid executor reference: -v"},
      {"ostrel_import_comfy", {{"request", {{"workflow", Json::object()}, {"model", "--help"}}}},
       "invalid model name: --help"},
      {"ostrel_fetch_run", {{"request", {{"id", remote["id"]}, {"artifact_names", {"--help"}}}}},
       "invalid artifact name: --help"},
      {"ostrel_fetch_run", {{"request", {{"id", remote["id"]}, {"artifact_names", {"../escape-a"}}}}},
       "invalid artifact name: ../escape-a"},
      {"ostrel_fetch_run", {{"request", {{"id", remote["id"]}, {"artifact_names", {"a/b"}}}}},
       "invalid artifact name: a/b"},
      {"ostrel_fetch_run", {{"request", {{"id", remote["id"]}, {"artifact_names", {"a\\b"}}}}},
       "invalid artifact name: a\\b"},
      {"ostrel_fetch_run", {{"request", {{"id", remote["id"]}, {"artifact_names", {"~"}}}}},
       "invalid artifact name: ~"},
      {"ostrel_fetch_run", {{"request", {{"id", remote["id"]}, {"artifact_names", {"~root"}}}}},
       "invalid artifact name: ~root"},
      {"ostrel_publish_template",
       {{"request",
         {{"graph", graph}, {"template_id", "t"}, {"title", "--help"}, {"description", "d"}}}},
       "invalid template title: --help"},
      {"ostrel_publish_template",
       {{"request",
         {{"graph", graph}, {"template_id", "t"}, {"title", "T"}, {"description", "d"},
          {"tags", {"ok", "--output-dir=/tmp"}}}}},
       "invalid template tag: --output-dir=/tmp"},
      {"ostrel_executor_probe", {{"value", std::string("ssh:a\0--help", 12)}},
       std::string("invalid executor reference: ssh:a\0--help", 40)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness.error(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  }
  for (const auto& line : testing::read_lines(args_log())) {
    EXPECT_EQ(line.find("--help"), std::string::npos) << line;
  }
}

// ---- error texts that quote the input ----

TEST_F(Hardening, ErrorTextsQuoteAtMostTwoHundredCharacters) {
  Harness harness = start();
  const std::string big(1'000'000, 'x');
  const std::string cut = std::string(200, 'x') + "\u2026";
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ostrel_inspect_run", {{"value", big}}, "unknown Ostrel run: " + cut},
      {"ostrel_load_project", {{"value", big}}, "invalid project path: " + cut},
      {"ostrel_load_project", {{"value", "a" + big}}, "invalid project path: a" + cut.substr(1)},
      {"ostrel_inspect_model_pull", {{"value", big}}, "no model install is tracked for " + cut},
      {"ostrel_model_pull", {{"request", {{"target", big}}}}, "invalid model id: " + cut},
      {"ostrel_load_template", {{"value", big}}, "invalid template id: " + cut},
      {"ostrel_executor_probe", {{"value", "-" + big}}, "invalid executor reference: -" + cut.substr(1)},
      {"ostrel_configure",
       {{"request", {{"workspace", "w"}, {"vorn_run_command", "r"}, {"onboarding_complete", big}}}},
       "invalid args `request` for command `ostrel_configure`: invalid type: string \"" + cut +
           "\", expected a boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness.error(c.command, c.args), c.error) << c.command;
  }
  auto unknown = harness.call(std::string(5000, 'x'));  // as long as a request line may be
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json().value(), "Command " + cut + " not found");
  auto unterminated = harness.post_raw("/ipc/ostrel_status", "{\"a\": \"" + big, harness.token());
  EXPECT_EQ(unterminated.status, 400);
  EXPECT_LT(unterminated.body.size(), 400u) << unterminated.body.substr(0, 400);
}

// ---- a key given twice ----

TEST_F(Hardening, AConfigureRequestWithAKeyTwiceIsRefused) {
  Harness harness = start();
  const std::string before = testing::read_text(app_data() / "config.json");
  const std::string body = R"({"request":{"workspace":")" + (dir.path() / "elsewhere").string() +
                           R"(","vorn_run_command":")" + fake_runtime().string() +
                           R"(","workspace":")" + workspace().string() + R"("}})";
  auto reply = harness.post_raw("/ipc/ostrel_configure", body, harness.token());
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.json().value(),
            "invalid args `request` for command `ostrel_configure`: duplicate field `workspace`");
  EXPECT_EQ(testing::read_text(app_data() / "config.json"), before);
}

// ---- after a kill -9 ----

TEST_F(Hardening, AfterAKillNoRunStaysActiveAndOldTemporariesGo) {
  std::string id;
  const fs::path records = workspace() / ".vorn-graph-ostrel/run-records";
  {
    Harness harness = start({{"FAKE_VORN_RUN_DELAY_MS", "60000"}});
    Json run = harness.ok("ostrel_start_run", {{"request", {{"graph", text_graph()}}}});
    id = run["id"];
    wait_for_run(harness, id, [](const std::string& state) { return state == "running"; });
    // What writers killed between creating and renaming leave: whole older versions of records.
    Json ghost = harness.ok("ostrel_inspect_run", {{"value", id}});
    for (const char* name : {".tmpAb12Cd", ".tmpFresh1"}) {
      ghost["id"] = std::string("ghost") + name;
      ghost["graph_path"] = "/g";
      ghost["inputs_path"] = "/i";
      write_text(records / name, ghost.dump(2));
    }
    fs::last_write_time(records / ".tmpAb12Cd",
                        fs::file_time_type::clock::now() - std::chrono::minutes(10));
    ASSERT_EQ(::kill(harness.pid(), SIGKILL), 0);
    EXPECT_EQ(harness.stop(), -1);
  }
  // The runtime's process ends with the application.
  for (const auto& line : testing::read_lines(args_log())) {
    const Json call = Json::parse(line);
    if (call["argv"].size() < 2 || call["argv"][1] != "run") continue;
    const pid_t pid = call["pid"];
    ::kill(pid, SIGKILL);
    while (alive(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  Harness harness = start();
  Json run = harness.ok("ostrel_inspect_run", {{"value", id}});
  EXPECT_EQ(run["state"], "failed");
  EXPECT_EQ(run["stderr"], "the application ended while this run was active");
  Json runs = harness.ok("ostrel_list_runs")["runs"];
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["id"], id);
  EXPECT_FALSE(fs::exists(records / ".tmpAb12Cd"));
  EXPECT_TRUE(fs::exists(records / ".tmpFresh1"));  // young: another writer's, perhaps

  // Failed, the run can be resumed.
  harness.ok("ostrel_resume_run", {{"value", id}});
  Json resumed = wait_for_run(harness, id, [](const std::string& state) {
    return state == "finished" || state == "failed";
  });
  EXPECT_EQ(resumed["state"], "finished") << resumed["stderr"];
}

// Files and sizes under `folder`, to see whether anything wrote there.
std::map<std::string, std::uintmax_t> folder_snapshot(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = entry.file_size();
  }
  return files;
}

TEST_F(Hardening, AKilledApplicationLeavesNoRuntimeBehind) {
  // A launcher that runs the runtime as its own child: only the launcher is the application's.
  const fs::path launcher = dir.path() / "launcher.sh";
  write_text(launcher, "#!/bin/sh\n" + testing::shell_quote(fake_runtime().string()) + " \"$@\"\n");
  fs::permissions(launcher, fs::perms::owner_all);
  for (const fs::path& runtime : {fake_runtime(), launcher}) {
    SCOPED_TRACE(runtime.filename().string());
    blackbox::write_config(app_data(), runtime, fake_workflow_tools());
    fs::remove(args_log());
    // One node of 30 s in 300 steps: the runtime writes a progress event every 100 ms, and
    // would still be at it when the wait for its end gives up.
    Harness harness =
        start({{"FAKE_VORN_RUN_DELAY_MS", "30000"}, {"FAKE_VORN_PROGRESS_STEPS", "300"}});
    Json run = harness.ok("ostrel_start_run", {{"request", {{"graph", text_graph()}}}});
    const fs::path run_dir = run["run_directory"].get<std::string>();
    wait_for_run(harness, run["id"], [&](const std::string& state) {
      return state == "running" && fs::exists(run_dir / "events.jsonl");
    });
    pid_t runtime_pid = -1;
    for (const auto& line : testing::read_lines(args_log())) {
      const Json call = Json::parse(line);
      if (call["argv"].size() >= 2 && call["argv"][1] == "run") runtime_pid = call["pid"];
    }
    ASSERT_GT(runtime_pid, 0);
    ASSERT_EQ(::kill(harness.pid(), SIGKILL), 0);
    EXPECT_EQ(harness.stop(), -1);

    ASSERT_FALSE(testing::outlives(runtime_pid)) << "the runtime outlived the application";
    const auto before = folder_snapshot(run_dir);
    // Longer than several progress steps: a runtime still at work would have written meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(folder_snapshot(run_dir), before);
    EXPECT_FALSE(fs::exists(run_dir / "outputs"));
  }
}

TEST_F(Hardening, AnAssetImportCutShortLeavesNoTruncatedAsset) {
  const fs::path source = dir.path() / "big.bin";
  {
    std::ofstream out(source, std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 128; ++i) out << chunk;
  }
  const auto size = fs::file_size(source);
  const fs::path assets = workspace() / "assets";
  for (int attempt = 0; attempt < 3; ++attempt) {
    Harness harness = start();
    const auto batches = std::distance(fs::directory_iterator(assets), fs::directory_iterator());
    std::thread importing([&] {
      (void)harness.call("ostrel_import_assets", {{"request", {{"paths", {source.string()}}}}});
    });
    // Killed as soon as the copy has begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::distance(fs::directory_iterator(assets), fs::directory_iterator()) == batches &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(::kill(harness.pid(), SIGKILL), 0);
    importing.join();
    harness.stop();
  }
  for (const auto& entry : fs::recursive_directory_iterator(assets)) {
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".tmp")) continue;
    EXPECT_EQ(fs::file_size(entry.path()), size) << entry.path();
  }
}

// Connections that clients open and keep never take the threads other calls need: with 100 that
// send a call's body a byte at a time and 100 that send nothing, a small call is answered while
// every one of them is still held. A connection is closed once it sends nothing for a few
// seconds: a silent one at once, the others once they stop (after the answer that their body
// could not be read). Bounds here only keep a failing harness from holding the test.
TEST_F(Hardening, ConnectionsHeldOpenTakeNoThreadOtherCallsNeed) {
  Harness harness = start();
  harness.set_read_timeout(std::chrono::seconds(60));
  const std::string head = fmt::format(
      "POST /ipc/ostrel_status HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Ostrel-Token: {}\r\n"
      "Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{{",
      harness.port(), harness.token());
  std::vector<HeldConnection> sending, silent;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(sending.emplace_back(harness.port()).send(head));
  for (int i = 0; i < 100; ++i) silent.emplace_back(harness.port());
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      // One that was let go shows below, as answered.
      for (const HeldConnection& connection : sending) (void)connection.send(" ");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  const blackbox::Answer reply = harness.call("ostrel_projects");
  const bool all_held = std::none_of(sending.begin(), sending.end(),
                                     [](const HeldConnection& held) { return held.answered(); });
  stop = true;
  trickle.join();
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_TRUE(all_held) << "a connection that was still sending got an answer";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (const HeldConnection& connection : silent) {
    const auto left = connection.until_closed(deadline);
    ASSERT_TRUE(left) << "a silent connection stayed open";
    EXPECT_EQ(*left, "");
  }
  for (const HeldConnection& connection : sending) {
    const auto left = connection.until_closed(deadline);
    ASSERT_TRUE(left) << "a connection that stopped sending stayed open";
    EXPECT_THAT(*left, StartsWith("HTTP/1.1 400"));
    EXPECT_THAT(*left, HasSubstr("the IPC body could not be read"));
  }
  EXPECT_EQ(harness.ok("ostrel_projects")["projects"], Json::array());
}

}  // namespace
}  // namespace ostrel
