#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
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
};

// Owner of one child process and the read ends of its captured pipes. A child that is still
// running when its owner is destroyed is killed and reaped, so no zombie outlives the owner.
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
  bool running() const { return pid_ > 0 && !exit_code_; }
  // Read ends of the pipes; empty once taken or when not captured.
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Exit code once the child has ended (-1 when ended by a signal), none while it runs.
  [[nodiscard]] Result<std::optional<int>> try_wait();
  // Blocks until the child ends.
  [[nodiscard]] Result<int> wait();
  // SIGKILL; a child that has already been reaped is left alone.
  [[nodiscard]] Status kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

struct CaptureLimits {
  std::optional<std::chrono::milliseconds> time_limit;  // none: wait as long as the child runs
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();  // per stream
};

struct CapturedOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code = 0;  // -1 when ended by a signal
  // timed_out or too_large: the child was killed there (a stream past the limit is the longer).
  DrainEnd end = DrainEnd::closed;
};

// Runs to completion, draining both pipes together so neither can fill and block the child; a
// child that passes a limit is killed.
[[nodiscard]] Result<CapturedOutput> run_captured(const SpawnOptions& options,
                                                  const CaptureLimits& limits = {});

}  // namespace ostrel::platform
