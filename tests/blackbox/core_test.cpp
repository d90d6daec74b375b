// The backend as the UI and the command line reach it: the harness over HTTP, and the real
// binary's one-shot mode.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include <fmt/core.h>

#include <gmock/gmock.h>
#include <httplib.h>
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "support/blackbox.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using blackbox::Environment;
using blackbox::Harness;
using blackbox::HttpReply;
using blackbox::ProgramResult;
using testing::fake_runtime;
using testing::read_text;
using testing::TempDir;
using testing::write_script;
using testing::write_text;

// Every child sees only temporary PATH and HOME folders, so nothing installed on the machine is
// discovered.
class Isolated : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(path_dir());
    fs::create_directories(home());
  }
  fs::path path_dir() const { return dir.path() / "path"; }
  fs::path home() const { return dir.path() / "home"; }
  fs::path app_data() const { return dir.path() / "app-data"; }
  Environment env(Environment extra = {}) const {
    extra.emplace("PATH", path_dir().string());
    extra.emplace("HOME", home().string());
    extra.emplace("FAKE_VORN_STATE_DIR", (dir.path() / "fake-state").string());
    return extra;
  }
  Harness configured_harness(Environment extra = {}) const {
    blackbox::write_config(app_data(), fake_runtime());
    return Harness::start(app_data(), env(std::move(extra)));
  }

  TempDir dir;
};

// ---- the harness protocol and routing ----

using HarnessProtocol = Isolated;

TEST_F(HarnessProtocol, ReadyLineNamesLoopbackUrlAndToken) {
  Harness harness = configured_harness();
  EXPECT_TRUE(std::regex_match(harness.url(), std::regex(R"(http://127\.0\.0\.1:[0-9]+)"))) << harness.url();
  EXPECT_TRUE(std::regex_match(harness.token(), std::regex("[0-9a-f]{32}"))) << harness.token();
  EXPECT_EQ(harness.stop(), 0);  // ends when its standard input closes
}

