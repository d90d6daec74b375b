#include "runs/service_run_store.hpp"

#include <chrono>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/json_reader.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "services/service_config.hpp"
#include "services/service_paths.hpp"
#include "services/service_support.hpp"
#include "support/json_texts.hpp"
#include "support/test_support.hpp"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

Json record_json(const std::string& id, const fs::path& run_directory,
                 const std::string& created_at = "2024-05-01T10:00:00+00:00") {
  return Json{{"id", id},
              {"run_directory", run_directory.string()},
              {"executor", "local"},
              {"graph_path", "/w/.vorn-graph-ostrel/requests/" + id + "/workflow.json"},
              {"inputs_path", "/w/.vorn-graph-ostrel/requests/" + id + "/inputs.json"},
              {"state", "finished"},
              {"created_at", created_at},
              {"updated_at", created_at},
              {"exit_code", 0},
              {"result", {{"state", "finished"}}},
              {"stderr", ""},
              {"remote_reference", nullptr},
              {"history", Json::array()}};
}

// ---- reading one record ----

TEST(RunRecordFromJson, ReadsEveryMemberAndTakesTheGivenFolder) {
  Json value = record_json("abcd1234-abc", "/ignored");
  value["exit_code"] = -1;
  value["stderr"] = "boom";
  value["remote_reference"] = "ssh://gpu/runs/1";
  value["history"] = Json::array({Json{{"kind", "created"}}});
  auto record = run_record_from_json(value, "/w/runs/abcd1234-abc");
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->id, "abcd1234-abc");
  EXPECT_EQ(record->run_directory, fs::path("/w/runs/abcd1234-abc"));
  EXPECT_EQ(record->exit_code, -1);
  EXPECT_EQ(record->stderr_text, "boom");
  EXPECT_EQ(record->remote_reference, "ssh://gpu/runs/1");
  EXPECT_EQ(record->history.size(), 1u);
  EXPECT_EQ(record->result, Json::parse(R"({"state":"finished"})"));
}

TEST(RunRecordFromJson, LenientMembers) {
  struct Case {
    std::string member;
    Json value;  // null: the member is removed
    std::optional<std::int32_t> exit_code;
  };
  for (const auto& [member, value, exit_code] : {
           Case{"exit_code", Json(3.5), std::nullopt},
           Case{"exit_code", Json(3.0), std::nullopt},
           Case{"exit_code", Json("3"), std::nullopt},
           Case{"exit_code", Json(), std::nullopt},
           Case{"exit_code", Json(std::int64_t{1} << 32 | 7), 7},
           Case{"exit_code", Json(std::numeric_limits<std::int64_t>::max()), -1},
           Case{"exit_code", Json(std::uint64_t{1} << 63), std::nullopt},
       }) {
    Json json = record_json("r", "/x");
    if (value.is_null()) {
      json.erase(member);
    } else {
      json[member] = value;
    }
    auto record = run_record_from_json(json, "/x");
    ASSERT_TRUE(record) << json.dump();
    EXPECT_EQ(record->exit_code, exit_code) << value.dump();
  }
  Json sparse = record_json("r", "/x");
  for (const char* member : {"stderr", "result", "remote_reference", "history", "exit_code"}) {
    sparse.erase(member);
  }
  auto record = run_record_from_json(sparse, "/x");
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->stderr_text, "");
  EXPECT_TRUE(record->result.is_null());
  EXPECT_FALSE(record->remote_reference);
  EXPECT_TRUE(record->history.empty());

  sparse["stderr"] = 5;
  sparse["remote_reference"] = 5;
  sparse["history"] = Json::object();
  record = run_record_from_json(sparse, "/x");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->stderr_text, "");
  EXPECT_FALSE(record->remote_reference);
  EXPECT_TRUE(record->history.empty());
}

TEST(RunRecordFromJson, RequiredTexts) {
  EXPECT_EQ(run_record_from_json(Json::array(), "/x").error(), "Ostrel run must be an object");
  for (const char* member :
       {"id", "executor", "graph_path", "inputs_path", "state", "created_at", "updated_at"}) {
    for (const Json& bad : {Json(), Json(""), Json(1)}) {
      Json json = record_json("r", "/x");
      if (bad.is_null()) {
        json.erase(member);
      } else {
        json[member] = bad;
      }
      auto record = run_record_from_json(json, "/x");
      ASSERT_FALSE(record) << member << " " << bad.dump();
      EXPECT_EQ(record.error(), std::string(member) + " must be a non-empty string");
    }
  }
}

// ---- the store ----

class RunStore : public ::testing::Test {
 protected:
  void SetUp() override {
    service = testing::make_service(dir.path() / "app", std::nullopt);
    workspace = workspace_root(*service);
  }
  fs::path records() const { return workspace / ".vorn-graph-ostrel" / "run-records"; }
  fs::path runs() const { return workspace / "runs"; }
  void put(const fs::path& file, const Json& value) { write_text(file, value.dump(2) + "\n"); }
  Status load() { return load_run_records(*service); }

  TempDir dir;
  ServicePtr service;
  fs::path workspace;
};

TEST_F(RunStore, EmptyWorkspaceLoadsAnEmptyTable) {
  fs::remove_all(runs());
  ASSERT_FALSE(fs::exists(records()));
  RunRecord stale;
  stale.id = "stale";
  service->runs.put(stale);
  ASSERT_TRUE(load());
  EXPECT_TRUE(service->runs.empty());
  EXPECT_EQ(compact_json(list_runs(*service)), R"({"runs":[]})");
}

