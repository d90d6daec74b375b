// Workspaces of run records for the benchmarks: an app-data folder with "config.json" and a
// workspace whose run-records folder holds the given number of records.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fmt/core.h>

#include "json/json_text.hpp"
#include "services/service_config.hpp"
#include "services/service_support.hpp"

namespace ostrel::bench {

namespace fs = std::filesystem;

enum class RecordShape {
  // As a finished local run leaves it: four history entries, a result, 300 bytes of standard
  // error; about 1.3 KB of pretty text.
  finished_local,
  // The smaller record of the IPC round trip: three history entries, 200 bytes of standard
  // error; 100 of them make a 94 KB listing.
  listing,
};

inline Json bench_record(const fs::path& workspace, int i, RecordShape shape) {
  if (shape == RecordShape::listing) {
    std::string id = fmt::format("{:08x}-{:03x}", i * 2654435761u, i % 4096);
    std::string created =
        fmt::format("2024-05-01T10:{:02}:{:02}.{:03}+00:00", (i / 60) % 60, i % 60, i % 1000);
    Json history = Json::array();
    for (const char* kind : {"created", "execution_started", "execution_finished"}) {
      history.push_back({{"created_at", created}, {"kind", kind}, {"message", "Run process started"},
                         {"details", {{"executor", "local"}}}});
    }
    return {{"id", id}, {"run_directory", (workspace / "runs" / id).string()},
            {"executor", "local"}, {"graph_path", "g"}, {"inputs_path", "i"},
            {"state", "finished"}, {"created_at", created}, {"updated_at", created},
            {"exit_code", 0}, {"result", {{"state", "finished"}}},
            {"stderr", std::string(200, 'w')}, {"remote_reference", nullptr},
            {"history", history}};
  }
  std::string id = fmt::format("{:08x}-{:03x}", i * 2654435761u, i % 4096);
  std::string created = fmt::format("2024-05-{:02}T{:02}:{:02}:{:02}.{:03}+00:00", 1 + i % 28,
                                    i % 24, i % 60, (i / 60) % 60, i % 1000);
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
          {"result",
           {{"run_id", id},
            {"state", "finished"},
            {"outputs", {{"message", "Graph Ostrel runs locally."}}}}},
          {"stderr", std::string(300, 'w')},
          {"remote_reference", nullptr},
          {"history", history}};
}

// The app-data folder's workspace.
inline fs::path bench_workspace(const fs::path& app_data) { return app_data / "workspace"; }

inline fs::path bench_records_folder(const fs::path& app_data) {
  return bench_workspace(app_data) / ".vorn-graph-ostrel/run-records";
}

// Writes "config.json" and `runs` record files. The files are written directly: the atomic
// writer's flushes would make setting up 100,000 records take minutes.
inline void write_bench_app_data(const fs::path& app_data, int runs, RecordShape shape) {
  fs::path workspace = bench_workspace(app_data);
  fs::create_directories(bench_records_folder(app_data));
  auto config = write_app_config(AppConfig{1, true, workspace, std::nullopt, std::nullopt});
  if (!config || !write_json_atomic(app_data / "config.json", *config)) {
    throw std::runtime_error("cannot write the configuration");
  }
  for (int i = 0; i < runs; ++i) {
    Json record = bench_record(workspace, i, shape);
    fs::path file = bench_records_folder(app_data) / (record["id"].get<std::string>() + ".json");
    std::ofstream(file) << pretty_json(record).value() << "\n";
  }
}

}  // namespace ostrel::bench
