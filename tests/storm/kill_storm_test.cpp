// A kill -9 storm: the harness is killed at random moments while clients start, cancel and
// resume runs, save projects, publish templates, import assets and change the settings; after
// every restart nothing may be torn, left over or stuck. Long, so it runs only under its own
// label: `ctest -L storm` (OSTREL_STORM_KILLS sets the number of kills, 40 by default).
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/blackbox.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using blackbox::Harness;
using testing::TempDir;

int kills() {
  const char* text = std::getenv("OSTREL_STORM_KILLS");
  return text ? std::max(1, std::atoi(text)) : 40;
}

Json text_graph(const std::string& name, std::size_t padding) {
  return Json{{"schema_version", 1},
              {"kind", "vorn.run/workflow-graph"},
              {"name", name},
              {"inputs", Json::object()},
              {"metadata", {{"padding", std::string(padding, 'p')}}},
              {"nodes", {{{"id", "hello"}, {"kind", "text.value"}, {"arguments", {{"value", name}}}}}},
              {"outputs", {{"message", {{"$ref", "nodes.hello.outputs.text"}}}}}};
}

class KillStorm : public ::testing::Test {
 protected:
  void SetUp() override {
    blackbox::write_config(app_data(), testing::fake_runtime(), testing::fake_workflow_tools());
    workspace = fs::canonical(app_data() / "workspace");
    for (std::size_t i = 0; i < sources.size(); ++i) {
      sources[i] = dir.path() / ("source-" + std::to_string(i) + ".bin");
      std::ofstream out(sources[i], std::ios::binary);
      out << std::string(std::size_t{1} << (10 + 4 * i), static_cast<char>('a' + i));  // 1 KiB .. 1 MiB
      sizes.insert(fs::file_size(sources[i]));
    }
  }

  fs::path app_data() const { return dir.path() / "app-data"; }

  Harness start() const {
    return Harness(app_data(), {{"FAKE_VORN_STATE_DIR", (dir.path() / "fake-state").string()},
                                {"FAKE_VORN_RUN_DELAY_MS", "40"}});
  }

  // One random operation of the kinds that write files.
  void operate(const Harness& harness, std::mt19937& random) {
    const std::string project = "flows/p" + std::to_string(random() % 4);
    switch (random() % 7) {
      case 0:
      case 1: {
        Json request = {{"graph", text_graph("Storm", random() % 200000)}};
        auto run = harness.json("ostrel_start_run", {{"request", request}});
        if (run) {
          std::lock_guard lock(runs_lock);
          runs.push_back((*run)["id"]);
        }
        break;
      }
      case 2: {
        Json request = {{"path", project},
                        {"graph", text_graph(project, random() % 300000)},
                        {"inputs", {{"n", static_cast<int>(random())}}}};
        if (random() % 2) request["program"] = Json{{"kind", "vorn.run/workflow-program"}};
        (void)harness.json("ostrel_save_project", {{"request", request}});
        break;
      }
      case 3: {
        std::string id;
        {
          std::lock_guard lock(runs_lock);
          if (!runs.empty()) id = runs[random() % runs.size()];
        }
        if (id.empty()) break;
        (void)harness.json(random() % 2 ? "ostrel_cancel_run" : "ostrel_resume_run", {{"value", id}});
        break;
      }
      case 4:
        (void)harness.json(
            "ostrel_publish_template",
            {{"request", {{"graph", text_graph("Template", random() % 100000)},
                          {"template_id", "storm-" + std::to_string(random() % 3)},
                          {"title", "Storm"},
                          {"description", "Written during a storm."}}}});
        break;
      case 5: {
        Json paths = Json::array();
        for (int i = 0; i < 3; ++i) paths.push_back(sources[random() % sources.size()].string());
        (void)harness.json("ostrel_import_assets", {{"request", {{"paths", paths}}}});
        break;
      }
      case 6:
        (void)harness.json("ostrel_configure",
                           {{"request", {{"workspace", workspace.string()},
                                         {"vorn_run_command", testing::fake_runtime().string()},
                                         {"workflow_tools_command",
                                          testing::fake_workflow_tools().string()}}}});
        break;
    }
  }

