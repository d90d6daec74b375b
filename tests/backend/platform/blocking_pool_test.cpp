// The blocking pool under bursts of jobs from several threads, with gaps on both sides of its
// idle time: every job runs, and every worker ends once the pool has been idle. Counting faults
// show only over many wake-ups and retirements, so each pattern runs several bursts; the suite
// also runs under ThreadSanitizer (the tsan preset).
#include "platform/blocking_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/threads.hpp"

namespace ostrel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

constexpr auto kIdle = 30ms;
// How long a job may take to run at all, or a worker to end: a bound for "it happened", far
// above what either takes on a loaded machine.
constexpr auto kDeadline = 10s;

// Jobs done so far, with a wait for a given number.
class Tally {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++done_;
    changed_.notify_all();
  }
  bool wait_for_count(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return done_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return done_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int done_ = 0;
};

// Polls `condition` until it holds or the deadline passes.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = Clock::now() + kDeadline;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

struct Pattern {
  std::string name;
  int threads;                                  // pushing at once, 1-4
  int jobs;                                     // per thread and burst, 1-8
  int bursts;
  std::vector<std::chrono::milliseconds> gaps;  // between bursts, taken in turn
  int longest_job_ms;                           // jobs take 0..this many ms, 0-5
  bool blocker;                                 // one job stays blocked until the bursts are done
};

void PrintTo(const Pattern& pattern, std::ostream* out) { *out << pattern.name; }

class PoolPatterns : public ::testing::TestWithParam<Pattern> {};

TEST_P(PoolPatterns, EveryJobRunsAndNoWorkerOutlivesTheIdleTime) {
  const Pattern& pattern = GetParam();
  BlockingPool pool(kIdle);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blocker_done{false};
  if (pattern.blocker) {
    ASSERT_TRUE(pool.push([released, &blocker_done] {
      released.wait();
      blocker_done = true;
    }));
  }

  Tally tally;
  int expected = 0;
  for (int burst = 0; burst < pattern.bursts; ++burst) {
    std::latch start(pattern.threads);
    std::vector<std::thread> pushers;
    for (int t = 0; t < pattern.threads; ++t) {
      pushers.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int j = 0; j < pattern.jobs; ++j) {
          const auto time = std::chrono::milliseconds((burst + t + j) % (pattern.longest_job_ms + 1));
          Status pushed = pool.push([&tally, time] {
            std::this_thread::sleep_for(time);
            tally.add();
          });
          EXPECT_TRUE(pushed) << pushed.error();
        }
      });
    }
    for (auto& pusher : pushers) pusher.join();
    expected += pattern.threads * pattern.jobs;
    ASSERT_TRUE(tally.wait_for_count(expected))
        << "burst " << burst << ": " << tally.count() << " of " << expected
        << " jobs ran; workers " << pool.live_workers() << ", idle " << pool.idle_workers()
        << ", queued " << pool.queued_jobs();
    std::this_thread::sleep_for(pattern.gaps[burst % pattern.gaps.size()]);
  }

  if (pattern.blocker) {
    EXPECT_FALSE(blocker_done) << "the blocked job ended before it was released";
    release.set_value();
    EXPECT_TRUE(eventually([&] { return blocker_done.load(); }));
  }
  EXPECT_TRUE(eventually([&] { return pool.live_workers() == 0; }))
      << pool.live_workers() << " workers left, " << pool.idle_workers() << " counted idle";
  EXPECT_EQ(pool.idle_workers(), 0u);
  EXPECT_EQ(pool.queued_jobs(), 0u);
}

using std::chrono::milliseconds;
INSTANTIATE_TEST_SUITE_P(
    Bursts, PoolPatterns,
    ::testing::Values(
        Pattern{"SingleJobsPastTheIdleTime", 1, 1, 6, {45ms}, 0, false},
        Pattern{"EightFromOneThreadShortGaps", 1, 8, 8, {5ms}, 2, false},
        Pattern{"ThreeThreadsGapsEitherSide", 3, 3, 10, {10ms, 45ms}, 5, false},
        Pattern{"FourThreadsOfEightJustPastTheIdleTime", 4, 8, 6, {35ms}, 5, false},
        Pattern{"TwoThreadsBackToBack", 2, 4, 12, {0ms}, 1, false},
        Pattern{"MixedGapsAndJobTimes", 4, 2, 12, {0ms, 20ms, 60ms}, 5, false},
        Pattern{"BlockedJobWhileBurstsArrive", 3, 4, 8, {10ms, 45ms}, 3, true},
        Pattern{"BlockedJobSingleJobsPastTheIdleTime", 1, 1, 5, {45ms}, 0, true}),
    [](const ::testing::TestParamInfo<Pattern>& info) { return info.param.name; });

