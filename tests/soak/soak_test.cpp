// The harness under eight clients for the whole run: each loops over bursts of the commands the
// UI makes, with pauses of up to 15 s between bursts, longer than the blocking pool's idle time
// (10 s), and every 40 s a pause of 14 s they all share, so pool workers retire and start again
// all along. Faults of counting and of time show
// only like this. Fails when a call takes longer than 10 s or gets no answer, when the harness's
// threads or resident memory keep growing, or when a run is left in a state that is not final.
//
// Label soak. 60 s unless asked: OSTREL_SOAK_SECONDS=1800, or soak_test --duration=1800.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/blackbox.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using blackbox::Harness;
using blackbox::HttpReply;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::TempDir;

std::chrono::seconds g_duration{60};

constexpr int kClients = 8;
constexpr auto kLongestPause = 15s;
constexpr auto kLongestBurst = 4s;
constexpr std::size_t kMostRuns = 300;
// Every cycle ends with a pause all clients share, long enough for every pool worker to retire.
constexpr auto kCycle = 40s;
constexpr auto kSharedPause = 14s;
constexpr auto kSlowCall = 10s;
// A call unanswered this long has hung; it is given up so the run can report it.
constexpr auto kGiveUp = 30s;

Json text_graph(const std::string& name) {
  return Json{{"schema_version", 1},
              {"kind", "vorn.run/workflow-graph"},
              {"name", name},
              {"inputs", Json::object()},
              {"nodes", {{{"id", "hello"}, {"kind", "text.value"}, {"arguments", {{"value", name}}}}}},
              {"outputs", {{"message", {{"$ref", "nodes.hello.outputs.text"}}}}}};
}

bool final_state(std::string_view state) {
  return state == "finished" || state == "failed" || state == "cancelled";
}

// The harness's thread count and resident memory (KiB), from /proc.
struct Sample {
  long threads = 0;
  long rss_kib = 0;
};

Sample sample(pid_t pid) {
  Sample taken;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "Threads:") status >> taken.threads;
    if (key == "VmRSS:") status >> taken.rss_kib;
    status.ignore(1 << 20, '\n');
  }
  return taken;
}

