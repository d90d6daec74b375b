#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fd.hpp"
#include "platform/pipes.hpp"
#include "result.hpp"

namespace ostrel::platform {

struct SpawnOptions {
  std::filesystem::path program;  // used unchanged: no PATH search
  std::vector<std::string> args;  // without the program name
  std::optional<std::filesystem::path> cwd;
  // Captured through pipes when true; otherwise the parent's own stream is inherited.
  bool capture_stdout = true;
  bool capture_stderr = true;
  // Standard input reads end of file at once unless inherited.
  bool inherit_stdin = false;
  // The child leads a process group of its own, which ends with its owner and with the
  // application, a crash included (through the group keeper); on Linux the child is also killed
  // when the thread that started it ends. Off only for programs meant to outlive the application.
  bool bound_to_application = true;
};

// How a child ended: it exited with a status (0 to 255), or a signal ended it.
class ProcessEnd {
 public:
  static constexpr ProcessEnd exited(int status) { return ProcessEnd(false, status); }
  static constexpr ProcessEnd signalled(int signal) { return ProcessEnd(true, signal); }

  // The exit status; none when a signal ended the child.
  constexpr std::optional<int> status() const {
    return by_signal_ ? std::nullopt : std::optional(number_);
  }
  // The signal that ended the child; none when it exited.
  constexpr std::optional<int> signal() const {
    return by_signal_ ? std::optional(number_) : std::nullopt;
  }
  // The exit code as outcomes and records keep it: the status, or -1 for a signal.
  constexpr int exit_code() const { return by_signal_ ? -1 : number_; }

  friend constexpr bool operator==(const ProcessEnd&, const ProcessEnd&) = default;

 private:
  constexpr ProcessEnd(bool by_signal, int number) : by_signal_(by_signal), number_(number) {}

  bool by_signal_;
  int number_;  // the status or the signal
};

// Owner of one child process and the read ends of its captured pipes. A child that is still
// running when its owner is destroyed is killed and reaped, so no zombie outlives the owner; a
// bound child's whole process group is ended then.
//
// The parent-death signal follows the thread that started the child, not the process: a bound
// child must be waited for by the thread that started it (run workers, pull workers and pooled
// jobs all wait for their children before they end).
class Child {
 public:
  // Failure is the system's error text (a missing program: "No such file or directory (os error 2)").
  [[nodiscard]] static Result<Child> spawn(const SpawnOptions& options);

  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !end_; }
  // Read ends of the pipes; empty once taken or when not captured.
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // How the child ended, none while it runs. An ended bound child stays unreaped until
  // end_group, so its group id cannot pass to another process.
  [[nodiscard]] Result<std::optional<ProcessEnd>> try_wait();
  // Blocks until the child ends.
  [[nodiscard]] Result<ProcessEnd> wait();
  // SIGKILL to the child, to its whole group when bound; a reaped child is left alone.
  [[nodiscard]] Status kill();
  // Kills what is left of the group of an ended child (processes that it started) and reaps it.
  void end_group();
  // A descriptor that becomes readable once the child has ended; empty where the system has none.
  UniqueFd exit_watch() const;

 private:
  void reap();

  pid_t pid_ = -1;
  bool group_ = false;
  bool reaped_ = false;
  std::optional<ProcessEnd> end_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

// Starts a program that is the person's rather than the application's (the opener of a web page,
// which may run the browser in the foreground for as long as it stays open) and waits for it at
// most `grace`: its end when it ended by then, none when it goes on. Nothing waits for one that
// goes on: a thread of its own reaps it whenever it ends, so it leaves no zombie. It is never
// bound (it stays in the application's process group and outlives the application); when no
// thread can be started to reap it, it is ended and that is the failure.
[[nodiscard]] Result<std::optional<ProcessEnd>> start_unwaited(SpawnOptions options,
                                                               std::chrono::milliseconds grace);

// "ended by signal 11 (SIGSEGV)".
std::string ended_by_signal_text(int signal);

// How long the pipes are still read once the child has ended: a descendant that inherited them
// must not hold the capture open.
inline constexpr std::chrono::milliseconds kOutputGraceAfterExit{2000};

// How a drain of a child's pipes ended, and when the grace after the child's end is over (none
// when the pipes closed before the child was seen to end).
struct ChildDrain {
  DrainEnd end = DrainEnd::closed;  // closed also when the grace ran out
  Deadline grace_end;
};

// Reads the child's pipes together until each has closed, handing what comes to `sink`. Once the
// child has ended they are read for `grace` at most, so that a descendant that inherited them
// cannot hold the reading open. timed_out: the deadline passed before the child ended. The child
// is neither killed nor waited for.
[[nodiscard]] Result<ChildDrain> drain_child_output(
    const Child& child, std::span<const int> fds, const PipeSink& sink, Deadline deadline,
    std::chrono::milliseconds grace = kOutputGraceAfterExit);

struct CaptureLimits {
  std::optional<std::chrono::milliseconds> time_limit;  // none: wait as long as the child runs
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();  // per stream
  std::chrono::milliseconds grace_after_exit = kOutputGraceAfterExit;
};

struct CapturedOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  ProcessEnd ended = ProcessEnd::exited(0);
  // timed_out or too_large: the child was killed there (a stream past the limit is the longer).
  DrainEnd end = DrainEnd::closed;
};

// Runs to completion, draining both pipes together so neither can fill and block the child; a
// child that passes a limit is killed with its group. Once the child has ended, the pipes are
// read for `grace_after_exit` at most, then the rest of its group is ended.
[[nodiscard]] Result<CapturedOutput> run_captured(const SpawnOptions& options,
                                                  const CaptureLimits& limits = {});

}  // namespace ostrel::platform
