#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "result.hpp"

namespace ostrel::platform {

// Move-only owner of one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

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
  static Result<Child> spawn(const SpawnOptions& options);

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
  Result<std::optional<int>> try_wait();
  // Blocks until the child ends.
  Result<int> wait();
  // SIGKILL; a child that has already been reaped is left alone.
  Status kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

struct CapturedOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
  int exit_code = 0;  // -1 when ended by a signal
};

// Runs to completion, draining both pipes together so neither can fill and block the child.
Result<CapturedOutput> run_captured(const SpawnOptions& options);
// Reads a pipe to its end.
Result<std::string> read_to_end(int fd);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

}  // namespace ostrel::platform
