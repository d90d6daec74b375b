// The run store at 10,000 runs: loading every record file against only reading their bytes, and
// the ostrel_list_runs command over the loaded table.
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include <fmt/core.h>

#include "platform/files.hpp"
#include "platform/random.hpp"
#include "router.hpp"
#include "service_config.hpp"
#include "service_run_store.hpp"
#include "service_support.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::Json;

constexpr int kRuns = 10000;

// A record as a finished local run leaves it: four history entries, a result, some stderr.
Json record_json(const fs::path& workspace, int i) {
  std::string id = fmt::format("{:08x}-{:03x}", i * 2654435761u, i % 4096);
  std::string created = fmt::format("2024-05-{:02}T{:02}:{:02}:{:02}.{:03}+00:00", 1 + i % 28, i % 24,
                                    i % 60, (i / 60) % 60, i % 1000);
  Json history = Json::array();
  for (const char* kind : {"created", "execution_started", "execution_finished", "fetch_started"}) {
    history.push_back({{"created_at", created}, {"kind", kind}, {"message", "Run process started"},
                       {"details", {{"executor", "local"}, {"resume", false}}}});
  }
  fs::path request = workspace / ".vorn-graph-ostrel/requests" / id;
  return {{"id", id},
          {"run_directory", (workspace / "runs" / id).string()},
          {"executor", "local"},
          {"graph_path", (request / "workflow.json").string()},
          {"inputs_path", (request / "inputs.json").string()},
          {"state", "finished"},
          {"created_at", created},
          {"updated_at", created},
          {"exit_code", 0},
          {"result", {{"run_id", id}, {"state", "finished"}, {"outputs", {{"message", "Graph Ostrel runs locally."}}}}},
          {"stderr", std::string(300, 'w')},
          {"remote_reference", nullptr},
          {"history", history}};
}

struct Store {
  fs::path app_data;
  ostrel::ServicePtr service;
  std::vector<fs::path> files;

  Store() {
    app_data = fs::temp_directory_path() / ("ostrel-bench-" + ostrel::platform::uuid_v4_simple());
    fs::path workspace = app_data / "workspace";
    fs::create_directories(workspace / ".vorn-graph-ostrel/run-records");
    auto config = ostrel::write_app_config(ostrel::AppConfig{1, true, workspace, std::nullopt, std::nullopt});
    if (!config || !ostrel::write_json_atomic(app_data / "config.json", *config)) {
      throw std::runtime_error("cannot write the configuration");
    }
    // Written directly: the atomic writer's fsync per file would make set-up take minutes.
    for (int i = 0; i < kRuns; ++i) {
      Json record = record_json(workspace, i);
      fs::path file = workspace / ".vorn-graph-ostrel/run-records" / (record["id"].get<std::string>() + ".json");
      std::ofstream(file) << ostrel::pretty_json(record).value() << "\n";
      files.push_back(file);
    }
    auto loaded = ostrel::load_desktop_service(app_data);
    if (!loaded) throw std::runtime_error(loaded.error());
    service = *loaded;
    if (service->runs.size() != static_cast<std::size_t>(kRuns)) throw std::runtime_error("records were lost");
  }
  ~Store() {
    std::error_code ignored;
    fs::remove_all(app_data, ignored);
  }
};

Store& store() {
  static Store instance;
  return instance;
}

void BM_LoadRunRecords(benchmark::State& state) {
  Store& s = store();
  for (auto _ : state) {
    if (auto loaded = ostrel::load_run_records(*s.service); !loaded) {
      state.SkipWithError(loaded.error().c_str());
      break;
    }
  }
  state.counters["records"] = static_cast<double>(s.service->runs.size());
}
BENCHMARK(BM_LoadRunRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: list the same folder and read every file's bytes, nothing parsed.
void BM_ReadRecordBytes(benchmark::State& state) {
  Store& s = store();
  fs::path folder = s.files.front().parent_path();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      auto read = ostrel::platform::read_file_bytes(entry.path());
      bytes += read ? read->size() : 0;
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadRecordBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the command's job does: collect, sort and write the reply text.
void BM_ListRunsBody(benchmark::State& state) {
  Store& s = store();
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    std::string reply = ostrel::list_runs_text(*s.service);
    reply_bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
}
BENCHMARK(BM_ListRunsBody)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole command through the router and the blocking pool, as the shell calls it.
void BM_ListRunsRouted(benchmark::State& state) {
  Store& s = store();
  for (auto _ : state) {
    std::promise<ostrel::Reply> promise;
    auto future = promise.get_future();
    ostrel::route_command(s.service, "ostrel_list_runs", Json::object(),
                          [&promise](ostrel::Reply reply) { promise.set_value(std::move(reply)); });
    ostrel::Reply reply = future.get();
    if (reply.kind != ostrel::Reply::Kind::json) {
      state.SkipWithError(reply.body.c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ListRunsRouted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
