#include "platform/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"

namespace ostrel::platform {

namespace {

class BlockingPool {
 public:
  void push(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    if (unclaimed_idle_ > 0) {
      --unclaimed_idle_;
      ready_.notify_one();
      return;
    }
    lock.unlock();
    // No idle worker: grow, so no job ever waits behind a long one.
    std::thread([this] { work(); }).detach();
  }

 private:
  void work() {
    set_current_thread_name("ostrel-blocking");
    std::unique_lock lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        ++unclaimed_idle_;
        bool woke = ready_.wait_for(lock, std::chrono::seconds(10), [this] { return !jobs_.empty(); });
        if (!woke) {
          --unclaimed_idle_;
          return;
        }
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t unclaimed_idle_ = 0;
};

BlockingPool& pool() {
  // Never destroyed: detached workers may outlive static destruction at exit.
  static auto* instance = new BlockingPool;
  return *instance;
}

}  // namespace

void spawn_blocking(std::function<void()> job) { pool().push(std::move(job)); }

void set_current_thread_name(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void spread(std::size_t count, std::size_t threads, std::size_t batch,
            const std::function<void(std::size_t begin, std::size_t end)>& work) {
  if (count == 0) return;
  batch = std::max<std::size_t>(batch, 1);
  threads = std::clamp<std::size_t>(threads, 1, (count + batch - 1) / batch);
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto run = [&] {
    try {
      for (;;) {
        const std::size_t begin = next.fetch_add(batch);
        if (begin >= count) return;
        work(begin, std::min(count, begin + batch));
      }
    } catch (...) {
      next = count;  // the others stop after their current range
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the calling thread does the rest
    }
  }
  run();
  for (auto& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

std::size_t spread_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

Status spawn_named_thread(const std::string& name, std::function<void()> body) {
  try {
    std::thread([name, body = std::move(body)] {
      set_current_thread_name(name);
      body();
    }).detach();
    return {};
  } catch (const std::system_error& error) {
    return fail(os_error_text(error.code()));
  }
}

}  // namespace ostrel::platform