// A starter that fails while `refusing` is set, and counts what it started.
struct FlakyStarter {
  std::atomic<bool> refusing{false};
  std::atomic<int> started{0};
  BlockingPool::ThreadStarter starter() {
    return [this](std::function<void()> body) -> Status {
      if (refusing) return fail("Resource temporarily unavailable");
      ++started;
      return spawn_named_thread("pool-test", std::move(body));
    };
  }
};

TEST(BlockingPool, ThreadThatCannotStart) {
  struct Case {
    std::string name;
    bool busy_worker;  // a worker is running a job when the start fails
    bool idle_worker;  // a worker is waiting when the job comes
  };
  for (const auto& [name, busy_worker, idle_worker] : {
           Case{"no worker: refused unrun", false, false},
           Case{"a busy worker: queued for it", true, false},
           Case{"an idle worker: no start needed", false, true},
       }) {
    SCOPED_TRACE(name);
    FlakyStarter threads;
    BlockingPool pool(std::chrono::minutes(1), threads.starter());
    std::promise<void> release;
    std::atomic<bool> busy_done{false};
    if (busy_worker) {
      std::promise<void> busy;
      ASSERT_TRUE(pool.push([&busy, future = release.get_future().share(), &busy_done] {
        busy.set_value();
        future.wait();
        busy_done = true;
      }));
      busy.get_future().wait();
    }
    if (idle_worker) {
      std::promise<void> ran;
      ASSERT_TRUE(pool.push([&ran] { ran.set_value(); }));
      ran.get_future().wait();
      ASSERT_TRUE(eventually([&] { return pool.idle_workers() == 1; }));
    }
    const int started_before = threads.started;

    threads.refusing = true;
    std::atomic<bool> ran{false};
    Status pushed = pool.push([&ran] { ran = true; });
    threads.refusing = false;

    if (!busy_worker && !idle_worker) {
      ASSERT_FALSE(pushed);
      EXPECT_THAT(pushed.error(), HasSubstr("Resource temporarily unavailable"));
      EXPECT_EQ(pool.live_workers(), 0u);
      EXPECT_EQ(pool.queued_jobs(), 0u);
      std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(ran) << "a refused job ran";
      // The next job starts a worker as usual.
      std::promise<void> next;
      ASSERT_TRUE(pool.push([&next] { next.set_value(); }));
      EXPECT_EQ(next.get_future().wait_for(kDeadline), std::future_status::ready);
    } else {
      ASSERT_TRUE(pushed) << pushed.error();
      if (busy_worker) {
        EXPECT_EQ(pool.queued_jobs(), 1u);
        EXPECT_FALSE(ran);
        release.set_value();
      }
      EXPECT_TRUE(eventually([&] { return ran.load(); }));
      EXPECT_EQ(threads.started, started_before);
    }
    if (busy_worker) {
      EXPECT_TRUE(eventually([&] { return busy_done.load(); }));
    }
  }
}

TEST(BlockingPool, EndingRunsWhatIsQueuedAndWaitsForTheWorkers) {
  std::atomic<int> done{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    BlockingPool pool(std::chrono::minutes(1));
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(pool.push([released, &done] {
        released.wait();
        std::this_thread::sleep_for(2ms);
        ++done;
      }));
    }
    EXPECT_EQ(pool.live_workers(), 6u) << "each job got a worker of its own";
    release.set_value();
  }
  EXPECT_EQ(done.load(), 6);
}

// A worker that finishes a job while another is queued takes it without waiting; the worker
// that was woken for it finds nothing and must still count as idle, and then end.
TEST(BlockingPool, CountsStayExactWhenAWakeUpFindsNothing) {
  BlockingPool pool(kIdle);
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> done{0};
    std::latch start(2);
    std::thread other([&] {
      start.arrive_and_wait();
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.push([&done] { ++done; }));
    });
    start.arrive_and_wait();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.push([&done] { ++done; }));
    other.join();
    ASSERT_TRUE(eventually([&] { return done == 6; })) << "round " << round;
    // Once nothing is queued or running, every worker left is one that waits.
    ASSERT_TRUE(eventually([&] { return pool.idle_workers() == pool.live_workers(); }))
        << "round " << round << ": " << pool.live_workers() << " workers, "
        << pool.idle_workers() << " counted idle";
    if (round % 20 == 19) {
      ASSERT_TRUE(eventually([&] { return pool.live_workers() == 0; })) << "round " << round;
      ASSERT_EQ(pool.idle_workers(), 0u);
    }
  }
}

}  // namespace
}  // namespace ostrel::platform
