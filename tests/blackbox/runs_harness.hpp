#pragma once

// Drives one ostrel-harness process over loopback HTTP, as the UI's bridge would.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/json_text.hpp"

extern char** environ;

namespace ostrel::blackbox_runs {

namespace fs = std::filesystem;

inline fs::path bin_dir() { return fs::path(OSTREL_BIN_DIR); }

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// One IPC reply: the HTTP status and the body (JSON text or raw bytes).
struct IpcReply {
  int status = 0;
  std::string body;
  Json json() const { return Json::parse(body); }
  std::string error() const { return status == 400 ? Json::parse(body).get<std::string>() : ""; }
};

class Harness {
 public:
  // Starts the harness on `app_data`, whose "config.json" names `runtime` and the workspace.
  Harness(const fs::path& app_data, const fs::path& runtime) {
    const Json config = {{"schema_version", 1},
                         {"onboarding_complete", true},
                         {"workspace", (app_data / "workspace").string()},
                         {"vorn_run_command", runtime.string()},
                         {"workflow_tools_command", nullptr}};
    fs::create_directories(app_data);
    if (!fs::exists(app_data / "config.json")) write_text(app_data / "config.json", config.dump(2));
    start(app_data);
  }

  ~Harness() {
    if (stdin_write_ >= 0) ::close(stdin_write_);  // the harness ends when its input closes
    if (pid_ > 0) {
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }

  // Ends the harness as a crash would: SIGKILL, nothing written after.
  void kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  IpcReply call(const std::string& command, const Json& args = Json::object()) {
    httplib::Client client(url_);
    client.set_read_timeout(120, 0);
    auto response = client.Post("/ipc/" + command, {{"X-Ostrel-Token", token_}}, compact_json(args),
                                "application/json");
    if (!response) {
      ADD_FAILURE() << command << ": no HTTP response";
      return {};
    }
    return {response->status, response->body};
  }

  Json ok(const std::string& command, const Json& args = Json::object()) {
    IpcReply reply = call(command, args);
    EXPECT_EQ(reply.status, 200) << command << " " << args.dump() << ": " << reply.body;
    return reply.status == 200 ? reply.json() : Json();
  }

  // Inspects every few milliseconds until the state is one of `states`; gives the states seen.
  std::vector<std::string> watch(const std::string& id, const std::vector<std::string>& states,
                                 std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const Json run = ok("ostrel_inspect_run", {{"value", id}});
      if (run.is_null()) break;
      const std::string state = run["state"];
      if (seen.empty() || seen.back() != state) seen.push_back(state);
      if (std::find(states.begin(), states.end(), state) != states.end()) return seen;
      std::this_thread::sleep_for(every);
    }
    ADD_FAILURE() << "run " << id << " never reached the awaited state";
    return seen;
  }

 private:
  void start(const fs::path& app_data) {
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string program = (bin_dir() / "ostrel-harness").string();
    const std::string folder = app_data.string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--app-data"),
                               const_cast<char*>(folder.c_str()), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_write_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    ASSERT_FALSE(line.empty()) << "the harness did not start";
    const Json ready = Json::parse(line);
    url_ = ready["url"];
    token_ = ready["token"];
  }

  pid_t pid_ = -1;
  int stdin_write_ = -1;
  std::string url_;
  std::string token_;
};

// A temporary app-data folder with a wrapper runtime giving the fake its scenario.
class HarnessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrel-bb-runs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = fs::canonical(pattern);
    args_log_ = root_ / "args.jsonl";
  }
  void TearDown() override {
    harness_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path runtime(const std::map<std::string, std::string>& scenario = {}) {
    std::string body = "#!/bin/sh\nexport FAKE_VORN_ARGS_LOG=" + quote(args_log_.string()) + "\n";
    body += "export FAKE_VORN_STATE_DIR=" + quote((root_ / "fake-state").string()) + "\n";
    for (const auto& [name, value] : scenario) body += "export " + name + "=" + quote(value) + "\n";
    body += "exec " + quote((bin_dir() / "fake-vorn-run").string()) + " \"$@\"\n";
    const fs::path wrapper = root_ / "runtime.sh";
    write_text(wrapper, body);
    ::chmod(wrapper.c_str(), 0755);
    return wrapper;
  }

  Harness& open(const std::map<std::string, std::string>& scenario = {}) {
    harness_.reset();
    harness_ = std::make_unique<Harness>(root_ / "app-data", runtime(scenario));
    return *harness_;
  }

  // Process ids of the fake's calls whose first two arguments are these.
  std::vector<pid_t> pids_of(const std::string& first, const std::string& second) {
    std::vector<pid_t> pids;
    std::ifstream in(args_log_);
    std::string line;
    while (std::getline(in, line)) {
      const Json call = Json::parse(line);
      const auto argv = call.at("argv").get<std::vector<std::string>>();
      if (argv.size() >= 2 && argv[0] == first && argv[1] == second) pids.push_back(call["pid"]);
    }
    return pids;
  }

  // Calls of the fake whose first two arguments are these.
  std::vector<std::vector<std::string>> calls_of(const std::string& first,
                                                 const std::string& second) {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(args_log_);
    std::string line;
    while (std::getline(in, line)) {
      auto argv = Json::parse(line).at("argv").get<std::vector<std::string>>();
      if (argv.size() >= 2 && argv[0] == first && argv[1] == second) calls.push_back(argv);
    }
    return calls;
  }

  fs::path root_;
  fs::path args_log_;
  std::unique_ptr<Harness> harness_;
};

}  // namespace ostrel::blackbox_runs
