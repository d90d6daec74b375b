// Throughput of the model-pull progress parser, alone and as applied to a pull record.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "services/service_models.hpp"

namespace {

constexpr std::array<std::string_view, 6> kLines = {
    "Downloading 45.5% (1.2 GiB / 2.6 GiB)",
    "Downloading 37.5% (12.0 MiB / 32.0 MiB) at 4.2 MiB/s, eta 00:05",
    "Resolving image-krea2-turbo from the model index",
    "Extracting archive",
    "done 3 / 4 files",
    "Installing image-krea2-turbo into the model store",
};

void BM_ParsePullProgress(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto progress = ostrel::parse_pull_progress(kLines[i++ % kLines.size()]);
    benchmark::DoNotOptimize(progress);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsePullProgress);

// The whole per-line step: trim, parse, lock, stderr tail, record update.
void BM_ApplyPullProgressLine(benchmark::State& state) {
  ostrel::DesktopService service;
  ostrel::ModelPull pull;
  pull.model = "m";
  pull.state = ostrel::ModelPullState::downloading;
  service.model_pulls["m"] = pull;
  std::size_t i = 0;
  for (auto _ : state) {
    ostrel::apply_pull_progress_line(service, "m", kLines[i++ % 2]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyPullProgressLine);

}  // namespace

BENCHMARK_MAIN();
