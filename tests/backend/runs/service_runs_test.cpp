#include "runs/service_runs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include <fmt/core.h>

#include "platform/random.hpp"
#include "runs/runs_fixture.hpp"
#include "runs/service_run_detail.hpp"
#include "runs/service_run_store.hpp"

namespace ostrel {
namespace {

using namespace testing_runs;
using ::testing::ElementsAre;

class RunsTest : public RunsFixture {
 protected:
  std::string start(const Json& request) {
    auto created = create_run(service_, request);
    EXPECT_TRUE(created.has_value()) << created.error();
    return created ? created->id : std::string();
  }
  std::string start_local(const std::string& name = "Text run") {
    return start(Json{{"graph", text_graph(name)}});
  }
};

// --- pure rules -----------------------------------------------------------------------------

TEST(SlugifyTest, NamesBecomeFolderSlugs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Workflow!", "my-workflow"},
      {"--", "workflow"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "workflow"},  // 日本
      {"R\xC3\xA9sum\xC3\xA9: Test 2", "r-sum-test-2"},
      {"", "workflow"},
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},                        // KELVIN SIGN lower-cases to "k"
      {"\xC4\xB0stanbul", "i-stanbul"},  // I WITH DOT ABOVE: "i" and a combining mark
      {"ABC_def 123", "abc-def-123"},
      // 40 characters are kept; a "-" at the end of the cut stays.
      {std::string(39, 'a') + " b", std::string(39, 'a') + "-"},
      {std::string(45, 'z'), std::string(40, 'z')},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(slugify(name), slug) << name;
}

TEST(RemoteEndpointTest, FirstMatchDepthFirstInKeyOrder) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {R"({"z": "ssh://late", "a": {"b": ["x", "relay://early"]}})", "relay://early"},
      {R"(["plain", {"k": "ssh://"}])", "ssh://"},
      {R"({"remote": {"reference": "ssh://gpu-box/runs/1"}})", "ssh://gpu-box/runs/1"},
      {R"({"a": "SSH://upper", "b": " ssh://space", "c": 7, "d": null})", std::nullopt},
      {R"("relay://top")", "relay://top"},
      {R"(null)", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(find_remote_endpoint(Json::parse(text)), expected) << text;
  }
}

TEST(RunStateSearchTest, FirstKnownStateDepthFirst) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      // "nodes" sorts before "run".
      {R"({"run": {"state": "running"}, "nodes": [{"state": "finished"}]})", "finished"},
      {R"({"state": "weird", "detail": {"state": "assigned"}})", "assigned"},
      {R"({"state": "weird"})", std::nullopt},
      {R"({"state": "Running"})", std::nullopt},
      {R"([{"x": 1}, {"state": "planned"}])", "planned"},
      {R"({"state": "preflighting", "a": {"state": "failed"}})", "preflighting"},
      {R"("finished")", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto found = find_run_state(Json::parse(text));
    EXPECT_EQ(found ? std::optional<std::string>(found->text()) : std::nullopt, expected) << text;
  }
}

TEST(RunIdTest, TwelveCharactersOfAUuid) {
  for (int i = 0; i < 20; ++i) {
    const std::string id = new_run_id();
    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(id[8], '-');
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8) continue;
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[k])) && !std::isupper(id[k])) << id;
    }
  }
}

// --- creation -------------------------------------------------------------------------------

TEST_F(RunsTest, RefusedRequestsEnterNoRun) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {"a string", "run request must be an object"},
      {Json{{"executor", ""}, {"graph", Json::object()}}, "executor must be a non-empty string"},
      {Json{{"executor", "-x"}, {"graph", Json::object()}}, "invalid executor reference: -x"},
      {Json{{"inputs", Json::object()}}, "graph must be an object"},
      {Json{{"graph", Json::array()}}, "graph must be an object"},
      {Json{{"graph", Json::object()}, {"inputs", nullptr}}, "inputs must be an object"},
      {Json{{"graph", Json::object()}, {"inputs", Json::array()}}, "inputs must be an object"},
  };
  for (const auto& [request, message] : cases) {
    auto created = create_run(service_, request);
    ASSERT_FALSE(created.has_value()) << request.dump();
    EXPECT_EQ(created.error(), message);
  }
  EXPECT_TRUE(service_->runs.empty());
  EXPECT_FALSE(fs::exists(run_records_dir(workspace())));
}

TEST_F(RunsTest, CreationWritesRequestRecordAndAnswersStarting) {
  use_script("exit 0\n");
  const Json graph = text_graph("R\xC3\xA9sum\xC3\xA9: Test 2");
  auto created =
      create_run(service_, Json{{"graph", graph}, {"inputs", {{"a", 1}}}, {"executor", nullptr}});
  ASSERT_TRUE(created.has_value()) << created.error();
  const RunRecord& run = *created;
  EXPECT_EQ(run.state, RunState::starting);
  EXPECT_EQ(run.executor, "local");  // a null executor counts as absent
  EXPECT_EQ(run.created_at, run.updated_at);
  EXPECT_EQ(run.run_directory, workspace() / "runs" / ("r-sum-test-2-" + run.id));
  const fs::path request_dir = workspace() / ".vorn-graph-ostrel" / "requests" / run.id;
  EXPECT_EQ(run.graph_path, request_dir / "workflow.json");
  EXPECT_EQ(run.inputs_path, request_dir / "inputs.json");
  EXPECT_EQ(Json::parse(read_text(run.graph_path)), graph);
  EXPECT_EQ(Json::parse(read_text(run.inputs_path)), Json({{"a", 1}}));
  ASSERT_EQ(run.history.size(), 1u);
  EXPECT_EQ(run.history[0]["kind"], "created");
  EXPECT_EQ(run.history[0]["message"], "Run created in Ostrel");
  EXPECT_EQ(run.history[0]["details"], Json({{"executor", "local"}}));
  EXPECT_TRUE(fs::is_regular_file(run_records_dir(workspace()) / (run.id + ".json")));
  wait_for_worker(run.id);
}

