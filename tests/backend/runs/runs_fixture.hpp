#pragma once

// A temporary workspace with a service whose runtime is a small script: either a wrapper that
// gives the fake runtime its scenario variables, or a hand-written runtime for one edge case.
// Scenario variables live in the wrapper, never in this process's environment, so concurrent
// runs of one test cannot see another test's scenario.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model.hpp"
#include "runs/service_run_store.hpp"
#include "support/test_support.hpp"

namespace ostrel::testing_runs {

namespace fs = std::filesystem;
using testing::read_text;
using testing::shell_quote;
using testing::write_script;
using testing::write_text;

// Lines of the fake's FAKE_VORN_ARGS_LOG, each the argv without the program name.
inline std::vector<std::vector<std::string>> read_args_log(const fs::path& log) {
  std::vector<std::vector<std::string>> calls;
  for (const std::string& line : testing::read_lines(log)) {
    if (!line.empty()) calls.push_back(Json::parse(line).at("argv").get<std::vector<std::string>>());
  }
  return calls;
}

class RunsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    service_ = make_service(root_ / "workspace");
    args_log_ = root_ / "args.jsonl";
  }

  // Workers of this test must be done before the folder goes with the fixture.
  void TearDown() override { wait_for_quiet(std::chrono::seconds(20)); }

  static ServicePtr make_service(const fs::path& workspace) {
    auto service = std::make_shared<DesktopService>();
    service->config.workspace = workspace;
    for (const char* folder :
         {".vorn-graph-ostrel/requests", ".vorn-graph-ostrel/templates", "assets", "runs"}) {
      fs::create_directories(workspace / folder);
    }
    return service;
  }

  void set_runtime(const fs::path& program) {
    std::unique_lock lock(service_->config_lock);
    service_->config.vorn_run_command = program;
  }

  // A wrapper around the fake runtime with these scenario variables; it logs every call.
  fs::path use_fake(const std::map<std::string, std::string>& scenario = {}) {
    std::string body = "export FAKE_VORN_ARGS_LOG=" + shell_quote(args_log_.string()) + "\n";
    body += "export FAKE_VORN_STATE_DIR=" + shell_quote((root_ / "fake-state").string()) + "\n";
    for (const auto& [name, value] : scenario) {
      body += "export " + name + "=" + shell_quote(value) + "\n";
    }
    body += "exec " + shell_quote(testing::fake_runtime().string()) + " \"$@\"\n";
    const fs::path wrapper = root_ / ("runtime-" + std::to_string(++scripts_) + ".sh");
    write_script(wrapper, body);
    set_runtime(wrapper);
    return wrapper;
  }

  // A hand-written runtime script.
  fs::path use_script(const std::string& body) {
    const fs::path script = root_ / ("script-" + std::to_string(++scripts_) + ".sh");
    write_script(script, body);
    set_runtime(script);
    return script;
  }

  fs::path workspace() const { return service_->config.workspace; }

  RunRecord record(const std::string& id) {
    auto copy = get_run_record(*service_, id);
    EXPECT_TRUE(copy.has_value()) << copy.error();
    return copy.value_or(RunRecord{});
  }

  // Polls the record until `done` holds; fails the test after `limit`.
  RunRecord wait_for(const std::string& id, const std::function<bool(const RunRecord&)>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      RunRecord copy = record(id);
      if (done(copy)) return copy;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "run " << id << " stayed in state " << copy.state.text();
        return copy;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  RunRecord wait_for_state(const std::string& id, RunState::Kind state) {
    return wait_for(id, [&](const RunRecord& run) { return run.state == state; });
  }

  // Waits until the worker has ended: no live process and a terminal execution entry.
  RunRecord wait_for_worker(const std::string& id, std::size_t executions = 1) {
    return wait_for(id, [&](const RunRecord& run) {
      std::size_t ended = 0;
      for (const Json& entry : run.history) {
        const auto& kind = entry.at("kind");
        if (kind == "execution_finished" || kind == "execution_failed") ++ended;
      }
      return ended >= executions && !has_process(id);
    });
  }

  bool has_process(const std::string& id) {
    std::lock_guard lock(service_->processes_lock);
    return service_->processes.contains(id);
  }

  void wait_for_quiet(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      bool busy = false;
      {
        std::lock_guard lock(service_->processes_lock);
        busy = !service_->processes.empty();
      }
      if (!busy) {
        service_->runs.for_each([&](const RunRecord& run) {
          if (run.state == RunState::starting || run.state == RunState::running || run.state == RunState::submitting) {
            // A queued remote run is not busy locally.
            busy = true;
          }
        });
      }
      if (!busy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static std::vector<std::string> history_kinds(const RunRecord& run) {
    std::vector<std::string> kinds;
    for (const Json& entry : run.history) kinds.push_back(entry.at("kind").get<std::string>());
    return kinds;
  }

  std::vector<std::vector<std::string>> calls_of(const std::string& first,
                                                 const std::string& second) {
    std::vector<std::vector<std::string>> matching;
    for (auto& call : read_args_log(args_log_)) {
      if (call.size() >= 2 && call[0] == first && call[1] == second) matching.push_back(call);
    }
    return matching;
  }

  testing::TempDir temp_;
  fs::path root_;
  fs::path args_log_;
  ServicePtr service_;
  int scripts_ = 0;
};

// The built-in verification graph's shape, small enough for the fake to run in milliseconds.
inline Json text_graph(const std::string& name = "Text run") {
  Json graph = Json::parse(R"({
    "schema_version": 1, "kind": "vorn.run/workflow-graph", "inputs": {},
    "nodes": [
      {"id": "subject", "kind": "text.value", "arguments": {"value": "Graph Ostrel"}},
      {"id": "action", "kind": "text.value", "arguments": {"value": "runs locally."}},
      {"id": "message", "kind": "text.join", "arguments": {
        "parts": [{"$ref": "nodes.subject.outputs.text"}, {"$ref": "nodes.action.outputs.text"}],
        "separator": " "}}
    ],
    "outputs": {"message": {"$ref": "nodes.message.outputs.text"}}
  })");
  graph["name"] = name;
  return graph;
}

}  // namespace ostrel::testing_runs