TEST_F(RunStore, FirstPassChecksContainmentOfRunDirectory) {
  struct Case {
    std::string id;
    fs::path run_directory;
    bool loaded;
  };
  for (const auto& [id, run_directory, loaded] : {
           Case{"inside", runs() / "inside", true},
           Case{"deeper", runs() / "a" / "b", true},
           Case{"runs-itself", runs(), true},
           Case{"trailing-slash", runs() / "t" / "", true},
           Case{"outside", workspace / "elsewhere", false},
           Case{"sibling-prefix", workspace / "runs-old" / "x", false},
           Case{"absolute-elsewhere", "/tmp/runs/x", false},
           Case{"dot-dot", runs() / ".." / "runs" / "x", false},
           Case{"dot-dot-inside", runs() / "x" / ".." / "y", false},
           Case{"relative", "runs/x", false},
       }) {
    put(records() / (id + ".json"), record_json(id, run_directory));
    (void)loaded;
  }
  ASSERT_TRUE(load());
  for (const auto& [id, loaded] : std::vector<std::pair<std::string, bool>>{
           {"inside", true}, {"deeper", true}, {"runs-itself", true}, {"trailing-slash", true},
           {"outside", false}, {"sibling-prefix", false}, {"absolute-elsewhere", false},
           {"dot-dot", false}, {"dot-dot-inside", false}, {"relative", false}}) {
    EXPECT_EQ(service->runs.contains(id), loaded) << id;
  }
  EXPECT_EQ(service->runs.find("deeper").value().run_directory, runs() / "a" / "b");
}

TEST_F(RunStore, RecordsWhoseFolderLeadsOutThroughALinkAreNotLoaded) {
  // Inside "runs" by their text, each of these folders lies elsewhere once its links are followed.
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside / "run-1");
  fs::create_directories(runs() / "a" / "real");
  fs::create_directory_symlink(outside, runs() / "escape");
  fs::create_directory_symlink(outside / "run-1", runs() / "escape-itself");
  fs::create_directory_symlink(dir.path() / "nowhere", runs() / "dangling");
  fs::create_directory_symlink(workspace / "assets", runs() / "to-assets");
  fs::create_directory_symlink(outside, runs() / "a" / "deeper");
  fs::create_directory_symlink(runs() / "a" / "real", runs() / "inner");
  fs::create_directory_symlink("a/real", runs() / "relative");
  // Older records, read from the folders of "runs": through a link to outside, and to inside.
  put(outside / "legacy" / "ostrel-run.json", record_json("legacy-out", "/ignored"));
  fs::create_directory_symlink(outside / "legacy", runs() / "legacy-out");
  put(runs() / "a" / "legacy" / "ostrel-run.json", record_json("legacy-in", "/ignored"));
  fs::create_directory_symlink(runs() / "a" / "legacy", runs() / "legacy-in");
  const std::vector<std::pair<std::string, fs::path>> records_at = {
      {"escape", runs() / "escape" / "run-1"},
      {"escape-itself", runs() / "escape-itself"},
      {"dangling", runs() / "dangling" / "x"},
      {"to-assets", runs() / "to-assets" / "x"},
      {"deeper", runs() / "a" / "deeper" / "run-1"},
      {"inner", runs() / "inner" / "x"},
      {"relative", runs() / "relative"},
      {"not-yet-made", runs() / "new" / "x"},
  };
  for (const auto& [id, folder] : records_at) {
    put(records() / (id + ".json"), record_json(id, folder));
  }
  ASSERT_TRUE(load());
  for (const auto& [id, loaded] : std::vector<std::pair<std::string, bool>>{
           {"escape", false}, {"escape-itself", false}, {"dangling", false},
           {"to-assets", false}, {"deeper", false}, {"inner", true}, {"relative", true},
           {"not-yet-made", true}, {"legacy-out", false}, {"legacy-in", true}}) {
    EXPECT_EQ(service->runs.contains(id), loaded) << id;
  }
  // The check holds for every later operation too, whatever links appear after the load.
  const std::string escaping = (runs() / "escape" / "run-1").string();
  EXPECT_EQ(check_run_folder(*service, escaping).error(), "invalid run directory: " + escaping);
  EXPECT_TRUE(check_run_folder(*service, (runs() / "inner" / "x").string()));
  EXPECT_FALSE(check_run_folder(*service, (workspace / "elsewhere").string()));
}

TEST_F(RunStore, ARunsFolderThatIsALinkKeepsItsRecords) {
  // The user may keep the runs folder on another disk: its real path is the one to stay in.
  const fs::path elsewhere = dir.path() / "big-disk" / "runs";
  fs::create_directories(elsewhere / "kept");
  fs::remove_all(runs());
  fs::create_directory_symlink(elsewhere, runs());
  fs::create_directory_symlink(dir.path() / "big-disk", elsewhere / "up");
  put(records() / "kept.json", record_json("kept", runs() / "kept"));
  put(records() / "up.json", record_json("up", runs() / "up" / "x"));
  ASSERT_TRUE(load());
  EXPECT_TRUE(service->runs.contains("kept"));
  EXPECT_FALSE(service->runs.contains("up"));
}

