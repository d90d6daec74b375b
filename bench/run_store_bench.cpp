// The run store: loading every record file against only reading their bytes (10,000 records),
// and the ostrel_list_runs reply over tables of 1,000, 10,000 and 100,000 runs beside copying
// the same bytes.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "fixtures.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "ipc/router.hpp"
#include "services/service_config.hpp"
#include "runs/service_run_store.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::Json;

struct Store {
  fs::path app_data;
  ostrel::ServicePtr service;

  explicit Store(int runs) {
    app_data = fs::temp_directory_path() / ("ostrel-bench-" + ostrel::platform::uuid_v4_simple());
    ostrel::bench::write_bench_app_data(app_data, runs, ostrel::bench::RecordShape::finished_local);
    auto loaded = ostrel::load_desktop_service(app_data);
    if (!loaded) throw std::runtime_error(loaded.error());
    service = *loaded;
    if (service->runs.size() != static_cast<std::size_t>(runs)) throw std::runtime_error("records were lost");
  }
  ~Store() {
    std::error_code ignored;
    fs::remove_all(app_data, ignored);
  }
};

Store& store(int runs) {
  static std::map<int, std::unique_ptr<Store>> stores;
  auto& slot = stores[runs];
  if (!slot) slot = std::make_unique<Store>(runs);
  return *slot;
}

void BM_LoadRunRecords(benchmark::State& state) {
  Store& s = store(10000);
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
  Store& s = store(10000);
  fs::path folder = ostrel::bench::bench_records_folder(s.app_data);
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

// What the command does: collect, sort and join the reply text.
void BM_ListRunsBody(benchmark::State& state) {
  Store& s = store(static_cast<int>(state.range(0)));
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    std::string reply = ostrel::list_runs_text(*s.service);
    reply_bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  state.counters["per_run_ns"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListRunsBody)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The id of the run halfway down the listing: newest first, ties in id order.
std::string middle_of_listing(const ostrel::RunTable& runs) {
  std::vector<std::pair<std::string, std::string>> keys;  // created_at and id
  runs.for_each([&](const ostrel::RunRecord& run) { keys.emplace_back(run.created_at, run.id); });
  const auto middle = keys.begin() + static_cast<std::ptrdiff_t>(keys.size() / 2);
  std::nth_element(keys.begin(), middle, keys.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  return middle->second;
}

// The listing again after one run in the middle of it has changed (its state, so its text's
// length, as a persist would leave it), as while the Runs view follows an active run.
void BM_ListRunsAfterChange(benchmark::State& state) {
  Store& s = store(static_cast<int>(state.range(0)));
  const std::string id = middle_of_listing(s.service->runs);
  bool cancelled = false;
  for (auto _ : state) {
    cancelled = !cancelled;
    s.service->runs.update(id, [&](ostrel::RunRecord& record) {
      record.state = cancelled ? ostrel::RunState::cancelled : ostrel::RunState::finished;
      record.listing_text =
          std::make_shared<const std::string>(ostrel::run_listing_text(record));
    });
    std::string reply = ostrel::list_runs_text(*s.service);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ListRunsAfterChange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What any reply of that size costs: the same bytes copied from one block into a fresh string
// (with the listing's hint for huge pages). Past the caches a copy costs more per byte, and a
// fresh 130 MB reply must be faulted in; this shows how much of the listing's growth that is.
void BM_CopyReplyBytes(benchmark::State& state) {
  Store& s = store(static_cast<int>(state.range(0)));
  const std::string source = ostrel::list_runs_text(*s.service);
  for (auto _ : state) {
    std::string reply;
    reply.reserve(source.size());
    ostrel::platform::advise_huge_pages(reply.data(), source.size());
    reply.append(source);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["per_run_ns"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyReplyBytes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole command through the router, as the shell calls it.
void BM_ListRunsRouted(benchmark::State& state) {
  Store& s = store(10000);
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
