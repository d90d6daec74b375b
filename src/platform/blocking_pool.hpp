#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "result.hpp"

namespace ostrel::platform {

// Worker threads for jobs that block (a child process, a lock held elsewhere, the disk). A
// worker is started whenever the queued jobs outnumber the idle workers, so no job ever waits
// behind a long one; a worker left idle for `idle_time` ends.
//
// A worker counts itself idle exactly while it waits for a job, whatever ends the wait, and
// every count is taken under one lock: the counts cannot drift from the threads they count.
class BlockingPool {
 public:
  // Starts one detached thread running `body`; failure is the system's error text.
  using ThreadStarter = std::function<Status(std::function<void()> body)>;

  // The default starter names its threads "ostrel-blocking".
  explicit BlockingPool(std::chrono::milliseconds idle_time, ThreadStarter start_thread = {});
  // Lets the workers run every queued job, then waits until they have all ended.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job`, which must not throw. When the worker it needs cannot be started, the job
  // stays queued for a worker already running; only when there is none is it refused: it is
  // then dropped unrun and the failure says why, so the caller answers for it.
  [[nodiscard]] Status push(std::function<void()> job);

  // What the pool holds now (for tests and diagnostics): workers alive, workers waiting for a
  // job, jobs not yet taken.
  [[nodiscard]] std::size_t live_workers() const;
  [[nodiscard]] std::size_t idle_workers() const;
  [[nodiscard]] std::size_t queued_jobs() const;

 private:
  struct State;
  // Shared with the workers, which may still be leaving when the pool's destructor returns.
  std::shared_ptr<State> state_;
};

}  // namespace ostrel::platform