TEST_F(RunStore, FirstPassSkipsDamagedFilesWithoutTouchingThem) {
  std::map<std::string, std::string> damaged{
      {"truncated.json", "{\"id\": \"x\", "},
      {"empty.json", ""},
      {"array.json", "[1, 2]"},
      {"no-state.json", [&] { Json j = record_json("no-state", runs() / "n"); j.erase("state"); return j.dump(); }()},
      {"empty-state.json", [&] { Json j = record_json("empty-state", runs() / "n"); j["state"] = ""; return j.dump(); }()},
      {"no-dir.json", [&] { Json j = record_json("no-dir", runs() / "n"); j.erase("run_directory"); return j.dump(); }()},
      {"dir-number.json", [&] { Json j = record_json("dir-number", runs() / "n"); j["run_directory"] = 3; return j.dump(); }()},
      {"binary.json", std::string("\x00\xFF\xFE", 3)},
  };
  for (const auto& [name, text] : damaged) write_text(records() / name, text);
  fs::create_directories(records() / "a-folder.json");
  put(records() / "whatever-name.txt", record_json("good", runs() / "good"));
  // A link to a valid record is not followed.
  put(dir.path() / "outside.json", record_json("linked", runs() / "linked"));
  fs::create_symlink(dir.path() / "outside.json", records() / "linked.json");

  ASSERT_TRUE(load());
  EXPECT_EQ(service->runs.size(), 1u);
  EXPECT_TRUE(service->runs.contains("good"));
  for (const auto& [name, text] : damaged) EXPECT_EQ(read_text(records() / name), text) << name;
  EXPECT_TRUE(fs::is_symlink(records() / "linked.json"));
  EXPECT_TRUE(fs::is_directory(records() / "a-folder.json"));
}

TEST_F(RunStore, FirstPassSkipsTheWritersTemporaries) {
  // A writer that ended before its rename left an older version of some record behind.
  put(records() / ".tmpAb12Cd", record_json("ghost", runs() / "ghost"));
  put(records() / ".tmpAb12Cde", record_json("seven-letters", runs() / "s"));
  put(records() / "kept.json", record_json("kept", runs() / "kept"));
  ASSERT_TRUE(load());
  EXPECT_FALSE(service->runs.contains("ghost"));
  EXPECT_TRUE(service->runs.contains("seven-letters"));
  EXPECT_TRUE(service->runs.contains("kept"));
  EXPECT_TRUE(fs::exists(records() / ".tmpAb12Cd"));  // loading never removes files
}

TEST_F(RunStore, LocalRunsLeftActiveFailOnLoad) {
  struct Case {
    std::string state;
    bool remote;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"starting", false, "failed"},  {"running", false, "failed"},
      {"submitting", false, "failed"}, {"running", true, "running"},
      {"queued", true, "queued"},      {"submitting", true, "submitting"},
      {"finished", false, "finished"}, {"cancelled", false, "cancelled"},
      {"queued", false, "queued"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Json record = record_json("run-" + std::to_string(i), runs() / std::to_string(i));
    record["state"] = cases[i].state;
    if (cases[i].remote) record["remote_reference"] = "ssh://gpu-box/runs/" + std::to_string(i);
    put(records() / ("run-" + std::to_string(i) + ".json"), record);
  }
  ASSERT_TRUE(load());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "run-" + std::to_string(i);
    const RunRecord run = service->runs.find(id).value();
    const auto on_disk = Json::parse(read_text(records() / (id + ".json")));
    EXPECT_EQ(run.state.text(), cases[i].after) << cases[i].state;
    EXPECT_EQ(on_disk["state"], cases[i].after) << cases[i].state;
    if (cases[i].after == "failed") {
      EXPECT_EQ(run.stderr_text, "the application ended while this run was active");
      ASSERT_EQ(run.history.size(), 1u);
      EXPECT_EQ(run.history[0]["kind"], "execution_failed");
      EXPECT_NE(run.updated_at, "2024-05-01T10:00:00+00:00");
    } else {
      EXPECT_EQ(run.stderr_text, "") << cases[i].state;
      EXPECT_TRUE(run.history.empty()) << cases[i].state;
    }
  }
}

// A history entry at `time`, as the record file holds it.
Json entry_at(const std::string& kind, std::chrono::system_clock::time_point time) {
  return Json{{"created_at", platform::format_rfc3339(time)},
              {"details", Json::object()},
              {"kind", kind},
              {"message", kind}};
}