#if defined(OSTREL_HAVE_UI)
// The embedded files go out as their Brotli bytes to a client that accepts br, decoded to any
// other, and never compressed again (which once took the server over a second a file).
TEST_F(HarnessProtocol, ServesTheEmbeddedFilesInTheEncodingAsked) {
  Harness harness = configured_harness();
  auto get = [&](const std::string& path, const std::string& accept, bool decode) {
    httplib::Client client(harness.url());
    client.set_decompress(decode);
    httplib::Headers headers;
    if (!accept.empty()) headers.emplace("Accept-Encoding", accept);
    auto result = client.Get(path, headers);
    if (!result) throw std::runtime_error("no answer for " + path);
    return *result;
  };

  const httplib::Response page = get("/", "", false);
  ASSERT_EQ(page.status, 200);
  EXPECT_THAT(page.body, HasSubstr("<script src=\"/__ostrel/bridge.js\"></script>"));
  std::smatch script;
  ASSERT_TRUE(std::regex_search(page.body, script, std::regex(R"re(src="(/assets/[^"]+\.js)")re")))
      << page.body;
  const std::string asset = script[1];
  const httplib::Response plain = get(asset, "", false);
  ASSERT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.has_header("Content-Encoding"));

  const struct {
    std::string accept;
    bool brotli;
  } cases[] = {
      {"br", true},          {"gzip, deflate, br", true}, {"BR;q=0.5", true},
      {"*", true},           {"gzip;q=1, *;q=0.1", true}, {"br;q=0", false},
      {"gzip, br;q=0.000", false}, {"*;q=0", false},      {"br;q=0, *", false},
      {"gzip, deflate", false},    {"identity", false},   {"brotli", false},
  };
  for (const auto& c : cases) {
    const httplib::Response raw = get(asset, c.accept, false);
    ASSERT_EQ(raw.status, 200) << c.accept;
    EXPECT_EQ(raw.get_header_value_count("Content-Encoding"), c.brotli ? 1u : 0u) << c.accept;
    if (c.brotli) {
      EXPECT_EQ(raw.get_header_value("Content-Encoding"), "br") << c.accept;
      EXPECT_LT(raw.body.size(), plain.body.size()) << c.accept;
      EXPECT_EQ(get(asset, c.accept, true).body, plain.body) << c.accept;
    } else {
      EXPECT_EQ(raw.body, plain.body) << c.accept;
    }
    // The page carries the bridge's tag, so it always goes out as it stands.
    const httplib::Response index = get("/", c.accept, false);
    EXPECT_FALSE(index.has_header("Content-Encoding")) << c.accept;
    EXPECT_EQ(index.body, page.body) << c.accept;
  }
}
#endif

// Replies go out as they stand, as the desktop carrier sends them, whatever the client accepts:
// compressed as the library does it, a project of a few megabytes took seconds to arrive.
TEST_F(HarnessProtocol, RepliesGoOutUncompressed) {
  Json nodes = Json::array();
  for (int i = 0; i < 2000; ++i) {
    nodes.push_back({{"id", fmt::format("node-{}", i)}, {"kind", "text.value"},
                     {"arguments", {{"value", fmt::format("text of node {}", i)}}}});
  }
  Harness harness = configured_harness();
  write_text(fs::canonical(app_data() / "workspace") / "flows/large.workflow.json",
             compact_json(Json{{"schema_version", 1}, {"kind", "vorn.run/workflow-graph"},
                               {"name", "large"}, {"inputs", Json::object()},
                               {"outputs", Json::object()}, {"nodes", nodes}}));
  auto post = [&](const std::string& path, const std::string& body, const std::string& token,
                  const std::string& accept) {
    httplib::Client client(harness.url());
    client.set_decompress(false);
    httplib::Headers headers{{"X-Ostrel-Token", token}};
    if (!accept.empty()) headers.emplace("Accept-Encoding", accept);
    auto result = client.Post(path, headers, body, "application/json");
    if (!result) throw std::runtime_error("no answer for " + path);
    return *result;
  };
  const struct {
    std::string path;
    std::string body;
    std::string token;
    int status;
  } calls[] = {
      {"/ipc/ostrel_load_project", R"({"value":"flows/large"})", harness.token(), 200},
      {"/ipc/ostrel_status", "{}", harness.token(), 200},
      {"/ipc/ostrel_load_project", R"({"value":"flows/missing"})", harness.token(), 400},
      {"/ipc/ostrel_no_such_command", "{}", harness.token(), 404},
      {"/ipc/ostrel_status", "{}", "wrong", 401},
  };
  for (const auto& call : calls) {
    const httplib::Response plain = post(call.path, call.body, call.token, "");
    ASSERT_EQ(plain.status, call.status) << call.path << ": " << plain.body;
    for (const std::string accept : {"br", "gzip", "gzip, deflate, br, zstd"}) {
      const httplib::Response raw = post(call.path, call.body, call.token, accept);
      EXPECT_EQ(raw.status, call.status) << call.path << " " << accept;
      EXPECT_FALSE(raw.has_header("Content-Encoding")) << call.path << " " << accept;
      EXPECT_EQ(raw.body, plain.body) << call.path << " " << accept;
    }
  }
}

TEST_F(HarnessProtocol, EndsOnSigterm) {
  Harness harness = configured_harness();
  ASSERT_EQ(::kill(harness.pid(), SIGTERM), 0);
  int raw = 0;
  ASSERT_EQ(::waitpid(harness.pid(), &raw, 0), harness.pid());  // standard input is still open
  EXPECT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
}

TEST_F(HarnessProtocol, UnknownNamesAre404WithAJsonString) {
  Harness harness = configured_harness();
  for (const char* name : {"x", "ostrel_nope", "OSTREL_STATUS", "ostrel_stat", "ostrel_status%20"}) {
    HttpReply reply = harness.post(name);
    EXPECT_EQ(reply.status, 404) << name;
    EXPECT_THAT(reply.content_type, StartsWith("application/json"));
    std::string expected = std::string(name) == "ostrel_status%20" ? "ostrel_status " : name;
    EXPECT_EQ(reply.json().value(), Json("Command " + expected + " not found")) << name;
  }
}

TEST_F(HarnessProtocol, TokenIsRequiredBeforeAnythingRuns) {
  Harness harness = Harness::start(app_data(), env());
  std::string body = compact_json(Json::object(
      {{"request", {{"workspace", (dir.path() / "ws").string()}, {"vorn_run_command", fake_runtime().string()}}}}));
  for (const std::optional<std::string>& token : {std::optional<std::string>(),
                                                   std::optional<std::string>("wrong"),
                                                   std::optional<std::string>("")}) {
    HttpReply reply = harness.post_raw("/ipc/ostrel_configure", body, token);
    EXPECT_EQ(reply.status, 401);
    EXPECT_TRUE(reply.json().value().is_string());
  }
  EXPECT_EQ(harness.post_raw("/ipc/ostrel_nope", "{}", "wrong").status, 401);
  EXPECT_FALSE(fs::exists(app_data() / "config.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "ws"));
  // With the token the same call goes through.
  EXPECT_EQ(harness.post_raw("/ipc/ostrel_configure", body, harness.token()).status, 200);
  EXPECT_TRUE(fs::exists(app_data() / "config.json"));
}

TEST_F(HarnessProtocol, ArgumentErrorsAre400WithTheText) {
  Harness harness = configured_harness();
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  for (const auto& [command, args, error] : {
           Case{"ostrel_configure", Json::object(),
                "invalid args `request` for command `ostrel_configure`: command ostrel_configure missing required key request"},
           Case{"ostrel_configure", Json::object({{"request", 42}}),
                "invalid args `request` for command `ostrel_configure`: invalid type: integer `42`, expected struct ConfigureRequest"},
           Case{"ostrel_configure", Json::object({{"request", {{"workspace", "/w"}}}}),
                "invalid args `request` for command `ostrel_configure`: missing field `vorn_run_command`"},
           Case{"ostrel_setup_plugin", Json::object(),
                "invalid args `request` for command `ostrel_setup_plugin`: command ostrel_setup_plugin missing required key request"},
           Case{"ostrel_setup_plugin", Json::object({{"request", "acme.denoise"}}), "plugin setup must be an object"},
       }) {
    EXPECT_EQ(harness.error(command, args), error) << args.dump();
  }
}

// The refusals the window's carrier gives for the same bodies (one decoder serves both).
TEST_F(HarnessProtocol, BodyMustBeOneJsonObject) {
  using namespace std::string_literals;
  Harness harness = configured_harness();
  const Json graph = {{"schema_version", 1}, {"kind", "vorn.run/workflow-graph"}, {"name", "ok"},
                      {"inputs", Json::object()}, {"nodes", Json::array()},
                      {"outputs", Json::object()}};
  ASSERT_EQ(harness.ok("ostrel_save_project", {{"request", {{"path", "flows/ok"}, {"graph", graph}}}}),
            (Json{{"path", "flows/ok"}, {"status", "saved"}}));
  const std::string not_object = "IPC arguments must be a JSON object";
  struct Case {
    std::string command;
    std::string body;
    std::string error;
  };
  for (const auto& [command, body, error] : {
           Case{"ostrel_load_project", "{\"value\":\"flows/ok\"}\0{\"value\":\"../x\"}"s,
                "invalid IPC arguments: parse error at line 1, column 21: syntax error while "
                "parsing value - unexpected NUL byte; expected end of input"},
           Case{"ostrel_load_project", R"({"value":"flows/ok"} {"value":"../x"})",
                "invalid IPC arguments: parse error at line 1, column 22: syntax error while "
                "parsing value - unexpected '{'; expected end of input"},
           Case{"ostrel_status", "{}\0"s,
                "invalid IPC arguments: parse error at line 1, column 3: syntax error while "
                "parsing value - unexpected NUL byte; expected end of input"},
           Case{"ostrel_status", "{not json",
                "invalid IPC arguments: parse error at line 1, column 3: syntax error while "
                "parsing object key - invalid literal; last read: '{no'; expected string literal"},
           Case{"ostrel_status", "[]", not_object},
           Case{"ostrel_status", "1", not_object},
           Case{"ostrel_status", "null", not_object},
           Case{"ostrel_load_project", R"(["flows/ok"])", not_object},
       }) {
    HttpReply reply = harness.post_raw("/ipc/" + command, body, harness.token());
    EXPECT_EQ(reply.status, 400) << ::testing::PrintToString(body) << ": " << reply.body;
    EXPECT_EQ(reply.json().value_or(Json()), Json(error)) << ::testing::PrintToString(body);
  }
  // An empty body means no arguments; one document with white space around it is whole.
  EXPECT_EQ(harness.post_raw("/ipc/ostrel_list_runs", "", harness.token()).body, R"({"runs":[]})");
  HttpReply loaded =
      harness.post_raw("/ipc/ostrel_load_project", " {\"value\":\"flows/ok\"}\n", harness.token());
  EXPECT_EQ(loaded.status, 200) << loaded.body;
  EXPECT_EQ(loaded.json().value_or(Json())["path"], "flows/ok");
}

TEST_F(HarnessProtocol, CallsAnsweredConcurrently) {
  Harness harness = configured_harness({{"FAKE_VORN_DELAY_MS_PLUGIN_LIST", "400"}});
  std::vector<std::thread> callers;
  std::vector<int> statuses(8, 0);
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] { statuses[i] = harness.post("ostrel_plugins").status; });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(statuses, std::vector<int>(8, 200));
}

// The harness's mapped memory (KiB), from /proc.
long mapped_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmSize:") status >> value;
    status.ignore(1 << 20, '\n');
  }
  return value;
}

// With the harness's address space capped just above what it maps, no new thread gets a stack:
// a call that needs a pool worker is answered with the reason instead of never, and calls go
// through again once the cap is lifted.
TEST_F(HarnessProtocol, PooledCallIsAnsweredWhenNoWorkerCanStart) {
  // Nothing has gone to the pool yet, so no worker is waiting. An unknown name is answered by the
  // server alone, once all its own threads run.
  Harness harness = configured_harness();
  ASSERT_EQ(harness.post("ostrel_nope").status, 404);
  rlimit before{};
  ASSERT_EQ(::prlimit(harness.pid(), RLIMIT_AS, nullptr, &before), 0);
  const rlimit cap{static_cast<rlim_t>(mapped_kib(harness.pid()) + 2048) * 1024, before.rlim_max};
  ASSERT_EQ(::prlimit(harness.pid(), RLIMIT_AS, &cap, nullptr), 0);
  HttpReply refused = harness.post("ostrel_projects");
  ASSERT_EQ(::prlimit(harness.pid(), RLIMIT_AS, &before, nullptr), 0);
  EXPECT_EQ(refused.status, 400) << refused.body;
  auto text = refused.json();
  ASSERT_TRUE(text && text->is_string()) << refused.body;
  EXPECT_THAT(text->get<std::string>(),
              StartsWith("command ostrel_projects could not start: no worker thread could be started: "));
  HttpReply listed = harness.post("ostrel_projects");
  EXPECT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.body, R"({"projects":[]})");
}

