// Run command costs: the reply time of ostrel_start_run without its child, the inspection of a
// run folder whose event log is large, and what a running run's polling costs while it sleeps.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runs/service_run_detail.hpp"
#include "runs/service_run_store.hpp"
#include "runs/service_runs.hpp"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

fs::path temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "ostrel-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

ServicePtr service_in(const fs::path& workspace) {
  auto service = std::make_shared<DesktopService>();
  service->config.workspace = workspace;
  fs::create_directories(workspace / ".vorn-graph-ostrel" / "requests");
  fs::create_directories(workspace / "runs");
  return service;
}

void wait_for_workers(DesktopService& service) {
  for (;;) {
    bool busy = false;
    {
      service.runs.for_each([&](const RunRecord& run) { busy = busy || run.state == RunState::starting; });
    }
    if (!busy) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const Json kGraph = Json::parse(R"({"schema_version": 1, "kind": "vorn.run/workflow-graph",
  "name": "Bench", "inputs": {}, "nodes": [
    {"id": "a", "kind": "text.value", "arguments": {"value": "x"}}], "outputs": {}})");

// The command's whole work: request files, record file, table entry, worker thread. No runtime
// is configured, so each worker ends at once without a child.
void BM_StartRunReply(benchmark::State& state) {
  const fs::path root = temp_dir();
  ServicePtr service = service_in(root / "workspace");
  const Json request = {{"graph", kGraph}, {"inputs", Json::object()}};
  for (auto _ : state) {
    auto created = create_run(service, request);
    if (!created) state.SkipWithError(created.error().c_str());
    benchmark::DoNotOptimize(ostrel_run_json(*created));
  }
  wait_for_workers(*service);
  fs::remove_all(root);
}
BENCHMARK(BM_StartRunReply)->Unit(benchmark::kMicrosecond)->Iterations(300);

struct LargeRun {
  fs::path root;
  RunRecord record;
};

LargeRun large_run() {
  LargeRun run{temp_dir(), {}};
  run.record.id = "bench0000-000";
  run.record.run_directory = run.root / "run";
  run.record.executor = "local";
  run.record.state = RunState::running;
  fs::create_directories(fs::path(run.record.run_directory) / "nodes" / "01-a");
  std::ofstream events(fs::path(run.record.run_directory) / "events.jsonl");
  for (int line = 1; line <= 100000; ++line) {
    events
        << R"({"created_at":"2026-01-01T00:00:00.125+00:00","message":"Node a progress","node_id":"a","progress":{"current":)"
        << line << R"(,"fraction":0.5,"phase":"run","total":100000,"unit":"step"},"sequence":)"
        << line << R"(,"type":"node_progress"})"
        << "\n";
  }
  std::ofstream(fs::path(run.record.run_directory) / "run.json")
      << R"({"nodes":[{"id":"a","outputs":[{"name":"text","path":"nodes/01-a/out.txt"}]}],"outputs":[]})";
  return run;
}

// The baseline: reading "events.jsonl" once.
void BM_ReadEventsFileOnce(benchmark::State& state) {
  const LargeRun run = large_run();
  const fs::path events = fs::path(run.record.run_directory) / "events.jsonl";
  for (auto _ : state) {
    // One sized read of the whole file, the cheapest way to read it once.
    const int fd = ::open(events.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes(fs::file_size(events), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(events)));
  fs::remove_all(run.root);
}
BENCHMARK(BM_ReadEventsFileOnce)->Unit(benchmark::kMillisecond);

// An inspection of a local run with 100,000 event lines (goal: at most twice the baseline).
void BM_InspectRunWithLargeEventLog(benchmark::State& state) {
  const LargeRun run = large_run();
  for (auto _ : state) {
    auto reply = run_detail_json(run.record, true);
    if (!reply) state.SkipWithError(reply.error().c_str());
    benchmark::DoNotOptimize(reply);
  }
  fs::remove_all(run.root);
}
BENCHMARK(BM_InspectRunWithLargeEventLog)->Unit(benchmark::kMillisecond);

// CPU time this process spends per second of wall time while one run's child sleeps: the
// worker's 100 ms polls and the idle readers.
void BM_IdlePollingCost(benchmark::State& state) {
  const fs::path root = temp_dir();
  ServicePtr service = service_in(root / "workspace");
  const fs::path runtime = root / "sleeper.sh";
  std::ofstream(runtime) << "#!/bin/sh\nexec sleep 30\n";
  ::chmod(runtime.c_str(), 0755);
  service->config.vorn_run_command = runtime;
  auto created = create_run(service, Json{{"graph", kGraph}});
  if (!created) {
    state.SkipWithError(created.error().c_str());
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the child is up
  constexpr double kWindow = 3.0;
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
    cpu = cpu_seconds() - before;
  }
  state.counters["cpu_us_per_s"] = cpu / kWindow * 1e6;
  (void)cancel_run(*service, created->id);
  for (;;) {
    auto run = get_run_record(*service, created->id);
    if (!run || run->history.back().at("kind") == "execution_finished") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fs::remove_all(root);
}
BENCHMARK(BM_IdlePollingCost)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
