#include "support/test_support.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/random.hpp"
#include "services/service_config.hpp"
#include "services/service_support.hpp"

namespace ostrel::testing {

fs::path bin_dir() { return fs::path(OSTREL_BIN_DIR); }
fs::path fake_runtime() { return bin_dir() / "fake-vorn-run"; }
fs::path fake_workflow_tools() { return bin_dir() / "fake-vorn-dataset-tools"; }

TempDir::TempDir() {
  path_ = fs::temp_directory_path() / ("ostrel-test-" + platform::uuid_v4_simple());
  fs::create_directories(path_);
  path_ = fs::canonical(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void write_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

fs::path write_script(const fs::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

ServicePtr make_service(const fs::path& app_data, std::optional<fs::path> runtime,
                        std::optional<fs::path> workflow_tools, std::optional<fs::path> workspace) {
  fs::create_directories(app_data);
  fs::path root = workspace.value_or(app_data / "workspace");
  fs::create_directories(root);
  AppConfig config{1, true, fs::canonical(root), runtime, workflow_tools};
  auto json = write_app_config(config);
  if (!json) throw std::runtime_error(json.error());
  if (auto written = write_json_atomic(app_data / "config.json", *json); !written) {
    throw std::runtime_error(written.error());
  }
  auto service = load_desktop_service(app_data);
  if (!service) throw std::runtime_error(service.error());
  return *service;
}

namespace {

bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  const auto state = fields.rfind(") ");
  return state != std::string::npos && fields[state + 2] != 'Z';
}

// Members of process group `group` that have not ended.
bool group_running(pid_t group) {
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(it->path() / "stat");
    std::string fields;
    std::getline(stat, fields);
    const auto after_name = fields.rfind(") ");
    if (after_name == std::string::npos) continue;
    // state ppid pgrp ...
    std::istringstream rest(fields.substr(after_name + 2));
    char state = 0;
    long parent = 0, member_of = 0;
    if (!(rest >> state >> parent >> member_of)) continue;
    if (member_of == group && state != 'Z') return true;
  }
  return false;
}

}  // namespace

bool group_outlives(pid_t group) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (group_running(group)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-group, SIGKILL);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool outlives(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (running(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::optional<pid_t> fake_grandchild(std::string_view stderr_text) {
  constexpr std::string_view kNamed = "grandchild ";
  const auto at = stderr_text.find(kNamed);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<pid_t>(std::atoi(std::string(stderr_text.substr(at + kNamed.size())).c_str()));
}

}  // namespace ostrel::testing