// ---- status, configure, discover ----

using DesktopCommands = Isolated;

TEST_F(DesktopCommands, FirstStartStatus) {
  Harness harness = Harness::start(app_data(), env());
  HttpReply reply = harness.post("ostrel_status");
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto status = reply.ordered_json().value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "platform", "architecture", "config_path",
                                            "workspace", "onboarding_complete", "vorn_run", "workflow_tools"}));
  EXPECT_EQ(status["app_version"], "0.3.5");
  EXPECT_EQ(status["config_path"], (app_data() / "config.json").string());
  EXPECT_EQ(status["workspace"], (app_data() / "workspace").string());
  EXPECT_EQ(status["onboarding_complete"], false);
  EXPECT_EQ(compact_json(status["vorn_run"]),
            R"({"path":null,"available":false,"version":null,"error":"Command has not been configured."})");
  EXPECT_EQ(compact_json(status["workflow_tools"]), R"({"path":null,"available":false,"version":null,"error":null})");
  EXPECT_FALSE(fs::exists(app_data() / "config.json"));
  EXPECT_TRUE(fs::is_directory(app_data() / "workspace" / "runs"));
}

TEST_F(DesktopCommands, StatusProbesAfreshEachCall) {
  fs::path version_file = dir.path() / "version";
  write_text(version_file, "vorn.run 0.24.0");
  fs::path runtime = write_script(dir.path() / "vorn.run",
                                  "case \"$1\" in\n"
                                  "  --version) read v < '" + version_file.string() + "'; echo \"$v\" ;;\n"
                                  "  *) echo '{\"graph_schema_version\":1,\"graph_kind\":\"vorn.run/workflow-graph\"}' ;;\n"
                                  "esac");
  blackbox::write_config(app_data(), runtime);
  Harness harness = Harness::start(app_data(), env());
  EXPECT_EQ(harness.ok("ostrel_status")["vorn_run"]["available"], true);
  write_text(version_file, "vorn.run 0.23.0");
  Json status = harness.ok("ostrel_status");
  EXPECT_EQ(status["vorn_run"]["available"], false);
  EXPECT_EQ(status["vorn_run"]["error"], "Graph Ostrel requires vorn.run 0.24.0 or newer");
}