TEST_F(RunStore, RunsLeftActiveTakeTheEndTheirFolderShows) {
  // The application was killed while these runs ended: the runtime may have finished a run first,
  // which only its folder tells. A resumed run's folder also holds what the attempt before the
  // resume left, which is not this attempt's end.
  using std::chrono::seconds;
  const auto now = std::chrono::system_clock::now();
  const auto earlier_end = now - seconds(60);  // the earlier attempt ended, then was resumed
  const auto resumed_at = now - seconds(50);
  enum class Attempt {
    first,             // created, execution_started
    resumed,           // ..., execution_finished, resumed, execution_started
    resumed_starting,  // ..., execution_finished, resumed: the worker had not started it
    resumed_untimed,   // resumed, but no entry tells when
    unrecorded,        // a history without the entry that started the worker
  };
  struct Case {
    std::string label;
    Attempt attempt;
    std::optional<std::string> manifest;  // the text of "run.json"; none: no file
    std::chrono::system_clock::time_point written;  // when "run.json" was last written
    std::string after;  // the loaded state; "ended": failed with the application
  };
  const std::vector<Case> cases = {
      {"finished", Attempt::first,
       R"({"state":"finished","outputs":[{"name":"message","value":"hi"}]})", now, "finished"},
      {"failed", Attempt::first, R"({"state":"failed","error":"node a failed"})", now, "failed"},
      {"cancelled", Attempt::first, R"({"state":"cancelled"})", now, "cancelled"},
      {"no-manifest", Attempt::first, std::nullopt, now, "ended"},
      {"still-running", Attempt::first, R"({"state":"running"})", now, "ended"},
      {"half-written", Attempt::first, R"({"state":"fini)", now, "ended"},
      {"unlisted", Attempt::first, R"({"state":"paused"})", now, "ended"},
      {"not-an-object", Attempt::first, R"(["finished"])", now, "ended"},
      // The earlier attempt's end, left in the folder when the runtime had not yet rewritten it.
      {"resumed-after-failed", Attempt::resumed, R"({"state":"failed"})",
       earlier_end - seconds(1), "ended"},
      {"resumed-after-cancelled", Attempt::resumed, R"({"state":"cancelled"})",
       earlier_end - seconds(1), "ended"},
      {"resumed-starting", Attempt::resumed_starting, R"({"state":"failed"})",
       earlier_end - seconds(1), "ended"},
      // Written after the earlier attempt had ended: this attempt's.
      {"resumed-finished", Attempt::resumed, R"({"state":"finished"})", now, "finished"},
      {"resumed-failed", Attempt::resumed, R"({"state":"failed"})", resumed_at, "failed"},
      // The file system's time lags the clock by up to a tick: a first write just after the
      // resume may show a time just before it, still after the earlier attempt's end.
      {"resumed-written-within-a-tick", Attempt::resumed, R"({"state":"finished"})",
       resumed_at - std::chrono::milliseconds(3), "finished"},
      {"resumed-untimed", Attempt::resumed_untimed, R"({"state":"finished"})", now, "ended"},
      {"unrecorded", Attempt::unrecorded, R"({"state":"finished"})", now, "finished"},
  };
  for (const Case& c : cases) {
    Json record = record_json(c.label, runs() / c.label);
    record["state"] = c.attempt == Attempt::resumed_starting ? "starting" : "running";
    record["exit_code"] = nullptr;
    record["result"] = nullptr;
    Json history = Json::array({entry_at("created", earlier_end - seconds(30)),
                                entry_at("execution_started", earlier_end - seconds(30))});
    switch (c.attempt) {
      case Attempt::first:
        break;
      case Attempt::resumed:
      case Attempt::resumed_starting:
        record["stderr"] = "an earlier attempt's failure";
        history.push_back(entry_at("execution_finished", earlier_end));
        history.push_back(entry_at("resumed", resumed_at));
        if (c.attempt == Attempt::resumed) {
          history.push_back(entry_at("execution_started", resumed_at));
        }
        break;
      case Attempt::resumed_untimed:
        history = Json::array({Json{{"kind", "execution_started"}}, Json{{"kind", "resumed"}},
                               Json{{"kind", "execution_started"}}});
        break;
      case Attempt::unrecorded:
        record["stderr"] = "an earlier attempt's failure";
        history = Json::array({Json{{"kind", "execution_started"}}});
        break;
    }
    record["history"] = history;
    put(records() / (c.label + ".json"), record);
    fs::create_directories(runs() / c.label);
    if (c.manifest) {
      write_text(runs() / c.label / "run.json", *c.manifest);
      fs::last_write_time(runs() / c.label / "run.json",
                          std::chrono::file_clock::from_sys(c.written));
    }
  }
  ASSERT_TRUE(load());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Json stored = Json::parse(read_text(records() / (c.label + ".json")));
    const Json run = ostrel_run_json(service->runs.find(c.label).value());
    EXPECT_EQ(stored, run_record_to_json(service->runs.find(c.label).value()));
    EXPECT_NE(run["updated_at"], "2024-05-01T10:00:00+00:00");
    const Json& entry = run["history"].back();
    EXPECT_TRUE(run["exit_code"].is_null());
    if (c.after == "ended") {
      EXPECT_EQ(run["state"], "failed");
      EXPECT_EQ(run["stderr"], "the application ended while this run was active");
      EXPECT_TRUE(run["result"].is_null());
      EXPECT_EQ(entry["kind"], "execution_failed");
    } else {
      // As the worker finishes a run, with the manifest as the runtime's last word on it; the
      // process's exit code was never seen.
      EXPECT_EQ(run["state"], c.after);
      EXPECT_EQ(run["stderr"], "");
      EXPECT_EQ(run["result"], Json::parse(*c.manifest));
      EXPECT_TRUE(run["remote_reference"].is_null());
      EXPECT_EQ(entry["kind"], "execution_finished");
      EXPECT_EQ(entry["message"], "Run process ended in state " + c.after);
      EXPECT_EQ(entry["details"], Json({{"exit_code", nullptr}}));
    }
  }
}

TEST_F(RunStore, UnlistedStatesLoadAndAreWrittenBackAsTheyStand) {
  // Written by another version or by hand: the word is kept through the load, the listing and a
  // change of the record, and such a run is not taken for one left active.
  for (const char* word : {"paused", "Running", "finished "}) {
    Json record = record_json(word, runs() / "odd");
    record["state"] = word;
    put(records() / (std::string(word) + ".json"), record);
  }
  ASSERT_TRUE(load());
  for (const char* word : {"paused", "Running", "finished "}) {
    const RunRecord loaded = service->runs.find(word).value();
    EXPECT_EQ(loaded.state, RunState::unlisted) << word;
    EXPECT_EQ(loaded.state.text(), word);
    EXPECT_TRUE(loaded.history.empty()) << word;
  }
  EXPECT_THAT(list_runs_text(*service), HasSubstr(R"("state":"paused")"));
  service->runs.update("paused", [&](RunRecord& run) {
    run.history.push_back(history_entry("note", "changed", Json::object()));
    ASSERT_TRUE(stamp_and_persist(*service, run));
  });
  EXPECT_EQ(Json::parse(read_text(records() / "paused.json"))["state"], "paused");
}

TEST_F(RunStore, DuplicateIdsInRecordFilesLeaveOne) {
  Json first = record_json("same", runs() / "same");
  first["state"] = "failed";
  put(records() / "a.json", first);
  put(records() / "b.json", record_json("same", runs() / "same"));
  ASSERT_TRUE(load());
  ASSERT_EQ(service->runs.size(), 1u);
  EXPECT_THAT(service->runs.find("same").value().state,
              ::testing::AnyOf(RunState::failed, RunState::finished));
}

