#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/pipes.hpp"

extern char** environ;

namespace ostrel::platform {

namespace {

// posix_spawn resources released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Result<Child> Child::spawn(const SpawnOptions& options) {
  for (const std::string& arg : options.args) {
    // The system would silently cut the word at the NUL.
    if (arg.find('\0') != std::string::npos) return fail("a command-line word contains a NUL byte");
  }
  SpawnSetup setup;
  std::optional<Pipe> out, err;
  if (options.capture_stdout) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    out = std::move(*made);
    posix_spawn_file_actions_adddup2(&setup.actions, out->write_end.get(), STDOUT_FILENO);
  }
  if (options.capture_stderr) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    err = std::move(*made);
    posix_spawn_file_actions_adddup2(&setup.actions, err->write_end.get(), STDERR_FILENO);
  }
  if (!options.inherit_stdin) {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd->c_str());

  // The parent ignores SIGPIPE; the child gets the default back, and an empty signal mask.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text;
  argv_text.reserve(options.args.size() + 1);
  argv_text.push_back(options.program.string());
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, options.program.c_str(), &setup.actions, &setup.attributes,
                         argv.data(), environ);
  if (rc != 0) return fail(os_error_text(rc));

  Child child;
  child.pid_ = pid;
  if (out) child.stdout_ = std::move(out->read_end);
  if (err) child.stderr_ = std::move(err->read_end);
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    this->~Child();
    new (this) Child(std::move(other));
  }
  return *this;
}

Child::~Child() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

Result<std::optional<int>> Child::try_wait() {
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return fail("no child process");
  int status;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(last_os_error_text());
  if (got == 0) return std::optional<int>();
  exit_code_ = exit_code_of(status);
  return exit_code_;
}

Result<int> Child::wait() {
  if (exit_code_) return *exit_code_;
  if (pid_ <= 0) return fail("no child process");
  int status;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(last_os_error_text());
  exit_code_ = exit_code_of(status);
  return *exit_code_;
}

Status Child::kill() {
  if (!running()) return {};
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(last_os_error_text());
  return {};
}

Result<CapturedOutput> run_captured(const SpawnOptions& options, const CaptureLimits& limits) {
  auto spawned = Child::spawn(options);
  if (!spawned) return fail(spawned.error());
  Child child = std::move(*spawned);
  UniqueFd out = child.take_stdout();
  UniqueFd err = child.take_stderr();
  CapturedOutput captured;
  std::vector<int> fds;
  std::vector<std::string> buffers;
  for (const UniqueFd* pipe : {&out, &err}) {
    if (*pipe) fds.push_back(pipe->get());
  }
  buffers.resize(fds.size());
  DrainLimits drain;
  if (limits.time_limit) drain.deadline = std::chrono::steady_clock::now() + *limits.time_limit;
  drain.max_bytes = limits.max_bytes;
  auto drained = drain_pipes(fds, buffers, drain);
  if (!drained) return fail(drained.error());
  captured.end = *drained;
  std::size_t next = 0;
  if (out) captured.stdout_bytes = std::move(buffers[next++]);
  if (err) captured.stderr_bytes = std::move(buffers[next++]);
  if (*drained != DrainEnd::closed) {
    out.reset();
    err.reset();
    if (auto killed = child.kill(); !killed) return fail(killed.error());
  }
  auto code = child.wait();
  if (!code) return fail(code.error());
  captured.exit_code = *code;
  return captured;
}

}  // namespace ostrel::platform