TEST_F(DesktopCommands, ConfigureWritesConfigAndReportsStatus) {
  Harness harness = Harness::start(app_data(), env());
  fs::path workspace = dir.path() / "my workspace";
  Json status = harness.ok("ostrel_configure",
                             {{"request", {{"workspace", workspace.string()},
                                           {"vorn_run_command", "  " + fake_runtime().string() + "  "},
                                           {"workflow_tools_command", "   "},
                                           {"unknown", true}}}});
  EXPECT_EQ(status["workspace"], workspace.string());
  EXPECT_EQ(status["onboarding_complete"], true);
  EXPECT_EQ(status["vorn_run"]["available"], true);
  EXPECT_EQ(status["vorn_run"]["version"], "vorn.run 0.24.3");
  EXPECT_TRUE(status["workflow_tools"]["path"].is_null());
  Json config = Json::parse(read_text(app_data() / "config.json"));
  EXPECT_EQ(compact_json(config),
            fmt::format(R"({{"onboarding_complete":true,"schema_version":1,"vorn_run_command":"{}",)"
                        R"("workflow_tools_command":null,"workspace":"{}"}})",
                        fs::canonical(fake_runtime()).string(), workspace.string()));
  EXPECT_TRUE(fs::is_directory(workspace / ".vorn-graph-ostrel" / "templates"));
  // The next status reads the new configuration.
  EXPECT_EQ(harness.ok("ostrel_status")["workspace"], workspace.string());
}