TEST_F(RunStore, SecondPassReadsOlderRecordsUnderTheirOwnFolder) {
  // The record file wins over the older file of the same id.
  Json newer = record_json("both", runs() / "both");
  newer["state"] = "failed";
  put(records() / "both.json", newer);
  put(runs() / "both" / "ostrel-run.json", record_json("both", runs() / "both"));
  // The older file's own run_directory is not used.
  put(runs() / "older" / "ostrel-run.json", record_json("older", "/somewhere/else"));
  // Links are followed in the second pass.
  put(dir.path() / "linked-target.json", record_json("linked", "/x"));
  fs::create_directories(runs() / "linked");
  fs::create_symlink(dir.path() / "linked-target.json", runs() / "linked" / "ostrel-run.json");
  // Damaged and missing files are skipped.
  write_text(runs() / "damaged" / "ostrel-run.json", "{");
  fs::create_directories(runs() / "no-record");
  write_text(runs() / "plain-file", "x");

  ASSERT_TRUE(load());
  EXPECT_EQ(service->runs.size(), 3u);
  EXPECT_EQ(service->runs.find("both").value().state, RunState::failed);
  EXPECT_EQ(service->runs.find("older").value().run_directory, runs() / "older");
  EXPECT_EQ(service->runs.find("linked").value().run_directory, runs() / "linked");
  EXPECT_EQ(read_text(runs() / "damaged" / "ostrel-run.json"), "{");
  EXPECT_FALSE(fs::exists(records() / "older.json"));  // only read, never written
}

// ---- persisting ----

RunRecord sample_record(const fs::path& workspace) {
  RunRecord record;
  record.id = "0123abcd-9ef";
  record.run_directory = workspace / "runs" / record.id;
  record.executor = "local";
  record.graph_path = workspace / ".vorn-graph-ostrel/requests/0123abcd-9ef/workflow.json";
  record.inputs_path = workspace / ".vorn-graph-ostrel/requests/0123abcd-9ef/inputs.json";
  record.state = RunState::running;
  record.created_at = "2024-05-01T10:00:00.250+00:00";
  record.updated_at = "2024-05-01T10:00:01+00:00";
  record.result = Json::parse(R"({"z":1,"a":2.0})");
  record.stderr_text = "warn";
  record.history.push_back(history_entry("created", "Run created in Ostrel", {{"executor", "local"}}));
  return record;
}

TEST_F(RunStore, PersistWritesTheThirteenMembersInOrder) {
  RunRecord record = sample_record(workspace);
  record.state = RunState::finished;  // an active local run would not read back as it was
  ASSERT_TRUE(persist_run_record(*service, record));
  fs::path file = records() / "0123abcd-9ef.json";
  std::string text = read_text(file);
  auto value = Json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"created_at", "executor", "exit_code", "graph_path", "history",
                                            "id", "inputs_path", "remote_reference", "result",
                                            "run_directory", "state", "stderr", "updated_at"}));
  EXPECT_TRUE(text.starts_with("{\n  \"created_at\": \"2024-05-01T10:00:00.250+00:00\",\n  \"executor\": \"local\",\n"
                               "  \"exit_code\": null,\n"));
  EXPECT_THAT(text, HasSubstr("\"remote_reference\": null,\n  \"result\": {\n    \"a\": 2.0,\n    \"z\": 1\n  },\n"));
  EXPECT_THAT(text, HasSubstr("\"history\": [\n    {\n      \"created_at\": \""));
  EXPECT_THAT(text, HasSubstr("\"details\": {\n        \"executor\": \"local\"\n      },\n      \"kind\": \"created\",\n"));
  EXPECT_TRUE(text.ends_with("  \"updated_at\": \"2024-05-01T10:00:01+00:00\"\n}\n"));

  // Read back, it is the same record.
  ASSERT_TRUE(load());
  const RunRecord loaded = service->runs.find(record.id).value();
  EXPECT_EQ(run_record_to_json(loaded), run_record_to_json(record));
}

TEST_F(RunStore, PersistedStderrIsTheTail) {
  RunRecord record = sample_record(workspace);
  record.stderr_text = std::string(70000, 'e') + "END";
  ASSERT_TRUE(persist_run_record(*service, record));
  auto value = Json::parse(read_text(records() / (record.id + ".json")));
  EXPECT_EQ(value["stderr"].get<std::string>().size(), 65536u);
  EXPECT_TRUE(value["stderr"].get<std::string>().ends_with("END"));
}

TEST_F(RunStore, GetRunRecordCopiesOrNamesTheId) {
  RunRecord record = sample_record(workspace);
  record.id = "r1";
  service->runs.put(record);
  auto found = get_run_record(*service, "r1");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->state, RunState::running);
  auto missing = get_run_record(*service, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "unknown Ostrel run: nope");
}

TEST(HistoryEntry, HasExactlyTheFourMembers) {
  Json entry = history_entry("fetch_started", "Artifact fetch started",
                             {{"all_artifacts", false}, {"artifact_names", Json::array({"image"})}});
  std::string text = compact_json(entry);
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\{"created_at":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{3}|\.[0-9]{6}|\.[0-9]{9})?\+00:00",)"
                       R"("details":\{"all_artifacts":false,"artifact_names":\["image"\]\},"kind":"fetch_started","message":"Artifact fetch started"\})")))
      << text;
}

// ---- listing ----