// Only a text names an executor; any other member, like a missing one, means "local".
TEST_F(RunsTest, AnExecutorThatIsNotATextRunsLocally) {
  use_fake();
  const std::vector<std::pair<const char*, std::optional<Json>>> cases = {
      {"missing", std::nullopt},       {"null", Json(nullptr)},   {"integer", Json(42)},
      {"fraction", Json(1.5)},         {"boolean", Json(true)},   {"object", Json::object()},
      {"array", Json::array({"ssh:gpu-box"})},
  };
  for (const auto& [label, executor] : cases) {
    SCOPED_TRACE(label);
    fs::remove(args_log_);
    Json request = {{"graph", text_graph()}};
    if (executor) request["executor"] = *executor;
    const std::string id = start(request);
    if (id.empty()) continue;
    const RunRecord run = wait_for_worker(id);
    EXPECT_EQ(run.executor, "local");
    EXPECT_EQ(run.state, RunState::finished) << run.stderr_text;
    EXPECT_EQ(run.history[0]["details"], Json({{"executor", "local"}}));
    EXPECT_EQ(calls_of("graph", "run").size(), 1u);
    EXPECT_TRUE(calls_of("graph", "submit").empty());
  }
}

TEST_F(RunsTest, GraphWithoutNameGetsWorkflowFolder) {
  use_script("exit 0\n");
  Json graph = text_graph();
  graph.erase("name");
  const std::string id = start(Json{{"graph", graph}});
  EXPECT_EQ(fs::path(record(id).run_directory).filename(), "workflow-" + id);
  wait_for_worker(id);
}

// --- the worker with hand-written runtimes --------------------------------------------------

struct WorkerCase {
  const char* label;
  std::string script;
  std::string executor;
  std::string state;
  int exit_code;
  Json result;
  std::optional<std::string> remote_reference;
  std::string stderr_text;
  std::string signal = {};  // how a signal that ended the runtime is named
};

TEST_F(RunsTest, FinishRuleForRuntimeOutcomes) {
  const std::vector<WorkerCase> cases = {
      {"silent", "exit 0\n", "local", "finished", 0, nullptr, std::nullopt, ""},
      {"plain text", "printf 'done\\n'\n", "local", "finished", 0, Json{{"stdout", "done\n"}},
       std::nullopt, ""},
      {"white space", "printf '  \\n'\n", "local", "finished", 0, nullptr, std::nullopt, ""},
      {"local reply with ssh", "echo '{\"x\":[{\"y\":\"ssh://box/runs/9\"}]}'\n", "local", "queued",
       0, Json::parse(R"({"x":[{"y":"ssh://box/runs/9"}]})"), "ssh://box/runs/9", ""},
      {"non-zero", "echo oops >&2; exit 3\n", "local", "failed", 3, nullptr, std::nullopt,
       "oops\n"},
      {"remote without reference", "echo '{\"state\":\"queued\"}'\n", "ssh:gpu-box", "finished", 0,
       Json{{"state", "queued"}}, std::nullopt, ""},
      {"signal", "kill -KILL $$\n", "local", "failed", -1, nullptr, std::nullopt, "",
       "signal 9 (SIGKILL)"},
      {"signal after output", "echo partial >&2; kill -SEGV $$\n", "local", "failed", -1, nullptr,
       std::nullopt, "partial\n", "signal 11 (SIGSEGV)"},
  };
  for (const WorkerCase& c : cases) {
    const fs::path script = use_script(c.script);
    const std::string id = start(Json{{"graph", text_graph()}, {"executor", c.executor}});
    const RunRecord run = wait_for_worker(id);
    EXPECT_EQ(run.state.text(), c.state) << c.label;
    EXPECT_EQ(run.exit_code, c.exit_code) << c.label;
    EXPECT_EQ(run.result, c.result) << c.label;
    EXPECT_EQ(run.remote_reference, c.remote_reference) << c.label;
    const std::string ended = c.signal.empty() ? "" : "by " + c.signal + " ";
    EXPECT_EQ(run.stderr_text,
              c.stderr_text + (c.signal.empty() ? ""
                                                : "`" + script.filename().string() +
                                                      " graph run` ended by " + c.signal + "\n"))
        << c.label;
    EXPECT_THAT(history_kinds(run),
                ElementsAre("created", "execution_started", "execution_finished"))
        << c.label;
    EXPECT_EQ(run.history[1]["details"], Json({{"resume", false}}));
    EXPECT_EQ(run.history[2]["message"], "Run process ended " + ended + "in state " + c.state)
        << c.label;
    EXPECT_EQ(run.history[2]["details"], Json({{"exit_code", c.exit_code}})) << c.label;
    // What the table holds is what the record file holds.
    auto on_disk = Json::parse(read_text(run_records_dir(workspace()) / (id + ".json")));
    EXPECT_EQ(on_disk, run_record_to_json(run)) << c.label;
  }
}

TEST_F(RunsTest, ArgumentListsForLocalAndRemoteRuns) {
  const fs::path log = root_ / "argv.txt";
  use_script("for a in \"$@\"; do printf '%s\\n' \"$a\" >> " + shell_quote(log.string()) +
             "; done\necho --- >> " + shell_quote(log.string()) + "\npwd >> " +
             shell_quote(log.string()) + "\n");
  const std::string local = start(Json{{"graph", text_graph()}});
  const RunRecord local_run = wait_for_worker(local);
  const std::string remote = start(Json{{"graph", text_graph()}, {"executor", "relay:studio"}});
  const RunRecord remote_run = wait_for_worker(remote);

  const std::string expected =
      "graph\nrun\n" + local_run.graph_path + "\n--inputs-json\n" +
      local_run.inputs_path + "\n--run-dir\n" + local_run.run_directory +
      "\n--json\n---\n" + workspace().string() + "\n" + "graph\nsubmit\n" +
      remote_run.graph_path + "\n--executor\nrelay:studio\n--inputs-json\n" +
      remote_run.inputs_path + "\n--run-dir\n" + remote_run.run_directory +
      "\n--json\n---\n" + workspace().string() + "\n";
  EXPECT_EQ(read_text(log), expected);
}

TEST_F(RunsTest, UnconfiguredRuntimeFailsWithoutStarting) {
  const std::string id = start_local();
  const RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::failed);
  EXPECT_EQ(run.stderr_text, "vorn.run is not configured; open Desktop Settings to locate it");
  EXPECT_THAT(history_kinds(run), ElementsAre("created", "execution_failed"));
  EXPECT_EQ(run.history[1]["message"], "Run process could not complete");
  EXPECT_FALSE(run.exit_code.has_value());
}

TEST_F(RunsTest, MissingRuntimeFailsWithTheSystemText) {
  set_runtime(root_ / "no-such-runtime");
  const std::string id = start_local();
  const RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::failed);
  EXPECT_EQ(run.stderr_text, "No such file or directory (os error 2)");
  EXPECT_THAT(history_kinds(run), ElementsAre("created", "execution_started", "execution_failed"));
}

