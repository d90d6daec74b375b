// The run and check commands as the UI calls them, through ostrel-harness and the fake runtime.
#include <gtest/gtest.h>

#include "runs/runs_fixture.hpp"
#include "runs_harness.hpp"

namespace ostrel::blackbox_runs {
namespace {

using RunsBlackBox = HarnessFixture;

using testing_runs::text_graph;

Json start_request(const std::string& executor = "local") {
  return {
      {"request", {{"graph", text_graph()}, {"inputs", Json::object()}, {"executor", executor}}}};
}

TEST_F(RunsBlackBox, LocalRunLifeCycleAndArtifactBytes) {
  Harness& harness = open({{"FAKE_VORN_RUN_DELAY_MS", "300"}});
  const Json started = harness.ok("ostrel_start_run", start_request());
  EXPECT_EQ(started["state"], "starting");
  EXPECT_FALSE(started.contains("manifest"));
  EXPECT_FALSE(started.contains("graph_path"));
  const std::string id = started["id"];

  const auto seen = harness.watch(id, {"finished", "failed", "cancelled"});
  EXPECT_EQ(seen.back(), "finished");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "running"), seen.end());

  const Json run = harness.ok("ostrel_inspect_run", {{"value", id}});
  EXPECT_EQ(run["exit_code"], 0);
  EXPECT_EQ(run["history"].size(), 3u);
  EXPECT_EQ(run["node_details"].size(), 3u);
  EXPECT_FALSE(run["events"].empty());

  IpcReply bytes = harness.call("ostrel_artifact", {{"id", id}, {"path", "outputs/message.json"}});
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.body, "\"Graph Ostrel runs locally.\"\n");

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"../outputs/message.json", "invalid artifact path"},
      {"./outputs/message.json", "invalid artifact path"},
      {"run.json", "artifact is not declared by this run"},
      {"outputs", "artifact is not declared by this run"},
  };
  for (const auto& [path, message] : refused) {
    IpcReply reply = harness.call("ostrel_artifact", {{"id", id}, {"path", path}});
    EXPECT_EQ(reply.status, 400) << path;
    EXPECT_EQ(reply.error(), message) << path;
  }
  EXPECT_EQ(harness.call("ostrel_artifact", {{"id", "nope"}, {"path", "a"}}).error(),
            "unknown Ostrel run: nope");
}

TEST_F(RunsBlackBox, ArgumentErrorsAndRequestRefusals) {
  Harness& harness = open();
  EXPECT_EQ(harness.call("ostrel_inspect_run").error(),
            "invalid args `value` for command `ostrel_inspect_run`: command ostrel_inspect_run "
            "missing required key value");
  EXPECT_EQ(harness.call("ostrel_start_run", {{"request", "text"}}).error(),
            "run request must be an object");
  EXPECT_EQ(harness.call("ostrel_inspect_run", {{"value", "nope"}}).error(),
            "unknown Ostrel run: nope");
  EXPECT_EQ(harness.call("ostrel_fetch_run", {{"request", {{"id", ""}}}}).error(),
            "id must be a non-empty string");
  EXPECT_EQ(harness.call("ostrel_check", {{"request", {{"mode", "Validate"}}}}).error(),
            "check mode must be validate or preflight");
}

TEST_F(RunsBlackBox, RemoteRunSubmittedQueuedInspectedFetchedRetried) {
  Harness& harness = open();
  const std::string id = harness.ok("ostrel_start_run", start_request("ssh:gpu-box"))["id"];
  // "submitting" lasts as long as the submission; then the inspections take over.
  const auto seen = harness.watch(id, {"finished", "failed", "cancelled"});
  EXPECT_EQ(seen.back(), "finished");
  for (const char* state : {"queued", "assigned", "running"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), state), seen.end()) << state;
  }
  const Json run = harness.ok("ostrel_inspect_run", {{"value", id}});
  ASSERT_TRUE(run["remote_reference"].is_string());
  const std::string reference = run["remote_reference"];
  EXPECT_TRUE(reference.starts_with("ssh://gpu-box/"));

  const Json fetched = harness.ok("ostrel_fetch_run", {{"request", {{"id", id}}}});
  EXPECT_EQ(fetched["result"]["verified"], true);
  EXPECT_EQ(fetched["history"].back()["kind"], "fetch_finished");
  IpcReply bytes = harness.call("ostrel_artifact", {{"id", id}, {"path", "outputs/message.json"}});
  EXPECT_EQ(bytes.status, 200) << bytes.body;
  EXPECT_EQ(bytes.body, "\"Graph Ostrel runs locally.\"\n");

  IpcReply failing = harness.call("ostrel_fetch_run",
                                  {{"request", {{"id", id}, {"artifact_names", {"no-such"}}}}});
  EXPECT_EQ(failing.status, 400);
  EXPECT_NE(failing.error().find("unknown artifact"), std::string::npos) << failing.body;

  const Json retried = harness.ok("ostrel_retry_run", {{"value", id}});
  EXPECT_EQ(retried["state"], "queued");
  EXPECT_NE(retried["remote_reference"], reference);
  EXPECT_EQ(harness.call("ostrel_resume_run", {{"value", id}}).error(),
            "remote runs use retry instead of local resume");
}

