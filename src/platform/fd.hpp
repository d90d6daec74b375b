#pragma once

#include <cstddef>
#include <span>
#include <string_view>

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

// Both ends of a new pipe, closed on exec.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};
[[nodiscard]] Result<Pipe> make_pipe();

// One read (repeated when interrupted): the bytes read, 0 at the end of the stream.
[[nodiscard]] Result<std::size_t> read_some(int fd, std::span<char> buffer);
// Writes all of `bytes` (a short write continues).
[[nodiscard]] Status write_all(int fd, std::string_view bytes);

}  // namespace ostrel::platform