TEST_F(RunsTest, LongStandardErrorIsStoredAsItsTail) {
  use_script("head -c 70000 /dev/zero | tr '\\0' 'e' >&2\nexit 1\n");
  const RunRecord run = wait_for_worker(start_local());
  EXPECT_EQ(run.state, RunState::failed);
  EXPECT_EQ(run.stderr_text, std::string(65536, 'e'));
}

// A runtime that leaves a grandchild holding its pipes: the run ends once the readers' grace
// period is over, with what was read, instead of staying "running".
TEST_F(RunsTest, GrandchildHoldingThePipesDoesNotKeepTheRunOpen) {
  const fs::path pid_file = root_ / "grandchild.pid";
  use_script("echo '{\"ok\":true}'\necho partial >&2\n(sleep 60) &\necho $! > " +
             shell_quote(pid_file.string()) + "\nexit 0\n");
  const std::string id = start_local();
  const RunRecord run = wait_for_worker(id);
  ::kill(std::stoi(read_text(pid_file)), SIGKILL);
  EXPECT_EQ(run.state, RunState::finished);
  EXPECT_EQ(run.result, Json({{"ok", true}}));
  EXPECT_EQ(run.stderr_text, "partial\n");
}

// --- cancel ---------------------------------------------------------------------------------

TEST_F(RunsTest, CancelKillsTheLiveProcessAndWritesTheRequest) {
  // The script writes its line, makes the run folder, then becomes a long sleep (no grandchild);
  // the cancel waits for the folder, so the line is out before the kill.
  use_script("echo working >&2\nmkdir -p \"$7\"\nexec sleep 30\n");
  const std::string id = start_local();
  const RunRecord running = wait_for(id, [&](const RunRecord& run) {
    return run.state == RunState::running && has_process(id) && fs::is_directory(run.run_directory);
  });
  auto cancelled = cancel_run(*service_, id);
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_EQ((*cancelled)["state"], "cancelled");
  EXPECT_FALSE(cancelled->contains("manifest"));  // answered without run-folder parts
  const std::string request = read_text(fs::path(running.run_directory) / "cancel.request");
  EXPECT_TRUE(request.ends_with("+00:00")) << request;
  EXPECT_EQ(request.find('\n'), std::string::npos);

  const RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::cancelled);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_THAT(history_kinds(run),
              ElementsAre("created", "execution_started", "cancelled", "execution_finished"));
  // The kill was the cancel's own: no crash to report, and the runtime's output as it came.
  EXPECT_EQ(run.history[3]["message"], "Run process ended in state cancelled");
  EXPECT_EQ(run.stderr_text, "working\n");
}

TEST_F(RunsTest, CancelBeforeTheRunFolderExistsOnlyKills) {
  use_script("exec sleep 30\n");
  const std::string id = start_local();
  const RunRecord running = wait_for(id, [&](const RunRecord&) { return has_process(id); });
  ASSERT_TRUE(cancel_run(*service_, id).has_value());
  const RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::cancelled);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.history.back()["message"], "Run process ended in state cancelled");
  EXPECT_FALSE(fs::exists(running.run_directory));
}

TEST_F(RunsTest, CancelOfAnEndedLocalRunOnlyMarksIt) {
  use_script("exit 0\n");
  const std::string id = start_local();
  wait_for_worker(id);
  auto cancelled = cancel_run(*service_, id);
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ((*cancelled)["state"], "cancelled");
  const RunRecord run = record(id);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(history_kinds(run).back(), "cancelled");
  EXPECT_EQ(run.history.back()["message"], "Cancellation requested");
}