TEST_F(RunsBlackBox, CancelAndResume) {
  Harness& harness = open({{"FAKE_VORN_RUN_DELAY_MS", "3000"}});
  const std::string slow = harness.ok("ostrel_start_run", start_request())["id"];
  harness.watch(slow, {"running"});
  const Json cancelled = harness.ok("ostrel_cancel_run", {{"value", slow}});
  EXPECT_EQ(cancelled["state"], "cancelled");
  const Json after = harness.ok("ostrel_inspect_run", {{"value", slow}});
  EXPECT_EQ(after["state"], "cancelled");
  EXPECT_EQ(harness.call("ostrel_retry_run", {{"value", slow}}).error(),
            "local retries use graph run --resume");

  Harness& failing = open({{"FAKE_VORN_FAIL_NODE", "action"}, {"FAKE_VORN_FAIL_NODE_ONCE", "1"}});
  const std::string id = failing.ok("ostrel_start_run", start_request())["id"];
  EXPECT_EQ(failing.watch(id, {"finished", "failed", "cancelled"}).back(), "failed");
  const Json resumed = failing.ok("ostrel_resume_run", {{"value", id}});
  EXPECT_EQ(resumed["state"], "starting");
  EXPECT_TRUE(resumed.contains("manifest"));
  EXPECT_EQ(failing.watch(id, {"finished", "failed", "cancelled"}).back(), "finished");
  const auto runs = calls_of("graph", "run");
  ASSERT_GE(runs.size(), 2u);
  EXPECT_NE(std::find(runs.back().begin(), runs.back().end(), "--resume"), runs.back().end());
}

TEST_F(RunsBlackBox, RunsSurviveARestartWithTheirHistory) {
  std::string id;
  {
    Harness& harness = open();
    id = harness.ok("ostrel_start_run", start_request())["id"];
    harness.watch(id, {"finished", "failed"});
  }
  Harness& next = open();
  const Json listed = next.ok("ostrel_list_runs");
  ASSERT_EQ(listed["runs"].size(), 1u);
  EXPECT_EQ(listed["runs"][0]["id"], id);
  EXPECT_EQ(listed["runs"][0]["state"], "finished");
  std::vector<std::string> kinds;
  for (const Json& entry : listed["runs"][0]["history"]) kinds.push_back(entry["kind"]);
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"created", "execution_started", "execution_finished"}));
  EXPECT_EQ(next.call("ostrel_artifact", {{"id", id}, {"path", "outputs/message.json"}}).status,
            200);
}

fs::path folder_of(Harness& harness, const std::string& id) {
  return harness.ok("ostrel_inspect_run", {{"value", id}})["run_directory"].get<std::string>();
}

