// write_json_atomic of a 1 MB document against the bare minimum a durable replace needs: write
// the same bytes to a new file, fsync it, rename it over the target.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/random.hpp"
#include "services/service_support.hpp"

namespace {

namespace fs = std::filesystem;

// About 1 MB of pretty text: run-record-like objects with nested members, numbers and strings.
ostrel::Json one_megabyte_document() {
  ostrel::Json document = ostrel::Json::object();
  std::string stderr_text(200, 'x');
  stderr_text += "\n\t\"quoted\" caf\xC3\xA9";
  for (int i = 0; i % 100 != 0 || document.dump(2).size() < 1'000'000; ++i) {
    document["item-" + std::to_string(i)] = {
        {"id", "run-" + std::to_string(i)},
        {"state", i % 3 == 0 ? "finished" : "failed"},
        {"exit_code", i % 7},
        {"ratio", i / 3.0},
        {"tags", {"a", "b", "c"}},
        {"stderr", stderr_text},
        {"details", {{"all_artifacts", true}, {"artifact_names", {"image", "video"}}}}};
  }
  return document;
}

const ostrel::Json& document() {
  static const ostrel::Json value = one_megabyte_document();
  return value;
}

fs::path bench_folder() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / ("ostrel-bench-" + ostrel::platform::uuid_v4_simple());
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) throw std::runtime_error("write failed");
    done += static_cast<std::size_t>(wrote);
  }
}

void BM_WriteJsonAtomic(benchmark::State& state) {
  const ostrel::Json& value = document();  // built before the clock starts
  fs::path target = bench_folder() / "atomic.json";
  for (auto _ : state) {
    if (auto written = ostrel::write_json_atomic(target, value); !written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(target)));
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(target));
}
BENCHMARK(BM_WriteJsonAtomic)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareWriteFsyncRename(benchmark::State& state) {
  const std::string bytes = ostrel::pretty_json(document()).value() + "\n";
  fs::path target = bench_folder() / "bare.json";
  fs::path temporary = bench_folder() / ".tmpbare00";
  for (auto _ : state) {
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    write_all(fd, bytes);
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), target.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BareWriteFsyncRename)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same plus the folder flush the writer adds so the rename itself survives a power loss.
void BM_BareWriteFsyncRenameFsyncFolder(benchmark::State& state) {
  const std::string bytes = ostrel::pretty_json(document()).value() + "\n";
  fs::path target = bench_folder() / "bare-folder.json";
  fs::path temporary = bench_folder() / ".tmpbare01";
  for (auto _ : state) {
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    write_all(fd, bytes);
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), target.c_str());
    int folder = ::open(bench_folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
  }
}
BENCHMARK(BM_BareWriteFsyncRenameFsyncFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer's own text work, for reading the two figures above.
void BM_PrettyJsonOnly(benchmark::State& state) {
  const ostrel::Json& value = document();
  for (auto _ : state) benchmark::DoNotOptimize(ostrel::pretty_json(value));
}
BENCHMARK(BM_PrettyJsonOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(bench_folder(), ignored);
  return 0;
}