// A cancel that finds no process yet only marks the run; the worker must not then start it.
TEST_F(RunsTest, WorkerDoesNotStartARunCancelledBeforeItsProcess) {
  const fs::path log = root_ / "argv.txt";
  use_script("echo started >> " + shell_quote(log.string()) + "\n");
  RunRecord run;
  run.id = "0badc0de-123";
  run.executor = "local";
  run.run_directory = workspace() / "runs" / ("x-" + run.id);
  run.graph_path = workspace() / "g.json";
  run.inputs_path = workspace() / "i.json";
  run.state = RunState::cancelled;
  run.created_at = run.updated_at = "2026-01-01T00:00:00+00:00";
  service_->runs.put(run);
  run_worker(service_, run.id, false);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(run_record_to_json(record(run.id)), run_record_to_json(run));
}

// A cancel that marks the run just after the worker registered its process still stops it.
TEST_F(RunsTest, WorkerKillsAProcessWhoseRunWasMarkedCancelled) {
  use_script("exec sleep 30\n");
  const std::string id = start_local();
  wait_for(id, [&](const RunRecord&) { return has_process(id); });
  service_->runs.update(id, [](RunRecord& run) { run.state = RunState::cancelled; });
  const RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::cancelled);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.history.back()["message"], "Run process ended in state cancelled");
  EXPECT_EQ(run.stderr_text, "");
}

TEST_F(RunsTest, OperationsOnUnknownRuns) {
  const std::string message = "unknown Ostrel run: nope";
  EXPECT_EQ(inspect_run(*service_, "nope").error(), message);
  EXPECT_EQ(cancel_run(*service_, "nope").error(), message);
  EXPECT_EQ(resume_run(service_, "nope").error(), message);
  EXPECT_EQ(retry_run(*service_, "nope").error(), message);
  EXPECT_EQ(fetch_run(*service_, Json{{"id", "nope"}}).error(), message);
}

// --- resume ---------------------------------------------------------------------------------

TEST_F(RunsTest, ResumeRunsTheRuntimeAgainWithResume) {
  const fs::path log = root_ / "argv.txt";
  use_script("printf '%s\\n' \"$*\" >> " + shell_quote(log.string()) + "\nexit 0\n");
  const std::string id = start_local();
  wait_for_worker(id);
  auto resumed = resume_run(service_, id);  // a finished run may be resumed
  ASSERT_TRUE(resumed.has_value()) << resumed.error();
  EXPECT_EQ((*resumed)["state"], "starting");
  EXPECT_TRUE(resumed->contains("manifest"));
  const RunRecord run = wait_for_worker(id, 2);
  EXPECT_EQ(run.state, RunState::finished);
  EXPECT_THAT(history_kinds(run),
              ElementsAre("created", "execution_started", "execution_finished", "resumed",
                          "execution_started", "execution_finished"));
  EXPECT_EQ(run.history[3]["message"], "Local resume requested");
  EXPECT_EQ(run.history[4]["details"], Json({{"resume", true}}));
  const std::string argv = read_text(log);
  const auto second = argv.find('\n') + 1;
  EXPECT_EQ(argv.substr(0, second).find("--resume"), std::string::npos);
  EXPECT_NE(
      argv.substr(second).find("--run-dir " + run.run_directory + " --resume --json"),
      std::string::npos)
      << argv;
}

TEST_F(RunsTest, ResumeRefusals) {
  use_script("exec sleep 30\n");
  const std::string live = start_local();
  wait_for(live, [&](const RunRecord&) { return has_process(live); });
  EXPECT_EQ(resume_run(service_, live).error(), "run is already active");
  ASSERT_TRUE(cancel_run(*service_, live).has_value());
  wait_for_worker(live);

  use_script("echo '{\"remote\":\"ssh://box/runs/1\"}'\n");
  const std::string remote = start(Json{{"graph", text_graph()}, {"executor", "ssh:box"}});
  wait_for_worker(remote);
  EXPECT_EQ(resume_run(service_, remote).error(), "remote runs use retry instead of local resume");
}

TEST_F(RunsTest, AWorkerThatCannotStartFailsItsRun) {
  use_script("exit 0\n");
  const std::string finished = start_local();
  wait_for_worker(finished);
  service_->start_worker = [](const std::string&, std::function<void()>) -> Status {
    return fail("Resource temporarily unavailable (os error 11)");
  };

  auto created = create_run(service_, Json{{"graph", text_graph()}});
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "Resource temporarily unavailable (os error 11)");
  auto resumed = resume_run(service_, finished);
  ASSERT_FALSE(resumed.has_value());
  EXPECT_EQ(resumed.error(), "Resource temporarily unavailable (os error 11)");

  ASSERT_EQ(service_->runs.size(), 2u);
  service_->runs.for_each([&](const RunRecord& run) {
    const std::string& id = run.id;
    EXPECT_EQ(run.state, RunState::failed) << id;
    EXPECT_EQ(run.stderr_text, "Resource temporarily unavailable (os error 11)") << id;
    EXPECT_EQ(history_kinds(run).back(), "execution_failed") << id;
    const Json on_disk = Json::parse(read_text(run_records_dir(workspace()) / (id + ".json")));
    EXPECT_EQ(on_disk["state"], "failed") << id;
  });
}

// --- run folders that lead out of the workspace ---------------------------------------------

