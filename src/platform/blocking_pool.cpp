#include "platform/blocking_pool.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include <fmt/core.h>

#include "platform/threads.hpp"

namespace ostrel::platform {

struct BlockingPool::State {
  std::chrono::milliseconds idle_time;
  ThreadStarter start_thread;

  mutable std::mutex mutex;
  std::condition_variable ready;  // a job was queued, or the pool is ending
  std::condition_variable gone;   // a worker ended
  std::deque<std::function<void()>> jobs;
  std::size_t live = 0;  // started and not yet ended, counted before the start is tried
  std::size_t idle = 0;  // inside the wait below, and only there
  bool ending = false;

  // One worker's life: jobs while there are any, then waits of at most `idle_time` for more.
  void work();
};

BlockingPool::BlockingPool(std::chrono::milliseconds idle_time, ThreadStarter start_thread)
    : state_(std::make_shared<State>()) {
  state_->idle_time = idle_time;
  state_->start_thread =
      start_thread ? std::move(start_thread) : [](std::function<void()> body) {
        return spawn_named_thread("ostrel-blocking", std::move(body));
      };
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(state_->mutex);
  state_->ending = true;
  state_->ready.notify_all();
  state_->gone.wait(lock, [this] { return state_->live == 0; });
}

Status BlockingPool::push(std::function<void()> job) {
  State& state = *state_;
  std::lock_guard lock(state.mutex);
  state.jobs.push_back(std::move(job));
  if (state.idle > 0) state.ready.notify_one();
  if (state.jobs.size() <= state.idle) return {};
  // Started under the lock, so no other push or worker sees a count the start has not settled.
  ++state.live;
  Status started;
  try {
    started = state.start_thread([state = state_] { state->work(); });
  } catch (const std::exception& error) {
    started = fail(error.what());
  }
  if (started) return {};
  --state.live;
  // A worker already running takes the job once it is free.
  if (state.live > 0) return {};
  // No worker exists, so the queue held nothing but this job.
  state.jobs.pop_back();
  return fail(fmt::format("no worker thread could be started: {}", started.error()));
}

std::size_t BlockingPool::live_workers() const {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

std::size_t BlockingPool::idle_workers() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle;
}

std::size_t BlockingPool::queued_jobs() const {
  std::lock_guard lock(state_->mutex);
  return state_->jobs.size();
}

void BlockingPool::State::work() {
  std::unique_lock lock(mutex);
  for (;;) {
    if (jobs.empty()) {
      if (ending) break;
      ++idle;
      ready.wait_for(lock, idle_time, [this] { return !jobs.empty() || ending; });
      --idle;
      // Idle for the whole time, or the pool is ending with nothing left to run.
      if (jobs.empty()) break;
    }
    std::function<void()> job = std::move(jobs.front());
    jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job holds is released outside the lock too
    lock.lock();
  }
  --live;
  gone.notify_all();
}

}  // namespace ostrel::platform