TEST_F(RunsBlackBox, AResumeCutShortIsNotReadAsTheAttemptBeforeIt) {
  // The application ends while a resumed run's runtime is still starting: the folder still holds
  // the earlier attempt's end, which is not this attempt's.
  for (const std::string earlier : {"failed", "cancelled"}) {
    SCOPED_TRACE(earlier);
    std::string id;
    fs::path run_dir;
    if (earlier == "failed") {
      Harness& failing = open({{"FAKE_VORN_FAIL_NODE", "action"}});
      id = failing.ok("ostrel_start_run", start_request())["id"];
      EXPECT_EQ(failing.watch(id, {"finished", "failed", "cancelled"}).back(), "failed");
      run_dir = folder_of(failing, id);
    } else {
      Harness& slow = open({{"FAKE_VORN_RUN_DELAY_MS", "60000"}});
      id = slow.ok("ostrel_start_run", start_request())["id"];
      slow.watch(id, {"running"});
      run_dir = folder_of(slow, id);
      // What a runtime leaves that saw the cancel's request before the kill reached it. The
      // runtime writes its manifest again as its first node starts; after that it waits.
      const auto node_running = [&] {
        const Json manifest = Json::parse(read_text(run_dir / "run.json"), nullptr, false);
        if (!manifest.is_object() || !manifest.contains("nodes")) return false;
        for (const Json& node : manifest["nodes"]) {
          if (node.value("state", "") == "running") return true;
        }
        return false;
      };
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(fs::exists(run_dir / "run.json") && node_running()) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      Json manifest = Json::parse(read_text(run_dir / "run.json"));
      manifest["state"] = "cancelled";
      write_text(run_dir / "run.json", manifest.dump());
      slow.ok("ostrel_cancel_run", {{"value", id}});
      // The worker's closing entry is the earlier attempt's end.
      const auto closed = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (slow.ok("ostrel_inspect_run", {{"value", id}})["history"].back()["kind"] !=
                 "execution_finished" &&
             std::chrono::steady_clock::now() < closed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    const std::string before = read_text(run_dir / "run.json");
    ASSERT_NE(before.find("\"" + earlier + "\""), std::string::npos) << before;

    Harness& resuming = open({{"FAKE_VORN_DELAY_MS_GRAPH_RUN", "20000"}});
    resuming.ok("ostrel_resume_run", {{"value", id}});
    resuming.watch(id, {"running"});
    resuming.kill_now();
    for (const pid_t pid : pids_of("graph", "run")) {
      EXPECT_FALSE(testing::outlives(pid)) << "a runtime outlived the application";
    }
    ASSERT_EQ(read_text(run_dir / "run.json"), before);  // the resumed runtime never wrote it

    Harness& next = open();
    const Json run = next.ok("ostrel_inspect_run", {{"value", id}});
    EXPECT_EQ(run["state"], "failed");
    EXPECT_EQ(run["stderr"], "the application ended while this run was active");
    EXPECT_EQ(run["history"].back()["kind"], "execution_failed");
    EXPECT_EQ(run["history"][run["history"].size() - 3]["kind"], "resumed");
  }
}

TEST_F(RunsBlackBox, ARunFolderThatLeadsOutOfTheWorkspaceIsNeverWritten) {
  const fs::path workspace = root_ / "app-data" / "workspace";
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(workspace / "runs");
  fs::create_directory_symlink(outside, workspace / "runs" / "escape");
  // A record planted with its folder through the link, as a failed local run the user may resume.
  std::string folder;
  {
    Harness& harness = open();
    const std::string id = harness.ok("ostrel_start_run", start_request())["id"];
    harness.watch(id, {"finished", "failed"});
    Json record = Json::parse(
        read_text(workspace / ".vorn-graph-ostrel" / "run-records" / (id + ".json")));
    record["id"] = "planted";
    record["state"] = "failed";
    folder = (workspace / "runs" / "escape" / "planted").string();
    record["run_directory"] = folder;
    write_text(workspace / ".vorn-graph-ostrel" / "run-records" / "planted.json", record.dump(2));
  }
  Harness& harness = open();
  const Json runs = harness.ok("ostrel_list_runs")["runs"];
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0]["id"], "planted");
  EXPECT_EQ(harness.call("ostrel_resume_run", {{"value", "planted"}}).error(),
            "unknown Ostrel run: planted");

  // A loaded run whose folder is then replaced by a link: refused before anything reaches it.
  const std::string id = runs[0]["id"];
  const fs::path run_dir = runs[0]["run_directory"].get<std::string>();
  fs::rename(run_dir, outside / "moved");
  fs::create_directory_symlink(outside / "moved", run_dir);
  const std::string refusal = "invalid run directory: " + run_dir.string();
  EXPECT_EQ(harness.call("ostrel_resume_run", {{"value", id}}).error(), refusal);
  EXPECT_EQ(harness.call("ostrel_inspect_run", {{"value", id}}).error(), refusal);
  EXPECT_EQ(harness.call("ostrel_artifact", {{"id", id}, {"path", "outputs/message.json"}}).error(),
            refusal);
  EXPECT_EQ(calls_of("graph", "run").size(), 1u);  // only the first, real run
  EXPECT_FALSE(fs::exists(outside / "planted"));
}