TEST_F(RunsTest, NoOperationWorksInARunFolderThatLeadsOutOfTheWorkspace) {
  // A run folder that became a link to elsewhere after the load: nothing is read from it, and
  // neither the runtime nor the application writes into it.
  const fs::path log = root_ / "argv.txt";
  use_script("printf '%s\\n' \"$*\" >> " + shell_quote(log.string()) + "\necho '{}'\n");
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside / "outputs");
  write_text(outside / "run.json",
             R"({"state":"failed","outputs":[{"name":"a","path":"outputs/a.txt"}]})");
  write_text(outside / "outputs" / "a.txt", "secret");
  fs::create_directory_symlink(outside, workspace() / "runs" / "escape");
  const std::string folder = (workspace() / "runs" / "escape").string();
  const std::string refusal = "invalid run directory: " + folder;
  const auto error_of = [](const auto& result) {
    return result ? std::string("(none)") : std::string(result.error());
  };
  for (const bool remote : {false, true}) {
    RunRecord run;
    run.id = remote ? "0badc0de-002" : "0badc0de-001";
    run.executor = remote ? "ssh:box" : "local";
    run.run_directory = folder;
    run.graph_path = (workspace() / "g.json").string();
    run.inputs_path = (workspace() / "i.json").string();
    run.state = remote ? RunState::queued : RunState::failed;
    if (remote) run.remote_reference = "ssh://box/runs/1";
    run.created_at = run.updated_at = "2026-01-01T00:00:00+00:00";
    service_->runs.put(run);
    SCOPED_TRACE(run.executor);

    EXPECT_EQ(error_of(inspect_run(*service_, run.id)), refusal);
    EXPECT_EQ(error_of(resolve_run_artifact(*service_, run.id, "outputs/a.txt")), refusal);
    if (remote) {
      EXPECT_EQ(error_of(retry_run(*service_, run.id)), refusal);
      EXPECT_EQ(error_of(fetch_run(*service_, Json{{"id", run.id}})), refusal);
    } else {
      EXPECT_EQ(error_of(resume_run(service_, run.id)), refusal);
      // A worker handed such a run (its folder swapped after the resume) fails it unstarted.
      run_worker(service_, run.id, true);
      const RunRecord failed = record(run.id);
      EXPECT_EQ(failed.state, RunState::failed);
      EXPECT_EQ(failed.stderr_text, refusal);
      EXPECT_THAT(history_kinds(failed), ElementsAre("execution_failed"));
    }
  }
  EXPECT_FALSE(fs::exists(log)) << read_text(log);
  EXPECT_EQ(read_text(outside / "run.json"),
            R"({"state":"failed","outputs":[{"name":"a","path":"outputs/a.txt"}]})");
}

TEST_F(RunsTest, CancelWritesNoRequestIntoARunFolderThatLeadsOut) {
  use_script("mkdir -p \"$7\"\nexec sleep 30\n");
  const std::string id = start_local();
  const RunRecord running = wait_for(id, [&](const RunRecord& run) {
    return run.state == RunState::running && has_process(id) && fs::is_directory(run.run_directory);
  });
  const fs::path moved = root_ / "moved";
  fs::rename(running.run_directory, moved);
  fs::create_directory_symlink(moved, running.run_directory);
  ASSERT_TRUE(cancel_run(*service_, id).has_value());
  const RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::cancelled);
  EXPECT_EQ(run.exit_code, -1);  // the kill alone ended it
  EXPECT_FALSE(fs::exists(moved / "cancel.request"));
}

// --- remote runs through hand-written runtimes ----------------------------------------------

class RemoteRunsTest : public RunsTest {
 protected:
  // Submits through `submit` and waits for the run to be queued.
  std::string queued_run(const std::string& reference = "ssh://box/runs/1") {
    const std::string id = start(Json{{"graph", text_graph()}, {"executor", "ssh:box"}});
    const RunRecord run = wait_for_worker(id);
    EXPECT_EQ(run.state, RunState::queued);
    EXPECT_EQ(run.remote_reference, reference);
    return id;
  }
};

TEST_F(RemoteRunsTest, InspectionFoldsTheReportedStateIn) {
  const fs::path log = root_ / "argv.txt";
  use_script(
      "printf '%s\\n' \"$*\" >> " + shell_quote(log.string()) +
      "\ncase \"$1 $2\" in\n"
      "'graph submit') echo '{\"remote\":{\"reference\":\"ssh://box/runs/1\"}}';;\n"
      "'run inspect') echo "
      "'{\"nodes\":[{\"state\":\"finished\"}],\"run\":{\"state\":\"running\"}}'; echo warn >&2;;\n"
      "esac\n");
  const std::string id = queued_run();
  auto inspected = inspect_run(*service_, id);
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  EXPECT_EQ((*inspected)["state"], "finished");
  EXPECT_EQ((*inspected)["stderr"], "warn\n");
  EXPECT_EQ((*inspected)["result"]["run"]["state"], "running");
  EXPECT_EQ((*inspected)["remote_reference"], "ssh://box/runs/1");
  EXPECT_TRUE(inspected->contains("node_details"));
  const RunRecord run = record(id);
  EXPECT_EQ(history_kinds(run).size(), 3u);  // inspection appends no history
  // Finished: later inspections answer from the record without the runtime.
  ASSERT_TRUE(inspect_run(*service_, id).has_value());
  const std::string argv = read_text(log);
  EXPECT_EQ(std::count(argv.begin(), argv.end(), '\n'), 2) << argv;
  EXPECT_NE(argv.find("run inspect ssh://box/runs/1 --json"), std::string::npos);
}

TEST_F(RemoteRunsTest, InspectionThatFailsOrKnowsNoStateKeepsTheState) {
  use_script(
      "case \"$1 $2\" in\n"
      "'graph submit') echo '{\"r\":\"ssh://box/runs/1\"}';;\n"
      "'run inspect') exit 4;;\n"
      "esac\n");
  const std::string id = queued_run();
  const RunRecord before = record(id);
  auto inspected = inspect_run(*service_, id);
  ASSERT_TRUE(inspected.has_value());
  EXPECT_EQ((*inspected)["state"], "queued");
  EXPECT_EQ((*inspected)["updated_at"], before.updated_at);

  use_script("echo '{\"state\":\"mystery\"}'\n");
  inspected = inspect_run(*service_, id);
  ASSERT_TRUE(inspected.has_value());
  EXPECT_EQ((*inspected)["state"], "queued");
  EXPECT_EQ((*inspected)["result"], Json({{"state", "mystery"}}));  // the result is still replaced
}

