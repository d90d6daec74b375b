// ostrel_projects over a workspace of 100,000 files, beside `find` over the same tree.
#include <benchmark/benchmark.h>

#include <fstream>

#include "platform/random.hpp"
#include "services/service_projects.hpp"
#include "services/service_runtime.hpp"

namespace {

namespace fs = std::filesystem;

// 1,000 folders of 100 files each; 100 of the files are project graphs, fewer than the listing
// cap, so the whole tree is walked.
const fs::path& workspace_tree() {
  static const fs::path root = [] {
    fs::path path = fs::temp_directory_path() / ("ostrel-bench-" + ostrel::platform::uuid_v4_simple());
    for (int folder = 0; folder < 1000; ++folder) {
      fs::path dir = path / ("runs/run-" + std::to_string(folder / 10)) / std::to_string(folder);
      fs::create_directories(dir);
      for (int file = 0; file < 100; ++file) {
        std::string name = file == 0 && folder % 10 == 0 ? "p" + std::to_string(folder) + ".workflow.json"
                                     : "artifact-" + std::to_string(file) + ".png";
        std::ofstream(dir / name) << "{}";
      }
    }
    std::atexit([] { fs::remove_all(root); });
    return path;
  }();
  return root;
}

void BM_ListProjects(benchmark::State& state) {
  const fs::path& root = workspace_tree();
  for (auto _ : state) {
    auto listing = ostrel::list_projects_in(root);
    if (!listing) state.SkipWithError(listing.error().c_str());
    benchmark::DoNotOptimize(listing);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ListProjects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindSameTree(benchmark::State& state) {
  const fs::path& root = workspace_tree();
  for (auto _ : state) {
    auto outcome = ostrel::run_program_in("/usr/bin/find", {root.string(), "-name", "*.workflow.json"},
                                          std::nullopt, {}, ostrel::CommandKind::transfer);
    if (!outcome || outcome->exit_code != 0) state.SkipWithError("find failed");
    benchmark::DoNotOptimize(outcome);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
