#include "platform/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/group_keeper.hpp"
#include "platform/os_error.hpp"
#include "platform/pipes.hpp"
#include "platform/threads.hpp"

extern char** environ;

namespace ostrel::platform {

namespace {

// Process groups of the bound children not yet reaped. A normal exit of the application ends
// them all at once; any other end leaves them to the group keeper, when one runs.
struct LiveGroups {
  std::mutex mutex;
  std::set<pid_t> groups;
};

LiveGroups& live_groups() {
  // Never destroyed: the exit handler below runs after static destructors may have begun.
  static auto* groups = new LiveGroups;
  return *groups;
}

void end_live_groups() {
  LiveGroups& live = live_groups();
  std::lock_guard lock(live.mutex);
  for (pid_t group : live.groups) ::kill(-group, SIGKILL);
}

void add_live_group(pid_t group) {
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(end_live_groups); });
  LiveGroups& live = live_groups();
  std::lock_guard lock(live.mutex);
  live.groups.insert(group);
}

void remove_live_group(pid_t group) {
  LiveGroups& live = live_groups();
  std::lock_guard lock(live.mutex);
  live.groups.erase(group);
}

// Everything the child needs, prepared before vfork: the child shares the parent's memory until it
// executes the program, so it makes only system calls and writes nothing but its own frame.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  const char* cwd = nullptr;
  int stdout_fd = -1;  // -1: inherited
  int stderr_fd = -1;
  bool stdin_null = true;
  bool bound = true;
  pid_t parent = -1;
  int error_fd = -1;  // receives errno when the child cannot become the program
  int keeper = -1;    // the group keeper's socket, -1 when none runs
};

[[noreturn]] void report_and_exit(int error_fd, int error) {
  while (::write(error_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

void move_fd(int fd, int target, int error_fd) {
  if (fd < 0) return;
  if (fd == target) {
    // dup2 onto itself would keep close-on-exec.
    if (::fcntl(fd, F_SETFD, 0) != 0) report_and_exit(error_fd, errno);
  } else if (::dup2(fd, target) < 0) {
    report_and_exit(error_fd, errno);
  }
}

[[noreturn]] void become_program(const ChildPlan& plan) {
  if (plan.bound) {
    if (::setpgid(0, 0) != 0) report_and_exit(plan.error_fd, errno);
    // Told by the child itself, before the program runs: no moment in which a crash of the
    // application could leave the group unknown to the keeper.
    tell_group_keeper(plan.keeper, KeeperNote::group_started, ::getpid());
#if defined(__linux__)
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(plan.error_fd, errno);
    // A parent that died before the signal was asked for would never send it.
    if (::getppid() != plan.parent) ::_exit(127);
#endif
  }
  // No handler of the parent may run in the child (it would run on the parent's memory); the
  // ignored SIGPIPE gets its default back too. The mask is emptied just before the program.
  struct sigaction defaults;
  std::memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if (signal == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
      ::sigaction(signal, &defaults, nullptr);
    }
  }

  move_fd(plan.stdout_fd, STDOUT_FILENO, plan.error_fd);
  move_fd(plan.stderr_fd, STDERR_FILENO, plan.error_fd);
  if (plan.stdin_null) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd < 0) report_and_exit(plan.error_fd, errno);
    if (null_fd != STDIN_FILENO) {
      if (::dup2(null_fd, STDIN_FILENO) < 0) report_and_exit(plan.error_fd, errno);
      ::close(null_fd);
    }
  }
  if (plan.cwd && ::chdir(plan.cwd) != 0) report_and_exit(plan.error_fd, errno);
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  ::execve(plan.program, plan.argv, environ);
  report_and_exit(plan.error_fd, errno);
}

}  // namespace

std::string ended_by_signal_text(int signal) {
#if defined(__GLIBC__)
  if (const char* name = ::sigabbrev_np(signal)) {
    return fmt::format("ended by signal {} (SIG{})", signal, name);
  }
#endif
  return fmt::format("ended by signal {}", signal);
}