Json executors(std::size_t count) {
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(i % 2 == 0 ? "local" : "relay:studio");
  return list;
}

TEST_F(RunsBlackBox, CheckAndComparison) {
  Harness& harness = open();
  const Json validated =
      harness.ok("ostrel_check", {{"request", {{"mode", "validate"}, {"graph", text_graph()}}}});
  EXPECT_EQ(validated["exit_code"], 0);
  EXPECT_EQ(validated["result"]["status"], "ok");

  Json broken = text_graph();
  broken["nodes"][2]["arguments"]["parts"][0]["$ref"] = "nodes.ghost.outputs.text";
  const Json invalid =
      harness.ok("ostrel_check", {{"request", {{"mode", "preflight"}, {"graph", broken}}}});
  EXPECT_NE(invalid["exit_code"], 0);
  EXPECT_FALSE(invalid["result"]["diagnostics"].empty());

  for (std::size_t count : {1u, 16u}) {
    const Json reply =
        harness.ok("ostrel_compare_preflight",
                   {{"request", {{"graph", text_graph()}, {"executors", executors(count)}}}});
    ASSERT_EQ(reply["comparisons"].size(), count);
    EXPECT_EQ(reply["comparisons"][count - 1]["executor"], executors(count)[count - 1]);
    EXPECT_EQ(reply["comparisons"][0]["document"]["result"]["status"], "ok");
  }
  for (std::size_t count : {0u, 17u}) {
    EXPECT_EQ(harness
                  .call("ostrel_compare_preflight",
                        {{"request", {{"graph", text_graph()}, {"executors", executors(count)}}}})
                  .error(),
              "executors must contain between 1 and 16 executor references");
  }
  const std::size_t before = calls_of("graph", "preflight").size();
  EXPECT_EQ(harness
                .call("ostrel_compare_preflight",
                      {{"request",
                        {{"graph", text_graph()}, {"executors", {"local", "", "ssh:gpu-box"}}}}})
                .error(),
            "executor references must be non-empty strings");
  const auto preflights = calls_of("graph", "preflight");
  ASSERT_EQ(preflights.size(), before + 1);  // the third target never ran
  EXPECT_EQ(preflights.back()[6], "local");
}

TEST_F(RunsBlackBox, VerifyLocal) {
  Harness& harness = open();
  const Json reply = harness.ok("ostrel_verify_local");
  EXPECT_EQ(reply["verified"], true);
  EXPECT_EQ(reply["message"], "Graph Ostrel runs locally.");
  EXPECT_EQ(reply["inspection"]["state"], "finished");
}

// The command-line switch prints one line of JSON, or the failure on standard error.
TEST_F(RunsBlackBox, VerifyLocalPackageSwitch) {
  const fs::path out = root_ / "out.txt";
  const fs::path err = root_ / "err.txt";
  const std::string program = (bin_dir() / "vorn-graph-ostrel").string();
  const std::string ok_command = quote(program) + " --verify-local-package " +
                                 quote((bin_dir() / "fake-vorn-run").string()) + " " +
                                 quote((root_ / "ok").string()) + " >" + quote(out.string()) +
                                 " 2>" + quote(err.string());
  ASSERT_EQ(WEXITSTATUS(std::system(ok_command.c_str())), 0) << read_text(err);
  const std::string line = read_text(out);
  ASSERT_TRUE(line.ends_with("\n"));
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(Json::parse(line)["verified"], true);

  const fs::path failing = runtime({{"FAKE_VORN_FAIL_NODE", "message"}});
  const std::string fail_command = quote(program) + " --verify-local-package " +
                                   quote(failing.string()) + " " + quote((root_ / "bad").string()) +
                                   " >" + quote(out.string()) + " 2>" + quote(err.string());
  EXPECT_EQ(WEXITSTATUS(std::system(fail_command.c_str())), 1);
  EXPECT_TRUE(read_text(err).starts_with("Local verification failed: ")) << read_text(err);
  EXPECT_EQ(read_text(out), "");
}

}  // namespace
}  // namespace ostrel::blackbox_runs