TEST_F(DesktopCommands, RefusedConfigureChangesNothing) {
  Harness harness = configured_harness();
  std::string before = read_text(app_data() / "config.json");
  Json status_before = harness.ok("ostrel_status");
  struct Case {
    Json request;
    std::string error;
  };
  for (const auto& [request, error] : {
           Case{{{"workspace", (dir.path() / "other").string()}, {"vorn_run_command", "  "}},
                "vorn.run path must not be empty"},
           Case{{{"workspace", (dir.path() / "other").string()}, {"vorn_run_command", "no-such-runtime"}},
                "vorn.run executable does not exist: no-such-runtime"},
           Case{{{"workspace", (dir.path() / "other").string()},
                 {"vorn_run_command", fake_runtime().string()},
                 {"workflow_tools_command", "/no/tools"}},
                "workflow tools executable does not exist: /no/tools"},
       }) {
    EXPECT_EQ(harness.error("ostrel_configure", {{"request", request}}), error);
    EXPECT_EQ(read_text(app_data() / "config.json"), before);
    EXPECT_EQ(harness.ok("ostrel_status"), status_before);
  }
}

TEST_F(DesktopCommands, TooOldRuntimeIsSavedButUnavailable) {
  Harness harness = Harness::start(app_data(), env({{"FAKE_VORN_VERSION_TEXT", "vorn.run 0.23.9"}}));
  Json status = harness.ok("ostrel_configure", {{"request", {{"workspace", (dir.path() / "ws").string()},
                                                               {"vorn_run_command", fake_runtime().string()}}}});
  EXPECT_EQ(status["vorn_run"]["available"], false);
  EXPECT_EQ(status["vorn_run"]["version"], "vorn.run 0.23.9");
  EXPECT_EQ(status["vorn_run"]["error"], "Graph Ostrel requires vorn.run 0.24.0 or newer");
  EXPECT_THAT(read_text(app_data() / "config.json"), HasSubstr(fs::canonical(fake_runtime()).string()));
}

TEST_F(DesktopCommands, CatalogWithoutTheContractIsReported) {
  Harness harness = configured_harness({{"FAKE_VORN_CATALOG", "schema-float"}});
  EXPECT_EQ(harness.ok("ostrel_status")["vorn_run"]["error"], "Runtime does not support the Ostrel graph contract");
}