TEST_F(RemoteRunsTest, RetryQueuesAgainAndKeepsAnOldReferenceWithoutANewOne) {
  use_script(
      "case \"$1 $2\" in\n"
      "'graph submit') echo '{\"r\":\"ssh://box/runs/1\"}';;\n"
      "'run retry') echo '{\"state\":\"failed\"}';;\n"
      "esac\n");
  const std::string id = queued_run();
  auto retried = retry_run(*service_, id);
  ASSERT_TRUE(retried.has_value()) << retried.error();
  EXPECT_EQ((*retried)["state"], "queued");
  EXPECT_EQ((*retried)["remote_reference"], "ssh://box/runs/1");
  EXPECT_EQ((*retried)["result"], Json({{"state", "failed"}}));
  EXPECT_EQ(history_kinds(record(id)).back(), "retried");

  use_script("echo '{\"remote\":{\"reference\":\"relay://studio/runs/2\"}}'\n");
  retried = retry_run(*service_, id);
  ASSERT_TRUE(retried.has_value());
  EXPECT_EQ((*retried)["remote_reference"], "relay://studio/runs/2");
}

TEST_F(RemoteRunsTest, RetryFailures) {
  use_script("echo '{\"r\":\"ssh://box/runs/1\"}'\n");
  const std::string id = queued_run();
  const std::size_t entries = record(id).history.size();

  use_script("exit 2\n");
  EXPECT_EQ(retry_run(*service_, id).error(), "run retry failed");
  use_script("printf 'no such run\\n' >&2; exit 2\n");
  EXPECT_EQ(retry_run(*service_, id).error(), "no such run\n");
  EXPECT_EQ(record(id).history.size(), entries);  // nothing stored

  use_script("exit 0\n");
  const std::string local = start_local();
  wait_for_worker(local);
  EXPECT_EQ(retry_run(*service_, local).error(), "local retries use graph run --resume");
}

TEST_F(RemoteRunsTest, CancelOfARemoteRunAsksTheRuntimeButDoesNotDependOnIt) {
  // Whatever the remote side answers, the run is cancelled; when it does not answer within the
  // bound, the run says so, as the executor may still be running it.
  service_->limits.remote_request_time = std::chrono::milliseconds(300);
  struct Case {
    std::string cancel;  // the runtime's "run cancel"
    std::string message;
    std::string stderr_text;
    std::string submit_stderr = "";  // what the submission left on standard error
  };
  const std::string unanswered =
      "the executor did not answer the cancel request within 300 ms; the run may still be active "
      "there";
  const std::vector<Case> cases = {
      {"echo '{\"state\":\"cancelled\"}'", "Cancellation requested", ""},
      {"exit 9", "Cancellation requested", ""},
      {"exec sleep 30", "Cancellation requested; the executor did not answer the cancel request",
       unanswered},
      {"exec sleep 30", "Cancellation requested; the executor did not answer the cancel request",
       "queued on box\n" + unanswered, "queued on box"},
  };
  const fs::path log = root_ / "argv.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancel);
    fs::remove(log);
    use_script("printf '%s\\n' \"$*\" >> " + shell_quote(log.string()) +
               "\ncase \"$1 $2\" in\n'graph submit') " +
               (c.submit_stderr.empty() ? "" : "echo '" + c.submit_stderr + "' >&2; ") +
               "echo '{\"r\":\"ssh://box/runs/1\"}';;\n"
               "'run cancel') " + c.cancel + ";;\nesac\n");
    const std::string id = queued_run();
    auto cancelled = cancel_run(*service_, id);
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
    EXPECT_EQ((*cancelled)["state"], "cancelled");
    EXPECT_EQ((*cancelled)["history"].back()["kind"], "cancelled");
    EXPECT_EQ((*cancelled)["history"].back()["message"], c.message);
    EXPECT_EQ((*cancelled)["stderr"], c.stderr_text);
    EXPECT_NE(read_text(log).find("run cancel ssh://box/runs/1 --json"), std::string::npos);
    const Json stored = Json::parse(read_text(run_records_dir(workspace()) / (id + ".json")));
    EXPECT_EQ(stored["history"].back()["message"], c.message);
    EXPECT_EQ(stored["stderr"], c.stderr_text);
  }
}

TEST_F(RemoteRunsTest, FetchRequestRules) {
  use_script("echo '{\"r\":\"ssh://box/runs/1\"}'\n");
  const std::string id = queued_run();
  use_script("exit 0\n");
  const std::string local = start_local();
  wait_for_worker(local);
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::array(), "fetch request must be an object"},
      {Json::object(), "id must be a non-empty string"},
      {Json{{"id", ""}}, "id must be a non-empty string"},
      {Json{{"id", 5}}, "id must be a non-empty string"},
      {Json{{"id", local}}, "local runs do not need to be fetched"},
      {Json{{"id", id}, {"all_artifacts", true}, {"artifact_names", {"a"}}},
       "artifact_names and all_artifacts are mutually exclusive"},
      {Json{{"id", id}, {"artifact_names", {"a", ""}}}, "artifact names must be non-empty strings"},
      {Json{{"id", id}, {"artifact_names", {"a", 3}}}, "artifact names must be non-empty strings"},
  };
  const std::size_t entries = record(id).history.size();
  for (const auto& [request, message] : cases) {
    auto fetched = fetch_run(*service_, request);
    ASSERT_FALSE(fetched.has_value()) << request.dump();
    EXPECT_EQ(fetched.error(), message) << request.dump();
  }
  EXPECT_EQ(record(id).history.size(), entries);
}