template <class Field>
double mean(const std::vector<Sample>& samples, std::size_t begin, std::size_t end, Field field) {
  double total = 0;
  for (std::size_t i = begin; i < end; ++i) total += static_cast<double>(samples[i].*field);
  return total / static_cast<double>(end - begin);
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    blackbox::write_config(app_data(), testing::fake_runtime(), testing::fake_workflow_tools());
  }
  fs::path app_data() const { return dir.path() / "app-data"; }

  // One call, timed; what went wrong goes to `failures`. `may_refuse`: a 400 answer is fine.
  HttpReply call(const Harness& harness, std::string_view command, const Json& args,
                 bool may_refuse = false) {
    const auto begun = Clock::now();
    HttpReply reply = harness.call(command, args);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
    std::lock_guard lock(mutex);
    ++calls;
    if (took > longest) {
      longest = took;
      longest_command = command;
    }
    if (reply.status == 400) ++refused;
    std::string fault;
    if (took > kSlowCall) fault = fmt::format("took {} ms", took.count());
    if (reply.status == 0) {
      fault = fmt::format("got no answer in {} ms", took.count());
    } else if (reply.status != 200 && !(may_refuse && reply.status == 400)) {
      fault += fmt::format(" answered {}: {}", reply.status, reply.body.substr(0, 300));
    }
    if (!fault.empty() && failures.size() < 40) {
      failures.push_back(fmt::format("{} {}: {}", command, compact_json(args).substr(0, 80), fault));
    }
    return reply;
  }

  std::size_t run_count() {
    std::lock_guard lock(mutex);
    return runs.size();
  }

  std::string any_run(std::mt19937& random) {
    std::lock_guard lock(mutex);
    if (runs.empty()) return "";
    auto it = runs.begin();
    std::advance(it, random() % runs.size());
    return *it;
  }

  // One command of the mix the UI makes.
  void operate(const Harness& harness, int client, std::mt19937& random) {
    switch (random() % 11) {
      case 0: call(harness, "ostrel_status", Json::object()); break;
      case 1: call(harness, "ostrel_list_runs", Json::object()); break;
      case 2: call(harness, "ostrel_catalog", Json::object()); break;
      case 3: call(harness, "ostrel_projects", Json::object()); break;
      case 4: {
        const std::string path = fmt::format("soak/client-{}-{}", client, random() % 3);
        Json request = {{"path", path},
                        {"graph", text_graph(path)},
                        {"inputs", {{"n", static_cast<int>(random() % 1000)}}}};
        if (call(harness, "ostrel_save_project", {{"request", request}}).status == 200) {
          call(harness, "ostrel_load_project", {{"value", path}});
        }
        break;
      }
      case 5:
        call(harness, "ostrel_check",
             {{"request", {{"mode", random() % 2 ? "validate" : "preflight"},
                           {"graph", text_graph("Soak check")}}}});
        break;
      case 6: {
        // Past a few hundred runs the run table stops growing, so that memory measures the
        // harness rather than its data.
        if (run_count() >= kMostRuns) {
          call(harness, "ostrel_inspect_run", {{"value", any_run(random)}});
          break;
        }
        HttpReply started = call(
            harness, "ostrel_start_run",
            {{"request", {{"graph", text_graph(fmt::format("Soak {}", client))},
                          {"inputs", Json::object()},
                          {"executor", "local"}}}});
        auto run = started.json();
        if (started.status != 200 || !run || !run->contains("id")) break;
        const std::string id = (*run)["id"];
        {
          std::lock_guard lock(mutex);
          runs.insert(id);
        }
        if (random() % 3 == 0) call(harness, "ostrel_cancel_run", {{"value", id}}, true);
        break;
      }
      case 7:
        if (auto id = any_run(random); !id.empty()) {
          if (random() % 2) {
            call(harness, "ostrel_inspect_run", {{"value", id}});
          } else {
            call(harness, "ostrel_cancel_run", {{"value", id}}, true);  // it may have ended
          }
        }
        break;
      case 8: call(harness, "ostrel_templates", Json::object()); break;
      case 9:
        call(harness, "ostrel_model_preflight", {{"request", {{"target", "video-lite-v1"}}}});
        break;
      case 10: call(harness, "ostrel_models", Json::object()); break;
    }
  }

  TempDir dir;
  std::mutex mutex;
  long calls = 0;
  long refused = 0;
  std::chrono::milliseconds longest{0};
  std::string longest_command;
  std::vector<std::string> failures;
  std::set<std::string> runs;
};