TEST_F(DesktopCommands, DiscoverFindsWithoutWritingTheConfiguration) {
  fs::create_directories(home() / ".local/bin");
  fs::copy_file(fake_runtime(), home() / ".local/bin/vorn.run");
  fs::create_directories(home() / "bin");
  write_script(home() / "bin/vorn-dataset-tools", "echo 'vorn-dataset-tools 0.3.2'");
  blackbox::write_config(app_data(), dir.path() / "gone/vorn.run");
  std::string before = read_text(app_data() / "config.json");
  Harness harness = Harness::start(app_data(), env());

  Json status = harness.ok("ostrel_discover_tools");
  EXPECT_EQ(status["vorn_run"]["path"], (home() / ".local/bin/vorn.run").string());
  EXPECT_EQ(status["vorn_run"]["available"], true);
  EXPECT_EQ(status["workflow_tools"]["path"], (home() / "bin/vorn-dataset-tools").string());
  EXPECT_EQ(status["workflow_tools"]["version"], "vorn-dataset-tools 0.3.2");
  EXPECT_EQ(read_text(app_data() / "config.json"), before);
  EXPECT_EQ(harness.ok("ostrel_status")["vorn_run"]["path"], (dir.path() / "gone/vorn.run").string());
}

TEST_F(DesktopCommands, OpenRuntimeDownloads) {
  fs::path opened = dir.path() / "opened";
  write_script(path_dir() / "xdg-open", "echo \"$1\" > '" + opened.string() + "'");
  Harness harness = configured_harness();
  EXPECT_EQ(harness.ok("ostrel_open_runtime_downloads"), Json::parse(R"({"opened":true})"));
  // The answer comes once the opener runs, not once it has ended.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!line.ends_with("\n") && std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(opened)) line = read_text(opened);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(line, std::string(OSTREL_RUNTIME_DOWNLOADS_URL) + "\n");
}

TEST_F(DesktopCommands, ListRunsReadsTheWorkspaceRecords) {
  blackbox::write_config(app_data(), fake_runtime());
  fs::path workspace = fs::canonical(app_data() / "workspace");
  for (const auto& [id, created_at] : std::vector<std::pair<std::string, std::string>>{
           {"aaaaaaaa-001", "2024-05-01T10:00:00+00:00"}, {"bbbbbbbb-002", "2024-05-01T10:00:00.250+00:00"}}) {
    write_text(workspace / ".vorn-graph-ostrel/run-records" / (id + ".json"),
               Json({{"id", id}, {"run_directory", (workspace / "runs" / id).string()}, {"executor", "local"},
                     {"graph_path", "g"}, {"inputs_path", "i"}, {"state", "finished"},
                     {"created_at", created_at}, {"updated_at", created_at}})
                   .dump());
  }
  write_text(workspace / ".vorn-graph-ostrel/run-records/broken.json", "{");
  Harness harness = Harness::start(app_data(), env());
  Json runs = harness.ok("ostrel_list_runs")["runs"];
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["id"], "bbbbbbbb-002");
  EXPECT_EQ(runs[1]["id"], "aaaaaaaa-001");
  EXPECT_FALSE(runs[0].contains("graph_path"));
  EXPECT_EQ(read_text(workspace / ".vorn-graph-ostrel/run-records/broken.json"), "{");
}

// ---- plugins against fake-vorn-run ----

using PluginCommands = Isolated;

TEST_F(PluginCommands, ListReviewAndInstall) {
  Harness harness = configured_harness();
  Json listed = harness.ok("ostrel_plugins");
  EXPECT_EQ(listed["exit_code"], 0);
  EXPECT_EQ(listed["stdout"], "");
  ASSERT_TRUE(listed["result"]["plugins"].is_array());

  Json review = harness.ok("ostrel_setup_plugin", {{"request", {{"id", "acme.denoise"}, {"confirmed", "yes"}}}});
  EXPECT_EQ(review["exit_code"], 0);
  EXPECT_TRUE(review["result"].is_null());
  EXPECT_NE(review["stdout"], "");
  Json still = harness.ok("ostrel_plugins");
  for (const auto& plugin : still["result"]["plugins"]) {
    if (plugin["id"] == "acme.denoise") {
      EXPECT_EQ(plugin["installed"], false);
    }
  }

  Json installed = harness.ok("ostrel_setup_plugin", {{"request", {{"id", "acme.denoise"}, {"confirmed", true}}}});
  EXPECT_EQ(installed["exit_code"], 0);
  EXPECT_THAT(installed["stdout"].get<std::string>(), HasSubstr("Installed acme.denoise"));
  bool found = false;
  Json after = harness.ok("ostrel_plugins");
  for (const auto& plugin : after["result"]["plugins"]) {
    if (plugin["id"] == "acme.denoise") found = plugin["installed"] == true;
  }
  EXPECT_TRUE(found);
}

