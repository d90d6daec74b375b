#include "support/blackbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include <fmt/core.h>

#include "services/service_config.hpp"
#include "services/service_support.hpp"

extern char** environ;

namespace ostrel::blackbox {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail_with(const std::string& text) { throw std::runtime_error(text); }

std::string system_text(const char* what, int code) {
  return fmt::format("{}: {}", what, std::strerror(code));
}

std::vector<std::string> merged_environment(const Environment& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> merged;
  for (const auto& [name, value] : variables) merged.push_back(name + "=" + value);
  return merged;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail_with(system_text("pipe", errno));
  return {fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Spawned {
  pid_t pid = -1;
  int stdin_fd = -1;   // write end, when standard input is a pipe
  int stdout_fd = -1;  // read end
  int stderr_fd = -1;  // read end, when standard error is captured
};

// Starts a child with explicit redirections; every pipe end the parent keeps is close-on-exec,
// so later children never inherit them (a harness must see its stdin close).
Spawned spawn(const fs::path& program, const std::vector<std::string>& args, const Environment& changes,
              const std::optional<fs::path>& cwd, bool stdin_pipe, bool capture_stderr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  Pipe in, out = make_pipe(), err;
  if (stdin_pipe) {
    in = make_pipe();
    posix_spawn_file_actions_adddup2(&actions, in.read_end, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
  if (capture_stderr) {
    err = make_pipe();
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
  }
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = merged_environment(changes);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close_fd(in.read_end);
  close_fd(out.write_end);
  close_fd(err.write_end);
  if (rc != 0) {
    close_fd(in.write_end);
    close_fd(out.read_end);
    close_fd(err.read_end);
    fail_with(system_text(("cannot start " + program.string()).c_str(), rc));
  }
  return {pid, in.write_end, out.read_end, err.read_end};
}

int status_of(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

// Waits for the child until `deadline`; none when it is still running then.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int raw = 0;
    pid_t got = ::waitpid(pid, &raw, WNOHANG);
    if (got == pid) return status_of(raw);
    if (got < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

std::string ipc_path(std::string_view command) { return "/ipc/" + std::string(command); }

}  // namespace

fs::path harness_binary() { return fs::path(OSTREL_BIN_DIR) / "ostrel-harness"; }
fs::path app_binary() { return fs::path(OSTREL_BIN_DIR) / "vorn-graph-ostrel"; }

Result<Json> HttpReply::json() const { return parse_json(body); }

Result<OrderedJson> HttpReply::ordered_json() const {
  try {
    return OrderedJson::parse(body);
  } catch (const OrderedJson::exception& error) {
    return fail(error.what());
  }
}

Harness::Harness(const fs::path& app_data, const Environment& environment,
                 const std::vector<std::string>& extra_args, std::chrono::milliseconds ready_timeout) {
  std::vector<std::string> args{"--app-data", app_data.string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  Spawned child = spawn(harness_binary(), args, environment, std::nullopt, true, false);
  pid_ = child.pid;
  stdin_fd_ = child.stdin_fd;

  // The ready line; the harness writes nothing else on standard output. A constructor that
  // throws runs no destructor: stop the child before leaving.
  auto give_up = [&](const std::string& text) {
    ::close(child.stdout_fd);
    int status = stop();
    fail_with(text + fmt::format(" (harness status {})", status));
  };
  std::string line;
  auto deadline = Clock::now() + ready_timeout;
  while (line.find('\n') == std::string::npos) {
    pollfd ready{child.stdout_fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, remaining_ms(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) give_up("ostrel-harness printed no ready line in time");
    char buffer[512];
    ssize_t got = ::read(child.stdout_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) give_up("ostrel-harness ended before it was ready");
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(child.stdout_fd);
  auto ready = parse_json(line.substr(0, line.find('\n')));
  if (!ready || !ready->is_object() || !(*ready)["url"].is_string() || !(*ready)["token"].is_string()) {
    stop();
    fail_with("ostrel-harness printed an unexpected ready line: " + line);
  }
  url_ = (*ready)["url"].get<std::string>();
  token_ = (*ready)["token"].get<std::string>();
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

Harness::Harness(Harness&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      exit_status_(std::exchange(other.exit_status_, std::nullopt)),
      url_(std::move(other.url_)),
      token_(std::move(other.token_)),
      port_(other.port_),
      read_timeout_(other.read_timeout_) {}

Harness::~Harness() { stop(); }

int Harness::stop() {
  if (exit_status_) return *exit_status_;
  if (pid_ <= 0) return -1;
  close_fd(stdin_fd_);
  auto status = wait_until(pid_, Clock::now() + std::chrono::seconds(10));
  exit_status_ = status ? *status : kill_and_reap(pid_);
  return *exit_status_;
}

HttpReply Harness::post_raw(const std::string& path, const std::string& body,
                            const std::optional<std::string>& token) const {
  // One client per call: calls may come from several test threads at once.
  httplib::Client client(url_);
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(read_timeout_.count(), 0);
  client.set_tcp_nodelay(true);
  httplib::Headers headers;
  if (token) headers.emplace("X-Ostrel-Token", *token);
  auto result = client.Post(path.c_str(), headers, body, "application/json");
  if (!result) return HttpReply{0, "", "request failed: " + httplib::to_string(result.error())};
  return HttpReply{result->status, result->get_header_value("Content-Type"), result->body};
}

Answer Harness::call(std::string_view command, const Json& args) const {
  return post_raw(ipc_path(command), compact_json(args), token_);
}

Result<Json> Harness::json(std::string_view command, const Json& args) const {
  HttpReply reply = call(command, args);
  auto parsed = reply.json();
  if (reply.status != 200) {
    if (parsed && parsed->is_string()) return fail(parsed->get<std::string>());
    return fail(reply.body);
  }
  if (!parsed) return fail("reply is not JSON: " + parsed.error());
  return *parsed;
}

Json Harness::ok(std::string_view command, const Json& args) const {
  HttpReply reply = call(command, args);
  if (reply.status != 200) {
    fail_with(fmt::format("{} answered {}: {}", command, reply.status, reply.body));
  }
  auto parsed = reply.json();
  if (!parsed) fail_with(fmt::format("{} answered no JSON: {}", command, reply.body));
  return *parsed;
}

std::string Harness::error(std::string_view command, const Json& args) const {
  HttpReply reply = call(command, args);
  auto parsed = reply.json();
  if (reply.status != 400 || !parsed || !parsed->is_string()) {
    fail_with(fmt::format("{} was expected to fail with 400 and a JSON string, answered {}: {}",
                          command, reply.status, reply.body));
  }
  return parsed->get<std::string>();
}

ProgramResult run_program(const fs::path& program, const std::vector<std::string>& args,
                          const Environment& environment, const std::optional<fs::path>& cwd,
                          std::chrono::milliseconds timeout) {
  Spawned child = spawn(program, args, environment, cwd, false, true);
  ProgramResult result;
  auto deadline = Clock::now() + timeout;
  int fds[2] = {child.stdout_fd, child.stderr_fd};
  std::string* sinks[2] = {&result.stdout_text, &result.stderr_text};
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd polled[2];
    int which[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) {
        polled[count] = {fds[i], POLLIN, 0};
        which[count++] = i;
      }
    }
    int ready = ::poll(polled, count, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      close_fd(fds[0]);
      close_fd(fds[1]);
      kill_and_reap(child.pid);
      fail_with(program.string() + " did not finish in time");
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = which[k];
      char buffer[65536];
      ssize_t got = ::read(fds[i], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close_fd(fds[i]);
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  auto status = wait_until(child.pid, deadline);
  if (!status) {
    kill_and_reap(child.pid);
    fail_with(program.string() + " did not finish in time");
  }
  result.status = *status;
  return result;
}

ProgramResult run_app(const std::vector<std::string>& args, const Environment& environment,
                      const std::optional<fs::path>& cwd) {
  return run_program(app_binary(), args, environment, cwd);
}

void write_config(const fs::path& app_data, const std::optional<fs::path>& runtime,
                  const std::optional<fs::path>& workflow_tools, const std::optional<fs::path>& workspace) {
  fs::path root = workspace.value_or(app_data / "workspace");
  fs::create_directories(root);
  AppConfig config{1, true, fs::canonical(root), runtime, workflow_tools};
  auto json = write_app_config(config);
  if (!json) fail_with(json.error());
  if (auto written = write_json_atomic(app_data / "config.json", *json); !written) fail_with(written.error());
}

}  // namespace ostrel::blackbox
