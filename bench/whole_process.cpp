// Whole-process workloads and their floors, to be timed from outside side by side (see
// bench/README.md): each mode does one job a number of times and exits.
//
//   whole-process fixture APP_DATA RUNS [listing]   write config.json and RUNS run records
//   whole-process load APP_DATA REPEAT               load_run_records REPEAT times
//   whole-process read APP_DATA REPEAT               floor: list the records folder, read each file
//   whole-process list APP_DATA REPEAT               ostrel_list_runs through route_command
//   whole-process touch MIB                          write MIB of fresh memory, 4 KiB at a time
//   whole-process document FILE                      write the 1 MB document as the writer does
//   whole-process atomic-write DIR REPEAT            write_json_atomic of that document into DIR
//   whole-process bare-write FILE DIR REPEAT         floor: FILE's bytes written, fsync, rename,
//                                                    folder fsync
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fixtures.hpp"
#include "json/json_text.hpp"
#include "platform/random.hpp"
#include "ipc/router.hpp"
#include "services/service_config.hpp"
#include "runs/service_run_store.hpp"
#include "services/service_support.hpp"

namespace {

namespace fs = std::filesystem;
using ostrel::Json;

int usage() {
  std::fputs(
      "usage: whole-process fixture APP_DATA RUNS [listing] | load APP_DATA REPEAT |\n"
      "       read APP_DATA REPEAT | list APP_DATA REPEAT | touch MIB | document FILE |\n"
      "       atomic-write DIR REPEAT | bare-write FILE DIR REPEAT\n",
      stderr);
  return 2;
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) throw std::runtime_error("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// Kept until the process ends (see main): the table is not torn down.
std::shared_ptr<ostrel::DesktopService> g_service;

std::shared_ptr<ostrel::DesktopService> service_on(const fs::path& app_data) {
  g_service = std::make_shared<ostrel::DesktopService>();
  g_service->config.workspace = ostrel::bench::bench_workspace(app_data);
  return g_service;
}

int load(const fs::path& app_data, int repeat) {
  auto service = service_on(app_data);
  for (int i = 0; i < repeat; ++i) {
    if (auto loaded = ostrel::load_run_records(*service); !loaded) throw std::runtime_error(loaded.error());
  }
  return service->runs.empty() ? 1 : 0;
}

// The least a load must do: list the folder and read every regular file's bytes.
int read_floor(const fs::path& app_data, int repeat) {
  const std::string folder = ostrel::bench::bench_records_folder(app_data).string();
  std::string buffer;
  std::size_t total = 0;
  for (int i = 0; i < repeat; ++i) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) throw std::runtime_error("cannot list " + folder);
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_type != DT_REG) continue;
      int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat info;
      if (::fstat(fd, &info) == 0) {
        buffer.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < buffer.size()) {
          ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
          if (n <= 0) break;
          got += static_cast<std::size_t>(n);
        }
        total += got;
      }
      ::close(fd);
    }
    ::closedir(dir);
  }
  return total == 0 ? 1 : 0;
}

int list(const fs::path& app_data, int repeat) {
  auto service = service_on(app_data);
  if (auto loaded = ostrel::load_run_records(*service); !loaded) throw std::runtime_error(loaded.error());
  std::size_t bytes = 0;
  for (int i = 0; i < repeat; ++i) {
    std::promise<ostrel::Reply> promise;
    auto future = promise.get_future();
    ostrel::route_command(service, "ostrel_list_runs", Json::object(),
                          [&promise](ostrel::Reply reply) { promise.set_value(std::move(reply)); });
    bytes += future.get().body.size();
  }
  return bytes == 0 ? 1 : 0;
}

// What a table of records costs the system before any of it is computed: fresh pages, each
// faulted in on its first write, as the heap hands them out.
int touch(int mebibytes) {
  std::vector<std::unique_ptr<char[]>> pages;
  for (int i = 0; i < mebibytes * 256; ++i) {
    pages.emplace_back(new char[4096]);
    pages.back()[0] = 1;
    pages.back()[4095] = 1;
  }
  return pages.empty() ? 1 : 0;
}

// About 1 MB of pretty text: run-record-like objects with nested members, numbers and strings.
// Built from one parsed item copied and changed: nlohmann's initializer lists would make the
// building cost more than the writing.
Json one_megabyte_document() {
  Json item = Json::parse(R"({"id": "", "state": "", "exit_code": 0, "ratio": 0.0,
      "tags": ["a", "b", "c"], "details": {"all_artifacts": true, "artifact_names": ["image", "video"]}})");
  item["stderr"] = std::string(200, 'x') + "\n\t\"quoted\" caf\xC3\xA9";
  Json value = Json::object();
  for (int i = 0; i < 2000; ++i) {
    Json& copy = value["item-" + std::to_string(i)] = item;
    copy["id"] = "run-" + std::to_string(i);
    copy["state"] = i % 3 == 0 ? "finished" : "failed";
    copy["exit_code"] = i % 7;
    copy["ratio"] = i / 3.0;
  }
  return value;
}

int document(const fs::path& file) {
  if (auto written = ostrel::write_json_atomic(file, one_megabyte_document()); !written) {
    throw std::runtime_error(written.error());
  }
  return 0;
}

// The writer builds its document in memory; the floor reads the bytes the writer made of it
// (`document`), which costs less than building the tree, so the ratio leans against the writer.
int atomic_write(const fs::path& folder, int repeat) {
  const Json value = one_megabyte_document();
  fs::create_directories(folder);
  const fs::path target = folder / "document.json";
  for (int i = 0; i < repeat; ++i) {
    if (auto written = ostrel::write_json_atomic(target, value); !written) {
      throw std::runtime_error(written.error());
    }
  }
  return 0;
}

int bare_write(const fs::path& file, const fs::path& folder, int repeat) {
  const std::string bytes = read_whole(file);
  fs::create_directories(folder);
  const fs::path target = folder / "document.json";
  for (int i = 0; i < repeat; ++i) {
    const fs::path temporary = folder / (".tmp" + ostrel::platform::random_alphanumeric(6));
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("open failed");
    write_all(fd, bytes);
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw std::runtime_error("rename failed");
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  try {
    if (mode == "fixture" && (argc == 4 || argc == 5)) {
      auto shape = argc == 5 && std::string_view(argv[4]) == "listing"
                       ? ostrel::bench::RecordShape::listing
                       : ostrel::bench::RecordShape::finished_local;
      ostrel::bench::write_bench_app_data(argv[2], std::atoi(argv[3]), shape);
      return 0;
    }
    if (mode == "load" && argc == 4) return load(argv[2], std::atoi(argv[3]));
    if (mode == "read" && argc == 4) return read_floor(argv[2], std::atoi(argv[3]));
    if (mode == "list" && argc == 4) return list(argv[2], std::atoi(argv[3]));
    if (mode == "touch" && argc == 3) return touch(std::atoi(argv[2]));
    if (mode == "document" && argc == 3) return document(argv[2]);
    if (mode == "atomic-write" && argc == 4) return atomic_write(argv[2], std::atoi(argv[3]));
    if (mode == "bare-write" && argc == 5) return bare_write(argv[2], argv[3], std::atoi(argv[4]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "whole-process %s: %s\n", mode.c_str(), error.what());
    return 1;
  }
  return usage();
}

// Ends without freeing what the job built: the application keeps its run table for its whole
// life, so tearing it down is no part of any figure here.
int main(int argc, char** argv) {
  int status = run(argc, argv);
  std::fflush(nullptr);
  std::_Exit(status);
}
