// Many runs at once: started together, a third cancelled at random moments, all inspected and
// listed every few milliseconds. Meant to run under ThreadSanitizer (the tsan preset), where a
// data race or a lock-order inversion fails the program; a deadlock shows as runs that never end.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "runs_fixture.hpp"
#include "service_run_store.hpp"
#include "service_runs.hpp"

namespace ostrel {
namespace {

using namespace testing_runs;

constexpr int kRuns = 32;

bool terminal(const std::string& state) {
  return state == "finished" || state == "failed" || state == "cancelled";
}

class RunStressTest : public RunsFixture {};

TEST_F(RunStressTest, ConcurrentStartsCancelsAndInspections) {
  // Each node takes a little while so cancels land before, during and after the process.
  use_fake({{"FAKE_VORN_RUN_DELAY_MS", "150"}, {"FAKE_VORN_PROGRESS_STEPS", "5"}});

  std::vector<std::string> ids(kRuns);
  {
    std::vector<std::thread> starters;
    std::atomic<int> ready{0};
    for (int i = 0; i < kRuns; ++i) {
      starters.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kRuns) std::this_thread::yield();
        auto created =
            create_run(service_, Json{{"graph", text_graph("Stress " + std::to_string(i))}});
        ASSERT_TRUE(created.has_value()) << created.error();
        ids[i] = created->id;
      });
    }
    for (auto& thread : starters) thread.join();
  }
  ASSERT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), static_cast<std::size_t>(kRuns));

  std::atomic<bool> stop{false};
  std::atomic<int> inspections{0};
  std::vector<std::thread> observers;
  for (int t = 0; t < 4; ++t) {
    observers.emplace_back([&, t] {
      std::mt19937 random(t);
      while (!stop.load()) {
        const std::string& id = ids[random() % kRuns];
        auto inspected = inspect_run(*service_, id);
        EXPECT_TRUE(inspected.has_value()) << inspected.error();
        if (t == 0) (void)list_runs(*service_);
        inspections.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 4));
      }
    });
  }

  // A third of the runs, cancelled at random moments of their life.
  std::set<std::string> cancelled;
  std::thread canceller([&] {
    std::mt19937 random(42);
    for (int i = 0; i < kRuns; i += 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
      auto reply = cancel_run(*service_, ids[i]);
      EXPECT_TRUE(reply.has_value()) << reply.error();
      cancelled.insert(ids[i]);
    }
  });
  canceller.join();

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool all_done = false;
  while (!all_done && std::chrono::steady_clock::now() < deadline) {
    all_done = true;
    for (const std::string& id : ids) {
      if (!terminal(record(id).state) || has_process(id)) all_done = false;
    }
    if (!all_done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop.store(true);
  for (auto& thread : observers) thread.join();
  ASSERT_TRUE(all_done) << "runs still active after the deadline";
  EXPECT_GT(inspections.load(), kRuns);

  // A worker records its end after it has dropped the process: wait until every process that
  // started has its end recorded.
  for (const std::string& id : ids) {
    const RunRecord run = wait_for(id, [](const RunRecord& r) {
      int started = 0;
      int ended = 0;
      for (const Json& entry : r.history) {
        const std::string kind = entry.at("kind");
        started += kind == "execution_started";
        ended += kind == "execution_finished" || kind == "execution_failed";
      }
      return ended >= started;
    });
    if (cancelled.contains(id)) {
      EXPECT_EQ(run.state, "cancelled") << id;
    } else {
      EXPECT_EQ(run.state, "finished") << id << ": " << run.stderr_text;
    }
  }

  // Every record reads back whole from disk.
  ServicePtr reloaded = make_service(workspace());
  ASSERT_TRUE(load_run_records(*reloaded).has_value());
  ASSERT_EQ(reloaded->runs.size(), static_cast<std::size_t>(kRuns));
  std::lock_guard lock(service_->runs_lock);
  for (const std::string& id : ids) {
    ASSERT_TRUE(reloaded->runs.contains(id)) << id;
    EXPECT_EQ(run_record_to_json(reloaded->runs.at(id)), run_record_to_json(service_->runs.at(id)))
        << id;
  }
}

}  // namespace
}  // namespace ostrel