Result<Child> Child::spawn(const SpawnOptions& options) {
  for (const std::string& arg : options.args) {
    // The system would silently cut the word at the NUL.
    if (arg.find('\0') != std::string::npos) return fail("a command-line word contains a NUL byte");
  }
  std::optional<Pipe> out, err;
  if (options.capture_stdout) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    out = std::move(*made);
  }
  if (options.capture_stderr) {
    auto made = make_pipe();
    if (!made) return fail(made.error());
    err = std::move(*made);
  }
  auto errors = make_pipe();
  if (!errors) return fail(errors.error());

  std::vector<std::string> argv_text;
  argv_text.reserve(options.args.size() + 1);
  argv_text.push_back(options.program.string());
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string cwd = options.cwd ? options.cwd->string() : std::string();

  ChildPlan plan;
  plan.program = argv_text.front().c_str();
  plan.argv = argv.data();
  plan.cwd = options.cwd ? cwd.c_str() : nullptr;
  plan.stdout_fd = out ? out->write_end.get() : -1;
  plan.stderr_fd = err ? err->write_end.get() : -1;
  plan.stdin_null = !options.inherit_stdin;
  plan.bound = options.bound_to_application;
  plan.parent = ::getpid();
  plan.error_fd = errors->write_end.get();
  plan.keeper = plan.bound ? group_keeper_socket() : -1;

  // vfork, not fork: copying the parent's page tables made each start cost up to a few hundred
  // milliseconds. Every signal stays blocked until the child has reset their handlers.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::vfork();
  if (pid == 0) become_program(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return fail(os_error_text(fork_error));

  // The error pipe closes on exec: end of file means the program runs (and its group exists).
  errors->write_end.reset();
  if (out) out->write_end.reset();
  if (err) err->write_end.reset();
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(errors->read_end.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got != 0) {
    tell_group_keeper(plan.keeper, KeeperNote::group_ended, pid);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(os_error_text(got == sizeof child_error ? child_error : EIO));
  }

  Child child;
  child.pid_ = pid;
  child.group_ = options.bound_to_application;
  if (child.group_) add_live_group(pid);
  if (out) child.stdout_ = std::move(out->read_end);
  if (err) child.stderr_ = std::move(err->read_end);
  return child;
}

Result<std::optional<ProcessEnd>> start_unwaited(SpawnOptions options,
                                                 std::chrono::milliseconds grace) {
  // Bound, its parent-death signal would follow the thread that started it.
  options.bound_to_application = false;
  auto spawned = Child::spawn(options);
  if (!spawned) return fail(spawned.error());
  auto child = std::make_shared<Child>(std::move(*spawned));
  const auto until = std::chrono::steady_clock::now() + grace;
  for (;;) {
    auto ended = child->try_wait();
    if (!ended) return fail(ended.error());
    if (*ended) return *ended;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto reaping = spawn_named_thread("ostrel-reaper", [child] { (void)child->wait(); });
  if (!reaping) return fail(reaping.error());
  return std::optional<ProcessEnd>();
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      group_(std::exchange(other.group_, false)),
      reaped_(std::exchange(other.reaped_, false)),
      end_(std::exchange(other.end_, std::nullopt)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    this->~Child();
    new (this) Child(std::move(other));
  }
  return *this;
}

Child::~Child() { end_group(); }

namespace {

// The ending of a waitid report.
ProcessEnd ending_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return ProcessEnd::exited(info.si_status);
  return ProcessEnd::signalled(info.si_status);
}

}  // namespace

Result<std::optional<ProcessEnd>> Child::try_wait() {
  if (end_) return end_;
  if (pid_ <= 0 || reaped_) return fail("no child process");
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  // A bound child stays a zombie so that its group id stays its own until end_group.
  const int flags = WEXITED | WNOHANG | (group_ ? WNOWAIT : 0);
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, flags);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail(last_os_error_text());
  if (info.si_pid == 0) return std::optional<ProcessEnd>();
  end_ = ending_of(info);
  if (!group_) reaped_ = true;
  return end_;
}