TEST_F(RemoteRunsTest, FetchArgumentsAndHistory) {
  const fs::path log = root_ / "argv.txt";
  use_script("printf '%s\\n' \"$*\" >> " + shell_quote(log.string()) +
             "\ncase \"$1 $2\" in\n'graph submit') echo '{\"r\":\"ssh://box/runs/1\"}';;\n"
             "'run fetch') echo '{\"verified\":true}';;\nesac\n");
  const std::string id = queued_run();
  const RunRecord queued = record(id);
  const std::string prefix = "run fetch ssh://box/runs/1 --into " + queued.run_directory;

  struct FetchCase {
    Json request;
    std::string arguments;
    bool all;
    Json names;
  };
  const std::vector<FetchCase> cases = {
      {Json{{"id", id}}, prefix + " --json", false, Json::array()},
      {Json{{"id", id}, {"all_artifacts", true}, {"artifact_names", Json::array()}},
       prefix + " --all-artifacts --json", true, Json::array()},
      {Json{{"id", id}, {"all_artifacts", "yes"}, {"artifact_names", {"image", "audio"}}},
       prefix + " --artifact image --artifact audio --json", false, Json{"image", "audio"}},
  };
  for (const FetchCase& c : cases) {
    fs::remove(log);
    auto fetched = fetch_run(*service_, c.request);
    ASSERT_TRUE(fetched.has_value()) << fetched.error();
    EXPECT_EQ(read_text(log), c.arguments + "\n");
    EXPECT_EQ((*fetched)["result"], Json({{"verified", true}}));
    const RunRecord run = record(id);
    ASSERT_GE(run.history.size(), 2u);
    const Json& started = run.history[run.history.size() - 2];
    const Json& finished = run.history.back();
    EXPECT_EQ(started["kind"], "fetch_started");
    EXPECT_EQ(started["message"], "Artifact fetch started");
    EXPECT_EQ(finished["kind"], "fetch_finished");
    EXPECT_EQ(finished["message"], "Artifact fetch verified");
    const Json details = {{"all_artifacts", c.all}, {"artifact_names", c.names}};
    EXPECT_EQ(started["details"], details);
    EXPECT_EQ(finished["details"], details);
    // A fetch leaves the run's own fields alone.
    EXPECT_EQ(run.state, queued.state);
    EXPECT_EQ(run.exit_code, queued.exit_code);
    EXPECT_EQ(run.remote_reference, queued.remote_reference);
  }
}

TEST_F(RemoteRunsTest, FailedFetchIsRecorded) {
  use_script("echo '{\"r\":\"ssh://box/runs/1\"}'\n");
  const std::string id = queued_run();
  for (const auto& [script, text] : std::vector<std::pair<std::string, std::string>>{
           {"exit 1\n", "Run fetch failed"},
           {"printf 'error: unknown artifact: x\\n' >&2; exit 1\n",
            "error: unknown artifact: x\n"}}) {
    use_script(script);
    auto fetched = fetch_run(*service_, Json{{"id", id}, {"artifact_names", {"x"}}});
    ASSERT_FALSE(fetched.has_value());
    EXPECT_EQ(fetched.error(), text);
    const RunRecord run = record(id);
    EXPECT_EQ(run.history[run.history.size() - 2]["kind"], "fetch_started");
    EXPECT_EQ(run.history.back()["kind"], "fetch_failed");
    EXPECT_EQ(run.history.back()["message"], text);
    EXPECT_EQ(run.history.back()["details"], Json({{"artifact_names", {"x"}}}));
  }
}

// --- the life cycle against the fake runtime ------------------------------------------------

TEST_F(RunsTest, LocalRunAgainstTheFakeRuntime) {
  use_fake({{"FAKE_VORN_NODE_LOG_BYTES", "100000"}});
  const std::string id = start_local();
  const RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::finished) << run.stderr_text;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.result["state"], "finished");

  auto inspected = inspect_run(*service_, id);
  ASSERT_TRUE(inspected.has_value()) << inspected.error();
  const Json& reply = *inspected;
  EXPECT_EQ(reply["manifest"]["run_id"].is_string(), true);
  EXPECT_FALSE(reply["events"].empty());
  EXPECT_EQ(reply["events"].back()["type"], "run_finished");
  ASSERT_EQ(reply["node_details"].size(), 3u);
  EXPECT_EQ(reply["node_details"][2]["id"], "message");
  EXPECT_EQ(reply["node_details"][2]["directory"], "nodes/03-message");
  EXPECT_EQ(reply["node_details"][2]["stdout"].get<std::string>().size(), 65536u);  // the tail
  EXPECT_TRUE(reply["node_details"][2]["preflight"].is_object());
  bool declared = false;
  for (const Json& artifact : reply["artifacts"]) {
    declared = declared || artifact["path"] == "outputs/message.json";
  }
  EXPECT_TRUE(declared);
}

TEST_F(RunsTest, CancelReachesTheFakeRuntime) {
  use_fake({{"FAKE_VORN_RUN_DELAY_MS", "5000"}});
  const std::string id = start_local();
  wait_for(id, [&](const RunRecord& run) {
    return has_process(id) && fs::exists(fs::path(run.run_directory) / "run.json");
  });
  ASSERT_TRUE(cancel_run(*service_, id).has_value());
  const RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::cancelled);
  EXPECT_TRUE(fs::exists(fs::path(run.run_directory) / "cancel.request"));
}

