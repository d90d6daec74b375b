// Many runs at once: started together, a third cancelled at random moments, all inspected and
// listed every few milliseconds; settings changes and resumes racing run starts. Meant to run
// under ThreadSanitizer (the tsan preset), where a
// data race or a lock-order inversion fails the program; a deadlock shows as runs that never end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "runs/runs_fixture.hpp"
#include "platform/files.hpp"
#include "platform/threads.hpp"
#include "services/service_config.hpp"
#include "runs/service_run_store.hpp"
#include "runs/service_runs.hpp"

namespace ostrel {
namespace {

using namespace testing_runs;

constexpr int kRuns = 32;

bool terminal(const RunState& state) {
  return state == RunState::finished || state == RunState::failed ||
         state == RunState::cancelled;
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
        if (t == 1) {
          // The kept listing, patched as the workers persist: whole at every moment.
          auto listed = parse_json(list_runs_text(*service_));
          EXPECT_TRUE(listed && (*listed)["runs"].size() == static_cast<std::size_t>(kRuns));
        }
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
      EXPECT_EQ(run.state, RunState::cancelled) << id;
    } else {
      EXPECT_EQ(run.state, RunState::finished) << id << ": " << run.stderr_text;
    }
  }

  EXPECT_EQ(list_runs_text(*service_), compact_json(list_runs(*service_)));

  // Every record reads back whole from disk.
  ServicePtr reloaded = make_service(workspace());
  ASSERT_TRUE(load_run_records(*reloaded).has_value());
  ASSERT_EQ(reloaded->runs.size(), static_cast<std::size_t>(kRuns));
  for (const std::string& id : ids) {
    ASSERT_TRUE(reloaded->runs.contains(id)) << id;
    EXPECT_EQ(run_record_to_json(reloaded->runs.find(id).value()), run_record_to_json(service_->runs.find(id).value()))
        << id;
  }
}

// A worker starter that holds each worker back until `release`, so a run stays active without a
// process for as long as a test needs.
class HeldWorkers {
 public:
  explicit HeldWorkers(DesktopService& service) {
    service.start_worker = [this](const std::string& name, std::function<void()> body) {
      return platform::spawn_named_thread(name, [this, body = std::move(body)] {
        {
          std::unique_lock lock(mutex_);
          released_.wait(lock, [this] { return open_; });
        }
        body();
      });
    };
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

ConfigureRequest settings_for(const fs::path& workspace, const fs::path& runtime) {
  return ConfigureRequest{workspace.string(), runtime.string(), "", true};
}

// The state in each record file of a workspace, by run id.
std::map<std::string, std::string> states_on_disk(const fs::path& workspace) {
  std::map<std::string, std::string> states;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(run_records_dir(workspace), error)) {
    if (platform::is_temp_file_name(entry.path().filename().native())) continue;
    auto bytes = platform::read_file_bytes(entry.path());
    auto value = bytes ? parse_json(*bytes) : Result<Json>(fail(bytes.error()));
    if (value && value->is_object()) states[(*value)["id"]] = (*value)["state"];
  }
  return states;
}

TEST_F(RunStressTest, SettingsChangesWaitForRunsThatHaveNoProcessYet) {
  const fs::path runtime = use_fake();
  service_->config_path = root_ / "app" / "config.json";
  const fs::path first = workspace();
  const fs::path second = root_ / "second";
  fs::create_directories(second);

  HeldWorkers held(*service_);
  auto created = create_run(service_, Json{{"graph", text_graph()}});
  ASSERT_TRUE(created.has_value()) << created.error();
  auto refused = configure_desktop(*service_, settings_for(second, runtime));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "finish or cancel active runs before changing desktop settings");
  held.release();
  EXPECT_EQ(wait_for_worker(created->id).state, RunState::finished);
  ASSERT_TRUE(configure_desktop(*service_, settings_for(second, runtime)).has_value());

  // Starts and changes from threads at once: every run ends, in the workspace it was made in.
  std::atomic<bool> stop{false};
  std::mutex made_lock;
  std::vector<std::string> made;
  std::vector<std::thread> starters;
  for (int t = 0; t < 2; ++t) {
    starters.emplace_back([&, t] {
      std::mt19937 random(t);
      while (!stop.load()) {
        auto run = create_run(service_, Json{{"graph", text_graph()}});
        if (run) {
          std::lock_guard lock(made_lock);
          made.push_back(run->id);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 450));
      }
    });
  }
  int changes = 0;
  for (int i = 0; i < 150; ++i) {
    auto changed = configure_desktop(*service_, settings_for(i % 2 ? first : second, runtime));
    if (changed) {
      ++changes;
    } else {
      EXPECT_EQ(changed.error(), "finish or cancel active runs before changing desktop settings");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.store(true);
  for (auto& thread : starters) thread.join();
  
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::map<std::string, std::string> states;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    states = states_on_disk(first);
    states.merge(states_on_disk(second));
    ended = std::all_of(made.begin(), made.end(), [&](const std::string& id) {
      return states.contains(id) && terminal(RunState::parse(states[id]));
    });
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const std::string& id : made) EXPECT_EQ(states[id], "finished") << id << " of " << changes;
}

TEST_F(RunStressTest, OneOfSimultaneousResumesRuns) {
  use_fake({{"FAKE_VORN_RUN_DELAY_MS", "60000"}});
  const fs::path log = args_log_;
  auto created = create_run(service_, Json{{"graph", text_graph()}});
  ASSERT_TRUE(created.has_value()) << created.error();
  const std::string id = created->id;
  wait_for(id, [&](const RunRecord&) { return has_process(id); });
  ASSERT_TRUE(cancel_run(*service_, id).has_value());
  wait_for_worker(id);
  fs::remove(fs::path(record(id).run_directory) / "cancel.request");

  constexpr int kResumes = 8;
  std::atomic<int> ready{0};
  std::atomic<int> resumed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kResumes; ++i) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kResumes) std::this_thread::yield();
      auto reply = resume_run(service_, id);
      if (reply) {
        resumed.fetch_add(1);
      } else {
        EXPECT_EQ(reply.error(), "run is already active");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(resumed.load(), 1);
  auto resumes_logged = [&] {
    int runtimes = 0;
    for (const auto& call : read_args_log(log)) {
      runtimes += std::find(call.begin(), call.end(), "--resume") != call.end();
    }
    return runtimes;
  };
  // Every runtime that was started has logged its call before it is stopped.
  wait_for(id, [&](const RunRecord&) { return resumes_logged() >= resumed.load(); });
  ASSERT_TRUE(cancel_run(*service_, id).has_value());
  wait_for(id, [&](const RunRecord& run) {
    int ended = 0;
    for (const Json& entry : run.history) ended += entry["kind"] == "execution_finished";
    return ended >= resumed.load() + 1;
  });
  EXPECT_EQ(resumes_logged(), 1);
}

}  // namespace
}  // namespace ostrel