TEST_F(Soak, EightClientsWithPausesPastThePoolsIdleTime) {
  Harness harness(app_data(), {{"FAKE_VORN_STATE_DIR", (dir.path() / "fake-state").string()},
                               {"FAKE_VORN_RUN_DELAY_MS", "100"}});
  harness.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(kGiveUp));
  // Answered by the server alone, once all its own threads run: the first sample counts them.
  ASSERT_EQ(harness.call("ostrel_soak_ready").status, 404);
  const auto end = Clock::now() + g_duration;

  std::vector<Sample> samples{sample(harness.pid())};
  std::atomic<bool> clients_done{false};
  std::thread sampler([&] {
    while (!clients_done) {
      std::this_thread::sleep_for(1s);
      samples.push_back(sample(harness.pid()));
    }
  });

  const auto begun = Clock::now();
  // The end of the shared pause `now` falls in, or none.
  auto shared_pause_end = [begun](Clock::time_point now) -> std::optional<Clock::time_point> {
    const auto cycle_begun = begun + ((now - begun) / kCycle) * kCycle;
    if (now - cycle_begun < kCycle - kSharedPause) return std::nullopt;
    return cycle_begun + kCycle;
  };
  std::vector<std::thread> clients;
  std::mt19937 seeds(20261216);
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client, seed = seeds()] {
      std::mt19937 random(seed);
      while (Clock::now() < end) {
        if (auto resume = shared_pause_end(Clock::now())) {
          std::this_thread::sleep_until(std::min(end, *resume));
          continue;
        }
        // A burst: calls one after the other for a while, as a person clicking through views.
        const auto burst = std::chrono::milliseconds(random() % (kLongestBurst / 1ms + 1));
        const auto burst_end = std::min(end, Clock::now() + burst);
        do {
          operate(harness, client, random);
        } while (Clock::now() < burst_end && !shared_pause_end(Clock::now()));
        const auto pause = std::chrono::milliseconds(random() % (kLongestPause / 1ms + 1));
        std::this_thread::sleep_until(std::min(end, Clock::now() + pause));
      }
    });
  }
  for (auto& client : clients) client.join();
  clients_done = true;
  sampler.join();

  // Runs still going are given time to end; none may stay in a state that is not final.
  std::vector<std::string> unfinished;
  const auto settle = Clock::now() + 120s;
  do {
    unfinished.clear();
    auto listed = harness.json("ostrel_list_runs");
    if (!listed) {
      unfinished.push_back("ostrel_list_runs: " + listed.error());
    } else {
      for (const Json& run : (*listed)["runs"]) {
        if (!final_state(run["state"].get<std::string>())) {
          unfinished.push_back(run["id"].get<std::string>() + " " + run["state"].get<std::string>());
        }
      }
    }
    if (!unfinished.empty()) std::this_thread::sleep_for(500ms);
  } while (!unfinished.empty() && Clock::now() < settle);

  const std::size_t third = samples.size() / 3;
  ASSERT_GE(third, 1u) << "too short to compare";
  const double threads_first = mean(samples, 0, third, &Sample::threads);
  const double threads_last = mean(samples, samples.size() - third, samples.size(), &Sample::threads);
  const double rss_first = mean(samples, 0, third, &Sample::rss_kib) / 1024;
  const double rss_last = mean(samples, samples.size() - third, samples.size(), &Sample::rss_kib) / 1024;
  long most_threads = 0;
  for (const Sample& taken : samples) most_threads = std::max(most_threads, taken.threads);

  std::cout << fmt::format(
                   "soak: {} s, {} clients: {} calls ({} answered with an error text), longest call {} ms "
                   "({}), {} runs\n"
                   "soak: harness threads {} at start, {} at end, {} at most (mean {:.1f} in the "
                   "first third, {:.1f} in the last)\n"
                   "soak: resident memory {:.1f} MiB at start, {:.1f} MiB at end (mean {:.1f} MiB "
                   "in the first third, {:.1f} MiB in the last)\n",
                   g_duration.count(), kClients, calls, refused, longest.count(), longest_command,
                   runs.size(), samples.front().threads, samples.back().threads, most_threads,
                   threads_first, threads_last, samples.front().rss_kib / 1024.0,
                   samples.back().rss_kib / 1024.0, rss_first, rss_last)
            << std::flush;

  EXPECT_TRUE(failures.empty()) << failures.size() << " calls failed, the first:\n  "
                                << fmt::format("{}", fmt::join(failures, "\n  "));
  EXPECT_TRUE(unfinished.empty()) << "runs not final two minutes after the clients stopped:\n  "
                                  << fmt::format("{}", fmt::join(unfinished, "\n  "));
  // Growth, not level: pool workers come and go with the load, and memory settles as it warms up.
  EXPECT_LE(threads_last, threads_first * 1.25 + 8) << "the harness's threads keep growing";
  EXPECT_LE(rss_last, rss_first * 1.5 + 32) << "the harness's resident memory keeps growing";
  EXPECT_EQ(harness.stop(), 0);
}

}  // namespace
}  // namespace ostrel

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* seconds = std::getenv("OSTREL_SOAK_SECONDS")) {
    ostrel::g_duration = std::chrono::seconds(std::max(1, std::atoi(seconds)));
  }
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--duration=")) {
      ostrel::g_duration = std::chrono::seconds(std::max(1, std::atoi(argv[i] + 11)));
    } else {
      std::cerr << "usage: soak_test [gtest flags] [--duration=SECONDS]\n";
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