TEST_F(RunStore, ListsNewestFirstByByteOrder) {
  auto add = [&](const std::string& id, const std::string& created_at) {
    RunRecord record = sample_record(workspace);
    record.id = id;
    record.created_at = created_at;
    service->runs.put(record);
  };
  add("whole-second", "2024-05-01T10:00:00+00:00");
  add("quarter-past", "2024-05-01T10:00:00.250+00:00");  // '.' sorts after '+': newer
  add("micro", "2024-05-01T10:00:00.000001+00:00");
  add("older-day", "2024-04-30T23:59:59.999999999+00:00");
  add("next-second", "2024-05-01T10:00:01+00:00");
  add("prefix", "2024-05-01T10:00:01");  // a prefix of another text sorts lower
  add("high-byte", "\xC3\xA9");
  Json listed = list_runs(*service);
  std::vector<std::string> ids;
  for (const auto& run : listed["runs"]) ids.push_back(run["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"high-byte", "next-second", "prefix", "quarter-past", "micro",
                                           "whole-second", "older-day"}));
  const Json& run = listed["runs"][0];
  EXPECT_FALSE(run.contains("graph_path"));
  EXPECT_FALSE(run.contains("inputs_path"));
  for (const char* member : {"id", "executor", "run_directory", "state", "created_at", "updated_at",
                             "exit_code", "result", "stderr", "remote_reference", "history"}) {
    EXPECT_TRUE(run.contains(member)) << member;
  }
  EXPECT_EQ(run.size(), 11u);
}

TEST_F(RunStore, ListingTextIsTheCompactTextOfTheListing) {
  EXPECT_EQ(list_runs_text(*service), compact_json(list_runs(*service)));
  auto make = [](std::string id, std::string created_at) {
    RunRecord record;
    record.id = id;
    record.executor = "local";
    record.state = RunState::finished;
    record.created_at = created_at;
    record.updated_at = created_at;
    record.run_directory = "/w/runs/" + id;
    record.graph_path = "/w/g.json";
    return record;
  };
  service->runs.put(make("plain", "2024-05-01T10:00:00+00:00"));
  RunRecord full = make("full\"\n\xFF", "2024-05-01T10:00:00+00:00");  // same time: id order
  full.exit_code = -3;
  full.remote_reference = "ref \xC3\xA9";
  full.result = Json::parse(R"({"z":[1,2.5,null],"a":{"b":"c\u0001"}})");
  full.history = {Json{{"kind", "queued"}, {"details", Json::object()}}, Json("x")};
  full.stderr_text = std::string(kTextTailBytes, 'e') + "\xC3\xA9 tail\t";
  full.stderr_text.insert(0, "\xC3\xA9");
  service->runs.put(full);
  RunRecord cut = make("cut", "2024-05-02T00:00:00+00:00");
  cut.stderr_text = "ab" + std::string(kTextTailBytes - 1, 'x');  // the tail starts mid-character
  cut.stderr_text[1] = '\xA9';
  cut.stderr_text[0] = '\xC3';
  service->runs.put(cut);
  EXPECT_EQ(list_runs_text(*service), compact_json(list_runs(*service)));
}

// ---- the record reader against parsing the whole file ----

// A record file's text from a seed: the thirteen members in any order, any spelling and now and
// then of the wrong type, twice or missing, among members of no meaning; some files damaged.
std::string random_record_text(testing::TextMaker& maker, int index, const fs::path& runs) {
  auto text = [&](const std::string& value) { return "\"" + maker.string_body(value) + "\""; };
  auto sometimes_wrong = [&](std::string value) {
    switch (maker.pick(80)) {
      case 0: return std::string("\"\"");
      case 1: return maker.number();
      case 2: return std::string("null");
      default: return value;
    }
  };
  std::vector<std::pair<std::string, std::string>> members;
  const std::string id = "run-" + std::to_string(index);
  members.emplace_back(text("id"), maker.pick(40) ? text(id) : sometimes_wrong(text(id)));
  for (const char* name : {"executor", "state", "created_at", "updated_at", "graph_path", "inputs_path"}) {
    if (maker.pick(60) == 0) continue;  // missing
    std::string value = maker.string();
    if (value == "\"\"") value = text("local");
    members.emplace_back(text(name), sometimes_wrong(value));
  }
  const std::string folder = (runs / ("r" + std::to_string(index))).string();
  switch (maker.pick(12)) {
    case 0: members.emplace_back(text("run_directory"), text("/elsewhere/runs/x")); break;
    case 1: members.emplace_back(text("run_directory"), text(folder + "/../x")); break;
    case 2: members.emplace_back(text("run_directory"), maker.number()); break;
    case 3: break;
    default: members.emplace_back(text("run_directory"), text(folder));
  }
  if (maker.pick(8)) members.emplace_back(text("exit_code"), maker.pick(3) ? maker.number() : maker.value(3));
  if (maker.pick(8)) members.emplace_back(text("result"), maker.value(0));
  if (maker.pick(8)) {
    std::string history = "[";
    const int entries = maker.pick(10) == 0 ? 300 : maker.pick(12);
    for (int i = 0; i < entries; ++i) {
      if (i > 0) history += "," + maker.space();
      history += maker.pick(4) ? maker.object(2, {{text("kind"), maker.string()}}) : maker.value(2);
    }
    members.emplace_back(text("history"), maker.pick(20) ? history + "]" : maker.value(4));
  }
  if (maker.pick(6)) {
    members.emplace_back(text("stderr"), maker.pick(15) ? maker.string()
                                                         : text(std::string(70000, 'e') + "\xC3\xA9 end"));
  }
  if (maker.pick(6)) members.emplace_back(text("remote_reference"), maker.pick(2) ? maker.string() : maker.value(4));
  for (int i = maker.pick(3); i > 0; --i) members.emplace_back(text("extra"), maker.value(1));
  // A member given twice: the later value is the one that counts.
  if (maker.pick(5) == 0) {
    auto again = members[static_cast<std::size_t>(maker.pick(static_cast<int>(members.size())))];
    if (maker.pick(2)) again.second = maker.value(2);
    members.push_back(again);
  }
  std::string record = maker.object(0, members);
  switch (maker.pick(25)) {
    case 0: return maker.damaged(record);
    case 1: return "\xEF\xBB\xBF" + record;
    case 2: return record + std::string("\0 trailing", 10);
    case 3: return record + " x";
    default: return maker.space() + record + maker.space();
  }
}

