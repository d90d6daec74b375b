#include "platform/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/blocking_pool.hpp"
#include "platform/os_error.hpp"

namespace ostrel::platform {

Status spawn_blocking(std::function<void()> job) {
  // Never destroyed: its detached workers may outlive static destruction at exit.
  static auto* pool = new BlockingPool(std::chrono::seconds(10));
  return pool->push(std::move(job));
}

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
