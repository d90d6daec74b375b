#pragma once

#include <functional>
#include <string>

#include "result.hpp"

namespace ostrel::platform {

// Runs a job on the process-wide blocking pool. The pool grows whenever no worker is idle, so
// a job that waits minutes on a child process never delays another; idle workers retire.
// The job must not throw: callers wrap their own bodies.
void spawn_blocking(std::function<void()> job);

// Starts a detached thread named `name` (the system keeps its first 15 bytes). Failure is the
// system's error text.
[[nodiscard]] Status spawn_named_thread(const std::string& name, std::function<void()> body);

// Names the calling thread.
void set_current_thread_name(const std::string& name);

}  // namespace ostrel::platform