// Every field of the record, numbers with their forms.
std::string record_fields(const RunRecord& record) {
  std::string text = record.id + "|" + record.run_directory + "|" + record.executor + "|" +
                     record.graph_path + "|" + record.inputs_path + "|" + std::string(record.state.text()) +
                     "|" + record.created_at + "|" + record.updated_at + "|" +
                     (record.exit_code ? std::to_string(*record.exit_code) : "none") + "|" +
                     testing::typed(record.result) + "|" + record.stderr_text + "|" +
                     record.remote_reference.value_or("none") + "|";
  for (const Json& entry : record.history) text += testing::typed(entry) + ",";
  return text;
}

TEST_F(RunStore, LoadReadsSeededRandomRecordsAsParsingTheWholeFileDoes) {
  testing::TextMaker maker(20261216);
  std::map<std::string, std::string> expected;  // id -> fields
  for (int i = 0; i < 400; ++i) {
    const bool older = maker.pick(5) == 0;
    std::string text = random_record_text(maker, i, runs());
    const fs::path file = older ? runs() / ("r" + std::to_string(i)) / "ostrel-run.json"
                                : records() / ("file-" + std::to_string(i) + ".json");
    write_text(file, text);
    // What the load did before it had a reader of its own: parse, check, run_record_from_json.
    auto value = parse_json(text);
    if (!value || !value->is_object()) continue;
    fs::path folder = file.parent_path();
    if (!older) {
      auto directory = value->find("run_directory");
      if (directory == value->end() || !directory->is_string()) continue;
      folder = directory->get<std::string>();
      bool dot_dot = std::any_of(folder.begin(), folder.end(), [](const fs::path& part) { return part == ".."; });
      if (dot_dot || !platform::path_within(folder, runs())) continue;
    }
    auto record = run_record_from_json(*value, folder);
    if (record) expected[record->id] = record_fields(*record);
  }
  ASSERT_TRUE(load());
  std::map<std::string, std::string> loaded;
  service->runs.for_each([&](const RunRecord& record) { loaded[record.id] = record_fields(record); });
  EXPECT_EQ(loaded.size(), expected.size());
  for (const auto& [id, fields] : expected) {
    ASSERT_TRUE(loaded.contains(id)) << id;
    EXPECT_EQ(loaded[id], fields) << id;
  }
  // Both sides of the reader were exercised.
  EXPECT_GT(expected.size(), 150u);
  EXPECT_LT(expected.size(), 390u);

  // The listing joined from the kept texts is the listing written from the records.
  EXPECT_EQ(list_runs_text(*service), compact_json(list_runs(*service)));
  std::string first;
  service->runs.for_each([&](const RunRecord& record) { first = first.empty() ? record.id : first; });
  auto persisted = service->runs.update(first, [&](RunRecord& changed) {
    changed.state = RunState::cancelled;
    changed.history.push_back(history_entry("cancelled", "Cancellation requested", Json::object()));
    return persist_run_record(*service, changed);
  });
  ASSERT_TRUE(persisted && *persisted);
  EXPECT_EQ(list_runs_text(*service), compact_json(list_runs(*service)));
}

TEST_F(RunStore, RecordsNestedDeeperThanTheLimitAreSkipped) {
  for (std::size_t depth : {kMaxJsonDepth - 1, kMaxJsonDepth}) {
    const std::string id = "depth-" + std::to_string(depth);
    Json record = record_json(id, runs() / id);
    // The record object itself is one level.
    record["result"] = nullptr;
    std::string text = record.dump();
    text.replace(text.find("\"result\":null"), 13,
                 "\"result\":" + std::string(depth, '[') + std::string(depth, ']'));
    write_text(records() / (id + ".json"), text);
  }
  ASSERT_TRUE(load());
  EXPECT_TRUE(service->runs.contains("depth-" + std::to_string(kMaxJsonDepth - 1)));
  EXPECT_FALSE(service->runs.contains("depth-" + std::to_string(kMaxJsonDepth)));
}