Result<ProcessEnd> Child::wait() {
  if (end_) return *end_;
  if (pid_ <= 0 || reaped_) return fail("no child process");
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  const int flags = WEXITED | (group_ ? WNOWAIT : 0);
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, flags);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail(last_os_error_text());
  end_ = ending_of(info);
  if (!group_) reaped_ = true;
  return *end_;
}

Status Child::kill() {
  if (pid_ <= 0 || reaped_) return {};
  // An ended leader is still a zombie here, so the group id cannot name anyone else's group.
  if (!group_ && !running()) return {};
  if (::kill(group_ ? -pid_ : pid_, SIGKILL) != 0 && errno != ESRCH) {
    return fail(last_os_error_text());
  }
  return {};
}

void Child::end_group() {
  if (pid_ <= 0 || reaped_) return;
  (void)kill();
  reap();
}

void Child::reap() {
  // Before the reaping frees the id for another process.
  if (group_) tell_group_keeper(group_keeper_socket(), KeeperNote::group_ended, pid_);
  int status;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got == pid_ && !end_) {
    end_ = WIFEXITED(status) ? ProcessEnd::exited(WEXITSTATUS(status))
                             : ProcessEnd::signalled(WTERMSIG(status));
  }
  reaped_ = true;
  if (group_) remove_live_group(pid_);
}

UniqueFd Child::exit_watch() const {
#if defined(__linux__) && defined(SYS_pidfd_open)
  if (pid_ <= 0 || reaped_) return {};
  const long fd = ::syscall(SYS_pidfd_open, pid_, 0);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
#endif
  return {};
}

namespace {

// Waits until `watch` is readable (the child ended) or the deadline passes; true when it ended.
bool wait_readable(int watch, const Deadline& deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
    }
    pollfd polled{watch, POLLIN, 0};
    const int ready = ::poll(&polled, 1, timeout);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let the blocking wait decide
    if (ready == 0 && deadline && std::chrono::steady_clock::now() >= *deadline) return false;
  }
}

}  // namespace

Result<ChildDrain> drain_child_output(const Child& child, std::span<const int> fds,
                                      const PipeSink& sink, Deadline deadline,
                                      std::chrono::milliseconds grace) {
  // Without it (an old system) the pipes are read until they close.
  const UniqueFd watch = child.exit_watch();
  DrainLimits drain;
  drain.deadline = deadline;
  drain.stop_fd = watch.get();
  auto drained = drain_pipes(fds, sink, drain);
  if (!drained) return fail(drained.error());
  ChildDrain result{*drained, std::nullopt};
  if (result.end == DrainEnd::stopped) {
    // The child has ended; whatever still holds its pipes gets a short grace, within the limit.
    DrainLimits rest;
    result.grace_end = std::chrono::steady_clock::now() + grace;
    rest.deadline = deadline ? std::min(*deadline, *result.grace_end) : *result.grace_end;
    auto more = drain_pipes(fds, sink, rest);
    if (!more) return fail(more.error());
    result.end = *more == DrainEnd::too_large ? DrainEnd::too_large : DrainEnd::closed;
  } else if (result.end == DrainEnd::closed && watch && !wait_readable(watch.get(), deadline)) {
    // The pipes closed but the child goes on past the limit.
    result.end = DrainEnd::timed_out;
  }
  return result;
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
  Deadline deadline;
  if (limits.time_limit) deadline = std::chrono::steady_clock::now() + *limits.time_limit;
  auto drained = drain_child_output(child, fds, into_buffers(buffers, limits.max_bytes), deadline,
                                    limits.grace_after_exit);
  if (!drained) return fail(drained.error());
  const DrainEnd end = drained->end;
  captured.end = end;
  std::size_t next = 0;
  if (out) captured.stdout_bytes = std::move(buffers[next++]);
  if (err) captured.stderr_bytes = std::move(buffers[next++]);
  out.reset();
  err.reset();
  if (end != DrainEnd::closed) {
    if (auto killed = child.kill(); !killed) return fail(killed.error());
  }
  auto ended = child.wait();
  if (!ended) return fail(ended.error());
  captured.ended = *ended;
  child.end_group();
  return captured;
}

}  // namespace ostrel::platform
