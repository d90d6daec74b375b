#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/fd.hpp"
#include "result.hpp"

namespace ostrel::platform {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

enum class DrainEnd {
  closed,     // every pipe reached its end
  stopped,    // the stop descriptor became readable
  timed_out,  // the deadline passed
  too_large,  // a pipe gave more than the limit
};

struct DrainLimits {
  int stop_fd = -1;  // readable: stop at once
  Deadline deadline;
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();  // per pipe, into buffers
};

// Takes the bytes read from pipe `index`; false ends the drain as too_large.
using PipeSink = std::function<bool(std::size_t index, std::string_view bytes)>;
// A sink that appends to one buffer per pipe and refuses a buffer past `max_bytes`.
PipeSink into_buffers(std::span<std::string> buffers, std::size_t max_bytes);

// Reads every pipe, all of them together so that none can fill and block the writer, until each
// has closed or a limit ends the drain; `max_bytes` is left to the sink.
[[nodiscard]] Result<DrainEnd> drain_pipes(std::span<const int> fds, const PipeSink& sink,
                                           const DrainLimits& limits);
// The same into one buffer per pipe; what was read stays in the buffers.
[[nodiscard]] Result<DrainEnd> drain_pipes(std::span<const int> fds, std::span<std::string> buffers,
                                           const DrainLimits& limits);

// What one reader left of its pipe.
struct PipeOutput {
  std::string bytes;
  std::optional<std::string> error;  // the read failed; `bytes` holds what came before
  bool too_large = false;            // more than the limit came; reading stopped there
  bool abnormal = false;             // the reader ended by an exception
};

// One thread per pipe, each draining its pipe into memory. A reader that passes the limit closes
// its pipe, so the writer gets a broken pipe instead of blocking. Destruction stops and joins the
// readers that still run.
class PipeReaders {
 public:
  [[nodiscard]] static Result<std::unique_ptr<PipeReaders>> start(
      std::vector<UniqueFd> pipes, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());
  PipeReaders(const PipeReaders&) = delete;
  PipeReaders& operator=(const PipeReaders&) = delete;
  ~PipeReaders();

  // Waits until every pipe has closed or `deadline` has passed, then stops the readers left and
  // joins them all; one output per pipe, in order.
  std::vector<PipeOutput> finish(Deadline deadline = std::nullopt);
  // A reader has passed the limit.
  bool over_limit() const;

 private:
  struct State;
  PipeReaders();
  void stop();

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  bool stopped_ = false;
};

}  // namespace ostrel::platform