  // The folders this application writes into, where its temporaries may be left.
  std::vector<fs::path> written_folders() const {
    std::vector<fs::path> folders;
    for (const fs::path& folder :
         {app_data(), workspace / ".vorn-graph-ostrel/run-records", workspace / "flows"}) {
      if (fs::is_directory(folder)) folders.push_back(folder);
    }
    for (const fs::path& parent : {workspace / ".vorn-graph-ostrel/requests", workspace / "assets"}) {
      for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.is_directory()) folders.push_back(entry.path());
      }
    }
    return folders;
  }

  // What passes for five minutes between the kill and the next start.
  void age_temporaries() const {
    for (const fs::path& folder : written_folders()) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (!platform::is_temp_file_name(entry.path().filename().native())) continue;
        fs::last_write_time(entry.path(),
                            fs::file_time_type::clock::now() - std::chrono::minutes(10), ignored);
      }
    }
  }

  void check_after_restart(const Harness& harness, int kill) const {
    // No torn file, no temporary left.
    for (const fs::path& folder : written_folders()) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(platform::is_temp_file_name(name)) << "kill " << kill << ": " << entry.path();
        if (!entry.is_regular_file()) continue;
        if (name.ends_with(".json")) {
          auto parsed = parse_json(testing::read_text(entry.path()));
          EXPECT_TRUE(parsed) << "kill " << kill << ": " << entry.path() << ": " << parsed.error();
        } else if (entry.path().parent_path().parent_path() == workspace / "assets") {
          EXPECT_TRUE(sizes.contains(fs::file_size(entry.path())))
              << "kill " << kill << ": truncated asset " << entry.path();
        }
      }
    }
    // No run active without a process, and none taken for ended with the application that its
    // folder shows ended. (The replies are held: a loop over a member of a temporary reply would
    // see nothing.)
    const Json runs = harness.ok("ostrel_list_runs");
    for (const Json& run : runs["runs"]) {
      const std::string state = run["state"];
      EXPECT_TRUE(state != "starting" && state != "running" && state != "submitting")
          << "kill " << kill << ": run " << run["id"] << " " << state;
      if (run["stderr"] != "the application ended while this run was active") continue;
      const fs::path manifest = fs::path(run["run_directory"].get<std::string>()) / "run.json";
      std::error_code ignored;
      if (!fs::is_regular_file(manifest, ignored)) continue;
      const auto parsed = parse_json(testing::read_text(manifest));
      const std::string shown = parsed && parsed->is_object() ? parsed->value("state", "") : "";
      EXPECT_TRUE(shown != "finished" && shown != "failed" && shown != "cancelled")
          << "kill " << kill << ": run " << run["id"] << " recorded as ended with the application"
          << " while its folder shows it " << shown;
    }
    // Every project loads.
    const Json projects = harness.ok("ostrel_projects");
    for (const Json& project : projects["projects"]) {
      auto loaded = harness.json("ostrel_load_project", {{"value", project["path"]}});
      ASSERT_TRUE(loaded) << "kill " << kill << ": " << project["path"] << ": " << loaded.error();
      EXPECT_EQ((*loaded)["graph"]["kind"], "vorn.run/workflow-graph");
    }
  }

  TempDir dir;
  fs::path workspace;
  std::array<fs::path, 3> sources;
  std::set<std::uintmax_t> sizes;
  std::mutex runs_lock;
  std::vector<std::string> runs;
};

TEST_F(KillStorm, NothingTornLeftOverOrStuckAfterEveryKill) {
  std::mt19937 random(20240501);
  const int total = kills();
  for (int kill = 0; kill < total; ++kill) {
    {
      Harness harness = start();
      std::atomic<bool> stop{false};
      std::vector<std::thread> clients;
      for (unsigned t = 0; t < 6; ++t) {
        clients.emplace_back([&, seed = random()] {
          std::mt19937 local(seed);
          while (!stop.load()) operate(harness, local);
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
      ASSERT_EQ(::kill(harness.pid(), SIGKILL), 0);
      stop.store(true);
      for (auto& client : clients) client.join();
      harness.stop();
    }
    age_temporaries();
    Harness harness = start();
    check_after_restart(harness, kill);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace ostrel