TEST_F(PluginCommands, SetupRefusals) {
  Harness harness = configured_harness();
  EXPECT_EQ(harness.error("ostrel_setup_plugin", {{"request", {{"id", "no.such-plugin"}}}}),
            "Select a plugin from the official runtime catalog");
  EXPECT_EQ(harness.error("ostrel_setup_plugin", {{"request", {{"id", "Acme.Denoise"}}}}),
            "invalid model id: Acme.Denoise");
  EXPECT_EQ(harness.error("ostrel_setup_plugin", {{"request", {{"id", ""}}}}), "id must be a non-empty string");
}

TEST_F(PluginCommands, ListScenarios) {
  {
    Harness harness = configured_harness({{"FAKE_VORN_EXIT_PLUGIN_LIST", "1"}});
    EXPECT_EQ(harness.ok("ostrel_plugins")["exit_code"], 1);
    EXPECT_EQ(harness.error("ostrel_setup_plugin", {{"request", {{"id", "acme.denoise"}}}}),
              "Select a plugin from the official runtime catalog");
  }
  {
    Harness harness = configured_harness({{"FAKE_VORN_PLUGINS", "text"}});
    Json listed = harness.ok("ostrel_plugins");
    EXPECT_TRUE(listed["result"].is_null());
    EXPECT_NE(listed["stdout"], "");
    std::string error = harness.error("ostrel_setup_plugin", {{"request", {{"id", "acme.denoise"}}}});
    EXPECT_THAT(error, HasSubstr("line 1"));
  }
  {
    Harness harness = configured_harness({{"FAKE_VORN_SIGNAL_PLUGIN_LIST", "KILL"}});
    const Json listed = harness.ok("ostrel_plugins");
    EXPECT_EQ(listed["exit_code"], -1);
    EXPECT_EQ(listed["stderr"], "`fake-vorn-run plugin list` ended by signal 9 (SIGKILL)\n");
  }
  {
    Harness harness = configured_harness({{"FAKE_VORN_STDERR_BYTES_PLUGIN_LIST", "70000"},
                                          {"FAKE_VORN_INVALID_UTF8_PLUGIN_LIST", "stdout"}});
    Json listed = harness.ok("ostrel_plugins");
    EXPECT_TRUE(listed["result"].is_null());
    EXPECT_THAT(listed["stdout"].get<std::string>(), HasSubstr("\xEF\xBF\xBD"));
    const std::string& tail = listed["stderr"].get_ref<const std::string&>();
    EXPECT_LE(tail.size(), 65536u);
    EXPECT_TRUE(tail.ends_with("\xE2\x82\xAC"));
  }
}

TEST_F(PluginCommands, UnconfiguredRuntime) {
  blackbox::write_config(app_data(), std::nullopt);
  Harness harness = Harness::start(app_data(), env());
  EXPECT_EQ(harness.error("ostrel_plugins"), "vorn.run is not configured; open Desktop Settings to locate it");
}

// ---- the one-shot mode ----

using OneShot = Isolated;

const std::string kUsage = "Usage: vorn-graph-ostrel --verify-local-package RUNTIME ISOLATED_APP_DATA\n";

TEST_F(OneShot, WrongOperandCountPrintsUsageAndCreatesNothing) {
  fs::path data = dir.path() / "data";
  fs::path runtime = fake_runtime();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--verify-local-package"},
                                               {"--verify-local-package", data.string()},
                                               {"--verify-local-package", runtime.string(), data.string(), "extra"}}) {
    ProgramResult result = blackbox::run_app(args, env(), dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.stderr_text, kUsage);
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_FALSE(fs::exists(data));
  }
}

// Without a display the desktop branch stops where it would open the window, with the shell's
// own failure: proof that it, and not the one-shot mode, took the arguments.
TEST_F(OneShot, OtherFirstArgumentsStartTheDesktop) {
#if defined(OSTREL_HAVE_SHELL)
  const std::string failure =
      "error while running Vorn Graph Ostrel: cannot open display (DISPLAY is unset)\n";
#else
  const std::string failure =
      "error while running Vorn Graph Ostrel: the desktop shell is not part of this build\n";
#endif
  const Environment no_display =
      env({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"GDK_BACKEND", "x11"}});
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--verify-local-packag", "a", "b"},
                                               {"--verify-local-package=a", "b"},
                                               {"--VERIFY-LOCAL-PACKAGE", "a", "b"},
                                               {"x", "--verify-local-package", "a", "b"}}) {
    ProgramResult result = blackbox::run_app(args, no_display, dir.path());
    EXPECT_EQ(result.status, 101) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(result.stderr_text, failure) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(result.stdout_text, "");
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
  }
}

