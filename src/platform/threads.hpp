#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "result.hpp"

namespace ostrel::platform {

// Runs a job on the process-wide blocking pool (BlockingPool, idle workers end after 10 s). The
// pool grows whenever no worker is idle, so a job that waits minutes on a child process never
// delays another. The job must not throw: callers wrap their own bodies. A failure means the
// job was refused unrun (no worker could be started), and the caller answers for it.
[[nodiscard]] Status spawn_blocking(std::function<void()> job);

// Starts a detached thread named `name` (the system keeps its first 15 bytes). Failure is the
// system's error text.
[[nodiscard]] Status spawn_named_thread(const std::string& name, std::function<void()> body);

// Names the calling thread.
void set_current_thread_name(const std::string& name);

// Calls work(begin, end) over ranges of at most `batch` indices that together cover [0, count)
// once each, on the calling thread and up to `threads - 1` helper threads that end with the
// call (fewer when the system starts no more). For work that only the CPU and the page cache
// limit. The first exception thrown by `work` is rethrown once every range has stopped.
void spread(std::size_t count, std::size_t threads, std::size_t batch,
            const std::function<void(std::size_t begin, std::size_t end)>& work);
// How many threads spread should use at most: the processors there are, but never more than
// four, since the work shares the machine with the rest of the application.
std::size_t spread_threads();

}  // namespace ostrel::platform
