// One ostrel_list_runs round trip over the test carrier: a keep-alive HTTP client posting to a
// running ostrel-harness whose workspace holds 100 runs. Reports the per-call median and 99th
// percentile besides the mean.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "json/json_text.hpp"
#include "platform/random.hpp"
#include "services/service_config.hpp"
#include "services/service_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ostrel::Json;

constexpr int kRuns = 100;

struct RunningHarness {
  fs::path app_data;
  pid_t pid = -1;
  int stdin_fd = -1;
  std::string host;
  int port = 0;
  std::string token;

  RunningHarness() {
    app_data = fs::temp_directory_path() / ("ostrel-bench-" + ostrel::platform::uuid_v4_simple());
    fs::path workspace = app_data / "workspace";
    fs::path records = workspace / ".vorn-graph-ostrel/run-records";
    fs::create_directories(records);
    auto config = ostrel::write_app_config(ostrel::AppConfig{1, true, workspace, std::nullopt, std::nullopt});
    if (!config || !ostrel::write_json_atomic(app_data / "config.json", *config)) {
      throw std::runtime_error("cannot write the configuration");
    }
    for (int i = 0; i < kRuns; ++i) {
      std::string id = fmt::format("{:08x}-{:03x}", i * 2654435761u, i);
      std::string created = fmt::format("2024-05-01T10:{:02}:{:02}.{:03}+00:00", i / 60, i % 60, i);
      Json history = Json::array();
      for (const char* kind : {"created", "execution_started", "execution_finished"}) {
        history.push_back({{"created_at", created}, {"kind", kind}, {"message", "Run process started"},
                           {"details", {{"executor", "local"}}}});
      }
      Json record{{"id", id}, {"run_directory", (workspace / "runs" / id).string()}, {"executor", "local"},
                  {"graph_path", "g"}, {"inputs_path", "i"}, {"state", "finished"}, {"created_at", created},
                  {"updated_at", created}, {"exit_code", 0}, {"result", {{"state", "finished"}}},
                  {"stderr", std::string(200, 'w')}, {"remote_reference", nullptr}, {"history", history}};
      std::ofstream(records / (id + ".json")) << ostrel::pretty_json(record).value() << "\n";
    }

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string program = (fs::path(OSTREL_BIN_DIR) / "ostrel-harness").string();
    std::string data = app_data.string();
    std::vector<char*> argv{program.data(), const_cast<char*>("--app-data"), data.data(), nullptr};
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    stdin_fd = in[1];

    std::string line;
    char buffer[512];
    while (line.find('\n') == std::string::npos) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 30000) <= 0) throw std::runtime_error("no ready line");
      ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) throw std::runtime_error("the harness ended");
      line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    Json ready = Json::parse(line.substr(0, line.find('\n')));
    std::string url = ready["url"];
    token = ready["token"];
    host = "127.0.0.1";
    port = std::stoi(url.substr(url.rfind(':') + 1));
  }

  ~RunningHarness() {
    ::close(stdin_fd);  // the harness ends when its standard input closes
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::error_code ignored;
    fs::remove_all(app_data, ignored);
  }
};

RunningHarness& harness() {
  static RunningHarness instance;
  return instance;
}

void BM_HarnessListRuns100(benchmark::State& state) {
  RunningHarness& h = harness();
  httplib::Client client(h.host, h.port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers headers{{"X-Ostrel-Token", h.token}};
  std::vector<double> micros;
  micros.reserve(100000);
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto result = client.Post("/ipc/ostrel_list_runs", headers, "{}", "application/json");
    auto end = std::chrono::steady_clock::now();
    if (!result || result->status != 200) {
      state.SkipWithError("call failed");
      break;
    }
    reply_bytes = result->body.size();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}
BENCHMARK(BM_HarnessListRuns100)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