TEST_F(RunsTest, ResumeAfterAFailedNodeFinishesTheRun) {
  use_fake({{"FAKE_VORN_FAIL_NODE", "action"}, {"FAKE_VORN_FAIL_NODE_ONCE", "1"}});
  const std::string id = start_local();
  RunRecord run = wait_for_worker(id);
  EXPECT_EQ(run.state, RunState::failed);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.stderr_text.find("node action failed"), std::string::npos) << run.stderr_text;

  ASSERT_TRUE(resume_run(service_, id).has_value());
  run = wait_for_worker(id, 2);
  EXPECT_EQ(run.state, RunState::finished) << run.stderr_text;
  const auto runs = calls_of("graph", "run");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(std::count(runs[1].begin(), runs[1].end(), "--resume"), 1);
  auto inspected = inspect_run(*service_, id);
  ASSERT_TRUE(inspected.has_value());
  bool cached = false;
  for (const Json& event : (*inspected)["events"])
    cached = cached || event["type"] == "node_cached";
  EXPECT_TRUE(cached);
}

TEST_F(RunsTest, FakeGrandchildHoldingThePipesEndsWithTheRun) {
  use_fake({{"FAKE_VORN_GRANDCHILD_MS_GRAPH_RUN", "600000"}});
  const RunRecord run = wait_for_worker(start_local());
  EXPECT_EQ(run.state, RunState::finished);
  const auto grandchild = testing::fake_grandchild(run.stderr_text);
  ASSERT_TRUE(grandchild) << run.stderr_text;
  EXPECT_FALSE(testing::outlives(*grandchild)) << "the runtime's descendant outlived the run";
}

TEST_F(RunsTest, ARuntimeEndedByASignalIsReportedWithTheSignal) {
  struct Case {
    const char* signal;
    const char* named;
  };
  for (const auto& [signal, named] :
       {Case{"SEGV", "signal 11 (SIGSEGV)"}, Case{"ABRT", "signal 6 (SIGABRT)"},
        Case{"TERM", "signal 15 (SIGTERM)"}, Case{"KILL", "signal 9 (SIGKILL)"}}) {
    SCOPED_TRACE(signal);
    use_fake({{"FAKE_VORN_SIGNAL_GRAPH_RUN", signal}});
    const RunRecord run = wait_for_worker(start_local());
    EXPECT_EQ(run.state, RunState::failed);
    EXPECT_EQ(run.exit_code, -1);
    // The wrapper script execs the fake: the command is named by the script.
    EXPECT_TRUE(run.stderr_text.ends_with(fmt::format(" graph run` ended by {}\n", named)))
        << run.stderr_text;
    EXPECT_EQ(run.history.back()["message"],
              fmt::format("Run process ended by {} in state failed", named));
  }
}

TEST_F(RemoteRunsTest, RemoteLifeCycleAgainstTheFakeRuntime) {
  use_fake();
  const std::string id = start(Json{{"graph", text_graph()}, {"executor", "ssh:gpu-box"}});
  EXPECT_EQ(record(id).executor, "ssh:gpu-box");
  const RunRecord queued = wait_for_worker(id);
  ASSERT_EQ(queued.state, RunState::queued) << queued.stderr_text;
  ASSERT_TRUE(queued.remote_reference.has_value());
  EXPECT_TRUE(queued.remote_reference->starts_with("ssh://gpu-box/runs/"));

  std::vector<std::string> states;
  for (int i = 0; i < 6; ++i) {
    auto inspected = inspect_run(*service_, id);
    ASSERT_TRUE(inspected.has_value()) << inspected.error();
    states.push_back((*inspected)["state"]);
  }
  EXPECT_EQ(states, (std::vector<std::string>{"queued", "assigned", "running", "finished",
                                              "finished", "finished"}));
  EXPECT_EQ(calls_of("run", "inspect").size(), 4u);  // none once finished

  auto fetched = fetch_run(*service_, Json{{"id", id}, {"all_artifacts", true}});
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  EXPECT_EQ((*fetched)["result"]["verified"], true);
  EXPECT_TRUE(fs::exists(fs::path(queued.run_directory) / "run.json"));

  auto retried = retry_run(*service_, id);
  ASSERT_TRUE(retried.has_value()) << retried.error();
  EXPECT_EQ((*retried)["state"], "queued");
  EXPECT_NE((*retried)["remote_reference"], *queued.remote_reference);
  EXPECT_EQ(history_kinds(record(id)),
            (std::vector<std::string>{"created", "execution_started", "execution_finished",
                                      "fetch_started", "fetch_finished", "retried"}));
}

TEST_F(RemoteRunsTest, SubmissionWithoutReferenceFinishes) {
  use_fake({{"FAKE_VORN_SUBMIT_NO_REFERENCE", "1"}});
  const RunRecord run =
      wait_for_worker(start(Json{{"graph", text_graph()}, {"executor", "relay:studio"}}));
  EXPECT_EQ(run.state, RunState::finished);
  EXPECT_FALSE(run.remote_reference.has_value());
}

// --- records across a restart ---------------------------------------------------------------

TEST_F(RunsTest, RecordsSurviveAReload) {
  use_script("echo '{\"n\":1}'\n");
  const std::string first = start_local("First");
  const std::string second = start_local("Second");
  const RunRecord a = wait_for_worker(first);
  const RunRecord b = wait_for_worker(second);

  ServicePtr next = make_service(workspace());
  ASSERT_TRUE(load_run_records(*next).has_value());
  ASSERT_EQ(next->runs.size(), 2u);
  for (const RunRecord* run : {&a, &b}) {
    const RunRecord loaded = next->runs.find(run->id).value();
    EXPECT_EQ(run_record_to_json(loaded), run_record_to_json(*run));
  }
}

}  // namespace
}  // namespace ostrel