TEST_F(OneShot, MissingRuntime) {
  fs::path data = dir.path() / "data";
  fs::path runtime = dir.path() / "no" / "vorn.run";
  ProgramResult result = blackbox::run_app({"--verify-local-package", runtime.string(), data.string()}, env());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.stderr_text, "vorn.run executable does not exist: " + runtime.string() + "\n");
  EXPECT_EQ(result.stdout_text, "");
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(fs::is_directory(data / "workspace"));
  EXPECT_FALSE(fs::exists(data / "config.json"));
}

TEST_F(OneShot, RuntimeFailingItsProbeIsSavedAndReported) {
  fs::path data = dir.path() / "data";
  ProgramResult result = blackbox::run_app({"--verify-local-package", fake_runtime().string(), data.string()},
                                           env({{"FAKE_VORN_VERSION_TEXT", "vorn.run 0.23.9"}}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.stderr_text, "Graph Ostrel requires vorn.run 0.24.0 or newer\n");
  Json config = Json::parse(read_text(data / "config.json"));
  EXPECT_EQ(config["vorn_run_command"], fs::canonical(fake_runtime()).string());
  EXPECT_EQ(config["workspace"], fs::canonical(data / "workspace").string());
  EXPECT_EQ(config["onboarding_complete"], true);
  EXPECT_TRUE(config["workflow_tools_command"].is_null());
}

TEST_F(OneShot, NotARuntimeAtAll) {
  fs::path data = dir.path() / "data";
  fs::path program = write_script(dir.path() / "hello", "echo hello");
  ProgramResult result = blackbox::run_app({"--verify-local-package", program.string(), data.string()}, env());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.stderr_text, "Graph Ostrel requires vorn.run 0.24.0 or newer\n");
}

TEST_F(OneShot, BareNameAndRelativeFolderFromTheCurrentFolder) {
  fs::path real = dir.path() / "real" / "vorn-real";
  fs::create_directories(real.parent_path());
  fs::copy_file(fake_runtime(), real);
  fs::create_symlink(real, path_dir() / "vorn.run");
  ProgramResult result = blackbox::run_app({"--verify-local-package", "vorn.run", "relative-data"},
                                           env({{"FAKE_VORN_CATALOG", "text"}}), dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.stderr_text, "Runtime did not return a JSON graph catalog\n");
  // The link found on PATH is stored as its target; the folder is relative to the current one.
  Json config = Json::parse(read_text(dir.path() / "relative-data" / "config.json"));
  EXPECT_EQ(config["vorn_run_command"], real.string());
  EXPECT_EQ(config["workspace"], (dir.path() / "relative-data" / "workspace").string());
}

TEST_F(OneShot, DamagedConfigIsReportedAndKept) {
  fs::path data = dir.path() / "data";
  write_text(data / "config.json", "{\n  \"schema_version\": 1,\n  \"onboarding_complete\": true\n}\n");
  ProgramResult result = blackbox::run_app({"--verify-local-package", fake_runtime().string(), data.string()}, env());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.stderr_text, "missing field `workspace` at line 4 column 1\n");
  EXPECT_EQ(read_text(data / "config.json"), "{\n  \"schema_version\": 1,\n  \"onboarding_complete\": true\n}\n");
  EXPECT_FALSE(fs::exists(data / "workspace"));
}

TEST_F(OneShot, SecondRunReusesTheIsolatedFolder) {
  fs::path data = dir.path() / "data";
  Environment old = env({{"FAKE_VORN_VERSION_TEXT", "vorn.run 0.1.0"}});
  ASSERT_EQ(blackbox::run_app({"--verify-local-package", fake_runtime().string(), data.string()}, old).status, 1);
  fs::path record = data / "workspace/.vorn-graph-ostrel/run-records/aaaaaaaa-001.json";
  write_text(record, "{}");
  ProgramResult again = blackbox::run_app({"--verify-local-package", fake_runtime().string(), data.string()}, old);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.stderr_text, "Graph Ostrel requires vorn.run 0.24.0 or newer\n");
  EXPECT_EQ(read_text(record), "{}");
  EXPECT_TRUE(fs::exists(data / "config.json"));
}

}  // namespace
}  // namespace ostrel