// A loaded record keeps its result and history as their parts of its listing text until they are
// used: what it keeps must list, inspect and read back as the tree of the parsed file does.
TEST(ReadRunRecordText, KeptTextsAreThoseOfTheParsedFile) {
  const struct {
    const char* label;
    std::string result;   // the member's text in the file
    std::string history;  // likewise
    bool loads;
    bool kept = true;  // the result and the history stay text
  } cases[] = {
      {"keys out of order", R"({"z": 1, "a": {"y": [2, {"d": 0, "c": 1}], "b": 3}})", R"([{"message": "m", "kind": "k"}])", true},
      {"a key twice", R"({"a": 1, "b": 2, "a": {"x": 3}})", R"([{"kind": "k", "kind": "again"}])", true},
      {"escapes", R"({"t": "\u00e9\ud83d\ude00 \u0001\u001f \/ \" \\ \b\f\n\r\t \u007f"})", R"([{"kind": "\u2028"}])", true},
      {"numbers", R"([1e2, 1E-7, 0.1, -0.0, 5, -5, 18446744073709551615, -9223372036854775808, 18446744073709551616, 1.5e300])", "[]", true},
      {"a signed zero", R"({"zero": -0, "list": [-0]})", R"([{"details": {"exit_code": -0}}])", true, false},
      {"nothing stored", "null", "{}", true},
      {"elements of any kind", R"("text")", R"([1, "two", null, [3], {"kind": "k"}])", true},
      {"empty containers", "{}", R"([[], {}, ""])", true},
      {"a number too large", "1e400", "[]", false},
      {"a history too large", "null", "[-1e400]", false},
      {"the deepest result", std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']'), "[]", true},
      {"a result too deep", std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), "[]", false},
      {"the deepest history", "null", std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']'), true},
      {"a history too deep", "null", std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), false},
  };
  for (const auto& c : cases) {
    Json base = record_json("r1", "/w/runs/r1");
    base.erase("result");
    base.erase("history");
    std::string text = base.dump(2);
    text.insert(text.rfind('}'), ",\n  \"result\": " + c.result + ",\n  \"history\": " + c.history + "\n");
    auto parsed = parse_json(text);
    auto stored = read_run_record_text(text);
    ASSERT_EQ(stored.has_value(), c.loads) << c.label;
    ASSERT_EQ(parsed.has_value(), c.loads) << c.label;
    if (!c.loads) continue;
    auto expected = run_record_from_json(*parsed, "/w/runs/r1");
    ASSERT_TRUE(expected) << c.label;
    ASSERT_TRUE(stored->run_directory) << c.label;
    RunRecord& record = stored->record;
    record.run_directory = *stored->run_directory;
    keep_listing_text(record);
    ASSERT_TRUE(record.listing_text) << c.label;
    EXPECT_EQ(*record.listing_text, run_listing_text(*expected)) << c.label;
    EXPECT_EQ(record.result.text().has_value(), c.kept) << c.label;
    EXPECT_EQ(record.history.text().has_value(), c.kept) << c.label;
    // The listing from the kept texts, before anything builds the trees.
    EXPECT_EQ(run_listing_text(record), run_listing_text(*expected)) << c.label;
    EXPECT_EQ(compact_json(ostrel_run_json(record)), compact_json(ostrel_run_json(*expected))) << c.label;
    // The trees, numbers with their forms (a signed zero stays signed).
    EXPECT_EQ(testing::typed(record.result), testing::typed(expected->result)) << c.label;
    ASSERT_EQ(record.history.size(), expected->history.size()) << c.label;
    for (std::size_t i = 0; i < record.history.size(); ++i) {
      EXPECT_EQ(testing::typed(record.history[i]), testing::typed(expected->history[i])) << c.label;
    }
  }
}

// A loaded record changed as the run commands change it: the change lands on the whole history.
TEST_F(RunStore, ChangesToALoadedRecordKeepItsHistoryAndResult) {
  Json value = record_json("r1", runs() / "r1");
  value["result"] = {{"outputs", {{"b", 1}, {"a", -0.0}}}, {"state", "finished"}};
  value["history"] = {history_entry("created", "Run created in Ostrel", {{"executor", "local"}}),
                      history_entry("execution_finished", "Run process ended", {{"exit_code", 0}})};
  put(records() / "r1.json", value);
  ASSERT_TRUE(load());
  const std::string listed = list_runs_text(*service);
  auto persisted = service->runs.update("r1", [&](RunRecord& record) {
    record.history.push_back(history_entry("resumed", "Local resume requested", Json::object()));
    record.result["state"] = "running";
    return persist_run_record(*service, record);
  });
  ASSERT_TRUE(persisted && *persisted);
  EXPECT_NE(list_runs_text(*service), listed);
  EXPECT_EQ(list_runs_text(*service), compact_json(list_runs(*service)));
  auto reread = parse_json(read_text(records() / "r1.json"));
  ASSERT_TRUE(reread);
  ASSERT_EQ((*reread)["history"].size(), 3u);
  EXPECT_EQ((*reread)["history"][0], value["history"][0]);
  EXPECT_EQ((*reread)["history"][2]["kind"], "resumed");
  EXPECT_EQ((*reread)["result"]["outputs"], value["result"]["outputs"]);
  EXPECT_EQ((*reread)["result"]["state"], "running");
}

// ---- timestamps ----

TEST(Timestamps, FractionOnlyWhenNeededAndNeverZ) {
  using namespace std::chrono;
  const auto base = sys_days{year{2024} / 5 / 1} + hours{10} + minutes{2} + seconds{3};
  struct Case {
    nanoseconds fraction;
    std::string text;
  };
  for (const auto& [fraction, text] : {
           Case{nanoseconds{0}, "2024-05-01T10:02:03+00:00"},
           Case{milliseconds{250}, "2024-05-01T10:02:03.250+00:00"},
           Case{milliseconds{1}, "2024-05-01T10:02:03.001+00:00"},
           Case{microseconds{1}, "2024-05-01T10:02:03.000001+00:00"},
           Case{microseconds{123456}, "2024-05-01T10:02:03.123456+00:00"},
           Case{microseconds{120000}, "2024-05-01T10:02:03.120+00:00"},
           Case{nanoseconds{1}, "2024-05-01T10:02:03.000000001+00:00"},
           Case{nanoseconds{999999999}, "2024-05-01T10:02:03.999999999+00:00"},
           Case{nanoseconds{100}, "2024-05-01T10:02:03.000000100+00:00"},
       }) {
    auto time = time_point_cast<system_clock::duration>(base + fraction);
    EXPECT_EQ(platform::format_rfc3339(time), text);
  }
  EXPECT_EQ(platform::format_rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
  EXPECT_TRUE(std::regex_match(platform::rfc3339_now(),
                               std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.([0-9]{3}){1,3})?\+00:00)")));
}

}  // namespace
}  // namespace ostrel
