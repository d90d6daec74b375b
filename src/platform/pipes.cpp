#include "platform/pipes.hpp"

#include <poll.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>

#include "platform/os_error.hpp"

namespace ostrel::platform {

namespace {

int poll_timeout(const Deadline& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(
      *deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
}

}  // namespace

Result<DrainEnd> drain_pipes(std::span<const int> fds, const PipeSink& sink,
                             const DrainLimits& limits) {
  std::vector<bool> open(fds.size(), true);
  std::vector<pollfd> polled;
  std::vector<std::size_t> which;
  std::array<char, 65536> chunk;
  for (;;) {
    polled.clear();
    which.clear();
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!open[i]) continue;
      polled.push_back({fds[i], POLLIN, 0});
      which.push_back(i);
    }
    if (polled.empty()) return DrainEnd::closed;
    if (limits.stop_fd >= 0) polled.push_back({limits.stop_fd, POLLIN, 0});
    if (limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline) {
      return DrainEnd::timed_out;
    }
    const int ready = ::poll(polled.data(), polled.size(), poll_timeout(limits.deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (ready == 0) continue;  // the deadline is checked above
    if (limits.stop_fd >= 0 && polled.back().revents != 0) return DrainEnd::stopped;
    for (std::size_t k = 0; k < which.size(); ++k) {
      if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const std::size_t i = which[k];
      auto got = read_some(fds[i], chunk);
      if (!got) return fail(got.error());
      if (*got == 0) {
        open[i] = false;
        continue;
      }
      if (!sink(i, std::string_view(chunk.data(), *got))) return DrainEnd::too_large;
    }
  }
}

PipeSink into_buffers(std::span<std::string> buffers, std::size_t max_bytes) {
  return [buffers, max_bytes](std::size_t i, std::string_view bytes) {
    buffers[i].append(bytes);
    return buffers[i].size() <= max_bytes;
  };
}

Result<DrainEnd> drain_pipes(std::span<const int> fds, std::span<std::string> buffers,
                             const DrainLimits& limits) {
  return drain_pipes(fds, into_buffers(buffers, limits.max_bytes), limits);
}

struct PipeReaders::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PipeOutput> outputs;
  std::size_t done = 0;
  std::atomic<bool> over_limit{false};
};

PipeReaders::PipeReaders() : state_(std::make_shared<State>()) {}

Result<std::unique_ptr<PipeReaders>> PipeReaders::start(std::vector<UniqueFd> pipes,
                                                        std::size_t max_bytes) {
  auto readers = std::unique_ptr<PipeReaders>(new PipeReaders());
  auto stop = make_pipe();
  if (!stop) return fail(stop.error());
  readers->stop_read_ = std::move(stop->read_end);
  readers->stop_write_ = std::move(stop->write_end);
  readers->state_->outputs.resize(pipes.size());
  const int stop_fd = readers->stop_read_.get();
  try {
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      readers->threads_.emplace_back([state = readers->state_, fd = std::move(pipes[i]), i,
                                      stop_fd, max_bytes]() mutable {
        PipeOutput out;
        try {
          std::string buffer;
          const int fds[] = {fd.get()};
          auto end = drain_pipes(fds, std::span(&buffer, 1), {stop_fd, std::nullopt, max_bytes});
          out.bytes = std::move(buffer);
          if (!end) {
            out.error = end.error();
          } else if (*end == DrainEnd::too_large) {
            out.too_large = true;
            state->over_limit.store(true);
          }
        } catch (...) {
          out.abnormal = true;
        }
        fd.reset();
        {
          std::lock_guard lock(state->mutex);
          state->outputs[i] = std::move(out);
          ++state->done;
        }
        state->changed.notify_all();
      });
    }
  } catch (const std::system_error& error) {
    return fail(os_error_text(error.code()));
  }
  return readers;
}

PipeReaders::~PipeReaders() {
  stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

bool PipeReaders::over_limit() const { return state_->over_limit.load(); }

std::vector<PipeOutput> PipeReaders::finish(Deadline deadline) {
  bool all_done;
  {
    std::unique_lock lock(state_->mutex);
    const auto finished = [this] { return state_->done == threads_.size(); };
    if (deadline) {
      all_done = state_->changed.wait_until(lock, *deadline, finished);
    } else {
      state_->changed.wait(lock, finished);
      all_done = true;
    }
  }
  if (!all_done) stop();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard lock(state_->mutex);
  return std::move(state_->outputs);
}

void PipeReaders::stop() {
  if (stopped_ || !stop_write_) return;
  stopped_ = true;
  (void)write_all(stop_write_.get(), "\1");
}

}  // namespace ostrel::platform
